// QuoteStream: the real-time market data of the host's subscriptions — the
// subscription operations, the broker's quote sink with its level-one,
// depth, time-and-sales and option handlers, and the re-subscription when
// the quote server returns (message 5036, whose handler it registers).
//
// The stream works on the market-data module's table of streamed symbols
// and sends its jobs through the host feed (none without one). The broker
// calls the sink on the main thread; every sink method answers success.
// Option data is not used.
//
// Whether the host streams is the StreamingState it is given (Streaming's, in
// the server). Main thread only. REQUIRES: the context, streaming state,
// session state, network-activity sink, market data and feed outlive the
// stream. Destroying the stream unadvises every symbol
// still streamed, so the broker holds no subscription of a sink that is gone.
#pragma once

#include <cstdint>

#include "brokersdk/quotes.h"
#include "com/variant.h"
#include "hostfeed/host_feed.h"
#include "marketdata/depth_handler.h"
#include "marketdata/job_supply.h"
#include "marketdata/market_data.h"
#include "marketdata/market_times.h"
#include "marketdata/print_handler.h"
#include "marketdata/quote_handler.h"
#include "marketdata/quote_jobs.h"
#include "marketdata/stream_parts.h"
#include "marketdata/subscriptions.h"
#include "server/module_context.h"
#include "server/server_state.h"

namespace marketdata {

struct QuoteStreamParts {
  server::ModuleContext& context;
  const StreamingState& streaming;
  const server::BrokerSession& session;
  server::NetworkActivity& network;
  MarketData& market;
  hostfeed::HostFeed* feed = nullptr;  // null: no jobs are made
  MarketTimes times{};                 // empty functions: the process's zone tools
  std::int64_t job_overflow_limit = kJobOverflowLimit;
};

class QuoteStream final : private brokersdk::QuoteSink {
 public:
  explicit QuoteStream(QuoteStreamParts parts);
  ~QuoteStream() override;
  QuoteStream(const QuoteStream&) = delete;
  QuoteStream& operator=(const QuoteStream&) = delete;

  Subscriptions& subscriptions() { return subscriptions_; }
  void AddSymbol(const com::Variant& symbol) { subscriptions_.AddSymbol(symbol); }
  void AddDepthSymbol(const com::Variant& symbol) { subscriptions_.AddDepthSymbol(symbol); }
  void DeleteSymbol(const com::Variant& symbol) { subscriptions_.DeleteSymbol(symbol); }
  void DeleteDepthSymbol(const com::Variant& symbol) { subscriptions_.DeleteDepthSymbol(symbol); }
  void ResubscribeAll() { subscriptions_.ResubscribeAll(); }

  // The sink the broker is advised with.
  brokersdk::QuoteSink& sink() { return *this; }
  const JobSupply& jobs() const { return jobs_; }

 private:
  com::HRESULT OnQuoteData(const brokersdk::QuoteRecord& record) override;
  com::HRESULT OnLevel2Data(const brokersdk::Level2Record& record) override;
  com::HRESULT OnTSData(const brokersdk::TimeSalesRecord& record) override;
  com::HRESULT OnOptionsData(const brokersdk::OptionsRecord& record) override;
  // Once the host has caught up on depth, the books of the symbols whose
  // depth was dropped are sent again.
  void CatchUpDepth();

  MarketTimes times_;
  JobSupply jobs_;
  QuoteJobBuilder builder_;
  StreamParts parts_;
  QuoteHandler quotes_;
  DepthHandler depth_;
  PrintHandler prints_;
  Subscriptions subscriptions_;
};

}  // namespace marketdata
