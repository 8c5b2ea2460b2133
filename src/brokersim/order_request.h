// OrderRequest: one order as a client submits it to the simulated brokerage,
// and ValidateOrder, the checks the broker makes before it takes an order.
//
// Plain values and a pure function; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "brokersdk/codes.h"

namespace brokersim {

inline constexpr std::int32_t kMaxOrderQuantity = 10000000;

struct OrderRequest {
  std::int32_t side = brokersdk::kSideBuy;  // brokersdk::kSide*
  std::int32_t quantity = 0;
  std::string symbol;
  double price = 0;       // limit price (limit and stop-limit orders)
  double stop_price = 0;  // stop and stop-limit orders
  std::int32_t time_in_force = brokersdk::kTifDay;
  std::int32_t capacity = brokersdk::kCapacityAgency;
  std::int32_t order_type = brokersdk::kOrderTypeMarket;
  std::int32_t handling = brokersdk::kHandlingAutomated;
  std::size_t account = 0;  // index of the account in the ledger
  std::string route;
  bool external = false;  // placed by another application (tokens "X…" instead of "T…")
};

// The state of the broker that a request is checked against.
struct OrderDesk {
  bool logged_on = false;
  bool order_server_usable = false;
  bool perm_server_usable = false;
  std::size_t account_count = 0;
  const std::vector<std::string>* routes = nullptr;  // the broker's routes; null: none
};

// The refusal of `request`, as the broker words it, or OK. The checks run in
// this order, and the first that fails is the answer: logon, order server,
// permission server, side, quantity (1 to kMaxOrderQuantity), time in force,
// order type, capacity, handling, limit price, stop price, account, route.
// The symbol is not checked here (an unknown stock may be created).
base::Status ValidateOrder(const OrderRequest& request, const OrderDesk& desk);

}  // namespace brokersim
