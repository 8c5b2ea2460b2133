// Matching: the orders of the simulated brokerage from submission to their
// end: acceptance, fills against the market's inside (partial when the size
// shown at the touch is smaller), stops, cancels, replacements, rejections
// and the expiry of day orders at the session close.
//
// An accepted submission is acknowledged at once (OnSubmit) and taken by the
// broker after the order latency: refused there when the symbol is not
// tradable or the opening part exceeds the account's buying power, else
// working. A working order fills while its price reaches the touch: a buy at
// the ask, a sell at the bid, market orders at any price; a stop order waits
// until the touch reaches its stop. A fill takes what it uses from the touch
// until the market refreshes, books the fill in the Ledger, prints it in the
// Market and raises, in this order: history "Executed", OnExecute, OnPosition
// Added/Updated and, when filled, OnRemove. Orders are matched only while the
// order server is usable; an order accepted meanwhile waits at the broker.
// What happens to an order while the order server is down (a fill or a
// reject raised through Control) is recorded but its events are lost: the
// client finds it in the open orders and histories when it reconnects.
//
// Orders are numbered by their position in submission order (their index).
// The newest SimulatorConfig::orders_kept orders are kept, and every order
// that has not finished: an older one that still works is set aside and
// leaves when it finishes, so one long-lived order does not hold the many
// after it. An order that left is unknown to Cancel and Control, like one
// the broker never had. The order-history records are a list of the newest
// SimulatorConfig::order_history_capacity. Main thread only.
// REQUIRES: the configuration, SimTime, Connection, Market, Ledger and Outbox
// outlive this object.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "brokersdk/order_client.h"
#include "brokersim/config.h"
#include "brokersim/connection.h"
#include "brokersim/ledger.h"
#include "brokersim/market.h"
#include "brokersim/order_request.h"
#include "brokersim/outbox.h"
#include "brokersim/sim_time.h"
#include "runtime/datetime.h"

namespace brokersim {

enum class OrderState { kPending, kWorking, kDone };

struct Order {
  std::string token;
  std::string number;
  std::size_t symbol = 0;   // market index
  std::size_t account = 0;  // ledger index
  std::int32_t side = 0;
  std::int32_t quantity = 0;
  double price = 0;  // limit price
  double stop_price = 0;
  std::int32_t order_type = 0;
  std::int32_t time_in_force = 0;
  std::string route;
  std::int32_t filled = 0;
  double average_price = 0;
  std::int32_t executions = 0;
  bool triggered = false;  // a stop order whose stop was reached
  bool cancel_requested = false;
  OrderState state = OrderState::kPending;
  runtime::TDateTime utc_time = 0;
};

// The price an order shows: the stop price of a stop order, else the limit.
double OrderPrice(const Order& order);

// What a broker hands back for an order it took.
struct OrderReceipt {
  std::string token;   // the client's reference
  std::string number;  // the broker's order number
};

class Matching {
 public:
  Matching(const SimulatorConfig& config, SimTime& time, const Connection& connection,
           Market& market, Ledger& ledger, Outbox& outbox);
  Matching(const Matching&) = delete;
  Matching& operator=(const Matching&) = delete;

  // Takes an order, or refuses it (ValidateOrder's refusal, or "Unknown
  // symbol …").
  base::Result<OrderReceipt> Submit(const OrderRequest& request);
  // Asks to cancel an order the broker knows: after the order latency it is
  // cancelled, or, when it has ended by then (filled, cancelled, rejected),
  // its history gets a "Cancel Reject". The refusal when it cannot be asked
  // (order server down, unknown order).
  base::Status Cancel(const std::string& number);

  // Matches the symbol's working orders against its inside.
  void MatchSymbol(std::size_t symbol);
  // Ends every working day order ("Expired at the session close").
  void ExpireDayOrders();

  // Control (see control.h).
  base::Status Replace(const std::string& number, std::int32_t quantity, double price);
  base::Status Fill(const std::string& number, std::int32_t quantity, double price);
  base::Status Reject(const std::string& number, const std::string& reason);

  // Calls `visit` with every order that has not finished, in submission
  // order.
  template <class Visit>
  void ForEachOpenOrder(Visit&& visit) const {
    for (const auto& [index, order] : set_aside_) visit(order);
    for (const Order& order : orders_) {
      if (order.state != OrderState::kDone) visit(order);
    }
  }
  // The order-history records kept, oldest first.
  const std::deque<std::shared_ptr<brokersdk::IMbtOrderHistory>>& histories() const {
    return histories_;
  }
  // How many history records have left the front of histories() so far: the
  // record raised n-th (from 0) is histories()[n - histories_retired()].
  std::uint64_t histories_retired() const { return histories_retired_; }
  std::shared_ptr<brokersdk::IMbtOpenOrder> OpenOrderSnapshot(const Order& order) const;

 private:
  // The index of a kept order by number; nullopt when unknown or gone.
  std::optional<std::size_t> FindOrder(const std::string& number) const;
  Order& At(std::size_t index) {
    return index >= orders_retired_ ? orders_[index - orders_retired_] : set_aside_.at(index);
  }
  bool Kept(std::size_t index) const {
    return index >= orders_retired_ || set_aside_.count(index) != 0;
  }
  // Lets the oldest orders go while more than orders_kept are kept (setting
  // aside those not finished), and a set-aside order once it has finished.
  void RetireFinished(std::size_t finished);
  std::vector<std::size_t>& Working(std::size_t symbol);
  void StartWorking(std::size_t index);
  void StopWorking(std::size_t index);
  void Accept(std::size_t index);
  bool WithinBuyingPower(const Order& order) const;
  bool TryMatch(std::size_t index);
  void Execute(std::size_t index, std::int32_t quantity, double price);
  void Finish(std::size_t index, std::string_view event, const std::string& message);
  void AddHistory(const Order& order, std::string_view event, std::int32_t quantity, double price,
                  const std::string& message);
  // Raises an order-client event, unless the order server is down.
  void TellClient(std::function<void(brokersdk::IMbtOrderClientEvents&)> event);

  const SimulatorConfig& config_;
  SimTime& time_;
  const Connection& connection_;
  Market& market_;
  Ledger& ledger_;
  Outbox& outbox_;

  std::deque<Order> orders_;                // orders_[0] has index orders_retired_
  std::size_t orders_retired_ = 0;          // orders that left the front
  std::map<std::size_t, Order> set_aside_;  // by index: left the front, not finished
  std::unordered_map<std::string, std::size_t> order_index_;  // by order number: index
  std::vector<std::vector<std::size_t>> working_;  // by symbol: working orders, in arrival order
  std::deque<std::shared_ptr<brokersdk::IMbtOrderHistory>> histories_;
  std::uint64_t histories_retired_ = 0;
  std::uint64_t next_order_number_ = 1000001;
  std::uint64_t next_token_ = 1;
  std::vector<std::size_t> match_scratch_;
};

}  // namespace brokersim
