// TVXOrderServerItem: one order as the server knows it. OrderBook: every
// order the host placed (or adopted) during this run, with lookups by the
// host's reference id, the broker's token and the broker's order number.
//
// Records are appended and never removed; a record keeps its index and its
// address for the life of the book, so the token and order-number tables and
// the request queue may refer to it.
//
// The reference-id index has 1000 buckets (id modulo 1000), each sorted by
// id; an id is indexed once: a second record under the same id is in the
// book (and the grid) but lookups keep finding the first. Negative ids are
// never indexed (external orders carry -1; the host's negative ids are
// refused before they reach the book). Token and order-number keys ignore
// letter case.
//
// Locking: OrderBookLock guards every member. Lock order: RequestQueueLock,
// OrderBookLock and ExternalOrdersLock are never held together (each is held
// only for the lookup or change it guards). Main thread in the server; the
// lock lets the windows and benchmarks read from elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "runtime/datetime.h"
#include "runtime/fast_lookup_table.h"
#include "server/last_notice.h"

namespace orders {

struct TVXOrderServerItem {
  std::string Symbol;
  std::string SymExp;
  std::int32_t SymType = 0;
  std::string SymExch;
  std::int32_t OrderType = 0;
  std::int32_t OrderTimeFrame = 0;
  std::int32_t OrderModifier = 0;
  std::int32_t OrderSize = 0;
  double OrderPrice = 0;
  std::int32_t OrderRefId = -1;
  std::string Account;
  std::string BrokerToken;
  std::string BrokerOrderNumber;
  std::int32_t Status = 0;
  std::int32_t FillSize = 0;
  double FillPrice = 0;
  runtime::TDateTime ReceivedTime = 0;
  runtime::TDateTime UpdateTime = 0;  // 0: never changed
  std::uint32_t HeartbeatCaller = 0;  // the caller id this order was last reported to
  // The status, fill size and fill price the host's last status notice of
  // this order told.
  server::LastNotice<std::int32_t, std::int32_t, double> ToldStatus;
  // The broker's history records applied to this order (their RecordId), in
  // the order applied: an execution read again — in its event and in a later
  // reading of the history — is counted once.
  std::vector<std::string> AppliedRecords;
};

struct TOrderLookupEntry {
  std::int32_t RefId = 0;
  std::int32_t Index = 0;
};

inline constexpr std::int32_t kRefIdBuckets = 1000;
inline constexpr std::uint32_t kBrokerKeyBuckets = 1000;

class OrderBook {
 public:
  OrderBook();
  OrderBook(const OrderBook&) = delete;
  OrderBook& operator=(const OrderBook&) = delete;

  // Appends `record` and indexes its reference id (unless that id is
  // negative or indexed already). Returns its index.
  std::int32_t Add(TVXOrderServerItem record) REQUIRES(OrderBookLock);
  std::int32_t Count() const REQUIRES(OrderBookLock) {
    return static_cast<std::int32_t>(records_.size());
  }
  // The record at `index`, or nullptr outside 0..Count-1.
  TVXOrderServerItem* ItemAt(std::int32_t index) REQUIRES(OrderBookLock);
  TVXOrderServerItem* FindByRefId(std::int32_t ref_id) REQUIRES(OrderBookLock);
  // Indexes the token (order number) of the record found by `ref_id` when it
  // is not empty; a key indexed already keeps its first record.
  void IndexToken(std::int32_t ref_id) REQUIRES(OrderBookLock);
  void IndexOrderNumber(std::int32_t ref_id) REQUIRES(OrderBookLock);
  TVXOrderServerItem* FindByToken(std::string_view token) REQUIRES(OrderBookLock);
  TVXOrderServerItem* FindByOrderNumber(std::string_view number) REQUIRES(OrderBookLock);
  // The record of the broker's order `number`: by its number, else by
  // `token` when that names a record that has no number yet (its
  // acknowledgement was missed, or overtaken by the order's history); the
  // record learns the number then. nullptr when neither names a record.
  TVXOrderServerItem* FindBrokerOrder(std::string_view number, std::string_view token)
      REQUIRES(OrderBookLock);

  mutable base::Mutex OrderBookLock;

 private:
  const TOrderLookupEntry* FindEntry(std::int32_t ref_id) const REQUIRES(OrderBookLock);

  // A deque: records keep their addresses as the book grows.
  std::deque<TVXOrderServerItem> records_ GUARDED_BY(OrderBookLock);
  std::array<std::vector<TOrderLookupEntry>, kRefIdBuckets> ref_ids_ GUARDED_BY(OrderBookLock);
  runtime::TasFastLookupTable<TVXOrderServerItem> tokens_ GUARDED_BY(OrderBookLock){
      kBrokerKeyBuckets};
  runtime::TasFastLookupTable<TVXOrderServerItem> order_numbers_ GUARDED_BY(OrderBookLock){
      kBrokerKeyBuckets};
};

// The Orders grid: 12 columns, the first 4 fixed, newest order in row 1.
inline constexpr int kOrderGridColumns = 12;
// The heading of column `column` (1..12); "" outside.
std::string_view OrderGridHeading(int column);
// The text of column `column` (1..12) for `record`; "" outside.
std::string OrderGridCellText(const TVXOrderServerItem& record, int column);
// "m/d hh:nn:ss".
std::string FormatOrderTime(runtime::TDateTime time);

}  // namespace orders
