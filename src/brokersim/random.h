// Rng: the simulator's seeded pseudo-random source (splitmix64), small and
// fast enough for the quote generator's hot path, identical on every run for
// the same seed. Not synchronised; each user keeps its own.
#pragma once

#include <cstdint>
#include <string_view>

namespace brokersim {

class Rng {
 public:
  explicit Rng(std::uint64_t seed = 0) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Approximately standard normal: the sum of four uniforms, rescaled.
  double Normal() {
    const std::uint64_t r = Next();
    const double sum = static_cast<double>((r & 0xFFFF) + ((r >> 16) & 0xFFFF) +
                                           ((r >> 32) & 0xFFFF) + (r >> 48)) /
                       65536.0;
    return (sum - 2.0) * 1.7320508075688772;
  }
  // Uniform in [0, n). REQUIRES: n > 0.
  std::int32_t Below(std::int32_t n) {
    return static_cast<std::int32_t>((Next() >> 33) % static_cast<std::uint64_t>(n));
  }

 private:
  std::uint64_t state_;
};

// A stable 64-bit hash of a text (FNV-1a).
inline std::uint64_t HashText(std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

// Mixes two values into a seed.
inline std::uint64_t MixSeed(std::uint64_t a, std::uint64_t b) {
  Rng rng(a ^ (b * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull));
  return rng.Next();
}

}  // namespace brokersim
