// The text forms of setting values, shared by the settings file and the
// settings pages. Pure functions; independent of the C library's locale
// (the decimal separator is always ".").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/datetime.h"

namespace controller {

// A decimal 32-bit integer: leading blanks and a sign allowed, nothing else
// around the digits. Nothing for any other text or a value out of range.
std::optional<std::int32_t> ParseSettingInteger(std::string_view text);

// A finite decimal number with "." as separator: leading blanks, a sign and an
// exponent allowed, nothing after the number ("1.", ".5" and "2.5e-1" are
// numbers; "1,5", "0x1", "inf", "nan" and "1 " are not).
std::optional<double> ParseSettingNumber(std::string_view text);

// The time of day of a TDateTime: its fractional part. Negative values count
// as their absolute value, as a date-time before 1899-12-30 carries its time.
runtime::TDateTime TimeOfDay(runtime::TDateTime value);

// A time of day as fixed-point text with 10 decimals right-aligned in 12
// characters: 23:50 gives "0.9930555556". A time that rounds to a whole day
// is written as midnight, "0.0000000000", so that it reads back the same.
std::string FormatTimeOfDay(runtime::TDateTime value);

// `text` without leading and trailing blanks and control characters.
std::string TrimBlanks(std::string_view text);

}  // namespace controller
