// Time conversions on the quote path: every quote time stamp is turned into
// New York time. Uses the shipped zone files (copied beside the program) and
// reports allocations per conversion, which must be zero.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "allocation_counter.h"
#include "runtime/datetime.h"
#include "timeutil/time_zone.h"
#include "timeutil/zone_converter.h"

namespace {

using namespace timeutil;

struct Zones {
  Zones() {
    LoadZoneFiles(ORDERSERVER_PROGRAM_DIR, list);
    new_york = std::make_unique<TasTimeTool>(*list.Find("New York"), 2026);
    chicago = std::make_unique<TasTimeTool>(*list.Find("Chicago"), 2026);
  }
  TimeZoneList list;
  std::unique_ptr<TasTimeTool> new_york, chicago;
};

Zones& SharedZones() {
  static Zones zones;
  return zones;
}

void ReportAllocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs_per_op"] =
      benchmark::Counter(static_cast<double>(bench::AllocationCount() - before) /
                         static_cast<double>(state.iterations()));
}

// UTC quote stamps moving through a year in steps of 7 min 13 s, so both
// daylight and standard time and both changes are visited.
void BM_NewYorkUniversalToLocal(benchmark::State& state) {
  const TasTimeTool& tool = *SharedZones().new_york;
  const double start = runtime::EncodeDate(2026, 1, 1);
  const double step = 433.0 / 86400.0;
  double u = start;
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tool.UniversalToLocal(u));
    u += step;
    if (u > start + 365) u = start;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_NewYorkUniversalToLocal);

// A local (Chicago) time to New York time: the composition the server uses.
void BM_LocalToNewYork(benchmark::State& state) {
  const TasTimeTool& local = *SharedZones().chicago;
  const TasTimeTool& new_york = *SharedZones().new_york;
  const double start = runtime::EncodeDate(2026, 1, 1);
  const double step = 433.0 / 86400.0;
  double t = start;
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(new_york.UniversalToLocal(local.LocalToUniversal(t)));
    t += step;
    if (t > start + 365) t = start;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_LocalToNewYork);

}  // namespace

BENCHMARK_MAIN();
