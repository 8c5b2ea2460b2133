/*
 * Checks the shape of a setting's text character by character, so that what is accepted does not
 * depend on the locale, and then leaves the digit conversion to std::from_chars and std::to_chars.
 * Times of day are kept as the fractional part of a TDateTime.
 */
#include "controller/setting_values.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace controller {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

std::size_t SkipDigits(std::string_view text, std::size_t i) {
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

}  // namespace

// Empty text, blank-only text, a bare sign, or any non-digit after the sign, trailing blanks
// included, gives nothing.
std::optional<std::int32_t> ParseSettingInteger(std::string_view text) {
  std::size_t i = SkipBlanks(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Stopping once the magnitude passes 2^31 keeps the 64-bit sum from overflowing on long digit
    // strings. 2^31 itself is let through so that "-2147483648" parses, while "2147483648" is
    // refused by the check below.
    if (magnitude > std::int64_t{1} << 31) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<double> ParseSettingNumber(std::string_view text) {
  std::size_t i = SkipBlanks(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  std::size_t end = SkipDigits(text, i);
  std::size_t digits = end - start;
  if (end < text.size() && text[end] == '.') {
    const std::size_t fraction_end = SkipDigits(text, end + 1);
    digits += fraction_end - end - 1;
    end = fraction_end;
  }
  // Digits are counted on both sides of the point, so "." or "-." alone is refused while "1." and
  // ".5" pass.
  if (digits == 0) return std::nullopt;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t e = end + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    const std::size_t exponent_end = SkipDigits(text, e);
    if (exponent_end == e) return std::nullopt;
    end = exponent_end;
  }
  if (end != text.size()) return std::nullopt;

  double value = 0;
  // Conversion starts after the sign, which from_chars would refuse if it were '+', and the sign
  // is applied afterwards. An exponent out of range, such as "1e999", fails here.
  const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
  if (ec != std::errc() || ptr != text.data() + end || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

runtime::TDateTime TimeOfDay(runtime::TDateTime value) {
  // NaN and the infinities give midnight; otherwise -1.25 gives 0.25 and 2.75 gives 0.75.
  if (!std::isfinite(value)) return 0;
  return std::fabs(value - std::trunc(value));
}

std::string FormatTimeOfDay(runtime::TDateTime value) {
  char buffer[64];
  const auto [ptr, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 10);
  // A value whose fixed text does not fit in 64 characters falls back to midnight.
  std::string digits = ec == std::errc() ? std::string(buffer, ptr) : std::string("0.0000000000");
  // A time a moment before midnight rounds up to a whole day at 10 decimals;
  // reading keeps the fraction only, so it is written as the midnight it is.
  if (digits == "1.0000000000") digits = "0.0000000000";
  if (digits.size() < 12) digits.insert(0, 12 - digits.size(), ' ');
  return digits;
}

std::string TrimBlanks(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace controller
