// ResetWindows: the two daily windows, in New York time, during which the
// broker resets its servers and lost servers are expected: the nightly reset
// (ReconnectExceptionStart to ReconnectExceptionEnd, always read as running
// through midnight, and all of Saturday) and the permission server's reset
// (ReconnectPermExceptionStart to ReconnectPermExceptionEnd, never wrapping).
//
// New York time is the computer's local clock (not the reference clock)
// converted to UTC and then to New York time; only times of day are compared.
// Main thread only. REQUIRES: the clock and settings outlive it.
#pragma once

#include <functional>

#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "server/settings.h"

namespace session {

// Local time to New York time. May throw when the zone tools are missing.
using NewYorkConverter = std::function<runtime::TDateTime(runtime::TDateTime local)>;

// The process-wide converters (the zone tools must be initialised).
NewYorkConverter ProcessNewYorkConverter();

class ResetWindows {
 public:
  ResetWindows(runtime::Clock& clock, const server::ControllerSettings& settings,
               NewYorkConverter to_new_york)
      : clock_(clock), settings_(settings), to_new_york_(std::move(to_new_york)) {}

  // False for both when New York time cannot be determined.
  bool InNightlyResetWindow() const;
  bool InPermResetWindow() const;

 private:
  bool NewYorkNow(runtime::TDateTime& now) const;

  runtime::Clock& clock_;
  const server::ControllerSettings& settings_;
  NewYorkConverter to_new_york_;
};

}  // namespace session
