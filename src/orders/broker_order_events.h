// BrokerOrderEvents: the broker's order events and what keeps the book in
// step with the broker — the acknowledgement of a submitted order (its order
// number), each order-history record (executions, rejects, cancels,
// replaces), and the resynchronisation after every account load (message
// 5042): each open order at the broker reconciled with its record, and each
// record still open in the book that the broker no longer lists replayed from
// the broker's order history.
//
// An event that names no record of the book (by order number, or by token
// for a record whose acknowledgement was missed) is an order placed
// elsewhere, listed in the external orders for the host to adopt. Orders
// still on their way (queued, or sent and not acknowledged) are never marked
// rejected by a resynchronisation.
//
// Each history record counts once for its order: a record carries its
// identity in the broker's history, and a record already applied — seen in
// its event and again when the histories are read, in either order — is
// passed over. So fills are only ever added, never rebuilt: what the host was
// told of an order's fills is never taken back, even when the broker's
// bounded history no longer holds an old execution. Where the broker's open
// order reports more filled than the history accounts for, the broker's
// count is taken; where it reports less than the host was told, the host's
// count is kept; either way the discrepancy is logged.
//
// Main thread only: the broker delivers its events there. Takes OrderBookLock
// and the external orders' lock, each alone, for the lookup or change it
// guards; calls the broker with neither held. REQUIRES: everything given to
// the constructor outlives it; it listens to the context's order-client
// events from construction.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "brokersdk/order_client.h"
#include "marketdata/market_data.h"
#include "orders/external_orders.h"
#include "orders/order_book.h"
#include "orders/order_reports.h"
#include "orders/order_submission.h"
#include "server/module_context.h"

namespace orders {

// One record of the broker's order history, as read.
struct HistoryEvent {
  std::string RecordId;
  std::string Event;
  std::string Message;  // the broker's remark
  std::int32_t Quantity = 0;
  double Price = 0;
  std::int32_t OrderType = 0;
};

// What applying history records did to an order.
struct HistoryOutcome {
  bool Applied = false;   // a record new to the order was applied
  bool Modified = false;  // its terms changed: the host gets an order-modified notice
  // A record that answers a request of the host's (a cancel rejected, an
  // execution of nothing, a replace): the host gets the status notice even
  // when the status did not change.
  bool Answer = false;
  bool Rejected = false;  // the broker rejected the order
  std::string Reason;     // the broker's remark on a rejection

  HistoryOutcome& operator|=(const HistoryOutcome& other);
};

class BrokerOrderEvents final : public brokersdk::IMbtOrderClientEvents {
 public:
  // Registers the handler of 5042 and listens to the order client's events.
  // REQUIRES: the context has broker objects.
  BrokerOrderEvents(server::ModuleContext& context, marketdata::MarketData& market, OrderBook& book,
                    ExternalOrders& external, OrderSubmission& submission, OrderReports& reports);
  BrokerOrderEvents(const BrokerOrderEvents&) = delete;
  BrokerOrderEvents& operator=(const BrokerOrderEvents&) = delete;

  void OnSubmit(std::shared_ptr<brokersdk::IMbtOpenOrder> order) override;
  void OnHistoryAdded(std::shared_ptr<brokersdk::IMbtOrderHistory> history) override;

 private:
  // Message 5042.
  void ReloadOpenOrders();
  void ReconcileOpenOrder(brokersdk::IMbtOpenOrder& order);
  // Takes the open order's terms into `record`, and the executions of the
  // broker's order history it has not applied yet; then holds its fill size
  // against the broker's count. Modified when the terms changed.
  HistoryOutcome UpdateFromOpenOrder(TVXOrderServerItem& record, brokersdk::IMbtOpenOrder& order);
  // For the record at `index` still open in the book that the broker no
  // longer lists among `open`: applies what the broker's history holds for
  // it that it has not taken in yet (an order whose acknowledgement was
  // missed is found by its token).
  void Resynchronise(std::int32_t index, brokersdk::IMbtOpenOrders& open);
  // Tells the host of a change to book order `ref_id` (and logs a rejection
  // with the broker's reason).
  void Report(std::int32_t ref_id, const HistoryOutcome& outcome);
  // Applies a history record to `record` unless it was applied already.
  HistoryOutcome ApplyHistory(TVXOrderServerItem& record, const HistoryEvent& history);
  // Applies to `record` each record of the broker's order history of order
  // `number` that it has not applied yet; `executions_only` passes over
  // every other event. What the records changed, together.
  HistoryOutcome ApplyNewHistory(TVXOrderServerItem& record, const std::string& number,
                                 bool executions_only);
  // After an execution applied to `record` (order `number`): while the
  // broker still works the order, takes its current terms (a replace missed
  // while the broker was away); once it no longer does and the order is not
  // filled, applies what its history holds that it has not taken in.
  HistoryOutcome CheckExecution(TVXOrderServerItem& record, const std::string& number);
  // The broker's order number of the order sent under `token`, from its
  // history; empty when the history names no such order.
  std::string NumberOfToken(const std::string& token);
  std::int32_t SymbolTypeOf(std::string_view symbol) const;

  server::ModuleContext& context_;
  marketdata::MarketData& market_;
  OrderBook& book_;
  ExternalOrders& external_;
  OrderSubmission& submission_;
  OrderReports& reports_;
};

}  // namespace orders
