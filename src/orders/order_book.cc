/*
 * Implements the book's storage, its lookups and the Orders grid texts. Records sit in a deque by
 * insertion index. Each non-negative reference id gets one entry in bucket id % 1000, kept sorted
 * and found by binary search. The token and order-number tables hold record addresses, which stay
 * valid because the deque only grows at the back.
 */
#include "orders/order_book.h"

#include <algorithm>
#include <cstdio>

#include "orders/order_codes.h"

namespace orders {

namespace {

// Callers pass only non-negative ids, so the remainder lies in 0..999; id 1234 goes to bucket 234.
std::size_t BucketOf(std::int32_t ref_id) {
  return static_cast<std::size_t>(ref_id % kRefIdBuckets);
}

// The first position whose id is not below `ref_id`.
std::size_t LowerBound(const std::vector<TOrderLookupEntry>& bucket, std::int32_t ref_id) {
  // With ids [5, 1005, 2005] and ref_id 1005, the probe at position 1 is not below the target, so
  // count drops to 1; position 0 is below it, so low becomes 1, which is the answer.
  std::size_t low = 0;
  std::size_t count = bucket.size();
  while (count > 0) {
    const std::size_t half = count / 2;
    if (bucket[low + half].RefId < ref_id) {
      low += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return low;
}

std::string FormatPrice(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

}  // namespace

OrderBook::OrderBook() = default;

std::int32_t OrderBook::Add(TVXOrderServerItem record) {
  const auto index = static_cast<std::int32_t>(records_.size());
  const std::int32_t ref_id = record.OrderRefId;
  records_.push_back(std::move(record));
  if (ref_id >= 0) {
    auto& bucket = ref_ids_[BucketOf(ref_id)];
    const std::size_t at = LowerBound(bucket, ref_id);
    // A duplicate id is not inserted, so lookups keep returning the first record's index.
    if (at == bucket.size() || bucket[at].RefId != ref_id) {
      bucket.insert(bucket.begin() + static_cast<std::ptrdiff_t>(at), {ref_id, index});
    }
  }
  return index;
}

TVXOrderServerItem* OrderBook::ItemAt(std::int32_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  return &records_[static_cast<std::size_t>(index)];
}

const TOrderLookupEntry* OrderBook::FindEntry(std::int32_t ref_id) const {
  if (ref_id < 0) return nullptr;
  const auto& bucket = ref_ids_[BucketOf(ref_id)];
  const std::size_t at = LowerBound(bucket, ref_id);
  if (at == bucket.size() || bucket[at].RefId != ref_id) return nullptr;
  return &bucket[at];
}

TVXOrderServerItem* OrderBook::FindByRefId(std::int32_t ref_id) {
  const TOrderLookupEntry* entry = FindEntry(ref_id);
  return entry ? &records_[static_cast<std::size_t>(entry->Index)] : nullptr;
}

void OrderBook::IndexToken(std::int32_t ref_id) {
  TVXOrderServerItem* record = FindByRefId(ref_id);
  // The table gets the record's address, which the deque keeps valid as more records are appended.
  if (record && !record->BrokerToken.empty()) tokens_.Add(record->BrokerToken, record);
}

void OrderBook::IndexOrderNumber(std::int32_t ref_id) {
  TVXOrderServerItem* record = FindByRefId(ref_id);
  if (record && !record->BrokerOrderNumber.empty()) {
    order_numbers_.Add(record->BrokerOrderNumber, record);
  }
}

TVXOrderServerItem* OrderBook::FindByToken(std::string_view token) {
  return token.empty() ? nullptr : tokens_.Find(token);
}

TVXOrderServerItem* OrderBook::FindByOrderNumber(std::string_view number) {
  return number.empty() ? nullptr : order_numbers_.Find(number);
}

TVXOrderServerItem* OrderBook::FindBrokerOrder(std::string_view number, std::string_view token) {
  // An empty number finds nothing here and stops at the next check, so a token alone never
  // matches.
  if (TVXOrderServerItem* record = FindByOrderNumber(number)) return record;
  if (number.empty()) return nullptr;
  TVXOrderServerItem* record = FindByToken(token);
  // The token fallback takes only a record that has no number yet; it stores the number and
  // indexes it, so the next call finds the record by number directly.
  if (record == nullptr || !record->BrokerOrderNumber.empty()) return nullptr;
  record->BrokerOrderNumber = std::string(number);
  order_numbers_.Add(record->BrokerOrderNumber, record);
  return record;
}

std::string_view OrderGridHeading(int column) {
  static constexpr std::array<std::string_view, kOrderGridColumns> kHeadings = {
      "#",          "Account",     "Symbol",       "Action", "Size",   "Price",
      "Time Frame", "Filled Size", "Filled Price", "Status", "Update", "Received"};
  if (column < 1 || column > kOrderGridColumns) return "";
  return kHeadings[static_cast<std::size_t>(column - 1)];
}

std::string FormatOrderTime(runtime::TDateTime time) {
  const runtime::DateTimeParts p = runtime::DecodeDateTime(time);
  char text[64];
  // Month and day are unpadded and the time is padded to two digits, e.g. "3/7 09:05:02".
  std::snprintf(text, sizeof text, "%d/%d %02d:%02d:%02d", p.month, p.day, p.hour, p.minute,
                p.second);
  return text;
}

std::string OrderGridCellText(const TVXOrderServerItem& r, int column) {
  switch (column) {
    case 1:
      return std::to_string(r.OrderRefId);
    case 2:
      return r.Account;
    case 3:
      return SymbolText(r.Symbol, r.SymExp, r.SymType, r.SymExch);
    case 4:
      return ActionText(r.OrderType, r.OrderModifier);
    case 5:
      return std::to_string(r.OrderSize);
    case 6:
      // A market order shows "-" for its price; limit and stop orders show four decimals, so 12.5
      // appears as "12.5000".
      return ModifierHasPrice(r.OrderModifier) ? FormatPrice(r.OrderPrice) : "-";
    case 7:
      return TimeFrameText(r.OrderTimeFrame);
    case 8:
      // The fill columns show "-" until at least one unit has filled.
      return r.FillSize >= 1 ? std::to_string(r.FillSize) : "-";
    case 9:
      return r.FillSize >= 1 ? FormatPrice(r.FillPrice) : "-";
    case 10:
      return std::string(StatusText(r.Status));
    case 11:
      return r.UpdateTime != 0 ? FormatOrderTime(r.UpdateTime) : "-";
    case 12:
      return FormatOrderTime(r.ReceivedTime);
    default:
      return "";
  }
}

}  // namespace orders
