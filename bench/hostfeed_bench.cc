// Quote jobs from a producer through the quote queue, the quote thread and the
// dispose thread into an in-process host, beside the producer's own work alone
// (take a job, fill it, give it back) as the reference of the same run. Both
// report jobs per second and allocations per job; the feed must allocate
// nothing per job once the pool is warm, also when more jobs are alive at once
// than the pool made up front.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "counting_data_host.h"
#include "free_running_clock.h"
#include "hostfeed/host_feed.h"
#include "runtime/clock.h"

namespace {

using hostfeed::QuoteRecord;

constexpr int kJobsPerIteration = 10000;
const std::array<std::string, 8> kSymbols = {"IBM",  "MSFT", "AAPL", "EUR/USD",
                                             "ESZ6", "GOOG", "INTC", "USD/JPY"};

void Fill(hostfeed::TDataStreamJob& job, int i) {
  job.Symbol = kSymbols[static_cast<std::size_t>(i) % kSymbols.size()];
  auto& ids = job.FieldIdArray();
  ids.push_back(0);
  ids.push_back(11);
  ids.push_back(12);
  ids.push_back(13);
  ids.push_back(14);
  auto& values = job.DoubleValues();
  values.push_back(46000.5);
  values.push_back(100.0 + i % 7);
  values.push_back(100.25 + i % 7);
  values.push_back(300);
  values.push_back(400);
}

// Gives every pooled job's arrays their working size, as a long run would.
void WarmEveryJob(hostfeed::TDataStreamBuffer& pool) {
  std::vector<hostfeed::TDataStreamJob*> jobs;
  for (int i = 0; i < pool.Capacity(); ++i) {
    jobs.push_back(pool.Acquire());
    Fill(*jobs.back(), i);
  }
  for (hostfeed::TDataStreamJob* job : jobs) hostfeed::ReturnToPool(pool, job);
}

// Produces `count` jobs into the quote queue, keeping at most about
// `in_flight` alive, and waits until the host has read them all.
void Produce(hostfeed::HostFeed& feed, const bench::CountingDataHost& host, int count,
             int in_flight) {
  const std::uint64_t target = host.records() + static_cast<std::uint64_t>(count);
  for (int i = 0; i < count; ++i) {
    if ((i & 255) == 0) {
      while (feed.pool().InUse() > in_flight - 256) std::this_thread::yield();
    }
    hostfeed::TDataStreamJob* job = feed.AcquireJob();
    Fill(*job, i);
    feed.QueueQuoteJob(job);
  }
  while (host.records() < target) std::this_thread::yield();
}

// Arg: the most jobs alive at once, in percent of the pool's capacity. Up to
// 90 % the pool never runs dry; at 250 % (a feed whose working set outgrows
// the pool, as 100,000 quotes a second do between the threads' idle sleeps)
// the pool makes the difference in the first round and keeps it.
void BM_QuoteJobsThroughQuoteThread(benchmark::State& state) {
  bench::FreeRunningClock clock;
  bench::CountingDataHost host;
  auto feed = std::make_unique<hostfeed::HostFeed>(clock, &host);
  const int in_flight = static_cast<int>(hostfeed::kJobPoolCapacity * state.range(0) / 100);
  WarmEveryJob(feed->pool());
  feed->StartThreads();
  Produce(*feed, host, 3 * in_flight, in_flight);
  const std::uint64_t allocations = bench::AllocationCount();
  const int per_iteration = std::max(kJobsPerIteration, 4 * in_flight);
  for (auto _ : state) Produce(*feed, host, per_iteration, in_flight);
  const std::uint64_t jobs =
      static_cast<std::uint64_t>(state.iterations()) * static_cast<std::uint64_t>(per_iteration);
  state.counters["allocs_per_job"] =
      static_cast<double>(bench::AllocationCount() - allocations) / static_cast<double>(jobs);
  state.counters["jobs_per_s"] =
      benchmark::Counter(static_cast<double>(jobs), benchmark::Counter::kIsRate);
  feed.reset();
}
BENCHMARK(BM_QuoteJobsThroughQuoteThread)
    ->Arg(90)
    ->Arg(250)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Reference: the producer's share alone, on one thread.
void BM_ProducerAloneReference(benchmark::State& state) {
  hostfeed::TDataStreamBuffer pool(hostfeed::kJobPoolCapacity);
  WarmEveryJob(pool);
  const std::uint64_t allocations = bench::AllocationCount();
  for (auto _ : state) {
    for (int i = 0; i < kJobsPerIteration; ++i) {
      hostfeed::TDataStreamJob* job = pool.Acquire();
      Fill(*job, i);
      benchmark::DoNotOptimize(job->Values);
      hostfeed::ReturnToPool(pool, job);
    }
  }
  const std::uint64_t jobs = static_cast<std::uint64_t>(state.iterations()) * kJobsPerIteration;
  state.counters["allocs_per_job"] =
      static_cast<double>(bench::AllocationCount() - allocations) / static_cast<double>(jobs);
  state.counters["jobs_per_s"] =
      benchmark::Counter(static_cast<double>(jobs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProducerAloneReference)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
