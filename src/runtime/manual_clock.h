// ManualClock: a Clock whose time moves only when its owner moves it.
//
// Made for tests of threads that measure and wait: Sleep() blocks the calling
// thread until Advance() has carried the clock to its deadline, so a test owns
// the time and the thread under test makes progress only in the steps the test
// allows. Settle() waits (in real time, bounded) until the expected number of
// threads are asleep in this clock with none of them due, which is the point at
// which a test may look at what they did.
//
// Thread-safe. REQUIRES: every thread that sleeps in the clock has ended (or
// will not touch it again) before the clock is destroyed; Release() lets them
// run to their end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>

#include "base/thread_annotations.h"
#include "runtime/clock.h"

namespace runtime {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint32_t start_tick = 1000, TDateTime start_now = 45000.5);
  ~ManualClock() override;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  std::uint32_t TickCount() override EXCLUDES(mutex_);
  TDateTime Now() override EXCLUDES(mutex_);
  void Sleep(std::uint32_t ms) override EXCLUDES(mutex_);

  // Moves time forward and wakes the sleepers that became due.
  void Advance(std::uint32_t ms) EXCLUDES(mutex_);

  // Waits until exactly `sleepers` threads sleep in this clock and none is due.
  // Returns false if that did not happen within `limit` of real time.
  bool Settle(int sleepers = 1, std::chrono::milliseconds limit = std::chrono::seconds(20))
      EXCLUDES(mutex_);

  // Advances in steps of `step_ms`, settling after each, until `done()` is true
  // or `limit_ms` of clock time has passed. Returns the last value of `done()`.
  bool AdvanceUntil(const std::function<bool()>& done, std::uint32_t step_ms,
                    std::uint32_t limit_ms, int sleepers = 1);

  // Runs `sleepers` sleeping threads for `ms` of clock time: moves time from
  // one wake-up to the next, settling after each, so every pass they make in
  // that span runs at its own moment. Returns false if they did not settle.
  bool RunFor(std::uint32_t ms, int sleepers = 1) EXCLUDES(mutex_);

  // Milliseconds until the earliest sleeper is due, or -1 when none sleeps.
  std::int64_t NextWakeupIn() EXCLUDES(mutex_);

  // From now on Sleep() returns at once, so sleeping threads can run to their end.
  void Release() EXCLUDES(mutex_);

  // Number of threads currently asleep in the clock.
  int SleeperCount() EXCLUDES(mutex_);

 private:
  bool SettledLocked(int sleepers) const REQUIRES(mutex_);

  // An innermost lock: callers may hold theirs (a queue reads the tick under
  // its own lock); nothing else is taken inside it.
  base::Mutex mutex_;
  base::CondVar changed_;
  const std::uint32_t start_tick_;
  const TDateTime start_now_;
  std::uint64_t elapsed_ms_ GUARDED_BY(mutex_) = 0;
  std::multiset<std::uint64_t> wakeups_ GUARDED_BY(mutex_);  // deadlines of sleeping threads
  bool released_ GUARDED_BY(mutex_) = false;
};

}  // namespace runtime
