// Quote jobs from a producer through the quote queue, the quote thread and the
// dispose thread into an in-process host, beside the producer's own work alone
// (take a job, fill it, give it back) as the reference of the same run. Both
// report jobs per second and allocations per job; the feed must allocate
// nothing per job once the pool is warm.
#include <benchmark/benchmark.h>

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

// Produces `count` jobs into the quote queue, keeping fewer than the pool's
// capacity in flight, and waits until the host has read them all.
void Produce(hostfeed::HostFeed& feed, const bench::CountingDataHost& host, int count) {
  const std::uint64_t target = host.records() + static_cast<std::uint64_t>(count);
  for (int i = 0; i < count; ++i) {
    if ((i & 255) == 0) {
      while (feed.pool().FreeCount() < 1000) std::this_thread::yield();
    }
    hostfeed::TDataStreamJob* job = feed.AcquireJob();
    Fill(*job, i);
    feed.QueueQuoteJob(job);
  }
  while (host.records() < target) std::this_thread::yield();
}

void BM_QuoteJobsThroughQuoteThread(benchmark::State& state) {
  bench::FreeRunningClock clock;
  bench::CountingDataHost host;
  auto feed = std::make_unique<hostfeed::HostFeed>(clock, &host);
  WarmEveryJob(feed->pool());
  feed->StartThreads();
  Produce(*feed, host, hostfeed::kJobPoolCapacity);
  const std::uint64_t allocations = bench::AllocationCount();
  for (auto _ : state) Produce(*feed, host, kJobsPerIteration);
  const std::uint64_t jobs = static_cast<std::uint64_t>(state.iterations()) * kJobsPerIteration;
  state.counters["allocs_per_job"] =
      static_cast<double>(bench::AllocationCount() - allocations) / static_cast<double>(jobs);
  state.counters["jobs_per_s"] =
      benchmark::Counter(static_cast<double>(jobs), benchmark::Counter::kIsRate);
  feed.reset();
}
BENCHMARK(BM_QuoteJobsThroughQuoteThread)->UseRealTime()->Unit(benchmark::kMillisecond);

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
