// The symbol lookup page: a local HTML page that lists the broker's symbols
// with the host's form of each, its kind, its tick size and its description.
// The program writes it into its runtime folder at start; the main window's
// "MB Symbol Lookup" item opens it with the default browser. Nothing on the
// page refers to any other host: it is complete as a local file.
//
// Pure functions but for WriteTextFileAtomically (the file system); any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "marketdata/symbol_files.h"

namespace marketdata {

// One symbol the broker offers.
struct LookupEntry {
  std::string Symbol;  // broker form
  std::string Description;
};

// The page's file in `runtime_folder` for the program titled `title`:
// "<title>-lookupcompany.html".
std::filesystem::path SymbolLookupPageFile(const std::filesystem::path& runtime_folder,
                                           std::string_view title);

// `text` with &, <, >, " and ' written as HTML character references.
std::string EscapeHtml(std::string_view text);

// The page: a table with a row per entry, in the order given. Host forms are
// those of `calendar_year`.
std::string SymbolLookupPage(const std::vector<LookupEntry>& entries, const SymbolTables& tables,
                             int calendar_year);

// Replaces `file` with `text` (mode 0600) through a temporary file in the
// same folder and a rename, so a reader never sees half a page. Fails, with
// the system's reason, when the file could not be written.
base::Status WriteTextFileAtomically(const std::filesystem::path& file, std::string_view text);

}  // namespace marketdata
