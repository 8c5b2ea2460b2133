/*
 * Derives the forex session bounds from the settings' hour and minute members.
 */
#include "server/settings.h"

namespace server {

namespace {

// 16:30 gives (16 + 30 / 60) / 24 = 0.6875.
runtime::TDateTime DayFraction(std::int32_t hour, std::int32_t minute) {
  return (hour + minute / 60.0) / 24.0;
}

}  // namespace

void ControllerSettings::RecomputeForexSession() {
  ForexSessionStart = DayFraction(MBForexStartTimeHour, MBForexStartTimeMinute);
  ForexSessionEnd = DayFraction(MBForexEndTimeHour, MBForexEndTimeMinute);
}

}  // namespace server
