#include "marketdata/symbol_files.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "com/variant.h"
#include "runtime/fast_lookup_table.h"

namespace marketdata {

namespace internal {

std::string_view TrimLine(std::string_view line) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

}  // namespace internal

bool SymbolMap::Add(std::string_view key, std::string_view value) {
  if (index_.Find(key) != nullptr) return false;
  values_.emplace_back(value);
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
  std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return runtime::CompareTextNoCase(a.first, b.first) < 0;
  });
}

const TasFutureLookup* FutureTickList::Find(std::string_view root) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), root,
                             [](const auto& entry, std::string_view key) {
                               return runtime::CompareTextNoCase(entry.first, key) < 0;
                             });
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
  list.Sort();
}

namespace {

enum class FileText { kRead, kMissing, kUnreadable };

// The whole text of `file`; a file that fails part way is not used at all.
FileText ReadWholeFile(const std::filesystem::path& file, std::string& text) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return ec ? FileText::kUnreadable : FileText::kMissing;
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) return FileText::kUnreadable;
  std::string content;
  char chunk[4096];
  while (in) {
    in.read(chunk, sizeof chunk);
    content.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  // A read error (a folder of that name, say) sets badbit; the end sets only eof.
  if (in.bad()) return FileText::kUnreadable;
  text = std::move(content);
  return FileText::kRead;
}

}  // namespace

std::vector<std::string> LoadSymbolFiles(const std::filesystem::path& folder,
                                         SymbolTables& tables) {
  std::vector<std::string> problems;
  auto read = [&](const char* name, auto&& use) {
    std::string text;
    switch (ReadWholeFile(folder / name, text)) {
      case FileText::kRead:
        use(std::string_view(text));
        break;
      case FileText::kMissing:
        break;
      case FileText::kUnreadable:
        problems.push_back("the symbol file " + (folder / name).string() + " cannot be read");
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
