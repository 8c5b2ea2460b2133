// OrderReports: what the host learns of its orders — its queries
// (GetOrderStatus, GetOrderDetails, which also adopts an order placed
// elsewhere, and HeartBeat) and the notices the server sends on its own
// (4055 OnOrderStatusUpdate, 4050 OnOrderModified, 4047 OnHeartBeatUpdate).
//
// The status notice of an order of the book is sent only when it differs
// from the last one the host took (server/last_notice.h): the reloads after a
// reconnect repeat nothing; after a new login or to a new order instance the
// first notice always goes out. A notice that answers a request of the
// host's (its cancel rejected, a replace, an execution of nothing) goes out
// even when it repeats the last. Each notice's handler reads the order's
// state when it runs, so a notice posted twice is never stale. Reference id
// 0 gets no order-modified notice.
//
// Main thread only. Takes OrderBookLock and the external orders' lock, each
// alone, only for the lookup or change it guards; sends no notice with
// either held. REQUIRES: everything given to the constructor outlives it.
#pragma once

#include <cstdint>
#include <string>

#include "com/variant.h"
#include "orders/external_orders.h"
#include "orders/order_book.h"
#include "server/module_context.h"
#include "server/server_state.h"

namespace orders {

// What GetOrderDetails writes.
struct OrderDetails {
  std::string Account, Sym, SymExp, SymExch;
  std::int32_t SymType = 0, OrderType = 0, OrderMod = 0, TimeFrame = 0, OrderSize = 0;
  double OrderPrice = 0;
  std::int32_t Status = 0, FillSize = 0;
  double FillPrice = 0;
};

class OrderReports {
 public:
  // Registers the handlers of 4047, 4050 and 4055.
  OrderReports(server::ModuleContext& context, const server::BrokerSession& session,
               OrderBook& book, ExternalOrders& external);
  OrderReports(const OrderReports&) = delete;
  OrderReports& operator=(const OrderReports&) = delete;

  bool GetOrderStatus(std::int32_t OrderRefId, std::int32_t& Status, std::int32_t& FillSize,
                      double& FillPrice);
  // NewRefId 0 looks the order up; otherwise adopts the external order whose
  // broker order number is OrderRefId's text under NewRefId.
  bool GetOrderDetails(const com::Variant& OrderRefId, std::int32_t NewRefId,
                       OrderDetails& details);
  void HeartBeat(std::int32_t CallerID);

  // Sets a book order's status and update time and posts its status notice.
  void SetOrderStatus(std::int32_t ref_id, std::int32_t status);
  // Tells the host about a change of the book order `ref_id` (none when it
  // is below 0), also as an order-modified notice when its terms changed, and
  // refreshes the Orders grid. `answer`: the status notice goes out even when
  // it repeats the last one.
  void NotifyChange(std::int32_t ref_id, bool modified, bool answer = false);

 private:
  // `answer`: sent even when it repeats the last notice.
  void OrderStatusNotice(std::int32_t ref_id, bool answer);
  void OrderModifiedNotice(std::int32_t ref_id);
  void HeartBeatReply(std::int32_t caller_id);

  server::ModuleContext& context_;
  const server::BrokerSession& session_;
  OrderBook& book_;
  ExternalOrders& external_;
};

}  // namespace orders
