// Broker symbols to the host's form, and their kinds, over tables read from
// small symbol files: a translated index, a replaced futures root and two
// tick sizes.
#include "marketdata/symbol_translation.h"

#include <gtest/gtest.h>

#include <string>

namespace marketdata {
namespace {

class SymbolTranslationTest : public ::testing::Test {
 protected:
  SymbolTranslationTest() {
    ReadTranslationLines("$INDU,$DJI\n$indu,$LATER\n$EMPTY,\n", tables.SymbolTranslations);
    ReadTranslationLines("ES,SP\n", tables.FutureRoots);
    ReadTickSizeLines("ES,0.25\nGC,0.1\n", tables.FutureTickSizes);
  }
  SymbolTables tables;
};

struct TranslationCase {
  const char* symbol;
  int year;
  const char* expected;
};

TEST_F(SymbolTranslationTest, GivesTheHostFormOfEveryKind) {
  const TranslationCase cases[] = {
      // Futures: root (replaced where futureroot.ini says), two-digit year, month.
      {"/ESZ09", 2012, "SP09Z"},
      {"/esz09", 2012, "SP09Z"},
      {"/GCG27", 2012, "GC27G"},
      {"/XYZH27", 2012, "XYZ27H"},  // an unknown root stays
      {"/EZ9", 2012, "E19Z"},       // a one-letter root
      // A single year digit against the calendar year.
      {"/GCH3", 2012, "GC13H"},
      {"/GCZ9", 2012, "GC19Z"},
      {"/GCZ1", 2012, "GC11Z"},  // not taken as a later year
      {"/GCZ2", 2012, "GC12Z"},
      {"/GCZ9", 2019, "GC19Z"},
      {"/GCZ0", 2019, "GC20Z"},  // a 0 at the end of a decade is next year
      {"/GCZ1", 2019, "GC11Z"},
      {"/GCZ0", 2020, "GC20Z"},
      {"/GCZ9", 2020, "GC29Z"},
      {"/GCZ0", 2099, "GC00Z"},  // and across a century
      {"/GCZ5", 2105, "GC05Z"},
      // Futures that do not split have no host form.
      {"/", 2012, ""},
      {"/ES", 2012, ""},
      {"/Z9", 2012, ""},
      {"/ESZ", 2012, ""},
      // Indices: translated when listed (the first line wins), else themselves.
      {"$INDU", 2012, "$DJI"},
      {"$indu", 2012, "$DJI"},
      {"$SPX", 2012, "$SPX"},
      {"$EMPTY", 2012, "$EMPTY"},  // its line had no value
      {"$", 2012, "$"},
      // Forex pairs of seven characters.
      {"EUR/USD", 2012, "EFX:EURUSD"},
      {"eur/usd", 2012, "EFX:EURUSD"},
      {"EUR/USDX", 2012, "EUR/USDX"},
      {"GBP.USD", 2012, "GBP.USD"},
      // Everything else, upper-cased.
      {"msft", 2012, "MSFT"},
      {"+ABCDE", 2012, "+ABCDE"},
      {"+", 2012, "+"},
      {"", 2012, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Symbol2LCSymbol(c.symbol, tables, c.year), c.expected)
        << c.symbol << " in " << c.year;
  }
}

struct ClassCase {
  const char* symbol;
  std::int32_t type_code;
  std::int32_t field_code;
  double tick_size;
};

TEST_F(SymbolTranslationTest, ClassifiesInBothCodeSetsWithTheDefaultTickSize) {
  const ClassCase cases[] = {
      {"", 0, 24, 0.01},           {"$INDU", 8, 22, 0.01},
      {"$A/B", 8, 22, 0.01},    // "$" first wins over the "/"
      {"/ESZ09", 1, 20, 0.25},  // under its own root, not the replaced one
      {"/esz9", 1, 20, 0.25},      {"/GCG27", 1, 20, 0.1},
      {"/SPZ09", 1, 20, 0.01},     {"/", 1, 20, 0.01},
      {"/ESZ", 1, 20, 0.01},       {"+ABCDE", 4, 23, 0.01},
      {"+", 4, 23, 0.01},          {"MSFT", 2, 21, 0.01},
      {"GBP.USD", 2, 21, 0.01},    {"EUR/USD", 7, 44, 0.0001},
      {"EUR/USDX", 7, 44, 0.0001}, {"+AB/CD", 7, 44, 0.0001},
  };
  for (const auto& c : cases) {
    const SymbolClass as_type = ClassifySymbol(c.symbol, true, tables);
    const SymbolClass as_field = ClassifySymbol(c.symbol, false, tables);
    EXPECT_EQ(as_type.Code, c.type_code) << c.symbol;
    EXPECT_EQ(as_field.Code, c.field_code) << c.symbol;
    EXPECT_EQ(as_type.TickSize, c.tick_size) << c.symbol;
    EXPECT_EQ(as_field.TickSize, c.tick_size) << c.symbol;
  }
}

TEST(SymbolTranslationWithoutFilesTest, OnlyTheFutureAndForexRulesChangeASymbol) {
  const SymbolTables none;
  EXPECT_EQ(Symbol2LCSymbol("$indu", none, 2012), "$INDU");
  EXPECT_EQ(Symbol2LCSymbol("/ESZ09", none, 2012), "ES09Z");
  EXPECT_EQ(Symbol2LCSymbol("EUR/USD", none, 2012), "EFX:EURUSD");
  EXPECT_EQ(Symbol2LCSymbol("ibm", none, 2012), "IBM");
  EXPECT_EQ(ClassifySymbol("/ESZ09", true, none).TickSize, 0.01);
  EXPECT_EQ(ClassifySymbol("/GCG27", false, none).TickSize, 0.01);
}

TEST(SplitFutureTest, TakesTwoYearDigitsWhenThereAreTwo) {
  const auto two = SplitFuture("/ESZ09");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->Root, "ES");
  EXPECT_EQ(two->Month, 'Z');
  EXPECT_EQ(two->Year, "09");
  const auto one = SplitFuture("/ESZ9");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->Root, "ES");
  EXPECT_EQ(one->Year, "9");
  EXPECT_FALSE(SplitFuture("/Z09"));  // a month but no root
  EXPECT_FALSE(SplitFuture("ESZ09"));
}

}  // namespace
}  // namespace marketdata
