// Subscriptions: the host's AddSymbol, AddDepthSymbol, DeleteSymbol and
// DeleteDepthSymbol, and the re-subscription of every streamed symbol when
// the quote server returns.
//
// A symbol is streamed for quotes with time and sales (flags 5), for depth
// only (2) or for both (7). Adding sets the bits and advises the broker with
// the record's flags (again when the symbol was streamed already; then the
// information job and a quote job with flag 17 are sent at once from the
// stored state, streaming or not). Deleting quotes takes 5 off only when
// both its bits are set, deleting depth takes 2 off only when set; a symbol
// left with no bit leaves the table and is unadvised. A symbol that keeps a
// subscription stays advised with all its flags and its data keeps flowing.
//
// Unadvising a removed symbol names every flag the broker was advised with
// since the symbol was added, not only the flag just deleted: the broker
// keeps a subscription until all its flags are taken off, and a symbol
// added for quotes and depth and deleted one kind at a time would otherwise
// stay subscribed at the broker, which would go on streaming it for nothing.
//
// Requests before initialisation, and symbols that have no text form or an
// empty one, are ignored. Errors of the broker's advise and unadvise are
// recorded and ignored; the table changes all the same.
//
// Main thread only. REQUIRES: `sink` outlives every subscription it is
// given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brokersdk/quotes.h"
#include "com/variant.h"
#include "marketdata/stream_parts.h"

namespace marketdata {

class Subscriptions {
 public:
  Subscriptions(StreamParts& parts, brokersdk::QuoteSink& sink)
      : parts_(parts), table_(parts.table), sink_(sink) {}
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;

  void AddSymbol(const com::Variant& symbol) { Add(symbol, kSubscribeQuotes); }
  void AddDepthSymbol(const com::Variant& symbol) { Add(symbol, kSubscribeAll); }
  void DeleteSymbol(const com::Variant& symbol) { Delete(symbol, kSubscribeQuotes); }
  void DeleteDepthSymbol(const com::Variant& symbol) { Delete(symbol, kSubscribeDepth); }

  // Advises every streamed symbol again with its flags, in list order, when
  // initialised and streaming.
  void ResubscribeAll() EXCLUDES(table_.SymbolLock);

  // Unadvises every streamed symbol (the owner goes away).
  void UnadviseAll() EXCLUDES(table_.SymbolLock);

  // For a host that starts over (its component came back on the bus): every
  // streamed symbol's information and quote (flag 17) from the stored state,
  // in list order, and every symbol advised again with its flags (the
  // broker then sends its depth book afresh). Only when initialised and
  // streaming.
  void ResendAll() EXCLUDES(table_.SymbolLock);

  // Has the broker send `symbol`'s whole depth book again (its depth is
  // unadvised and advised anew), when it is still streamed for depth; the
  // symbol no longer counts as behind on depth.
  void RefreshDepth(const std::string& symbol) EXCLUDES(table_.SymbolLock);

 private:
  void Add(const com::Variant& symbol, std::int32_t flags) EXCLUDES(table_.SymbolLock);
  void Delete(const com::Variant& symbol, std::int32_t flags) EXCLUDES(table_.SymbolLock);
  // The upper-case symbol, or nothing when it has no (or an empty) text form.
  static std::optional<std::string> SymbolText(const com::Variant& symbol);
  void Advise(const std::string& symbol, std::int32_t flags);
  void Unadvise(const std::string& symbol, std::int32_t flags);

  StreamParts& parts_;
  StreamSymbolTable& table_;
  brokersdk::QuoteSink& sink_;
};

}  // namespace marketdata
