#include "orders/orders.h"

#include <cmath>
#include <stdexcept>

#include "base/swallowed_failure.h"
#include "brokersdk/codes.h"
#include "com/com_error.h"
#include "hostfeed/host_callback.h"
#include "server/messages.h"

namespace orders {

namespace {

constexpr std::int32_t kRetryUntilPosted = runtime::kRetryForever;

std::shared_ptr<brokersdk::IMbtOrderClient> Client(server::ModuleContext& context) {
  auto client = context.broker().OrderClient;
  if (!client) throw std::runtime_error("no order client");
  return client;
}

std::string AccountName(const std::shared_ptr<brokersdk::IMbtAccount>& account) {
  return account ? account->Account() : std::string();
}

}  // namespace

Orders::Orders(server::ModuleContext& context, const server::BrokerSession& session,
               marketdata::MarketData& market, OrdersHost& host)
    : context_(context), session_(session), market_(market), host_(host) {
  context_.SetHandler(server::kMsgWorkRequestQueue,
                      [this](std::int32_t, std::int32_t) { WorkRequestQueue(); });
  context_.SetHandler(server::kMsgOrderStatus,
                      [this](std::int32_t wparam, std::int32_t) { OrderStatusNotice(wparam); });
  context_.SetHandler(server::kMsgOrderModified,
                      [this](std::int32_t wparam, std::int32_t) { OrderModifiedNotice(wparam); });
  context_.SetHandler(server::kMsgHeartBeatReply,
                      [this](std::int32_t wparam, std::int32_t) { HeartBeatReply(wparam); });
  context_.SetHandler(server::kMsgReloadOpenOrders,
                      [this](std::int32_t, std::int32_t) { ReloadOpenOrders(); });
  context_.broker().OrderClientEvents.AddListener(this);
}

// ---------------------------------------------------------------------------
// Submission

bool Orders::Usable() const {
  return session_.InternetOk && session_.AccountsLoaded &&
         session_.OrderServerStatus == server::kServerHealthy &&
         session_.PermServerStatus == server::kServerHealthy;
}

void Orders::ConnectIfWanted() {
  if (!session_.Connected && context_.settings().AutoConnect) {
    context_.PostDelayed(server::kMsgConnect, 0, kRetryUntilPosted, 0);
  }
}

void Orders::NewOrder(const com::Variant& Symbol, const com::Variant& SymExp, std::int32_t SymType,
                      const com::Variant& SymExch, std::int32_t OrderType,
                      std::int32_t OrderTimeFrame, std::int32_t OrderModifier,
                      std::int32_t OrderSize, double OrderPrice, std::int32_t OrderRefId,
                      const com::Variant& Account) {
  if (OrderRefId < 0) throw com::ComError(com::E_INVALIDARG, "OrderRefId must not be negative");
  // Every text first: an argument without a text form refuses the call
  // before anything is recorded.
  TVXOrderServerItem record;
  record.Symbol = Symbol.ToText();
  record.SymExp = SymExp.ToText();
  record.SymExch = SymExch.ToText();
  const std::string account = Account.IsMissing() ? std::string() : Account.ToText();

  host_.StampHostActivity();
  ConnectIfWanted();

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
  if (OrderSize < 1) {
    refusal = " size must be 1 or more";
  } else if (!std::isfinite(OrderPrice)) {
    refusal = " price is not a number";
  }

  std::int32_t index = -1;
  bool duplicate = false;
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    // A second order under an id in the book could never be told apart from
    // the first (queries, notices and broker events all go by the id): it is
    // kept for the grid as rejected and never sent.
    duplicate = OrderBook_.FindByRefId(OrderRefId) != nullptr;
    if (duplicate) {
      record.Status = kStatusRejected;
      record.UpdateTime = record.ReceivedTime;
    }
    index = OrderBook_.Add(std::move(record));
  }
  if (duplicate) {
    context_.AddLogLine("Order " + std::to_string(OrderRefId) + " reference id already in use");
    context_.Post(server::kMsgRefreshOrders);
    return;
  }
  if (!refusal.empty()) {
    context_.AddLogLine("Order " + std::to_string(OrderRefId) + refusal);
    SetOrderStatus(OrderRefId, kStatusRejected);
    context_.Post(server::kMsgRefreshOrders);
    return;
  }
  const auto& settings = context_.settings();
  if (!settings.AcceptOrders || (!settings.MBOrdersOnHoldDuringDisconnect &&
                                 (session_.OrderServerStatus != server::kServerHealthy ||
                                  session_.PermServerStatus != server::kServerHealthy))) {
    SetOrderStatus(OrderRefId, kStatusRejected);
    return;
  }
  bool first = false;
  {
    base::MutexLock lock(RequestQueueLock);
    RequestQueue.push_back({kRequestNewOrder, OrderRefId, index});
    first = RequestQueue.size() == 1;
  }
  if (first) context_.PostDelayed(server::kMsgWorkRequestQueue, 0, kRetryUntilPosted, 0);
  context_.Post(server::kMsgRefreshOrders);
  context_.RequestStatusRefresh(runtime::kRetryNone);
}

void Orders::SetOrderStatus(std::int32_t ref_id, std::int32_t status) {
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    TVXOrderServerItem* record = OrderBook_.FindByRefId(ref_id);
    if (!record) return;
    record->Status = status;
    record->UpdateTime = context_.CurrentTime();
  }
  context_.PostNotice(server::kMsgOrderStatus, ref_id);
}

bool Orders::RequestQueueEmpty() {
  base::MutexLock lock(RequestQueueLock);
  return RequestQueue.empty();
}

std::size_t Orders::RequestQueueSize() {
  base::MutexLock lock(RequestQueueLock);
  return RequestQueue.size();
}

bool Orders::IsQueued(std::int32_t index) {
  base::MutexLock lock(RequestQueueLock);
  for (const auto& entry : RequestQueue) {
    if (entry.Kind == kRequestNewOrder && entry.Index == index) return true;
  }
  return false;
}

void Orders::WorkRequestQueue() {
  if (!session_.Connected) {
    if (context_.settings().AutoConnect && session_.BrokerSdkAvailable) {
      context_.PostDelayed(server::kMsgConnect, 0, kRetryUntilPosted, 0);
    }
    return;
  }
  if (!Usable()) {
    context_.PostDelayed(server::kMsgWorkRequestQueue, 0, kRetryUntilPosted, kPumpWaitMs);
    return;
  }
  auto& clock = context_.clock();
  const std::uint32_t deadline = clock.TickCount() + kPumpSliceMs;
  bool sent = false;
  bool remain = false;
  for (;;) {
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
        CancelAtBroker(entry->RefId);
      } else {
        ProcessedOrderCount_ += 1;
        sent = true;
        TransmitOrder(entry->Index);
      }
    }
    if (!remain || runtime::TickDiff(clock.TickCount(), deadline) > 0) break;
  }
  if (remain) context_.PostDelayed(server::kMsgWorkRequestQueue, 0, kRetryUntilPosted, 0);
  if (sent) context_.RequestStatusRefresh(runtime::kRetryNone);
}

void Orders::TransmitFailed(std::int32_t ref_id, const std::string& message) {
  context_.AddLogLine("Order " + std::to_string(ref_id) + " transmit error");
  if (!message.empty()) context_.AddLogLine(" " + message);
  SetOrderStatus(ref_id, kStatusRejected);
}

void Orders::TransmitOrder(std::int32_t index) {
  TVXOrderServerItem order;
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    const TVXOrderServerItem* record = OrderBook_.ItemAt(index);
    if (!record) return;
    order = *record;
  }
  const std::string id = "Order " + std::to_string(order.OrderRefId);

  bool forex = false;
  double quote_a = 0;
  std::int32_t quote_b = 0;
  std::int32_t quote_c = 0;
  if (host_.StreamingActive()) {
    auto& stream = market_.stream();
    base::MutexLock lock(stream.SymbolLock);
    if (const auto* rt = stream.FindRecord(order.Symbol)) {
      forex = rt->IsForex;
      if (rt->QuoteValueA.Present) quote_a = rt->QuoteValueA.Value;
      if (rt->QuoteValueB.Present) quote_b = rt->QuoteValueB.Value;
      if (rt->QuoteValueC.Present) quote_c = rt->QuoteValueC.Value;
    }
  } else {
    forex = market_.ClassifySymbol(order.Symbol, false).Code == kForexFieldCode;
  }

  const auto& settings = context_.settings();
  const auto side = OrderTypeToBroker(order.OrderType);
  if (!side) {
    context_.AddLogLine(id + " buy/sell info missing");
    SetOrderStatus(order.OrderRefId, kStatusError);
    return;
  }
  const auto order_type = ModifierToBroker(order.OrderModifier, settings.StopToStopLimit);
  if (!order_type) {
    context_.AddLogLine(id + " order modifier info missing");
    SetOrderStatus(order.OrderRefId, kStatusError);
    return;
  }
  auto tif = TimeFrameToBroker(order.OrderTimeFrame);
  if (!tif) {
    context_.AddLogLine(id + " order timeframe info missing");
    SetOrderStatus(order.OrderRefId, kStatusError);
    return;
  }
  if (forex && settings.MBForexTIFAuto) tif = brokersdk::kTifGoodTillCancel;

  std::string message;
  com::VariantBool accepted = com::VARIANT_FALSE;
  try {
    const auto client = Client(context_);
    const auto accounts = client->GetAccounts();
    if (!accounts) throw std::runtime_error("no account collection");
    const auto account =
        order.Account.empty() ? accounts->DefaultAccount() : accounts->Find(order.Account);
    if (!account) {
      TransmitFailed(order.OrderRefId, "unknown account " + order.Account);
      return;
    }
    client->SubmitOrder(side->side, order.OrderSize, order.Symbol, order.OrderPrice,
                        order.OrderPrice, *tif, brokersdk::kCapacityAgency, *order_type,
                        brokersdk::kHandlingAutomated, 0, account, settings.Route, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, quote_b, quote_c, quote_a, 0, 0, 0, 0, 0, 0,
                        com::ToVariantBool(side->final_flag), message, accepted);
  } catch (const std::exception& e) {
    base::RecordSwallowedFailure("submitting an order");
    TransmitFailed(order.OrderRefId, message.empty() ? e.what() : message);
    return;
  }
  if (!com::FromVariantBool(accepted)) {
    TransmitFailed(order.OrderRefId, message);
    return;
  }
  if (message.empty()) return;  // accepted without a token: nothing can match its events
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    if (TVXOrderServerItem* record = OrderBook_.ItemAt(index)) {
      record->BrokerToken = message;
      OrderBook_.IndexToken(record->OrderRefId);
    }
  }
  context_.RequestStatusRefresh(runtime::kRetryNoneAlt);
}

// ---------------------------------------------------------------------------
// Notices

void Orders::OrderStatusNotice(std::int32_t ref_id) {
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
  if (found) {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    const TVXOrderServerItem* record = OrderBook_.FindByRefId(ref_id);
    if (record && record->ToldStatus.Repeats(audience, status, fill_size, fill_price)) return;
  }
  const bool taken = context_.host().NotifyOrderHost(
      hostfeed::kOnOrderStatusUpdate,
      {com::Variant(ref_id), com::Variant(found), com::Variant(status), com::Variant(fill_size),
       com::Variant(fill_price)});
  if (taken && found) {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    if (TVXOrderServerItem* record = OrderBook_.FindByRefId(ref_id)) {
      record->ToldStatus.Record(audience, status, fill_size, fill_price);
    }
  }
}

void Orders::OrderModifiedNotice(std::int32_t ref_id) {
  std::int32_t modifier = 0;
  std::int32_t size = 0;
  double price = 0;
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    const TVXOrderServerItem* record = OrderBook_.FindByRefId(ref_id);
    if (!record) return;
    modifier = record->OrderModifier;
    price = record->OrderPrice;
    size = record->OrderSize;
  }
  context_.host().NotifyOrderHost(
      hostfeed::kOnOrderModified,
      {com::Variant(ref_id), com::Variant(modifier), com::Variant(price), com::Variant(size)});
}

// ---------------------------------------------------------------------------
// Broker events

void Orders::OnSubmit(std::shared_ptr<brokersdk::IMbtOpenOrder> order) {
  std::string token;
  std::string number;
  try {
    token = order->Token();
    number = order->OrderNumber();
  } catch (...) {
    base::RecordSwallowedFailure("reading an acknowledged order");
    return;
  }
  if (number.empty()) return;
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    if (TVXOrderServerItem* record = OrderBook_.FindByToken(token)) {
      record->BrokerOrderNumber = number;
      OrderBook_.IndexOrderNumber(record->OrderRefId);
      return;
    }
  }
  // An acknowledgement that names no order of the book is an order placed at
  // the broker by another application. It is recorded now, as an open order,
  // so that the host can adopt it before anything else happens to it (the
  // broker reports no history for an order that merely works).
  try {
    ReconcileOpenOrder(*order);
  } catch (...) {
    base::RecordSwallowedFailure("recording an order placed elsewhere");
  }
}

bool Orders::ApplyHistory(TVXOrderServerItem& record, std::int32_t quantity, double price,
                          std::int32_t order_type, std::string_view event) {
  bool notify_modified = false;
  if (event == brokersdk::kEventExecuted) {
    if (quantity > 0) {
      record.Status = kStatusPartFilled;
      const std::int32_t n = record.FillSize + quantity;
      const long double total = static_cast<long double>(price) * quantity / n +
                                static_cast<long double>(record.FillSize) * record.FillPrice / n;
      record.FillPrice = static_cast<double>(total);
      record.FillSize = n;
      if (n >= record.OrderSize) record.Status = kStatusFilled;
    }
  } else if (event == brokersdk::kEventRejected) {
    record.Status = kStatusRejected;
  } else if (event == brokersdk::kEventCancelled) {
    record.Status = kStatusCancelled;
  } else if (event == brokersdk::kEventReplaced) {
    bool changed = false;
    if (quantity != record.OrderSize) {
      record.OrderSize = quantity;
      changed = true;
    }
    if (price != record.OrderPrice) {
      record.OrderPrice = price;
      changed = true;
    }
    const auto modifier = ModifierFromBroker(order_type);
    if (modifier && *modifier != record.OrderModifier) {
      record.OrderModifier = *modifier;
      changed = true;
    }
    notify_modified = modifier && changed && record.OrderRefId >= 0;
  }
  record.UpdateTime = LocalNow();
  return notify_modified;
}

void Orders::OnHistoryAdded(std::shared_ptr<brokersdk::IMbtOrderHistory> history) {
  std::string number;
  std::string event;
  std::string token;
  std::int32_t quantity = 0;
  double price = 0;
  std::int32_t order_type = 0;
  try {
    number = history->OrderNumber();
    event = history->Event();
    token = history->Token();
    quantity = history->Quantity();
    price = history->Price();
    order_type = history->OrderType();
  } catch (...) {
    base::RecordSwallowedFailure("reading an order-history event");
    return;
  }

  std::int32_t book_ref_id = -1;
  bool from_book = false;
  bool modified = false;
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    TVXOrderServerItem* record = OrderBook_.FindByOrderNumber(number);
    if (!record && !token.empty() && !number.empty()) {
      // A history record that overtook the acknowledgement: the token names
      // the order, and the order number is learned here.
      record = OrderBook_.FindByToken(token);
      if (record && record->BrokerOrderNumber.empty()) {
        record->BrokerOrderNumber = number;
        OrderBook_.IndexOrderNumber(record->OrderRefId);
      } else {
        record = nullptr;
      }
    }
    if (record) {
      from_book = true;
      modified = ApplyHistory(*record, quantity, price, order_type, event);
      book_ref_id = record->OrderRefId;
    }
  }
  if (!from_book) {
    bool found = false;
    {
      base::MutexLock lock(ExternalOrdersLock);
      for (auto& external : ExternalOrders) {
        if (external.BrokerOrderNumber == number) {
          ApplyHistory(external, quantity, price, order_type, event);
          found = true;
          break;
        }
      }
    }
    if (!found) {
      TVXOrderServerItem external;
      std::optional<std::int32_t> side;
      std::optional<std::int32_t> modifier;
      try {
        external.Symbol = history->Symbol();
        external.Account = AccountName(history->Account());
        side = OrderTypeFromBroker(history->BuySell());
        modifier = ModifierFromBroker(order_type);
      } catch (...) {
        base::RecordSwallowedFailure("reading an external order's history");
      }
      if (side && modifier) {
        external.SymType = market_.ClassifySymbol(external.Symbol, true).Code;
        external.OrderTimeFrame = kTimeFrameGtc;
        external.OrderSize = quantity;
        external.OrderPrice = price;
        external.OrderType = *side;
        external.OrderModifier = *modifier;
        external.OrderRefId = -1;
        external.BrokerToken = token;
        external.BrokerOrderNumber = number;
        external.ReceivedTime = LocalNow();
        // An execution's quantity is not the order's: while the broker still
        // works the order, its terms come from the open order.
        try {
          const auto open = Client(context_)->GetOpenOrders();
          if (const auto working = open ? open->Find(number) : nullptr) {
            external.OrderSize = working->Quantity();
            external.OrderPrice = working->Price();
          }
        } catch (...) {
          base::RecordSwallowedFailure("reading an external order's terms");
        }
        ApplyHistory(external, quantity, price, order_type, event);
        base::MutexLock lock(ExternalOrdersLock);
        ExternalOrders.push_back(std::move(external));
      }
    }
  }
  NotifyChange(from_book ? book_ref_id : -1, modified);
}

bool Orders::UpdateFromOpenOrder(TVXOrderServerItem& record, brokersdk::IMbtOpenOrder& order) {
  const auto modifier = ModifierFromBroker(order.OrderType());
  if (!modifier) return false;
  const std::int32_t quantity = order.Quantity();
  const double price = order.Price();
  bool changed = false;
  if (quantity != record.OrderSize || price != record.OrderPrice ||
      *modifier != record.OrderModifier) {
    record.OrderSize = quantity;
    record.OrderPrice = price;
    record.OrderModifier = *modifier;
    changed = true;
  }
  if (record.FillSize != 0 || order.ExecutionCount() != 0) {
    record.FillSize = 0;
    record.FillPrice = 0;
    try {
      const auto histories = Client(context_)->GetOrderHistories();
      if (histories) {
        brokersdk::ItemsBracket bracket(*histories);
        const std::string number = order.OrderNumber();
        for (std::int32_t i = 0; i < histories->Count(); ++i) {
          try {
            const auto h = histories->Item(i);
            if (!h || h->OrderNumber() != number || h->Event() != brokersdk::kEventExecuted ||
                h->Quantity() < 1) {
              continue;
            }
            ApplyHistory(record, h->Quantity(), h->Price(), 0, brokersdk::kEventExecuted);
          } catch (...) {
            base::RecordSwallowedFailure("reading an order history while rebuilding fills");
            continue;
          }
          if (record.FillSize >= record.OrderSize) break;
        }
      }
    } catch (...) {
      base::RecordSwallowedFailure("rebuilding an order's fills");
    }
    record.UpdateTime = LocalNow();
  }
  return changed;
}

void Orders::ReconcileOpenOrder(brokersdk::IMbtOpenOrder& order) {
  const std::string number = order.OrderNumber();
  std::int32_t book_ref_id = -1;
  bool from_book = false;
  bool changed = false;
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    TVXOrderServerItem* record = OrderBook_.FindByOrderNumber(number);
    if (!record) {
      // An order whose acknowledgement was missed (sent just before the
      // order server went away): its token names it.
      std::string token = order.Token();
      record = token.empty() ? nullptr : OrderBook_.FindByToken(token);
      if (record && record->BrokerOrderNumber.empty()) {
        record->BrokerOrderNumber = number;
        OrderBook_.IndexOrderNumber(record->OrderRefId);
      } else {
        record = nullptr;
      }
    }
    if (record) {
      from_book = true;
      TVXOrderServerItem copy = *record;
      changed = UpdateFromOpenOrder(copy, order);
      *record = std::move(copy);
      book_ref_id = record->OrderRefId;
    }
  }
  if (!from_book) {
    bool found = false;
    {
      base::MutexLock lock(ExternalOrdersLock);
      for (auto& external : ExternalOrders) {
        if (external.BrokerOrderNumber == number) {
          found = true;
          TVXOrderServerItem copy = external;
          UpdateFromOpenOrder(copy, order);
          external = std::move(copy);
          break;
        }
      }
    }
    if (!found) {
      const auto side = OrderTypeFromBroker(order.BuySell());
      const auto modifier = ModifierFromBroker(order.OrderType());
      if (side && modifier) {
        TVXOrderServerItem external;
        external.Symbol = order.Symbol();
        external.SymType = market_.ClassifySymbol(external.Symbol, true).Code;
        external.OrderTimeFrame = kTimeFrameGtc;
        external.OrderSize = order.Quantity();
        external.OrderPrice = order.Price();
        external.OrderType = *side;
        external.OrderModifier = *modifier;
        external.OrderRefId = -1;
        external.BrokerToken = order.Token();
        external.BrokerOrderNumber = number;
        external.Account = AccountName(order.Account());
        external.ReceivedTime = LocalNow();
        if (order.ExecutionCount() != 0) UpdateFromOpenOrder(external, order);
        base::MutexLock lock(ExternalOrdersLock);
        ExternalOrders.push_back(std::move(external));
      }
    }
  }
  NotifyChange(from_book ? book_ref_id : -1, changed);
}

void Orders::Resynchronise(std::int32_t index, brokersdk::IMbtOpenOrders& open) {
  TVXOrderServerItem before;
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    const TVXOrderServerItem* record = OrderBook_.ItemAt(index);
    if (!record || (record->Status != kStatusOpen && record->Status != kStatusPartFilled)) return;
    before = *record;
  }
  if (before.BrokerOrderNumber.empty()) {
    // Still queued, or sent and not yet acknowledged: the order is on its
    // way and its events will follow.
    if (IsQueued(index) || !before.BrokerToken.empty()) return;
    if (before.OrderRefId >= 0) {
      SetOrderStatus(before.OrderRefId, kStatusRejected);
    } else {
      base::MutexLock lock(OrderBook_.OrderBookLock);
      OrderBook_.ItemAt(index)->Status = kStatusRejected;
    }
    return;
  }
  try {
    if (open.Count() > 0 && open.Find(before.BrokerOrderNumber)) return;
  } catch (...) {
    base::RecordSwallowedFailure("looking up an open order");
  }
  TVXOrderServerItem replay = before;
  replay.Status = kStatusOpen;
  replay.FillSize = 0;
  replay.FillPrice = 0;
  try {
    const auto histories = Client(context_)->GetOrderHistories();
    if (histories) {
      brokersdk::ItemsBracket bracket(*histories);
      for (std::int32_t i = 0; i < histories->Count(); ++i) {
        const auto h = histories->Item(i);
        if (!h || h->OrderNumber() != before.BrokerOrderNumber) continue;
        ApplyHistory(replay, h->Quantity(), h->Price(), h->OrderType(), h->Event());
        if (replay.Status != kStatusOpen && replay.Status != kStatusPartFilled) break;
      }
    }
  } catch (...) {
    base::RecordSwallowedFailure("replaying an order's history");
  }
  // The host never sees an order go back: a replay that finds fewer fills
  // than were reported (a history the broker no longer holds) changes nothing.
  if (replay.FillSize < before.FillSize) return;
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    TVXOrderServerItem* record = OrderBook_.ItemAt(index);
    record->Status = replay.Status;
    record->FillSize = replay.FillSize;
    record->FillPrice = replay.FillPrice;
    record->OrderSize = replay.OrderSize;
    record->OrderPrice = replay.OrderPrice;
    record->OrderModifier = replay.OrderModifier;
    record->UpdateTime = replay.UpdateTime;
  }
  if (before.OrderRefId >= 0) {
    context_.PostNotice(server::kMsgOrderStatus, before.OrderRefId);
  }
}

void Orders::ReloadOpenOrders() {
  std::shared_ptr<brokersdk::IMbtOpenOrders> open;
  try {
    open = Client(context_)->GetOpenOrders();
    if (!open) throw std::runtime_error("no open-order collection");
  } catch (...) {
    base::RecordSwallowedFailure("reading the open orders");
    return;
  }
  {
    brokersdk::ItemsBracket bracket(*open);
    std::int32_t count = 0;
    try {
      count = open->Count();
    } catch (...) {
      base::RecordSwallowedFailure("counting the open orders");
    }
    for (std::int32_t i = 0; i < count; ++i) {
      try {
        const auto order = open->Item(i);
        if (order) ReconcileOpenOrder(*order);
      } catch (...) {
        base::RecordSwallowedFailure("reconciling an open order");
      }
    }
    std::int32_t book_count = 0;
    {
      base::MutexLock lock(OrderBook_.OrderBookLock);
      book_count = OrderBook_.Count();
    }
    for (std::int32_t index = 0; index < book_count; ++index) Resynchronise(index, *open);
  }
  context_.Post(server::kMsgRefreshOrders);
}

// ---------------------------------------------------------------------------
// Queries, cancel, heartbeat

void Orders::CancelOrder(std::int32_t OrderRefId) {
  host_.StampHostActivity();
  if (!context_.settings().AcceptOrders || OrderRefId < 0) return;
  ConnectIfWanted();
  bool removed = false;
  bool first = false;
  {
    base::MutexLock lock(RequestQueueLock);
    for (auto it = RequestQueue.begin(); it != RequestQueue.end(); ++it) {
      if (it->Kind == kRequestNewOrder && it->RefId == OrderRefId) {
        RequestQueue.erase(it);
        removed = true;
        break;
      }
    }
    if (!removed) {
      RequestQueue.push_back({kRequestCancel, OrderRefId, -1});
      first = RequestQueue.size() == 1;
    }
  }
  if (removed) {
    ProcessedOrderCount_ += 1;
    {
      base::MutexLock lock(OrderBook_.OrderBookLock);
      if (TVXOrderServerItem* record = OrderBook_.FindByRefId(OrderRefId)) {
        record->Status = kStatusCancelled;
        record->UpdateTime = LocalNow();
      }
    }
    context_.PostNotice(server::kMsgOrderStatus, OrderRefId);
    context_.Post(server::kMsgRefreshOrders);
  } else if (first) {
    context_.PostDelayed(server::kMsgWorkRequestQueue, 0, kRetryUntilPosted, 0);
  }
}

void Orders::CancelAtBroker(std::int32_t ref_id) {
  std::string number;
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    const TVXOrderServerItem* record = OrderBook_.FindByRefId(ref_id);
    if (!record) return;
    number = record->BrokerOrderNumber;
  }
  if (number.empty()) return;
  try {
    std::string message;
    com::VariantBool accepted = com::VARIANT_FALSE;
    Client(context_)->CancelBrokerOrder(number, message, accepted);
  } catch (...) {
    base::RecordSwallowedFailure("cancelling an order at the broker");
  }
}

bool Orders::GetOrderStatus(std::int32_t OrderRefId, std::int32_t& Status, std::int32_t& FillSize,
                            double& FillPrice) {
  host_.StampHostActivity();
  Status = kStatusNotFound;
  if (!context_.settings().AcceptOrders) return false;
  ConnectIfWanted();
  base::MutexLock lock(OrderBook_.OrderBookLock);
  const TVXOrderServerItem* record = OrderBook_.FindByRefId(OrderRefId);
  if (!record) return false;
  Status = record->Status;
  FillSize = record->FillSize;
  FillPrice = record->FillPrice;
  return true;
}

bool Orders::GetOrderDetails(const com::Variant& OrderRefId, std::int32_t NewRefId,
                             OrderDetails& d) {
  d.Account.clear();
  d.Sym.clear();
  d.SymExp.clear();
  d.SymExch.clear();
  if (!host_.Initialized()) return false;
  host_.StampHostActivity();
  d.Status = kStatusNotFound;
  if (!context_.settings().AcceptOrders) return false;
  ConnectIfWanted();

  if (NewRefId != 0) {
    std::string number;
    try {
      number = OrderRefId.ToText();
    } catch (const com::ComError&) {
      return false;
    }
    // An adopted order must be found by its new id alone.
    if (NewRefId < 0) return false;
    {
      base::MutexLock lock(OrderBook_.OrderBookLock);
      if (OrderBook_.FindByRefId(NewRefId)) return false;
    }
    std::optional<TVXOrderServerItem> record;
    {
      base::MutexLock lock(ExternalOrdersLock);
      for (auto it = ExternalOrders.begin(); it != ExternalOrders.end(); ++it) {
        if (it->BrokerOrderNumber == number) {
          record = std::move(*it);
          ExternalOrders.erase(it);
          break;
        }
      }
    }
    if (!record) return false;
    d.Status = record->Status;
    d.FillSize = record->FillSize;
    d.FillPrice = record->FillPrice;
    d.Account = record->Account;
    d.Sym = record->Symbol;
    d.SymType = record->SymType;
    d.OrderType = record->OrderType;
    d.OrderMod = record->OrderModifier;
    d.TimeFrame = record->OrderTimeFrame;
    d.OrderSize = record->OrderSize;
    d.OrderPrice = record->OrderPrice;
    {
      base::MutexLock lock(OrderBook_.OrderBookLock);
      record->OrderRefId = NewRefId;
      OrderBook_.Add(std::move(*record));
      OrderBook_.IndexToken(NewRefId);
      OrderBook_.IndexOrderNumber(NewRefId);
    }
    context_.Post(server::kMsgRefreshOrders);
    return true;
  }

  std::int32_t ref_id = 0;
  try {
    ref_id = OrderRefId.ToInt32();
  } catch (const com::ComError&) {
    return false;
  }
  base::MutexLock lock(OrderBook_.OrderBookLock);
  const TVXOrderServerItem* r = OrderBook_.FindByRefId(ref_id);
  if (!r) return false;
  d.Sym = r->Symbol;
  d.SymExp = r->SymExp;
  d.SymExch = r->SymExch;
  d.Account = r->Account;
  d.SymType = r->SymType;
  d.OrderType = r->OrderType;
  d.OrderMod = r->OrderModifier;
  d.TimeFrame = r->OrderTimeFrame;
  d.OrderSize = r->OrderSize;
  d.OrderPrice = r->OrderPrice;
  d.Status = r->Status;
  d.FillSize = r->FillSize;
  d.FillPrice = r->FillPrice;
  return true;
}

void Orders::HeartBeat(std::int32_t CallerID) {
  context_.PostDelayed(server::kMsgHeartBeatReply, CallerID, kRetryUntilPosted, 0);
}

void Orders::HeartBeatReply(std::int32_t caller_id) {
  if (!host_.Initialized()) return;
  const auto marker = static_cast<std::uint32_t>(caller_id);
  std::vector<std::int32_t> ref_ids;
  {
    base::MutexLock lock(OrderBook_.OrderBookLock);
    const std::int32_t count = OrderBook_.Count();
    for (std::int32_t i = 0; i < count; ++i) {
      TVXOrderServerItem* record = OrderBook_.ItemAt(i);
      if (record->HeartbeatCaller == marker) continue;
      ref_ids.push_back(record->OrderRefId);
      record->HeartbeatCaller = marker;
    }
  }
  std::vector<std::string> numbers;
  {
    base::MutexLock lock(ExternalOrdersLock);
    for (auto& external : ExternalOrders) {
      if (external.HeartbeatCaller == marker) continue;
      numbers.push_back(external.BrokerOrderNumber);
      external.HeartbeatCaller = marker;
    }
  }
  if (ref_ids.empty() && numbers.empty()) return;
  context_.host().NotifyOrderHost(
      hostfeed::kOnHeartBeatUpdate,
      {com::Variant(caller_id), ref_ids.empty() ? com::Variant() : com::Variant(std::move(ref_ids)),
       numbers.empty() ? com::Variant() : com::Variant(std::move(numbers))});
}

std::vector<TVXOrderServerItem> Orders::ExternalOrdersCopy() {
  base::MutexLock lock(ExternalOrdersLock);
  return ExternalOrders;
}

void Orders::NotifyChange(std::int32_t ref_id, bool modified) {
  if (ref_id >= 0) {
    if (modified) context_.PostNotice(server::kMsgOrderModified, ref_id);
    context_.PostNotice(server::kMsgOrderStatus, ref_id);
  }
  context_.Post(server::kMsgRefreshOrders);
}

}  // namespace orders
