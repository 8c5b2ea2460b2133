/*
 * Supports the quote stream tests. The constructor wires the simulated broker and a recording
 * quotes proxy into the harness; LogInBroker later swaps in a proxy over the logged-in broker's
 * real quote service. Run moves the harness, the simulator and the broker's event loop forward
 * together. Take empties a feed queue into SentJobs and returns each job to the pool. SentJob
 * lookups read `ids` and `values` as parallel vectors.
 */
#include "stream_fixture.h"

#include <algorithm>

namespace marketdata::testing {

bool SentJob::Has(std::int32_t code) const {
  return std::find(ids.begin(), ids.end(), code) != ids.end();
}

double SentJob::Number(std::int32_t code) const {
  const auto it = std::find(ids.begin(), ids.end(), code);
  if (it == ids.end()) return 0;
  // The position of `code` in `ids` is the index of its value in `values`; Take checks that both
  // have the same length.
  const com::Variant& v = values[static_cast<std::size_t>(it - ids.begin())];
  if (const double* d = v.TryGet<double>()) return *d;
  // Integer fields such as the class code are widened to double, and any other value type reads as
  // 0.
  if (const std::int32_t* i = v.TryGet<std::int32_t>()) return *i;
  return 0;
}

std::string SentJob::Text(std::int32_t code) const {
  const auto it = std::find(ids.begin(), ids.end(), code);
  if (it == ids.end()) return {};
  return values[static_cast<std::size_t>(it - ids.begin())].ToText();
}

StreamTest::StreamTest() {
  h.broker.CoMbtComMgr = sim->ComMgrFactory();
  feed_clock.Settle(1);
  session.Connected = true;
  session.QuoteServerStatus = server::kServerHealthy;
  h.broker.Quotes = quotes;
}

StreamTest::~StreamTest() {
  stream.reset();
  feed_clock.Release();
}

void StreamTest::MakeStream(std::int64_t overflow_limit) {
  stream = std::make_unique<QuoteStream>(QuoteStreamParts{h.context, streaming, session, network,
                                                          market, &feed, times, overflow_limit});
}

void StreamTest::LogInBroker() {
  auto mgr = sim->ComMgr();
  ASSERT_TRUE(mgr->Logon(brokersdk::kLogonMember, "DEMOUSER", "demo", 0));
  Run(1500);
  ASSERT_EQ(sim->ServerState(brokersdk::kQuoteServer), server::kServerHealthy);
  quotes = std::make_shared<RecordingQuotes>(mgr->GetQuotes());
  h.broker.Quotes = quotes;
}

void StreamTest::Run(std::uint32_t ms) {
  // Time moves in whole 25 ms steps, so a count that is not a multiple rounds up: 30 ms runs two
  // steps, 50 ms.
  for (std::uint32_t done = 0; done < ms; done += 25) {
    ASSERT_TRUE(h.RunFor(25));
    sim->Step();
    Pump();
  }
}

std::vector<SentJob> StreamTest::Take(hostfeed::TVantixCallbackObject& queue) {
  hostfeed::JobList jobs;
  queue.TakeAll(jobs);
  std::vector<SentJob> out;
  while (hostfeed::TDataStreamJob* job = jobs.PopFront()) {
    SentJob sent{job->Symbol, {}, {}};
    if (const auto* ids = job->FieldIds.TryGet<std::vector<std::int32_t>>()) sent.ids = *ids;
    // Quote jobs may carry plain doubles or Variants; doubles are wrapped in Variants so Number
    // and Text treat both alike.
    if (const auto* d = job->Values.TryGet<std::vector<double>>()) {
      sent.values.assign(d->begin(), d->end());
    } else if (const auto* v = job->Values.TryGet<std::vector<com::Variant>>()) {
      sent.values = *v;
    }
    EXPECT_EQ(sent.ids.size(), sent.values.size()) << sent.symbol;
    out.push_back(std::move(sent));
    // Each job goes back to the pool once it is copied, so the pool and overflow counts reflect
    // what the host has read.
    hostfeed::ReturnToPool(feed.pool(), job);
  }
  return out;
}

std::vector<SentJob> StreamTest::TakeQuotesFor(const std::string& symbol) {
  std::vector<SentJob> out;
  for (SentJob& job : TakeQuotes()) {
    if (job.symbol == symbol) out.push_back(std::move(job));
  }
  return out;
}

brokersdk::QuoteRecord StreamTest::Quote(const std::string& symbol, double bid, double ask,
                                         double last, const std::string& description) {
  brokersdk::QuoteRecord r;
  r.symbol = symbol;
  r.description = description;
  r.bid = bid;
  r.ask = ask;
  r.last = last;
  r.bid_size = 300;
  r.ask_size = 400;
  r.open = 1;
  r.high = 2;
  r.low = 3;
  r.previous_close = 5;
  r.volume = 6000;
  r.instrument_factor = 1;
  r.utc_time = h.clock.Now();
  return r;
}

std::int32_t StreamTest::Flags(const std::string& symbol) {
  base::MutexLock lock(market.stream().SymbolLock);
  const TVXOrderServerRealTime* r = market.stream().FindRecord(symbol);
  // A symbol with no record reads 0, the same as one whose flags have all been unadvised.
  return r ? r->SubscriptionFlags : 0;
}

}  // namespace marketdata::testing
