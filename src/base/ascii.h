// ASCII text helpers: case-insensitive comparison and case conversion of the
// letters A-Z only, independent of the C locale. Symbols, account names,
// command-line switches and settings keys are ASCII; any other byte (UTF-8
// included) is compared and copied as it is.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace base {

constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);

// True when `a` and `b` are the same text but for the case of ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Three-way comparison ignoring the case of ASCII letters: negative, zero or
// positive as `a` sorts before, with or after `b`.
int CompareNoCase(std::string_view a, std::string_view b);

// A strict weak order for maps and sorted lists keyed without case.
struct LessNoCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};

}  // namespace base
