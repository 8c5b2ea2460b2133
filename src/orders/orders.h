// Orders: the orders module — the host's order operations (NewOrder,
// CancelOrder, GetOrderStatus, GetOrderDetails, HeartBeat), the request queue
// and its pump (message 4040) that submits orders to the broker, the broker's
// order events that keep the book in step, the open-order resynchronisation
// after every account load (5042), and the host's order notices (4055
// OnOrderStatusUpdate, 4050 OnOrderModified, 4047 OnHeartBeatUpdate).
//
// A host order is recorded in the book at once and queued; the pump submits
// queued requests in arrival order, in slices of 200 ms, while the broker is
// usable (connected, internet, accounts loaded, order and permission servers
// healthy) and leaves them queued otherwise. The host learns each outcome
// through the status notice, which for an order of the book is sent only when
// it differs from the last one the host took (server/last_notice.h): the
// reloads after a reconnect repeat nothing; after a new login or to a new
// order instance the first notice always goes out.
//
// Reads the broker session's state through the session module's read-only
// view, the symbols through the market-data module, and what the controller
// owns (its lifecycle, the streaming flag, the host-activity stamp) through
// OrdersHost. Listens to the order client's events.
//
// Locks: OrderBook::OrderBookLock, RequestQueueLock and ExternalOrdersLock,
// each held only for the lookup or change it guards and never two at once;
// no broker call and no notice is made with any of them held. SymbolLock is
// taken alone, only to read a real-time record.
//
// Main thread only (the benchmarks and windows may read the book under its
// lock). REQUIRES: everything given to the constructor outlives the module.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "brokersdk/order_client.h"
#include "com/variant.h"
#include "marketdata/market_data.h"
#include "orders/order_book.h"
#include "orders/order_codes.h"
#include "server/module_context.h"
#include "server/server_state.h"

namespace orders {

// What the orders module needs from the controller.
class OrdersHost {
 public:
  virtual ~OrdersHost() = default;
  virtual bool Initialized() = 0;      // the controller finished its creation steps (4044)
  virtual bool StreamingActive() = 0;  // the host streams market data
  virtual void StampHostActivity() = 0;
};

// One request of the queue: submit a new order (the book record at
// `Index`), or cancel the order with `RefId` at the broker.
struct TasActionQueueItem {
  std::int32_t Kind = 0;
  std::int32_t RefId = 0;
  std::int32_t Index = -1;  // kind 1: the book record; -1 for kind 0
};
inline constexpr std::int32_t kRequestCancel = 0;
inline constexpr std::int32_t kRequestNewOrder = 1;

inline constexpr std::uint32_t kPumpSliceMs = 200;
inline constexpr std::uint32_t kPumpWaitMs = 250;
// The broker's field code of a forex symbol.
inline constexpr std::int32_t kForexFieldCode = 44;

// What GetOrderDetails writes.
struct OrderDetails {
  std::string Account, Sym, SymExp, SymExch;
  std::int32_t SymType = 0, OrderType = 0, OrderMod = 0, TimeFrame = 0, OrderSize = 0;
  double OrderPrice = 0;
  std::int32_t Status = 0, FillSize = 0;
  double FillPrice = 0;
};

class Orders final : public brokersdk::IMbtOrderClientEvents {
 public:
  // Registers the handlers of 4040, 4047, 4050, 4055 and 5042 and listens to
  // the order client's events. REQUIRES: the context has broker objects.
  Orders(server::ModuleContext& context, const server::BrokerSession& session,
         marketdata::MarketData& market, OrdersHost& host);
  Orders(const Orders&) = delete;
  Orders& operator=(const Orders&) = delete;

  // Records and queues a host order. Throws com::ComError (E_INVALIDARG) for
  // a negative reference id and (DISP_E_TYPEMISMATCH) for a text argument
  // without a text form, with the book unchanged. Refusals (orders off,
  // servers down with holding off, a size below 1, a price that is not
  // finite, a reference id in the book already) record the order as
  // "Rejected" with a log line and never queue it.
  void NewOrder(const com::Variant& Symbol, const com::Variant& SymExp, std::int32_t SymType,
                const com::Variant& SymExch, std::int32_t OrderType, std::int32_t OrderTimeFrame,
                std::int32_t OrderModifier, std::int32_t OrderSize, double OrderPrice,
                std::int32_t OrderRefId, const com::Variant& Account);
  void CancelOrder(std::int32_t OrderRefId);
  bool GetOrderStatus(std::int32_t OrderRefId, std::int32_t& Status, std::int32_t& FillSize,
                      double& FillPrice);
  // NewRefId 0 looks the order up; otherwise adopts the external order whose
  // broker order number is OrderRefId's text under NewRefId.
  bool GetOrderDetails(const com::Variant& OrderRefId, std::int32_t NewRefId,
                       OrderDetails& details);
  void HeartBeat(std::int32_t CallerID);

  // Sets a book order's status and update time and posts its status notice.
  void SetOrderStatus(std::int32_t ref_id, std::int32_t status);

  bool RequestQueueEmpty() EXCLUDES(RequestQueueLock);
  std::size_t RequestQueueSize() EXCLUDES(RequestQueueLock);
  std::int32_t ProcessedOrderCount() const { return ProcessedOrderCount_; }

  OrderBook& book() { return OrderBook_; }
  // A copy of the external orders.
  std::vector<TVXOrderServerItem> ExternalOrdersCopy() EXCLUDES(ExternalOrdersLock);

  // Order-client events.
  void OnSubmit(std::shared_ptr<brokersdk::IMbtOpenOrder> order) override;
  void OnHistoryAdded(std::shared_ptr<brokersdk::IMbtOrderHistory> history) override;

 private:
  // Tells the host about a change of the book order `ref_id` (none when it
  // is below 0), also as an order-modified notice when its terms changed, and
  // refreshes the Orders grid.
  void NotifyChange(std::int32_t ref_id, bool modified);
  void WorkRequestQueue();
  void TransmitOrder(std::int32_t index);
  void CancelAtBroker(std::int32_t ref_id);
  void TransmitFailed(std::int32_t ref_id, const std::string& message);
  bool Usable() const;
  void ConnectIfWanted();
  void OrderStatusNotice(std::int32_t ref_id);
  void OrderModifiedNotice(std::int32_t ref_id);
  void HeartBeatReply(std::int32_t caller_id);
  void ReloadOpenOrders();
  void ReconcileOpenOrder(brokersdk::IMbtOpenOrder& order);
  bool UpdateFromOpenOrder(TVXOrderServerItem& record, brokersdk::IMbtOpenOrder& order);
  // Applies a history record to `record`; true when the terms changed so
  // that the host should get an order-modified notice.
  bool ApplyHistory(TVXOrderServerItem& record, std::int32_t quantity, double price,
                    std::int32_t order_type, std::string_view event);
  void Resynchronise(std::int32_t index, brokersdk::IMbtOpenOrders& open);
  bool IsQueued(std::int32_t index) EXCLUDES(RequestQueueLock);
  runtime::TDateTime LocalNow() { return context_.clock().Now(); }

  server::ModuleContext& context_;
  const server::BrokerSession& session_;
  marketdata::MarketData& market_;
  OrdersHost& host_;

  OrderBook OrderBook_;

  base::Mutex RequestQueueLock;
  std::deque<TasActionQueueItem> RequestQueue GUARDED_BY(RequestQueueLock);

  base::Mutex ExternalOrdersLock;
  std::vector<TVXOrderServerItem> ExternalOrders GUARDED_BY(ExternalOrdersLock);

  std::int32_t ProcessedOrderCount_ = 0;
};

}  // namespace orders
