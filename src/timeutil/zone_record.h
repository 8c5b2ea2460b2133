// TimeZoneRecord: one zone rule as stored in a zone file.
//
// A zone file starts with a 172-byte little-endian record in the layout of the
// Windows TIME_ZONE_INFORMATION structure: Bias, StandardName, StandardDate,
// StandardBias, DaylightName, DaylightDate, DaylightBias. Bytes after the
// first 172 are ignored. Biases are signed minutes with UTC = local + bias.
//
// A date field (SystemTime) has two forms: with a non-zero Year it is an
// absolute date and time; with Year 0 it is the Day-th occurrence (1..4, 5 =
// the last) of DayOfWeek (0 = Sunday .. 6 = Saturday) in Month, at the time of
// day Hour:Minute:Second.Milliseconds on the local clock in force just before
// the change. A StandardDate with Month 0 means the rule has no daylight
// saving time.
//
// Plain values; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace timeutil {

inline constexpr std::size_t kZoneRecordSize = 172;

struct SystemTime {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t DayOfWeek = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
  std::uint16_t Milliseconds = 0;
  bool operator==(const SystemTime&) const = default;
};

struct TimeZoneRecord {
  std::int32_t Bias = 0;
  std::array<char16_t, 32> StandardName{};
  SystemTime StandardDate;
  std::int32_t StandardBias = 0;
  std::array<char16_t, 32> DaylightName{};
  SystemTime DaylightDate;
  std::int32_t DaylightBias = 0;
};

// Reads a record from the first 172 bytes; nullopt when fewer are given.
std::optional<TimeZoneRecord> ParseZoneRecord(std::span<const std::uint8_t> bytes);

// The 172 bytes of a record, as a zone file stores them.
std::array<std::uint8_t, kZoneRecordSize> SerializeZoneRecord(const TimeZoneRecord& record);

// Equal rules: biases and all eight fields of both dates; names are not compared.
bool SameRule(const TimeZoneRecord& a, const TimeZoneRecord& b);

// True when the record's transition dates can be computed: a rule with
// daylight saving time (StandardDate.Month != 0) needs both dates to name a
// month 1..12, a time of day, and either a real calendar date (absolute form)
// or an occurrence 1..5 of a weekday 0..6 (day-in-month form). A rule without
// daylight saving time is always usable.
bool HasUsableDates(const TimeZoneRecord& record);

// Stores ASCII text as a zero-terminated UTF-16 name (cut to 31 units).
std::array<char16_t, 32> ZoneRecordName(const std::string& text);

}  // namespace timeutil
