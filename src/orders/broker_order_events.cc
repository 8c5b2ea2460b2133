#include "orders/broker_order_events.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

HistoryOutcome& HistoryOutcome::operator|=(const HistoryOutcome& other) {
  Applied = Applied || other.Applied;
  Modified = Modified || other.Modified;
  Answer = Answer || other.Answer;
  if (other.Rejected) {
    Rejected = true;
    Reason = other.Reason;
  }
  return *this;
}

namespace {

// The record's values; throws when the broker cannot be read.
HistoryEvent ReadHistory(brokersdk::IMbtOrderHistory& history) {
  HistoryEvent h;
  h.RecordId = history.RecordId();
  h.Event = history.Event();
  h.Message = history.Message();
  h.Quantity = history.Quantity();
  h.Price = history.Price();
  h.OrderType = history.OrderType();
  return h;
}

bool Applied(const TVXOrderServerItem& record, const std::string& record_id) {
  return std::find(record.AppliedRecords.begin(), record.AppliedRecords.end(), record_id) !=
         record.AppliedRecords.end();
}

bool Working(const TVXOrderServerItem& record) {
  return record.Status == kStatusOpen || record.Status == kStatusPartFilled;
}

}  // namespace

HistoryOutcome BrokerOrderEvents::ApplyHistory(TVXOrderServerItem& record,
                                               const HistoryEvent& history) {
  HistoryOutcome outcome;
  if (!history.RecordId.empty()) {
    if (Applied(record, history.RecordId)) return outcome;
    record.AppliedRecords.push_back(history.RecordId);
  }
  outcome.Applied = true;
  const std::string_view event = history.Event;
  const std::int32_t quantity = history.Quantity;
  const double price = history.Price;
  if (event == brokersdk::kEventExecuted) {
    if (quantity > 0) {
      record.Status = kStatusPartFilled;
      const std::int32_t n = record.FillSize + quantity;
      const long double total = static_cast<long double>(price) * quantity / n +
                                static_cast<long double>(record.FillSize) * record.FillPrice / n;
      record.FillPrice = static_cast<double>(total);
      record.FillSize = n;
      if (n >= record.OrderSize) record.Status = kStatusFilled;
    } else {
      outcome.Answer = true;
    }
  } else if (event == brokersdk::kEventRejected) {
    record.Status = kStatusRejected;
    outcome.Rejected = true;
    outcome.Reason = history.Message;
  } else if (event == brokersdk::kEventCancelled) {
    record.Status = kStatusCancelled;
  } else if (event == brokersdk::kEventCancelRejected) {
    outcome.Answer = true;
  } else if (event == brokersdk::kEventReplaced) {
    outcome.Answer = true;
    bool changed = false;
    if (quantity != record.OrderSize) {
      record.OrderSize = quantity;
      changed = true;
    }
    if (price != record.OrderPrice) {
      record.OrderPrice = price;
      changed = true;
    }
    const auto modifier = ModifierFromBroker(history.OrderType);
    if (modifier && *modifier != record.OrderModifier) {
      record.OrderModifier = *modifier;
      changed = true;
    }
    outcome.Modified = modifier && changed && record.OrderRefId >= 0;
    // A replace applied late (read back from the history after an execution
    // it preceded) can leave nothing more to fill.
    if (Working(record) && record.OrderSize > 0 && record.FillSize >= record.OrderSize) {
      record.Status = kStatusFilled;
    }
  }
  record.UpdateTime = context_.clock().Now();
  return outcome;
}

void BrokerOrderEvents::OnHistoryAdded(std::shared_ptr<brokersdk::IMbtOrderHistory> history) {
  std::string number;
  std::string token;
  HistoryEvent h;
  try {
    number = history->OrderNumber();
    token = history->Token();
    h = ReadHistory(*history);
  } catch (...) {
    base::RecordSwallowedFailure("reading an order-history event");
    return;
  }

  std::int32_t book_ref_id = -1;
  bool from_book = false;
  HistoryOutcome outcome;
  TVXOrderServerItem* execution_of = nullptr;
  TVXOrderServerItem copy;
  {
    base::MutexLock lock(book_.OrderBookLock);
    if (TVXOrderServerItem* record = book_.FindBrokerOrder(number, token)) {
      from_book = true;
      book_ref_id = record->OrderRefId;
      if (h.Event == brokersdk::kEventExecuted && h.Quantity > 0 && !Applied(*record, h.RecordId)) {
        execution_of = record;
        copy = *record;
      } else {
        outcome = ApplyHistory(*record, h);
      }
    }
  }
  if (execution_of) {
    // The broker is read with no lock held; the record keeps its address.
    outcome = ApplyHistory(copy, h);
    outcome |= CheckExecution(copy, number);
    base::MutexLock lock(book_.OrderBookLock);
    *execution_of = std::move(copy);
  }
  if (from_book) {
    Report(book_ref_id, outcome);
    return;
  }
  if (std::optional<TVXOrderServerItem> external = external_.Find(number)) {
    ApplyHistory(*external, h);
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
    terms.OrderType = h.OrderType;
    terms.Quantity = h.Quantity;
    terms.Price = h.Price;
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
      ApplyHistory(*record, h);
      external_.Put(std::move(*record));
    }
  }
  reports_.NotifyChange(-1, false);
}

void BrokerOrderEvents::Report(std::int32_t ref_id, const HistoryOutcome& outcome) {
  if (outcome.Rejected && ref_id >= 0) {
    context_.AddLogLine("Order " + std::to_string(ref_id) + " rejected by the broker" +
                        (outcome.Reason.empty() ? std::string() : ": " + outcome.Reason));
  }
  reports_.NotifyChange(ref_id, outcome.Modified, outcome.Answer);
}

HistoryOutcome BrokerOrderEvents::CheckExecution(TVXOrderServerItem& record,
                                                 const std::string& number) {
  HistoryOutcome outcome;
  try {
    const auto open = OrderClient(context_)->GetOpenOrders();
    if (!open) return outcome;
    if (const auto working = open->Find(number)) {
      // Still worked: its terms are the broker's current ones (a replace
      // missed while the broker was away would leave a smaller size that this
      // execution seems to complete).
      outcome |= UpdateFromOpenOrder(record, *working);
      if (record.Status == kStatusFilled && record.FillSize < record.OrderSize) {
        record.Status = kStatusPartFilled;
      }
    } else if (record.FillSize < record.OrderSize) {
      // Ended with less filled than its terms: what ended it, or the replace
      // that lowered its size, is in the history.
      outcome |= ApplyNewHistory(record, number, /*executions_only=*/false);
    }
  } catch (...) {
    base::RecordSwallowedFailure("checking an execution against the open orders");
  }
  return outcome;
}

HistoryOutcome BrokerOrderEvents::ApplyNewHistory(TVXOrderServerItem& record,
                                                  const std::string& number, bool executions_only) {
  std::vector<HistoryEvent> events;
  try {
    const auto histories = OrderClient(context_)->GetOrderHistories();
    if (!histories) return HistoryOutcome();
    brokersdk::ItemsBracket bracket(*histories);
    for (std::int32_t i = 0; i < histories->Count(); ++i) {
      try {
        const auto item = histories->Item(i);
        if (item && item->OrderNumber() == number) events.push_back(ReadHistory(*item));
      } catch (...) {
        base::RecordSwallowedFailure("reading an order's history");
      }
    }
  } catch (...) {
    base::RecordSwallowedFailure("reading the order histories");
  }
  // A replace is superseded by any later one the order has taken in: read
  // after it, it would bring back terms the broker no longer has. With
  // executions only, the caller takes the terms from the open order, which
  // supersede every replace.
  std::size_t superseded = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const HistoryEvent& h = events[i];
    if (h.Event == brokersdk::kEventReplaced && Applied(record, h.RecordId)) superseded = i;
  }
  HistoryOutcome outcome;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const HistoryEvent& h = events[i];
    if (h.Event == brokersdk::kEventReplaced && (executions_only || i < superseded)) {
      if (!h.RecordId.empty() && !Applied(record, h.RecordId)) {
        record.AppliedRecords.push_back(h.RecordId);
        outcome.Applied = true;
        outcome.Answer = true;
      }
      continue;
    }
    if (executions_only && (h.Event != brokersdk::kEventExecuted || h.Quantity < 1)) continue;
    outcome |= ApplyHistory(record, h);
  }
  return outcome;
}

std::string BrokerOrderEvents::NumberOfToken(const std::string& token) {
  try {
    const auto histories = OrderClient(context_)->GetOrderHistories();
    if (!histories) return std::string();
    brokersdk::ItemsBracket bracket(*histories);
    for (std::int32_t i = 0; i < histories->Count(); ++i) {
      const auto item = histories->Item(i);
      if (item && item->Token() == token && !item->OrderNumber().empty()) {
        return item->OrderNumber();
      }
    }
  } catch (...) {
    base::RecordSwallowedFailure("looking an order up by its token");
  }
  return std::string();
}

HistoryOutcome BrokerOrderEvents::UpdateFromOpenOrder(TVXOrderServerItem& record,
                                                      brokersdk::IMbtOpenOrder& order) {
  HistoryOutcome outcome;
  const auto modifier = ModifierFromBroker(order.OrderType());
  if (!modifier) return outcome;
  const std::int32_t quantity = order.Quantity();
  const double price = order.Price();
  const bool replaced = quantity != record.OrderSize || price != record.OrderPrice ||
                        *modifier != record.OrderModifier;
  if (replaced) {
    record.OrderSize = quantity;
    record.OrderPrice = price;
    record.OrderModifier = *modifier;
    outcome.Modified = record.OrderRefId >= 0;
  }
  // The history is read for executions not applied yet, and to pass over the
  // replaces that the open order's terms supersede.
  if (!replaced && record.FillSize == 0 && order.ExecutionCount() == 0) return outcome;
  const std::string number = order.OrderNumber();
  outcome |= ApplyNewHistory(record, number, /*executions_only=*/true);
  // The broker's own count of what filled is the authority where its history
  // cannot account for it (the history is bounded); what the host was told
  // is never taken back.
  const std::int32_t broker_filled = order.SharesFilled();
  if (broker_filled != record.FillSize) {
    const std::string id =
        record.OrderRefId >= 0 ? std::to_string(record.OrderRefId) : "placed elsewhere " + number;
    if (broker_filled > record.FillSize) {
      context_.AddLogLine("Order " + id + ": the broker reports " + std::to_string(broker_filled) +
                          " filled, its history accounts for " + std::to_string(record.FillSize) +
                          "; the broker's count is taken");
      record.FillSize = broker_filled;
      record.Status = broker_filled >= record.OrderSize ? kStatusFilled : kStatusPartFilled;
      outcome.Applied = true;
    } else {
      context_.AddLogLine("Order " + id + ": the broker reports " + std::to_string(broker_filled) +
                          " filled, the host was told " + std::to_string(record.FillSize) +
                          "; the host's count is kept");
    }
  }
  record.UpdateTime = context_.clock().Now();
  return outcome;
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
    const HistoryOutcome outcome = UpdateFromOpenOrder(copy, order);
    const std::int32_t ref_id = copy.OrderRefId;
    {
      base::MutexLock lock(book_.OrderBookLock);
      *record = std::move(copy);
    }
    reports_.NotifyChange(ref_id, outcome.Modified);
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
  TVXOrderServerItem* record = nullptr;
  TVXOrderServerItem copy;
  {
    base::MutexLock lock(book_.OrderBookLock);
    record = book_.ItemAt(index);
    if (!record || !Working(*record)) return;
    copy = *record;
  }
  if (copy.BrokerOrderNumber.empty()) {
    // Still queued: on its way.
    if (submission_.IsQueued(index)) return;
    if (copy.BrokerToken.empty()) {
      // Never handed to the broker, and no longer queued.
      if (copy.OrderRefId >= 0) {
        reports_.SetOrderStatus(copy.OrderRefId, kStatusRejected);
      } else {
        base::MutexLock lock(book_.OrderBookLock);
        record->Status = kStatusRejected;
      }
      return;
    }
    // Sent, and its acknowledgement not seen: the history may know it by its
    // token (its events were missed too); else it is still on its way.
    const std::string number = NumberOfToken(copy.BrokerToken);
    if (number.empty()) return;
    base::MutexLock lock(book_.OrderBookLock);
    if (book_.FindBrokerOrder(number, copy.BrokerToken) != record) return;
    copy.BrokerOrderNumber = number;
  }
  try {
    if (open.Count() > 0 && open.Find(copy.BrokerOrderNumber)) return;
  } catch (...) {
    base::RecordSwallowedFailure("looking up an open order");
  }
  // No longer open at the broker: what its history holds that the order has
  // not taken in yet (missed while the broker was away) is applied now.
  const HistoryOutcome outcome =
      ApplyNewHistory(copy, copy.BrokerOrderNumber, /*executions_only=*/false);
  if (!outcome.Applied) return;
  {
    base::MutexLock lock(book_.OrderBookLock);
    *record = copy;
  }
  Report(copy.OrderRefId, outcome);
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
