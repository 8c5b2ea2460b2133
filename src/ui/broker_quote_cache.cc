/*
 * Keeps the latest quote, option and depth record for each symbol as the broker's quote object
 * delivers them, for the broker views to read. Watch collects symbols; Subscribe advises all of
 * them on the object the factory returns, Unsubscribe withdraws them, and the destructor
 * unsubscribes. A failure for one symbol is recorded and the rest are still advised or withdrawn.
 */
#include "ui/broker_quote_cache.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/swallowed_failure.h"
#include "com/hresult.h"

namespace ui {

BrokerQuoteCache::BrokerQuoteCache(std::function<std::shared_ptr<brokersdk::IMbtQuotes>()> quotes)
    : quotes_(std::move(quotes)) {}

BrokerQuoteCache::~BrokerQuoteCache() { Unsubscribe(); }

// Duplicates are kept and advised once each; a symbol watched after Subscribe is advised only once
// Subscribe meets a different quote object.
void BrokerQuoteCache::Watch(const std::string& symbol, std::int32_t flags) {
  watched_.emplace_back(symbol, flags);
}

bool BrokerQuoteCache::Subscribe() {
  std::shared_ptr<brokersdk::IMbtQuotes> quotes = quotes_ ? quotes_() : nullptr;
  if (quotes == nullptr) return false;
  // When the factory returns the object already advised, nothing is redone; any other object has
  // the old advice withdrawn first, so no symbol stays advised on two objects.
  if (quotes == advised_) return true;
  Unsubscribe();
  advised_ = quotes;
  for (const auto& [symbol, flags] : watched_) {
    try {
      advised_->AdviseSymbol(this, symbol, flags);
    } catch (...) {
      base::RecordSwallowedFailure("advising a symbol for the broker views");
    }
  }
  return true;
}

// Only the advice is withdrawn; the cached records stay readable.
void BrokerQuoteCache::Unsubscribe() {
  if (advised_ == nullptr) return;
  for (const auto& [symbol, flags] : watched_) {
    try {
      advised_->UnadviseSymbol(this, symbol, flags);
    } catch (...) {
      base::RecordSwallowedFailure("withdrawing a symbol of the broker views");
    }
  }
  advised_.reset();
}

const brokersdk::QuoteRecord* BrokerQuoteCache::Quote(const std::string& symbol) const {
  auto it = quotes_by_symbol_.find(symbol);
  return it == quotes_by_symbol_.end() ? nullptr : &it->second;
}

const brokersdk::OptionsRecord* BrokerQuoteCache::Option(const std::string& symbol) const {
  auto it = options_by_symbol_.find(symbol);
  return it == options_by_symbol_.end() ? nullptr : &it->second;
}

// Returns copies of one side, bids highest price first and asks lowest first; the result is empty
// for an unknown symbol.
std::vector<brokersdk::Level2Record> BrokerQuoteCache::Depth(const std::string& symbol,
                                                             bool bids) const {
  std::vector<brokersdk::Level2Record> levels;
  auto it = depth_.find(symbol);
  if (it == depth_.end()) return levels;
  for (const auto& [key, level] : it->second) {
    if (key.first == bids) levels.push_back(level);
  }
  std::sort(levels.begin(), levels.end(), [bids](const auto& a, const auto& b) {
    return bids ? a.price > b.price : a.price < b.price;
  });
  return levels;
}

com::HRESULT BrokerQuoteCache::OnQuoteData(const brokersdk::QuoteRecord& record) {
  quotes_by_symbol_[record.symbol] = record;
  return com::S_OK;
}

com::HRESULT BrokerQuoteCache::OnLevel2Data(const brokersdk::Level2Record& record) {
  const bool bid = record.side == brokersdk::kDepthBid;
  auto& book = depth_[record.symbol];
  // Rounding to millionths makes prices that are equal to that precision share one entry
  // (12.3400000001 and 12.34 both give 12340000), while the side flag keeps a bid and an ask at
  // the same price apart.
  const std::pair<bool, std::int64_t> key(bid, std::llround(record.price * 1e6));
  // A new inside level means every level better than it on its side has
  // gone; a level without size has left the book.
  if (record.flag != 0) {
    for (auto it = book.begin(); it != book.end();) {
      const bool better = bid ? it->second.price > record.price : it->second.price < record.price;
      // erase returns the next entry, so the loop neither skips an entry nor touches a removed
      // one.
      it = it->first.first == bid && better ? book.erase(it) : std::next(it);
    }
  }
  // A size of zero or less removes the level; removing a level that is not in the book does
  // nothing.
  if (record.size <= 0) {
    book.erase(key);
  } else {
    book[key] = record;
  }
  return com::S_OK;
}

// Time and sales records are accepted and dropped.
com::HRESULT BrokerQuoteCache::OnTSData(const brokersdk::TimeSalesRecord&) { return com::S_OK; }

com::HRESULT BrokerQuoteCache::OnOptionsData(const brokersdk::OptionsRecord& record) {
  options_by_symbol_[record.symbol] = record;
  return com::S_OK;
}

}  // namespace ui
