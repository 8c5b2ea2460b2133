/*
 * Tests for DispatchTable and RequireArgCount. Members are found by name without regard to case.
 * Handlers get the argument vector by reference, so their writes reach the caller. An unknown name
 * raises ComError with DISP_E_UNKNOWNNAME, and an argument count outside the inclusive range
 * raises DISP_E_BADPARAMCOUNT.
 */
#include "com/dispatch.h"

#include <gtest/gtest.h>

namespace com {
namespace {

TEST(DispatchTest, CallsMemberByNameWithoutCaseAndPassesArgumentsBack) {
  DispatchTable table;
  table.Add("sendRequest", [](std::vector<Variant>& args) {
    args.at(1) = Variant(args.at(0).ToInt32() * 2);  // written back, as a by-reference argument
    return Variant("done");
  });
  std::vector<Variant> args{Variant(21), Variant()};
  EXPECT_EQ(table.Invoke("SENDREQUEST", args), Variant("done"));
  EXPECT_EQ(args[1], Variant(42));
}

TEST(DispatchTest, UnknownNameFailsWithUnknownNameCode) {
  DispatchTable table;
  table.Add("a", [](std::vector<Variant>&) { return Variant(); });
  try {
    table.Call("b", {});
    FAIL() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.code(), DISP_E_UNKNOWNNAME);
  }
}

TEST(DispatchTest, ReplacingAMemberKeepsOneEntry) {
  DispatchTable table;
  table.Add("f", [](std::vector<Variant>&) { return Variant(1); });
  // Adding "F" after "f" replaces the first handler, because names match without case, so the call
  // returns 2 and not 1.
  table.Add("F", [](std::vector<Variant>&) { return Variant(2); });
  EXPECT_EQ(table.Call("f", {}), Variant(2));
}

TEST(DispatchTest, ArgumentCountOutsideRangeFails) {
  std::vector<Variant> two(2);
  // Both bounds are inclusive: two arguments pass for the range 2 to 3.
  EXPECT_NO_THROW(RequireArgCount("m", two, 2, 3));
  try {
    RequireArgCount("m", two, 3, 4);
    FAIL() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.code(), DISP_E_BADPARAMCOUNT);
  }
}

}  // namespace
}  // namespace com
