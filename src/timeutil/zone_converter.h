// TasTimeTool: converts between UTC and the local time of one zone.
//
// Made from a zone's rules (the zone must outlive the tool). The transition
// dates of every year from 1 up to a hundred years past the year of creation
// are computed once, so a conversion is a table look-up and a few comparisons
// and allocates nothing; it runs for every converted quote time stamp.
//
// Transitions take effect at the time of day their rule names, on the clock in
// force just before the change: daylight saving time begins at the daylight
// date on the standard-time clock and ends at the standard date on the
// daylight clock. A UTC instant is in daylight saving time when it lies
// between those two moments taken as UTC, so conversions are right up to the
// instant of each change. A local time inside the hour that is skipped
// counts as daylight time; inside the hour that repeats it counts as
// daylight time (the first of the two).
//
// Immutable after construction: any thread may convert at any time.
#pragma once

#include <utility>
#include <vector>

#include "timeutil/time_zone.h"

namespace timeutil {

class TasTimeTool {
 public:
  // REQUIRES: `zone` has at least one rule, its rules have usable dates
  // (HasUsableDates; zone files that do not are never loaded), and it
  // outlives the tool.
  TasTimeTool(const TasTimeZoneInformation& zone, int current_year);
  TasTimeTool(const TasTimeTool&) = delete;
  TasTimeTool& operator=(const TasTimeTool&) = delete;

  TDateTime UniversalToLocal(TDateTime u) const;
  TDateTime LocalToUniversal(TDateTime t) const;
  // Whether the local time `t` falls in daylight saving time.
  bool IsDaylightTime(TDateTime t) const;
  // The local moments daylight and standard time begin in `year`, by the rule
  // in force that year; 0 when that rule has no daylight saving time.
  TDateTime DaylightStartDate(int year) const;
  TDateTime StandardStartDate(int year) const;

  const TasTimeZoneInformation& Zone() const { return zone_; }
  bool MultipleRules() const { return multiple_rules_; }
  bool HasDaylight() const { return has_daylight_; }

 private:
  struct Transitions {
    TDateTime daylight_start = 0;
    TDateTime standard_start = 0;
  };

  const TasTimeZone& RuleOf(TDateTime t) const;
  Transitions TransitionsOf(int year) const;
  Transitions ComputeTransitions(int year) const;

  const TasTimeZoneInformation& zone_;
  const bool multiple_rules_;
  bool has_daylight_ = false;
  const TasTimeZone& first_rule_;
  const double base_offset_;
  std::vector<Transitions> transitions_;  // by year; entry 0 unused
};

}  // namespace timeutil
