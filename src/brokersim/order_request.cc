/*
 * Checks a request in a fixed order and returns the first failure, worded as the broker's refusal.
 * The logon and server checks come before any field check, so a malformed request sent while
 * logged off gets the logon refusal.
 */
#include "brokersim/order_request.h"

#include <algorithm>
#include <cmath>

#include "base/ascii.h"

namespace brokersim {

using namespace brokersdk;

base::Status ValidateOrder(const OrderRequest& r, const OrderDesk& desk) {
  // Wraps the refusal text in a failed status.
  auto refuse = [](std::string text) { return base::Status(base::Error(std::move(text))); };
  if (!desk.logged_on) return refuse(std::string(kRefusedNotLoggedOn));
  if (!desk.order_server_usable) return refuse(std::string(kRefusedOrderServerDown));
  if (!desk.perm_server_usable) return refuse(std::string(kRefusedPermServerDown));
  if (r.side != kSideBuy && r.side != kSideSell && r.side != kSideSellShort) {
    return refuse("Invalid buy/sell code " + std::to_string(r.side));
  }
  if (r.quantity < 1 || r.quantity > kMaxOrderQuantity) {
    return refuse("Invalid quantity " + std::to_string(r.quantity));
  }
  if (r.time_in_force != kTifDay && r.time_in_force != kTifGoodTillCancel) {
    return refuse("Invalid time in force code " + std::to_string(r.time_in_force));
  }
  // The type is checked as a range of codes, so any code from limit to stop-limit passes.
  if (r.order_type < kOrderTypeLimit || r.order_type > kOrderTypeStopLimit) {
    return refuse("Invalid order type code " + std::to_string(r.order_type));
  }
  if (r.capacity != kCapacityAgency) {
    return refuse("Invalid capacity code " + std::to_string(r.capacity));
  }
  if (r.handling != kHandlingAutomated) {
    return refuse("Invalid handling code " + std::to_string(r.handling));
  }
  const bool needs_limit = r.order_type == kOrderTypeLimit || r.order_type == kOrderTypeStopLimit;
  const bool needs_stop = r.order_type == kOrderTypeStop || r.order_type == kOrderTypeStopLimit;
  // Written as a negated test so NaN, for which every comparison is false, is refused too.
  if (needs_limit && !(r.price > 0 && std::isfinite(r.price))) return refuse("Invalid limit price");
  if (needs_stop && !(r.stop_price > 0 && std::isfinite(r.stop_price))) {
    return refuse("Invalid stop price");
  }
  // The account is a ledger index; with no accounts every request is refused here.
  if (r.account >= desk.account_count) return refuse("Invalid account");
  if (r.route.empty()) return refuse("Route missing");
  // Routes match without regard to case; a null route list knows no route, so every request is
  // refused at this point.
  const bool known_route =
      desk.routes != nullptr &&
      std::any_of(desk.routes->begin(), desk.routes->end(),
                  [&r](const std::string& route) { return base::EqualsNoCase(route, r.route); });
  if (!known_route) return refuse("Unknown route " + r.route);
  return base::Status::Ok();
}

}  // namespace brokersim
