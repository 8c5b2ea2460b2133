/*
 * Converts between TDateTime day counts, calendar parts, C broken-down time and Unix milliseconds.
 * Every calendar conversion goes through whole days since 1970 using two civil-date helpers, and
 * the time of day is handled as milliseconds.
 */
#include "runtime/datetime.h"

#include <cmath>

namespace runtime {
namespace {

// Days from 1970-01-01 to the given date (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, int month, int day) {
  // Howard Hinnant's civil-date algorithm.
  year -= month <= 2 ? 1 : 0;
  // Counting years from March puts the leap day at the end of each year. era is the 400-year
  // cycle, rounded toward negative infinity for years before 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153u * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2u) / 5u +
                       static_cast<unsigned>(day) - 1u;
  const unsigned doe = yoe * 365u + yoe / 4u - yoe / 100u + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;  // days since 1970-01-01
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  // Adds back the offset DaysFromCivil subtracts, so the two helpers are inverses.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[(month - 1) % 12];
}

TDateTime EncodeDate(int year, int month, int day) {
  return static_cast<double>(DaysFromCivil(year, month, day)) + kUnixEpochDays;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  return ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
}

TDateTime EncodeDateTime(const DateTimeParts& p) {
  return EncodeDate(p.year, p.month, p.day) + EncodeTime(p.hour, p.minute, p.second, p.millisecond);
}

DateTimeParts DecodeDateTime(TDateTime value) {
  std::int64_t total_ms = std::llround(value * kMsPerDay);
  std::int64_t days = total_ms / 86400000;
  std::int64_t ms_of_day = total_ms % 86400000;
  // Division truncates toward zero, so a negative remainder moves into the previous day. Example:
  // -0.25 gives total_ms -21600000, days 0, then ms_of_day 64800000 and days -1, which is
  // 1899-12-29 18:00.
  if (ms_of_day < 0) {
    ms_of_day += 86400000;
    days -= 1;
  }
  DateTimeParts parts;
  CivilFromDays(days - static_cast<std::int64_t>(kUnixEpochDays), parts.year, parts.month,
                parts.day);
  parts.hour = static_cast<int>(ms_of_day / 3600000);
  parts.minute = static_cast<int>(ms_of_day / 60000 % 60);
  parts.second = static_cast<int>(ms_of_day / 1000 % 60);
  parts.millisecond = static_cast<int>(ms_of_day % 1000);
  return parts;
}

int DayOfWeek(TDateTime value) {
  // 1899-12-30 was a Saturday (7).
  std::int64_t days = static_cast<std::int64_t>(std::floor(value));
  // floor, not truncation, puts a negative fraction on the previous day. Example: day 0 gives (0 +
  // 6) % 7 + 1 = 7, Saturday.
  std::int64_t dow = (days + 6) % 7;
  if (dow < 0) dow += 7;
  return static_cast<int>(dow) + 1;
}

std::tm ToBrokenDownTime(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  // Shifted by one to C's numbering, where 0 is Sunday. Milliseconds are dropped because std::tm
  // has no field for them.
  tm.tm_wday = DayOfWeek(value) - 1;
  tm.tm_isdst = -1;
  return tm;
}

TDateTime FromUnixMs(std::int64_t ms) {
  return static_cast<double>(ms) / kMsPerDay + kUnixEpochDays;
}

std::int64_t ToUnixMs(TDateTime value) {
  // Rounding rather than truncating lets a value made by FromUnixMs convert back to its own
  // milliseconds instead of one fewer.
  return std::llround((value - kUnixEpochDays) * kMsPerDay);
}

}  // namespace runtime
