// Memory and time of the streamed-symbol table under a subscribe/unsubscribe
// churn of one symbol, a million times over.
//
//   BM_ChurnStreamTable       the table as built: a symbol that leaves gives
//                             its record's slot to the next one added.
//   BM_ChurnAppendEveryTime   reference, measured in the same run: the same
//                             entries and records, but every subscription
//                             appends a new record and none is ever reused.
//   BM_ChurnPlainMap          reference for time: erase and insert of one key
//                             in a case-insensitive std::map, nothing else.
//
// Each reports the heap in use after the run minus before it (glibc's
// mallinfo2), per cycle and in total, the records held and the allocations
// per cycle. Run by hand: build/<preset>/bench/marketdata_bench.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "allocation_counter.h"
#include "base/ascii.h"
#include "marketdata/stream_symbols.h"
#include "runtime/fast_lookup_table.h"

namespace {

using marketdata::TVXOrderServerRealTime;

constexpr std::int64_t kCycles = 1'000'000;

struct Measure {
  double heap_before = bench::HeapBytesInUse();
  std::uint64_t allocations_before = bench::AllocationCount();

  void Report(benchmark::State& state, std::size_t records) const {
    const double growth = bench::HeapBytesInUse() - heap_before;
    const auto cycles = static_cast<double>(state.iterations());
    state.counters["heap_growth_MB"] = growth / (1024.0 * 1024.0);
    state.counters["heap_bytes_per_cycle"] = growth / cycles;
    state.counters["records"] = static_cast<double>(records);
    state.counters["allocs_per_cycle"] =
        static_cast<double>(bench::AllocationCount() - allocations_before) / cycles;
  }
};

void BM_ChurnStreamTable(benchmark::State& state) {
  Measure measure;
  std::size_t records = 0;
  {
    marketdata::StreamSymbolTable table;
    base::MutexLock hold(table.SymbolLock);
    table.AddRecord("IBM", marketdata::kSubscribeQuotes);
    for (auto _ : state) {
      table.RemoveSymbol("IBM");
      benchmark::DoNotOptimize(&table.AddRecord("IBM", marketdata::kSubscribeQuotes));
    }
    records = table.RecordCount();
    measure.Report(state, records);  // while the table still holds what it grew
  }
}
BENCHMARK(BM_ChurnStreamTable)->Iterations(kCycles);

// The table with records that only ever grow: every subscription appends.
void BM_ChurnAppendEveryTime(benchmark::State& state) {
  Measure measure;
  {
    std::map<std::string, runtime::TasIndexMapper, base::LessNoCase> symbols;
    std::deque<TVXOrderServerRealTime> records;
    auto add = [&](const char* symbol) {
      TVXOrderServerRealTime fresh;
      fresh.Symbol = symbol;
      fresh.SubscriptionFlags = marketdata::kSubscribeQuotes;
      records.push_back(fresh);
      symbols.emplace(symbol,
                      runtime::TasIndexMapper(static_cast<std::int32_t>(records.size() - 1)));
    };
    add("IBM");
    for (auto _ : state) {
      symbols.erase("IBM");
      add("IBM");
      benchmark::DoNotOptimize(records.back());
    }
    measure.Report(state, records.size());
  }
}
BENCHMARK(BM_ChurnAppendEveryTime)->Iterations(kCycles);

void BM_ChurnPlainMap(benchmark::State& state) {
  Measure measure;
  {
    std::map<std::string, std::int32_t, base::LessNoCase> symbols;
    symbols.emplace("IBM", 0);
    for (auto _ : state) {
      symbols.erase("IBM");
      benchmark::DoNotOptimize(symbols.emplace("IBM", 0));
    }
    measure.Report(state, 0);
  }
}
BENCHMARK(BM_ChurnPlainMap)->Iterations(kCycles);

}  // namespace

BENCHMARK_MAIN();
