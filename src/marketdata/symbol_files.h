// The three symbol files and the tables read from them.
//
//   translation.ini  SymbolTranslations  "$" symbol -> the host's symbol
//   futureroot.ini   FutureRoots         futures root -> the host's root
//   future.ini       FutureTickSizes     futures root -> TasFutureLookup (tick size)
//
// The files are plain line lists, not sectioned INI files. Each line is
// trimmed of blanks and control characters (empty lines are skipped) and split
// at its first comma: the key is the text before it (not trimmed again), the
// value everything after it (further commas included). A line without a comma
// is skipped, so a comment line without a comma is harmless. Keys compare
// without regard to ASCII letter case.
//   - translation.ini, futureroot.ini: a line with an empty key or value is
//     skipped; the first line with a key wins.
//   - future.ini: the value is a decimal number written with "." whatever the
//     locale (blanks around it allowed); a line whose key is empty, whose
//     number does not parse or is not positive is skipped. A root on two lines
//     is found through the first of them.
// A missing file leaves its table empty; so does a file that cannot be read,
// is not a regular file or is larger than kMaxSymbolFileBytes.
//
// SymbolTables is filled once by LoadSymbolFiles and only read afterwards;
// once filled it may be read from any thread. Not copyable.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/fast_lookup_table.h"

namespace marketdata {

inline constexpr const char* kTranslationFile = "translation.ini";
inline constexpr const char* kFutureRootFile = "futureroot.ini";
inline constexpr const char* kFutureFile = "future.ini";

// The largest symbol file that is read.
inline constexpr std::size_t kMaxSymbolFileBytes = 16 << 20;

// Buckets of the two text tables.
inline constexpr std::uint32_t kSymbolTableBuckets = 1023;

// What future.ini says about one futures root.
struct TasFutureLookup {
  double TickSize = 0;  // the minimum price step
};

// A case-insensitive map from a key to a replacement text in which the first
// text stored under a key stays: a hashed lookup table from each key to the
// index of its text in a list.
class SymbolMap {
 public:
  SymbolMap() = default;
  SymbolMap(const SymbolMap&) = delete;
  SymbolMap& operator=(const SymbolMap&) = delete;

  // Stores `value` under `key` unless the key is present; false when it was.
  bool Add(std::string_view key, std::string_view value);
  // The text stored under `key`, or nullptr.
  const std::string* Find(std::string_view key) const;
  std::size_t size() const { return values_.size(); }

 private:
  runtime::TasFastLookupTable<runtime::TasIndexMapper> index_{kSymbolTableBuckets};
  std::deque<runtime::TasIndexMapper> mappers_;  // the objects `index_` points at
  std::vector<std::string> values_;
};

// Futures roots with their tick sizes, sorted by root without regard to case.
class FutureTickList {
 public:
  // Appends an entry; call Sort() after the last one.
  void Add(std::string root, TasFutureLookup lookup);
  // Sorts the entries; of equal roots the one added first stays first.
  void Sort();
  // The entry of `root`, or nullptr. REQUIRES: sorted since the last Add.
  const TasFutureLookup* Find(std::string_view root) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<std::string, TasFutureLookup>> entries_;
};

struct SymbolTables {
  SymbolMap SymbolTranslations;
  SymbolMap FutureRoots;
  FutureTickList FutureTickSizes;
};

// Reads the key/value lines of one symbol file's text and calls `take` with
// each line's key and value (line rules above; empty keys and values are
// passed on, each file decides about them).
template <class Take>
void ForEachSymbolLine(std::string_view text, Take take);

// The lines of a translation.ini or futureroot.ini text stored into `map`.
void ReadTranslationLines(std::string_view text, SymbolMap& map);
// The lines of a future.ini text stored into `list`, which is sorted after.
void ReadTickSizeLines(std::string_view text, FutureTickList& list);

// Reads translation.ini, futureroot.ini and future.ini, in this order, from
// `folder` into `tables`. Returns a message for each file that exists but
// could not be read (a missing file is no problem). REQUIRES: `tables` is empty.
std::vector<std::string> LoadSymbolFiles(const std::filesystem::path& folder, SymbolTables& tables);

// --- implementation ---

namespace internal {
// The line without leading and trailing blanks and control characters.
std::string_view TrimLine(std::string_view line);
}  // namespace internal

template <class Take>
void ForEachSymbolLine(std::string_view text, Take take) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line =
        internal::TrimLine(text.substr(0, end == std::string_view::npos ? text.size() : end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    take(line.substr(0, comma), line.substr(comma + 1));
  }
}

}  // namespace marketdata
