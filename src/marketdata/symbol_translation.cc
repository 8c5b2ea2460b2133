/*
 * Tells broker symbols apart by their leading characters, maps each kind to a pair of host codes,
 * splits futures symbols into root, month and year, and rewrites broker symbols into the host's
 * form. Symbol2LCSymbol upper-cases first, so KindOfSymbol and SplitFuture then see upper-case
 * text; ClassifySymbol works on the symbol as given and reads a future's tick size under the root
 * SplitFuture finds. The functions share no state; the tables are only read.
 */
#include "marketdata/symbol_translation.h"

#include "base/ascii.h"

namespace marketdata {

namespace {

struct KindCodes {
  std::int32_t type_code;
  std::int32_t field_code;
};

constexpr KindCodes CodesOf(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::kEmpty:
      return {0, 24};
    case SymbolKind::kIndex:
      return {8, 22};
    case SymbolKind::kFuture:
      return {1, 20};
    case SymbolKind::kStockOption:
      return {4, 23};
    case SymbolKind::kStock:
      return {2, 21};
    case SymbolKind::kForex:
      return {7, 44};
  }
  // Reached only for a value outside the enumerators; it gets the empty kind's codes.
  return {0, 24};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

SymbolKind KindOfSymbol(std::string_view symbol) {
  if (symbol.empty()) return SymbolKind::kEmpty;
  if (symbol.front() == '$') return SymbolKind::kIndex;
  if (symbol.front() == '/') return SymbolKind::kFuture;
  if (symbol.find('/') == std::string_view::npos) {
    return symbol.front() == '+' ? SymbolKind::kStockOption : SymbolKind::kStock;
  }
  return SymbolKind::kForex;
}

std::int32_t SymbolTypeCode(SymbolKind kind) { return CodesOf(kind).type_code; }
std::int32_t SymbolFieldCode(SymbolKind kind) { return CodesOf(kind).field_code; }

SymbolClass ClassifySymbol(std::string_view symbol, bool want_type_code,
                           const SymbolTables& tables) {
  const SymbolKind kind = KindOfSymbol(symbol);
  SymbolClass result;
  result.Code = want_type_code ? SymbolTypeCode(kind) : SymbolFieldCode(kind);
  if (kind == SymbolKind::kForex) {
    result.TickSize = kForexTickSize;
  } else if (kind == SymbolKind::kFuture) {
    // A future that does not split keeps the default tick size of 0.01.
    if (const auto split = SplitFuture(symbol)) {
      if (const TasFutureLookup* lookup = tables.FutureTickSizes.Find(split->Root)) {
        result.TickSize = lookup->TickSize;
      }
    }
  }
  return result;
}

std::optional<FutureSplit> SplitFuture(std::string_view symbol) {
  if (symbol.empty() || symbol.front() != '/') return std::nullopt;
  const std::string_view body = symbol.substr(1);
  if (body.size() <= 2 || !IsDigit(body.back())) return std::nullopt;
  // /ESZ09: body ESZ09, its last two characters are digits, so the year is 09, the month Z and the
  // root ES; /ESH3: the year is 3, the month H and the root ES.
  const std::size_t year_length = IsDigit(body[body.size() - 2]) ? 2 : 1;
  const std::string_view root_and_month = body.substr(0, body.size() - year_length);
  // /Z99 passes the length check, but after its two year digits only Z is left, with no room for
  // both a root and a month.
  if (root_and_month.size() < 2) return std::nullopt;
  return FutureSplit{root_and_month.substr(0, root_and_month.size() - 1), root_and_month.back(),
                     body.substr(body.size() - year_length)};
}

int ExpandYearDigit(int digit, int calendar_year) {
  const int last = calendar_year % 10;
  if (last == digit) return calendar_year % 100;
  if (digit == 0 && last == 9) return (calendar_year + 1) % 100;
  // In 2019 a 0 gives 20, from the rule above; a 5 gives 2010 + 5, so 15.
  return (calendar_year / 10 * 10 + digit) % 100;
}

std::string Symbol2LCSymbol(std::string_view symbol, const SymbolTables& tables,
                            int calendar_year) {
  const std::string upper = base::UpperAscii(symbol);
  switch (KindOfSymbol(upper)) {
    case SymbolKind::kFuture: {
      const auto split = SplitFuture(upper);
      if (!split) return std::string();
      std::string year(split->Year);
      if (year.size() == 1) {
        // SplitFuture guarantees a digit here, and the expanded year is 0..99, so it always fills
        // two characters, with a leading zero when needed.
        const int two = ExpandYearDigit(year[0] - '0', calendar_year);
        year = {static_cast<char>('0' + two / 10), static_cast<char>('0' + two % 10)};
      }
      const std::string* root = tables.FutureRoots.Find(split->Root);
      return (root ? *root : std::string(split->Root)) + year + split->Month;
    }
    case SymbolKind::kIndex: {
      const std::string* translation = tables.SymbolTranslations.Find(upper);
      return translation ? *translation : upper;
    }
    default:
      break;
  }
  // Stocks, stock options, longer forex symbols and the empty symbol fall through; of these, only
  // a seven-character text with "/" fourth is rewritten.
  if (upper.size() == 7 && upper[3] == '/') {
    return "EFX:" + upper.substr(0, 3) + upper.substr(4, 3);
  }
  return upper;
}

}  // namespace marketdata
