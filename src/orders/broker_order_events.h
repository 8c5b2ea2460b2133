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
// rejected by a resynchronisation, and a replay never lowers what the host
// was told of an order's fills.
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
  // Takes the open order's terms into `record` and rebuilds its fills from
  // the broker's order history; true when the terms changed.
  bool UpdateFromOpenOrder(TVXOrderServerItem& record, brokersdk::IMbtOpenOrder& order);
  // Replays the broker's history of the record at `index` when it is still
  // open in the book and the broker no longer lists it among `open`.
  void Resynchronise(std::int32_t index, brokersdk::IMbtOpenOrders& open);
  // Applies a history record to `record`; true when the terms changed so
  // that the host should get an order-modified notice.
  bool ApplyHistory(TVXOrderServerItem& record, std::int32_t quantity, double price,
                    std::int32_t order_type, std::string_view event);
  std::int32_t SymbolTypeOf(std::string_view symbol) const;

  server::ModuleContext& context_;
  marketdata::MarketData& market_;
  OrderBook& book_;
  ExternalOrders& external_;
  OrderSubmission& submission_;
  OrderReports& reports_;
};

}  // namespace orders
