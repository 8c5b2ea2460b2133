/*
 * Hashes and compares text keys for TasFastLookupTable. Both fold ASCII letters to lower case, so
 * keys that differ only in case land in one bucket and compare equal.
 */
#include "runtime/fast_lookup_table.h"

namespace runtime {
namespace {

inline unsigned char FoldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

std::uint32_t FastLookupHash(std::string_view key, std::uint32_t bucket_count) {
  std::uint32_t h = 0;
  std::size_t n = key.size();
  for (unsigned char c : key) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (digit || letter) {
      const std::uint32_t b = FoldCase(c);
      // n counts the characters still to go, this one included. In "ab", 'a' sees 2 and takes the
      // even step, and 'b' sees 1.
      if (n % 2 == 1) {
        h ^= ~((h << 11) ^ b ^ (h >> 5));
      } else {
        h ^= (h << 7) ^ b ^ (h >> 3);
      }
    }
    --n;
  }
  // Clearing the top bit and treating zero buckets as one keep the index in range.
  return (h & 0x7FFFFFFFu) % (bucket_count == 0 ? 1 : bucket_count);
}

int CompareTextNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = FoldCase(static_cast<unsigned char>(a[i]));
    const unsigned char y = FoldCase(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace runtime
