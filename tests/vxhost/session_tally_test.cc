/*
 * Tests SessionTally by feeding it a scripted session of sent orders, status notices, broker
 * changes, quote and depth records and position notices, then matching the lines of Summary() and
 * the verdict of ChecksHold(). GoodSession builds one session in which every rule holds. The
 * failure test replays it on a fresh tally for each case and adds one spoiling call, so each case
 * breaks exactly one rule. The last test leaves out BrokerPositions to show how the summary reads
 * without the broker's side.
 */
#include "session_tally.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vxhost {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// A session as the demo runs it: a market buy filled, a limit buy partly
// filled and cancelled, one replaced at the broker and still working, an
// order placed elsewhere adopted and filled, a market sell filled, one the
// server refused; quotes and depth; position notices up to the final 280 IBM
// and 0 MSFT.
void GoodSession(SessionTally& tally) {
  tally.OrderSent(1, {.symbol = "IBM", .size = 100});
  tally.OrderSent(2, {.symbol = "IBM", .modifier = 1, .size = 300, .price = 95});
  tally.OrderSent(3, {.symbol = "IBM", .modifier = 1, .size = 100, .price = 90});
  // Seven OrderSent calls are made, but the summary reads "6 sent, 1 adopted", so the adopted ref
  // 55 is counted apart from the sent ones.
  tally.OrderSent(55, {.symbol = "IBM", .modifier = 1, .size = 60, .price = 45, .adopted = true});
  tally.OrderSent(4, {.symbol = "MSFT", .size = 50});
  tally.OrderSent(5, {.symbol = "MSFT", .order_type = 1, .size = 50});
  tally.OrderSent(6, {.symbol = "XOM", .size = 10});
  // By the expected lines, the second argument reads as a status: 1 filled, 2 partly filled, 3
  // cancelled, 0 open and 4 not found, which counts as refused by the server. The third and fourth
  // arguments are the filled size and price.
  tally.OrderStatus(1, 1, 100, 99.5);
  tally.OrderStatus(2, 2, 120, 95);
  tally.OrderStatus(2, 3, 120, 95);
  // The change comes before ref 3's open notice, yet the summary shows "replaced at the broker
  // (150 at 91)" and Terms(3) returns the changed size and price.
  tally.OrderModified(3, 150, 91);
  tally.OrderStatus(3, 0, 0, 0);
  tally.OrderStatus(55, 2, 20, 45);
  tally.OrderStatus(55, 1, 60, 45);
  tally.OrderStatus(4, 1, 50, 300);
  tally.OrderStatus(5, 1, 50, 301);
  tally.OrderStatus(6, 4, 0, 0);
  // Quote records are tallied per symbol and listed by name, "EUR/USD 1, IBM 2".
  for (const char* symbol : {"IBM", "IBM", "EUR/USD"}) tally.QuoteRecord(symbol);
  tally.DepthRecord("IBM");
  tally.PositionNotice("DEMO1", "IBM", 100, 99.5);
  tally.PositionNotice("DEMO1", "IBM", 220, 97);
  tally.PositionNotice("DEMO1", "IBM", 280, 85.9);
  tally.PositionNotice("DEMO1", "MSFT", 50, 300);
  tally.PositionNotice("DEMO1", "MSFT", 0, 0);
  // The broker's sizes match the fills: IBM is 100 from ref 1, plus 120 from ref 2, plus 60 from
  // ref 55, which makes 280. MSFT is a buy of 50 and a sell of 50, which makes 0.
  tally.BrokerPositions({{"DEMO1", "IBM", 280}, {"DEMO1", "MSFT", 0}});
}

TEST(SessionTallyTest, CountsEachOrderByItsStatusNoticesAndChecksThePositions) {
  SessionTally tally;
  GoodSession(tally);
  const std::vector<std::string> lines = tally.Summary();
  EXPECT_TRUE(tally.ChecksHold());
  EXPECT_EQ(lines.front(),
            "orders: 6 sent, 1 adopted; filled 4, partly filled 2, cancelled 1, rejected 0, "
            "refused by the server 1, still working 1");
  for (const char* line : {
           "  ref 2: buy 300 IBM limit 95 -> partly filled, cancelled; 120 filled at 95",
           "  ref 3: buy 100 IBM limit 90 -> open; replaced at the broker (150 at 91); still "
           "working; nothing filled",
           "  ref 5: sell 50 MSFT market -> filled; 50 filled at 301",
           "  ref 6: buy 10 XOM market -> not found; nothing filled",
           "  ref 55: buy 60 IBM limit 45, adopted -> partly filled, filled; 60 filled at 45",
           "order status notices: 9, 0 repeated, 0 after a final one: ok",
           "quote records: EUR/USD 1, IBM 2",
           "depth records: IBM 1",
           "position notices: 5, 0 repeating the last of their position: ok",
           "position IBM: fills 280, host told 280, broker 280: ok",
           "position MSFT: fills 0, host told 0, broker 0: ok",
       }) {
    EXPECT_THAT(lines, Contains(line));
  }
  EXPECT_EQ(lines.back(), "check: ok");
  // A working order is found by its terms as the broker changed them.
  EXPECT_EQ(tally.Terms(3)->size, 150);
  EXPECT_EQ(tally.Terms(3)->price, 91);
  // An unknown ref such as 7 yields an empty optional.
  EXPECT_FALSE(tally.Terms(7).has_value());
}

// Each case adds a single call to the good session, so only the line for that rule turns to
// FAILED. For example, a partial fill of 10 on ref 3 raises the IBM fills to 290 while the host
// was still told 280.
TEST(SessionTallyTest, EachBrokenRuleFailsTheCheck) {
  const struct {
    const char* name;
    std::function<void(SessionTally&)> spoil;
    const char* failed_line;
  } cases[] = {
      {"a repeated status notice", [](SessionTally& t) { t.OrderStatus(3, 0, 0, 0); },
       "order status notices: 10, 1 repeated, 0 after a final one: FAILED"},
      {"a notice after a final one", [](SessionTally& t) { t.OrderStatus(1, 3, 100, 99.5); },
       "order status notices: 10, 0 repeated, 1 after a final one: FAILED"},
      {"a repeated position notice",
       [](SessionTally& t) { t.PositionNotice("DEMO1", "IBM", 280, 85.9); },
       "position notices: 6, 1 repeating the last of their position: FAILED"},
      {"the host told another size",
       [](SessionTally& t) { t.PositionNotice("DEMO1", "IBM", 281, 86); },
       "position IBM: fills 280, host told 281, broker 280: FAILED"},
      {"the broker holds another size",
       [](SessionTally& t) {
         t.BrokerPositions({{"DEMO1", "IBM", 380}, {"DEMO1", "MSFT", 0}});
       },
       "position IBM: fills 280, host told 280, broker 380: FAILED"},
      {"a fill the host was not told of", [](SessionTally& t) { t.OrderStatus(3, 2, 10, 91); },
       "position IBM: fills 290, host told 280, broker 280: FAILED"},
  };
  for (const auto& c : cases) {
    SessionTally tally;
    GoodSession(tally);
    c.spoil(tally);
    EXPECT_FALSE(tally.ChecksHold()) << c.name;
    const std::vector<std::string> lines = tally.Summary();
    EXPECT_THAT(lines, Contains(c.failed_line)) << c.name;
    EXPECT_EQ(lines.back(), "check: FAILED") << c.name;
  }
}

// With no BrokerPositions call, the position line drops its broker part and a line saying the
// broker positions were not listed appears, yet the check still holds.
TEST(SessionTallyTest, UnlistedBrokerPositionsAreSaidAndNotChecked) {
  SessionTally tally;
  tally.OrderSent(1, {.symbol = "IBM", .size = 100});
  tally.OrderStatus(1, 1, 100, 99.5);
  tally.PositionNotice("DEMO1", "IBM", 100, 99.5);
  const std::vector<std::string> lines = tally.Summary();
  EXPECT_THAT(lines, Contains("position IBM: fills 100, host told 100: ok"));
  EXPECT_THAT(lines, Contains(HasSubstr("broker positions: not listed")));
  EXPECT_TRUE(tally.ChecksHold());
}

}  // namespace
}  // namespace vxhost
