/*
 * Tests Result<T> and Status. A Result built from a value is ok and yields that value through *,
 * value_or and value() on an rvalue. One built from Error converts to false, keeps its message and
 * makes value_or return the fallback. Status::Ok and Error behave the same way but carry no value.
 */
#include "base/result.h"

#include <memory>

#include <gtest/gtest.h>

namespace base {
namespace {

Result<int> ParseDigit(char c) {
  if (c < '0' || c > '9') return Error(std::string("not a digit: ") + c);
  return c - '0';
}

Status Check(bool good) {
  if (!good) return Error("bad");
  return Status::Ok();
}

TEST(ResultTest, CarriesAValueOrAMessage) {
  const Result<int> seven = ParseDigit('7');
  ASSERT_TRUE(seven.ok());
  EXPECT_EQ(*seven, 7);
  EXPECT_EQ(seven.value_or(-1), 7);

  const Result<int> bad = ParseDigit('x');
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not a digit: x");
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(ResultTest, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
  ASSERT_TRUE(r.ok());
  // value() on an rvalue Result hands the unique_ptr out, which a move-only type requires.
  std::unique_ptr<int> taken = std::move(r).value();
  EXPECT_EQ(*taken, 5);
}

TEST(ResultTest, StatusSaysOkOrWhy) {
  EXPECT_TRUE(Check(true).ok());
  const Status failed = Check(false);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "bad");
}

}  // namespace
}  // namespace base
