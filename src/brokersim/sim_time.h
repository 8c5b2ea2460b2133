// SimTime: the simulated brokerage's present, its timers and its calendar.
//
// The present is counted in milliseconds since creation (`now_ms()`) and
// moves only inside a step: BeginStep() reads the Clock once and returns the
// step's target; the step runs what became due up to it in time order,
// advancing the present to each moment (AdvanceTo), and EndStep() sets the
// present to the target. Local and UTC times of any moment of the step are
// counted back from the clock's local time at the target, with the UTC offset
// of the configuration or, for SimulatorConfig::kSystemUtcOffset, of the
// computer (re-read every step: it changes with daylight saving time).
//
// Timers (At) run in the order they come due, and in the order they were set
// when due together. The calendar knows the first live day, the current day
// and whether the current day's session has closed; day orders end at
// SimulatorConfig::session_close local time.
//
// Main thread only, like the Simulator that owns it. REQUIRES: the Clock
// outlives this object.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <utility>

#include "brokersim/config.h"
#include "runtime/clock.h"
#include "runtime/datetime.h"

namespace brokersim {

class SimTime {
 public:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  // What the calendar found at the end of a step, in the order the simulator
  // acts on it: the close of the day that was left (when the step jumped past
  // midnight before that day closed), the new day, the close of today.
  struct DayTurn {
    bool close_day_left = false;
    bool new_day = false;
    bool close_today = false;
  };

  SimTime(runtime::Clock& clock, const SimulatorConfig& config);
  SimTime(const SimTime&) = delete;
  SimTime& operator=(const SimTime&) = delete;

  // Reads the clock and returns the step's target (ms since creation); from
  // here until EndStep local times are counted back from the clock's present.
  std::uint64_t BeginStep();
  // Moves the present forward to `ms` (never back).
  void AdvanceTo(std::uint64_t ms);
  // Sets the present to the step's target and turns the calendar.
  DayTurn EndStep(std::uint64_t target);

  std::uint64_t now_ms() const { return now_ms_; }
  runtime::TDateTime LocalAt(std::uint64_t ms) const;
  runtime::TDateTime UtcAt(std::uint64_t ms) const;
  runtime::TDateTime UtcNow() const { return UtcAt(now_ms_); }

  // Runs `action` `delay_ms` after the present, inside a later step.
  void At(std::uint64_t delay_ms, std::function<void()> action);
  // When the earliest timer is due (ms), or kNever.
  std::uint64_t NextTimerMs() const;
  // Takes the earliest timer, moves the present to its time and runs it.
  // REQUIRES: NextTimerMs() != kNever.
  void RunNextTimer();

  // The day (whole TDateTime day number) the simulator was created on.
  std::int64_t first_day() const { return first_day_; }
  std::int64_t current_day() const { return current_day_; }

 private:
  DayTurn TurnCalendar();

  runtime::Clock& clock_;
  const SimulatorConfig& config_;
  std::uint32_t last_tick_ = 0;
  std::uint64_t now_ms_ = 0;          // simulated milliseconds since creation
  runtime::TDateTime now_local_ = 0;  // the clock's local time at step_target_ms_
  std::uint64_t step_target_ms_ = 0;  // local time is known exactly at this point
  std::int32_t utc_offset_minutes_ = 0;
  std::int64_t current_day_ = 0;
  std::int64_t closed_day_ = -1;  // the last day whose session closed
  std::int64_t first_day_ = 0;
  // Keyed by (due ms, sequence), so timers due together run in the order set.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> timers_;
  std::uint64_t timer_seq_ = 0;
};

}  // namespace brokersim
