// A zone file's record and a zone file's name on any bytes: parsing never
// crashes or misreads memory, and a record whose dates are usable gives
// transition dates and conversions for any year without failing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "timeutil/time_zone.h"
#include "timeutil/zone_converter.h"
#include "timeutil/zone_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)timeutil::ParseZoneFileName(std::string_view(reinterpret_cast<const char*>(data), size));

  const std::optional<timeutil::TimeZoneRecord> record =
      timeutil::ParseZoneRecord(std::span(data, size));
  if (!record) return 0;
  if (timeutil::SerializeZoneRecord(*record) !=
      timeutil::SerializeZoneRecord(
          *timeutil::ParseZoneRecord(timeutil::SerializeZoneRecord(*record)))) {
    __builtin_trap();
  }
  if (!timeutil::HasUsableDates(*record)) return 0;
  timeutil::TasTimeZoneInformation zone("Fuzzed");
  zone.InsertRule(std::make_unique<timeutil::TasTimeZone>(*record, 0));
  for (int year : {1971, 2026, 2200}) {
    const timeutil::TasTimeTool tool(zone, year);
    const runtime::TDateTime noon = runtime::EncodeDate(year, 6, 15) + 0.5;
    (void)tool.UniversalToLocal(noon);
    (void)tool.LocalToUniversal(noon);
  }
  return 0;
}
