#include "runtime/manual_clock.h"

#include <algorithm>
#include <thread>

namespace runtime {

ManualClock::ManualClock(std::uint32_t start_tick, TDateTime start_now)
    : start_tick_(start_tick), start_now_(start_now) {}

ManualClock::~ManualClock() { Release(); }

std::uint32_t ManualClock::TickCount() {
  std::lock_guard lock(mutex_);
  return start_tick_ + static_cast<std::uint32_t>(elapsed_ms_);
}

TDateTime ManualClock::Now() {
  std::lock_guard lock(mutex_);
  return start_now_ + static_cast<double>(elapsed_ms_) / kMsPerDay;
}

void ManualClock::Sleep(std::uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::unique_lock lock(mutex_);
  if (released_) return;
  const std::uint64_t deadline = elapsed_ms_ + ms;
  auto slot = wakeups_.insert(deadline);
  changed_.notify_all();
  changed_.wait(lock, [&] { return released_ || elapsed_ms_ >= deadline; });
  wakeups_.erase(slot);
  changed_.notify_all();
}

void ManualClock::Advance(std::uint32_t ms) {
  std::lock_guard lock(mutex_);
  elapsed_ms_ += ms;
  changed_.notify_all();
}

bool ManualClock::SettledLocked(int sleepers) const {
  if (released_) return true;
  if (static_cast<int>(wakeups_.size()) != sleepers) return false;
  return wakeups_.empty() || *wakeups_.begin() > elapsed_ms_;
}

bool ManualClock::Settle(int sleepers, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return SettledLocked(sleepers); });
}

bool ManualClock::AdvanceUntil(const std::function<bool()>& done, std::uint32_t step_ms,
                               std::uint32_t limit_ms, int sleepers) {
  if (!Settle(sleepers)) return done();
  for (std::uint32_t spent = 0; !done() && spent < limit_ms; spent += step_ms) {
    Advance(step_ms);
    if (!Settle(sleepers)) break;
  }
  return done();
}

bool ManualClock::RunFor(std::uint32_t ms, int sleepers) {
  std::uint64_t end = 0;
  {
    std::lock_guard lock(mutex_);
    end = elapsed_ms_ + ms;
  }
  while (true) {
    if (!Settle(sleepers)) return false;
    std::lock_guard lock(mutex_);
    if (released_ || elapsed_ms_ >= end) return true;
    // Settled: every sleeper's deadline lies ahead, so this moves time forward.
    const std::uint64_t next = wakeups_.empty() ? end : std::min(*wakeups_.begin(), end);
    elapsed_ms_ = next;
    changed_.notify_all();
    if (next == end) break;
  }
  return Settle(sleepers);
}

std::int64_t ManualClock::NextWakeupIn() {
  std::lock_guard lock(mutex_);
  if (wakeups_.empty()) return -1;
  return static_cast<std::int64_t>(*wakeups_.begin() - elapsed_ms_);
}

void ManualClock::Release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

int ManualClock::SleeperCount() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(wakeups_.size());
}

}  // namespace runtime
