// The broker's order events on working orders: fills with average prices,
// cancels, rejects, replaces, external orders, and the resynchronisation
// after the order server returns; what the host is told always matches the
// broker: no fill taken back or counted twice, no answer left out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "orders_fixture.h"

namespace orders::testing {
namespace {

using ::testing::HasSubstr;

class BrokerEventsTest : public OrdersTest {
 protected:
  // Places a buy limit far below the market and runs until it works.
  std::string Working(std::int32_t ref_id, std::int32_t size = 300) {
    Place(ref_id, {.modifier = 1, .size = size, .price = 50});
    Run(300);
    return Order(ref_id).BrokerOrderNumber;
  }
  // Takes the broker's order server away until the session has seen it.
  void OrderServerDown() {
    ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, false).ok());
    Run(2000);
  }
  // Brings it back and runs until the reload after the reconnect is done.
  void OrderServerUp() {
    ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, true).ok());
    Run(30000, 250);
  }
  // The fill sizes of the status notices of `ref_id`, in order.
  std::vector<std::int32_t> NoticedFills(std::int32_t ref_id) {
    std::vector<std::int32_t> fills;
    for (const std::string& n : NoticesFor(ref_id)) {
      std::int32_t ref = 0, status = 0, fill = 0;
      char found[8] = {};
      if (std::sscanf(n.c_str(), "OnOrderStatusUpdate(%d, %7[a-z], %d, %d", &ref, found, &status,
                      &fill) == 4) {
        fills.push_back(fill);
      }
    }
    return fills;
  }
  bool Logged(const std::string& line) {
    const std::vector<std::string> lines = h.log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(BrokerEventsTest, PartialFillsAverageTheirPricesUntilFilled) {
  Ready();
  const std::string number = Working(1);
  ASSERT_FALSE(number.empty());
  ASSERT_TRUE(sim->FillOrder(number, 100, 10.00).ok());
  Run(100);
  EXPECT_EQ(Order(1).Status, kStatusPartFilled);
  EXPECT_EQ(Order(1).FillSize, 100);
  EXPECT_DOUBLE_EQ(Order(1).FillPrice, 10.00);
  EXPECT_EQ(LastNoticeFor(1), "OnOrderStatusUpdate(1, true, 2, 100, 10)");
  ASSERT_TRUE(sim->FillOrder(number, 200, 10.30).ok());
  Run(100);
  EXPECT_EQ(Order(1).Status, kStatusFilled);
  EXPECT_EQ(Order(1).FillSize, 300);
  EXPECT_NEAR(Order(1).FillPrice, 10.20, 1e-12);
  EXPECT_NE(Order(1).UpdateTime, 0);
}

TEST_F(BrokerEventsTest, CancelAndRejectAreReportedByTheBroker) {
  Ready();
  const std::string cancelled = Working(1);
  const std::string rejected = Working(2);
  orders->CancelOrder(1);
  EXPECT_EQ(Order(1).Status, kStatusOpen);  // unchanged until the broker confirms
  Run(300);
  EXPECT_EQ(Order(1).Status, kStatusCancelled);
  EXPECT_EQ(LastNoticeFor(1), "OnOrderStatusUpdate(1, true, 3, 0, 0)");
  ASSERT_TRUE(sim->RejectOrder(rejected, "Insufficient buying power").ok());
  Run(100);
  EXPECT_EQ(Order(2).Status, kStatusRejected);
  EXPECT_EQ(LastNoticeFor(2), "OnOrderStatusUpdate(2, true, 8, 0, 0)");
  EXPECT_TRUE(sim->WorkingOrders().empty());
}

TEST_F(BrokerEventsTest, ACancelRacingAFillLeavesTheFillStanding) {
  Ready();
  const std::string number = Working(1, 100);
  orders->CancelOrder(1);
  ASSERT_TRUE(sim->FillOrder(number, 0, 0).ok());  // fills before the cancel arrives
  Run(300);
  EXPECT_EQ(Order(1).Status, kStatusFilled);
  EXPECT_EQ(Order(1).FillSize, 100);
}

TEST_F(BrokerEventsTest, AReplaceUpdatesTheTermsAndTellsTheHost) {
  Ready();
  const std::string number = Working(4);
  ASSERT_TRUE(sim->ReplaceOrder(number, 300, 51.5).ok());  // the price only
  Run(100);
  EXPECT_EQ(Order(4).OrderPrice, 51.5);
  EXPECT_THAT(NoticesFor(4), ::testing::Contains("OnOrderModified(4, 1, 51.5, 300)"));
  ASSERT_TRUE(sim->ReplaceOrder(number, 200, 51.5).ok());
  Run(100);
  EXPECT_THAT(NoticesFor(4), ::testing::Contains("OnOrderModified(4, 1, 51.5, 200)"));
  EXPECT_EQ(Order(4).Status, kStatusOpen);
  // Reference id 0 gets the status notice of a replace, no order-modified one.
  const std::string zero = Working(0);
  ASSERT_TRUE(sim->ReplaceOrder(zero, 200, 51.5).ok());
  Run(100);
  EXPECT_EQ(Order(0).OrderSize, 200);
  EXPECT_THAT(NoticesFor(0), ::testing::Each(::testing::StartsWith("OnOrderStatusUpdate(0,")));
  EXPECT_FALSE(NoticesFor(0).empty());
}

TEST_F(BrokerEventsTest, ExternalOrdersAreCollectedWithoutANotice) {
  Ready();
  auto place = [&] {
    const auto number = sim->PlaceExternalOrder({.account = "",
                                                 .symbol = "MSFT",
                                                 .side = brokersdk::kSideSellShort,
                                                 .quantity = 50,
                                                 .order_type = brokersdk::kOrderTypeLimit,
                                                 .price = 900});
    EXPECT_TRUE(number.ok());
    Run(300);
    return number.value();
  };
  const std::size_t notices = h.host_component.notices.size();
  // Recorded from the broker's acknowledgement, before any reload; a reload
  // of the open orders finds it again and adds nothing.
  const std::string listed = place();
  ASSERT_EQ(orders->ExternalOrdersCopy().size(), 1u);
  Dispatch(server::kMsgReloadOpenOrders);
  ASSERT_EQ(orders->ExternalOrdersCopy().size(), 1u);
  // An execution of a recorded order updates it: its size stays the order's.
  const std::string executed = place();
  ASSERT_TRUE(sim->FillOrder(executed, 20, 901).ok());
  Run(100);
  const auto external = orders->ExternalOrdersCopy();
  ASSERT_EQ(external.size(), 2u);
  EXPECT_EQ(external[0].BrokerOrderNumber, listed);
  EXPECT_EQ(external[1].BrokerOrderNumber, executed);
  for (const auto& e : external) {
    EXPECT_EQ(e.OrderRefId, -1);
    EXPECT_EQ(e.OrderTimeFrame, kTimeFrameGtc);
    EXPECT_EQ(e.OrderType, 1);  // sell short is a sell
    EXPECT_EQ(e.OrderModifier, kModifierLimit);
    EXPECT_EQ(e.OrderSize, 50);
    EXPECT_EQ(e.OrderPrice, 900);
    EXPECT_EQ(e.SymType, kSymTypeStock);
    EXPECT_EQ(e.Account, "DEMO1");
  }
  EXPECT_EQ(external[0].Status, kStatusOpen);
  EXPECT_EQ(external[1].Status, kStatusPartFilled);
  EXPECT_EQ(external[1].FillSize, 20);
  EXPECT_EQ(h.host_component.notices.size(), notices);
}

// Fills made while the order server was away reach the host after it
// returns, and the status a host sees never goes back.
TEST_F(BrokerEventsTest, AfterAReconnectTheBookAgreesWithTheBroker) {
  Ready();
  const std::string partly = Working(1, 300);
  const std::string whole = Working(2, 100);
  ASSERT_TRUE(sim->FillOrder(partly, 100, 50).ok());
  Run(100);
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, false).ok());
  Run(2000);
  ASSERT_TRUE(sim->FillOrder(partly, 100, 50).ok());
  ASSERT_TRUE(sim->FillOrder(whole, 0, 50).ok());
  Place(3, {.modifier = 1, .price = 50});  // queued meanwhile
  Run(500);
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, true).ok());
  Run(30000, 250);
  EXPECT_EQ(Order(1).FillSize, 200);
  EXPECT_EQ(Order(1).Status, kStatusPartFilled);
  EXPECT_EQ(Order(2).Status, kStatusFilled);
  EXPECT_EQ(Order(2).FillSize, 100);
  EXPECT_EQ(Order(3).Status, kStatusOpen);
  EXPECT_FALSE(Order(3).BrokerOrderNumber.empty());
  // Fill sizes reported to the host never shrink.
  for (std::int32_t id : {1, 2}) {
    const std::vector<std::int32_t> fills = NoticedFills(id);
    EXPECT_TRUE(std::is_sorted(fills.begin(), fills.end())) << id;
  }
}

// A broker keeps a bounded history. An execution it no longer lists is still
// what the host was told; one that happened while the order server was away
// and that the history no longer lists either is taken from the broker's own
// count of what filled.
TEST_F(BrokerEventsTest, ABoundedHistoryNeverTakesBackAFillAndTheBrokersCountStands) {
  brokersim::SimulatorConfig config;
  config.order_history_capacity = 4;
  UseBroker(config);
  Ready();
  const std::string number = Working(1);
  const std::string other = Working(2, 100);
  ASSERT_TRUE(sim->FillOrder(number, 100, 50).ok());
  Run(100);
  ASSERT_EQ(LastNoticeFor(1), "OnOrderStatusUpdate(1, true, 2, 100, 50)");

  OrderServerDown();
  ASSERT_TRUE(sim->FillOrder(number, 100, 50).ok());
  // Four replaces of the other order push both executions out of the history.
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(sim->ReplaceOrder(other, 100, 50 - i).ok());
  OrderServerUp();

  EXPECT_EQ(Order(1).FillSize, 200);
  EXPECT_EQ(Order(1).Status, kStatusPartFilled);
  EXPECT_EQ(LastNoticeFor(1), "OnOrderStatusUpdate(1, true, 2, 200, 50)");
  const std::vector<std::int32_t> fills = NoticedFills(1);
  EXPECT_TRUE(std::is_sorted(fills.begin(), fills.end()));
  std::int32_t status = 0, fill_size = 0;
  double fill_price = 0;
  ASSERT_TRUE(orders->GetOrderStatus(1, status, fill_size, fill_price));
  EXPECT_EQ(fill_size, 200);
  EXPECT_TRUE(
      Logged("Order 1: the broker reports 200 filled, its history accounts for 100; "
             "the broker's count is taken"));
}

struct CountOnceCase {
  const char* name;
  std::int32_t size;
  std::int32_t fill;  // 0: all of it
  std::int32_t status;
};

class CountOnceTest : public BrokerEventsTest,
                      public ::testing::WithParamInterface<CountOnceCase> {};

// A broker updates its lists before it delivers the events: a reload that
// reads an execution whose event has not arrived yet counts it, and the
// event that follows does not count it again.
TEST_P(CountOnceTest, AnExecutionReadBeforeItsEventCountsOnce) {
  const CountOnceCase& c = GetParam();
  Ready();
  const std::string number = Working(1, c.size);
  ASSERT_TRUE(sim->FillOrder(number, c.fill, 50).ok());  // its events wait in the broker's loop
  h.messages.Dispatch(server::kMsgReloadOpenOrders, 0, 0);
  Pump();
  Run(100);
  EXPECT_EQ(Order(1).FillSize, 100);
  EXPECT_EQ(Order(1).Status, c.status);
  EXPECT_EQ(LastNoticeFor(1),
            "OnOrderStatusUpdate(1, true, " + std::to_string(c.status) + ", 100, 50)");
}

INSTANTIATE_TEST_SUITE_P(Orders, CountOnceTest,
                         ::testing::Values(CountOnceCase{"StillWorking", 300, 100,
                                                         kStatusPartFilled},
                                           CountOnceCase{"Filled", 100, 0, kStatusFilled}),
                         [](const auto& info) { return std::string(info.param.name); });

// What happened to an order while the order server was away reaches the host
// from the broker's history: a replace as an order-modified notice, a
// rejection with the broker's reason in the log.
TEST_F(BrokerEventsTest, AReplayAfterAnOutageTellsTheReplaceAndTheRejectionsReason) {
  Ready();
  const std::string number = Working(1);
  OrderServerDown();
  ASSERT_TRUE(sim->ReplaceOrder(number, 200, 51).ok());
  ASSERT_TRUE(sim->RejectOrder(number, "Halted").ok());
  OrderServerUp();
  EXPECT_EQ(Order(1).Status, kStatusRejected);
  EXPECT_THAT(NoticesFor(1), ::testing::Contains("OnOrderModified(1, 1, 51, 200)"));
  EXPECT_EQ(LastNoticeFor(1), "OnOrderStatusUpdate(1, true, 8, 0, 0)");
  EXPECT_TRUE(Logged("Order 1 rejected by the broker: Halted"));
}

// An order handed to the broker whose acknowledgement and events were all
// lost (the order server went away with them on their way) is found in the
// broker's history by its token once it is no longer open.
TEST_F(BrokerEventsTest, AnOrderWhoseAcknowledgementWasLostIsFoundByItsToken) {
  Ready();
  Place(1, {.modifier = 1, .price = 50});
  h.messages.Dispatch(server::kMsgWorkRequestQueue, 0, 0);  // sent
  ASSERT_FALSE(Order(1).BrokerToken.empty());
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, false).ok());
  Run(2000);
  ASSERT_TRUE(Order(1).BrokerOrderNumber.empty());  // its acknowledgement never came
  ASSERT_EQ(sim->WorkingOrders().size(), 1u);
  ASSERT_TRUE(sim->RejectOrder(sim->WorkingOrders()[0].order_number, "Halted").ok());
  OrderServerUp();
  EXPECT_FALSE(Order(1).BrokerOrderNumber.empty());
  EXPECT_EQ(Order(1).Status, kStatusRejected);
  EXPECT_EQ(LastNoticeFor(1), "OnOrderStatusUpdate(1, true, 8, 0, 0)");
}

struct AnswerCase {
  const char* name;
  std::int32_t fill;  // filled before the request (0: all of it)
  std::function<void(BrokerEventsTest&, const std::string& number)> request;
};

class AnswerTest : public BrokerEventsTest, public ::testing::WithParamInterface<AnswerCase> {};

// What answers the host's own request is told even when nothing changed: a
// host waiting to learn what became of its cancel or its replace gets it.
TEST_P(AnswerTest, AnAnswerIsToldEvenWhenItRepeatsTheLastNotice) {
  Ready();
  const std::string number = Working(1, 100);
  ASSERT_TRUE(sim->FillOrder(number, GetParam().fill, 50).ok());
  Run(100);
  const std::vector<std::string> before = NoticesFor(1);
  ASSERT_FALSE(before.empty());
  GetParam().request(*this, number);
  Run(300);
  const std::vector<std::string> after = NoticesFor(1);
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), before.back());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AnswerTest,
    ::testing::Values(
        // Filled before the host's cancel reached the broker: a "Cancel Reject".
        AnswerCase{"CancelOfAFilledOrder", 0,
                   [](BrokerEventsTest& t, const std::string&) { t.orders->CancelOrder(1); }},
        AnswerCase{"ReplaceWithTheSameTerms", 40,
                   [](BrokerEventsTest& t, const std::string& number) {
                     ASSERT_TRUE(t.sim->ReplaceOrder(number, 100, 50).ok());
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A notice the host failed (an error reply) is not told: the reload after a
// reconnect, which repeats nothing the host took, tells it again.
TEST_F(BrokerEventsTest, ANoticeTheHostFailedIsToldAgainByTheNextReload) {
  Ready();
  const std::string number = Working(1);
  h.host_component.fail_replies = true;
  ASSERT_TRUE(sim->FillOrder(number, 100, 50).ok());
  Run(100);
  ASSERT_EQ(NoticesFor(1).size(), 1u);
  h.host_component.fail_replies = false;
  Dispatch(server::kMsgReloadOpenOrders);
  ASSERT_EQ(NoticesFor(1).size(), 2u);
  EXPECT_EQ(NoticesFor(1)[1], "OnOrderStatusUpdate(1, true, 2, 100, 50)");
  Dispatch(server::kMsgReloadOpenOrders);  // taken now: repeated no more
  EXPECT_EQ(NoticesFor(1).size(), 2u);
}

// After an internet outage every broker server reconnects and each reload of
// the open orders finds a working order again: the host hears of each state
// of the order once; a new order instance hears the state afresh.
TEST_F(BrokerEventsTest, TheReloadsAfterAnOutageRepeatNoStatusNotice) {
  Ready();
  const std::string number = Working(1);
  ASSERT_TRUE(sim->FillOrder(number, 100, 50).ok());
  Run(100);
  ASSERT_EQ(NoticesFor(1), (std::vector<std::string>{"OnOrderStatusUpdate(1, true, 2, 100, 50)"}));

  const std::size_t mark = Mark();
  sim->CutInternet();
  Run(2500);
  sim->RestoreInternet();
  Run(3000);
  ASSERT_GE(CountPosts(server::kMsgReloadOpenOrders, mark), 2);
  EXPECT_EQ(NoticesFor(1).size(), 1u);

  ASSERT_TRUE(sim->FillOrder(number, 100, 50).ok());
  Run(100);
  EXPECT_EQ(LastNoticeFor(1), "OnOrderStatusUpdate(1, true, 2, 200, 50)");
  ASSERT_TRUE(h.host.OpenOrderCallback());
  Dispatch(server::kMsgReloadOpenOrders);
  Run(100);
  const std::vector<std::string> notices = NoticesFor(1);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[2], notices[1]);
}

TEST_F(BrokerEventsTest, TheResynchronisationNeverRejectsAnOrderOnItsWay) {
  Ready();
  Place(1, {.modifier = 1, .price = 50});  // queued: the pump has not run
  h.messages.Dispatch(server::kMsgReloadOpenOrders, 0, 0);
  EXPECT_EQ(Order(1).Status, kStatusOpen);
  h.messages.Dispatch(server::kMsgWorkRequestQueue, 0, 0);  // sent, not yet acknowledged
  ASSERT_FALSE(Order(1).BrokerToken.empty());
  ASSERT_TRUE(Order(1).BrokerOrderNumber.empty());
  h.messages.Dispatch(server::kMsgReloadOpenOrders, 0, 0);
  EXPECT_EQ(Order(1).Status, kStatusOpen);
  EXPECT_FALSE(Order(1).BrokerOrderNumber.empty());  // learned from the open order's token
  Run(500);
  EXPECT_EQ(Order(1).Status, kStatusOpen);
  for (const auto& n : NoticesFor(1)) EXPECT_THAT(n, ::testing::Not(HasSubstr(", 8, ")));
}

// Brings the order server back and runs until the session has it healthy:
// the events that follow come before the accounts load again and the open
// orders are read again.
class BeforeTheReloadTest : public BrokerEventsTest {
 protected:
  void OrderServerBack() {
    ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, true).ok());
    for (int step = 0; step < 400 && session->state().OrderServerStatus != server::kServerHealthy;
         ++step) {
      Run(5, 5);
    }
    ASSERT_EQ(session->state().OrderServerStatus, server::kServerHealthy);
    ASSERT_FALSE(session->state().AccountsLoaded);
  }
};

struct MissedReplaceCase {
  const char* name;
  std::int32_t size;      // placed
  std::int32_t replaced;  // the replace whose event was lost
  std::int32_t status;    // after an execution of 100
  const char* notice;     // the last status notice then
};

class MissedReplaceTest : public BeforeTheReloadTest,
                          public ::testing::WithParamInterface<MissedReplaceCase> {};

// A replace made while the order server was away, and an execution whose
// event arrives once it is back but before the open orders are read again:
// the execution is held against the broker's current terms, so the host is
// never told of a fill the broker has not finished, and an order the replace
// left complete is told filled.
TEST_P(MissedReplaceTest, AnExecutionAfterAMissedReplaceIsHeldAgainstTheBrokersTerms) {
  const MissedReplaceCase& c = GetParam();
  Ready();
  const std::string number = Working(1, c.size);
  OrderServerDown();
  ASSERT_TRUE(sim->ReplaceOrder(number, c.replaced, 50).ok());
  OrderServerBack();
  ASSERT_TRUE(sim->FillOrder(number, 100, 50).ok());
  Pump();
  EXPECT_EQ(Order(1).OrderSize, c.replaced);
  EXPECT_EQ(Order(1).FillSize, 100);
  EXPECT_EQ(Order(1).Status, c.status);
  EXPECT_EQ(LastNoticeFor(1), c.notice);
  if (c.status == kStatusPartFilled) {
    const std::string filled = "OnOrderStatusUpdate(1, true, " + std::to_string(kStatusFilled);
    EXPECT_THAT(NoticesFor(1), ::testing::Not(::testing::Contains(::testing::StartsWith(filled))));
    ASSERT_TRUE(sim->FillOrder(number, 0, 50).ok());
    Run(30000, 250);
    EXPECT_EQ(Order(1).Status, kStatusFilled);
    EXPECT_EQ(LastNoticeFor(1), filled + ", " + std::to_string(c.replaced) + ", 50)");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, MissedReplaceTest,
    ::testing::Values(MissedReplaceCase{"Raised", 100, 300, kStatusPartFilled,
                                        "OnOrderStatusUpdate(1, true, 2, 100, 50)"},
                      MissedReplaceCase{"Lowered", 300, 100, kStatusFilled,
                                        "OnOrderStatusUpdate(1, true, 1, 100, 50)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A replace whose event was lost, then a later one seen: when the order ends
// and its history is replayed, the older replace does not bring its terms
// back.
TEST_F(BeforeTheReloadTest, AReplayNeverBringsBackTheTermsOfAnOlderReplace) {
  Ready();
  const std::string number = Working(1, 100);
  OrderServerDown();
  ASSERT_TRUE(sim->ReplaceOrder(number, 200, 49).ok());  // lost
  OrderServerBack();
  ASSERT_TRUE(sim->ReplaceOrder(number, 300, 48).ok());  // seen
  Pump();
  ASSERT_EQ(Order(1).OrderSize, 300);
  OrderServerDown();
  ASSERT_TRUE(sim->FillOrder(number, 100, 48).ok());
  ASSERT_TRUE(sim->RejectOrder(number, "Halted").ok());
  OrderServerUp();
  EXPECT_EQ(Order(1).Status, kStatusRejected);
  EXPECT_EQ(Order(1).OrderSize, 300);
  EXPECT_EQ(Order(1).OrderPrice, 48);
  EXPECT_EQ(Order(1).FillSize, 100);
  EXPECT_THAT(NoticesFor(1), ::testing::Not(::testing::Contains(HasSubstr("49"))));
  EXPECT_EQ(LastNoticeFor(1), "OnOrderStatusUpdate(1, true, 8, 100, 48)");
}

}  // namespace
}  // namespace orders::testing
