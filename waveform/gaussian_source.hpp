#pragma once
// Standard normal values for the noise kind, by the ziggurat method: almost every value costs
// one 64-bit random number, a table look-up and a multiplication, where Box-Muller needs a
// logarithm, a square root and a sine and cosine per pair.
#include <cstdint>

namespace zr::wave {

class GaussianSource {
 public:
  explicit GaussianSource(std::uint64_t seed) : tables_(&tables()), state_(seed) {}

  float next() {
    const std::uint64_t bits = next_bits();
    const auto layer = static_cast<std::uint32_t>(bits & kLayerMask);
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
    const std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    if (magnitude < tables_->k[layer]) return static_cast<float>(value) * tables_->w[layer];
    return slow(layer, value);
  }

  static constexpr int kLayers = 128;

 private:
  static constexpr std::uint64_t kLayerMask = kLayers - 1;
  struct Tables {
    std::uint32_t k[kLayers];
    float w[kLayers];
    float f[kLayers];
  };
  static const Tables& tables();

  // splitmix64: fast and well mixed in every bit, so the layer and the value may share a draw.
  std::uint64_t next_bits() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A uniform value in (0, 1).
  double uniform() { return (static_cast<double>(next_bits() >> 11) + 0.5) * 0x1.0p-53; }
  float slow(std::uint32_t layer, std::int32_t value);

  const Tables* tables_;
  std::uint64_t state_;
};

}  // namespace zr::wave
