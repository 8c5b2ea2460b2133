// TDateTime: a point in time as days since 1899-12-30 00:00 in a 64-bit float;
// the fraction is the time of day. Which zone a value is in is the caller's
// knowledge (local, New York or UTC). Helpers here are pure functions.
#pragma once

#include <cstdint>
#include <ctime>

namespace runtime {

using TDateTime = double;

inline constexpr double kMsPerDay = 86400000.0;
// Days from 1899-12-30 to 1970-01-01.
inline constexpr double kUnixEpochDays = 25569.0;

struct DateTimeParts {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool operator==(const DateTimeParts&) const = default;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Whole-day value of a calendar date. REQUIRES: a valid date from year 1.
TDateTime EncodeDate(int year, int month, int day);
// Fraction of a day. REQUIRES: hour < 24, minute < 60, second < 60, ms < 1000.
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(const DateTimeParts& parts);
// Splits a value into its calendar parts, rounded to the nearest millisecond.
DateTimeParts DecodeDateTime(TDateTime value);
// Day of the week, 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// The C library's broken-down form of a value (seconds truncated; tm_isdst
// -1, "not known", so mktime decides).
std::tm ToBrokenDownTime(TDateTime value);

// Conversions to and from milliseconds since 1970-01-01 in the same zone.
TDateTime FromUnixMs(std::int64_t ms);
std::int64_t ToUnixMs(TDateTime value);

}  // namespace runtime
