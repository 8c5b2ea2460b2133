/*
 * Takes the host's new orders and cancels into a queue, and sends them to the broker from a pump
 * driven by kMsgWorkRequestQueue. NewOrder adds every order to the book at once, marking refused
 * ones Rejected, and queues only the acceptable ones by book index. CancelOrder either pulls a
 * still-queued order out or queues a cancel. Each pump run pops entries one at a time under
 * RequestQueueLock and makes the broker call without it, for one slice, then reposts itself while
 * entries remain. A request the broker refuses for being away goes back to the front through Hold,
 * and the pump retries after a wait.
 */
#include "orders/order_submission.h"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "base/swallowed_failure.h"
#include "brokersdk/codes.h"
#include "com/com_error.h"
#include "orders/broker_access.h"
#include "orders/order_codes.h"
#include "server/messages.h"

namespace orders {
namespace {

// The broker's refusal says it cannot take orders now, not that it never
// will take this one.
bool BrokerAway(std::string_view message) {
  // Exact text comparison: a refusal worded any other way counts as final and is never held.
  return message == brokersdk::kRefusedNotLoggedOn ||
         message == brokersdk::kRefusedOrderServerDown ||
         message == brokersdk::kRefusedPermServerDown;
}

}  // namespace

OrderSubmission::OrderSubmission(server::ModuleContext& context,
                                 const server::BrokerSession& session,
                                 marketdata::Streaming& streaming, OrderBook& book,
                                 OrderReports& reports)
    : context_(context), session_(session), streaming_(streaming), book_(book), reports_(reports) {
  // Both message arguments are ignored; each delivery of the message runs one pump slice.
  context_.SetHandler(server::kMsgWorkRequestQueue,
                      [this](std::int32_t, std::int32_t) { WorkRequestQueue(); });
}

// Connected is not part of this test; the pump checks it separately first, since a disconnected
// session calls for a connect rather than a wait.
bool OrderSubmission::Usable() const {
  return session_.InternetOk && session_.AccountsLoaded &&
         session_.OrderServerStatus == server::kServerHealthy &&
         session_.PermServerStatus == server::kServerHealthy;
}

void OrderSubmission::NewOrder(const com::Variant& Symbol, const com::Variant& SymExp,
                               std::int32_t SymType, const com::Variant& SymExch,
                               std::int32_t OrderType, std::int32_t OrderTimeFrame,
                               std::int32_t OrderModifier, std::int32_t OrderSize,
                               double OrderPrice, std::int32_t OrderRefId,
                               const com::Variant& Account) {
  // Checked before anything else, so a refused call neither stamps host activity nor touches the
  // book.
  if (OrderRefId < 0) throw com::ComError(com::E_INVALIDARG, "OrderRefId must not be negative");
  // Every text first: an argument without a text form refuses the call
  // before anything is recorded.
  TVXOrderServerItem record;
  record.Symbol = Symbol.ToText();
  record.SymExp = SymExp.ToText();
  record.SymExch = SymExch.ToText();
  // A missing Account and an empty text both end up as the session's default account below.
  const std::string account = Account.IsMissing() ? std::string() : Account.ToText();

  // Stamped and connected before the size, price and duplicate checks, so even an order refused
  // below counts as host activity and may start a connect.
  context_.controller().StampHostActivity();
  ConnectIfWanted(context_, session_);

  record.SymType = SymType;
  record.OrderType = OrderType;
  record.OrderTimeFrame = OrderTimeFrame;
  record.OrderModifier = OrderModifier;
  record.OrderSize = OrderSize;
  record.OrderPrice = OrderPrice;
  record.OrderRefId = OrderRefId;
  record.Account = account.empty() ? session_.DefaultAccount : account;
  record.ReceivedTime = context_.CurrentTime();

  std::string refusal;
  // Refusals are decided here but applied only after the record is in the book, so a refused order
  // still shows in the grid. The leading space builds the log line, e.g. "Order 7 size must be 1
  // or more".
  if (OrderSize < 1) {
    refusal = " size must be 1 or more";
  } else if (!std::isfinite(OrderPrice)) {
    refusal = " price is not a number";
  }

  std::int32_t index = -1;
  bool duplicate = false;
  {
    base::MutexLock lock(book_.OrderBookLock);
    // A second order under an id in the book could never be told apart from
    // the first (queries, notices and broker events all go by the id): it is
    // kept for the grid as rejected and never sent.
    duplicate = book_.FindByRefId(OrderRefId) != nullptr;
    // The status is set inside the lock rather than through SetOrderStatus, which goes by
    // reference id and so could not single out this second record.
    if (duplicate) {
      record.Status = kStatusRejected;
      record.UpdateTime = record.ReceivedTime;
    }
    // The returned index is what the queue entry and IsQueued use; `record` is moved and must not
    // be read afterwards.
    index = book_.Add(std::move(record));
  }
  // No status notice goes out, because a notice under this id would describe the first order.
  if (duplicate) {
    context_.AddLogLine("Order " + std::to_string(OrderRefId) + " reference id already in use");
    context_.Post(server::kMsgRefreshOrders);
    return;
  }
  if (!refusal.empty()) {
    context_.AddLogLine("Order " + std::to_string(OrderRefId) + refusal);
    reports_.SetOrderStatus(OrderRefId, kStatusRejected);
    context_.Post(server::kMsgRefreshOrders);
    return;
  }
  const auto& settings = context_.settings();
  // With holding on, an order placed while a server is unhealthy is still queued and waits in the
  // pump; with holding off, it is rejected here.
  if (!settings.AcceptOrders || (!settings.MBOrdersOnHoldDuringDisconnect &&
                                 (session_.OrderServerStatus != server::kServerHealthy ||
                                  session_.PermServerStatus != server::kServerHealthy))) {
    reports_.SetOrderStatus(OrderRefId, kStatusRejected);
    return;
  }
  bool first = false;
  {
    base::MutexLock lock(RequestQueueLock);
    RequestQueue.push_back({kRequestNewOrder, OrderRefId, index});
    // Only the push that turns an empty queue non-empty posts the pump. Later entries wait for a
    // pump that is already due.
    first = RequestQueue.size() == 1;
  }
  if (first) context_.PostDelayed(server::kMsgWorkRequestQueue, 0, runtime::kRetryForever, 0);
  context_.Post(server::kMsgRefreshOrders);
  context_.RequestStatusRefresh(runtime::kRetryNone);
}

void OrderSubmission::CancelOrder(std::int32_t OrderRefId) {
  context_.controller().StampHostActivity();
  // A negative id or orders switched off drops the cancel silently, with no notice; activity is
  // still stamped.
  if (!context_.settings().AcceptOrders || OrderRefId < 0) return;
  ConnectIfWanted(context_, session_);
  bool removed = false;
  bool first = false;
  {
    base::MutexLock lock(RequestQueueLock);
    // Only a new-order entry matches. A cancel already queued for the id does not, so repeated
    // cancels each queue another request.
    for (auto it = RequestQueue.begin(); it != RequestQueue.end(); ++it) {
      if (it->Kind == kRequestNewOrder && it->RefId == OrderRefId) {
        RequestQueue.erase(it);
        removed = true;
        break;
      }
    }
    // The order was already sent, or never existed. CancelAtBroker drops the request later if the
    // book has no record or no broker order number.
    if (!removed) {
      RequestQueue.push_back({kRequestCancel, OrderRefId, -1});
      first = RequestQueue.size() == 1;
    }
  }
  // A cancelled queued order counts as processed, like a sent one. The notice is posted only after
  // the book lock is released.
  if (removed) {
    ProcessedOrderCount_ += 1;
    {
      base::MutexLock lock(book_.OrderBookLock);
      if (TVXOrderServerItem* record = book_.FindByRefId(OrderRefId)) {
        record->Status = kStatusCancelled;
        record->UpdateTime = context_.clock().Now();
      }
    }
    context_.PostNotice(server::kMsgOrderStatus, OrderRefId);
    context_.Post(server::kMsgRefreshOrders);
  } else if (first) {
    context_.PostDelayed(server::kMsgWorkRequestQueue, 0, runtime::kRetryForever, 0);
  }
}

bool OrderSubmission::RequestQueueEmpty() {
  base::MutexLock lock(RequestQueueLock);
  return RequestQueue.empty();
}

std::size_t OrderSubmission::RequestQueueSize() {
  base::MutexLock lock(RequestQueueLock);
  return RequestQueue.size();
}

// Matches by book index, so a rejected duplicate under the same reference id never counts as
// waiting.
bool OrderSubmission::IsQueued(std::int32_t index) {
  base::MutexLock lock(RequestQueueLock);
  for (const auto& entry : RequestQueue) {
    if (entry.Kind == kRequestNewOrder && entry.Index == index) return true;
  }
  return false;
}

void OrderSubmission::WorkRequestQueue() {
  // Woken with nothing to send (after a connect, or when the only queued
  // order was cancelled meanwhile): nothing to wait for either.
  if (RequestQueueEmpty()) return;
  // The pump is not reposted here; the queue stays until something posts the message again.
  if (!session_.Connected) {
    if (context_.settings().AutoConnect && session_.BrokerSdkAvailable) {
      context_.PostDelayed(server::kMsgConnect, 0, runtime::kRetryForever, 0);
    }
    return;
  }
  // Connected but not usable: poll again every kPumpWaitMs (250 ms) without touching the queue.
  if (!Usable()) {
    context_.PostDelayed(server::kMsgWorkRequestQueue, 0, runtime::kRetryForever, kPumpWaitMs);
    return;
  }
  auto& clock = context_.clock();
  // The tick count may wrap: a tick of 4294967200 gives a deadline of 104. For that reason the
  // test below goes through TickDiff rather than comparing values directly.
  const std::uint32_t deadline = clock.TickCount() + kPumpSliceMs;
  bool sent = false;
  bool remain = false;
  bool held = false;
  for (;;) {
    // Each entry is taken under the lock and handled without it, so NewOrder and CancelOrder may
    // change the queue between entries.
    std::optional<TasActionQueueItem> entry;
    {
      base::MutexLock lock(RequestQueueLock);
      if (!RequestQueue.empty()) {
        entry = RequestQueue.front();
        RequestQueue.pop_front();
      }
      remain = !RequestQueue.empty();
    }
    if (entry) {
      if (entry->Kind == kRequestCancel) {
        // Cancels sent to the broker are not counted in ProcessedOrderCount_.
        held = !CancelAtBroker(*entry);
      } else {
        held = !TransmitOrder(*entry);
        if (!held) {
          ProcessedOrderCount_ += 1;
          sent = true;
        }
      }
    }
    // A request the broker could not take waits, at the head of the queue,
    // for the session to see the outage or the broker to come back.
    if (held) {
      context_.PostDelayed(server::kMsgWorkRequestQueue, 0, runtime::kRetryForever, kPumpWaitMs);
      break;
    }
    // At least one entry is handled per run, even past the deadline.
    if (!remain || runtime::TickDiff(clock.TickCount(), deadline) > 0) break;
  }
  // A delay of 0 lets other messages run between slices. A held entry has already scheduled the
  // delayed retry, so this is skipped.
  if (remain && !held) {
    context_.PostDelayed(server::kMsgWorkRequestQueue, 0, runtime::kRetryForever, 0);
  }
  if (sent) context_.RequestStatusRefresh(runtime::kRetryNone);
}

// Takes `entry` by value so Held can be set on the copy. A request refused again and again is
// logged only once, and going to the front keeps arrival order.
void OrderSubmission::Hold(TasActionQueueItem entry, const std::string& what) {
  if (!entry.Held) context_.AddLogLine(what);
  entry.Held = true;
  base::MutexLock lock(RequestQueueLock);
  RequestQueue.push_front(entry);
}

// The broker's message goes on its own indented log line, and the order becomes Rejected with a
// status notice.
void OrderSubmission::TransmitFailed(std::int32_t ref_id, const std::string& message) {
  context_.AddLogLine("Order " + std::to_string(ref_id) + " transmit error");
  if (!message.empty()) context_.AddLogLine(" " + message);
  reports_.SetOrderStatus(ref_id, kStatusRejected);
}

// The record is copied under the lock so the broker call runs without it. True means the entry is
// finished, whatever the outcome.
bool OrderSubmission::TransmitOrder(const TasActionQueueItem& entry) {
  const std::int32_t index = entry.Index;
  TVXOrderServerItem order;
  {
    base::MutexLock lock(book_.OrderBookLock);
    const TVXOrderServerItem* record = book_.ItemAt(index);
    // The record is gone, so there is nothing to send and the entry is simply dropped.
    if (!record) return true;
    order = *record;
  }
  const std::string id = "Order " + std::to_string(order.OrderRefId);
  const marketdata::OrderSymbolFacts facts = streaming_.OrderFacts(order.Symbol);

  const auto& settings = context_.settings();
  const auto side = OrderTypeToBroker(order.OrderType);
  // An unconvertible type, modifier or timeframe marks the order Error rather than Rejected, and
  // it is never held.
  if (!side) {
    context_.AddLogLine(id + " buy/sell info missing");
    reports_.SetOrderStatus(order.OrderRefId, kStatusError);
    return true;
  }
  const auto order_type = ModifierToBroker(order.OrderModifier, settings.StopToStopLimit);
  if (!order_type) {
    context_.AddLogLine(id + " order modifier info missing");
    reports_.SetOrderStatus(order.OrderRefId, kStatusError);
    return true;
  }
  auto tif = TimeFrameToBroker(order.OrderTimeFrame);
  if (!tif) {
    context_.AddLogLine(id + " order timeframe info missing");
    reports_.SetOrderStatus(order.OrderRefId, kStatusError);
    return true;
  }
  // With MBForexTIFAuto, a forex symbol always goes as good-till-cancel, overriding the host's
  // timeframe.
  if (facts.IsForex && settings.MBForexTIFAuto) tif = brokersdk::kTifGoodTillCancel;

  std::string message;
  com::VariantBool accepted = com::VARIANT_FALSE;
  try {
    const auto client = OrderClient(context_);
    const auto accounts = client->GetAccounts();
    if (!accounts) throw std::runtime_error("no account collection");
    // An empty account means the broker's default account.
    const auto account =
        order.Account.empty() ? accounts->DefaultAccount() : accounts->Find(order.Account);
    if (!account) {
      TransmitFailed(order.OrderRefId, "unknown account " + order.Account);
      return true;
    }
    client->SubmitOrder(side->side, order.OrderSize, order.Symbol, order.OrderPrice,
                        order.OrderPrice, *tif, brokersdk::kCapacityAgency, *order_type,
                        brokersdk::kHandlingAutomated, 0, account, settings.Route, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, facts.QuoteValueB, facts.QuoteValueC, facts.QuoteValueA, 0, 0, 0,
                        0, 0, 0, com::ToVariantBool(side->final_flag), message, accepted);
  } catch (const std::exception& e) {
    base::RecordSwallowedFailure("submitting an order");
    // A message the broker filled in before the throw is preferred to the exception's text.
    TransmitFailed(order.OrderRefId, message.empty() ? e.what() : message);
    return true;
  }
  if (!com::FromVariantBool(accepted)) {
    // An order is held only when the refusal is an away text and holding is on; otherwise it is
    // rejected.
    if (BrokerAway(message) && settings.MBOrdersOnHoldDuringDisconnect) {
      Hold(entry, id + " held: " + message);
      return false;
    }
    TransmitFailed(order.OrderRefId, message);
    return true;
  }
  if (message.empty()) return true;  // accepted without a token: nothing can match its events
  {
    base::MutexLock lock(book_.OrderBookLock);
    // Looked up again by index, because the lock was released during the broker call.
    if (TVXOrderServerItem* record = book_.ItemAt(index)) {
      record->BrokerToken = message;
      book_.IndexToken(record->OrderRefId);
    }
  }
  context_.RequestStatusRefresh(runtime::kRetryNoneAlt);
  return true;
}

// Unlike an order, an away refusal of a cancel is held whatever MBOrdersOnHoldDuringDisconnect
// says. A missing record, an empty broker number, a thrown call or a final refusal all drop the
// cancel with no status change.
bool OrderSubmission::CancelAtBroker(const TasActionQueueItem& entry) {
  std::string number;
  {
    base::MutexLock lock(book_.OrderBookLock);
    const TVXOrderServerItem* record = book_.FindByRefId(entry.RefId);
    if (!record) return true;
    number = record->BrokerOrderNumber;
  }
  if (number.empty()) return true;
  std::string message;
  com::VariantBool accepted = com::VARIANT_FALSE;
  try {
    OrderClient(context_)->CancelBrokerOrder(number, message, accepted);
  } catch (...) {
    base::RecordSwallowedFailure("cancelling an order at the broker");
    return true;
  }
  if (!com::FromVariantBool(accepted) && BrokerAway(message)) {
    Hold(entry, "Cancel of order " + std::to_string(entry.RefId) + " held: " + message);
    return false;
  }
  return true;
}

}  // namespace orders
