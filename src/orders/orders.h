// Orders: the orders module — the order book and what works on it, in four
// parts along its seams:
//   OrderSubmission    NewOrder, CancelOrder, the request queue and its pump
//                      (4040) that sends it to the broker;
//   BrokerOrderEvents  the broker's acknowledgements and order histories, and
//                      the resynchronisation after every account load (5042);
//   ExternalOrders     orders at the broker no record names, until adopted;
//   OrderReports       the host's queries (GetOrderStatus, GetOrderDetails,
//                      HeartBeat) and the order notices (4055 status, 4050
//                      modified, 4047 heartbeat).
// This object owns the book and the parts and is what the rest of the server
// calls; the parts reach each other only through the references wired here.
//
// Reads the broker session's state, the symbols' kinds through the
// market-data module, and an order's market data through the streaming
// module; listens to the order client's events.
//
// Locks: OrderBook::OrderBookLock, the request queue's and the external
// orders' locks, each held only for the lookup or change it guards and never
// two at once; no broker call and no notice is made with any of them held.
//
// Main thread only (the windows may read the grid and the benchmarks the
// book from elsewhere, under the book's lock). REQUIRES: everything given to
// the constructor outlives the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/variant.h"
#include "marketdata/market_data.h"
#include "marketdata/streaming.h"
#include "orders/broker_order_events.h"
#include "orders/external_orders.h"
#include "orders/order_book.h"
#include "orders/order_reports.h"
#include "orders/order_submission.h"
#include "server/module_context.h"
#include "server/server_state.h"

namespace orders {

class Orders {
 public:
  // REQUIRES: the context has broker objects.
  Orders(server::ModuleContext& context, const server::BrokerSession& session,
         marketdata::MarketData& market, marketdata::Streaming& streaming);
  Orders(const Orders&) = delete;
  Orders& operator=(const Orders&) = delete;

  // The host's order operations (see OrderSubmission and OrderReports).
  void NewOrder(const com::Variant& Symbol, const com::Variant& SymExp, std::int32_t SymType,
                const com::Variant& SymExch, std::int32_t OrderType, std::int32_t OrderTimeFrame,
                std::int32_t OrderModifier, std::int32_t OrderSize, double OrderPrice,
                std::int32_t OrderRefId, const com::Variant& Account) {
    submission_.NewOrder(Symbol, SymExp, SymType, SymExch, OrderType, OrderTimeFrame, OrderModifier,
                         OrderSize, OrderPrice, OrderRefId, Account);
  }
  void CancelOrder(std::int32_t OrderRefId) { submission_.CancelOrder(OrderRefId); }
  bool GetOrderStatus(std::int32_t OrderRefId, std::int32_t& Status, std::int32_t& FillSize,
                      double& FillPrice) {
    return reports_.GetOrderStatus(OrderRefId, Status, FillSize, FillPrice);
  }
  bool GetOrderDetails(const com::Variant& OrderRefId, std::int32_t NewRefId,
                       OrderDetails& details) {
    return reports_.GetOrderDetails(OrderRefId, NewRefId, details);
  }
  void HeartBeat(std::int32_t CallerID) { reports_.HeartBeat(CallerID); }

  bool RequestQueueEmpty() { return submission_.RequestQueueEmpty(); }
  std::size_t RequestQueueSize() { return submission_.RequestQueueSize(); }
  std::int32_t ProcessedOrderCount() const { return submission_.ProcessedOrderCount(); }

  // The Orders grid: the book's count, and the text of a cell (row 1 is the
  // newest order; column 1..12); empty outside the book.
  std::int32_t BookCount();
  std::string OrdersGridText(int row, int column);

  OrderBook& book() { return book_; }
  std::vector<TVXOrderServerItem> ExternalOrdersCopy() { return external_.Copy(); }

 private:
  OrderBook book_;
  ExternalOrders external_;
  OrderReports reports_;
  OrderSubmission submission_;
  BrokerOrderEvents events_;
};

}  // namespace orders
