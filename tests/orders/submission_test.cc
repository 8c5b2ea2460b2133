// Host orders through the request queue to the simulated brokerage: the
// pump's conditions, the translations sent, and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "com/com_error.h"
#include "orders_fixture.h"

namespace orders::testing {
namespace {

using ::testing::HasSubstr;

TEST_F(OrdersTest, AMarketBuyIsSentOnceAndReachesTheHostFilled) {
  Ready();
  Place(1);
  // Placing only queues the order; nothing reaches the broker until Run drives the queue.
  EXPECT_EQ(orders->RequestQueueSize(), 1u);
  EXPECT_EQ(Order(1).Account, "DEMO1");  // the default account
  Run(500);
  const auto order = Order(1);
  EXPECT_EQ(order.Status, kStatusFilled);
  EXPECT_EQ(order.FillSize, 100);
  // The market buy fills at the simulator's price, which is only checked to be above 100.
  EXPECT_GT(order.FillPrice, 100.0);
  EXPECT_FALSE(order.BrokerToken.empty());
  EXPECT_FALSE(order.BrokerOrderNumber.empty());
  EXPECT_EQ(orders->ProcessedOrderCount(), 1);
  EXPECT_TRUE(orders->RequestQueueEmpty());
  EXPECT_THAT(LastNoticeFor(1), HasSubstr("OnOrderStatusUpdate(1, true, 1, 100, "));
  EXPECT_EQ(sim->Positions().size(), 1u);  // sent once
  EXPECT_EQ(sim->Positions()[0].quantity, 100);
}

TEST_F(OrdersTest, OrdersPlacedWhileDisconnectedAreSentInPlacementOrderAfterTheLogin) {
  // Ids are placed as 3, 1, 2, and the working orders must follow that placement order, not id
  // order.
  for (std::int32_t id : {3, 1, 2}) {
    Place(id, {.symbol = "IBM", .modifier = 1, .price = 50});
  }
  h.messages.Dispatch(server::kMsgWorkRequestQueue, 0, 0);  // not connected: left queued
  EXPECT_EQ(orders->RequestQueueSize(), 3u);
  Ready();
  Run(500);
  const auto working = sim->WorkingOrders();
  ASSERT_EQ(working.size(), 3u);
  EXPECT_EQ(working[0].order_number, Order(3).BrokerOrderNumber);
  EXPECT_EQ(working[1].order_number, Order(1).BrokerOrderNumber);
  EXPECT_EQ(working[2].order_number, Order(2).BrokerOrderNumber);
  EXPECT_EQ(orders->ProcessedOrderCount(), 3);
}

// Each condition of a usable broker holds the queue; the order goes once the
// condition clears.
TEST_F(OrdersTest, EachBrokerConditionHoldsTheQueue) {
  // Each case pairs a way to take one condition down with the way to restore it.
  struct Case {
    const char* name;
    std::function<void()> take_down;
    std::function<void()> bring_up;
  };
  const std::vector<Case> cases = {
      {"order server", [&] { ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, false).ok()); },
       [&] { ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, true).ok()); }},
      {"permission server",
       [&] { ASSERT_TRUE(sim->SetServerUp(brokersdk::kPermServer, false).ok()); },
       [&] { ASSERT_TRUE(sim->SetServerUp(brokersdk::kPermServer, true).ok()); }},
      {"internet", [&] { sim->CutInternet(); }, [&] { sim->RestoreInternet(); }},
  };
  Ready();
  std::int32_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.take_down();
    // Run(3000) lets the session see the outage before the order is placed, so the order is held
    // rather than refused by the broker.
    Run(3000);
    // Mark records the current position among posted messages, so CountPosts counts only posts
    // made after it.
    const std::size_t mark = Mark();
    Place(++id, {.modifier = 1, .price = 50});
    Run(1000);
    // An empty token shows the order was never sent while the condition held.
    EXPECT_EQ(Order(id).BrokerToken, "");
    EXPECT_EQ(orders->RequestQueueSize(), 1u);
    EXPECT_GE(CountPosts(server::kMsgWorkRequestQueue, mark), 4);  // polls every 250 ms
    c.bring_up();
    // After the condition clears, the queue drains and the order is sent and left open.
    Run(30000, 250);
    EXPECT_TRUE(orders->RequestQueueEmpty());
    EXPECT_NE(Order(id).BrokerOrderNumber, "");
    EXPECT_EQ(Order(id).Status, kStatusOpen);
  }
}

TEST_F(OrdersTest, RefusalsRecordTheOrderRejectedAndSendNothing) {
  Ready();
  struct Case {
    const char* name;
    Terms terms;
    std::string log;
  };
  // Sizes below 1 and non-finite prices are refused before anything is queued. Ids 1 to 4 follow
  // the order of the cases, which is why each log line names its own id.
  const std::vector<Case> cases = {
      {"size 0", {.size = 0}, "Order 1 size must be 1 or more"},
      {"negative size", {.size = -5}, "Order 2 size must be 1 or more"},
      {"price NaN", {.modifier = 1, .price = std::nan("")}, "Order 3 price is not a number"},
      {"price infinite",
       {.modifier = 1, .price = std::numeric_limits<double>::infinity()},
       "Order 4 price is not a number"},
  };
  std::int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(++id, c.terms);
    Run(100);
    EXPECT_EQ(Order(id).Status, kStatusRejected);
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines().back(), c.log);
    // 8 is one of the codes StatusText shows as "Rejected", with zero fill size and price.
    EXPECT_THAT(LastNoticeFor(id), HasSubstr("(" + std::to_string(id) + ", true, 8, 0, 0)"));
  }
  EXPECT_TRUE(sim->WorkingOrders().empty());
  EXPECT_TRUE(sim->Positions().empty());
  // These refusals are not counted as processed orders.
  EXPECT_EQ(orders->ProcessedOrderCount(), 0);
}

TEST_F(OrdersTest, ADuplicateReferenceIdIsRejectedWithoutTouchingTheFirstOrder) {
  Ready();
  Place(7, {.modifier = 1, .price = 50});
  Run(200);
  const auto first = Order(7);
  // This second placement is a market order for 500. Empty positions show it never reached the
  // broker.
  Place(7, {.size = 500});
  Run(200);
  EXPECT_EQ(sim->WorkingOrders().size(), 1u);
  EXPECT_TRUE(sim->Positions().empty());
  EXPECT_EQ(Order(7).BrokerOrderNumber, first.BrokerOrderNumber);
  EXPECT_EQ(Order(7).Status, kStatusOpen);
  base::MutexLock lock(orders->book().OrderBookLock);
  // Both records are kept, as in the book's own duplicate test. The second, at position 1, holds
  // the rejection, while lookups by 7 still return the first.
  ASSERT_EQ(orders->book().Count(), 2);
  EXPECT_EQ(orders->book().ItemAt(1)->Status, kStatusRejected);
}

TEST_F(OrdersTest, ArgumentErrorsChangeNothing) {
  Ready();
  // A negative reference id, an array as the symbol, or an array as the account each throws before
  // any record is added or anything is queued.
  EXPECT_THROW(Place(-1), com::ComError);
  EXPECT_THROW(orders->NewOrder(com::Variant(std::vector<std::string>{"IBM"}), "", 2, "", 0, 0, 0,
                                100, 0, 5, com::Variant::Missing()),
               com::ComError);
  EXPECT_THROW(Place(6, {.account = com::Variant(std::vector<std::int32_t>{1})}), com::ComError);
  Run(200);
  base::MutexLock lock(orders->book().OrderBookLock);
  EXPECT_EQ(orders->book().Count(), 0);
  EXPECT_TRUE(orders->RequestQueueEmpty());
}

TEST_F(OrdersTest, SettingsThatRefuseOrdersAtOnce) {
  Ready();
  h.settings.AcceptOrders = false;
  Place(1);
  Run(100);
  EXPECT_EQ(Order(1).Status, kStatusRejected);
  // The notice's lookup answers "not found" while orders are refused.
  EXPECT_EQ(LastNoticeFor(1), "OnOrderStatusUpdate(1, false, 4, 0, 0)");

  h.settings.AcceptOrders = true;
  // With holding off and the outage already seen, a new order is rejected at once instead of
  // queued.
  h.settings.MBOrdersOnHoldDuringDisconnect = false;
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, false).ok());
  Run(3000);
  Place(2);
  Run(100);
  EXPECT_EQ(Order(2).Status, kStatusRejected);
  EXPECT_TRUE(orders->RequestQueueEmpty());
  EXPECT_TRUE(sim->Positions().empty());
}

TEST_F(OrdersTest, TranslationFailuresAndBrokerRefusalsAreLoggedAndThePumpGoesOn) {
  Ready();
  struct Case {
    std::int32_t id;
    Terms terms;
    std::int32_t status;
    std::vector<std::string> log;
  };
  // Type 9, modifier 4 and time frame -1 have no broker translation, so they end as errors. An
  // unknown account is refused by the broker and logs two lines.
  const std::vector<Case> cases = {
      {12, {.type = 9}, kStatusError, {"Order 12 buy/sell info missing"}},
      {13, {.modifier = 4}, kStatusError, {"Order 13 order modifier info missing"}},
      {14, {.time_frame = -1}, kStatusError, {"Order 14 order timeframe info missing"}},
      {15,
       {.account = "NOPE"},
       kStatusRejected,
       {"Order 15 transmit error", " unknown account NOPE"}},
  };
  for (const Case& c : cases) Place(c.id, c.terms);
  // An unknown symbol is also refused by the broker and logged as a transmit error.
  Place(16, {.symbol = "NOSUCH"});
  // Order 17, placed after every failure, still fills, so no failure stops the queue.
  Place(17);
  Run(500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Order(c.id).Status, c.status);
    for (const auto& line : c.log) EXPECT_THAT(LogLines(), ::testing::Contains(line));
    EXPECT_THAT(LastNoticeFor(c.id), HasSubstr(", true, " + std::to_string(c.status) + ", 0, 0)"));
  }
  EXPECT_EQ(Order(16).Status, kStatusRejected);
  EXPECT_THAT(LogLines(), ::testing::Contains("Order 16 transmit error"));
  EXPECT_EQ(Order(17).Status, kStatusFilled);
  // All six orders, failed or not, count as processed.
  EXPECT_EQ(orders->ProcessedOrderCount(), 6);
}

TEST_F(OrdersTest, StopAndForexOrdersAreSentWithTheConfiguredCodes) {
  Ready();
  // With StopToStopLimit on, a sell stop is sent as a stop-limit at the same price 60; with it
  // off, it is sent as a plain stop.
  h.settings.StopToStopLimit = true;
  Place(1, {.type = 1, .modifier = 2, .price = 60});  // a sell stop far below the market
  Run(300);
  h.settings.StopToStopLimit = false;
  Place(2, {.type = 1, .modifier = 2, .price = 60});
  // A forex order with time frame 0 is sent good-till-cancel while MBForexTIFAuto is on, and as a
  // day order once it is off. The stock stop stays a day order.
  Place(3, {.symbol = "EUR/USD", .modifier = 1, .price = 0.5, .sym_type = 7});
  Run(300);
  h.settings.MBForexTIFAuto = false;
  Place(4, {.symbol = "EUR/USD", .modifier = 1, .price = 0.5, .sym_type = 7});
  Run(300);
  const auto stop_limit = OpenOrder(1);
  const auto stop = OpenOrder(2);
  const auto forex_auto = OpenOrder(3);
  const auto forex_day = OpenOrder(4);
  ASSERT_TRUE(stop_limit && stop && forex_auto && forex_day);
  EXPECT_EQ(stop_limit->OrderType(), brokersdk::kOrderTypeStopLimit);
  EXPECT_EQ(stop->OrderType(), brokersdk::kOrderTypeStop);
  EXPECT_EQ(stop_limit->Price(), 60);
  EXPECT_EQ(forex_auto->TimeInForce(), brokersdk::kTifGoodTillCancel);
  EXPECT_EQ(forex_day->TimeInForce(), brokersdk::kTifDay);
  EXPECT_EQ(stop->TimeInForce(), brokersdk::kTifDay);
}

// The broker may refuse a request for being away before the session has
// seen it go (within about a second and a half of an outage): a cancel is
// kept and sent once the broker is back, never lost.
TEST_F(OrdersTest, ACancelTheBrokerRefusedForBeingAwayIsSentWhenItReturns) {
  Ready();
  Place(1, {.modifier = 1, .price = 50});
  Run(300);
  ASSERT_FALSE(Order(1).BrokerOrderNumber.empty());
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, false).ok());  // not seen yet
  orders->CancelOrder(1);
  // Working the queue before any Run gives the session no time to see the outage, so the broker
  // refuses the cancel and the cancel is held.
  h.messages.Dispatch(server::kMsgWorkRequestQueue, 0, 0);
  EXPECT_EQ(orders->RequestQueueSize(), 1u);
  EXPECT_THAT(LogLines(),
              ::testing::Contains("Cancel of order 1 held: Order server is not connected"));
  // Run(2000) lets the session see the outage before the server returns.
  Run(2000);
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, true).ok());
  Run(30000, 250);
  EXPECT_TRUE(orders->RequestQueueEmpty());
  EXPECT_TRUE(sim->WorkingOrders().empty());
  EXPECT_EQ(Order(1).Status, kStatusCancelled);
  EXPECT_EQ(LastNoticeFor(1), "OnOrderStatusUpdate(1, true, 3, 0, 0)");
}

struct AwayCase {
  const char* name;
  // When true, the refused order is held in the queue; when false, it is rejected.
  bool hold;  // MBOrdersOnHoldDuringDisconnect
  std::int32_t status;
  std::vector<std::string> log;
};

class BrokerAwayTest : public OrdersTest, public ::testing::WithParamInterface<AwayCase> {};

// An order the broker refused for being away is held like one placed after
// the outage was seen, when orders are held; otherwise it is rejected.
TEST_P(BrokerAwayTest, AnOrderTheBrokerRefusedForBeingAwayIsHeldOrRejected) {
  const AwayCase& c = GetParam();
  Ready();
  h.settings.MBOrdersOnHoldDuringDisconnect = c.hold;
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, false).ok());  // not seen yet
  Place(1, {.modifier = 1, .price = 50});
  // Worked before the session sees the outage, so the broker itself refuses the order.
  h.messages.Dispatch(server::kMsgWorkRequestQueue, 0, 0);
  EXPECT_THAT(LogLines(), ::testing::IsSupersetOf(c.log));
  Run(2000);
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, true).ok());
  Run(30000, 250);
  EXPECT_EQ(Order(1).Status, c.status);
  // A held order is sent once the server is back and stays working; a rejected one never is.
  // Either way it counts once as processed.
  EXPECT_EQ(sim->WorkingOrders().size(), c.hold ? 1u : 0u);
  EXPECT_EQ(orders->ProcessedOrderCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Holding, BrokerAwayTest,
    ::testing::Values(
        AwayCase{"On", true, kStatusOpen, {"Order 1 held: Order server is not connected"}},
        AwayCase{"Off",
                 false,
                 kStatusRejected,
                 {"Order 1 transmit error", " Order server is not connected"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orders::testing
