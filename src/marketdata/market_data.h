// MarketData: the market-data module — the symbol tables read from the
// symbol files, the translation of broker symbols for the host, the kinds of
// symbols, the table of streamed symbols with their real-time records, and
// the symbol lookup page.
//
// The controller builds it and calls LoadSymbolFiles once at creation; the
// tables do not change afterwards. The quote stream, depth and the order path
// reach the real-time records through stream(), under its SymbolLock.
//
// Main thread only, except stream(), whose operations any thread may call
// with the table's SymbolLock held. REQUIRES: the context outlives the module.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "com/variant.h"
#include "marketdata/stream_symbols.h"
#include "marketdata/symbol_files.h"
#include "marketdata/symbol_lookup_page.h"
#include "marketdata/symbol_translation.h"
#include "server/module_context.h"

namespace marketdata {

class MarketData {
 public:
  explicit MarketData(server::ModuleContext& context) : context_(context) {}
  MarketData(const MarketData&) = delete;
  MarketData& operator=(const MarketData&) = delete;

  // Reads translation.ini, futureroot.ini and future.ini from `folder`, once:
  // later calls change nothing. An empty `folder` reads no file. A file that
  // exists but cannot be read leaves its table empty and is recorded as a
  // swallowed failure.
  void LoadSymbolFiles(const std::filesystem::path& folder);
  const SymbolTables& tables() const { return tables_; }

  // The host's form of the broker symbol held by `symbol`, for the calendar
  // year of the computer's clock. A variant without a text form (an array, a
  // missing argument) gives the empty string; an empty variant is the empty
  // symbol.
  std::string Symbol2LCSymbol(const com::Variant& symbol);

  // The kind of `symbol` in symbol type codes or field codes, with its
  // default tick size.
  SymbolClass ClassifySymbol(std::string_view symbol, bool want_type_code) const {
    return marketdata::ClassifySymbol(symbol, want_type_code, tables_);
  }

  // The subscribed symbols and their real-time records.
  StreamSymbolTable& stream() { return stream_; }

  // Writes the symbol lookup page listing `entries` to `file` and remembers
  // it as the page SymbolLookupPage() names.
  base::Status PublishSymbolLookupPage(const std::filesystem::path& file,
                                       const std::vector<LookupEntry>& entries);
  // The page written last; empty when none was.
  const std::filesystem::path& SymbolLookupPage() const { return symbol_lookup_page_; }

 private:
  int CalendarYear();

  server::ModuleContext& context_;
  SymbolTables tables_;
  bool symbol_files_loaded_ = false;
  StreamSymbolTable stream_;
  std::filesystem::path symbol_lookup_page_;
};

}  // namespace marketdata
