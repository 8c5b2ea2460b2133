/*
 * Checks the position book's key matching, its record list, a symbol's display name and the
 * positions grid's cell texts. A fixture fills one book with seven records, and the order of the
 * Add calls fixes the index each lookup must return. The lookup cases show several matching rules.
 * Account and symbol compare without case, and the symbol ignores surrounding blanks. An empty
 * account and the placeholder account name one key, exchanges must agree, and a stored expiry
 * matches when it begins the asked one.
 */
#include "positions/position_book.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "positions/positions.h"
#include "runtime/datetime.h"

namespace positions {
namespace {

// Builds a record with only the key fields set; expiry and exchange default to empty, which the
// lookups treat as none stored.
std::unique_ptr<TVXOrderServerPosition> Record(std::string account, std::string symbol,
                                               std::int32_t type, std::string expiry = "",
                                               std::string exchange = "") {
  auto r = std::make_unique<TVXOrderServerPosition>(0.0);
  r->Account = std::move(account);
  r->Symbol = std::move(symbol);
  r->SymType = type;
  r->SymExp = std::move(expiry);
  r->SymExch = std::move(exchange);
  return r;
}

// Builds a lookup key from the same fields as Record, so each case reads like the record it should
// or should not reach.
SymbolKey Ask(std::string_view account, std::string_view symbol, std::int32_t type,
              std::string_view expiry = "", std::string_view exchange = "") {
  SymbolKey key;
  key.Account = account;
  key.Symbol = symbol;
  key.SymType = type;
  key.Expiry = expiry;
  key.Exchange = exchange;
  return key;
}

class PositionBookTest : public ::testing::Test {
 protected:
  PositionBookTest() {
    // The trailing numbers are the indices FindIndex must return, fixed by the order of these Add
    // calls.
    book.Add(Record("DEMO1", "IBM", 2));                    // 0
    book.Add(Record("DEMO2", "IBM", 2));                    // 1
    book.Add(Record("", "MSFT", 2));                        // 2
    book.Add(Record("DEMO1", "/ESH27", 1, "", "CME"));      // 3
    book.Add(Record("DEMO1", "+IBM270115C140", 4, "JAN"));  // 4
    book.Add(Record("DEMO1", "   ", 2));                    // 5: not indexed
    book.Add(Record("demo1", " ibm ", 2));                  // 6: same key as 0
  }
  TVXOrderServerPositionDB book;
};

TEST_F(PositionBookTest, FindsRecordsByTheirKey) {
  struct Case {
    const char* what;
    SymbolKey key;
    std::int32_t index;
  };
  const Case cases[] = {
      {"exact", Ask("DEMO1", "IBM", 2), 0},
      {"other account", Ask("DEMO2", "IBM", 2), 1},
      {"symbol case and blanks, account case", Ask("demo1", "  ibm\t", 2), 0},
      {"unknown account", Ask("DEMO3", "IBM", 2), -1},
      {"other symbol type", Ask("DEMO1", "IBM", 7), -1},
      {"exchange asked, none stored", Ask("DEMO1", "IBM", 2, "", "NYSE"), -1},
      {"empty account stands for none", Ask("", "MSFT", 2), 2},
      {"placeholder account names the same key", Ask("_noaccount_", "msft", 2), 2},
      {"exchange stored, asked without case", Ask("DEMO1", "/esh27", 1, "", "cme"), 3},
      {"exchange stored, none asked", Ask("DEMO1", "/ESH27", 1), -1},
      {"stored expiry without expiry matches any", Ask("DEMO1", "IBM", 2, "2027"), 0},
      {"stored expiry is the start of the asked one", Ask("DEMO1", "+IBM270115C140", 4, "jan27"),
       4},
      {"asked expiry shorter than the stored one", Ask("DEMO1", "+IBM270115C140", 4, "JA"), -1},
      {"asked expiry differs", Ask("DEMO1", "+IBM270115C140", 4, "FEB"), -1},
      {"empty symbol finds nothing", Ask("DEMO1", " ", 2), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(book.FindIndex(c.key), c.index) << c.what;
  }
  // The IBM record has IsOption unset, so a key flagged as an option misses even though account,
  // symbol and type agree.
  SymbolKey option = Ask("DEMO1", "IBM", 2);
  option.IsOption = true;
  EXPECT_EQ(book.FindIndex(option), -1) << "option terms differ";
}

TEST_F(PositionBookTest, KeepsEveryRecordInOrderAndTheFirstOfAKey) {
  EXPECT_EQ(book.Count(), 7);
  EXPECT_EQ(book.ItemAt(5)->Symbol, "   ");  // listed though not indexed
  EXPECT_EQ(book.ItemAt(6)->Symbol, " ibm ");
  // Record 6 shares record 0's key, yet Find returns record 0, so the first record added keeps the
  // key.
  EXPECT_EQ(book.Find(Ask("DEMO1", "IBM", 2)), book.ItemAt(0));
  // Indices outside 0 to Count() - 1 give null.
  EXPECT_EQ(book.ItemAt(-1), nullptr);
  EXPECT_EQ(book.ItemAt(7), nullptr);
}

TEST(PositionRecordTest, DisplayNameNamesSymbolExpiryOptionTypeAndExchange) {
  TVXOrderServerSymbol s;
  s.Symbol = "IBM";
  s.SymType = 2;
  // With no expiry, option or exchange set, the name is the symbol and the type name in
  // parentheses.
  EXPECT_EQ(s.DisplayName(), "IBM (Stock)");
  s.SymExp = "270115";
  s.IsOption = true;
  s.Strike = 142.5;
  s.SymType = 4;
  s.SymExch = "CBOE";
  // IsCall unset reads as Put, and the exchange joins the type name inside the parentheses.
  EXPECT_EQ(s.DisplayName(), "IBM 270115 Put 142.5 (StockOpt, CBOE)");
  s.IsCall = true;
  s.SymType = 9;
  EXPECT_EQ(s.DisplayName(), "IBM 270115 Call 142.5 (Unknown, CBOE)");
  s.SymType = -1;
  EXPECT_EQ(SymbolTypeName(s.SymType), "Unknown");
}

TEST(PositionsGridTest, CellTexts) {
  TVXOrderServerPosition p(0.0);
  p.Account = "DEMO1";
  p.Symbol = "IBM";
  p.UpdateTime = runtime::EncodeDate(2026, 3, 7) + runtime::EncodeTime(9, 5, 3, 600);
  const struct {
    std::int32_t size;
    const char* side;
    const char* shown;
  } sizes[] = {{150, "Long", "150"}, {1, "Long", "1"}, {-40, "Short", "40"}, {0, "Flat", "0"}};
  for (const auto& c : sizes) {
    p.PosSize = c.size;
    // Column 3 shows the side from the sign of PosSize and column 4 its magnitude, so -40 reads
    // Short and 40, and 0 reads Flat.
    EXPECT_EQ(PositionsGridCell(p, 3, 3), c.side) << c.size;
    EXPECT_EQ(PositionsGridCell(p, 3, 4), c.shown) << c.size;
  }
  // Column 0 repeats the row number passed as the second argument, here 3.
  EXPECT_EQ(PositionsGridCell(p, 3, 0), "3");
  EXPECT_EQ(PositionsGridCell(p, 3, 1), "DEMO1");
  EXPECT_EQ(PositionsGridCell(p, 3, 2), "IBM");
  // The time shows month/day and hours:minutes:seconds; the 600 ms are dropped, not rounded, so
  // 09:05:03.600 reads 09:05:03.
  EXPECT_EQ(PositionsGridCell(p, 3, 5), "3/7 09:05:03");
  EXPECT_EQ(PositionsGridHeading(0), "#");
  EXPECT_EQ(PositionsGridHeading(5), "Update");
}

}  // namespace
}  // namespace positions
