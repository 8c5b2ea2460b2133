/*
 * Checks how the computer's own zone is read from TZ and turned into conversion rules.
 * ComputerZoneRecord builds a day-in-month record for a given year. TimeTools matches that record
 * against the zone files beside the program to name the local zone, or falls back to "Unknown".
 * The process-wide converters work only between InitializeTimeTools and FinalizeTimeTools. Each
 * case sets TZ through ScopedTz, which calls tzset, before anything reads the computer's zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "timeutil/local_zone.h"
#include "timeutil/time_tools.h"
#include "zone_test_support.h"

namespace timeutil {
namespace {

using namespace timeutil::testing;

// Sets TZ for the life of the object and restores the previous value.
class ScopedTz {
 public:
  explicit ScopedTz(const char* zone) {
    // An unset TZ leaves previous_ empty, so the destructor unsets TZ again instead of setting it
    // to some value it never had.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // tzset runs after the restore so later tests see the original zone again.
  ~ScopedTz() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // A copy would restore TZ a second time, at a moment the owner did not choose.
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  // Empty when TZ was unset at construction.
  std::optional<std::string> previous_;
};

// Biases are minutes west of UTC: New York is 300 and Kolkata -330. Zones without daylight time
// expect empty transition dates. NthWeekday takes month, occurrence (5 for the last), weekday and
// hour.
TEST(ComputerZoneRecordTest, BuildsTheDayInMonthRuleOfTheYear) {
  struct Case {
    const char* tz;
    int year;
    TimeZoneRecord expected;
  };
  const Case cases[] = {
      {"America/New_York", 2026, Us2007(300)},
      {"America/New_York", 2006, Us1987(300)},
      {"America/Chicago", 2012, Us2007(360)},
      {"America/Phoenix", 2026, Rule(420, 0, {}, {})},
      {"Asia/Kolkata", 2026, Rule(-330, 0, {}, {})},
      {"UTC", 2026, Rule(0, 0, {}, {})},
      // Last Sunday of March at 02:00 and of October at 03:00 (the summer clock).
      {"Europe/Berlin", 2026, Rule(-60, -60, NthWeekday(3, 5, 0, 2), NthWeekday(10, 5, 0, 3))},
      // Southern hemisphere: daylight time begins in October and ends in April.
      {"Australia/Sydney", 2026, Rule(-600, -60, NthWeekday(10, 1, 0, 2), NthWeekday(4, 1, 0, 3))},
  };
  // The year selects the rule: New York in 2006 must give the 1987 form and in 2026 the 2007 form.
  for (const Case& c : cases) {
    ScopedTz tz(c.tz);
    const TimeZoneRecord record = ComputerZoneRecord(c.year);
    // SameRule ignores the names, so the message prints every rule field for diagnosis.
    EXPECT_TRUE(SameRule(record, c.expected))
        << c.tz << " " << c.year << ": bias " << record.Bias << " daylight bias "
        << record.DaylightBias << " daylight " << record.DaylightDate.Month << "/"
        << record.DaylightDate.Day << "/" << record.DaylightDate.DayOfWeek << " "
        << record.DaylightDate.Hour << ":" << record.DaylightDate.Minute << " standard "
        << record.StandardDate.Month << "/" << record.StandardDate.Day << "/"
        << record.StandardDate.DayOfWeek << " " << record.StandardDate.Hour << ":"
        << record.StandardDate.Minute;
  }
}

// Los_Angeles is reported under the shipped name Seattle. Zones with no shipped counterpart, such
// as Kolkata and UTC, become Unknown.
TEST(DetectLocalZoneTest, RecognisesTheShippedZonesAndFallsBackToUnknown) {
  struct Case {
    const char* tz;
    const char* zone;
  };
  const Case cases[] = {
      {"America/New_York", "New York"}, {"America/Chicago", "Chicago"},
      {"America/Denver", "Denver"},     {"America/Los_Angeles", "Seattle"},
      {"Asia/Kolkata", "Unknown"},      {"UTC", "Unknown"},
  };
  for (const Case& c : cases) {
    ScopedTz tz(c.tz);
    const TimeTools tools(ORDERSERVER_PROGRAM_DIR, ComputerZoneRecord(2026), 2026);
    EXPECT_EQ(tools.LocalZone().Name, c.zone) << c.tz;
    // The local converter must refer to the very zone object that LocalZone returns, not to a
    // copy.
    EXPECT_EQ(&tools.Local().Zone(), &tools.LocalZone()) << c.tz;
  }
}

TEST(DetectLocalZoneTest, NewYorkComputerGetsAllHistoricRules) {
  ScopedTz tz("America/New_York");
  const TimeTools tools(ORDERSERVER_PROGRAM_DIR, ComputerZoneRecord(2026), 2026);
  // One rule for each New York file: year-less, 1987 and 2007.
  EXPECT_EQ(tools.LocalZone().Rules.size(), 3u);
  // Local and New York time agree, also under the 1987 rule: 20 March 2006
  // was still standard time.
  for (runtime::TDateTime local : {At(2006, 3, 20, 12), At(2012, 3, 20, 12), At(1980, 7, 1, 9)}) {
    EXPECT_DOUBLE_EQ(tools.NewYork().UniversalToLocal(tools.Local().LocalToUniversal(local)),
                     local);
  }
  // Under the 1987 rule daylight time began in April, so 12:00 EST plus five hours gives 17:00
  // UTC.
  EXPECT_NEAR(tools.Local().LocalToUniversal(At(2006, 3, 20, 12)), At(2006, 3, 20, 17), 1e-9);
}

TEST(DetectLocalZoneTest, UnknownZoneConvertsPastYearsWithTodaysRule) {
  ScopedTz tz("Europe/Berlin");
  const TimeTools tools(ORDERSERVER_PROGRAM_DIR, ComputerZoneRecord(2026), 2026);
  ASSERT_EQ(tools.LocalZone().Name, "Unknown");
  // The unknown zone gets a single rule, built from the 2026 record, with first year 0 so that it
  // covers every year.
  ASSERT_EQ(tools.LocalZone().Rules.size(), 1u);
  EXPECT_EQ(tools.LocalZone().Rules[0]->FirstYear, 0);
  // The unknown zone is also registered in the zone list under its name.
  EXPECT_EQ(tools.Zones().Find("Unknown"), &tools.LocalZone());
  // Germany kept no summer time in 1975; today's rule applies anyway.
  EXPECT_TRUE(tools.Local().IsDaylightTime(At(1975, 7, 1, 12)));
  // Summer time is applied to 1975 as well: 12:00 minus two hours gives 10:00 UTC.
  EXPECT_NEAR(tools.Local().LocalToUniversal(At(1975, 7, 1, 12)), At(1975, 7, 1, 10), 1e-9);
  // The US converters still come from their files.
  EXPECT_EQ(tools.NewYork().Zone().Name, "New York");
}

TEST(TimeToolsTest, ZonesWithoutFilesConvertAsTheLocalZone) {
  ScopedTz tz("Asia/Kolkata");
  ZoneFolder empty;
  // Without any zone files, every named converter falls back to the local zone.
  const TimeTools tools(empty.path(), ComputerZoneRecord(2026), 2026);
  EXPECT_EQ(tools.LocalZone().Name, "Unknown");
  EXPECT_EQ(&tools.NewYork().Zone(), &tools.LocalZone());
  EXPECT_EQ(&tools.Cst().Zone(), &tools.LocalZone());
  // Kolkata is 5:30 east of UTC, so 12:00 UTC becomes 17:30 even through the New York converter.
  EXPECT_NEAR(tools.NewYork().UniversalToLocal(At(2012, 7, 1, 12)), At(2012, 7, 1, 17, 30), 1e-9);
}

TEST(TimeToolsTest, ProcessWideConvertersFollowInitialisation) {
  // Before initialisation, asking for a process-wide converter throws.
  EXPECT_THROW(NewYorkTimeTool(), std::logic_error);
  {
    // TZ only has to hold while initialising; the detected zone stays after ScopedTz restores the
    // variable.
    ScopedTz tz("America/Chicago");
    InitializeTimeTools(ORDERSERVER_PROGRAM_DIR, 2026);
  }
  EXPECT_EQ(LocalTimeTool().Zone().Name, "Chicago");
  EXPECT_EQ(NewYorkTimeTool().Zone().Name, "New York");
  // New York time of a Chicago local time is one hour later.
  const runtime::TDateTime chicago = At(2012, 7, 1, 9);
  // 09:00 CDT is 14:00 UTC, which is 10:00 EDT.
  EXPECT_NEAR(NewYorkTimeTool().UniversalToLocal(LocalTimeTool().LocalToUniversal(chicago)),
              At(2012, 7, 1, 10), 1e-9);
  FinalizeTimeTools();
  // After finalisation the converters are gone again and asking throws.
  EXPECT_THROW(LocalTimeTool(), std::logic_error);
}

}  // namespace
}  // namespace timeutil
