// TimeTools: the zones and converters the server uses.
//
// At start-up the zone files are loaded, the computer's zone is recognised
// among "New York", "Chicago", "Denver" and "Seattle" (same rule as their
// newest file), and converters are made for "New York", "Chicago", "CST",
// "Seattle", "Denver" and the local zone. A computer whose rule matches none
// of the four gets the zone "Unknown" with its current rule alone. A zone
// name without files is converted as the local zone.
//
// NewYorkTimeTool() and LocalTimeTool() are the process-wide converters: New
// York time of a local time t is
//   NewYorkTimeTool().UniversalToLocal(LocalTimeTool().LocalToUniversal(t)).
// InitializeTimeTools runs once on the main thread before anything converts;
// afterwards every thread may convert. FinalizeTimeTools runs at shutdown,
// when nothing converts any more.
#pragma once

#include <memory>
#include <string>

#include "timeutil/time_zone.h"
#include "timeutil/zone_converter.h"

namespace timeutil {

class TimeTools {
 public:
  // Loads the zone files of `zone_folder` (the folder holding "TimeZone"),
  // recognises `computer_record` as the local zone and makes the converters,
  // with transition tables up to a hundred years past `current_year`.
  TimeTools(const std::string& zone_folder, const TimeZoneRecord& computer_record,
            int current_year);
  TimeTools(const TimeTools&) = delete;
  TimeTools& operator=(const TimeTools&) = delete;

  const TasTimeTool& NewYork() const { return *new_york_; }
  const TasTimeTool& Chicago() const { return *chicago_; }
  const TasTimeTool& Cst() const { return *cst_; }
  const TasTimeTool& Seattle() const { return *seattle_; }
  const TasTimeTool& Denver() const { return *denver_; }
  const TasTimeTool& Local() const { return *local_; }

  const TimeZoneList& Zones() const { return zones_; }
  const TasTimeZoneInformation& LocalZone() const { return *local_zone_; }

 private:
  const TasTimeZoneInformation& ZoneOrLocal(const char* name) const;

  TimeZoneList zones_;
  const TasTimeZoneInformation* local_zone_ = nullptr;
  std::unique_ptr<TasTimeTool> new_york_, chicago_, cst_, seattle_, denver_, local_;
};

// The zone that a computer with `computer_record` is in: the first of "New
// York", "Chicago", "Denver", "Seattle" whose newest rule is the same rule,
// else a new zone "Unknown" (added to `zones`) with that record as its rule.
const TasTimeZoneInformation& DetectLocalZone(TimeZoneList& zones,
                                              const TimeZoneRecord& computer_record);

// Process-wide converters. InitializeTimeTools reads the zone files for a
// program in `program_folder` (see TimeZoneFolder) and the computer's zone
// rule for `current_year`. The accessors throw std::logic_error before
// InitializeTimeTools or after FinalizeTimeTools.
void InitializeTimeTools(const std::string& program_folder, int current_year);
void FinalizeTimeTools();
const TasTimeTool& NewYorkTimeTool();
const TasTimeTool& LocalTimeTool();
const TimeTools& ProcessTimeTools();

}  // namespace timeutil
