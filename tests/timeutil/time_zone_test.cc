/*
 * Tests the zone rules and their conversions. It covers the fixed-layout TimeZoneRecord and its
 * checks, and how zone file names split into zone and first year. It also covers the folder where
 * zone files are looked for, the offsets a TasTimeZone derives, TransitionDate for day-in-month
 * and absolute dates, and how TasTimeZoneInformation orders its rules. LoadZoneFiles reads the
 * TimeZone subfolder of a path into a TimeZoneList, turning each file into one rule of its zone.
 * TasTimeTool then converts each date with the rule whose first year covers it. Times are compared
 * as text to the millisecond through Show, so failures print readable dates.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "timeutil/time_zone.h"
#include "timeutil/zone_converter.h"
#include "zone_test_support.h"

namespace timeutil {
namespace {

using namespace timeutil::testing;

// One millisecond as a fraction of a day.
constexpr double kOneMs = 1.0 / 86400000.0;

std::string Show(runtime::TDateTime t) {
  const runtime::DateTimeParts p = runtime::DecodeDateTime(t);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                p.hour, p.minute, p.second, p.millisecond);
  return text;
}

// Compares the decoded text, so equal times agree to the millisecond and a failure prints both
// dates.
#define EXPECT_SAME_TIME(expected, actual) EXPECT_EQ(Show(expected), Show(actual))

// A zone made of rules given as (record, first year), in insertion order.
std::unique_ptr<TasTimeZoneInformation> MakeZone(
    const std::string& name, std::initializer_list<std::pair<TimeZoneRecord, int>> rules) {
  auto zone = std::make_unique<TasTimeZoneInformation>(name);
  for (const auto& [record, year] : rules) {
    // Every rule goes through InsertRule, so the ordering and replacement of RuleInsertionTest
    // apply.
    zone->InsertRule(std::make_unique<TasTimeZone>(record, year));
  }
  return zone;
}

TEST(ZoneRecordTest, RoundTripsThroughTheFileLayout) {
  TimeZoneRecord r = Us2007(300);
  r.Bias = -570;
  r.StandardBias = 7;
  r.StandardName = ZoneRecordName("Eastern Standard Time");
  r.DaylightDate.Milliseconds = 999;
  // The layout holds Bias at offset 0, StandardDate at 68 and DaylightDate at 152, each field
  // little-endian, with the month two bytes into each date.
  const auto bytes = SerializeZoneRecord(r);
  // -570 is 0xFFFFFDC6, so byte 0 is 0xC6 and byte 3 is 0xFF.
  EXPECT_EQ(bytes[0], 0xC6);  // -570 little-endian
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(bytes[68 + 2], 11);  // StandardDate.Month
  EXPECT_EQ(bytes[152 + 2], 3);  // DaylightDate.Month
  const auto parsed = ParseZoneRecord(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(SameRule(*parsed, r));
  EXPECT_EQ(parsed->StandardName, r.StandardName);
  // 171 bytes, one short of the record, do not parse.
  EXPECT_FALSE(ParseZoneRecord(std::span(bytes.data(), 171)));
}

TEST(ZoneRecordTest, RuleComparisonLooksAtEveryDateFieldButNotTheNames) {
  const TimeZoneRecord base = Us2007(300);
  TimeZoneRecord renamed = base;
  renamed.DaylightName = ZoneRecordName("other");
  // A record that differs only in a name still counts as the same rule.
  EXPECT_TRUE(SameRule(base, renamed));
  TimeZoneRecord other_hour = base;
  other_hour.StandardDate.Hour = 1;
  EXPECT_FALSE(SameRule(base, other_hour));
  TimeZoneRecord other_ms = base;
  // Even the milliseconds of a transition date are compared.
  other_ms.DaylightDate.Milliseconds = 1;
  EXPECT_FALSE(SameRule(base, other_ms));
  TimeZoneRecord other_bias = base;
  other_bias.StandardBias = 1;
  EXPECT_FALSE(SameRule(base, other_bias));
}

TEST(ZoneRecordTest, UsableDates) {
  struct Case {
    const char* what;
    TimeZoneRecord record;
    bool usable;
  };
  auto with = [](auto change) {
    TimeZoneRecord r = Us2007(300);
    change(r);
    return r;
  };
  // A record without daylight time is usable even with a daylight bias. With daylight, both dates
  // need month 1 to 12, occurrence 1 to 5, weekday 0 to 6 and hour below 24. A nonzero year makes
  // an absolute date, whose day must exist in that month.
  const Case cases[] = {
      {"US rule", Us2007(300), true},
      {"no daylight, with a daylight bias", NoDaylight(-330), true},
      {"daylight date month 0", with([](auto& r) { r.DaylightDate.Month = 0; }), false},
      {"month 13", with([](auto& r) { r.StandardDate.Month = 13; }), false},
      {"occurrence 0", with([](auto& r) { r.DaylightDate.Day = 0; }), false},
      {"occurrence 6", with([](auto& r) { r.StandardDate.Day = 6; }), false},
      {"weekday 7", with([](auto& r) { r.StandardDate.DayOfWeek = 7; }), false},
      {"hour 24", with([](auto& r) { r.DaylightDate.Hour = 24; }), false},
      {"absolute date", with([](auto& r) { r.DaylightDate = {2012, 3, 0, 11, 2, 0, 0, 0}; }), true},
      {"absolute 30 February", with([](auto& r) { r.DaylightDate = {2012, 2, 0, 30, 2, 0, 0, 0}; }),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasUsableDates(c.record), c.usable) << c.what;
}

TEST(ZoneFileNameTest, SplitsNameAndFirstYear) {
  struct Case {
    const char* file;
    const char* zone;
    int year;
  };
  // A trailing bracketed year is split off and surrounding blanks are trimmed; text after the
  // closing bracket is dropped. A non-numeric year gives 0 but still strips the brackets. Without
  // a well-formed bracket pair, the whole name is kept.
  const Case cases[] = {
      {"New York", "New York", 0},
      {"New York [2007]", "New York", 2007},
      {"  New York  [ 1987 ].tzi", "New York", 1987},
      {"New York [soon]", "New York", 0},
      {"New York.tzi", "New York.tzi", 0},  // no brackets: the whole name
      {"New York ]2007[", "New York ]2007[", 0},
      {"New York [2007", "New York [2007", 0},
      {"[1987]", "", 1987},
  };
  for (const Case& c : cases) {
    const ZoneFileName parsed = ParseZoneFileName(c.file);
    EXPECT_EQ(parsed.Zone, c.zone) << c.file;
    EXPECT_EQ(parsed.FirstYear, c.year) << c.file;
  }
}

TEST(TimeZoneFolderTest, ProgramFolderOrSiblingConfigFolder) {
  // An ordinary program folder holds its own zone files.
  EXPECT_EQ(TimeZoneFolder("/opt/orderserver"), "/opt/orderserver");
  // A program folder named RIRORUZE, in any case, or a bin folder inside one, maps to the CONFIG
  // folder beside it.
  EXPECT_EQ(TimeZoneFolder("/opt/Suite/RIRORUZE"), "/opt/Suite/CONFIG");
  EXPECT_EQ(TimeZoneFolder("/opt/Suite/riroruze/bin"), "/opt/Suite/CONFIG");
}

TEST(TasTimeZoneTest, DerivedFields) {
  TimeZoneRecord r = Us2007(300);
  r.StandardBias = 10;
  const TasTimeZone rule(r, 2007);
  // FirstDate is the day number of 1 January of the first year.
  EXPECT_EQ(rule.FirstDate, static_cast<std::int32_t>(At(2007, 1, 1)));
  EXPECT_DOUBLE_EQ(rule.BaseOffset, 300 / 1440.0);
  EXPECT_DOUBLE_EQ(rule.StandardOffset, 310 / 1440.0);
  // Offsets are in days: Bias alone, Bias plus StandardBias (300 + 10 = 310), and Bias plus
  // DaylightBias (300 - 60 = 240).
  EXPECT_DOUBLE_EQ(rule.DaylightOffset, 240 / 1440.0);
  EXPECT_TRUE(rule.HasDaylight);
  // Years outside the calendar's range, such as -4 and 10000, give FirstDate 0, as year 0 does.
  EXPECT_EQ(TasTimeZone(NoDaylight(300), -4).FirstDate, 0);
  EXPECT_EQ(TasTimeZone(NoDaylight(300), 10000).FirstDate, 0);
  EXPECT_FALSE(TasTimeZone(NoDaylight(300), 0).HasDaylight);

  // A zone file may hold any 32-bit biases; their sums do not overflow.
  TimeZoneRecord extreme = Us2007(INT32_MAX);
  extreme.StandardBias = INT32_MAX;
  extreme.DaylightBias = INT32_MIN;
  const TasTimeZone wide(extreme, 2007);
  // The biases are added in floating point: INT32_MAX twice is 2 * INT32_MAX, and INT32_MAX plus
  // INT32_MIN is -1.
  EXPECT_DOUBLE_EQ(wide.StandardOffset, 2.0 * INT32_MAX / 1440.0);
  EXPECT_DOUBLE_EQ(wide.DaylightOffset, -1.0 / 1440.0);
}

TEST(TransitionDateTest, DayInMonthAndAbsoluteForms) {
  struct Case {
    SystemTime field;
    int year;
    runtime::TDateTime expected;
  };
  // Occurrence 5 means the last such weekday of the month. In February 2012 it is the 29th,
  // because that day is a Wednesday. An absolute date keeps its own year and ignores the year
  // passed in.
  const Case cases[] = {
      {NthWeekday(3, 2, 0, 0), 2012, At(2012, 3, 11)},
      {NthWeekday(11, 1, 0, 0), 2012, At(2012, 11, 4)},
      {NthWeekday(10, 5, 0, 2), 2012, At(2012, 10, 28, 2)},  // last Sunday
      {NthWeekday(12, 5, 3, 1), 2012, At(2012, 12, 26, 1)},  // last Wednesday of December
      {NthWeekday(2, 5, 3, 0), 2012, At(2012, 2, 29)},       // leap day is the last Wednesday
      {NthWeekday(4, 4, 6, 3), 2026, At(2026, 4, 25, 3)},    // fourth Saturday
      {{2012, 3, 0, 11, 2, 30, 15, 250}, 1999, At(2012, 3, 11, 2, 30, 15, 250)},  // year unused
  };
  for (const Case& c : cases) EXPECT_SAME_TIME(c.expected, TransitionDate(c.field, c.year));
  // Month 0 and occurrence 6 throw instead of returning a date.
  EXPECT_THROW(TransitionDate(NthWeekday(0, 1, 0, 2), 2012), std::invalid_argument);
  EXPECT_THROW(TransitionDate(NthWeekday(3, 6, 0, 2), 2012), std::invalid_argument);
}

TEST(RuleInsertionTest, DatedRulesByYearReplacingSameYearAndYearlessOnlyFirst) {
  TasTimeZoneInformation zone("z");
  auto add = [&](int bias, int year) {
    zone.InsertRule(std::make_unique<TasTimeZone>(NoDaylight(bias), year));
  };
  // Rules are kept newest first by first year. A rule for a year already present replaces the old
  // one. A year-less rule is kept only when the zone has no rules yet.
  add(1, 0);  // kept: the zone's first rule
  add(2, 2007);
  add(3, 1987);
  add(4, 0);     // dropped: the zone already has rules
  add(5, 2007);  // replaces the first 2007 rule
  add(6, 2020);
  ASSERT_EQ(zone.Rules.size(), 4u);
  const int expected_years[] = {2020, 2007, 1987, 0};
  const int expected_bias[] = {6, 5, 3, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(zone.Rules[i]->FirstYear, expected_years[i]);
    EXPECT_EQ(zone.Rules[i]->Record.Bias, expected_bias[i]);
  }
  // RuleForYear picks the newest rule starting in or before the year, and falls back to the
  // year-less rule for early years.
  EXPECT_EQ(zone.RuleForYear(2006).FirstYear, 1987);
  EXPECT_EQ(zone.RuleForYear(2007).FirstYear, 2007);
  EXPECT_EQ(zone.RuleForYear(1900).FirstYear, 0);
  EXPECT_EQ(zone.RuleForDate(At(2019, 12, 31, 23)).FirstYear, 2007);
  EXPECT_EQ(zone.RuleForDate(At(2020, 1, 1)).FirstYear, 2020);
  // A date before every rule's first date still gets the oldest rule.
  EXPECT_EQ(zone.RuleForDate(-100.0).FirstYear, 0);  // before every rule: the oldest
}

// New York with its changes at the start of the day (hour 0).
class NewYork2012Test : public ::testing::Test {
 protected:
  // The second argument sets the change hour to 0, which the comment above describes.
  std::unique_ptr<TasTimeZoneInformation> zone_ = MakeZone("New York", {{Us2007(300, 0), 0}});
  TasTimeTool tool_{*zone_, 2026};
};

TEST_F(NewYork2012Test, TransitionDatesAndConversions) {
  EXPECT_SAME_TIME(At(2012, 3, 11), tool_.DaylightStartDate(2012));
  EXPECT_SAME_TIME(At(2012, 11, 4), tool_.StandardStartDate(2012));
  // July is EDT (UTC-4) and January EST (UTC-5).
  EXPECT_SAME_TIME(At(2012, 7, 1, 8), tool_.UniversalToLocal(At(2012, 7, 1, 12)));
  EXPECT_SAME_TIME(At(2012, 1, 15, 7), tool_.UniversalToLocal(At(2012, 1, 15, 12)));
  EXPECT_SAME_TIME(At(2012, 7, 1, 12), tool_.LocalToUniversal(At(2012, 7, 1, 8)));
  EXPECT_SAME_TIME(At(2012, 1, 15, 12), tool_.LocalToUniversal(At(2012, 1, 15, 7)));
  EXPECT_TRUE(tool_.IsDaylightTime(At(2012, 7, 1)));
  EXPECT_FALSE(tool_.IsDaylightTime(At(2012, 12, 1)));
}

TEST_F(NewYork2012Test, UtcJustBeforeTheChangeStillUsesStandardTime) {
  // Daylight time begins at 00:00 EST = 05:00 UTC on 11 March; 03:00 UTC is
  // still 22:00 EST on the 10th.
  EXPECT_SAME_TIME(At(2012, 3, 10, 22), tool_.UniversalToLocal(At(2012, 3, 11, 3)));
  EXPECT_SAME_TIME(At(2012, 3, 10, 23, 59, 59, 999),
                   tool_.UniversalToLocal(At(2012, 3, 11, 4, 59, 59, 999)));
  // 05:00 UTC is the instant of change and already reads 01:00 EDT.
  EXPECT_SAME_TIME(At(2012, 3, 11, 1), tool_.UniversalToLocal(At(2012, 3, 11, 5)));
}

// The shipped form: changes at 02:00 on the local clock before the change.
class NewYorkChangeAtTwoTest : public ::testing::Test {
 protected:
  std::unique_ptr<TasTimeZoneInformation> zone_ = MakeZone("New York", {{Us2007(300), 2007}});
  TasTimeTool tool_{*zone_, 2026};
};

TEST_F(NewYorkChangeAtTwoTest, UniversalToLocalIsRightUpToTheInstantOfEachChange) {
  struct Case {
    runtime::TDateTime utc, local;
  };
  // In March the change is at 02:00 EST, which is 07:00 UTC. In November it is at 02:00 EDT, which
  // is 06:00 UTC, so local times from 01:00 to 01:59 occur twice.
  const Case cases[] = {
      {At(2012, 3, 11, 3), At(2012, 3, 10, 22)},
      {At(2012, 3, 11, 6, 59, 59, 999), At(2012, 3, 11, 1, 59, 59, 999)},
      {At(2012, 3, 11, 7), At(2012, 3, 11, 3)},
      {At(2012, 11, 4, 5, 59, 59, 999), At(2012, 11, 4, 1, 59, 59, 999)},  // first 01:59 (EDT)
      {At(2012, 11, 4, 6), At(2012, 11, 4, 1)},                            // second 01:00 (EST)
      {At(2012, 12, 31, 23), At(2012, 12, 31, 18)},
  };
  for (const Case& c : cases) EXPECT_SAME_TIME(c.local, tool_.UniversalToLocal(c.utc));
  EXPECT_SAME_TIME(At(2012, 3, 11, 2), tool_.DaylightStartDate(2012));
  EXPECT_SAME_TIME(At(2012, 11, 4, 2), tool_.StandardStartDate(2012));
}

TEST_F(NewYorkChangeAtTwoTest, LocalToUniversalAroundTheChanges) {
  struct Case {
    runtime::TDateTime local, utc;
  };
  // 01:59 before the spring change is EST and gets five hours, while 03:00 is EDT and gets four. A
  // repeated November 01:30 converts as the first, EDT, occurrence. The skipped spring hour is not
  // checked.
  const Case cases[] = {
      {At(2012, 3, 11, 1, 59), At(2012, 3, 11, 6, 59)},
      {At(2012, 3, 11, 3), At(2012, 3, 11, 7)},
      {At(2012, 11, 4, 0, 30), At(2012, 11, 4, 4, 30)},
      {At(2012, 11, 4, 1, 30), At(2012, 11, 4, 5, 30)},  // repeated hour: the first, EDT
      {At(2012, 11, 4, 2, 0), At(2012, 11, 4, 7, 0)},
  };
  for (const Case& c : cases) EXPECT_SAME_TIME(c.utc, tool_.LocalToUniversal(c.local));
  // Round trip over a year in 37-minute steps, except the hour whose local
  // times repeat (they convert back to the first of the two).
  for (double u = At(2012, 1, 1); u < At(2013, 1, 1); u += 37.0 / 1440.0) {
    // The UTC hour from 06:00 on 4 November maps to the second run of 01:xx local times, which
    // convert back to the first, so it is skipped.
    if (u >= At(2012, 11, 4, 6) && u < At(2012, 11, 4, 7)) continue;
    ASSERT_NEAR(u, tool_.LocalToUniversal(tool_.UniversalToLocal(u)), kOneMs) << Show(u);
  }
}

TEST(NoDaylightRuleTest, ConversionsUseTheBiasOnly) {
  TimeZoneRecord r = NoDaylight(-330);
  // Without daylight time only Bias counts, so 12:00 UTC is 17:30 local.
  r.StandardBias = 15;  // not used without daylight saving time
  auto zone = MakeZone("Kolkata", {{r, 0}});
  const TasTimeTool tool(*zone, 2026);
  EXPECT_FALSE(tool.HasDaylight());
  EXPECT_SAME_TIME(At(2012, 7, 1, 17, 30), tool.UniversalToLocal(At(2012, 7, 1, 12)));
  EXPECT_SAME_TIME(At(2012, 1, 1, 6, 30), tool.LocalToUniversal(At(2012, 1, 1, 12)));
  EXPECT_FALSE(tool.IsDaylightTime(At(2012, 7, 1)));
  // A zone without daylight time has no daylight start, reported as 0.
  EXPECT_EQ(tool.DaylightStartDate(2012), 0);
}

TEST(MixedZoneTest, YearsUnderARuleWithoutDaylightTimeUseItsBias) {
  auto zone = MakeZone("Mixed", {{NoDaylight(300), 0}, {Us2007(300), 2007}});
  const TasTimeTool tool(*zone, 2026);
  // HasDaylight holds when any rule has daylight time, even though the older rule has none.
  EXPECT_TRUE(tool.HasDaylight());
  EXPECT_EQ(tool.DaylightStartDate(2000), 0);
  EXPECT_FALSE(tool.IsDaylightTime(At(2000, 7, 1)));
  // Years under the rule without daylight use the bias alone: 12:00 UTC minus five hours gives
  // 07:00.
  EXPECT_SAME_TIME(At(2000, 7, 1, 7), tool.UniversalToLocal(At(2000, 7, 1, 12)));
  EXPECT_SAME_TIME(At(2000, 7, 1, 17), tool.LocalToUniversal(At(2000, 7, 1, 12)));
  EXPECT_SAME_TIME(At(2012, 7, 1, 8), tool.UniversalToLocal(At(2012, 7, 1, 12)));
}

TEST(SouthernZoneTest, DaylightTimeSpansTheNewYear) {
  // Daylight time from the first Sunday of October 02:00 to the first Sunday
  // of April 03:00 (daylight clock), ten hours east of UTC.
  auto zone =
      MakeZone("Sydney", {{Rule(-600, -60, NthWeekday(10, 1, 0, 2), NthWeekday(4, 1, 0, 3)), 0}});
  const TasTimeTool tool(*zone, 2026);
  // January is daylight time, eleven hours east; July is standard time, ten hours east.
  EXPECT_SAME_TIME(At(2012, 1, 15, 23), tool.UniversalToLocal(At(2012, 1, 15, 12)));
  EXPECT_SAME_TIME(At(2012, 7, 15, 22), tool.UniversalToLocal(At(2012, 7, 15, 12)));
  // 1 April 2012 03:00 daylight = 31 March 16:00 UTC.
  EXPECT_SAME_TIME(At(2012, 4, 1, 2, 59), tool.UniversalToLocal(At(2012, 3, 31, 15, 59)));
  // At 16:00 UTC the clocks fall back to 02:00 standard time.
  EXPECT_SAME_TIME(At(2012, 4, 1, 2), tool.UniversalToLocal(At(2012, 3, 31, 16)));
  EXPECT_TRUE(tool.IsDaylightTime(At(2012, 12, 31, 23)));
  EXPECT_FALSE(tool.IsDaylightTime(At(2012, 6, 1)));
  // 12:00 daylight time minus eleven hours gives 01:00 UTC.
  EXPECT_SAME_TIME(At(2012, 1, 15, 1), tool.LocalToUniversal(At(2012, 1, 15, 12)));
}

TEST(TransitionTableTest, YearsBeyondTheTableAreComputed) {
  auto zone = MakeZone("New York", {{Us2007(300), 0}});
  const TasTimeTool tool(*zone, 2026);  // table up to 2125
  EXPECT_SAME_TIME(At(2200, 7, 1, 8), tool.UniversalToLocal(At(2200, 7, 1, 12)));
  EXPECT_SAME_TIME(At(2200, 1, 1, 7), tool.UniversalToLocal(At(2200, 1, 1, 12)));
  // 2125 is the last tabled year and 2126 the first computed one; both, and 2200, must give EDT in
  // July.
  EXPECT_SAME_TIME(At(2125, 7, 1, 8), tool.UniversalToLocal(At(2125, 7, 1, 12)));
  EXPECT_SAME_TIME(At(2126, 7, 1, 8), tool.UniversalToLocal(At(2126, 7, 1, 12)));
}

TEST(LoadZoneFilesTest, MultiRuleZoneUsesTheRuleOfEachYear) {
  ZoneFolder folder;
  folder.Write("New York", Us1967(300));
  folder.Write("New York [1987]", Us1987(300));
  folder.Write("New York [2007]", Us2007(300));
  TimeZoneList list;
  // Three files of one zone become three rules of one zone.
  EXPECT_EQ(LoadZoneFiles(folder.path(), list), 3);
  // Zone names are found regardless of case.
  const TasTimeZoneInformation* zone = list.Find("NEW YORK");
  ASSERT_NE(zone, nullptr);
  ASSERT_EQ(zone->Rules.size(), 3u);
  // The newest rule comes first and the year-less one last.
  EXPECT_EQ(zone->Rules[0]->FirstYear, 2007);
  EXPECT_EQ(zone->Rules[2]->FirstYear, 0);

  const TasTimeTool tool(*zone, 2026);
  EXPECT_TRUE(tool.MultipleRules());
  // The 1987 rule starts daylight time on the first Sunday of April, 2 April 2006.
  EXPECT_SAME_TIME(At(2006, 4, 2, 2), tool.DaylightStartDate(2006));  // 1987 rule
  EXPECT_SAME_TIME(At(2006, 10, 29, 2), tool.StandardStartDate(2006));
  EXPECT_SAME_TIME(At(2012, 3, 11, 2), tool.DaylightStartDate(2012));  // 2007 rule
  // The year-less 1967 rule uses the last Sunday of April, 27 April 1980.
  EXPECT_SAME_TIME(At(1980, 4, 27, 2), tool.DaylightStartDate(1980));  // year-less rule
  // 20 March: daylight time under the 2007 rule only; 10 April: not yet in 1980.
  EXPECT_SAME_TIME(At(2006, 3, 20, 7), tool.UniversalToLocal(At(2006, 3, 20, 12)));
  EXPECT_SAME_TIME(At(2012, 3, 20, 8), tool.UniversalToLocal(At(2012, 3, 20, 12)));
  // 10 April 1980 falls before the 27 April change, so EST.
  EXPECT_SAME_TIME(At(1980, 4, 10, 7), tool.UniversalToLocal(At(1980, 4, 10, 12)));
  // 10 April 2006 falls after the 2 April change, so EDT.
  EXPECT_SAME_TIME(At(2006, 4, 10, 8), tool.UniversalToLocal(At(2006, 4, 10, 12)));
  EXPECT_SAME_TIME(At(1980, 4, 10, 12), tool.LocalToUniversal(At(1980, 4, 10, 7)));
}

TEST(LoadZoneFilesTest, SameNameAndYearTwiceTheLaterPathWins) {
  ZoneFolder folder;
  folder.Write("New York [2007]", Us2007(300));
  // Parsing drops the text after the bracket and the name matches regardless of case, so both
  // files are New York [2007]. The later path replaces the first.
  folder.Write("new york [2007].previous", Us2007(360));  // sorts after the first
  TimeZoneList list;
  LoadZoneFiles(folder.path(), list);
  const TasTimeZoneInformation* zone = list.Find("New York");
  ASSERT_NE(zone, nullptr);
  ASSERT_EQ(zone->Rules.size(), 1u);
  EXPECT_EQ(zone->Rules[0]->Record.Bias, 360);
}

TEST(LoadZoneFilesTest, SkipsShortFilesUnusableRulesAndFolders) {
  ZoneFolder folder;
  // 171 bytes are too short for a record.
  folder.Write("Short", Us2007(300), 171);
  TimeZoneRecord bad = Us2007(300);
  bad.DaylightDate.Month = 0;
  folder.Write("Broken", bad);
  TimeZoneRecord bad_day = Us2007(300);
  bad_day.StandardDate.Day = 0;
  // This Chicago file is skipped, but the year-less one beside it still loads.
  folder.Write("Chicago [2007]", bad_day);
  folder.Write("Chicago", Us1987(360));
  folder.Write("Long", Us2007(420), 400);  // bytes after the record are ignored
  std::filesystem::create_directory(std::filesystem::path(folder.path()) / "TimeZone" / "Sub");
  TimeZoneList list;
  // Only Chicago and Long load; the short file, the broken rule and the folder are skipped.
  EXPECT_EQ(LoadZoneFiles(folder.path(), list), 2);
  EXPECT_EQ(list.Find("Short"), nullptr);
  EXPECT_EQ(list.Find("Broken"), nullptr);
  EXPECT_EQ(list.Find("Sub"), nullptr);
  ASSERT_NE(list.Find("Chicago"), nullptr);
  EXPECT_EQ(list.Find("Chicago")->Rules.size(), 1u);
  ASSERT_NE(list.Find("Long"), nullptr);
  EXPECT_EQ(list.Find("Long")->NewestRule().Record.Bias, 420);

  TimeZoneList none;
  // A missing folder loads nothing and is not an error.
  EXPECT_EQ(LoadZoneFiles(folder.path() + "/missing", none), 0);
  EXPECT_EQ(none.Count(), 0u);
}

// A FIFO, a link to a device and a file past the size limit are left out
// without blocking the start; the regular files beside them still load.
TEST(LoadZoneFilesTest, LeavesOutWhatIsNotASmallRegularFile) {
  ZoneFolder folder;
  folder.Write("Chicago", Us1987(360));
  folder.Write("Huge", Us2007(300));
  const std::filesystem::path zones = std::filesystem::path(folder.path()) / "TimeZone";
  // One byte past the limit is enough to leave the file out.
  std::filesystem::resize_file(zones / "Huge", kMaxZoneFileBytes + 1);
  ASSERT_EQ(::mkfifo((zones / "Fifo").c_str(), 0600), 0);
  // A link to a device that never ends, which must not be read.
  std::filesystem::create_symlink("/dev/zero", zones / "Zero");
  TimeZoneList list;
  EXPECT_EQ(LoadZoneFiles(folder.path(), list), 1);
  EXPECT_NE(list.Find("Chicago"), nullptr);
  EXPECT_EQ(list.Count(), 1u);
}

TEST(ShippedZoneFilesTest, CopiedBesideTheProgramWithTheUsRules) {
  TimeZoneList list;
  // Thirteen zone files are copied beside the test program.
  EXPECT_EQ(LoadZoneFiles(ORDERSERVER_PROGRAM_DIR, list), 13);
  for (const char* name : {"New York", "Chicago", "Denver", "Seattle"}) {
    const TasTimeZoneInformation* zone = list.Find(name);
    ASSERT_NE(zone, nullptr) << name;
    EXPECT_EQ(zone->Rules.size(), 3u) << name;
  }
  const TasTimeZoneInformation& new_york = *list.Find("New York");
  EXPECT_TRUE(SameRule(new_york.NewestRule().Record, Us2007(300)));
  EXPECT_TRUE(SameRule(new_york.RuleForYear(2000).Record, Us1987(300)));
  EXPECT_TRUE(SameRule(new_york.RuleForYear(1970).Record, Us1967(300)));
  EXPECT_TRUE(SameRule(list.Find("Seattle")->NewestRule().Record, Us2007(480)));
  ASSERT_NE(list.Find("CST"), nullptr);
  // CST is a fixed bias of six hours without daylight time.
  EXPECT_FALSE(list.Find("CST")->NewestRule().HasDaylight);
  EXPECT_EQ(list.Find("CST")->NewestRule().Record.Bias, 360);

  const TasTimeTool tool(new_york, 2026);
  // In 2026 the second Sunday of March is 8 March and the first Sunday of November is 1 November.
  EXPECT_SAME_TIME(At(2026, 3, 8, 2), tool.DaylightStartDate(2026));
  EXPECT_SAME_TIME(At(2026, 11, 1, 2), tool.StandardStartDate(2026));
}

}  // namespace
}  // namespace timeutil
