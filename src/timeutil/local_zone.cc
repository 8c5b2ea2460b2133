#include "timeutil/local_zone.h"

#include <ctime>

#include "runtime/datetime.h"

namespace timeutil {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kScanStep = 3600;  // every change lies more than an hour from the next

struct LocalState {
  bool daylight;
  long gmtoff;  // seconds east of UTC
};

LocalState StateAt(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return {local.tm_isdst > 0, local.tm_gmtoff};
}

std::int64_t UnixSecondsOf(int year, int month, int day) {
  return static_cast<std::int64_t>(runtime::EncodeDate(year, month, day) -
                                   runtime::kUnixEpochDays) *
         kSecondsPerDay;
}

// The first second in (low, high] whose daylight flag differs from low's.
// REQUIRES: the flag at `high` differs from the flag at `low`.
std::int64_t FirstChange(std::int64_t low, std::int64_t high) {
  const bool before = StateAt(low).daylight;
  while (high - low > 1) {
    const std::int64_t mid = low + (high - low) / 2;
    if (StateAt(mid).daylight == before) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return high;
}

// A change at local wall time `wall_seconds` (seconds since 1970 on the clock
// in force before it), as a day-in-month date.
SystemTime DayInMonthDate(std::int64_t wall_seconds) {
  const runtime::DateTimeParts p =
      runtime::DecodeDateTime(runtime::FromUnixMs(wall_seconds * 1000));
  SystemTime date;
  date.Month = static_cast<std::uint16_t>(p.month);
  date.DayOfWeek = static_cast<std::uint16_t>(
      runtime::DayOfWeek(runtime::EncodeDate(p.year, p.month, p.day)) - 1);
  // The last occurrence of a weekday in its month is written as 5, as rules
  // name it ("last Sunday of October").
  const bool last = p.day + 7 > runtime::DaysInMonth(p.year, p.month);
  date.Day = static_cast<std::uint16_t>(last ? 5 : (p.day - 1) / 7 + 1);
  date.Hour = static_cast<std::uint16_t>(p.hour);
  date.Minute = static_cast<std::uint16_t>(p.minute);
  date.Second = static_cast<std::uint16_t>(p.second);
  return date;
}

}  // namespace

TimeZoneRecord ComputerZoneRecord(int year) {
  tzset();
  const std::int64_t begin = UnixSecondsOf(year, 1, 1) - kSecondsPerDay;
  const std::int64_t end = UnixSecondsOf(year + 1, 1, 1) + kSecondsPerDay;

  // Offsets of the year: the standard one, and the daylight one if any, with
  // the instants of the changes into and out of daylight time.
  bool have_standard = false, have_daylight = false;
  long standard_off = 0, daylight_off = 0;
  std::int64_t daylight_begins = 0, standard_begins = 0;
  bool found_daylight_begin = false, found_standard_begin = false;
  LocalState previous = StateAt(begin);
  for (std::int64_t t = begin; t <= end; t += kScanStep) {
    const LocalState state = StateAt(t);
    if (!state.daylight && !have_standard) {
      standard_off = state.gmtoff;
      have_standard = true;
    }
    if (state.daylight && !have_daylight) {
      daylight_off = state.gmtoff;
      have_daylight = true;
    }
    if (state.daylight != previous.daylight && t > begin) {
      const std::int64_t change = FirstChange(t - kScanStep, t);
      const int change_year = runtime::DecodeDateTime(runtime::FromUnixMs(change * 1000)).year;
      if (change_year == year) {
        if (state.daylight && !found_daylight_begin) {
          daylight_begins = change;
          found_daylight_begin = true;
        } else if (!state.daylight && !found_standard_begin) {
          standard_begins = change;
          found_standard_begin = true;
        }
      }
    }
    previous = state;
  }

  TimeZoneRecord record;
  record.StandardName = ZoneRecordName(tzname[0] ? tzname[0] : "");
  record.DaylightName = ZoneRecordName(tzname[1] ? tzname[1] : "");
  if (!have_standard) {
    // Daylight time all year: treat its offset as the zone's standard one.
    standard_off = daylight_off;
  }
  record.Bias = static_cast<std::int32_t>(-standard_off / 60);
  if (found_daylight_begin && found_standard_begin) {
    record.DaylightBias = static_cast<std::int32_t>(-(daylight_off - standard_off) / 60);
    record.DaylightDate = DayInMonthDate(daylight_begins + standard_off);
    record.StandardDate = DayInMonthDate(standard_begins + daylight_off);
  }
  return record;
}

}  // namespace timeutil
