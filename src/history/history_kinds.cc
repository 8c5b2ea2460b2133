/*
 * Maps request kinds to the parameters sent to the broker, and converts request dates into
 * calendar days, day numbers, ages and request windows, each as a pure function of its arguments.
 */
#include "history/history_kinds.h"

#include <cmath>
#include <limits>

namespace history {
namespace {

// Day numbers of 0001-01-01 and of the day after 9999-12-31.
const double kFirstCalendarDay = runtime::EncodeDate(1, 1, 1);
const double kEndOfCalendar = runtime::EncodeDate(9999, 12, 31) + 1;

// A value that is not finite or lies outside the 32-bit range gives 0 instead of going through an
// out-of-range cast.
std::int32_t ToDayNumber(double whole) {
  if (!std::isfinite(whole) || whole < std::numeric_limits<std::int32_t>::min() ||
      whole > std::numeric_limits<std::int32_t>::max()) {
    return 0;
  }
  return static_cast<std::int32_t>(whole);
}

}  // namespace

std::optional<KindRules> RulesOf(std::int32_t kind) {
  switch (kind) {
    case kKindDaily:
      return KindRules{5475, 1, 366};
    case kKindMinute:
      return KindRules{366, 60, 1450};
    case kKindTick:
      return KindRules{30, 0, kTickChunkSize};
    default:
      return std::nullopt;
  }
}

std::optional<CalendarDay> SplitDate(runtime::TDateTime date) {
  // The range check runs before DecodeDateTime, so only dates from 0001-01-01 up to the end of
  // 9999-12-31 are decoded.
  if (!std::isfinite(date) || date < kFirstCalendarDay || date >= kEndOfCalendar) {
    return std::nullopt;
  }
  const runtime::DateTimeParts parts = runtime::DecodeDateTime(std::floor(date));
  return CalendarDay{parts.year, parts.month, parts.day};
}

std::int32_t TruncatedDay(runtime::TDateTime value) { return ToDayNumber(std::trunc(value)); }

// Under the default rounding mode, nearbyint rounds halves to even: 45000.5 gives 45000 and
// 45001.5 gives 45002, where TruncatedDay gives 45000 and 45001.
std::int32_t RoundedDay(runtime::TDateTime value) { return ToDayNumber(std::nearbyint(value)); }

std::int32_t RequestAge(runtime::TDateTime now, runtime::TDateTime date) {
  // With now 45010.3 and date 45000 the difference is 10.3, rounded to 10, so the age is 11.
  const double days = std::nearbyint(now - date);
  if (!(days + 1 >= 1)) return 1;  // also a date in the future and a value that is not a number
  if (days + 1 > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(days) + 1;
}

Window WindowOf(std::int32_t kind, const CalendarDay& day) {
  if (kind == kKindDaily) {
    return Window{runtime::EncodeDate(day.year, 1, 1), runtime::EncodeDate(day.year, 12, 31)};
  }
  const double start = runtime::EncodeDate(day.year, day.month, day.day);
  return Window{start, start + 1};
}

}  // namespace history
