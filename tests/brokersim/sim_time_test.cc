// SimTime alone: the calendar's turns at the session close and at midnight,
// timers in order, and times counted back from the clock.
#include "brokersim/sim_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/manual_clock.h"

namespace brokersim {
namespace {

using runtime::EncodeDate;
using runtime::EncodeTime;

// An offset of -300 minutes puts local time five hours behind UTC, and 16/24 of a day puts the
// session close at 16:00.
SimulatorConfig Config() {
  SimulatorConfig config;
  config.utc_offset_minutes = -300;
  config.session_close = 16.0 / 24.0;
  return config;
}

// Each case jumps the clock by step_ms in one go, and BeginStep returns the milliseconds elapsed
// since SimTime was built. Traced: 15:59 plus 59999 ms stops 1 ms short of the close, and plus
// 60000 ms lands on it. 23:00 plus one hour reaches midnight after the close was taken. 10:00 plus
// 15 hours is 01:00 next day, past the close and midnight. 10:00 plus 31 hours is 17:00 the next
// day, past Wednesday's close, midnight and Thursday's close.
TEST(SimTimeTest, TheCalendarTurnsAtTheCloseAndAtMidnightWithoutSkippingACloseOnce) {
  struct Case {
    const char* name;
    runtime::TDateTime start;
    std::uint32_t step_ms;
    bool close_day_left, new_day, close_today;
  };
  const double wed = EncodeDate(2026, 12, 9);
  const Case cases[] = {
      {"before the close", wed + EncodeTime(15, 59, 0, 0), 59999, false, false, false},
      {"reaching the close", wed + EncodeTime(15, 59, 0, 0), 60000, false, false, true},
      {"midnight after the close", wed + EncodeTime(23, 0, 0, 0), 3600000, false, true, false},
      {"midnight skipping the close", wed + EncodeTime(10, 0, 0, 0), 15 * 3600000, true, true,
       false},
      {"a jump past the next close", wed + EncodeTime(10, 0, 0, 0), 31 * 3600000, true, true, true},
  };
  for (const Case& c : cases) {
    const SimulatorConfig config = Config();
    runtime::ManualClock clock(1000, c.start);
    SimTime time(clock, config);
    clock.Advance(c.step_ms);
    const std::uint64_t target = time.BeginStep();
    EXPECT_EQ(target, c.step_ms) << c.name;
    const SimTime::DayTurn turn = time.EndStep(target);
    EXPECT_EQ(turn.close_day_left, c.close_day_left) << c.name;
    EXPECT_EQ(turn.new_day, c.new_day) << c.name;
    EXPECT_EQ(turn.close_today, c.close_today) << c.name;
    // The calendar turns once per event.
    const SimTime::DayTurn again = time.EndStep(time.BeginStep());
    EXPECT_FALSE(again.close_day_left || again.new_day || again.close_today) << c.name;
  }
}

// Built at 17:00, after the close, so the first day already counts as closed. 10 ms later there is
// still no close to report, and first_day is the whole-day part of the date.
TEST(SimTimeTest, CreatedAfterTheCloseTheDayCountsAsClosed) {
  const SimulatorConfig config = Config();
  runtime::ManualClock clock(1000, EncodeDate(2026, 12, 9) + EncodeTime(17, 0, 0, 0));
  SimTime time(clock, config);
  EXPECT_EQ(time.first_day(), static_cast<std::int64_t>(EncodeDate(2026, 12, 9)));
  clock.Advance(10);
  EXPECT_FALSE(time.EndStep(time.BeginStep()).close_today);
}

TEST(SimTimeTest, TimersRunInTimeOrderThenInTheOrderSetAndMoveThePresent) {
  const SimulatorConfig config = Config();
  runtime::ManualClock clock(1000, EncodeDate(2026, 12, 9) + EncodeTime(10, 0, 0, 0));
  SimTime time(clock, config);
  std::vector<std::string> ran;
  // At takes a delay from the present, so b is due at 50 ms. Inside a, running at 20 ms, c's delay
  // of 30 also makes it due at 50 ms. b was set first, so it runs before c, and now_ms reads each
  // timer's due time while it runs.
  time.At(50, [&] { ran.push_back("b@" + std::to_string(time.now_ms())); });
  time.At(20, [&] {
    ran.push_back("a@" + std::to_string(time.now_ms()));
    time.At(30, [&] { ran.push_back("c@" + std::to_string(time.now_ms())); });  // due with b
  });
  EXPECT_EQ(time.NextTimerMs(), 20u);
  while (time.NextTimerMs() != SimTime::kNever) time.RunNextTimer();
  EXPECT_EQ(ran, (std::vector<std::string>{"a@20", "b@50", "c@50"}));
}

TEST(SimTimeTest, TimesOfTheStepAreCountedBackFromTheClockWithTheOffset) {
  const SimulatorConfig config = Config();
  const double start = EncodeDate(2026, 12, 9) + EncodeTime(10, 0, 0, 0);
  runtime::ManualClock clock(1000, start);
  SimTime time(clock, config);
  clock.Advance(1000);
  const std::uint64_t target = time.BeginStep();
  // A day is 86400 seconds, so 1000 ms moves the local time by 1/86400 and target - 500 by half
  // that.
  const double second = 1.0 / 86400.0;
  EXPECT_NEAR(time.LocalAt(target), start + second, 1e-9);
  EXPECT_NEAR(time.LocalAt(target - 500), start + second / 2, 1e-9);
  // UTC is five hours ahead of local under the -300 minute offset, so UtcAt adds 5/24 of a day.
  EXPECT_NEAR(time.UtcAt(target), start + second + 5.0 / 24.0, 1e-9);
}

}  // namespace
}  // namespace brokersim
