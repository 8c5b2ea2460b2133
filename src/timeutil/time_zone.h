// Zone rules and the list of known zones.
//
// TasTimeZone is one rule (a zone record valid from a first year on);
// TasTimeZoneInformation is one zone, its rules ordered newest first;
// TimeZoneList owns the zones by name (case-insensitive). Zone files live in
// a folder named "TimeZone", one rule per file, named after the zone with an
// optional first year in square brackets ("New York [2007]").
//
// Everything here is built once at start-up on one thread and read-only
// afterwards; reading from several threads is then safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/datetime.h"
#include "timeutil/zone_record.h"

namespace timeutil {

using runtime::TDateTime;

// One rule of a zone.
class TasTimeZone {
 public:
  TasTimeZone(const TimeZoneRecord& record, std::int32_t first_year);

  TimeZoneRecord Record;
  std::int32_t FirstYear;  // 0 = valid since always
  std::int32_t FirstDate;  // 1 January of FirstYear; 0 without a valid FirstYear
  double StandardOffset;   // days: (Bias + StandardBias) / 1440
  double DaylightOffset;   // days: (Bias + DaylightBias) / 1440
  double BaseOffset;       // days: Bias / 1440
  bool HasDaylight;        // the rule has a daylight saving period
};

// The moment a rule's date field names in `year`, on the local clock in force
// just before the change. The absolute form ignores `year`; the day-in-month
// form finds the Day-th (5 = last) weekday of the month and adds the field's
// time of day. Throws std::invalid_argument for an unusable field (see
// HasUsableDates) or a year outside 1..9999.
TDateTime TransitionDate(const SystemTime& field, int year);

// One zone: its name and its rules, newest first (by FirstYear).
class TasTimeZoneInformation {
 public:
  explicit TasTimeZoneInformation(std::string name) : Name(std::move(name)) {}

  // Adds a rule: a dated rule replaces the one with the same FirstYear or goes
  // in its place by year; a rule without a year is kept only as a zone's first.
  void InsertRule(std::unique_ptr<TasTimeZone> rule);

  // The rule in force at `t` / in `year`: with several rules, the newest one
  // that has begun, else the oldest. REQUIRES: at least one rule.
  const TasTimeZone& RuleForDate(TDateTime t) const;
  const TasTimeZone& RuleForYear(int year) const;
  // REQUIRES: at least one rule.
  const TasTimeZone& NewestRule() const { return *Rules.front(); }

  std::string Name;
  std::vector<std::unique_ptr<TasTimeZone>> Rules;  // newest first
};

// Zones by name, compared without ASCII case; owns the zones.
class TimeZoneList {
 public:
  TasTimeZoneInformation* Find(std::string_view name) const;
  TasTimeZoneInformation& FindOrAdd(const std::string& name);
  // Replaces any zone of the same name.
  TasTimeZoneInformation& Add(std::unique_ptr<TasTimeZoneInformation> zone);
  std::size_t Count() const { return zones_.size(); }

 private:
  struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::map<std::string, std::unique_ptr<TasTimeZoneInformation>, NoCaseLess> zones_;
};

// A zone file name split into zone name and first year.
struct ZoneFileName {
  std::string Zone;
  std::int32_t FirstYear = 0;
};
ZoneFileName ParseZoneFileName(std::string_view file_name);

// The folder that holds the "TimeZone" folder for a program in
// `program_folder`: the program's folder, or, when its path contains
// "RIRORUZE" (in any case), the path before that text followed by "CONFIG".
std::string TimeZoneFolder(const std::string& program_folder);

// The largest zone file that is read (a record is 172 bytes; what follows it
// is ignored).
inline constexpr std::size_t kMaxZoneFileBytes = 64 * 1024;

// Loads every file of `folder`/TimeZone into `list`, in ascending
// case-insensitive order of the full paths. Files shorter than a record and
// records with unusable dates are skipped; so are files that cannot be read,
// are not regular files or are larger than kMaxZoneFileBytes, each recorded
// through the failure hook. A missing folder loads nothing. Returns the
// number of rules read.
int LoadZoneFiles(const std::string& folder, TimeZoneList& list);

}  // namespace timeutil
