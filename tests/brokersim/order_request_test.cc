// ValidateOrder alone: which refusal wins when several apply, and the
// broker's own state. The refusal of each field on its own is pinned through
// the SDK in orders_test.cc.
#include "brokersim/order_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace brokersim {
namespace {

using namespace brokersdk;

const std::vector<std::string> kRoutes = {"MBTX", "ARCA"};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

OrderDesk OpenDesk() {
  OrderDesk desk;
  desk.logged_on = true;
  desk.order_server_usable = true;
  desk.perm_server_usable = true;
  desk.account_count = 2;
  desk.routes = &kRoutes;
  return desk;
}

OrderRequest GoodRequest() {
  OrderRequest r;
  r.quantity = 100;
  r.symbol = "IBM";
  r.route = "MBTX";
  return r;
}

TEST(ValidateOrderTest, FirstFailingCheckIsTheRefusal) {
  struct Case {
    const char* name;
    std::function<void(OrderRequest&, OrderDesk&)> change;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"good", [](OrderRequest&, OrderDesk&) {}, ""},
      {"logged off, bad side",
       [](OrderRequest& r, OrderDesk& d) {
         d.logged_on = false;
         r.side = 1;
       },
       "Not logged on"},
      {"order server down before permission server",
       [](OrderRequest&, OrderDesk& d) { d.order_server_usable = d.perm_server_usable = false; },
       "Order server is not connected"},
      {"permission server down", [](OrderRequest&, OrderDesk& d) { d.perm_server_usable = false; },
       "Permission server is not connected"},
      {"side before quantity",
       [](OrderRequest& r, OrderDesk&) {
         r.side = 7;
         r.quantity = 0;
       },
       "Invalid buy/sell code 7"},
      {"sell short is a side", [](OrderRequest& r, OrderDesk&) { r.side = kSideSellShort; }, ""},
      {"largest quantity", [](OrderRequest& r, OrderDesk&) { r.quantity = kMaxOrderQuantity; }, ""},
      {"quantity above the largest",
       [](OrderRequest& r, OrderDesk&) { r.quantity = kMaxOrderQuantity + 1; },
       "Invalid quantity 10000001"},
      {"time in force before order type",
       [](OrderRequest& r, OrderDesk&) {
         r.time_in_force = 0;
         r.order_type = 0;
       },
       "Invalid time in force code 0"},
      {"stop limit without either price",
       [](OrderRequest& r, OrderDesk&) { r.order_type = kOrderTypeStopLimit; },
       "Invalid limit price"},
      {"stop limit without its stop",
       [](OrderRequest& r, OrderDesk&) {
         r.order_type = kOrderTypeStopLimit;
         r.price = 10;
       },
       "Invalid stop price"},
      {"limit price not a number",
       [](OrderRequest& r, OrderDesk&) {
         r.order_type = kOrderTypeLimit;
         r.price = kNaN;
       },
       "Invalid limit price"},
      {"stop price infinite",
       [](OrderRequest& r, OrderDesk&) {
         r.order_type = kOrderTypeStop;
         r.stop_price = kInf;
       },
       "Invalid stop price"},
      {"market order ignores its prices",
       [](OrderRequest& r, OrderDesk&) {
         r.price = kNaN;
         r.stop_price = -1;
       },
       ""},
      {"account past the last", [](OrderRequest& r, OrderDesk&) { r.account = 2; },
       "Invalid account"},
      {"route in another case", [](OrderRequest& r, OrderDesk&) { r.route = "arca"; }, ""},
      {"broker without routes", [](OrderRequest&, OrderDesk& d) { d.routes = nullptr; },
       "Unknown route MBTX"},
      {"symbol is not checked here", [](OrderRequest& r, OrderDesk&) { r.symbol.clear(); }, ""},
  };
  for (const Case& c : cases) {
    OrderRequest request = GoodRequest();
    OrderDesk desk = OpenDesk();
    c.change(request, desk);
    const base::Status status = ValidateOrder(request, desk);
    EXPECT_EQ(status.ok() ? std::string() : status.error(), c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace brokersim
