// Broker symbols: their kinds, the split of a futures symbol, and the
// translation into the host's own symbol form.
//
// The broker writes futures as "/" + root + month letter + one or two year
// digits (/ESZ09, /ESH3), indices with a leading "$", forex pairs as two
// three-letter codes joined by "/" (EUR/USD), stock options with a leading "+",
// and anything else is a stock. The host writes a future as root + two year
// digits + month letter (ES09Z), a forex pair as "EFX:" + both codes
// (EFX:EURUSD), and takes indices through the translation table.
//
// Pure functions over tables that are only read; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "marketdata/symbol_files.h"

namespace marketdata {

// The kinds of broker symbols, in the order in which they are told apart.
enum class SymbolKind { kEmpty, kIndex, kFuture, kStockOption, kStock, kForex };

// The kind of `symbol`, told from its form alone: empty; "$" first: index;
// "/" first: future; no "/" and "+" first: stock option; no "/": stock; a "/"
// after the first character: forex.
SymbolKind KindOfSymbol(std::string_view symbol);

// The host's symbol type codes and the field codes of quote records.
std::int32_t SymbolTypeCode(SymbolKind kind);
std::int32_t SymbolFieldCode(SymbolKind kind);

inline constexpr double kDefaultTickSize = 0.01;
inline constexpr double kForexTickSize = 0.0001;

struct SymbolClass {
  std::int32_t Code = 0;  // a symbol type code or a field code, as asked
  double TickSize = kDefaultTickSize;
};

// The kind of `symbol` as a symbol type code (`want_type_code`) or a field
// code, with its default tick size: a future's from FutureTickSizes under its
// own root (before any root replacement), else 0.01; forex 0.0001; anything
// else 0.01. The symbol is not upper-cased; the lookups ignore case.
SymbolClass ClassifySymbol(std::string_view symbol, bool want_type_code,
                           const SymbolTables& tables);

// The parts of a futures symbol that has a root, a month and a year.
struct FutureSplit {
  std::string_view Root;  // at least one character
  char Month = 0;         // the character before the year
  std::string_view Year;  // one or two digits
};

// Splits a futures symbol ("/" first). The body after the "/" must be longer
// than two characters and end in one or two digits (two when the last two
// are digits); what precedes them must hold at least a root character and
// the month. Otherwise there is no split: "/", /ES, /Z9, /ESZ.
std::optional<FutureSplit> SplitFuture(std::string_view symbol);

// The two-digit year (0..99) that a single year digit means in
// `calendar_year`: this year when the digit is its last one, next year for a
// 0 in a year ending in 9, else the year of this decade with that last digit
// (so in 2012, 3 is 2013 and 9 is 2019).
int ExpandYearDigit(int digit, int calendar_year);

// The host's form of the broker symbol `symbol` in `calendar_year`:
//   - the symbol is upper-cased (ASCII letters) first;
//   - future: root (replaced through FutureRoots), the two-digit year, the
//     month (/ESZ09 -> ES09Z); empty when the symbol does not split;
//   - index: its translation from SymbolTranslations, else itself;
//   - seven characters with "/" fourth: "EFX:" + the three before and after;
//   - anything else: itself.
std::string Symbol2LCSymbol(std::string_view symbol, const SymbolTables& tables, int calendar_year);

}  // namespace marketdata
