/*
 * Builds the book and the four parts and routes the host's calls to them. Members are constructed
 * in declaration order, so each part receives references only to parts already built.
 */
#include "orders/orders.h"

namespace orders {

Orders::Orders(server::ModuleContext& context, const server::BrokerSession& session,
               marketdata::MarketData& market, marketdata::Streaming& streaming)
    : reports_(context, session, book_, external_),
      submission_(context, session, streaming, book_, reports_),
      events_(context, market, book_, external_, submission_, reports_) {}

std::int32_t Orders::BookCount() {
  base::MutexLock lock(book_.OrderBookLock);
  return book_.Count();
}

// With a count of 5: row 1 reads index 4 and row 5 reads index 0, while row 6 reads index -1 and
// gives an empty cell.
std::string Orders::OrdersGridText(int row, int column) {
  base::MutexLock lock(book_.OrderBookLock);
  // Newest first: row r (1-based) shows the record at Count - r.
  const TVXOrderServerItem* record = book_.ItemAt(book_.Count() - row);
  return record != nullptr ? OrderGridCellText(*record, column) : std::string();
}

}  // namespace orders
