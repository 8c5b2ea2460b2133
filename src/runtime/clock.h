// Clock: the one source of time for every component that measures or waits.
//
// TickCount() is a millisecond counter that wraps at 2^32 (compare ticks with
// signed 32-bit differences, never with <). Now() is the computer's local time.
// Sleep() waits for a number of milliseconds of this clock's time. Components
// take a Clock& so that tests substitute a ManualClock and move time forward
// instead of sleeping. Implementations are safe to call from any thread.
#pragma once

#include <cstdint>

#include "runtime/datetime.h"

namespace runtime {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t TickCount() = 0;
  virtual TDateTime Now() = 0;
  virtual void Sleep(std::uint32_t ms) = 0;
};

// Signed distance from `earlier` to `later` on the wrapping tick counter.
inline std::int32_t TickDiff(std::uint32_t later, std::uint32_t earlier) {
  return static_cast<std::int32_t>(later - earlier);
}

// The computer's clocks: a monotonic tick counter and local wall time.
class SystemClock final : public Clock {
 public:
  std::uint32_t TickCount() override;
  TDateTime Now() override;
  void Sleep(std::uint32_t ms) override;

  // The process-wide instance.
  static SystemClock& Instance();
};

}  // namespace runtime
