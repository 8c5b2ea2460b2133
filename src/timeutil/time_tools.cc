/*
 * Builds the process-wide TimeTools. It loads the zone files, then finds the local zone by
 * comparing the computer's zone record with the newest rule of each zone in a fixed list of names.
 * When none matches, it adds an "Unknown" zone built from that record. It then makes one time tool
 * per named zone, using the local zone for any name that is missing or has no rules.
 * InitializeTimeTools must run before ProcessTimeTools and its accessors, which throw logic_error
 * without it. FinalizeTimeTools destroys the tools, so references taken earlier become invalid.
 */
#include "timeutil/time_tools.h"

#include <stdexcept>

#include "timeutil/local_zone.h"

namespace timeutil {
namespace {

constexpr const char* kDetectedZones[] = {"New York", "Chicago", "Denver", "Seattle"};
constexpr const char* kUnknownZone = "Unknown";

std::unique_ptr<TimeTools> g_time_tools;  // written only by Initialize/Finalize

}  // namespace

// The first match in kDetectedZones order wins. The returned reference points into `zones` and
// stays valid as long as `zones` keeps that zone.
const TasTimeZoneInformation& DetectLocalZone(TimeZoneList& zones,
                                              const TimeZoneRecord& computer_record) {
  for (const char* name : kDetectedZones) {
    const TasTimeZoneInformation* zone = zones.Find(name);
    if (zone && !zone->Rules.empty() && SameRule(zone->NewestRule().Record, computer_record)) {
      return *zone;
    }
  }
  auto unknown = std::make_unique<TasTimeZoneInformation>(kUnknownZone);
  unknown->InsertRule(std::make_unique<TasTimeZone>(computer_record, 0));
  return zones.Add(std::move(unknown));
}

TimeTools::TimeTools(const std::string& zone_folder, const TimeZoneRecord& computer_record,
                     int current_year) {
  LoadZoneFiles(zone_folder, zones_);
  // This must come before the ZoneOrLocal calls, because their fallback dereferences local_zone_.
  local_zone_ = &DetectLocalZone(zones_, computer_record);
  new_york_ = std::make_unique<TasTimeTool>(ZoneOrLocal("New York"), current_year);
  chicago_ = std::make_unique<TasTimeTool>(ZoneOrLocal("Chicago"), current_year);
  cst_ = std::make_unique<TasTimeTool>(ZoneOrLocal("CST"), current_year);
  seattle_ = std::make_unique<TasTimeTool>(ZoneOrLocal("Seattle"), current_year);
  denver_ = std::make_unique<TasTimeTool>(ZoneOrLocal("Denver"), current_year);
  local_ = std::make_unique<TasTimeTool>(*local_zone_, current_year);
}

const TasTimeZoneInformation& TimeTools::ZoneOrLocal(const char* name) const {
  const TasTimeZoneInformation* zone = zones_.Find(name);
  return zone && !zone->Rules.empty() ? *zone : *local_zone_;
}

void InitializeTimeTools(const std::string& program_folder, int current_year) {
  g_time_tools = std::make_unique<TimeTools>(TimeZoneFolder(program_folder),
                                             ComputerZoneRecord(current_year), current_year);
}

void FinalizeTimeTools() { g_time_tools.reset(); }

const TimeTools& ProcessTimeTools() {
  if (!g_time_tools) throw std::logic_error("time tools are not initialised");
  return *g_time_tools;
}

const TasTimeTool& NewYorkTimeTool() { return ProcessTimeTools().NewYork(); }
const TasTimeTool& LocalTimeTool() { return ProcessTimeTools().Local(); }

}  // namespace timeutil
