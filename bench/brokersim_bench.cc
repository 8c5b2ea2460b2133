// The simulator's quote generator: how many level-one updates it produces and
// delivers per second on one core, and how many allocations each costs once
// its buffers have grown (the target is none). A batch of updates is one
// simulated millisecond of a symbol ticking a thousand times per millisecond.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "allocation_counter.h"
#include "brokersdk/codes.h"
#include "brokersim/simulator.h"
#include "runtime/manual_clock.h"
#include "runtime/message_loop.h"

namespace {

using namespace brokersim;
using namespace brokersdk;

class CountingSink final : public QuoteSink {
 public:
  std::uint64_t quotes = 0;
  double checksum = 0;
  com::HRESULT OnQuoteData(const QuoteRecord& r) override {
    ++quotes;
    checksum += r.bid;
    return com::S_OK;
  }
  com::HRESULT OnLevel2Data(const Level2Record&) override { return com::S_OK; }
  com::HRESULT OnTSData(const TimeSalesRecord&) override { return com::S_OK; }
  com::HRESULT OnOptionsData(const OptionsRecord&) override { return com::S_OK; }
};

SimulatorConfig BenchConfig(int symbols, double rate) {
  SimulatorConfig config;
  config.utc_offset_minutes = 0;
  config.symbols.clear();
  for (int i = 0; i < symbols; ++i) {
    SymbolSpec s;
    s.symbol = "SYM" + std::to_string(i);
    s.description = "Benchmark Instrument Number " + std::to_string(i);
    s.price = 50.0 + i;
    s.updates_per_second = rate;
    config.symbols.push_back(s);
  }
  return config;
}

// Generates (and, with `deliver`, hands to a sink) level-one updates: `symbols`
// symbols at `rate` updates per second each.
void RunGenerator(benchmark::State& state, int symbols, double rate, bool deliver) {
  runtime::ManualClock clock(1000, 46000.5);
  runtime::MessageLoop loop;
  auto sim = Simulator::Create(clock, loop, BenchConfig(symbols, rate));
  auto mgr = sim->ComMgr();
  mgr->Logon(kLogonMember, "DEMOUSER", "demo", 0);
  for (int i = 0; i < 100; ++i) {
    clock.Advance(10);
    sim->Step();
    loop.RunUntilIdle();
  }
  CountingSink sink;
  if (deliver) {
    for (int i = 0; i < symbols; ++i) {
      mgr->GetQuotes()->AdviseSymbol(&sink, "SYM" + std::to_string(i), kAdviseLevelOne);
    }
  }
  // Warm up: let every buffer reach its working size.
  for (int i = 0; i < 20; ++i) {
    clock.Advance(1);
    sim->Step();
    loop.RunUntilIdle();
  }
  const std::uint64_t quotes_before = sink.quotes;
  const std::uint64_t allocations_before = bench::AllocationCount();
  for (auto _ : state) {
    clock.Advance(1);
    sim->Step();
    loop.RunUntilIdle();
  }
  const double allocations = static_cast<double>(bench::AllocationCount() - allocations_before);
  const double updates = static_cast<double>(state.iterations()) * symbols * rate / 1000.0;
  state.SetItemsProcessed(static_cast<std::int64_t>(updates));
  state.counters["allocs_per_update"] = allocations / updates;
  if (deliver) {
    state.counters["delivered_per_update"] =
        static_cast<double>(sink.quotes - quotes_before) / updates;
  }
  benchmark::DoNotOptimize(sink.checksum);
}

void BM_LevelOneGenerateOnly(benchmark::State& state) { RunGenerator(state, 1, 1e6, false); }
void BM_LevelOneGenerateAndDeliver(benchmark::State& state) { RunGenerator(state, 1, 1e6, true); }
void BM_LevelOneTwentySymbols(benchmark::State& state) { RunGenerator(state, 20, 5e4, true); }

BENCHMARK(BM_LevelOneGenerateOnly);
BENCHMARK(BM_LevelOneGenerateAndDeliver);
BENCHMARK(BM_LevelOneTwentySymbols);

}  // namespace

BENCHMARK_MAIN();
