/*
 * A test clock whose time moves only when a test calls Advance, AdvanceUntil or RunFor. Each Sleep
 * records its deadline in wakeups_ and waits on changed_. Settle waits until the expected number
 * of threads are asleep with no deadline reached, so a test moves time only after the code under
 * test has gone quiet. Release ends every wait from then on.
 */
#include "runtime/manual_clock.h"

#include <algorithm>
#include <thread>

namespace runtime {

ManualClock::ManualClock(std::uint32_t start_tick, TDateTime start_now)
    : start_tick_(start_tick), start_now_(start_now) {}

ManualClock::~ManualClock() { Release(); }

std::uint32_t ManualClock::TickCount() {
  base::MutexLock lock(mutex_);
  return start_tick_ + static_cast<std::uint32_t>(elapsed_ms_);
}

TDateTime ManualClock::Now() {
  base::MutexLock lock(mutex_);
  return start_now_ + static_cast<double>(elapsed_ms_) / kMsPerDay;
}

void ManualClock::Sleep(std::uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  base::MutexLock lock(mutex_);
  if (released_) return;
  const std::uint64_t deadline = elapsed_ms_ + ms;
  auto slot = wakeups_.insert(deadline);
  // Notifying before and after the wait lets a pending Settle see the sleeper count change.
  changed_.NotifyAll();
  changed_.Wait(mutex_, [&]() REQUIRES(mutex_) { return released_ || elapsed_ms_ >= deadline; });
  wakeups_.erase(slot);
  changed_.NotifyAll();
}

void ManualClock::Advance(std::uint32_t ms) {
  base::MutexLock lock(mutex_);
  elapsed_ms_ += ms;
  changed_.NotifyAll();
}

bool ManualClock::SettledLocked(int sleepers) const {
  if (released_) return true;
  if (static_cast<int>(wakeups_.size()) != sleepers) return false;
  // Example: sleepers 1, elapsed 100 and wakeups {100} is not settled until that thread wakes and
  // sleeps again, say to 120.
  return wakeups_.empty() || *wakeups_.begin() > elapsed_ms_;
}

bool ManualClock::Settle(int sleepers, std::chrono::milliseconds limit) {
  base::MutexLock lock(mutex_);
  return changed_.WaitFor(mutex_, limit,
                          [&]() REQUIRES(mutex_) { return SettledLocked(sleepers); });
}

bool ManualClock::AdvanceUntil(const std::function<bool()>& done, std::uint32_t step_ms,
                               std::uint32_t limit_ms, int sleepers) {
  if (!Settle(sleepers)) return done();
  // Example: step 10 with limit 50 advances at most five times, stopping earlier once done()
  // holds.
  for (std::uint32_t spent = 0; !done() && spent < limit_ms; spent += step_ms) {
    Advance(step_ms);
    if (!Settle(sleepers)) break;
  }
  return done();
}

bool ManualClock::RunFor(std::uint32_t ms, int sleepers) {
  std::uint64_t end = 0;
  {
    base::MutexLock lock(mutex_);
    end = elapsed_ms_ + ms;
  }
  while (true) {
    if (!Settle(sleepers)) return false;
    base::MutexLock lock(mutex_);
    if (released_ || elapsed_ms_ >= end) return true;
    // Settled: every sleeper's deadline lies ahead, so this moves time forward.
    const std::uint64_t next = wakeups_.empty() ? end : std::min(*wakeups_.begin(), end);
    // Jumping to the earliest deadline wakes sleepers in order. Example: end 50 with one thread
    // sleeping 20 ms at a time goes to 20, then 40, then 50.
    elapsed_ms_ = next;
    changed_.NotifyAll();
    if (next == end) break;
  }
  return Settle(sleepers);
}

std::int64_t ManualClock::NextWakeupIn() {
  base::MutexLock lock(mutex_);
  if (wakeups_.empty()) return -1;
  return static_cast<std::int64_t>(*wakeups_.begin() - elapsed_ms_);
}

void ManualClock::Release() {
  base::MutexLock lock(mutex_);
  released_ = true;
  changed_.NotifyAll();
}

int ManualClock::SleeperCount() {
  base::MutexLock lock(mutex_);
  return static_cast<int>(wakeups_.size());
}

}  // namespace runtime
