#include "orders/broker_order_events.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "base/swallowed_failure.h"
#include "brokersdk/codes.h"
#include "orders/broker_access.h"
#include "orders/order_codes.h"
#include "server/messages.h"

namespace orders {

BrokerOrderEvents::BrokerOrderEvents(server::ModuleContext& context, marketdata::MarketData& market,
                                     OrderBook& book, ExternalOrders& external,
                                     OrderSubmission& submission, OrderReports& reports)
    : context_(context),
      market_(market),
      book_(book),
      external_(external),
      submission_(submission),
      reports_(reports) {
  context_.SetHandler(server::kMsgReloadOpenOrders,
                      [this](std::int32_t, std::int32_t) { ReloadOpenOrders(); });
  context_.broker().OrderClientEvents.AddListener(this);
}

std::int32_t BrokerOrderEvents::SymbolTypeOf(std::string_view symbol) const {
  return market_.ClassifySymbol(symbol, true).Code;
}

void BrokerOrderEvents::OnSubmit(std::shared_ptr<brokersdk::IMbtOpenOrder> order) {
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
    base::MutexLock lock(book_.OrderBookLock);
    if (TVXOrderServerItem* record = book_.FindByToken(token)) {
      record->BrokerOrderNumber = number;
      book_.IndexOrderNumber(record->OrderRefId);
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

bool BrokerOrderEvents::ApplyHistory(TVXOrderServerItem& record, std::int32_t quantity,
                                     double price, std::int32_t order_type,
                                     std::string_view event) {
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
  record.UpdateTime = context_.clock().Now();
  return notify_modified;
}

void BrokerOrderEvents::OnHistoryAdded(std::shared_ptr<brokersdk::IMbtOrderHistory> history) {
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
    base::MutexLock lock(book_.OrderBookLock);
    if (TVXOrderServerItem* record = book_.FindBrokerOrder(number, token)) {
      from_book = true;
      modified = ApplyHistory(*record, quantity, price, order_type, event);
      book_ref_id = record->OrderRefId;
    }
  }
  if (!from_book) {
    if (std::optional<TVXOrderServerItem> external = external_.Find(number)) {
      ApplyHistory(*external, quantity, price, order_type, event);
      external_.Put(std::move(*external));
    } else {
      BrokerOrderTerms terms;
      bool readable = true;
      try {
        terms.Symbol = history->Symbol();
        terms.Account = AccountName(history->Account());
        terms.BuySell = history->BuySell();
      } catch (...) {
        base::RecordSwallowedFailure("reading an external order's history");
        readable = false;
      }
      terms.Token = token;
      terms.OrderNumber = number;
      terms.OrderType = order_type;
      terms.Quantity = quantity;
      terms.Price = price;
      std::optional<TVXOrderServerItem> record;
      if (readable) {
        record = ExternalOrderRecord(terms, SymbolTypeOf(terms.Symbol), context_.clock().Now());
      }
      if (record) {
        // An execution's quantity is not the order's: while the broker still
        // works the order, its terms come from the open order.
        try {
          const auto open = OrderClient(context_)->GetOpenOrders();
          if (const auto working = open ? open->Find(number) : nullptr) {
            record->OrderSize = working->Quantity();
            record->OrderPrice = working->Price();
          }
        } catch (...) {
          base::RecordSwallowedFailure("reading an external order's terms");
        }
        ApplyHistory(*record, quantity, price, order_type, event);
        external_.Put(std::move(*record));
      }
    }
  }
  reports_.NotifyChange(from_book ? book_ref_id : -1, modified);
}

bool BrokerOrderEvents::UpdateFromOpenOrder(TVXOrderServerItem& record,
                                            brokersdk::IMbtOpenOrder& order) {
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
      const auto histories = OrderClient(context_)->GetOrderHistories();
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
    record.UpdateTime = context_.clock().Now();
  }
  return changed;
}

void BrokerOrderEvents::ReconcileOpenOrder(brokersdk::IMbtOpenOrder& order) {
  const std::string number = order.OrderNumber();
  const std::string token = order.Token();
  TVXOrderServerItem* record = nullptr;
  TVXOrderServerItem copy;
  {
    base::MutexLock lock(book_.OrderBookLock);
    record = book_.FindBrokerOrder(number, token);
    if (record) copy = *record;
  }
  if (record) {
    // The broker is read with no lock held; the record keeps its address.
    const bool changed = UpdateFromOpenOrder(copy, order);
    const std::int32_t ref_id = copy.OrderRefId;
    {
      base::MutexLock lock(book_.OrderBookLock);
      *record = std::move(copy);
    }
    reports_.NotifyChange(ref_id, changed);
    return;
  }
  if (std::optional<TVXOrderServerItem> external = external_.Find(number)) {
    UpdateFromOpenOrder(*external, order);
    external_.Put(std::move(*external));
  } else {
    BrokerOrderTerms terms;
    terms.Symbol = order.Symbol();
    terms.Account = AccountName(order.Account());
    terms.Token = token;
    terms.OrderNumber = number;
    terms.BuySell = order.BuySell();
    terms.OrderType = order.OrderType();
    terms.Quantity = order.Quantity();
    terms.Price = order.Price();
    if (std::optional<TVXOrderServerItem> record =
            ExternalOrderRecord(terms, SymbolTypeOf(terms.Symbol), context_.clock().Now())) {
      if (order.ExecutionCount() != 0) UpdateFromOpenOrder(*record, order);
      external_.Put(std::move(*record));
    }
  }
  reports_.NotifyChange(-1, false);
}

void BrokerOrderEvents::Resynchronise(std::int32_t index, brokersdk::IMbtOpenOrders& open) {
  TVXOrderServerItem before;
  {
    base::MutexLock lock(book_.OrderBookLock);
    const TVXOrderServerItem* record = book_.ItemAt(index);
    if (!record || (record->Status != kStatusOpen && record->Status != kStatusPartFilled)) return;
    before = *record;
  }
  if (before.BrokerOrderNumber.empty()) {
    // Still queued, or sent and not yet acknowledged: the order is on its
    // way and its events will follow.
    if (submission_.IsQueued(index) || !before.BrokerToken.empty()) return;
    if (before.OrderRefId >= 0) {
      reports_.SetOrderStatus(before.OrderRefId, kStatusRejected);
    } else {
      base::MutexLock lock(book_.OrderBookLock);
      book_.ItemAt(index)->Status = kStatusRejected;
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
    const auto histories = OrderClient(context_)->GetOrderHistories();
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
    base::MutexLock lock(book_.OrderBookLock);
    TVXOrderServerItem* record = book_.ItemAt(index);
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

void BrokerOrderEvents::ReloadOpenOrders() {
  std::shared_ptr<brokersdk::IMbtOpenOrders> open;
  try {
    open = OrderClient(context_)->GetOpenOrders();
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
      base::MutexLock lock(book_.OrderBookLock);
      book_count = book_.Count();
    }
    for (std::int32_t index = 0; index < book_count; ++index) Resynchronise(index, *open);
  }
  context_.Post(server::kMsgRefreshOrders);
}

}  // namespace orders
