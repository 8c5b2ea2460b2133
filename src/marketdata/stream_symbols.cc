/*
 * Implements the symbol table's look-ups and changes. StreamSymbols maps each symbol to an index
 * into SymbolRecords, and unreachable_records_ keeps the indices that removed symbols freed.
 * AddRecord takes the most recently freed slot when there is one and appends otherwise.
 */
#include "marketdata/stream_symbols.h"

#include <stdexcept>

namespace marketdata {

TVXOrderServerRealTime* StreamSymbolTable::FindRecord(std::string_view symbol) {
  auto it = StreamSymbols.find(symbol);
  if (it == StreamSymbols.end()) return nullptr;
  return &SymbolRecords[static_cast<std::size_t>(it->second.Index)];
}

TVXOrderServerRealTime& StreamSymbolTable::AddRecord(std::string_view symbol, std::int32_t flags) {
  if (StreamSymbols.find(symbol) != StreamSymbols.end()) {
    throw std::logic_error("AddRecord: " + std::string(symbol) + " is subscribed already");
  }
  TVXOrderServerRealTime fresh;
  fresh.Symbol = base::UpperAscii(symbol);
  fresh.SubscriptionFlags = flags;

  // Slots are reused last freed first: after removing A (slot 0) and then B (slot 1), the next
  // symbol gets slot 1.
  const bool reuse = !unreachable_records_.empty();
  const std::int32_t index =
      reuse ? unreachable_records_.back() : static_cast<std::int32_t>(SymbolRecords.size());
  if (reuse) {
    // Assigning a fresh record resets every field the previous symbol left, WaitingQuote and
    // DepthBehind included.
    SymbolRecords[static_cast<std::size_t>(index)] = std::move(fresh);
    unreachable_records_.pop_back();
  } else {
    SymbolRecords.push_back(std::move(fresh));
  }
  // The entry comes last: should it fail, no entry reaches a half-made record
  // (that slot is merely never used again).
  TVXOrderServerRealTime& record = SymbolRecords[static_cast<std::size_t>(index)];
  StreamSymbols.emplace(record.Symbol, runtime::TasIndexMapper(index));
  return record;
}

void StreamSymbolTable::RemoveSymbol(std::string_view symbol) {
  auto it = StreamSymbols.find(symbol);
  if (it == StreamSymbols.end()) return;
  // The record itself stays allocated and only its index is parked. A pointer to it still refers
  // to that slot until AddRecord reuses it.
  unreachable_records_.push_back(it->second.Index);
  StreamSymbols.erase(it);
}

std::vector<std::string> StreamSymbolTable::CopySymbols() const {
  std::vector<std::string> symbols;
  symbols.reserve(StreamSymbols.size());
  for (const auto& entry : StreamSymbols) symbols.push_back(entry.first);
  return symbols;
}

}  // namespace marketdata
