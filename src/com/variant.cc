#include "com/variant.h"

#include "base/ascii.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace com {
namespace {

// Strips only spaces and tabs from both ends; a newline or other whitespace stays, so "1\n" later
// fails to parse.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Rounds half to even and checks the 32-bit range, as automation conversions do.
bool RoundToInt32(double value, std::int32_t& out) {
  // NaN and infinities have no integer reading; returning false makes ToInt32 throw
  // DISP_E_OVERFLOW instead of casting a value out of range.
  if (!std::isfinite(value)) return false;
  // Examples: 2.5 gives 2, 3.5 gives 4, -1.5 gives -2.
  double rounded = std::nearbyint(value);  // default rounding mode: half to even
  // The range test is made on the rounded value: 2147483647.4 rounds to 2147483647 and passes,
  // while 2147483647.5 rounds to 2147483648 and fails.
  if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return false;
  }
  out = static_cast<std::int32_t>(rounded);
  return true;
}

// Each element becomes a Variant so that numbers, strings and nested variants render exactly as
// DebugString renders a single value.
template <class T>
void AppendElement(std::string& out, const T& value) {
  out += Variant(value).DebugString();
}

// Elements are separated by ", "; an empty vector gives [].
template <class T>
void AppendList(std::string& out, const std::vector<T>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    AppendElement(out, values[i]);
  }
  out += ']';
}

// Rows become nested lists: a 2 by 2 matrix of 1 to 4 gives [[1, 2], [3, 4]], zero rows give [],
// and two rows of zero columns give [[], []].
template <class T>
void AppendMatrix(std::string& out, const Matrix<T>& values) {
  out += '[';
  for (int r = 0; r < values.rows(); ++r) {
    if (r) out += ", ";
    out += '[';
    for (int c = 0; c < values.columns(); ++c) {
      if (c) out += ", ";
      AppendElement(out, values.at(r, c));
    }
    out += ']';
  }
  out += ']';
}

}  // namespace

// The trailing return covers a VarType value outside the enumerators, which no case matches.
std::string_view VarTypeName(VarType type) {
  switch (type) {
    case VarType::kEmpty:
      return "Empty";
    case VarType::kMissing:
      return "Missing";
    case VarType::kInt32:
      return "Integer";
    case VarType::kDouble:
      return "Double";
    case VarType::kBool:
      return "Boolean";
    case VarType::kString:
      return "String";
    case VarType::kInt32Array:
      return "Array of Integer";
    case VarType::kDoubleArray:
      return "Array of Double";
    case VarType::kStringArray:
      return "Array of String";
    case VarType::kVariantArray:
      return "Array of Variant";
    case VarType::kInt32Matrix:
      return "2-D Array of Integer";
    case VarType::kDoubleMatrix:
      return "2-D Array of Double";
    case VarType::kStringMatrix:
      return "2-D Array of String";
    case VarType::kVariantMatrix:
      return "2-D Array of Variant";
  }
  return "Unknown";
}

// A leading '+' is removed because from_chars does not accept one, and the whole rest must be
// consumed. Example: " +2.5 " trims to "+2.5", loses the '+', and parses as 2.5; "1,5" stops at
// the comma and fails.
bool ParseDouble(std::string_view text, double& out) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses a parse error (including an out-of-range value such as "1e999"), trailing characters,
  // and the "inf" and "nan" spellings that from_chars accepts.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return false;
  }
  out = value;
  return true;
}

// %.15G keeps at most 15 significant digits and drops trailing zeros: 0.1 gives "0.1", 100 gives
// "100", and 1e20 gives "1E+20", which the exponent step then shortens.
std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Forty bytes hold the longest %.15G output, about 22 characters with sign, point and a
  // three-digit exponent.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text(buffer);
  // "1E-05" -> "1E-5", "1E+20" -> "1E20".
  auto e = text.find('E');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    // Leading zeros of the exponent are dropped, so "05" becomes "5"; the sign was taken off first
    // and is put back only when negative.
    exponent.erase(0, exponent.find_first_not_of('0'));
    text = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  return text;
}

bool Variant::IsArray() const {
  switch (type()) {
    case VarType::kInt32Array:
    case VarType::kDoubleArray:
    case VarType::kStringArray:
    case VarType::kVariantArray:
      return true;
    default:
      return false;
  }
}

bool Variant::IsMatrix() const {
  switch (type()) {
    case VarType::kInt32Matrix:
    case VarType::kDoubleMatrix:
    case VarType::kStringMatrix:
    case VarType::kVariantMatrix:
      return true;
    default:
      return false;
  }
}

// Example message: "Could not convert variant of type (Array of Double) into type (Integer)".
// Being noreturn, it lets the conversion switches end without a return.
void Variant::ThrowMismatch(std::string_view target) const {
  throw ComError(DISP_E_TYPEMISMATCH, "Could not convert variant of type (" +
                                          std::string(VarTypeName(type())) + ") into type (" +
                                          std::string(target) + ")");
}

// Missing and every array or matrix type reach ThrowMismatch.
std::string Variant::ToText() const {
  switch (type()) {
    case VarType::kEmpty:
      return std::string();
    case VarType::kInt32:
      return std::to_string(std::get<std::int32_t>(value_));
    case VarType::kDouble:
      return FormatDouble(std::get<double>(value_));
    case VarType::kBool:
      return std::get<bool>(value_) ? "True" : "False";
    case VarType::kString:
      return std::get<std::string>(value_);
    default:
      ThrowMismatch("String");
  }
}

// Integers, booleans (true reads as -1) and empty return at once; doubles and numeric text fall
// through to one shared rounding and range check. Example: " 2.5 " parses to 2.5 and rounds to 2,
// "abc" throws a mismatch, "3e9" parses but overflows.
std::int32_t Variant::ToInt32() const {
  double number = 0;
  switch (type()) {
    case VarType::kEmpty:
      return 0;
    case VarType::kInt32:
      return std::get<std::int32_t>(value_);
    case VarType::kBool:
      return std::get<bool>(value_) ? -1 : 0;
    case VarType::kDouble:
      number = std::get<double>(value_);
      break;
    case VarType::kString:
      if (!ParseDouble(std::get<std::string>(value_), number)) ThrowMismatch("Integer");
      break;
    default:
      ThrowMismatch("Integer");
  }
  std::int32_t result = 0;
  if (!RoundToInt32(number, result)) {
    // The message names the source type, so text "3e9" reports (String) rather than (Double).
    throw ComError(DISP_E_OVERFLOW, "Overflow while converting variant of type (" +
                                        std::string(VarTypeName(type())) + ") into type (Integer)");
  }
  return result;
}

// No range check is needed here; text such as "1,5" fails rather than reading as 1.
double Variant::ToDouble() const {
  switch (type()) {
    case VarType::kEmpty:
      return 0.0;
    case VarType::kInt32:
      return std::get<std::int32_t>(value_);
    case VarType::kDouble:
      return std::get<double>(value_);
    case VarType::kBool:
      return std::get<bool>(value_) ? -1.0 : 0.0;
    case VarType::kString: {
      double number = 0;
      if (!ParseDouble(std::get<std::string>(value_), number)) ThrowMismatch("Double");
      return number;
    }
    default:
      ThrowMismatch("Double");
  }
}

// Text is trimmed once and compared without case first, so " TRUE " is true; other text must be a
// number, with "0.0" false and "-2" true. A NaN double counts as true because NaN differs from
// 0.0.
bool Variant::ToBool() const {
  switch (type()) {
    case VarType::kEmpty:
      return false;
    case VarType::kInt32:
      return std::get<std::int32_t>(value_) != 0;
    case VarType::kDouble:
      return std::get<double>(value_) != 0.0;
    case VarType::kBool:
      return std::get<bool>(value_);
    case VarType::kString: {
      std::string_view text = TrimBlanks(std::get<std::string>(value_));
      if (base::EqualsNoCase(text, "true")) return true;
      if (base::EqualsNoCase(text, "false")) return false;
      double number = 0;
      if (!ParseDouble(text, number)) ThrowMismatch("Boolean");
      return number != 0.0;
    }
    default:
      ThrowMismatch("Boolean");
  }
}

// The requires clause selects the vector alternatives, which have size() and value_type;
// std::string has both and is excluded by name. Matrix has neither, so matrices, like scalars,
// throw a mismatch naming Array.
int Variant::ArrayLength() const {
  return std::visit(
      [this](const auto& value) -> int {
        using T = std::decay_t<decltype(value)>;
        if constexpr (requires {
                        value.size();
                        typename T::value_type;
                      } &&
                      !std::is_same_v<T, std::string>) {
          return static_cast<int>(value.size());
        } else {
          ThrowMismatch("Array");
        }
      },
      value_);
}

Variant Variant::ArrayElement(int index) const {
  return std::visit(
      [this, index](const auto& value) -> Variant {
        using T = std::decay_t<decltype(value)>;
        if constexpr (requires {
                        value.size();
                        typename T::value_type;
                      } &&
                      !std::is_same_v<T, std::string>) {
          // The sign is checked before the cast to size_t, so -1 throws DISP_E_BADINDEX rather
          // than becoming a huge index.
          if (index < 0 || static_cast<std::size_t>(index) >= value.size()) {
            throw ComError(DISP_E_BADINDEX, "Array index out of bounds");
          }
          return Variant(value[static_cast<std::size_t>(index)]);
        } else {
          ThrowMismatch("Array");
        }
      },
      value_);
}

// Quotes and backslashes in text are escaped, so a"b renders as "a\"b" and text "12" never looks
// like the integer 12. After the scalar branches, anything with rows() is a Matrix and every
// remaining alternative is a vector.
std::string Variant::DebugString() const {
  std::string out;
  std::visit(
      [&out](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out = "empty";
        } else if constexpr (std::is_same_v<T, MissingTag>) {
          out = "missing";
        } else if constexpr (std::is_same_v<T, bool>) {
          out = value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          out = std::to_string(value);
        } else if constexpr (std::is_same_v<T, double>) {
          out = FormatDouble(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out += '"';
          for (char c : value) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
          }
          out += '"';
        } else if constexpr (requires { value.rows(); }) {
          AppendMatrix(out, value);
        } else {
          AppendList(out, value);
        }
      },
      value_);
  return out;
}

}  // namespace com
