// The kinds of broker symbols, told from their form: indices begin with "$",
// futures with "/", options with "+", forex pairs hold a "/" after the first
// character, anything else is a stock.
#pragma once

#include <string_view>

namespace brokersim {

enum class SymbolKind { kEmpty, kStock, kFuture, kIndex, kOption, kForex };

inline SymbolKind KindOf(std::string_view symbol) {
  if (symbol.empty()) return SymbolKind::kEmpty;
  if (symbol[0] == '$') return SymbolKind::kIndex;
  if (symbol[0] == '/') return SymbolKind::kFuture;
  if (symbol.find('/') == std::string_view::npos) {
    return symbol[0] == '+' ? SymbolKind::kOption : SymbolKind::kStock;
  }
  return SymbolKind::kForex;
}

}  // namespace brokersim
