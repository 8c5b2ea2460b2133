/*
 * Tests for Variant conversions and for the Automation boolean and result-code helpers. Each table
 * pairs a value with its expected text or number, and DebugString names the value in any failure
 * message. A conversion that cannot give a value throws ComError with a DISP_E code instead of
 * returning zero. Arrays and matrices keep their element type and bounds.
 */
#include "com/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace com {
namespace {

struct TextCase {
  Variant value;
  std::string text;
};

TEST(VariantTest, ConvertsScalarsToText) {
  const TextCase cases[] = {
      {Variant(), ""},           {Variant(42), "42"},         {Variant(-7), "-7"},
      {Variant(1.5), "1.5"},     {Variant(100.0), "100"},     {Variant(0.1 + 0.2), "0.3"},
      {Variant(1e-5), "1E-5"},   {Variant(2.5e20), "2.5E20"}, {Variant(true), "True"},
      {Variant(false), "False"}, {Variant("IBM"), "IBM"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToText(), c.text) << c.value.DebugString();
}

struct NumberCase {
  Variant value;
  std::int32_t as_int;
  double as_double;
};

TEST(VariantTest, ConvertsScalarsToNumbers) {
  // True converts to -1, the Automation boolean, as both integer and double. Halves round to the
  // even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2, while 2.6 rounds up to 3. Text is
  // trimmed and may carry a sign or a fraction, so " 17 " gives 17 and "12.75" rounds to 13.
  const NumberCase cases[] = {
      {Variant(), 0, 0.0},           {Variant(12), 12, 12.0},   {Variant(true), -1, -1.0},
      {Variant(false), 0, 0.0},      {Variant(2.5), 2, 2.5},  // half to even
      {Variant(3.5), 4, 3.5},                                 // half to even
      {Variant(-2.5), -2, -2.5},     {Variant(2.6), 3, 2.6},    {Variant(" 17 "), 17, 17.0},
      {Variant("12.75"), 13, 12.75}, {Variant("-3"), -3, -3.0}, {Variant("+4"), 4, 4.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.ToInt32(), c.as_int) << c.value.DebugString();
    EXPECT_DOUBLE_EQ(c.value.ToDouble(), c.as_double) << c.value.DebugString();
  }
}

TEST(VariantTest, FailedConversionsThrowInsteadOfReturningZero) {
  // Both numeric conversions fail for text with a comma, for trailing letters, for empty text, for
  // a Missing value and for an array.
  const Variant not_numbers[] = {Variant("abc"),     Variant(""),
                                 Variant("1,5"),     Variant("12abc"),
                                 Variant::Missing(), Variant(std::vector<std::int32_t>{1})};
  for (const auto& v : not_numbers) {
    EXPECT_THROW(v.ToInt32(), ComError) << v.DebugString();
    EXPECT_THROW(v.ToDouble(), ComError) << v.DebugString();
  }
  try {
    Variant("abc").ToInt32();
    FAIL();
  } catch (const ComError& e) {
    EXPECT_EQ(e.code(), DISP_E_TYPEMISMATCH);
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Integer)");
  }
  // Text conversion refuses arrays and Missing, and ToBool refuses text that is neither a boolean
  // word nor a number.
  EXPECT_THROW(Variant(std::vector<Variant>{Variant(1)}).ToText(), ComError);
  EXPECT_THROW(Variant::Missing().ToText(), ComError);
  EXPECT_THROW(Variant("maybe").ToBool(), ComError);
}

TEST(VariantTest, OutOfRangeIntegerIsOverflow) {
  // 3e9 lies outside the int32 range of -2147483648 to 2147483647, and so does the text
  // "2147483648", one past the maximum. NaN has no integer value and also counts as overflow.
  const Variant too_big[] = {Variant(3e9), Variant(-3e9), Variant("2147483648"),
                             Variant(std::numeric_limits<double>::quiet_NaN())};
  for (const auto& v : too_big) {
    try {
      v.ToInt32();
      ADD_FAILURE() << v.DebugString();
    } catch (const ComError& e) {
      EXPECT_EQ(e.code(), DISP_E_OVERFLOW) << v.DebugString();
    }
  }
  EXPECT_EQ(Variant(2147483647.0).ToInt32(), 2147483647);
}

TEST(VariantTest, ConvertsToBool) {
  // Boolean words match without case after trimming, and numeric text is true when it is nonzero.
  EXPECT_TRUE(Variant("True").ToBool());
  EXPECT_TRUE(Variant(" true").ToBool());
  EXPECT_FALSE(Variant("FALSE").ToBool());
  EXPECT_TRUE(Variant("-1").ToBool());
  EXPECT_FALSE(Variant(0.0).ToBool());
  EXPECT_TRUE(Variant(3).ToBool());
  EXPECT_FALSE(Variant().ToBool());
}

TEST(VariantTest, ArraysKeepTheirElementTypeAndBounds) {
  Variant ints(std::vector<std::int32_t>{3, 4});
  EXPECT_EQ(ints.type(), VarType::kInt32Array);
  EXPECT_TRUE(ints.IsArray());
  EXPECT_EQ(ints.ArrayLength(), 2);
  EXPECT_EQ(ints.ArrayElement(1), Variant(4));
  EXPECT_THROW(ints.ArrayElement(2), ComError);
  EXPECT_THROW(Variant(5).ArrayLength(), ComError);

  Variant mixed(std::vector<Variant>{Variant("a"), Variant(1.5), Variant()});
  EXPECT_EQ(mixed.ArrayElement(0).ToText(), "a");
  EXPECT_EQ(mixed.DebugString(), "[\"a\", 1.5, empty]");

  // Matrix indices are (row, column), so a 2 by 3 grid accepts at(1, 2) and rejects row 2.
  Matrix<double> grid(2, 3);
  grid.at(1, 2) = 9.5;
  Variant matrix(grid);
  EXPECT_TRUE(matrix.IsMatrix());
  EXPECT_FALSE(matrix.IsArray());
  EXPECT_EQ(matrix.TryGet<Matrix<double>>()->at(1, 2), 9.5);
  EXPECT_THROW(grid.at(2, 0), ComError);
  EXPECT_EQ(matrix.DebugString(), "[[0, 0, 0], [0, 0, 9.5]]");
}

TEST(VariantTest, EmptyAndMissingAreDistinct) {
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_TRUE(Variant::Missing().IsMissing());
  EXPECT_NE(Variant(), Variant::Missing());
  EXPECT_EQ(Variant("x"), Variant(std::string("x")));
  // Equality compares the type as well as the value, so int 1 and double 1.0 differ.
  EXPECT_NE(Variant(1), Variant(1.0));
}

TEST(VariantTest, AutomationBooleanIsMinusOneOrZero) {
  EXPECT_EQ(ToVariantBool(true), -1);
  EXPECT_EQ(ToVariantBool(false), 0);
  EXPECT_TRUE(FromVariantBool(-1));
  // Any nonzero value reads back as true, not only -1.
  EXPECT_TRUE(FromVariantBool(1));
  EXPECT_FALSE(FromVariantBool(0));
}

TEST(ComErrorTest, ResultCodeIsTheFailuresOwnNegativeCodeElseUnexpected) {
  EXPECT_EQ(ResultCodeOf(ComError(E_INVALIDARG, "bad")), E_INVALIDARG);
  // S_FALSE is not a failure code, so it is replaced by E_UNEXPECTED, as is any exception that is
  // not a ComError.
  EXPECT_EQ(ResultCodeOf(ComError(S_FALSE, "not a failure code")), E_UNEXPECTED);
  EXPECT_EQ(ResultCodeOf(std::runtime_error("plain")), E_UNEXPECTED);
}

}  // namespace
}  // namespace com
