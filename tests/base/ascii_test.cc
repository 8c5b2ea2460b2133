#include "base/ascii.h"

#include <clocale>
#include <map>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(AsciiTest, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperAscii("ibm/esh27 $spx +a"), "IBM/ESH27 $SPX +A");
  EXPECT_EQ(LowerAscii("DEMOUSER"), "demouser");
  // UTF-8 bytes pass through untouched ("é" is 0xC3 0xA9).
  EXPECT_EQ(UpperAscii("caf\xC3\xA9"), "CAF\xC3\xA9");
  EXPECT_EQ(LowerAscii("\xC3\x89"), "\xC3\x89");
}

TEST(AsciiTest, ComparesWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"demo1", "DEMO1", 0},       {"", "", 0},      {"a", "B", -1}, {"b", "A", 1},
      {"ab", "ABC", -1},           {"abc", "AB", 1}, {"[", "a", -1},  // '[' sorts before letters
      {"\xC3\xA9", "\xC3\x89", 1},  // non-ASCII bytes compare as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int got = CompareNoCase(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.order);
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.order == 0);
  }
}

TEST(AsciiTest, IgnoresTheLocale) {
  // In a Turkish locale toupper('i') is not 'I'; these helpers must not care.
  const char* previous = std::setlocale(LC_ALL, "tr_TR.UTF-8");
  EXPECT_EQ(UpperAscii("i"), "I");
  EXPECT_TRUE(EqualsNoCase("i", "I"));
  if (previous) std::setlocale(LC_ALL, "C");
}

TEST(AsciiTest, LessNoCaseKeysAMap) {
  std::map<std::string, int, LessNoCase> accounts;
  accounts["Demo1"] = 1;
  accounts["DEMO1"] = 2;  // the same key
  accounts["demo2"] = 3;
  EXPECT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts.find("demo1")->second, 2);
  EXPECT_EQ(accounts.begin()->first, "Demo1");
}

}  // namespace
}  // namespace base
