/*
 * Decides whether New York time lies in either reset window by converting the clock's now and
 * comparing fractions of a day against the settings.
 */
#include "session/reset_windows.h"

#include <cmath>

#include "base/swallowed_failure.h"
#include "timeutil/time_tools.h"

namespace session {
namespace {

// Fraction of a day: 1.75 gives 0.75, 18:00.
double TimeOfDay(runtime::TDateTime t) { return t - std::floor(t); }

constexpr int kSaturday = 7;

}  // namespace

NewYorkConverter ProcessNewYorkConverter() {
  return [](runtime::TDateTime local) {
    return timeutil::NewYorkTimeTool().UniversalToLocal(
        timeutil::LocalTimeTool().LocalToUniversal(local));
  };
}

// A conversion that throws or gives a non-finite value yields false, so both windows read as
// closed.
bool ResetWindows::NewYorkNow(runtime::TDateTime& now) const {
  try {
    now = to_new_york_(clock_.Now());
    return std::isfinite(now);
  } catch (...) {
    base::RecordSwallowedFailure("New York time of the reset windows");
    return false;
  }
}

bool ResetWindows::InNightlyResetWindow() const {
  runtime::TDateTime now = 0;
  if (!NewYorkNow(now)) return false;
  if (runtime::DayOfWeek(now) == kSaturday) return true;
  // Joined by "or", so the window runs through midnight: with 23:00 to 01:00, both 23:30 and 00:30
  // lie inside.
  const double t = TimeOfDay(now);
  return t >= TimeOfDay(settings_.ReconnectExceptionStart) ||
         t <= TimeOfDay(settings_.ReconnectExceptionEnd);
}

bool ResetWindows::InPermResetWindow() const {
  runtime::TDateTime now = 0;
  if (!NewYorkNow(now)) return false;
  // Joined by "and", so a start later than the end gives an empty window.
  const double t = TimeOfDay(now);
  return t >= TimeOfDay(settings_.ReconnectPermExceptionStart) &&
         t <= TimeOfDay(settings_.ReconnectPermExceptionEnd);
}

}  // namespace session
