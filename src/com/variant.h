// Variant: the automation value that crosses the server's boundaries.
//
// Holds nothing (empty), an omitted optional argument (missing), a 32-bit
// integer, a double, an automation boolean, a UTF-8 string, or a one- or
// two-dimensional array of integers, doubles, strings or variants (lower bound
// 0). Conversions to text, integer, double and boolean follow the usual
// automation rules and throw ComError when the value cannot be converted; they
// never turn a failure into a silent zero.
//
// A value type; not synchronised (each thread uses its own copies).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "com/com_error.h"

namespace com {

// The automation boolean: -1 is true, 0 is false.
using VariantBool = std::int16_t;
inline constexpr VariantBool VARIANT_TRUE = -1;
inline constexpr VariantBool VARIANT_FALSE = 0;
constexpr VariantBool ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
constexpr bool FromVariantBool(VariantBool value) { return value != 0; }

// A two-dimensional array stored row by row.
template <class T>
class Matrix {
 public:
  Matrix() = default;
  Matrix(int rows, int columns) : rows_(rows), columns_(columns), cells_(Size(rows, columns)) {}

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // REQUIRES: 0 <= row < rows(), 0 <= column < columns().
  T& at(int row, int column) { return cells_.at(Index(row, column)); }
  const T& at(int row, int column) const { return cells_.at(Index(row, column)); }
  const std::vector<T>& cells() const { return cells_; }

  bool operator==(const Matrix&) const = default;

 private:
  static std::size_t Size(int rows, int columns) {
    if (rows < 0 || columns < 0) throw ComError(E_INVALIDARG, "Array bounds must not be negative");
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  }
  std::size_t Index(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) {
      throw ComError(DISP_E_BADINDEX, "Array index out of bounds");
    }
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column);
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<T> cells_;
};

enum class VarType {
  kEmpty,
  kMissing,
  kInt32,
  kDouble,
  kBool,
  kString,
  kInt32Array,
  kDoubleArray,
  kStringArray,
  kVariantArray,
  kInt32Matrix,
  kDoubleMatrix,
  kStringMatrix,
  kVariantMatrix,
};

// The name of a type as conversion failures print it ("String", "Array of Double").
std::string_view VarTypeName(VarType type);

class Variant {
 public:
  struct MissingTag {
    bool operator==(const MissingTag&) const = default;
  };

  Variant() = default;
  Variant(std::int32_t value) : value_(value) {}
  Variant(double value) : value_(value) {}
  Variant(bool value) : value_(value) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(std::string_view value) : value_(std::string(value)) {}
  Variant(const char* value) : value_(std::string(value)) {}
  Variant(std::vector<std::int32_t> values) : value_(std::move(values)) {}
  Variant(std::vector<double> values) : value_(std::move(values)) {}
  Variant(std::vector<std::string> values) : value_(std::move(values)) {}
  Variant(std::vector<Variant> values) : value_(std::move(values)) {}
  Variant(Matrix<std::int32_t> values) : value_(std::move(values)) {}
  Variant(Matrix<double> values) : value_(std::move(values)) {}
  Variant(Matrix<std::string> values) : value_(std::move(values)) {}
  Variant(Matrix<Variant> values) : value_(std::move(values)) {}

  // An optional argument the caller left out.
  static Variant Missing() {
    Variant v;
    v.value_ = MissingTag{};
    return v;
  }

  VarType type() const { return static_cast<VarType>(value_.index()); }
  bool IsEmpty() const { return type() == VarType::kEmpty; }
  bool IsMissing() const { return type() == VarType::kMissing; }
  bool IsArray() const;   // one-dimensional array of any element type
  bool IsMatrix() const;  // two-dimensional array of any element type

  // The stored value when it has exactly type T, else nullptr.
  template <class T>
  const T* TryGet() const {
    return std::get_if<T>(&value_);
  }
  // The same, writable: lets an owner refill an array in place and keep its
  // storage, so a reused value allocates nothing.
  template <class T>
  T* TryGetMutable() {
    return std::get_if<T>(&value_);
  }

  // Conversions; each throws ComError (DISP_E_TYPEMISMATCH, or DISP_E_OVERFLOW
  // for a number out of range) when the value has no such reading.
  std::string ToText() const;  // empty -> "", booleans "True"/"False", doubles with up to 15 digits
  std::int32_t ToInt32() const;  // doubles round half to even; text may hold a number
  double ToDouble() const;       // text is read with '.' as the decimal point
  bool ToBool() const;           // numbers: non-zero is true; text "True"/"False" or a number

  // Length of a one-dimensional array and its element as a variant.
  // REQUIRES: IsArray(); 0 <= index < ArrayLength().
  int ArrayLength() const;
  Variant ArrayElement(int index) const;

  // A readable, unambiguous rendering for logs and tools: "empty", "missing",
  // 12, 1.5, true, "text", [1, 2], [[1, 2], [3, 4]].
  std::string DebugString() const;

  bool operator==(const Variant&) const = default;

 private:
  using Storage = std::variant<std::monostate, MissingTag, std::int32_t, double, bool, std::string,
                               std::vector<std::int32_t>, std::vector<double>,
                               std::vector<std::string>, std::vector<Variant>, Matrix<std::int32_t>,
                               Matrix<double>, Matrix<std::string>, Matrix<Variant>>;
  [[noreturn]] void ThrowMismatch(std::string_view target) const;

  Storage value_;
};

// Reads a number written with '.' as the decimal point, allowing surrounding
// blanks. Returns false, leaving `out` untouched, when the text is not a number.
bool ParseDouble(std::string_view text, double& out);

// Formats a double as automation text: up to 15 significant digits, no
// trailing zeros ("1.5", "100", "1E-5" style exponents for very small values).
std::string FormatDouble(double value);

}  // namespace com
