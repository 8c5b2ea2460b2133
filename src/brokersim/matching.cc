/*
 * Carries an order from Submit through a delayed Accept into its symbol's working list. TryMatch
 * fills it against the market's touch through Execute until Execute or Finish marks it done, and
 * RetireFinished then lets it go. Orders live in a deque addressed by a running index
 * (orders_retired_ plus the position), and unfinished old ones move into set_aside_ under the same
 * index, so At and Kept resolve an index in either place while order_index_ maps order numbers to
 * it. Every change a client sees goes through AddHistory and TellClient. Delayed steps run on
 * SimTime and recheck Kept and the state, because the order may have ended or left meanwhile.
 */
#include "brokersim/matching.h"

#include <algorithm>
#include <cmath>

#include "base/ascii.h"
#include "brokersdk/codes.h"
#include "brokersim/snapshots.h"

namespace brokersim {

using namespace brokersdk;

// A stop-limit order shows its limit here, not its stop; market and limit orders show price.
double OrderPrice(const Order& order) {
  return order.order_type == kOrderTypeStop ? order.stop_price : order.price;
}

Matching::Matching(const SimulatorConfig& config, SimTime& time, const Connection& connection,
                   Market& market, Ledger& ledger, Outbox& outbox)
    : config_(config),
      time_(time),
      connection_(connection),
      market_(market),
      ledger_(ledger),
      outbox_(outbox) {}

// RetireFinished erases a number from order_index_ when its order leaves, so a number that left
// gives nullopt, like one never issued.
std::optional<std::size_t> Matching::FindOrder(const std::string& number) const {
  auto it = order_index_.find(number);
  if (it == order_index_.end()) return std::nullopt;
  return it->second;
}

void Matching::RetireFinished(std::size_t finished) {
  // A set-aside order leaves as soon as it finishes: its number and its entry both go.
  if (auto it = set_aside_.find(finished); it != set_aside_.end()) {
    order_index_.erase(it->second.number);
    set_aside_.erase(it);
  }
  // An orders_kept below 1 counts as 1, so the newest order always stays in the deque.
  const auto kept = static_cast<std::size_t>(std::max(config_.orders_kept, 1));
  // Each pop advances orders_retired_ so that orders_[0] keeps index orders_retired_; e.g. retired
  // 5, kept 2, deque holding 5, 6, 7: index 5 leaves and retired becomes 6.
  while (orders_.size() > kept) {
    Order& front = orders_.front();
    if (front.state == OrderState::kDone) {
      order_index_.erase(front.number);
    } else {
      // The unfinished order moves under its own index, so At, Kept and order_index_ still find
      // it.
      set_aside_.emplace(orders_retired_, std::move(front));
    }
    orders_.pop_front();
    ++orders_retired_;
  }
}

// Grows the per-symbol table on demand, so any symbol index gives a list, empty for a new one.
std::vector<std::size_t>& Matching::Working(std::size_t symbol) {
  if (symbol >= working_.size()) working_.resize(symbol + 1);
  return working_[symbol];
}

// Appending keeps each list in arrival order, the order MatchSymbol walks.
void Matching::StartWorking(std::size_t index) {
  At(index).state = OrderState::kWorking;
  Working(At(index).symbol).push_back(index);
}

// An index not in the list leaves it unchanged, so Finish may call this for a pending order.
void Matching::StopWorking(std::size_t index) {
  auto& working = Working(At(index).symbol);
  working.erase(std::remove(working.begin(), working.end(), index), working.end());
}

std::shared_ptr<IMbtOpenOrder> Matching::OpenOrderSnapshot(const Order& order) const {
  return MakeOpenOrderSnapshot(order, market_.definition(order.symbol).symbol,
                               ledger_.AccountObject(order.account));
}

void Matching::TellClient(std::function<void(IMbtOrderClientEvents&)> event) {
  // A client hears of what happens to its orders over the order server's
  // connection: an event raised while that is down, or still on its way when
  // it goes down, never reaches the client (which learns the state from the
  // open orders and histories when it reconnects).
  if (!connection_.OrdersFlowing()) return;
  const Connection* connection = &connection_;  // lives as long as the outbox
  outbox_.RaiseOrder([connection, event = std::move(event)](IMbtOrderClientEvents& sink) {
    if (connection->OrdersFlowing()) event(sink);
  });
}

void Matching::AddHistory(const Order& order, std::string_view event, std::int32_t quantity,
                          double price, const std::string& message) {
  // The count of records ever raised, so the first record is 0 and numbers keep rising after old
  // records leave, matching the histories_retired() rule.
  const std::uint64_t sequence = histories_retired_ + histories_.size();
  auto record = MakeOrderHistoryRecord(sequence, order, event, quantity, price, message,
                                       market_.definition(order.symbol).symbol,
                                       ledger_.AccountObject(order.account), time_.UtcNow());
  histories_.push_back(record);
  // A capacity below 1 counts as 1; e.g. capacity 3 and a 4th record: the oldest goes and
  // histories_retired_ grows by one.
  const auto capacity = static_cast<std::size_t>(std::max(config_.order_history_capacity, 1));
  while (histories_.size() > capacity) {
    histories_.pop_front();
    ++histories_retired_;
  }
  TellClient([record](IMbtOrderClientEvents& s) { s.OnHistoryAdded(record); });
}

// ---------------------------------------------------------------------------
// Submission and acceptance

base::Result<OrderReceipt> Matching::Submit(const OrderRequest& request) {
  // The desk is filled from the current connection, ledger and configured routes, so the checks
  // see the state at the moment of submission.
  OrderDesk desk;
  desk.logged_on = connection_.logged_on();
  desk.order_server_usable = connection_.ServerUsable(kOrderServer);
  desk.perm_server_usable = connection_.ServerUsable(kPermServer);
  desk.account_count = ledger_.account_count();
  desk.routes = &config_.routes;
  if (base::Status valid = ValidateOrder(request, desk); !valid.ok()) {
    return base::Error(valid.error());
  }
  // Looked up only after validation; Market may create an unknown symbol, and only its failure
  // refuses here.
  const auto symbol = market_.FindOrCreateSymbol(request.symbol);
  if (!symbol) return base::Error("Unknown symbol " + request.symbol);

  const bool needs_limit =
      request.order_type == kOrderTypeLimit || request.order_type == kOrderTypeStopLimit;
  const bool needs_stop =
      request.order_type == kOrderTypeStop || request.order_type == kOrderTypeStopLimit;
  Order o;
  // One counter serves both prefixes, e.g. T1, X2, T3.
  o.token = (request.external ? "X" : "T") + std::to_string(next_token_++);
  o.number = std::to_string(next_order_number_++);
  o.symbol = *symbol;
  o.account = request.account;
  o.side = request.side;
  o.quantity = request.quantity;
  // Non-limit orders keep the request's price only when it is finite, else 0; the stop price is 0
  // unless the type needs one.
  o.price = needs_limit ? request.price : (std::isfinite(request.price) ? request.price : 0);
  o.stop_price = needs_stop ? request.stop_price : 0;
  o.order_type = request.order_type;
  o.time_in_force = request.time_in_force;
  o.route = base::UpperAscii(request.route);
  o.utc_time = time_.UtcNow();
  // The next index after every order ever submitted, retired or not; it maps the number before the
  // order is pushed.
  const std::size_t index = orders_retired_ + orders_.size();
  order_index_[o.number] = index;
  orders_.push_back(std::move(o));
  const Order& added = At(index);
  auto snapshot = OpenOrderSnapshot(added);
  TellClient([snapshot](IMbtOrderClientEvents& s) { s.OnSubmit(snapshot); });
  // Captures the index rather than a reference: by then the order may have moved into set_aside_
  // or left.
  time_.At(config_.order_latency_ms, [this, index] { Accept(index); });
  // The receipt comes before acceptance; a later refusal reaches the client as a "Rejected"
  // history.
  return OrderReceipt{added.token, added.number};
}

void Matching::Accept(std::size_t index) {
  // Ended while pending (a cancel or a control reject) and, among many newer
  // orders, already gone.
  if (!Kept(index)) return;
  // Only a pending order is accepted; one cancelled or rejected meanwhile is done.
  Order& o = At(index);
  if (o.state != OrderState::kPending) return;
  if (!connection_.OrdersFlowing()) {  // the order waits at the broker until it can be worked
    time_.At(config_.order_latency_ms, [this, index] { Accept(index); });
    return;
  }
  // Finish records the refusal as a "Rejected" history with the full quantity.
  if (!market_.definition(o.symbol).tradable) {
    Finish(index, kEventRejected, "Symbol is not tradable");
    return;
  }
  if (!WithinBuyingPower(o)) {
    Finish(index, kEventRejected, "Insufficient buying power");
    return;
  }
  // Matched at once; each TryMatch takes what the touch shows, and the loop ends when one fills
  // nothing or the order is complete.
  StartWorking(index);
  while (TryMatch(index)) {
  }
}

// The reference price: a market order uses the ask (buy) or bid (sell), limit and stop-limit their
// limit, a stop the higher of touch and stop, e.g. ask 10, stop 12 gives 12.
bool Matching::WithinBuyingPower(const Order& order) const {
  const bool buy = order.side == kSideBuy;
  double reference = buy ? market_.Ask(order.symbol) : market_.Bid(order.symbol);
  if (order.order_type == kOrderTypeLimit || order.order_type == kOrderTypeStopLimit) {
    reference = order.price;
  } else if (order.order_type == kOrderTypeStop) {
    reference = std::max(reference, order.stop_price);
  }
  return ledger_.WithinBuyingPower(order.account, order.symbol, buy, order.quantity, reference,
                                   market_);
}

base::Status Matching::Cancel(const std::string& number) {
  // Refused at once, before the number is looked up.
  if (!connection_.OrdersFlowing()) return base::Error(std::string(kRefusedOrderServerDown));
  const auto found = FindOrder(number);
  if (!found) return base::Error("Order " + number + " not found");
  const std::size_t index = *found;
  Order& o = At(index);
  // A cancel of an order that has ended is answered, as a cancel that comes
  // too late is, by a "Cancel Reject" in the order's history.
  if (o.state != OrderState::kDone) o.cancel_requested = true;
  // Captures the index; the cancel takes effect after the order latency like an acceptance.
  time_.At(config_.order_latency_ms, [this, index] {
    // The order may have finished meanwhile and, among many newer ones, left.
    if (!Kept(index)) return;
    const Order& order = At(index);
    if (order.state == OrderState::kDone) {
      // A Cancel Reject carries quantity 0 and the price the order shows.
      AddHistory(order, kEventCancelRejected, 0, OrderPrice(order), "Order is no longer open");
      return;
    }
    Finish(index, kEventCancelled, "Cancelled on request");
  });
  return base::Status::Ok();
}

// ---------------------------------------------------------------------------
// Matching and fills

void Matching::MatchSymbol(std::size_t symbol) {
  // While orders do not flow nothing matches; accepted orders keep waiting in their lists.
  if (!connection_.OrdersFlowing()) return;
  if (symbol >= working_.size() || working_[symbol].empty()) return;
  // Fills change the list, so walk a copy (kept in a reused buffer).
  match_scratch_.assign(working_[symbol].begin(), working_[symbol].end());
  // An order finished earlier in this walk is skipped by TryMatch's Kept and state checks.
  for (std::size_t index : match_scratch_) {
    while (TryMatch(index)) {
    }
  }
}

bool Matching::TryMatch(std::size_t index) {
  if (!Kept(index)) return false;  // filled by the last match and retired
  Order& o = At(index);
  // Also stops once the order is fully filled, which ends the callers' loops.
  if (o.state != OrderState::kWorking || o.filled >= o.quantity) return false;
  const bool buy = o.side == kSideBuy;
  const double bid = market_.Bid(o.symbol);
  const double ask = market_.Ask(o.symbol);
  // A thousandth of a tick as tolerance; e.g. tick 0.01 gives 0.00001, so an ask of 10.000005
  // still reaches a limit of 10.
  const double eps = market_.definition(o.symbol).tick_size / 1000.0;
  if ((o.order_type == kOrderTypeStop || o.order_type == kOrderTypeStopLimit) && !o.triggered) {
    // A buy stop triggers once the ask reaches the stop, a sell stop once the bid falls to it;
    // triggered stays set even if the touch moves back.
    if (buy ? ask + eps < o.stop_price : bid - eps > o.stop_price) return false;
    o.triggered = true;
  }
  // A triggered stop fills like a market order; a triggered stop-limit still keeps its limit.
  const bool market = o.order_type == kOrderTypeMarket || o.order_type == kOrderTypeStop;
  const double touch = buy ? ask : bid;
  const std::int32_t touch_size = market_.TouchSize(o.symbol, buy);
  // No fill when the touch price is not positive (or NaN) or shows no size.
  if (!(touch > 0) || touch_size <= 0) return false;
  // A limit buy fills only while the ask is at most its limit, a limit sell while the bid is at
  // least its limit.
  if (!market && (buy ? touch > o.price + eps : touch < o.price - eps)) return false;
  // E.g. 500 left and 200 shown fills 200; the next TryMatch sees what the touch shows then.
  const std::int32_t quantity = std::min(o.quantity - o.filled, touch_size);
  market_.TakeAtTouch(o.symbol, buy, quantity);  // gone until the market refreshes
  // The fill is at the touch price, not the limit.
  Execute(index, quantity, touch);
  return true;
}

void Matching::Execute(std::size_t index, std::int32_t quantity, double price) {
  Order& o = At(index);
  // A running average weighted by quantity, computed before filled grows; e.g. 100 at 10 then 50
  // at 13 gives (1000 + 650) / 150 = 11.
  o.average_price = (o.average_price * o.filled + price * quantity) / (o.filled + quantity);
  o.filled += quantity;
  ++o.executions;
  const bool buy = o.side == kSideBuy;
  bool created = false;
  // The ledger reports through created whether the fill opened a new position, which picks
  // OnPositionAdded over OnPositionUpdated.
  const std::size_t position = ledger_.Book(o.account, o.symbol, buy, quantity, price,
                                            market_.Multiplier(o.symbol), created);
  // The execution is a trade on the tape.
  market_.RecordExecution(o.symbol, price, quantity, buy);

  AddHistory(o, kEventExecuted, quantity, price, "");
  // Taken after the fill is counted; the same snapshot serves OnExecute and, when complete,
  // OnRemove.
  auto open_order = OpenOrderSnapshot(o);
  TellClient([open_order](IMbtOrderClientEvents& e) { e.OnExecute(open_order); });
  auto snapshot =
      MakePositionSnapshot(ledger_.position(position), market_.definition(o.symbol).symbol,
                           ledger_.AccountObject(o.account));
  if (created) {
    TellClient([snapshot](IMbtOrderClientEvents& e) { e.OnPositionAdded(snapshot); });
  } else {
    TellClient([snapshot](IMbtOrderClientEvents& e) { e.OnPositionUpdated(snapshot); });
  }
  // A complete fill ends the order here rather than through Finish, so its last history is
  // "Executed".
  if (o.filled >= o.quantity) {
    o.state = OrderState::kDone;
    StopWorking(index);
    TellClient([open_order](IMbtOrderClientEvents& e) { e.OnRemove(open_order); });
    // Must stay last: retiring may move or drop the order o refers to.
    RetireFinished(index);
  }
}

void Matching::Finish(std::size_t index, std::string_view event, const std::string& message) {
  Order& o = At(index);
  // A second end is ignored, so a cancel that lands after a reject adds nothing.
  if (o.state == OrderState::kDone) return;
  o.state = OrderState::kDone;
  StopWorking(index);
  // A cancel records the unfilled rest, any other end the full quantity; e.g. 100 with 40 filled:
  // cancel 60, reject 100.
  const std::int32_t quantity = event == kEventCancelled ? o.quantity - o.filled : o.quantity;
  AddHistory(o, event, quantity, OrderPrice(o), message);
  auto snapshot = OpenOrderSnapshot(o);
  TellClient([snapshot](IMbtOrderClientEvents& e) { e.OnRemove(snapshot); });
  // Last, because retiring may remove the order.
  RetireFinished(index);
}

void Matching::ExpireDayOrders() {
  // Finishing retires orders, so collect the indices first.
  std::vector<std::size_t> expiring;
  // Set-aside orders are unfinished by definition, so only the time in force is checked.
  for (const auto& [index, order] : set_aside_) {
    if (order.time_in_force == kTifDay) expiring.push_back(index);
  }
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    const Order& o = orders_[i];
    // Pending day orders are collected too and end as cancelled.
    if (o.state != OrderState::kDone && o.time_in_force == kTifDay) {
      // The deque position i has index orders_retired_ + i.
      expiring.push_back(orders_retired_ + i);
    }
  }
  for (std::size_t index : expiring) {
    // Indices stay valid when orders move into set_aside_; Kept skips any that left and Finish
    // ignores one already done.
    if (Kept(index)) Finish(index, kEventCancelled, "Expired at the session close");
  }
}

// ---------------------------------------------------------------------------
// Control

base::Status Matching::Replace(const std::string& number, std::int32_t quantity, double price) {
  const std::optional<std::size_t> found = FindOrder(number);
  // A pending order can be replaced; only a finished or unknown one is refused.
  if (!found || At(*found).state == OrderState::kDone) {
    return base::Error("No working order " + number);
  }
  const std::size_t index = *found;
  Order* o = &At(index);
  // The new quantity must exceed what is filled; e.g. 30 filled needs at least 31.
  if (quantity <= o->filled || quantity > kMaxOrderQuantity) {
    return base::Error("The quantity must be above the " + std::to_string(o->filled) +
                       " already filled and at most " + std::to_string(kMaxOrderQuantity));
  }
  if (price < 0 || !std::isfinite(price) || price > kMaxPrice) {
    return base::Error("The price must be a finite number from 0 to 1e9");
  }
  // Market orders may pass 0; their price is then not stored.
  if (o->order_type != kOrderTypeMarket && !(price > 0)) {
    return base::Error("A priced order needs a price above 0");
  }
  o->quantity = quantity;
  // A stop takes the price as its stop, limit and stop-limit as their limit, a market order
  // neither.
  if (o->order_type == kOrderTypeStop) {
    o->stop_price = price;
  } else if (o->order_type != kOrderTypeMarket) {
    o->price = price;
  }
  // Only a "Replaced" history tells the client; no open-order event is raised.
  AddHistory(*o, kEventReplaced, quantity, OrderPrice(*o), "");
  // Rematched at once only while orders flow; a pending order is not working, so TryMatch does
  // nothing for it.
  while (connection_.OrdersFlowing() && TryMatch(index)) {
  }
  return base::Status::Ok();
}

base::Status Matching::Fill(const std::string& number, std::int32_t quantity, double price) {
  const std::optional<std::size_t> found = FindOrder(number);
  if (!found || At(*found).state == OrderState::kDone) {
    return base::Error("No working order " + number);
  }
  const std::size_t index = *found;
  Order* o = &At(index);
  if (quantity < 0) return base::Error("The quantity must not be negative");
  if (!(price == 0 || ValidPrice(price))) {
    return base::Error("The price must be 0 (at the touch) or above 0 and at most 1e9");
  }
  // A pending order starts working so the fill follows the same path as a matched one.
  if (o->state == OrderState::kPending) StartWorking(index);
  const std::int32_t remaining = o->quantity - o->filled;
  // 0 or too much fills the rest; e.g. 100 ordered, 40 filled, 0 asked: 60.
  if (quantity == 0 || quantity > remaining) quantity = remaining;
  // Price 0 takes the touch price without taking its size, unlike TryMatch.
  if (price == 0) price = o->side == kSideBuy ? market_.Ask(o->symbol) : market_.Bid(o->symbol);
  Execute(index, quantity, price);
  return base::Status::Ok();
}

base::Status Matching::Reject(const std::string& number, const std::string& reason) {
  const std::optional<std::size_t> found = FindOrder(number);
  if (!found || At(*found).state == OrderState::kDone) {
    return base::Error("No working order " + number);
  }
  // Records "Rejected" with the full quantity and the given reason.
  Finish(*found, kEventRejected, reason);
  return base::Status::Ok();
}

}  // namespace brokersim
