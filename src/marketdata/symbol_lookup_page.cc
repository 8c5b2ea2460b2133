/*
 * Builds the HTML symbol lookup page and writes text files so a reader never sees a partial file.
 * SymbolLookupPage turns each broker entry into a table row with the host's symbol, kind, tick
 * size and description, escaping the text taken from the entries. WriteTextFileAtomically writes a
 * temporary file beside the target and renames it over the target.
 */
#include "marketdata/symbol_lookup_page.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/variant.h"
#include "marketdata/symbol_translation.h"

namespace marketdata {

namespace {

const char* KindName(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::kEmpty:
      return "Empty";
    case SymbolKind::kIndex:
      return "Index";
    case SymbolKind::kFuture:
      return "Future";
    case SymbolKind::kStockOption:
      return "Stock option";
    case SymbolKind::kStock:
      return "Stock";
    case SymbolKind::kForex:
      return "Forex";
  }
  // Reached only for a value outside the listed kinds, which then shows as an empty cell.
  return "";
}

std::string SystemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

}  // namespace

std::filesystem::path SymbolLookupPageFile(const std::filesystem::path& runtime_folder,
                                           std::string_view title) {
  // A title "Main" gives runtime_folder/Main-lookupcompany.html.
  return runtime_folder / (std::string(title) + "-lookupcompany.html");
}

// Replaces the five characters that carry meaning in HTML text and attributes, so "A&B" becomes
// "A&amp;B"; every other byte passes through unchanged.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string SymbolLookupPage(const std::vector<LookupEntry>& entries, const SymbolTables& tables,
                             int calendar_year) {
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>Symbol Lookup</title>\n"
      "<style>body{font-family:sans-serif}table{border-collapse:collapse}"
      "th,td{border:1px solid #999;padding:2px 8px;text-align:left}</style>\n"
      "</head>\n"
      "<body>\n"
      "<h1>Symbol Lookup</h1>\n"
      "<p>The symbols the broker offers, as the broker writes them and as the host "
      "writes them.</p>\n"
      "<table>\n"
      "<tr><th>Broker symbol</th><th>Host symbol</th><th>Kind</th><th>Tick size</th>"
      "<th>Description</th></tr>\n";
  for (const LookupEntry& entry : entries) {
    const SymbolClass symbol_class = ClassifySymbol(entry.Symbol, true, tables);
    // The kind name is fixed text and the tick size a formatted number, so only the two symbols
    // and the description are escaped.
    page += "<tr><td>" + EscapeHtml(entry.Symbol) + "</td><td>" +
            EscapeHtml(Symbol2LCSymbol(entry.Symbol, tables, calendar_year)) + "</td><td>" +
            KindName(KindOfSymbol(entry.Symbol)) + "</td><td>" +
            com::FormatDouble(symbol_class.TickSize) + "</td><td>" + EscapeHtml(entry.Description) +
            "</td></tr>\n";
  }
  page += "</table>\n</body>\n</html>\n";
  return page;
}

base::Status WriteTextFileAtomically(const std::filesystem::path& file, std::string_view text) {
  // mkstemp rewrites the trailing XXXXXX in place with a unique name, keeping the temporary file
  // in the target's folder for the rename below.
  std::string temp = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return base::Error(SystemError("cannot create " + temp, errno));
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // An interrupted write is retried, and a short write loops on with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO is reported instead.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temp.c_str());
      return base::Error(SystemError("cannot write " + temp, error));
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a delayed write error, so its failure also discards the temporary file.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return base::Error(SystemError("cannot write " + temp, error));
  }
  // rename replaces an existing target in one step, so a reader sees either the old page or the
  // new one.
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return base::Error(SystemError("cannot replace " + file.string(), error));
  }
  return base::Status::Ok();
}

}  // namespace marketdata
