/*
 * Parses the three symbol files into SymbolTables. ForEachSymbolLine splits text into trimmed
 * key/value lines, ReadTranslationLines keeps the first value per key in a SymbolMap, and
 * ReadTickSizeLines keeps positive tick sizes in a FutureTickList, which it sorts for binary
 * search. LoadSymbolFiles reads each file up to a size limit and returns messages only for files
 * that exist but were refused.
 */
#include "marketdata/symbol_files.h"

#include <algorithm>

#include "base/file_text.h"
#include "com/variant.h"
#include "runtime/fast_lookup_table.h"

namespace marketdata {

namespace internal {

std::string_view TrimLine(std::string_view line) {
  // Every byte up to and including the space counts as blank; comparing it unsigned keeps bytes
  // 0x80 and above as text.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

}  // namespace internal

bool SymbolMap::Add(std::string_view key, std::string_view value) {
  if (index_.Find(key) != nullptr) return false;
  values_.emplace_back(value);
  // The mapper holds the value's index in values_; appending to a deque leaves earlier elements in
  // place, so the pointers index_ holds stay valid.
  mappers_.emplace_back(static_cast<std::int32_t>(values_.size() - 1));
  index_.Add(key, &mappers_.back());
  return true;
}

const std::string* SymbolMap::Find(std::string_view key) const {
  const runtime::TasIndexMapper* mapper = index_.Find(key);
  return mapper ? &values_[static_cast<std::size_t>(mapper->Index)] : nullptr;
}

void FutureTickList::Add(std::string root, TasFutureLookup lookup) {
  entries_.emplace_back(std::move(root), lookup);
}

void FutureTickList::Sort() {
  // A stable sort keeps equal roots in file order, and Find's lower_bound lands on the first of
  // them: lines "ES" then "es" resolve to the "ES" line.
  std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return runtime::CompareTextNoCase(a.first, b.first) < 0;
  });
}

const TasFutureLookup* FutureTickList::Find(std::string_view root) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), root,
                             [](const auto& entry, std::string_view key) {
                               return runtime::CompareTextNoCase(entry.first, key) < 0;
                             });
  // lower_bound gives only the first entry not below root; the equality check turns a near miss
  // into nullptr.
  if (it == entries_.end() || runtime::CompareTextNoCase(it->first, root) != 0) return nullptr;
  return &it->second;
}

void ReadTranslationLines(std::string_view text, SymbolMap& map) {
  ForEachSymbolLine(text, [&map](std::string_view key, std::string_view value) {
    if (!key.empty() && !value.empty()) map.Add(key, value);
  });
}

void ReadTickSizeLines(std::string_view text, FutureTickList& list) {
  ForEachSymbolLine(text, [&list](std::string_view key, std::string_view value) {
    double tick = 0;
    // A minimum price step of zero or less is no price step: such a line is
    // refused rather than handed to the host as the symbol's tick size.
    if (key.empty() || !com::ParseDouble(value, tick) || !(tick > 0)) return;
    list.Add(std::string(key), TasFutureLookup{tick});
  });
  // Sorted once after every line is read, as Find requires.
  list.Sort();
}

std::vector<std::string> LoadSymbolFiles(const std::filesystem::path& folder,
                                         SymbolTables& tables) {
  std::vector<std::string> problems;
  auto read = [&](const char* name, auto&& use) {
    const base::FileText file = base::ReadFileText(folder / name, kMaxSymbolFileBytes);
    switch (file.outcome) {
      case base::FileText::Outcome::kRead:
        use(std::string_view(file.text));
        break;
      // A missing file is not reported; its table simply stays empty.
      case base::FileText::Outcome::kMissing:
        break;
      case base::FileText::Outcome::kRefused:
        problems.push_back("the symbol file " + file.problem);
        break;
    }
  };
  read(kTranslationFile,
       [&](std::string_view text) { ReadTranslationLines(text, tables.SymbolTranslations); });
  read(kFutureRootFile,
       [&](std::string_view text) { ReadTranslationLines(text, tables.FutureRoots); });
  read(kFutureFile,
       [&](std::string_view text) { ReadTickSizeLines(text, tables.FutureTickSizes); });
  return problems;
}

}  // namespace marketdata
