// The symbol files' lines on any text: read as translation.ini and
// futureroot.ini and as future.ini without crashing or misreading memory;
// every key stored is found again, and every tick size is a positive number.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "marketdata/symbol_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  marketdata::SymbolMap map;
  marketdata::ReadTranslationLines(text, map);
  marketdata::FutureTickList ticks;
  marketdata::ReadTickSizeLines(text, ticks);
  marketdata::ForEachSymbolLine(text, [&](std::string_view key, std::string_view value) {
    if (!key.empty() && !value.empty() && map.Find(key) == nullptr) __builtin_trap();
    if (const marketdata::TasFutureLookup* tick = ticks.Find(key); tick && !(tick->TickSize > 0)) {
      __builtin_trap();
    }
  });
  return 0;
}
