// The table of streamed symbols: one entry per broker symbol the host has
// subscribed (quotes, depth or both), each reaching its real-time record.
//
// StreamSymbols is the sorted, case-insensitive list of subscribed symbols;
// each entry holds (as a TasIndexMapper) the index of its record in
// SymbolRecords. A symbol is subscribed exactly when it is in StreamSymbols,
// and a record is reached only through its symbol's entry.
//
// Records are never moved or destroyed while the table lives, so an index
// held by an entry stays valid. When a symbol leaves the table its record
// becomes unreachable; the next record created takes over that slot, reset to
// the values of a new record, instead of growing SymbolRecords. So the table
// holds as many records as symbols were ever subscribed at the same time, and
// a host that subscribes and unsubscribes all day does not grow the server.
// Adding a symbol again always gives it a fresh record, whatever the old one
// held.
//
// Locking: SymbolLock guards StreamSymbols, SymbolRecords and every field of
// every record. Every operation requires it held by the caller, and a record
// pointer is good only while the caller holds it (and until the next
// RemoveSymbol of that symbol). The lock is taken on the main thread; jobs
// built from a record copy what they need, so no other thread reads records.
// Lock order: SymbolLock before the delivery queues' and pools' own locks.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/thread_annotations.h"
#include "runtime/datetime.h"
#include "runtime/fast_lookup_table.h"

namespace hostfeed {
class TDataStreamJob;
}

namespace marketdata {

// A value with a flag that says whether it was ever set: a value of 0 with
// the flag set is a real 0.
template <class T>
struct PresentValue {
  T Value{};
  bool Present = false;

  void Set(T value) {
    Value = value;
    Present = true;
  }
};

// Subscription bits of a record: quotes with time and sales (bits 1 and 4)
// and depth (bit 2).
inline constexpr std::int32_t kSubscribeQuotes = 5;
inline constexpr std::int32_t kSubscribeDepth = 2;
inline constexpr std::int32_t kSubscribeAll = kSubscribeQuotes | kSubscribeDepth;

inline constexpr std::size_t kSpreadHistorySize = 20;

// The real-time state of one subscribed symbol, filled from its quotes.
struct TVXOrderServerRealTime {
  std::string Symbol;  // upper-case broker symbol
  std::int32_t SubscriptionFlags = 0;
  // Every flag the broker was advised with since the symbol was added; what
  // unadvising the symbol takes off.
  std::int32_t AdvisedFlags = 0;
  bool NeedsInfo = true;  // the symbol-information fields are not yet taken from a quote
  std::string Description;
  runtime::TDateTime LastTime = 0;  // UTC time of the last quote
  bool IsForex = false;
  bool IsIndex = false;
  // Passed through from the first quote to the order path.
  PresentValue<double> QuoteValueA;
  PresentValue<std::int32_t> QuoteValueB;
  PresentValue<std::int32_t> QuoteValueC;
  double InstrumentFactor = 1.0;
  double Price1 = 0;
  double Price2 = 0;
  double Price3 = 0;
  double Price5 = 0;
  std::int32_t Volume = 0;
  PresentValue<double> Last;
  PresentValue<double> Bid;
  PresentValue<double> Ask;
  std::int32_t BidSize = 0;
  std::int32_t AskSize = 0;
  // Ring of recent positive spreads (ask - bid).
  std::array<double, kSpreadHistorySize> SpreadHistory{};
  std::int32_t SpreadCount = 0;  // entries used, 0..20
  std::int32_t SpreadIndex = 0;  // position of the newest entry
  double SpreadSum = 0;
  double AverageSpread = 0;
  // The symbol's quote job still waiting in the host feed's quote queue, as
  // the last of the symbol's jobs there, and the generation it waits in: a
  // newer quote takes its place (JobSupply). Never dereferenced here.
  hostfeed::TDataStreamJob* WaitingQuote = nullptr;
  std::uint64_t WaitingGeneration = 0;
  // Depth updates were dropped while the host was behind: its whole book is
  // sent again once the host has caught up.
  bool DepthBehind = false;
};

class StreamSymbolTable {
 public:
  StreamSymbolTable() = default;
  StreamSymbolTable(const StreamSymbolTable&) = delete;
  StreamSymbolTable& operator=(const StreamSymbolTable&) = delete;

  // The record of `symbol` (any letter case), or nullptr when the symbol is
  // not subscribed.
  TVXOrderServerRealTime* FindRecord(std::string_view symbol) REQUIRES(SymbolLock);

  // Subscribes `symbol` (stored upper-cased) with a new record whose
  // SubscriptionFlags are `flags` and whose other fields have their initial
  // values, and returns that record. Throws std::logic_error when the symbol
  // is subscribed already (callers look it up first).
  TVXOrderServerRealTime& AddRecord(std::string_view symbol, std::int32_t flags)
      REQUIRES(SymbolLock);

  // Unsubscribes `symbol`: its entry goes; its record is no longer reachable.
  // Nothing happens for a symbol that is not subscribed.
  void RemoveSymbol(std::string_view symbol) REQUIRES(SymbolLock);

  // The subscribed symbols in list order (sorted without regard to case).
  std::vector<std::string> CopySymbols() const REQUIRES(SymbolLock);

  std::size_t SymbolCount() const REQUIRES(SymbolLock) { return StreamSymbols.size(); }
  // Records held, reachable or not.
  std::size_t RecordCount() const REQUIRES(SymbolLock) { return SymbolRecords.size(); }

  mutable base::Mutex SymbolLock;

 private:
  std::map<std::string, runtime::TasIndexMapper, base::LessNoCase> StreamSymbols
      GUARDED_BY(SymbolLock);
  // A deque: records keep their addresses as the table grows.
  std::deque<TVXOrderServerRealTime> SymbolRecords GUARDED_BY(SymbolLock);
  // Indices of records no entry reaches, taken by the next AddRecord.
  std::vector<std::int32_t> unreachable_records_ GUARDED_BY(SymbolLock);
};

}  // namespace marketdata
