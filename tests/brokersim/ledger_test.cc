// The ledger's arithmetic alone, at marks and multipliers chosen by the test:
// lots, realized P&L, cash, the day's roll and buying power. The facade's
// position events are pinned in orders_test.cc.
#include "brokersim/ledger.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace brokersim {
namespace {

// Supplies marks and multipliers that the test sets per symbol index; map::at throws for any index
// the test did not set.
class FixedPrices final : public PriceSource {
 public:
  std::map<std::size_t, double> marks;
  std::map<std::size_t, std::int32_t> multipliers;
  double Mark(std::size_t symbol) const override { return marks.at(symbol); }
  std::int32_t Multiplier(std::size_t symbol) const override { return multipliers.at(symbol); }
};

// Sets up one account, ACC, holding the given cash. Buying power is four times excess, and
// maintenance is a quarter of gross value; the valuation cases below work with these figures.
SimulatorConfig OneAccount(double cash) {
  SimulatorConfig config;
  config.accounts = {{"ACC", "Account", cash}};
  config.default_account = "ACC";
  config.buying_power_multiple = 4.0;
  config.maintenance_fraction = 0.25;
  return config;
}

struct Fill {
  bool buy;
  std::int32_t quantity;
  double price;
};

// The expected state after the fills. overnight holds what rolled from yesterday and intraday what
// opened today; realized and cash are the account's totals after both days.
struct LotsCase {
  const char* name;
  std::int32_t multiplier;
  std::vector<Fill> yesterday;  // booked, then the day rolls
  std::vector<Fill> today;
  Ledger::Lot overnight, intraday;
  double realized;
  double cash;
};

TEST(LedgerTest, FillsCloseTodayThenOvernightAndOpenTheRestAtTheirPrice) {
  // Worked examples: buying 100 at 10 and 300 at 14 averages (1000 + 4200) / 400 = 13 and spends
  // 5200. With multiplier 50, selling 1 of 2 bought at 4500 realizes (4510 - 4500) x 50 = 500.
  // Selling 150 against today's 100 at 20 and yesterday's 100 at 10 realizes 100 x (15 - 20) =
  // -500 on today's lot first, then 50 x (15 - 10) = 250 on the overnight lot.
  const LotsCase cases[] = {
      {"adds average", 1, {}, {{true, 100, 10}, {true, 300, 14}}, {0, 0}, {400, 13}, 0, -5200},
      {"multiplier scales cash and P&L",
       50,
       {},
       {{true, 2, 4500}, {false, 1, 4510}},
       {0, 0},
       {1, 4500},
       500,
       -4500 * 100 + 4510 * 50},
      {"short then cover at a loss",
       1,
       {},
       {{false, 100, 20}, {true, 100, 21}},
       {0, 0},
       {0, 0},
       -100,
       -100},
      {"crossing zero opens the rest",
       1,
       {},
       {{true, 100, 10}, {false, 150, 12}},
       {0, 0},
       {-50, 12},
       200,
       800},
      {"roll merges the lots at their average",
       1,
       {{true, 100, 10}, {true, 50, 13}},
       {},
       {150, 11},
       {0, 0},
       0,
       -1650},
      {"today's lot closes before the overnight lot",
       1,
       {{true, 100, 10}},
       {{true, 100, 20}, {false, 150, 15}},
       {50, 10},
       {0, 0},
       -500 + 250,
       -1000 - 2000 + 2250},
  };
  // Each case starts a fresh ledger with zero cash. It books yesterday's fills, rolls with NewDay,
  // then books today's fills into account 0, symbol 3, keeping the index that Book returns.
  for (const LotsCase& c : cases) {
    const SimulatorConfig config = OneAccount(0);
    Ledger ledger(config);
    bool created = false;
    for (const Fill& f : c.yesterday)
      ledger.Book(0, 3, f.buy, f.quantity, f.price, c.multiplier, created);
    ledger.NewDay();
    std::size_t index = 0;
    for (const Fill& f : c.today) {
      index = ledger.Book(0, 3, f.buy, f.quantity, f.price, c.multiplier, created);
    }
    ASSERT_EQ(ledger.positions().size(), 1u) << c.name;
    const Ledger::Position& p = ledger.position(index);
    EXPECT_EQ(p.overnight.quantity, c.overnight.quantity) << c.name;
    EXPECT_DOUBLE_EQ(p.overnight.price, c.overnight.price) << c.name;
    EXPECT_EQ(p.today.quantity, c.intraday.quantity) << c.name;
    EXPECT_DOUBLE_EQ(p.today.price, c.intraday.price) << c.name;
    EXPECT_DOUBLE_EQ(p.realized, c.realized) << c.name;
    EXPECT_DOUBLE_EQ(ledger.account(0).realized_today, c.realized) << c.name;
    EXPECT_DOUBLE_EQ(ledger.account(0).cash, c.cash) << c.name;
  }
}

TEST(LedgerTest, OnePositionPerAccountAndSymbolAndTheDayCountsBySide) {
  SimulatorConfig config = OneAccount(0);
  config.accounts.push_back({"OTHER", "Other", 0});
  Ledger ledger(config);
  bool created = false;
  // Book returns the same index for the same account and symbol and sets created only on the first
  // fill; a different account gets its own position.
  EXPECT_EQ(ledger.Book(0, 1, true, 10, 1, 1, created), 0u);
  EXPECT_TRUE(created);
  EXPECT_EQ(ledger.Book(1, 1, false, 20, 1, 1, created), 1u);
  EXPECT_TRUE(created);
  EXPECT_EQ(ledger.Book(0, 1, false, 5, 1, 1, created), 0u);
  EXPECT_FALSE(created);
  const Ledger::Account& a = ledger.account(0);
  // trades and shares are indexed by side, 0 for buys and 1 for sells: one buy of 10 and one sell
  // of 5. NewDay clears them.
  EXPECT_EQ(a.trades[0], 1);
  EXPECT_EQ(a.trades[1], 1);
  EXPECT_EQ(a.shares[0], 10);
  EXPECT_EQ(a.shares[1], 5);
  EXPECT_EQ(ledger.NetQuantity(0, 1), 5);
  EXPECT_EQ(ledger.NetQuantity(1, 1), -20);
  EXPECT_EQ(ledger.NetQuantity(0, 2), 0);
  ledger.NewDay();
  EXPECT_EQ(ledger.account(0).trades[0] + ledger.account(0).shares[1], 0);
}

TEST(LedgerTest, ValuationMarksNetAndGrossPositions) {
  const SimulatorConfig config = OneAccount(10000);
  Ledger ledger(config);
  FixedPrices prices;
  prices.marks = {{0, 20.0}, {1, 5.0}};
  prices.multipliers = {{0, 1}, {1, 100}};
  bool created = false;
  ledger.Book(0, 0, true, 100, 20.0, 1, created);  // long 2000, cash 8000
  ledger.Book(0, 1, false, 2, 5.0, 100, created);  // short 1000, cash 9000
  // Equity is cash plus the signed marked value, 9000 + 2000 - 1000 = 10000. Gross value adds
  // absolute values, giving 3000. Excess is 10000 - 0.25 x 3000 = 9250, and buying power is four
  // times that, 37000.
  EXPECT_DOUBLE_EQ(ledger.Equity(0, prices), 9000 + 2000 - 1000);
  EXPECT_DOUBLE_EQ(ledger.GrossValue(0, prices), 3000);
  EXPECT_DOUBLE_EQ(ledger.Excess(0, prices), 10000 - 0.25 * 3000);
  EXPECT_DOUBLE_EQ(ledger.BuyingPower(0, prices), 4 * 9250);
  prices.marks[0] = 0.0;  // a collapse: excess below zero is no buying power
  prices.marks[1] = 200.0;
  // With the long marked at 0 and the short at 200 x 2 x 100 = 40000, equity falls far below zero,
  // and buying power floors at 0.
  EXPECT_DOUBLE_EQ(ledger.BuyingPower(0, prices), 0.0);
}

TEST(LedgerTest, OnlyThePartThatOpensNeedsBuyingPower) {
  const SimulatorConfig config = OneAccount(1000);  // buying power 4000 while flat
  Ledger ledger(config);
  FixedPrices prices;
  prices.marks = {{0, 10.0}};
  prices.multipliers = {{0, 1}};
  struct Case {
    bool buy;
    std::int32_t quantity;
    double reference;
    bool within;
  };
  // While flat with 1000 cash, power is 4000: 400 shares at 10 fit and 401 do not, and selling 400
  // opens the same amount short.
  const Case flat[] = {{true, 400, 10.0, true}, {true, 401, 10.0, false}, {false, 400, 10.0, true}};
  for (const Case& c : flat) {
    EXPECT_EQ(ledger.WithinBuyingPower(0, 0, c.buy, c.quantity, c.reference, prices), c.within)
        << c.quantity;
  }
  bool created = false;
  ledger.Book(0, 0, true, 100, 10.0, 1, created);  // equity 1000, gross 1000: power 3000
  // After the buy, cash is 0 and equity is 1000. A sell of up to 100 only closes the long, so it
  // needs no power even at an absurd reference price. Only shares beyond the long count against
  // the 3000.
  const Case long_position[] = {
      {false, 100, 1e9, true},   // closes only
      {false, 400, 10.0, true},  // 300 open short: 3000
      {false, 401, 10.0, false}, {true, 300, 10.0, true}, {true, 301, 10.0, false},
  };
  for (const Case& c : long_position) {
    EXPECT_EQ(ledger.WithinBuyingPower(0, 0, c.buy, c.quantity, c.reference, prices), c.within)
        << (c.buy ? "buy " : "sell ") << c.quantity;
  }
}

// Lookup ignores case but needs the whole id: "second" finds Second, "SECON" finds nothing, and a
// default that matches no account falls back to index 0.
TEST(LedgerTest, AccountsAreFoundWithoutCaseAndAnUnknownDefaultIsTheFirst) {
  SimulatorConfig config = OneAccount(0);
  config.accounts.push_back({"Second", "", 0});
  config.default_account = "second";
  EXPECT_EQ(Ledger(config).default_account(), 1u);
  config.default_account = "nobody";
  Ledger ledger(config);
  EXPECT_EQ(ledger.default_account(), 0u);
  EXPECT_EQ(ledger.FindAccount("SECOND"), 1u);
  EXPECT_EQ(ledger.FindAccount("SECON"), std::nullopt);
}

}  // namespace
}  // namespace brokersim
