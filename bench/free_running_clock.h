#pragma once

#include <cstdint>
#include <thread>

#include "runtime/clock.h"

namespace bench {

// Real ticks, but sleeps only yield: a thread that paces itself with the
// clock's Sleep (the delivery threads, the delayed-message queue) drains as
// fast as it can instead of at its own pace.
class FreeRunningClock final : public runtime::Clock {
 public:
  std::uint32_t TickCount() override { return runtime::SystemClock::Instance().TickCount(); }
  runtime::TDateTime Now() override { return runtime::SystemClock::Instance().Now(); }
  void Sleep(std::uint32_t) override { std::this_thread::yield(); }
};

}  // namespace bench
