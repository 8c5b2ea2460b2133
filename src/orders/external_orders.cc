/*
 * Keeps the broker orders that the book does not hold, in a vector ordered by first report, with a
 * map from broker order number to vector position. ExternalOrderRecord turns broker terms into a
 * record, and Put stores or overwrites a record by its number. Find and Copy hand out copies, and
 * ReportTo marks orders per heartbeat caller. Adopt removes an order and appends it to the
 * OrderBook under a new reference id. The map and the vector must agree, so every removal is
 * followed by Reindex.
 */
#include "orders/external_orders.h"

#include <utility>

#include "orders/order_codes.h"

namespace orders {

std::optional<TVXOrderServerItem> ExternalOrderRecord(const BrokerOrderTerms& terms,
                                                      std::int32_t sym_type,
                                                      runtime::TDateTime received) {
  const auto side = OrderTypeFromBroker(terms.BuySell);
  const auto modifier = ModifierFromBroker(terms.OrderType);
  // Only the buy, sell and sell-short sides and the market, limit, stop and stop-limit types
  // translate; any other code yields no record.
  if (!side || !modifier) return std::nullopt;
  TVXOrderServerItem record;
  record.Symbol = terms.Symbol;
  record.SymType = sym_type;
  record.OrderTimeFrame = kTimeFrameGtc;
  record.OrderSize = terms.Quantity;
  record.OrderPrice = terms.Price;
  record.OrderType = *side;
  record.OrderModifier = *modifier;
  record.OrderRefId = -1;
  record.BrokerToken = terms.Token;
  record.BrokerOrderNumber = terms.OrderNumber;
  record.Account = terms.Account;
  record.ReceivedTime = received;
  return record;
}

std::optional<TVXOrderServerItem> ExternalOrders::Find(std::string_view number) {
  base::MutexLock lock(ExternalOrdersLock);
  const auto found = by_number_.find(std::string(number));
  if (found == by_number_.end()) return std::nullopt;
  return orders_[found->second];
}

void ExternalOrders::Put(TVXOrderServerItem order) {
  base::MutexLock lock(ExternalOrdersLock);
  // orders_.size() is the slot that push_back is about to fill, so a new number maps straight to
  // its position; a known number keeps its position and is overwritten in place.
  const auto [at, added] = by_number_.try_emplace(order.BrokerOrderNumber, orders_.size());
  if (added) {
    orders_.push_back(std::move(order));
  } else {
    orders_[at->second] = std::move(order);
  }
}

std::optional<TVXOrderServerItem> ExternalOrders::Adopt(std::string_view number,
                                                        std::int32_t new_ref_id, OrderBook& book) {
  {
    // Checked before the order leaves the list, so a refusal loses nothing.
    base::MutexLock lock(book.OrderBookLock);
    if (book.FindByRefId(new_ref_id) != nullptr) return std::nullopt;
  }
  TVXOrderServerItem record;
  {
    base::MutexLock lock(ExternalOrdersLock);
    const auto found = by_number_.find(std::string(number));
    if (found == by_number_.end()) return std::nullopt;
    record = std::move(orders_[found->second]);
    // Erasing shifts every later order down one slot: with orders at 0, 1 and 2, erasing 1 leaves
    // the old 2 at 1, so Reindex rebuilds the map.
    orders_.erase(orders_.begin() + static_cast<std::ptrdiff_t>(found->second));
    Reindex();
  }
  record.OrderRefId = new_ref_id;
  base::MutexLock lock(book.OrderBookLock);
  book.Add(record);
  book.IndexToken(new_ref_id);
  book.IndexOrderNumber(new_ref_id);
  return record;
}

std::vector<std::string> ExternalOrders::ReportTo(std::uint32_t marker) {
  std::vector<std::string> numbers;
  base::MutexLock lock(ExternalOrdersLock);
  for (TVXOrderServerItem& order : orders_) {
    if (order.HeartbeatCaller == marker) continue;
    numbers.push_back(order.BrokerOrderNumber);
    order.HeartbeatCaller = marker;
  }
  return numbers;
}

std::vector<TVXOrderServerItem> ExternalOrders::Copy() {
  base::MutexLock lock(ExternalOrdersLock);
  return orders_;
}

void ExternalOrders::Reindex() {
  by_number_.clear();
  for (std::size_t i = 0; i < orders_.size(); ++i) by_number_[orders_[i].BrokerOrderNumber] = i;
}

}  // namespace orders
