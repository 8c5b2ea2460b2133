/*
 * Keeps simulated time as whole milliseconds since construction, driven by the tick counter's
 * difference between steps, and converts any moment of a step to a TDateTime by counting back from
 * the clock's local time read at BeginStep. Timers sit in a map ordered by due time, then sequence
 * number; RunNextTimer pops the front entry. EndStep fixes the present at the target and asks
 * TurnCalendar whether days were crossed or a session closed. A step therefore goes BeginStep,
 * then any AdvanceTo or RunNextTimer calls, then EndStep with the target BeginStep returned.
 */
#include "brokersim/sim_time.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace brokersim {
namespace {

// The computer's offset from UTC, in minutes, at a local time: it changes
// with daylight saving time.
std::int32_t SystemUtcOffsetMinutes(runtime::TDateTime local_time) {
  // mktime reads the broken-down time as local time, and localtime_r then reports that moment's
  // offset as tm_gmtoff, in seconds east of UTC; for example, -18000 becomes -300 minutes.
  std::tm broken = runtime::ToBrokenDownTime(local_time);
  std::time_t at = std::mktime(&broken);
  // A local time mktime cannot represent falls back to the offset in force now.
  if (at == static_cast<std::time_t>(-1)) at = std::time(nullptr);
  std::tm local{};
  localtime_r(&at, &local);
  return static_cast<std::int32_t>(local.tm_gmtoff / 60);
}

}  // namespace

SimTime::SimTime(runtime::Clock& clock, const SimulatorConfig& config)
    : clock_(clock), config_(config) {
  // Seeds the tick so that the first BeginStep measures only the time since construction.
  last_tick_ = clock_.TickCount();
  now_local_ = clock_.Now();
  utc_offset_minutes_ = config_.utc_offset_minutes == SimulatorConfig::kSystemUtcOffset
                            ? SystemUtcOffsetMinutes(now_local_)
                            : config_.utc_offset_minutes;
  current_day_ = static_cast<std::int64_t>(std::floor(now_local_));
  first_day_ = current_day_;
  // Created after the session close, so today counts as already closed and no close is reported
  // for it; with session_close 0.6667 (16:00), a creation at 17:00 (fraction 0.708) lands here.
  if (now_local_ - static_cast<double>(current_day_) >= config_.session_close) {
    closed_day_ = current_day_;
  }
}

std::uint64_t SimTime::BeginStep() {
  const std::uint32_t tick = clock_.TickCount();
  std::int32_t elapsed = runtime::TickDiff(tick, last_tick_);
  last_tick_ = tick;
  // A negative tick difference counts as no time passed, so the target never falls below now_ms_.
  if (elapsed < 0) elapsed = 0;
  const std::uint64_t target = now_ms_ + static_cast<std::uint64_t>(elapsed);
  // Times inside this step are counted back from the clock's present.
  step_target_ms_ = target;
  now_local_ = clock_.Now();
  if (config_.utc_offset_minutes == SimulatorConfig::kSystemUtcOffset) {
    utc_offset_minutes_ = SystemUtcOffsetMinutes(now_local_);
  }
  return target;
}

void SimTime::AdvanceTo(std::uint64_t ms) { now_ms_ = std::max(now_ms_, ms); }

SimTime::DayTurn SimTime::EndStep(std::uint64_t target) {
  now_ms_ = target;
  return TurnCalendar();
}

runtime::TDateTime SimTime::LocalAt(std::uint64_t ms) const {
  // Moments before the target give a positive lag; for example, a target of 10250 and ms 10000
  // give 250 ms, so the result is now_local_ minus 250/86400000 days.
  const double behind = static_cast<double>(step_target_ms_) - static_cast<double>(ms);
  return now_local_ - behind / runtime::kMsPerDay;
}

runtime::TDateTime SimTime::UtcAt(std::uint64_t ms) const {
  // The offset in minutes becomes a fraction of a day; an offset of +60 subtracts 1/24.
  return LocalAt(ms) - utc_offset_minutes_ / 1440.0;
}

void SimTime::At(std::uint64_t delay_ms, std::function<void()> action) {
  timers_.emplace(std::make_pair(now_ms_ + delay_ms, timer_seq_++), std::move(action));
}

std::uint64_t SimTime::NextTimerMs() const {
  return timers_.empty() ? kNever : timers_.begin()->first.first;
}

void SimTime::RunNextTimer() {
  auto it = timers_.begin();
  // The present may already be past the due time through AdvanceTo, and max keeps it from moving
  // back.
  now_ms_ = std::max(now_ms_, it->first.first);
  // The entry is moved out and erased before the call, so the action can set new timers without
  // running itself again.
  std::function<void()> action = std::move(it->second);
  timers_.erase(it);
  action();
}

SimTime::DayTurn SimTime::TurnCalendar() {
  DayTurn turn;
  const auto day = static_cast<std::int64_t>(std::floor(now_local_));
  if (day > current_day_) {
    // A step that jumps past midnight (an owner that stopped stepping, a machine
    // that slept) must not skip the close of the day it leaves.
    if (closed_day_ < current_day_) {
      closed_day_ = current_day_;
      turn.close_day_left = true;
    }
    current_day_ = day;
    turn.new_day = true;
  }
  // The closed_day_ check reports each day's close once, though every later step of that day also
  // passes the time test.
  if (now_local_ - static_cast<double>(day) >= config_.session_close && closed_day_ != day) {
    closed_day_ = day;
    turn.close_today = true;
  }
  return turn;
}

}  // namespace brokersim
