/*
 * Checks the date encoding: a date is a count of days from 30 December 1899, held as a double with
 * the time of day as its fraction. Weekday, month-length, struct tm and Unix-millisecond
 * conversions are built on that value.
 */
#include "runtime/datetime.h"

#include <gtest/gtest.h>

namespace runtime {
namespace {

TEST(DateTimeTest, DaysCountFromTheEpochOf1899) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  // Day 0 is 30 December 1899 and day 1 is the 31st, so 1 January 1900 is day 2.
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), kUnixEpochDays);
  EXPECT_EQ(EncodeDate(2012, 3, 11), 40979.0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
}

TEST(DateTimeTest, DecodeInvertsEncode) {
  const DateTimeParts samples[] = {
      {2012, 3, 11, 2, 0, 0, 0},  {2000, 2, 29, 23, 59, 59, 999}, {1987, 4, 5, 12, 30, 15, 250},
      {2038, 1, 19, 3, 14, 8, 0}, {1899, 12, 30, 0, 0, 0, 1},
  };
  // Exact equality of every part, milliseconds included, shows the fraction keeps enough precision
  // to round-trip.
  for (const auto& p : samples) EXPECT_EQ(DecodeDateTime(EncodeDateTime(p)), p);
}

TEST(DateTimeTest, WeekdaysAndMonthLengths) {
  EXPECT_EQ(DayOfWeek(EncodeDate(2012, 3, 11)), 1);   // Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // Saturday
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2012, 12), 31);
}

TEST(DateTimeTest, BrokenDownTimeCarriesTheCalendarParts) {
  const std::tm tm = ToBrokenDownTime(EncodeDateTime({2012, 3, 11, 2, 30, 15, 900}));
  // std::tm counts years from 1900 and months from zero, so 2012 is 112 and March is 2; the 900 ms
  // have no field and are dropped.
  EXPECT_EQ(tm.tm_year, 112);
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_mday, 11);
  EXPECT_EQ(tm.tm_hour, 2);
  EXPECT_EQ(tm.tm_min, 30);
  EXPECT_EQ(tm.tm_sec, 15);
  EXPECT_EQ(tm.tm_wday, 0);  // Sunday
  EXPECT_EQ(tm.tm_isdst, -1);
}

TEST(DateTimeTest, UnixMillisecondsRoundTrip) {
  EXPECT_EQ(ToUnixMs(FromUnixMs(1331431200123)), 1331431200123);
  EXPECT_EQ(DecodeDateTime(FromUnixMs(0)), (DateTimeParts{1970, 1, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace runtime
