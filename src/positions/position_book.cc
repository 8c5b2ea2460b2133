/*
 * Implements the position book's key tree and the naming helpers its records use. Insert trims and
 * upper-cases the texts and files an entry four map levels deep: symbol, account, exchange,
 * currency. Find walks the same levels with the asked texts and then scans the leaf with Match.
 * Entries within a leaf differ only by expiry prefix, symbol type and option terms, and the first
 * matching entry wins.
 */
#include "positions/position_book.h"

#include <array>

#include "com/variant.h"

namespace positions {
namespace {

// Level names used in place of an empty account, exchange or currency, alike by Insert and Find,
// so such a key still reaches a map entry.
constexpr std::string_view kNoAccount = "_NOACCOUNT_";
constexpr std::string_view kNoExchange = "_NOEXCHANGE_";
constexpr std::string_view kNoCurrency = "_NOCURRENCY_";

std::string_view OrPlaceholder(std::string_view text, std::string_view placeholder) {
  return text.empty() ? placeholder : text;
}

}  // namespace

std::string_view SymbolTypeName(std::int32_t code) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "Other", "Future", "Stock", "FutureOpt", "StockOpt", "Cash", "Bond", "Forex", "Index"};
  if (code < 0 || code >= static_cast<std::int32_t>(kNames.size())) return "Unknown";
  return kNames[static_cast<std::size_t>(code)];
}

// Drops leading and trailing bytes up to and including space, so control characters go too, while
// bytes above 127 stay; "  IBM\t" becomes "IBM".
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string TVXOrderServerSymbol::DisplayName() const {
  std::string name = Symbol;
  if (!SymExp.empty()) name += " " + SymExp;
  if (IsOption) name += (IsCall ? " Call " : " Put ") + com::FormatDouble(Strike);
  name += " (";
  name += SymbolTypeName(SymType);
  if (!SymExch.empty()) name += ", " + SymExch;
  name += ")";
  return name;
}

// The key's texts are views into `record`, valid only while the record lives and its strings are
// unchanged. Add builds the key before moving the pointer, which leaves the record itself where it
// is.
SymbolKey KeyOf(const TVXOrderServerSymbol& record) {
  return SymbolKey{record.Account, record.Symbol,   record.SymExp, record.SymExch, record.Currency,
                   record.SymType, record.IsOption, record.IsCall, record.Strike};
}

const TPositionLookupEntry* SymbolKeyTree::Match(const Leaf& leaf, const SymbolKey& key) {
  for (const TPositionLookupEntry& entry : leaf) {
    const std::size_t n = entry.Expiry.size();
    // Prefix test without letter case: an entry expiry "2701" matches an asked "270115", and an
    // empty entry expiry matches every asked expiry. Strike is compared exactly.
    if (key.Expiry.size() < n || !base::EqualsNoCase(key.Expiry.substr(0, n), entry.Expiry)) {
      continue;
    }
    if (entry.SymType == key.SymType && entry.IsOption == key.IsOption &&
        entry.IsCall == key.IsCall && entry.Strike == key.Strike) {
      return &entry;
    }
  }
  return nullptr;
}

bool SymbolKeyTree::Insert(const SymbolKey& key, std::int32_t index) {
  const std::string_view symbol = TrimBlanks(key.Symbol);
  if (symbol.empty()) return false;
  // Each level is created when missing (try_emplace keeps an existing one).
  Leaf& leaf =
      symbols_[base::UpperAscii(symbol)][base::UpperAscii(OrPlaceholder(key.Account, kNoAccount))]
              [base::UpperAscii(OrPlaceholder(key.Exchange, kNoExchange))]
              [base::UpperAscii(OrPlaceholder(key.Currency, kNoCurrency))];
  // On a duplicate the earlier entry stays, so Find keeps returning the earlier record's index.
  if (Match(leaf, key)) return false;
  leaf.push_back(TPositionLookupEntry{base::UpperAscii(TrimBlanks(key.Expiry)), key.SymType,
                                      key.IsOption, key.IsCall, key.Strike, index});
  return true;
}

std::int32_t SymbolKeyTree::Find(const SymbolKey& key) const {
  const std::string_view symbol = TrimBlanks(key.Symbol);
  if (symbol.empty()) return -1;
  const auto by_symbol = symbols_.find(symbol);
  if (by_symbol == symbols_.end()) return -1;
  const auto by_account = by_symbol->second.find(OrPlaceholder(key.Account, kNoAccount));
  if (by_account == by_symbol->second.end()) return -1;
  const auto by_exchange = by_account->second.find(OrPlaceholder(key.Exchange, kNoExchange));
  if (by_exchange == by_account->second.end()) return -1;
  const auto by_currency = by_exchange->second.find(OrPlaceholder(key.Currency, kNoCurrency));
  if (by_currency == by_exchange->second.end()) return -1;
  const TPositionLookupEntry* entry = Match(by_currency->second, key);
  return entry ? entry->Index : -1;
}

}  // namespace positions
