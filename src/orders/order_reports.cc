/*
 * Answers the host's order queries and sends it order notices. Queries read the OrderBook under
 * its lock, except that GetOrderDetails with a nonzero new id adopts an external order instead.
 * Changes are posted as messages, and the handlers registered in the constructor build the notices
 * for the host. A status notice is suppressed when it repeats what this audience was last told,
 * unless it answers a request.
 */
#include "orders/order_reports.h"

#include <optional>
#include <vector>

#include "com/com_error.h"
#include "hostfeed/host_callback.h"
#include "orders/broker_access.h"
#include "orders/order_codes.h"
#include "server/messages.h"

namespace orders {
namespace {

// LParam of a status notice that answers a request of the host's.
constexpr std::int32_t kAnswerNotice = 1;

OrderDetails DetailsOf(const TVXOrderServerItem& r) {
  OrderDetails d;
  d.Account = r.Account;
  d.Sym = r.Symbol;
  d.SymExp = r.SymExp;
  d.SymExch = r.SymExch;
  d.SymType = r.SymType;
  d.OrderType = r.OrderType;
  d.OrderMod = r.OrderModifier;
  d.TimeFrame = r.OrderTimeFrame;
  d.OrderSize = r.OrderSize;
  d.OrderPrice = r.OrderPrice;
  d.Status = r.Status;
  d.FillSize = r.FillSize;
  d.FillPrice = r.FillPrice;
  return d;
}

}  // namespace

OrderReports::OrderReports(server::ModuleContext& context, const server::BrokerSession& session,
                           OrderBook& book, ExternalOrders& external)
    : context_(context), session_(session), book_(book), external_(external) {
  // An lparam of kAnswerNotice marks a notice that answers a host request, which bypasses repeat
  // suppression.
  context_.SetHandler(server::kMsgOrderStatus, [this](std::int32_t wparam, std::int32_t lparam) {
    OrderStatusNotice(wparam, lparam == kAnswerNotice);
  });
  context_.SetHandler(server::kMsgOrderModified,
                      [this](std::int32_t wparam, std::int32_t) { OrderModifiedNotice(wparam); });
  context_.SetHandler(server::kMsgHeartBeatReply,
                      [this](std::int32_t wparam, std::int32_t) { HeartBeatReply(wparam); });
}

bool OrderReports::GetOrderStatus(std::int32_t OrderRefId, std::int32_t& Status,
                                  std::int32_t& FillSize, double& FillPrice) {
  context_.controller().StampHostActivity();
  // Status is set to not-found before any check, so every later false return reports code 4;
  // FillSize and FillPrice keep whatever the caller passed.
  Status = kStatusNotFound;
  if (!context_.settings().AcceptOrders) return false;
  ConnectIfWanted(context_, session_);
  base::MutexLock lock(book_.OrderBookLock);
  const TVXOrderServerItem* record = book_.FindByRefId(OrderRefId);
  if (!record) return false;
  Status = record->Status;
  FillSize = record->FillSize;
  FillPrice = record->FillPrice;
  return true;
}

bool OrderReports::GetOrderDetails(const com::Variant& OrderRefId, std::int32_t NewRefId,
                                   OrderDetails& d) {
  // The strings are cleared first, so they are empty on every false return; Status is set to
  // not-found only once the controller is initialized.
  d.Account.clear();
  d.Sym.clear();
  d.SymExp.clear();
  d.SymExch.clear();
  if (!context_.controller().Initialized()) return false;
  context_.controller().StampHostActivity();
  d.Status = kStatusNotFound;
  if (!context_.settings().AcceptOrders) return false;
  ConnectIfWanted(context_, session_);

  // A nonzero NewRefId means OrderRefId carries the broker order number as text and that order is
  // adopted; zero means a plain lookup by integer reference id.
  if (NewRefId != 0) {
    std::string number;
    try {
      number = OrderRefId.ToText();
    } catch (const com::ComError&) {
      return false;
    }
    // An adopted order must be found by its new id alone.
    if (NewRefId < 0) return false;
    const std::optional<TVXOrderServerItem> adopted = external_.Adopt(number, NewRefId, book_);
    if (!adopted) return false;
    d = DetailsOf(*adopted);
    // The adopted order has left the external list and joined the book, so the grid is refreshed.
    context_.Post(server::kMsgRefreshOrders);
    return true;
  }

  std::int32_t ref_id = 0;
  try {
    ref_id = OrderRefId.ToInt32();
  } catch (const com::ComError&) {
    return false;
  }
  base::MutexLock lock(book_.OrderBookLock);
  const TVXOrderServerItem* record = book_.FindByRefId(ref_id);
  if (!record) return false;
  d = DetailsOf(*record);
  return true;
}

void OrderReports::HeartBeat(std::int32_t CallerID) {
  // The reply is queued through PostDelayed for the kMsgHeartBeatReply handler set in the
  // constructor, with CallerID as wparam.
  context_.PostDelayed(server::kMsgHeartBeatReply, CallerID, runtime::kRetryForever, 0);
}

void OrderReports::SetOrderStatus(std::int32_t ref_id, std::int32_t status) {
  {
    base::MutexLock lock(book_.OrderBookLock);
    TVXOrderServerItem* record = book_.FindByRefId(ref_id);
    // An unknown id changes nothing and posts no notice.
    if (!record) return;
    record->Status = status;
    record->UpdateTime = context_.CurrentTime();
  }
  context_.PostNotice(server::kMsgOrderStatus, ref_id);
}

void OrderReports::NotifyChange(std::int32_t ref_id, bool modified, bool answer) {
  // Negative ids, which external orders carry as -1, get no notices, only the grid refresh; the
  // modified notice is posted before the status notice.
  if (ref_id >= 0) {
    if (modified) context_.PostNotice(server::kMsgOrderModified, ref_id);
    context_.PostNotice(server::kMsgOrderStatus, ref_id, answer ? kAnswerNotice : 0);
  }
  context_.Post(server::kMsgRefreshOrders);
}

void OrderReports::OrderStatusNotice(std::int32_t ref_id, bool answer) {
  std::int32_t status = kStatusNotFound;
  std::int32_t fill_size = 0;
  double fill_price = 0;
  const bool found = GetOrderStatus(ref_id, status, fill_size, fill_price);
  if (!found) {
    fill_size = 0;
    fill_price = 0;
  }
  // Every reload of the open orders (one per broker server that reconnects)
  // reports each working order again: the host hears of an order of the book
  // only when its status differs from the last notice, or first after a login
  // or on a new order instance.
  const server::NoticeAudience audience{session_.Logins, context_.host().OrderInstances()};
  hostfeed::NoticeReply reply;
  // Suppression and recording apply only to a found order while the host has an order callback;
  // otherwise the notice goes out without a reply handler.
  if (found && context_.host().HasOrderCallback()) {
    base::MutexLock lock(book_.OrderBookLock);
    TVXOrderServerItem* record = book_.FindByRefId(ref_id);
    if (record) {
      // An answer notice is never skipped but is still recorded, so a later identical report stays
      // quiet.
      if (!answer && record->ToldStatus.Repeats(audience, status, fill_size, fill_price)) return;
      record->ToldStatus.Record(audience, status, fill_size, fill_price);
      // A notice the host failed is not told: the next report tells it again.
      reply = [this, ref_id, audience, status, fill_size, fill_price](bool taken) {
        if (taken) return;
        base::MutexLock lock(book_.OrderBookLock);
        if (TVXOrderServerItem* told = book_.FindByRefId(ref_id)) {
          told->ToldStatus.Forget(audience, status, fill_size, fill_price);
        }
      };
    }
  }
  // A not-found order is still notified, with found false, status 4 and zero fills.
  context_.host().NotifyOrderHost(hostfeed::kOnOrderStatusUpdate,
                                  {com::Variant(ref_id), com::Variant(found), com::Variant(status),
                                   com::Variant(fill_size), com::Variant(fill_price)},
                                  ref_id, std::move(reply));
}

void OrderReports::OrderModifiedNotice(std::int32_t ref_id) {
  if (ref_id == 0) return;  // reference id 0 gets no order-modified notice
  std::int32_t modifier = 0;
  std::int32_t size = 0;
  double price = 0;
  {
    // The values are copied under the lock, and the host is called after the lock is released.
    base::MutexLock lock(book_.OrderBookLock);
    const TVXOrderServerItem* record = book_.FindByRefId(ref_id);
    if (!record) return;
    modifier = record->OrderModifier;
    price = record->OrderPrice;
    size = record->OrderSize;
  }
  context_.host().NotifyOrderHost(
      hostfeed::kOnOrderModified,
      {com::Variant(ref_id), com::Variant(modifier), com::Variant(price), com::Variant(size)},
      ref_id);
}

void OrderReports::HeartBeatReply(std::int32_t caller_id) {
  if (!context_.controller().Initialized()) return;
  // A record starts with HeartbeatCaller 0, so caller id 0 hears only of records last reported to
  // another caller.
  const auto marker = static_cast<std::uint32_t>(caller_id);
  std::vector<std::int32_t> ref_ids;
  {
    base::MutexLock lock(book_.OrderBookLock);
    const std::int32_t count = book_.Count();
    for (std::int32_t i = 0; i < count; ++i) {
      TVXOrderServerItem* record = book_.ItemAt(i);
      // Caller 7 first gets every id and then only ids added since; if caller 9 is reported to in
      // between, caller 7 gets all of them again.
      if (record->HeartbeatCaller == marker) continue;
      ref_ids.push_back(record->OrderRefId);
      record->HeartbeatCaller = marker;
    }
  }
  std::vector<std::string> numbers = external_.ReportTo(marker);
  // Nothing is sent when both lists are empty; an empty list goes as an empty variant.
  if (ref_ids.empty() && numbers.empty()) return;
  context_.host().NotifyOrderHost(
      hostfeed::kOnHeartBeatUpdate,
      {com::Variant(caller_id), ref_ids.empty() ? com::Variant() : com::Variant(std::move(ref_ids)),
       numbers.empty() ? com::Variant() : com::Variant(std::move(numbers))},
      caller_id);
}

}  // namespace orders
