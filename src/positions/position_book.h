// The position book's records and their key tree.
//
// TVXOrderServerSymbol describes an instrument held in an account (account,
// symbol, expiry, exchange, currency, symbol type, option terms);
// TVXOrderServerPosition adds the broker's net position in it. The book
// (TVXOrderServerPositionDB) owns its records in the order they were added:
// a record's index never changes and records are never removed, so an index
// names the same record for the life of the book.
//
// Records are found through a key tree: symbol -> account -> exchange ->
// currency, each level compared without letter case, and a short leaf list
// told apart by expiry, symbol type and option terms. Lookups build no
// strings, so a query allocates nothing.
//
// Every book operation takes the book's own lock. Callers that read or change
// a record's values hold the lock that guards the whole book (the positions
// module's PositionBookLock), which is taken before the book's own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/thread_annotations.h"
#include "runtime/datetime.h"
#include "server/last_notice.h"

namespace positions {

// The name of a symbol type code ("Stock"), or "Unknown" outside 0..8.
std::string_view SymbolTypeName(std::int32_t code);

// `text` without the blanks and control characters around it.
std::string_view TrimBlanks(std::string_view text);

class TVXOrderServerSymbol {
 public:
  virtual ~TVXOrderServerSymbol() = default;

  // "IBM (Stock)", "/ESH27 (Future)", "+IBM 270115 Call 140 (StockOpt, CBOE)".
  virtual std::string DisplayName() const;

  std::string Account;
  std::string Symbol;
  std::string SymExp;
  std::string SymExch;
  std::string Currency;
  std::int32_t SymType = 0;
  bool IsOption = false;
  bool IsCall = false;
  double Strike = 0;
};

class TVXOrderServerPosition final : public TVXOrderServerSymbol {
 public:
  explicit TVXOrderServerPosition(runtime::TDateTime created) : UpdateTime(created) {}

  bool HasData = false;      // broker values have been applied
  std::int32_t PosSize = 0;  // long above 0, short below 0, flat at 0
  double PosCost = 0;        // average price of the position
  runtime::TDateTime UpdateTime;
  // The size and cost the host's last position notice of this record told
  // (its other values are the record's key, which never changes).
  server::LastNotice<std::int32_t, double> Told;
};

// What a lookup asks for. The texts are read as given: the symbol is
// trimmed, every level compared without letter case, an empty account,
// exchange or currency stands for "none".
struct SymbolKey {
  std::string_view Account;
  std::string_view Symbol;
  std::string_view Expiry;
  std::string_view Exchange;
  std::string_view Currency;
  std::int32_t SymType = 0;
  bool IsOption = false;
  bool IsCall = false;
  double Strike = 0;
};

// The key under which `record` is filed.
SymbolKey KeyOf(const TVXOrderServerSymbol& record);

struct TPositionLookupEntry {
  std::string Expiry;  // the record's expiry, trimmed and upper-cased
  std::int32_t SymType = 0;
  bool IsOption = false;
  bool IsCall = false;
  double Strike = 0;
  std::int32_t Index = 0;  // the record's place in the book
};

// The four sorted levels and their leaf lists. Not synchronised.
class SymbolKeyTree {
 public:
  // Files `key` under `index`. Returns false (and files nothing) for an empty
  // symbol or when an entry already matches the key: the earlier record
  // keeps it.
  bool Insert(const SymbolKey& key, std::int32_t index);
  // The index filed for `key`, or -1. An entry matches when its expiry is the
  // start of the asked expiry (so an entry without expiry matches any) and
  // its type and option terms are equal.
  std::int32_t Find(const SymbolKey& key) const;

 private:
  using Leaf = std::vector<TPositionLookupEntry>;
  using CurrencyLevel = std::map<std::string, Leaf, base::LessNoCase>;
  using ExchangeLevel = std::map<std::string, CurrencyLevel, base::LessNoCase>;
  using AccountLevel = std::map<std::string, ExchangeLevel, base::LessNoCase>;
  using SymbolLevel = std::map<std::string, AccountLevel, base::LessNoCase>;

  static const TPositionLookupEntry* Match(const Leaf& leaf, const SymbolKey& key);

  SymbolLevel symbols_;
};

// The record list and its key tree, for any kind of keyed record.
// Thread-safe through its own lock; a record handed out stays valid for the
// life of the book, its values guarded by the caller's lock.
template <class Record>
class TVXOrderServerSymbolDB {
 public:
  TVXOrderServerSymbolDB() = default;
  TVXOrderServerSymbolDB(const TVXOrderServerSymbolDB&) = delete;
  TVXOrderServerSymbolDB& operator=(const TVXOrderServerSymbolDB&) = delete;

  // Appends `record` and files it under its key (see SymbolKeyTree::Insert).
  // Returns the record's index.
  std::int32_t Add(std::unique_ptr<Record> record) EXCLUDES(mutex_) {
    base::MutexLock lock(mutex_);
    const auto index = static_cast<std::int32_t>(records_.size());
    const SymbolKey key = KeyOf(*record);
    records_.push_back(std::move(record));
    tree_.Insert(key, index);
    return index;
  }

  // The index of the record filed for `key`, or -1.
  std::int32_t FindIndex(const SymbolKey& key) EXCLUDES(mutex_) {
    base::MutexLock lock(mutex_);
    return tree_.Find(key);
  }
  Record* Find(const SymbolKey& key) EXCLUDES(mutex_) { return ItemAt(FindIndex(key)); }

  std::int32_t Count() EXCLUDES(mutex_) {
    base::MutexLock lock(mutex_);
    return static_cast<std::int32_t>(records_.size());
  }

  // The record at `index`, or null outside 0..Count()-1.
  Record* ItemAt(std::int32_t index) EXCLUDES(mutex_) {
    base::MutexLock lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= records_.size()) return nullptr;
    return records_[static_cast<std::size_t>(index)].get();
  }

 private:
  base::Mutex mutex_;
  std::vector<std::unique_ptr<Record>> records_ GUARDED_BY(mutex_);
  SymbolKeyTree tree_ GUARDED_BY(mutex_);
};

// The position book.
class TVXOrderServerPositionDB final : public TVXOrderServerSymbolDB<TVXOrderServerPosition> {};

}  // namespace positions
