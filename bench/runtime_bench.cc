// Hot paths of the runtime: the pool, the lookup table, delayed posts and the
// scheduler's tick step. Each reports allocations per operation; the pool and
// the queue must show zero in the steady state.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "free_running_clock.h"
#include "runtime/abstract_buffer.h"
#include "runtime/event_queue_thread.h"
#include "runtime/fast_lookup_table.h"
#include "runtime/manual_clock.h"
#include "runtime/message_target.h"
#include "runtime/scheduler_thread.h"

namespace {

using namespace runtime;

// A window that accepts and counts every post.
class CountingWindow final : public MessageTarget, private MessageSink {
 public:
  CountingWindow() : handle_(WindowRegistry::Instance().Register(*this)) {}
  ~CountingWindow() override { WindowRegistry::Instance().Unregister(handle_); }
  WindowHandle Handle() const override { return handle_; }
  std::uint64_t count() const { return count_.load(std::memory_order_acquire); }

 private:
  std::uint32_t Accept(WindowHandle, std::uint32_t, std::int32_t, std::int32_t) override {
    count_.fetch_add(1, std::memory_order_release);
    return kNoError;
  }
  WindowHandle handle_;
  std::atomic<std::uint64_t> count_{0};
};

void ReportAllocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs_per_op"] =
      benchmark::Counter(static_cast<double>(bench::AllocationCount() - before) /
                         static_cast<double>(state.iterations()));
}

void BM_PoolAcquireRelease(benchmark::State& state) {
  TasEventQueueBuffer pool(kEventObjectPoolCapacity);
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    TasEventObject* object = pool.Acquire();
    benchmark::DoNotOptimize(object);
    pool.Release(object);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_PoolAcquireRelease);

std::vector<std::string> MakeSymbols(int count) {
  std::vector<std::string> symbols;
  for (int i = 0; i < count; ++i) {
    std::string s;
    for (int n = i; s.size() < 4 || n > 0; n /= 26) s += static_cast<char>('A' + n % 26);
    symbols.push_back(s);
  }
  return symbols;
}

void BM_FastLookupHash(benchmark::State& state) {
  auto symbols = MakeSymbols(1024);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FastLookupHash(symbols[i++ & 1023], 1023));
  }
}
BENCHMARK(BM_FastLookupHash);

void BM_FastLookupFind(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  auto symbols = MakeSymbols(keys);
  TasFastLookupTable<int> table(1023);
  int value = 0;
  for (const auto& s : symbols) table.Add(s, &value);
  std::size_t i = 0;
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    int* found = nullptr;
    benchmark::DoNotOptimize(table.Find(symbols[i], found));
    if (++i == symbols.size()) i = 0;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_FastLookupFind)->Arg(1000)->Arg(5000);

// PostDelayed from this thread while the queue thread posts the messages to a
// window; the producer keeps at most 1000 messages in flight so the pool, not
// overflow objects, carries the steady state.
void BM_PostDelayedWhileDraining(benchmark::State& state) {
  static TasEventQueueBuffer pool(kEventObjectPoolCapacity);
  static bench::FreeRunningClock clock;
  static TasEventQueueThread* queue = TasEventQueueThread::Create(pool, clock);
  CountingWindow window;
  std::uint64_t posted = 0;
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    queue->PostDelayed(&window, 4055, 1, 0, kRetryForever, 0, false);
    ++posted;
    while (posted - window.count() > 1000) std::this_thread::yield();
  }
  while (window.count() < posted) std::this_thread::yield();
  ReportAllocations(state, before);
  state.counters["delivered_per_s"] =
      benchmark::Counter(static_cast<double>(posted), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PostDelayedWhileDraining)->UseRealTime();

// One tick step over 100 enabled tasks, three of which fire each step.
void BM_SchedulerTickStep100Tasks(benchmark::State& state) {
  ManualClock clock;
  TasSchedulerThread* scheduler = TasSchedulerThread::Create(clock, nullptr);
  clock.Settle();
  CountingWindow window;
  for (std::uint32_t i = 0; i < 100; ++i) {
    scheduler->AddTask(5000 + i, &window, nullptr, i < 3 ? 25 : 2500 + 25 * static_cast<int>(i),
                       true, 0);
  }
  const std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(scheduler->TickStep(1));
  ReportAllocations(state, before);
  scheduler->Terminate();
  clock.Release();
  TasThread::WaitForLiveThreads(std::chrono::seconds(5));
}
BENCHMARK(BM_SchedulerTickStep100Tasks);

}  // namespace

BENCHMARK_MAIN();
