// Level-one updates from the simulated brokerage through the quote stream
// into an in-process host, part of marketdata_bench.
//
//   BM_LevelOneToHost            the simulator generates one symbol's updates
//                                (a thousand per simulated millisecond), the
//                                quote stream turns each into a quote job on
//                                the main thread, the quote thread delivers
//                                them in blocks to a host in the process and
//                                the dispose thread returns them to the pool.
//                                Reports updates per second (counted when the
//                                host has read them) and allocations per update.
//   BM_LevelOneSimulatorOnly     reference, measured in the same run: the same
//                                generator delivering to a sink that only
//                                counts.
//   BM_Subscribe5000Symbols      AddSymbol of 5,000 symbols the broker makes
//                                on first use, each advised and answered with
//                                its first quote, which becomes the symbol's
//                                information and quote jobs.
//
// The zone tools are the real ones (the shipped zone files), so every update
// pays for its conversion to UTC.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "brokersdk/codes.h"
#include "brokersim/simulator.h"
#include "counting_data_host.h"
#include "free_running_clock.h"
#include "hostfeed/host_feed.h"
#include "marketdata/market_data.h"
#include "marketdata/quote_stream.h"
#include "module_harness.h"
#include "runtime/clock.h"
#include "runtime/message_loop.h"
#include "timeutil/time_tools.h"

namespace {

using hostfeed::QuoteRecord;

constexpr double kUpdatesPerSecond = 1e6;  // of the one symbol, in simulated time
constexpr int kUpdatesPerStep = 1000;      // one simulated millisecond

class NoNetworkCheck final : public server::NetworkActivity {
 public:
  void ReportNetworkActivity(runtime::TDateTime) override {}
};

brokersim::SimulatorConfig OneSymbol() {
  brokersim::SimulatorConfig config;
  config.utc_offset_minutes = 0;
  config.symbols.clear();
  brokersim::SymbolSpec s;
  s.symbol = "SYM";
  s.description = "Benchmark Instrument";
  s.price = 50;
  s.updates_per_second = kUpdatesPerSecond;
  config.symbols.push_back(s);
  return config;
}

// The zone tools, once per process.
void UseShippedZones() {
  static const bool initialised = [] {
    timeutil::InitializeTimeTools(ORDERSERVER_PROGRAM_DIR, 2023);
    return true;
  }();
  (void)initialised;
}

// The server's side: a module context, the simulated brokerage logged in,
// the market-data module, a host feed with its threads and the quote stream.
struct Pipeline {
  explicit Pipeline(brokersim::SimulatorConfig config) : sim(Create(std::move(config))) {
    UseShippedZones();
    session.Connected = true;
    session.QuoteServerStatus = server::kServerHealthy;
    auto mgr = sim->ComMgr();
    mgr->Logon(brokersdk::kLogonMember, "DEMOUSER", "demo", 0);
    for (int i = 0; i < 100; ++i) Step(10);
    h.broker.Quotes = mgr->GetQuotes();
    feed.StartThreads();
  }
  ~Pipeline() { stream.reset(); }

  std::shared_ptr<brokersim::Simulator> Create(brokersim::SimulatorConfig config) {
    return brokersim::Simulator::Create(h.clock, loop, std::move(config));
  }
  void Step(std::uint32_t ms) {
    h.clock.Advance(ms);
    sim->Step();
    loop.RunUntilIdle();
  }

  testsupport::ModuleHarness h;
  runtime::MessageLoop loop;
  std::shared_ptr<brokersim::Simulator> sim;
  server::BrokerSession session;
  marketdata::StreamingState streaming{.Active = true};
  NoNetworkCheck network;
  marketdata::MarketData market{h.context};
  bench::FreeRunningClock feed_clock;
  bench::CountingDataHost host;
  hostfeed::HostFeed feed{feed_clock, &host};
  std::unique_ptr<marketdata::QuoteStream> stream = std::make_unique<marketdata::QuoteStream>(
      marketdata::QuoteStreamParts{h.context, streaming, session, network, market, &feed});
};

// Steps the simulator until `count` more records reached the host, keeping
// the jobs in flight within the pool.
void Deliver(Pipeline& p, std::uint64_t count) {
  const std::uint64_t target = p.host.records() + count;
  for (std::uint64_t made = 0; made < count; made += kUpdatesPerStep) {
    while (p.feed.pool().FreeCount() < 2 * kUpdatesPerStep) std::this_thread::yield();
    p.Step(1);
  }
  while (p.host.records() < target) std::this_thread::yield();
}

// Gives every pooled job's arrays the size of a quote job, as a long run
// would (the pool hands out its most recently returned jobs first, so a short
// warm-up reaches only some of them).
void WarmEveryJob(hostfeed::TDataStreamBuffer& pool) {
  std::vector<hostfeed::TDataStreamJob*> jobs;
  for (int i = 0; i < pool.Capacity(); ++i) {
    jobs.push_back(pool.Acquire());
    jobs.back()->FieldIdArray().resize(12);
    jobs.back()->DoubleValues().resize(12);
  }
  for (hostfeed::TDataStreamJob* job : jobs) hostfeed::ReturnToPool(pool, job);
}

void BM_LevelOneToHost(benchmark::State& state) {
  Pipeline p(OneSymbol());
  WarmEveryJob(p.feed.pool());
  p.stream->AddSymbol(com::Variant("SYM"));
  Deliver(p, 4 * hostfeed::kJobPoolCapacity);
  const std::uint64_t allocations = bench::AllocationCount();
  const std::uint64_t before = p.host.records();
  for (auto _ : state) Deliver(p, 10 * kUpdatesPerStep);
  const auto updates = static_cast<double>(p.host.records() - before);
  state.counters["allocs_per_update"] =
      static_cast<double>(bench::AllocationCount() - allocations) / updates;
  state.counters["updates_per_s"] = benchmark::Counter(updates, benchmark::Counter::kIsRate);
  state.counters["dropped"] = static_cast<double>(p.stream->jobs().Dropped());
}
BENCHMARK(BM_LevelOneToHost)->UseRealTime()->Unit(benchmark::kMillisecond);

class CountingSink final : public brokersdk::QuoteSink {
 public:
  std::uint64_t quotes = 0;
  double checksum = 0;
  com::HRESULT OnQuoteData(const brokersdk::QuoteRecord& r) override {
    ++quotes;
    checksum += r.bid;
    return com::S_OK;
  }
  com::HRESULT OnLevel2Data(const brokersdk::Level2Record&) override { return com::S_OK; }
  com::HRESULT OnTSData(const brokersdk::TimeSalesRecord&) override { return com::S_OK; }
  com::HRESULT OnOptionsData(const brokersdk::OptionsRecord&) override { return com::S_OK; }
};

void BM_LevelOneSimulatorOnly(benchmark::State& state) {
  Pipeline p(OneSymbol());
  CountingSink sink;
  p.h.broker.Quotes->AdviseSymbol(&sink, "SYM", brokersdk::kAdviseLevelOne);
  for (int i = 0; i < 40; ++i) p.Step(1);
  const std::uint64_t allocations = bench::AllocationCount();
  const std::uint64_t before = sink.quotes;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) p.Step(1);
  }
  const auto updates = static_cast<double>(sink.quotes - before);
  state.counters["allocs_per_update"] =
      static_cast<double>(bench::AllocationCount() - allocations) / updates;
  state.counters["updates_per_s"] = benchmark::Counter(updates, benchmark::Counter::kIsRate);
  p.h.broker.Quotes->UnadviseSymbol(&sink, "SYM", brokersdk::kAdviseLevelOne);
  benchmark::DoNotOptimize(sink.checksum);
}
BENCHMARK(BM_LevelOneSimulatorOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

// Five-letter stock symbols the broker makes on first use.
std::vector<std::string> FiveThousandSymbols() {
  std::vector<std::string> symbols;
  for (int i = 0; i < 5000; ++i) {
    std::string s = "Q";
    for (int n = i, k = 0; k < 4; ++k, n /= 26) s += static_cast<char>('A' + n % 26);
    symbols.push_back(s);
  }
  return symbols;
}

void BM_Subscribe5000Symbols(benchmark::State& state) {
  brokersim::SimulatorConfig config = OneSymbol();
  config.symbols.front().updates_per_second = 0;
  Pipeline p(std::move(config));
  const std::vector<std::string> symbols = FiveThousandSymbols();
  std::vector<com::Variant> names(symbols.begin(), symbols.end());
  const std::uint64_t before = p.host.records();
  for (auto _ : state) {
    for (const com::Variant& name : names) p.stream->AddSymbol(name);
    p.loop.RunUntilIdle();  // the broker's answers: each symbol's first quote
    state.PauseTiming();
    for (const com::Variant& name : names) p.stream->DeleteSymbol(name);
    state.ResumeTiming();
  }
  while (p.host.records() - before < 2 * symbols.size() * state.iterations()) {
    std::this_thread::yield();
  }
  state.counters["symbols_per_s"] = benchmark::Counter(
      static_cast<double>(symbols.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Subscribe5000Symbols)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
