// ExternalOrders: the orders at the broker that no record of the book names
// — placed by another application, or reported by the broker before the
// server knew them — from the broker's acknowledgements, order histories and
// open orders, until the host adopts one under a reference id of its own.
//
// Orders are kept in the order they were first reported and found by their
// broker order number (exact text). An order's record is built one way
// whatever reported it first (ExternalOrderRecord). Adopting an order moves
// its record into the book under the host's new reference id, indexed by its
// token and order number, so the broker's later events reach it there.
//
// Locking: ExternalOrdersLock guards the list; every operation takes it
// itself, for the lookup or change alone, and never calls out with it held
// (so never together with OrderBookLock or the request queue's lock). Main
// thread in the server; the windows and tests may copy the list from
// elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/thread_annotations.h"
#include "orders/order_book.h"

namespace orders {

// What the broker reports of an order placed elsewhere, in its own codes.
struct BrokerOrderTerms {
  std::string Symbol;
  std::string Account;
  std::string Token;
  std::string OrderNumber;
  std::int32_t BuySell = 0;    // the broker's side code
  std::int32_t OrderType = 0;  // the broker's order type code
  std::int32_t Quantity = 0;
  double Price = 0;
};

// The record of an order placed elsewhere: its terms in the host's codes,
// good till cancelled, reference id -1, received `received`, `sym_type` the
// host's code of its symbol's kind. Nothing when its side or order type has
// no host code (such an order is not listed).
std::optional<TVXOrderServerItem> ExternalOrderRecord(const BrokerOrderTerms& terms,
                                                      std::int32_t sym_type,
                                                      runtime::TDateTime received);

class ExternalOrders {
 public:
  ExternalOrders() = default;
  ExternalOrders(const ExternalOrders&) = delete;
  ExternalOrders& operator=(const ExternalOrders&) = delete;

  // A copy of the order with broker number `number`; nothing when none.
  std::optional<TVXOrderServerItem> Find(std::string_view number) EXCLUDES(ExternalOrdersLock);
  // Stores `order` over the one with its number, or lists it last.
  void Put(TVXOrderServerItem order) EXCLUDES(ExternalOrdersLock);
  // Moves the order with broker number `number` into `book` under
  // `new_ref_id` and returns a copy of its record there. Nothing, with both
  // unchanged, when there is no such order or the book has `new_ref_id`.
  // REQUIRES: `new_ref_id` is not negative.
  std::optional<TVXOrderServerItem> Adopt(std::string_view number, std::int32_t new_ref_id,
                                          OrderBook& book) EXCLUDES(ExternalOrdersLock);
  // The numbers of the orders not reported to heartbeat caller `marker` yet,
  // in list order; they count as reported to it from now on.
  std::vector<std::string> ReportTo(std::uint32_t marker) EXCLUDES(ExternalOrdersLock);
  std::vector<TVXOrderServerItem> Copy() EXCLUDES(ExternalOrdersLock);

 private:
  // Lists every order's position under its number again (after a removal).
  void Reindex() REQUIRES(ExternalOrdersLock);

  base::Mutex ExternalOrdersLock;
  std::vector<TVXOrderServerItem> orders_ GUARDED_BY(ExternalOrdersLock);
  std::unordered_map<std::string, std::size_t> by_number_ GUARDED_BY(ExternalOrdersLock);
};

}  // namespace orders
