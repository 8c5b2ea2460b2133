// Fixture of the orders module's tests: the module over the session
// fixture (a ModuleHarness with the real simulated brokerage on a manual
// clock and a controller side the test sets), the market-data module and the
// streaming module (no host feed: nothing is delivered).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "brokersdk/codes.h"
#include "marketdata/market_data.h"
#include "marketdata/streaming.h"
#include "orders/order_codes.h"
#include "orders/orders.h"
#include "session_fixture.h"

namespace orders::testing {

class OrdersTest : public session::testing::SessionTest {
 public:
  OrdersTest() {
    orders = std::make_unique<Orders>(h.context, session->state(), market, streaming);
    h.host.OpenOrderCallback();
  }

  // Logs in and runs the internet check: the broker is usable after.
  void Ready() {
    LogIn();
    Dispatch(server::kMsgInternetCheck);
    ASSERT_TRUE(session->state().InternetOk);
  }

  struct Terms {
    std::string symbol = "IBM";
    std::int32_t type = 0;
    std::int32_t modifier = 0;
    std::int32_t size = 100;
    double price = 0;
    std::int32_t time_frame = 0;
    com::Variant account = com::Variant::Missing();
    std::int32_t sym_type = 2;
  };
  void Place(std::int32_t ref_id, const Terms& t) {
    orders->NewOrder(t.symbol, "", t.sym_type, "", t.type, t.time_frame, t.modifier, t.size,
                     t.price, ref_id, t.account);
  }
  void Place(std::int32_t ref_id) { Place(ref_id, Terms{}); }

  // A copy of the book record of `ref_id` (a default record when none).
  TVXOrderServerItem Order(std::int32_t ref_id) {
    base::MutexLock lock(orders->book().OrderBookLock);
    const auto* r = orders->book().FindByRefId(ref_id);
    return r ? *r : TVXOrderServerItem{};
  }
  // The order notices sent for `ref_id`, in order.
  std::vector<std::string> NoticesFor(std::int32_t ref_id) {
    std::vector<std::string> out;
    const std::string status = "OnOrderStatusUpdate(" + std::to_string(ref_id) + ",";
    const std::string modified = "OnOrderModified(" + std::to_string(ref_id) + ",";
    for (const auto& n : h.host_component.notices) {
      if (n.rfind(status, 0) == 0 || n.rfind(modified, 0) == 0) out.push_back(n);
    }
    return out;
  }
  std::string LastNoticeFor(std::int32_t ref_id) {
    const auto all = NoticesFor(ref_id);
    return all.empty() ? std::string() : all.back();
  }
  // The broker's open order of a book order, or nullptr.
  std::shared_ptr<brokersdk::IMbtOpenOrder> OpenOrder(std::int32_t ref_id) {
    return h.broker.OrderClient->GetOpenOrders()->Find(Order(ref_id).BrokerOrderNumber);
  }

  marketdata::MarketData market{h.context};
  marketdata::Streaming streaming{
      marketdata::StreamingParts{h.context, session->state(), *session, market}};
  std::unique_ptr<Orders> orders;
};

}  // namespace orders::testing
