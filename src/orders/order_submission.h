// OrderSubmission: the host's NewOrder and CancelOrder, the request queue
// they fill, and its pump (message 4040) that sends the queue to the broker.
//
// A host order is recorded in the book at once and queued; the pump sends
// queued requests in arrival order, in slices of 200 ms, while the broker is
// usable (connected, internet, accounts loaded, order and permission servers
// healthy) and leaves them queued otherwise. A cancel of an order still
// queued takes it out of the queue ("Cancelled" at once); any other cancel is
// queued and sent to the broker in its turn. The host learns each outcome
// through the status notice (OrderReports).
//
// The broker may refuse a request because it cannot take orders at that
// moment (it went away before the session noticed). Such a cancel goes back
// to the head of the queue and is sent again once the broker is usable; so
// does such an order while orders are held during disconnects
// (MBOrdersOnHoldDuringDisconnect), as if the outage had been seen first.
// Otherwise the order is rejected.
//
// Main thread only. RequestQueueLock is held only for the queue's own
// lookups and changes, never with another lock, never across a broker call.
// REQUIRES: everything given to the constructor outlives it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "base/thread_annotations.h"
#include "com/variant.h"
#include "marketdata/streaming.h"
#include "orders/order_book.h"
#include "orders/order_reports.h"
#include "server/module_context.h"
#include "server/server_state.h"

namespace orders {

// One request of the queue: submit a new order (the book record at
// `Index`), or cancel the order with `RefId` at the broker.
struct TasActionQueueItem {
  std::int32_t Kind = 0;
  std::int32_t RefId = 0;
  std::int32_t Index = -1;  // kind 1: the book record; -1 for kind 0
  bool Held = false;        // the broker refused it once for being away
};
inline constexpr std::int32_t kRequestCancel = 0;
inline constexpr std::int32_t kRequestNewOrder = 1;

inline constexpr std::uint32_t kPumpSliceMs = 200;
inline constexpr std::uint32_t kPumpWaitMs = 250;

class OrderSubmission {
 public:
  // Registers the handler of 4040.
  OrderSubmission(server::ModuleContext& context, const server::BrokerSession& session,
                  marketdata::Streaming& streaming, OrderBook& book, OrderReports& reports);
  OrderSubmission(const OrderSubmission&) = delete;
  OrderSubmission& operator=(const OrderSubmission&) = delete;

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

  bool RequestQueueEmpty() EXCLUDES(RequestQueueLock);
  std::size_t RequestQueueSize() EXCLUDES(RequestQueueLock);
  // Whether the new order of the book record at `index` still waits.
  bool IsQueued(std::int32_t index) EXCLUDES(RequestQueueLock);
  // Orders sent and queued orders cancelled, since start.
  std::int32_t ProcessedOrderCount() const { return ProcessedOrderCount_; }

 private:
  // Message 4040: sends what the queue holds for one slice.
  void WorkRequestQueue() EXCLUDES(RequestQueueLock);
  // Each answers false when the broker could not take the request now and it
  // went back to the head of the queue.
  bool TransmitOrder(const TasActionQueueItem& entry);
  bool CancelAtBroker(const TasActionQueueItem& entry);
  void TransmitFailed(std::int32_t ref_id, const std::string& message);
  // Puts `entry` back at the head of the queue; logs `what` the first time.
  void Hold(TasActionQueueItem entry, const std::string& what) EXCLUDES(RequestQueueLock);
  bool Usable() const;

  server::ModuleContext& context_;
  const server::BrokerSession& session_;
  marketdata::Streaming& streaming_;
  OrderBook& book_;
  OrderReports& reports_;

  base::Mutex RequestQueueLock;
  std::deque<TasActionQueueItem> RequestQueue GUARDED_BY(RequestQueueLock);
  std::int32_t ProcessedOrderCount_ = 0;
};

}  // namespace orders
