/*
 * Loads the symbol tables once, and translates broker symbols and writes the lookup page using the
 * calendar year read from the context's clock at each call.
 */
#include "marketdata/market_data.h"

#include "base/swallowed_failure.h"
#include "com/com_error.h"
#include "runtime/datetime.h"

namespace marketdata {

void MarketData::LoadSymbolFiles(const std::filesystem::path& folder) {
  if (symbol_files_loaded_) return;
  // The flag is set before the empty-folder check, so a first call with an empty folder also
  // prevents any later read.
  symbol_files_loaded_ = true;
  if (folder.empty()) return;
  for (const std::string& problem : marketdata::LoadSymbolFiles(folder, tables_)) {
    base::RecordFailure("reading the symbol files", problem);
  }
}

int MarketData::CalendarYear() { return runtime::DecodeDateTime(context_.clock().Now()).year; }

std::string MarketData::Symbol2LCSymbol(const com::Variant& symbol) {
  std::string text;
  try {
    text = symbol.ToText();
  } catch (const com::ComError&) {
    return std::string();
  }
  return marketdata::Symbol2LCSymbol(text, tables_, CalendarYear());
}

base::Status MarketData::PublishSymbolLookupPage(const std::filesystem::path& file,
                                                 const std::vector<LookupEntry>& entries) {
  base::Status written =
      WriteTextFileAtomically(file, marketdata::SymbolLookupPage(entries, tables_, CalendarYear()));
  // The remembered page changes only on a successful write; a failed one keeps the previous page.
  if (written.ok()) symbol_lookup_page_ = file;
  return written;
}

}  // namespace marketdata
