// Cancel, the status and detail queries, adoption of an external order, and
// the heartbeat.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orders_fixture.h"

namespace orders::testing {
namespace {

TEST_F(OrdersTest, CancellingAQueuedOrderCancelsItAtOnceAndNeverSendsIt) {
  Ready();
  // Run(2000) lets the session see the order server go, so the order placed next stays queued
  // instead of being sent.
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, false).ok());
  Run(2000);
  Place(1, {.modifier = 1, .price = 50});
  // Cancelling an order that was never sent marks it cancelled at once, and it counts as
  // processed.
  orders->CancelOrder(1);
  EXPECT_EQ(Order(1).Status, kStatusCancelled);
  EXPECT_EQ(orders->ProcessedOrderCount(), 1);
  orders->CancelOrder(1);  // a second cancel is queued and dropped: no broker number
  // Only the second cancel remains in the queue.
  EXPECT_EQ(orders->RequestQueueSize(), 1u);
  ASSERT_TRUE(sim->SetServerUp(brokersdk::kOrderServer, true).ok());
  Run(30000, 250);
  EXPECT_TRUE(orders->RequestQueueEmpty());
  EXPECT_TRUE(sim->WorkingOrders().empty());
  EXPECT_EQ(Order(1).Status, kStatusCancelled);
  // The notice carries the id, a found flag, status 3, and zero fill size and price.
  EXPECT_EQ(LastNoticeFor(1), "OnOrderStatusUpdate(1, true, 3, 0, 0)");
}

TEST_F(OrdersTest, StatusAndDetailQueries) {
  Ready();
  Place(12, {.symbol = "IBM",
             .type = 4,
             .modifier = 1,
             .size = 200,
             .price = 50,
             .time_frame = 1,
             .account = "DEMO2"});
  Run(300);
  // The -9 sentinels show which outputs a call writes.
  std::int32_t status = -9, fill_size = -9;
  double fill_price = -9;
  EXPECT_TRUE(orders->GetOrderStatus(12, status, fill_size, fill_price));
  EXPECT_EQ(status, kStatusOpen);
  EXPECT_EQ(fill_size, 0);

  fill_size = -9;
  // An unknown id writes the not-found status but leaves the fill outputs as they were.
  EXPECT_FALSE(orders->GetOrderStatus(999, status, fill_size, fill_price));
  EXPECT_EQ(status, kStatusNotFound);
  EXPECT_EQ(fill_size, -9);  // untouched
  EXPECT_FALSE(orders->GetOrderStatus(-3, status, fill_size, fill_price));

  OrderDetails d;
  // The id is given as the text "12". The non-numeric "twelve" fails and clears the text fields.
  EXPECT_TRUE(orders->GetOrderDetails(com::Variant("12"), 0, d));
  EXPECT_EQ(d.Sym, "IBM");
  EXPECT_EQ(d.Account, "DEMO2");
  EXPECT_EQ(d.OrderType, 4);
  EXPECT_EQ(d.OrderMod, 1);
  EXPECT_EQ(d.TimeFrame, 1);
  EXPECT_EQ(d.OrderSize, 200);
  EXPECT_EQ(d.OrderPrice, 50);
  EXPECT_EQ(d.SymType, 2);
  EXPECT_FALSE(orders->GetOrderDetails(com::Variant("twelve"), 0, d));
  EXPECT_EQ(d.Sym, "");  // texts cleared on every call

  // With AcceptOrders off, even a known order is reported as not found.
  h.settings.AcceptOrders = false;
  EXPECT_FALSE(orders->GetOrderStatus(12, status, fill_size, fill_price));
  EXPECT_EQ(status, kStatusNotFound);
  h.controller.initialized = false;
  d.Status = -9;
  EXPECT_FALSE(orders->GetOrderDetails(com::Variant(12), 0, d));
  EXPECT_EQ(d.Status, -9);  // not written before the server is initialised
}

TEST_F(OrdersTest, AnExternalOrderIsAdoptedOnceUnderTheHostsId) {
  Ready();
  Place(7, {.modifier = 1, .price = 50});
  const auto number = sim->PlaceExternalOrder({.account = "",
                                               .symbol = "MSFT",
                                               .side = brokersdk::kSideBuy,
                                               .quantity = 50,
                                               .order_type = brokersdk::kOrderTypeLimit,
                                               .price = 100});
  ASSERT_TRUE(number.ok());
  Run(300);
  // Reloading brings the external order into the list that GetOrderDetails adopts from.
  Dispatch(server::kMsgReloadOpenOrders);
  OrderDetails d;
  // Adoption needs a free host id. Id 7 already belongs to a book order, so only 55 succeeds, and
  // a second attempt finds nothing left to adopt.
  EXPECT_FALSE(orders->GetOrderDetails(com::Variant(number.value()), 7, d));  // 7 is taken
  EXPECT_TRUE(orders->GetOrderDetails(com::Variant(number.value()), 55, d));
  EXPECT_EQ(d.Sym, "MSFT");
  EXPECT_EQ(d.OrderSize, 50);
  EXPECT_EQ(d.TimeFrame, kTimeFrameGtc);
  EXPECT_TRUE(orders->ExternalOrdersCopy().empty());
  EXPECT_FALSE(orders->GetOrderDetails(com::Variant(number.value()), 55, d));  // adopted already

  std::int32_t status = 0, fill_size = 0;
  double fill_price = 0;
  EXPECT_TRUE(orders->GetOrderStatus(55, status, fill_size, fill_price));
  ASSERT_TRUE(sim->FillOrder(number.value(), 0, 100).ok());
  Run(100);
  // The fill reaches the host under the adopted id 55, as the whole 50 at 100.
  EXPECT_EQ(LastNoticeFor(55), "OnOrderStatusUpdate(55, true, 1, 50, 100)");
  orders->CancelOrder(55);  // now a book order: cancelled at the broker (already filled)
  Run(300);
  EXPECT_EQ(Order(55).Status, kStatusFilled);
}

TEST_F(OrdersTest, HeartbeatsReportEachOrderOncePerCaller) {
  Ready();
  // While the controller is not initialised, heartbeat calls produce no heartbeat notice.
  h.controller.initialized = false;
  Place(1);
  Place(2);
  orders->HeartBeat(5);
  Run(100);
  EXPECT_TRUE(std::none_of(h.host_component.notices.begin(), h.host_component.notices.end(),
                           [](const std::string& n) { return n.rfind("OnHeartBeat", 0) == 0; }));
  h.controller.initialized = true;
  auto heartbeats = [&] {
    std::vector<std::string> out;
    for (const auto& n : h.host_component.notices) {
      if (n.rfind("OnHeartBeatUpdate", 0) == 0) out.push_back(n);
    }
    return out;
  };
  // Callers -1, -1, 1, 2, 1 yield four updates. The second -1 in a row adds nothing, but caller 1
  // gets a second update after caller 2 has called in between. Each update lists orders 1 and 2.
  for (std::int32_t caller : {-1, -1, 1, 2, 1}) {
    orders->HeartBeat(caller);
    Run(50);
  }
  EXPECT_EQ(heartbeats(),
            (std::vector<std::string>{
                "OnHeartBeatUpdate(-1, [1, 2], empty)", "OnHeartBeatUpdate(1, [1, 2], empty)",
                "OnHeartBeatUpdate(2, [1, 2], empty)", "OnHeartBeatUpdate(1, [1, 2], empty)"}));
}

}  // namespace
}  // namespace orders::testing
