/*
 * Drives the simulated broker end to end through its SDK. Orders are submitted, time is advanced,
 * and prices, fills and outages are forced through the simulator's control calls; each test then
 * checks the recorded events and the collections it reads back. OrdersTest logs on in SetUp and
 * adds helpers that place an order and wait past the acknowledgement, set TEST's inside market,
 * and build limit orders. RetentionTest rebuilds the same fixture with small limits on how many
 * orders and history records are kept. Because events reach the recorder only as the loop or Run
 * advances, most checks come after one of them.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "sim_fixture.h"

namespace brokersim::testing {
namespace {

using namespace brokersdk;
using Lines = std::vector<std::string>;

// Uses the sim, loop, clock, recorder and SDK objects that SimTest provides, and starts every test
// logged on.
class OrdersTest : public SimTest {
 protected:
  using SimTest::SimTest;
  void SetUp() override { LogOn(); }

  // Submits and runs past the broker's latency; returns the order number.
  std::string Place(const SubmitArgs& args) {
    std::string refusal;
    const std::string token = Submit(args, &refusal);
    // EXPECT rather than ASSERT: a refusal fails the test and shows its text, but it does not stop
    // the helper.
    EXPECT_FALSE(token.empty()) << refusal;
    // 60 ms is the wait the tests use to get past the broker's acknowledgement; in the first test
    // the market order has no history until this run.
    Run(60);
    return LastOrderNumber();
  }
  // The 0 passed as the last price keeps the last price, as the control refusal message says, and
  // the loop run delivers any fills or quotes the new prices cause.
  void Prices(double bid, double ask, std::int32_t bid_size = 500, std::int32_t ask_size = 500) {
    ASSERT_TRUE(sim->SetPrices("TEST", bid, ask, 0, bid_size, ask_size));
    loop.RunUntilIdle();
  }
  // Fields not set here keep the SubmitArgs defaults, which the other tests show to be a 100-share
  // market buy of TEST for DEMO1.
  SubmitArgs Limit(std::int32_t side, std::int32_t quantity, double price,
                   std::int32_t tif = kTifDay) {
    SubmitArgs a;
    a.side = side;
    a.quantity = quantity;
    a.order_type = kOrderTypeLimit;
    a.price = price;
    a.tif = tif;
    return a;
  }
  std::shared_ptr<IMbtPosition> PositionOf(const std::string& account, const std::string& symbol) {
    return orders->GetPositions()->Find(account, symbol);
  }
};

// The first accepted submission gets token T1 and order number 1000001. Its submit event arrives
// on the first loop run, and the execution, at the 100.01 ask, only after Run(60).
TEST_F(OrdersTest, MarketOrderFillsAtTheTouchAfterItsAcknowledgement) {
  std::string refusal;
  const std::string token = Submit({}, &refusal);
  ASSERT_EQ(token, "T1") << refusal;
  loop.RunUntilIdle();
  EXPECT_EQ(recorder.lines, (Lines{"submit T1 1000001 TEST DEMO1 10000 100 10031"}));
  Run(60);
  EXPECT_EQ(recorder.lines, (Lines{"submit T1 1000001 TEST DEMO1 10000 100 10031",
                                   "history 1000001 Executed 100 @ 100.01",
                                   "position added DEMO1 TEST 0@0 100@100.01"}));
  EXPECT_EQ(recorder.histories[0]->Token(), "T1");
  EXPECT_EQ(orders->GetOpenOrders()->Count(), 0);
  auto account = orders->GetAccounts()->Find("DEMO1");
  EXPECT_EQ(account->TradesToday(kAllSides), 1);
  EXPECT_EQ(account->TradesToday(kSideSell), 0);
  EXPECT_EQ(account->SharesToday(kAllSides), 100);
  // Cash paid 10001; the position is marked at its own trade (100.01).
  EXPECT_NEAR(account->CurrentEquity(), 100000.0, 1e-6);
}

TEST_F(OrdersTest, AnExecutionIsQuotedAndPrintedLikeAnyTrade) {
  // TEST does not tick by itself, so only the fill can move its level one.
  quotes->AdviseSymbol(&recorder, "TEST", kAdviseLevelOne | kAdviseTimeAndSales);
  Prices(99.99, 100.01, 500, 300);
  recorder.Clear();
  Place({.quantity = 100});
  // The ask size of 300 less the 100 filled leaves 200 on the quote, which also carries the fill
  // as the last price.
  EXPECT_EQ(recorder.With("quote"), (Lines{"quote TEST 99.99/100.01 100.01 500x200"}));
  EXPECT_EQ(recorder.With("print"), (Lines{"print TEST 100.01 100"}));
  ASSERT_EQ(recorder.quotes.size(), 1u);
  EXPECT_EQ(recorder.quotes[0].volume, 100);
}

TEST_F(OrdersTest, LargeMarketOrderFillsInPartsAsTheTouchRefreshes) {
  Prices(99.99, 100.01, 500, 300);
  // The ask shows only 300, so 300 of the 1000 fill at 100.01 and 700 keep working.
  const std::string number = Place({.quantity = 1000});
  // Each refresh fills at most the new ask size: 500 at 100.02, then the last 200 of the 1000
  // offered at 100.03.
  Prices(100.01, 100.02, 500, 500);
  Prices(100.02, 100.03, 500, 1000);
  EXPECT_EQ(HistoryLines(), (Lines{"history " + number + " Executed 300 @ 100.01",
                                   "history " + number + " Executed 500 @ 100.02",
                                   "history " + number + " Executed 200 @ 100.03"}));
  auto position = PositionOf("DEMO1", "TEST");
  ASSERT_TRUE(position);
  EXPECT_EQ(position->IntradayQuantity(), 1000);
  // Average of the three fills: (30003 + 50010 + 20006) / 1000 = 100.019.
  EXPECT_NEAR(position->IntradayPrice(), (300 * 100.01 + 500 * 100.02 + 200 * 100.03) / 1000, 1e-9);
  EXPECT_EQ(recorder.With("position added").size(), 1u);
  // The first fill adds the position, and the two later fills update it.
  EXPECT_EQ(recorder.With("position updated").size(), 2u);
}

TEST_F(OrdersTest, LimitOrdersRestUntilTheMarketCrossesAndFillAtTheBetterPrice) {
  const std::string buy = Place(Limit(kSideBuy, 100, 99.50));
  const std::string sell = Place(Limit(kSideSell, 100, 100.50));
  EXPECT_TRUE(HistoryLines().empty());
  EXPECT_EQ(orders->GetOpenOrders()->Count(), 2);
  // An ask of 99.45 crosses the 99.50 buy limit, which fills at the better price, the ask.
  Prices(99.40, 99.45);
  // Likewise, a bid of 100.55 crosses the 100.50 sell limit, which fills at the bid.
  Prices(100.55, 100.60);
  EXPECT_EQ(HistoryLines(), (Lines{"history " + buy + " Executed 100 @ 99.45",
                                   "history " + sell + " Executed 100 @ 100.55"}));
}

TEST_F(OrdersTest, StopOrdersTriggerAtTheirStopAndStopLimitsThenWaitForTheLimit) {
  SubmitArgs stop;
  stop.order_type = kOrderTypeStop;
  stop.stop_price = 100.50;
  stop.price = 100.50;
  const std::string buy_stop = Place(stop);
  SubmitArgs stop_limit;
  stop_limit.side = kSideSell;
  stop_limit.order_type = kOrderTypeStopLimit;
  stop_limit.stop_price = 99.50;
  stop_limit.price = 99.40;
  const std::string sell_stop_limit = Place(stop_limit);
  EXPECT_TRUE(HistoryLines().empty());
  EXPECT_EQ(recorder.submitted[0]->Price(), 100.50) << "a stop order's price is its stop";

  Prices(100.45, 100.50);  // the buy stop is reached
  Prices(99.25, 99.30);    // the sell stop triggers, but the bid is below the limit
  // The buy stop filled at its 100.50 stop. The sell stop limit triggered at a bid of 99.25 but
  // does not fill below its 99.40 limit.
  EXPECT_EQ(HistoryLines(), (Lines{"history " + buy_stop + " Executed 100 @ 100.5"}));
  // The bid reaching 99.40 lets the already triggered sell fill at its limit.
  Prices(99.40, 99.42);
  EXPECT_EQ(HistoryLines().back(), "history " + sell_stop_limit + " Executed 100 @ 99.4");
}

TEST_F(OrdersTest, SubmissionRefusesInvalidArguments) {
  struct Case {
    SubmitArgs args;
    std::string refusal;
  };
  SubmitArgs base;
  std::vector<Case> cases;
  // Each case copies the defaults and changes one field, so each refusal below comes from that
  // field alone.
  auto add = [&](auto change, std::string refusal) {
    SubmitArgs a = base;
    change(a);
    cases.push_back({a, std::move(refusal)});
  };
  add([](SubmitArgs& a) { a.side = 10003; }, "Invalid buy/sell code 10003");
  add([](SubmitArgs& a) { a.quantity = 0; }, "Invalid quantity 0");
  add([](SubmitArgs& a) { a.quantity = -5; }, "Invalid quantity -5");
  add([](SubmitArgs& a) { a.tif = 10009; }, "Invalid time in force code 10009");
  add([](SubmitArgs& a) { a.order_type = 10034; }, "Invalid order type code 10034");
  add([](SubmitArgs& a) { a.capacity = 0; }, "Invalid capacity code 0");
  add([](SubmitArgs& a) { a.handling = 1; }, "Invalid handling code 1");
  add([](SubmitArgs& a) { a.order_type = kOrderTypeLimit; }, "Invalid limit price");
  add([](SubmitArgs& a) { a.order_type = kOrderTypeStop; }, "Invalid stop price");
  add([](SubmitArgs& a) { a.account = "NOBODY"; }, "Invalid account");
  add([](SubmitArgs& a) { a.route = ""; }, "Route missing");
  add([](SubmitArgs& a) { a.route = "XYZ"; }, "Unknown route XYZ");
  add([](SubmitArgs& a) { a.symbol = "/ZZZ99"; }, "Unknown symbol /ZZZ99");
  add([](SubmitArgs& a) { a.symbol = ""; }, "Unknown symbol ");
  // A refusal comes back at once, as an empty token together with the reason.
  for (const Case& c : cases) {
    std::string refusal;
    EXPECT_EQ(Submit(c.args, &refusal), "");
    EXPECT_EQ(refusal, c.refusal);
  }
  Run(100);
  // Refused submissions raise no events, even after time passes.
  EXPECT_TRUE(recorder.lines.empty());
  // The token is T1 again: none of the fourteen refusals took a token, and the lowercase route is
  // accepted.
  EXPECT_EQ(Submit({.route = "arca"}), "T1") << "routes compare without case";
}

TEST_F(OrdersTest, OrdersTheBrokerCannotWorkAreRejectedAfterTheAcknowledgement) {
  // DEMO2 has 50000 of cash, so 200000 of buying power.
  const std::string too_big = Place({.quantity = 2500, .account = "DEMO2"});
  const std::string index = Place({.symbol = "$SPX"});
  // The first recorded line is a submit: these refusals come after the acknowledgement, unlike the
  // argument refusals above.
  EXPECT_EQ(recorder.lines[0].rfind("submit", 0), 0u);
  EXPECT_EQ(HistoryLines(), (Lines{"history " + too_big + " Order Reject 2500 @ 0",
                                   "history " + index + " Order Reject 100 @ 0"}));
  EXPECT_EQ(recorder.histories[0]->Message(), "Insufficient buying power");
  EXPECT_EQ(recorder.histories[1]->Message(), "Symbol is not tradable");
  // Within the buying power it goes through; reducing a position needs none.
  Place({.quantity = 1900, .account = "DEMO2"});
  // With 5000 shown on each side, the 1900-share sell fits within the bid size.
  Prices(99.99, 100.01, 5000, 5000);
  Place({.side = kSideSell, .quantity = 1900, .account = "DEMO2"});
  // Selling the whole position needs no buying power and leaves a quantity of zero.
  EXPECT_EQ(PositionOf("DEMO2", "TEST")->IntradayQuantity(), 0);
}

TEST_F(OrdersTest, CancelEndsAWorkingOrderWithWhatRemains) {
  Prices(99.99, 100.01, 500, 300);
  // Against an ask of 300, the 1000-share market order fills 300 and keeps 700 working.
  const std::string partial = Place({.quantity = 1000});
  const std::string resting = Place(Limit(kSideBuy, 100, 99.00));
  std::string message;
  com::VariantBool accepted = com::VARIANT_FALSE;
  // Accepted means the cancel was taken, not that it is done. The cancellations appear after
  // Run(60) with the remaining quantity and the order's price, which is 0 for a market order.
  orders->CancelBrokerOrder(partial, message, accepted);
  EXPECT_EQ(accepted, com::VARIANT_TRUE);
  orders->CancelBrokerOrder(resting, message, accepted);
  Run(60);
  EXPECT_EQ(HistoryLines(), (Lines{"history " + partial + " Executed 300 @ 100.01",
                                   "history " + partial + " Order Cancelled 700 @ 0",
                                   "history " + resting + " Order Cancelled 100 @ 99"}));
  // A cancel of an order that has ended is answered in its history.
  orders->CancelBrokerOrder(resting, message, accepted);
  EXPECT_EQ(accepted, com::VARIANT_TRUE);
  Run(60);
  EXPECT_EQ(HistoryLines().back(), "history " + resting + " Cancel Reject 0 @ 99");
  // An unknown number is refused at once instead of being answered in a history.
  orders->CancelBrokerOrder("999", message, accepted);
  EXPECT_EQ(accepted, com::VARIANT_FALSE);
  EXPECT_EQ(orders->GetOpenOrders()->Count(), 0);
}

// A history record has one identity: the same in the event that announced it
// and in the broker's list, and no other record's.
TEST_F(OrdersTest, EachHistoryRecordKeepsItsIdentityInTheEventAndInTheList) {
  Prices(99.99, 100.01, 100, 100);
  Place({.quantity = 150});  // 100, then the rest when the market refreshes
  Prices(99.99, 100.01, 100, 100);
  Place({});
  const auto histories = orders->GetOrderHistories();
  // The list and the recorded events hold the same records: two executions for the 150-share order
  // and one for the second order.
  ASSERT_EQ(static_cast<std::size_t>(histories->Count()), recorder.histories.size());
  std::set<std::string> ids;
  for (std::int32_t i = 0; i < histories->Count(); ++i) {
    const std::string id = histories->Item(i)->RecordId();
    EXPECT_EQ(id, recorder.histories[static_cast<std::size_t>(i)]->RecordId());
    // Records are compared by position, so the list keeps the order in which the events were
    // raised.
    EXPECT_TRUE(ids.insert(id).second) << id << " given twice";
  }
  EXPECT_EQ(ids.size(), 3u);
}

TEST_F(OrdersTest, CancelRacingAFillLosesWithACancelReject) {
  ASSERT_EQ(Submit({}), "T1");
  std::string message;
  com::VariantBool accepted = com::VARIANT_FALSE;
  // 10 ms is short of the 60 ms wait used elsewhere, so the order is still working when the cancel
  // arrives.
  Run(10);
  orders->CancelBrokerOrder(LastOrderNumber(), message, accepted);  // accepted: still working
  EXPECT_EQ(accepted, com::VARIANT_TRUE);
  // The fill lands first, and the cancel then finds nothing left, so it is answered with a Cancel
  // Reject for 0 shares.
  Run(100);
  EXPECT_EQ(HistoryLines(), (Lines{"history 1000001 Executed 100 @ 100.01",
                                   "history 1000001 Cancel Reject 0 @ 0"}));
}

TEST_F(OrdersTest, DayOrdersEndAtTheSessionCloseAndGoodTillCancelStays) {
  const std::string day = Place(Limit(kSideBuy, 100, 90.0));
  const std::string gtc = Place(Limit(kSideBuy, 100, 91.0, kTifGoodTillCancel));
  // Six hours less 200000 ms, which stops 200 seconds before the close.
  Run(6 * 3600 * 1000 - 200000, 60000);  // until shortly before 16:00
  EXPECT_TRUE(HistoryLines().empty());
  // The remaining 200 seconds cross 16:00: the day order is cancelled at its price, and the
  // good-till-cancel order stays open.
  Run(200000, 1000);
  EXPECT_EQ(HistoryLines(), (Lines{"history " + day + " Order Cancelled 100 @ 90"}));
  auto open = orders->GetOpenOrders();
  ASSERT_EQ(open->Count(), 1);
  EXPECT_EQ(open->Item(0)->OrderNumber(), gtc);
  EXPECT_EQ(open->Item(0)->TimeInForce(), kTifGoodTillCancel);
}

TEST_F(OrdersTest, DayOrdersEndEvenWhenNoStepFellBetweenTheCloseAndMidnight) {
  // The owner stopped stepping (a machine asleep) from 10:00 to 10:00 the next day.
  const std::string day = Place(Limit(kSideBuy, 100, 90.0));
  const std::string gtc = Place(Limit(kSideBuy, 100, 91.0, kTifGoodTillCancel));
  // A single jump of 24 hours followed by one Step, so no step falls between the close and
  // midnight.
  clock.Advance(24 * 3600 * 1000);
  sim->Step();
  loop.RunUntilIdle();
  EXPECT_EQ(HistoryLines(), (Lines{"history " + day + " Order Cancelled 100 @ 90"}));
  auto open = orders->GetOpenOrders();
  ASSERT_EQ(open->Count(), 1);
  EXPECT_EQ(open->Item(0)->OrderNumber(), gtc);
}

TEST_F(OrdersTest, PositionsKeepOvernightAndTodaysLotsExactThroughFillsBothWays) {
  auto fill = [&](std::int32_t side, std::int32_t quantity, double price) {
    // Limit orders far from the market, filled by hand at the given price.
    const std::string number =
        Place(Limit(side, quantity, side == kSideBuy ? 1.0 : 1000.0, kTifGoodTillCancel));
    // A quantity of 0 fills what remains of the order, as the position checks after each call
    // show.
    ASSERT_TRUE(sim->FillOrder(number, 0, price));
    loop.RunUntilIdle();
  };
  auto account = orders->GetAccounts()->Find("DEMO1");
  fill(kSideBuy, 200, 10.00);
  fill(kSideSell, 50, 12.00);
  EXPECT_EQ(recorder.With("position").back(), "position updated DEMO1 TEST 0@0 150@10");
  // Selling 50 of the 200 bought at 10 for 12 realizes 50 × 2 = 100.
  EXPECT_NEAR(account->RealizedPnlToday(), 100.0, 1e-9);

  // 14 hours crosses midnight, which resets today's realized profit and trade count.
  Run(14 * 3600 * 1000, 60000);  // into the next day: today's lot becomes the overnight lot
  EXPECT_EQ(account->RealizedPnlToday(), 0.0);
  EXPECT_EQ(account->TradesToday(kAllSides), 0);
  auto p = PositionOf("DEMO1", "TEST");
  EXPECT_EQ(p->OvernightQuantity(), 150);
  EXPECT_EQ(p->IntradayQuantity(), 0);

  fill(kSideBuy, 100, 13.00);
  EXPECT_EQ(recorder.With("position").back(), "position updated DEMO1 TEST 150@10 100@13");
  // Selling 300: today's 100 at 13, then the overnight 150 at 10, then 50 short.
  fill(kSideSell, 300, 11.00);
  EXPECT_EQ(recorder.With("position").back(), "position updated DEMO1 TEST 0@0 -50@11");
  // Today's 100 bought at 13 and sold at 11 lose 200, and the overnight 150 bought at 10 gain 150;
  // the last 50 are sold short at 11.
  EXPECT_NEAR(account->RealizedPnlToday(), -200.0 + 150.0, 1e-9);
  fill(kSideBuy, 80, 10.00);  // covers the short (+50) and opens 30 long
  EXPECT_EQ(recorder.With("position").back(), "position updated DEMO1 TEST 0@0 30@10");
  // Covering 50 short from 11 at 10 gains 50, which brings today's −50 back to 0.
  EXPECT_NEAR(account->RealizedPnlToday(), -50.0 + 50.0, 1e-9);
  // Equity is cash plus the position at the mark (the last trade, 10).
  EXPECT_NEAR(account->CurrentEquity(), 100000.0 + 100.0 - 50.0 + 50.0, 1e-6);
}

TEST_F(OrdersTest, ControlReplacesFillsAndRejectsWorkingOrders) {
  const std::string a = Place(Limit(kSideBuy, 100, 99.00));
  // Raises the quantity to 200 and the limit to 99.50, still below the 100.01 ask, so nothing
  // fills.
  EXPECT_TRUE(sim->ReplaceOrder(a, 200, 99.50));
  EXPECT_TRUE(sim->FillOrder(a, 50, 0));  // at the touch (the ask)
  EXPECT_FALSE(sim->ReplaceOrder(a, 50, 99.50)) << "not above what is filled";
  EXPECT_TRUE(sim->RejectOrder(a, "Halted"));
  // The rejected order has ended, so it can no longer be filled.
  EXPECT_FALSE(sim->FillOrder(a, 0, 0));
  EXPECT_FALSE(sim->RejectOrder("nope", "x"));
  loop.RunUntilIdle();
  EXPECT_EQ(HistoryLines(), (Lines{"history " + a + " Successfully Replaced 200 @ 99.5",
                                   "history " + a + " Executed 50 @ 100.01",
                                   "history " + a + " Order Reject 200 @ 99.5"}));
  EXPECT_EQ(recorder.histories.back()->Message(), "Halted");
}

TEST_F(OrdersTest, ControlRefusesPricesRatesAndSymbolsOutsideTheirRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string a = Place(Limit(kSideBuy, 100, 99.00));
  // 1e300 is finite but above the 1e9 ceiling that the refusal messages state.
  for (double price : {nan, inf, -1.0, 1e300}) {
    EXPECT_FALSE(sim->FillOrder(a, 0, price)) << price;
  }
  for (const auto& [bid, ask] :
       {std::pair{99.0, inf}, std::pair{inf, inf}, std::pair{nan, 1.0}, std::pair{1e300, 1e300}}) {
    EXPECT_FALSE(sim->SetPrices("TEST", bid, ask, 0, 0, 0)) << bid << " " << ask;
  }
  EXPECT_FALSE(sim->SetPrices("TEST", 99.0, 99.02, inf, 0, 0));
  // 1e-300 updates a second is below the smallest rate allowed, while 0 freezes the symbol and is
  // accepted.
  EXPECT_FALSE(sim->SetUpdateRate("IBM", 1e-300));
  EXPECT_FALSE(sim->SetUpdateRate("IBM", nan));
  EXPECT_TRUE(sim->SetUpdateRate("IBM", 0));

  int made = 0;
  auto definition = [&made](auto change) {
    SymbolSpec s;
    // Each definition gets a fresh name (NEWA, NEWB and so on), so each refusal comes from the
    // changed field and not from a repeated symbol.
    s.symbol = "NEW" + std::string(1, static_cast<char>('A' + made++));
    change(s);
    return s;
  };
  EXPECT_FALSE(sim->AddSymbol(definition([&](SymbolSpec& s) { s.price = inf; })));
  EXPECT_FALSE(sim->AddSymbol(definition([](SymbolSpec& s) { s.price = 1e300; })));
  EXPECT_FALSE(sim->AddSymbol(definition([&](SymbolSpec& s) { s.tick_size = inf; })));
  EXPECT_FALSE(sim->AddSymbol(definition([](SymbolSpec& s) { s.tick_size = 1e-300; })));
  EXPECT_FALSE(sim->AddSymbol(definition([&](SymbolSpec& s) { s.volatility = nan; })));
  EXPECT_FALSE(sim->AddSymbol(definition([](SymbolSpec& s) { s.lot_size = 1000000000; })));
  EXPECT_FALSE(sim->AddSymbol(definition([](SymbolSpec& s) { s.updates_per_second = 1e-300; })));
  loop.RunUntilIdle();
  // Nothing moved: the order still rests, the inside market is the one set at the start.
  EXPECT_TRUE(HistoryLines().empty());
  QuoteRecord quote;
  ASSERT_TRUE(sim->GetQuote("TEST", quote));
  EXPECT_DOUBLE_EQ(quote.bid, 99.99);
  EXPECT_DOUBLE_EQ(quote.ask, 100.01);
  EXPECT_DOUBLE_EQ(quote.last, 100.0);
  // The eighth definition, NEWH, changes nothing and is accepted.
  EXPECT_TRUE(sim->AddSymbol(definition([](SymbolSpec&) {})));
}

TEST_F(OrdersTest, ReplacementThatCrossesTheMarketFills) {
  const std::string a = Place(Limit(kSideBuy, 100, 99.00));
  // A 100.05 buy limit crosses the 100.01 ask, so the replace is followed by a fill at the ask.
  EXPECT_TRUE(sim->ReplaceOrder(a, 100, 100.05));
  loop.RunUntilIdle();
  EXPECT_EQ(HistoryLines(), (Lines{"history " + a + " Successfully Replaced 100 @ 100.05",
                                   "history " + a + " Executed 100 @ 100.01"}));
}

TEST_F(OrdersTest, OrderFromAnotherApplicationRaisesTheSameEvents) {
  ExternalOrder external;
  external.symbol = "TEST";
  external.side = kSideSellShort;
  external.quantity = 10;
  external.account = "DEMO2";
  // Goes around the SDK's submission, yet the recorder still sees a submit, with token X1, then
  // the fill and the position.
  const base::Result<std::string> placed = sim->PlaceExternalOrder(external);
  ASSERT_TRUE(placed.ok()) << placed.error();
  const std::string number = *placed;
  Run(60);
  // The sell short fills at the 99.99 bid and opens a −10 position.
  EXPECT_EQ(recorder.lines, (Lines{"submit X1 " + number + " TEST DEMO2 10002 10 10031",
                                   "history " + number + " Executed 10 @ 99.99",
                                   "position added DEMO2 TEST 0@0 -10@99.99"}));
  external.account = "NOBODY";
  const base::Result<std::string> refused = sim->PlaceExternalOrder(external);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Unknown account NOBODY");
}

TEST_F(OrdersTest, ReadBracketHoldsACollectionStill) {
  Place(Limit(kSideBuy, 100, 90.0));
  auto open = orders->GetOpenOrders();
  auto histories = orders->GetOrderHistories();
  {
    // While both brackets live, each collection shows what it held when its bracket began: one
    // open order and no history.
    ItemsBracket open_bracket(*open);
    ItemsBracket history_bracket(*histories);
    EXPECT_EQ(open->Count(), 1);
    Place(Limit(kSideBuy, 100, 91.0));
    Place({});  // fills: adds a history record
    EXPECT_EQ(open->Count(), 1);
    EXPECT_EQ(histories->Count(), 0);
  }
  // Once the brackets end, the open list shows both limit orders and the history shows the market
  // order's execution.
  EXPECT_EQ(open->Count(), 2);
  EXPECT_EQ(histories->Count(), 1);
  EXPECT_EQ(histories->Item(0)->Event(), "Executed");
  EXPECT_TRUE(open->Find(recorder.submitted[1]->OrderNumber()));
  EXPECT_FALSE(open->Find("none"));
  EXPECT_THROW(open->Item(5), com::ComError);
}

// A long session keeps only the newest orders and history records.
class RetentionTest : public OrdersTest {
 protected:
  RetentionTest() : OrdersTest(SmallKeep()) {}
  static SimulatorConfig SmallKeep() {
    SimulatorConfig config = TestConfig();
    // At most three finished orders and four history records are kept.
    config.orders_kept = 3;
    config.order_history_capacity = 4;
    return config;
  }
  // Whether the broker still knows `number`: a cancel is taken (an order
  // that has ended gets a "Cancel Reject" in its history) or, once the order
  // left, refused as not found.
  bool Known(const std::string& number) {
    std::string message;
    com::VariantBool accepted = com::VARIANT_FALSE;
    orders->CancelBrokerOrder(number, message, accepted);
    if (com::FromVariantBool(accepted)) return true;
    EXPECT_EQ(message, "Order " + number + " not found");
    return false;
  }
};

TEST_F(RetentionTest, OldestFinishedOrdersAndHistoryRecordsLeaveButWorkingOnesStay) {
  const std::string resting = Place(Limit(kSideBuy, 100, 90.0, kTifGoodTillCancel));
  std::vector<std::string> filled;
  // Five orders in all: the resting order and four market orders that fill.
  for (int i = 0; i < 4; ++i) filled.push_back(Place({}));
  // The oldest working order stays, and holds none of the finished ones.
  EXPECT_FALSE(Known(filled[0]));
  EXPECT_TRUE(Known(filled[1]));
  ASSERT_EQ(orders->GetOpenOrders()->Count(), 1);
  EXPECT_EQ(orders->GetOpenOrders()->Item(0)->OrderNumber(), resting);
  ASSERT_EQ(sim->WorkingOrders().size(), 1u);
  EXPECT_EQ(sim->WorkingOrders()[0].order_number, resting);
  // Adds a fifth history record (four executions plus the replace), which pushes filled[0]'s
  // execution out of the four kept.
  ASSERT_TRUE(sim->ReplaceOrder(resting, 200, 90.5).ok());
  auto histories = orders->GetOrderHistories();
  ASSERT_EQ(histories->Count(), 4);
  EXPECT_EQ(histories->Item(0)->OrderNumber(), filled[1]);
  EXPECT_EQ(histories->Item(3)->OrderNumber(), resting);  // the replace

  ItemsBracket bracket(*histories);
  // The bracket keeps the count at 4, but the record it listed first is gone, so reading that
  // record throws.
  Place({});  // one more record: the locked list's first leaves
  EXPECT_EQ(histories->Count(), 4);
  EXPECT_THROW(histories->Item(0), com::ComError);
  EXPECT_EQ(histories->Item(3)->OrderNumber(), resting);

  std::string message;
  com::VariantBool accepted = com::VARIANT_FALSE;
  orders->CancelBrokerOrder(resting, message, accepted);
  Run(60);
  // Finished at last, the set-aside order leaves; the newest three stay.
  EXPECT_EQ(HistoryLines().back(), "history " + resting + " Order Cancelled 200 @ 90.5");
  EXPECT_FALSE(Known(resting));
  EXPECT_FALSE(Known(filled[1]));
  EXPECT_TRUE(Known(filled[2]));
  EXPECT_EQ(orders->GetOpenOrders()->Count(), 0);
  // The control side no longer finds the forgotten order either.
  EXPECT_EQ(sim->FillOrder(filled[1], 0, 0).error(), "No working order " + filled[1]);
  // Orders keep their numbers and go on working after retirements.
  const std::string later = Place(Limit(kSideBuy, 100, 90.0));
  ASSERT_TRUE(sim->FillOrder(later, 0, 0).ok());
  Run(10);
  EXPECT_EQ(HistoryLines().back(), "history " + later + " Executed 100 @ 100.01");
}

TEST_F(RetentionTest, SetAsideDayOrdersStillEndAtTheSessionClose) {
  const std::string day = Place(Limit(kSideBuy, 100, 90.0));
  const std::string gtc = Place(Limit(kSideBuy, 100, 91.0, kTifGoodTillCancel));
  // Three fills give three finished orders, enough to fill the kept set, so both working orders
  // are held outside it.
  for (int i = 0; i < 3; ++i) Place({});  // both working orders are set aside
  recorder.Clear();
  Run(6 * 3600 * 1000, 60000);  // past 16:00
  EXPECT_EQ(HistoryLines(), (Lines{"history " + day + " Order Cancelled 100 @ 90"}));
  // Once it ends at the close, the day order leaves at once.
  EXPECT_FALSE(Known(day));
  ASSERT_EQ(sim->WorkingOrders().size(), 1u);
  EXPECT_EQ(sim->WorkingOrders()[0].order_number, gtc);
}

TEST_F(RetentionTest, AnOrderEndedBeforeTheBrokerTookItMayLeaveBeforeItsTurnComes) {
  std::vector<std::string> numbers;
  for (int i = 0; i < 4; ++i) {
    // Each submission is acknowledged to the recorder but not yet taken by the broker.
    ASSERT_FALSE(Submit({}).empty());
    loop.RunUntilIdle();
    numbers.push_back(LastOrderNumber());
  }
  // Rejected while pending, the oldest ends and leaves at once; the broker's
  // turn to take it comes after that and must pass it by.
  ASSERT_TRUE(sim->RejectOrder(numbers[0], "Halted").ok());
  EXPECT_FALSE(Known(numbers[0]));
  Run(60);
  const Lines history = HistoryLines();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0], "history " + numbers[0] + " Order Reject 100 @ 0");
  // The other three orders still fill when the broker's turn comes.
  EXPECT_EQ(history[3], "history " + numbers[3] + " Executed 100 @ 100.01");
}

TEST_F(OrdersTest, OrdersWaitWhileTheOrderServerIsDownAndWorkWhenItReturns) {
  Prices(99.99, 100.01);
  ASSERT_FALSE(Submit({}).empty());
  // Taken down before the 60 ms acknowledgement has passed.
  ASSERT_TRUE(sim->SetServerUp(kOrderServer, false).ok());
  Run(500);
  EXPECT_TRUE(HistoryLines().empty());
  ASSERT_TRUE(sim->SetServerUp(kOrderServer, true).ok());
  // After the server returns, the waiting order is worked, and Run(1100) gives its fill time to
  // arrive.
  Run(1100);
  EXPECT_EQ(HistoryLines(), (Lines{"history 1000001 Executed 100 @ 100.01"}));
}

// What happens to an order while the order server is down reaches the client
// only through the histories and open orders it reads when it reconnects; an
// event still on its way when the server goes down is lost too.
TEST_F(OrdersTest, EventsOfAnOrderServerOutageAreLostButItsHistoryKeepsThem) {
  Prices(99.99, 100.01);
  const std::string resting = Place(Limit(kSideBuy, 100, 90.0));
  const std::string late = Place(Limit(kSideBuy, 100, 91.0));
  recorder.Clear();
  ASSERT_TRUE(sim->FillOrder(late, 40, 91.0).ok());  // raised, not yet delivered
  ASSERT_TRUE(sim->SetServerUp(kOrderServer, false).ok());
  // This fill happens while the server is down, so its event is never delivered.
  ASSERT_TRUE(sim->FillOrder(resting, 0, 90.0).ok());
  Run(500);
  EXPECT_TRUE(HistoryLines().empty());
  ASSERT_TRUE(sim->SetServerUp(kOrderServer, true).ok());
  Run(500);
  // The server coming back does not replay the lost events.
  EXPECT_TRUE(HistoryLines().empty());
  const auto histories = orders->GetOrderHistories();
  ASSERT_EQ(histories->Count(), 2);
  EXPECT_EQ(histories->Item(0)->OrderNumber(), late);
  EXPECT_EQ(histories->Item(1)->OrderNumber(), resting);
  ASSERT_EQ(orders->GetOpenOrders()->Count(), 1);
  // The late order's 40-share partial fill shows only in the open order read now.
  EXPECT_EQ(orders->GetOpenOrders()->Item(0)->SharesFilled(), 40);
}

}  // namespace
}  // namespace brokersim::testing

namespace brokersim::testing {
namespace {

TEST_F(OrdersTest, ControlRefusalsSayWhyAndChangeNothing) {
  LogOn();
  // A 100-share buy limit at 90, below the market, so it rests.
  const std::string token = Submit({.quantity = 100, .price = 90.0, .order_type = kOrderTypeLimit});
  ASSERT_FALSE(token.empty());
  Run(60);
  const std::string number = LastOrderNumber();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::function<base::Status()> call;
    std::string message;
  } cases[] = {
      {[&] { return sim->SetServerUp(3, false); },
       "Unknown server index 3 (0 quote, 1 permission, 2 order server)"},
      {[&] { return sim->FillOrder("999", 0, 0); }, "No working order 999"},
      {[&] { return sim->FillOrder(number, -1, 0); }, "The quantity must not be negative"},
      {[&] { return sim->FillOrder(number, 0, inf); },
       "The price must be 0 (at the touch) or above 0 and at most 1e9"},
      {[&] { return sim->ReplaceOrder(number, 0, 91.0); },
       "The quantity must be above the 0 already filled and at most 10000000"},
      {[&] { return sim->ReplaceOrder(number, 100, std::nan("")); },
       "The price must be a finite number from 0 to 1e9"},
      {[&] { return sim->RejectOrder("999", "no"); }, "No working order 999"},
      {[&] { return sim->SetPrices("NOSUCH", 1, 2, 0, 0, 0); }, "Unknown symbol NOSUCH"},
      {[&] { return sim->SetPrices("TEST", 100.02, 100.01, 0, 0, 0); },
       "The market is crossed: the ask is below the bid"},
      {[&] { return sim->SetPrices("TEST", std::nan(""), 100.01, 0, 0, 0); },
       "Prices must be finite, above 0 and at most 1e9 (a last price of 0 keeps the last)"},
      {[&] { return sim->SetUpdateRate("TEST", -1); },
       "The update rate must be 0 (frozen) or a finite rate of at least one per million seconds"},
      {[&] { return sim->SetDefaultAccount("NOBODY"); }, "Unknown account NOBODY"},
  };
  for (const Case& c : cases) {
    const base::Status status = c.call();
    // ASSERT stops at the first call that unexpectedly succeeds, because later cases would then
    // start from a changed order.
    ASSERT_FALSE(status.ok()) << c.message;
    EXPECT_EQ(status.error(), c.message);
  }
  // None of the refused calls changed anything: after time passes, the order still works in full
  // at 90.
  Run(60);
  EXPECT_TRUE(HistoryLines().empty());
  const auto working = sim->WorkingOrders();
  ASSERT_EQ(working.size(), 1u);
  EXPECT_EQ(working[0].order_number, number);
  EXPECT_EQ(working[0].open_quantity, 100);
  EXPECT_DOUBLE_EQ(working[0].price, 90.0);
}

}  // namespace
}  // namespace brokersim::testing
