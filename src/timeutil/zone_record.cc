/*
 * Converts between a zone file's 172-byte little-endian record and TimeZoneRecord, field by field
 * at fixed offsets, and checks whether a record's dates can be turned into transitions.
 * ParseZoneRecord and SerializeZoneRecord use matching offsets and field orders, so a record that
 * is serialized and parsed again compares equal field by field.
 */
#include "timeutil/zone_record.h"

#include "runtime/datetime.h"

namespace timeutil {
namespace {

// Bias takes bytes 0..3, each name 32 UTF-16 units (64 bytes), each date eight 16-bit fields (16
// bytes) and each bias 4 bytes, so DaylightBias ends at 168 + 4 = 172, the record size.
constexpr std::size_t kStandardNameOffset = 4;
constexpr std::size_t kStandardDateOffset = 68;
constexpr std::size_t kStandardBiasOffset = 84;
constexpr std::size_t kDaylightNameOffset = 88;
constexpr std::size_t kDaylightDateOffset = 152;
constexpr std::size_t kDaylightBiasOffset = 168;

// The bytes promote to int before the shift, so the high byte keeps its bits.
std::uint16_t ReadU16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Built unsigned so that shifting into the top byte is well defined, then read as two's
// complement: the bytes FF FF FF FF give -1.
std::int32_t ReadI32(std::span<const std::uint8_t> b, std::size_t at) {
  const std::uint32_t v =
      static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
      (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
  return static_cast<std::int32_t>(v);
}

void WriteU16(std::uint8_t* b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xff);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A negative bias is written as its two's-complement bits, which ReadI32 reads back to the same
// value.
void WriteI32(std::uint8_t* b, std::size_t at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
}

SystemTime ReadDate(std::span<const std::uint8_t> b, std::size_t at) {
  SystemTime t;
  t.Year = ReadU16(b, at);
  t.Month = ReadU16(b, at + 2);
  t.DayOfWeek = ReadU16(b, at + 4);
  t.Day = ReadU16(b, at + 6);
  t.Hour = ReadU16(b, at + 8);
  t.Minute = ReadU16(b, at + 10);
  t.Second = ReadU16(b, at + 12);
  t.Milliseconds = ReadU16(b, at + 14);
  return t;
}

// Writes the fields in the order ReadDate reads them, two bytes each from `at`.
void WriteDate(std::uint8_t* b, std::size_t at, const SystemTime& t) {
  const std::uint16_t fields[8] = {t.Year, t.Month,  t.DayOfWeek, t.Day,
                                   t.Hour, t.Minute, t.Second,    t.Milliseconds};
  for (int i = 0; i < 8; ++i) WriteU16(b, at + 2 * i, fields[i]);
}

// Copies all 32 units whatever they hold; nothing looks for a terminator.
void ReadName(std::span<const std::uint8_t> b, std::size_t at, std::array<char16_t, 32>& name) {
  for (std::size_t i = 0; i < name.size(); ++i)
    name[i] = static_cast<char16_t>(ReadU16(b, at + 2 * i));
}

void WriteName(std::uint8_t* b, std::size_t at, const std::array<char16_t, 32>& name) {
  for (std::size_t i = 0; i < name.size(); ++i)
    WriteU16(b, at + 2 * i, static_cast<std::uint16_t>(name[i]));
}

// Mirrors the checks in TransitionDate, so a date that passes never makes TransitionDate throw for
// any year from 1 to 9999.
bool UsableDate(const SystemTime& t) {
  if (t.Month < 1 || t.Month > 12) return false;
  if (t.Hour > 23 || t.Minute > 59 || t.Second > 59 || t.Milliseconds > 999) return false;
  if (t.Year != 0) {
    return t.Year <= 9999 && t.Day >= 1 && t.Day <= runtime::DaysInMonth(t.Year, t.Month);
  }
  return t.Day >= 1 && t.Day <= 5 && t.DayOfWeek <= 6;
}

}  // namespace

std::optional<TimeZoneRecord> ParseZoneRecord(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kZoneRecordSize) return std::nullopt;
  TimeZoneRecord r;
  r.Bias = ReadI32(bytes, 0);
  ReadName(bytes, kStandardNameOffset, r.StandardName);
  r.StandardDate = ReadDate(bytes, kStandardDateOffset);
  r.StandardBias = ReadI32(bytes, kStandardBiasOffset);
  ReadName(bytes, kDaylightNameOffset, r.DaylightName);
  r.DaylightDate = ReadDate(bytes, kDaylightDateOffset);
  r.DaylightBias = ReadI32(bytes, kDaylightBiasOffset);
  return r;
}

std::array<std::uint8_t, kZoneRecordSize> SerializeZoneRecord(const TimeZoneRecord& r) {
  std::array<std::uint8_t, kZoneRecordSize> b{};
  WriteI32(b.data(), 0, r.Bias);
  WriteName(b.data(), kStandardNameOffset, r.StandardName);
  WriteDate(b.data(), kStandardDateOffset, r.StandardDate);
  WriteI32(b.data(), kStandardBiasOffset, r.StandardBias);
  WriteName(b.data(), kDaylightNameOffset, r.DaylightName);
  WriteDate(b.data(), kDaylightDateOffset, r.DaylightDate);
  WriteI32(b.data(), kDaylightBiasOffset, r.DaylightBias);
  return b;
}

bool SameRule(const TimeZoneRecord& a, const TimeZoneRecord& b) {
  return a.Bias == b.Bias && a.StandardDate == b.StandardDate && a.StandardBias == b.StandardBias &&
         a.DaylightDate == b.DaylightDate && a.DaylightBias == b.DaylightBias;
}

// A rule without daylight saving time never has its dates turned into transitions, so its dates
// are not checked.
bool HasUsableDates(const TimeZoneRecord& record) {
  if (record.StandardDate.Month == 0) return true;
  return UsableDate(record.StandardDate) && UsableDate(record.DaylightDate);
}

std::array<char16_t, 32> ZoneRecordName(const std::string& text) {
  std::array<char16_t, 32> name{};
  // Stops after 31 units so the last unit stays 0 as the terminator; each byte becomes one unit
  // unchanged, so only ASCII keeps its meaning, and a 40-character text keeps its first 31.
  for (std::size_t i = 0; i < text.size() && i < name.size() - 1; ++i) {
    name[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  }
  return name;
}

}  // namespace timeutil
