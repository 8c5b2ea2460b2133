/*
 * Backs the Clock interface with the computer's clocks: a steady millisecond tick, local wall time
 * as a TDateTime, and a millisecond sleep.
 */
#include "runtime/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace runtime {

std::uint32_t SystemClock::TickCount() {
  auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_boot).count();
  // Keeping only the low 32 bits makes the counter wrap about every 49.7 days, which TickDiff
  // absorbs.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

TDateTime SystemClock::Now() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // tm_gmtoff is the zone's offset east of UTC in seconds, so adding it turns UTC milliseconds
  // into local ones.
  return FromUnixMs(ms + static_cast<std::int64_t>(local.tm_gmtoff) * 1000);
}

void SystemClock::Sleep(std::uint32_t ms) {
  if (ms == 0) {
    // A zero wait gives up the processor instead of sleeping.
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

SystemClock& SystemClock::Instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace runtime
