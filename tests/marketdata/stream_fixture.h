// Fixture of the quote stream's tests: the stream over a ModuleHarness, the
// simulated brokerage (logged in, its events on a plain loop) behind a
// recording proxy of its quote service, a host feed whose delivery threads
// never start (the test takes the queued jobs itself), a broker session
// state, whether the host streams and whether the server is initialised
// (the harness's controller side) as the test sets them, and a recorder of
// the network activity the stream reports.
//
// Time: the harness clock is local time and UTC alike; New York is five
// hours behind UTC.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "brokersdk/codes.h"
#include "brokersim/simulator.h"
#include "hostfeed/host_feed.h"
#include "marketdata/market_data.h"
#include "marketdata/quote_stream.h"
#include "module_harness.h"
#include "runtime/manual_clock.h"
#include "runtime/message_loop.h"
#include "server/network_activity.h"

namespace marketdata::testing {

inline constexpr double kHour = 1.0 / 24;
inline constexpr double kSecond = 1.0 / 86400;

// Where the stream reports live traffic: it keeps the times reported.
class RecordingNetworkActivity final : public server::NetworkActivity {
 public:
  void ReportNetworkActivity(runtime::TDateTime local) override { activity.push_back(local); }
  std::vector<runtime::TDateTime> activity;
};

// The broker's quote service as the stream sees it: records every advise and
// unadvise ("advise IBM 5") and forwards them, with a sink of its own that
// counts what the broker sends each symbol before passing it on.
class RecordingQuotes final : public brokersdk::IMbtQuotes, private brokersdk::QuoteSink {
 public:
  explicit RecordingQuotes(std::shared_ptr<brokersdk::IMbtQuotes> real) : real_(std::move(real)) {}

  void AdviseSymbol(brokersdk::QuoteSink* sink, const std::string& symbol,
                    std::int32_t flags) override {
    calls.push_back("advise " + symbol + " " + std::to_string(flags));
    target_ = sink;
    if (real_) real_->AdviseSymbol(this, symbol, flags);
  }
  void UnadviseSymbol(brokersdk::QuoteSink*, const std::string& symbol,
                      std::int32_t flags) override {
    calls.push_back("unadvise " + symbol + " " + std::to_string(flags));
    if (real_) real_->UnadviseSymbol(this, symbol, flags);
  }
  void ReconnectQuoteServer() override {}

  std::vector<std::string> calls;
  // What the broker sent, by "kind symbol" ("quote IBM", "depth IBM", "print IBM").
  std::map<std::string, int> sent;

 private:
  com::HRESULT OnQuoteData(const brokersdk::QuoteRecord& r) override {
    ++sent["quote " + r.symbol];
    return target_->OnQuoteData(r);
  }
  com::HRESULT OnLevel2Data(const brokersdk::Level2Record& r) override {
    ++sent["depth " + r.symbol];
    return target_->OnLevel2Data(r);
  }
  com::HRESULT OnTSData(const brokersdk::TimeSalesRecord& r) override {
    ++sent["print " + r.symbol];
    return target_->OnTSData(r);
  }
  com::HRESULT OnOptionsData(const brokersdk::OptionsRecord& r) override {
    return target_->OnOptionsData(r);
  }

  std::shared_ptr<brokersdk::IMbtQuotes> real_;
  brokersdk::QuoteSink* target_ = nullptr;
};

// A job as the host will read it.
struct SentJob {
  std::string symbol;
  std::vector<std::int32_t> ids;
  std::vector<com::Variant> values;

  bool Has(std::int32_t code) const;
  // The value of `code` as a number (0 when absent).
  double Number(std::int32_t code) const;
  std::string Text(std::int32_t code) const;
};

class StreamTest : public ::testing::Test {
 public:
  StreamTest();
  ~StreamTest() override;

  // Makes the stream; `overflow_limit` bounds the jobs beyond the pool.
  void MakeStream(std::int64_t overflow_limit = kJobOverflowLimit);
  // Logs the broker in and installs the recording proxy in front of its
  // quote service (the stream's broker object).
  void LogInBroker();
  // Moves time `ms` forward in 25 ms steps, stepping the broker and
  // delivering its events.
  void Run(std::uint32_t ms);
  void Pump() { broker_loop.RunUntilIdle(); }

  // The jobs queued for the quote (depth) thread since the last call, in
  // order; they go back to the pool.
  std::vector<SentJob> TakeQuotes() { return Take(feed.quote_queue()); }
  std::vector<SentJob> TakeDepth() { return Take(feed.depth_queue()); }
  std::vector<SentJob> TakeQuotesFor(const std::string& symbol);

  // A level-one update as the broker sends it, dated now.
  brokersdk::QuoteRecord Quote(const std::string& symbol, double bid, double ask, double last,
                               const std::string& description = "Description");
  void Send(const brokersdk::QuoteRecord& r) { stream->sink().OnQuoteData(r); }

  std::int32_t Flags(const std::string& symbol);

  testsupport::ModuleHarness h;
  runtime::MessageLoop broker_loop;
  std::shared_ptr<brokersim::Simulator> sim = brokersim::Simulator::Create(h.clock, broker_loop);
  std::shared_ptr<RecordingQuotes> quotes = std::make_shared<RecordingQuotes>(nullptr);
  server::BrokerSession session;
  StreamingState streaming{.Active = true};
  RecordingNetworkActivity network;
  MarketData market{h.context};
  // The feed sleeps on a clock of its own that never moves: its threads never run.
  runtime::ManualClock feed_clock;
  hostfeed::HostFeed feed{feed_clock, nullptr, 100};
  // The server's UTC time: the local clock unless set; New York time fails
  // while `new_york_unknown`.
  std::optional<runtime::TDateTime> utc_now;
  bool new_york_unknown = false;
  MarketTimes times{[this](runtime::TDateTime local) { return utc_now ? *utc_now : local; },
                    [this](runtime::TDateTime utc) -> runtime::TDateTime {
                      if (new_york_unknown) throw std::runtime_error("no zone files");
                      return utc - 5 * kHour;
                    }};
  std::unique_ptr<QuoteStream> stream;

 private:
  std::vector<SentJob> Take(hostfeed::TVantixCallbackObject& queue);
};

}  // namespace marketdata::testing
