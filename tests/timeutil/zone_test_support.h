// Helpers for the zone tests: rule records, temporary zone folders and dates.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/datetime.h"
#include "timeutil/zone_record.h"

namespace timeutil::testing {

// A day-in-month date: the `nth` (5 = last) `weekday` (0 = Sunday) of `month` at `hour`.
inline SystemTime NthWeekday(int month, int nth, int weekday, int hour) {
  SystemTime t;
  t.Month = static_cast<std::uint16_t>(month);
  t.Day = static_cast<std::uint16_t>(nth);
  t.DayOfWeek = static_cast<std::uint16_t>(weekday);
  t.Hour = static_cast<std::uint16_t>(hour);
  return t;
}

inline TimeZoneRecord Rule(int bias, int daylight_bias, SystemTime daylight, SystemTime standard) {
  TimeZoneRecord r;
  r.Bias = bias;
  r.DaylightBias = daylight_bias;
  r.DaylightDate = daylight;
  r.StandardDate = standard;
  return r;
}

// US rules with the change at `hour`: since 2007, 1987-2006, and before 1987.
inline TimeZoneRecord Us2007(int bias, int hour = 2) {
  return Rule(bias, -60, NthWeekday(3, 2, 0, hour), NthWeekday(11, 1, 0, hour));
}
inline TimeZoneRecord Us1987(int bias) {
  return Rule(bias, -60, NthWeekday(4, 1, 0, 2), NthWeekday(10, 5, 0, 2));
}
inline TimeZoneRecord Us1967(int bias) {
  return Rule(bias, -60, NthWeekday(4, 5, 0, 2), NthWeekday(10, 5, 0, 2));
}
inline TimeZoneRecord NoDaylight(int bias) { return Rule(bias, -60, {}, {}); }

inline runtime::TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return runtime::EncodeDateTime({y, mo, d, h, mi, s, ms});
}

// A temporary folder with a "TimeZone" sub-folder, removed at the end.
class ZoneFolder {
 public:
  ZoneFolder();
  ~ZoneFolder();
  ZoneFolder(const ZoneFolder&) = delete;
  ZoneFolder& operator=(const ZoneFolder&) = delete;

  void Write(const std::string& file_name, const TimeZoneRecord& record, std::size_t size = 172);
  std::string path() const { return root_.string(); }

 private:
  std::filesystem::path root_;
};

}  // namespace timeutil::testing
