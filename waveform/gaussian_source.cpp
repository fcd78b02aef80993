#include "waveform/gaussian_source.hpp"

#include <cmath>

namespace zr::wave {
namespace {

// Right edge of the base layer and the area of each of the 128 layers (Marsaglia and Tsang).
constexpr double kTailStart = 3.442619855899;
constexpr double kLayerArea = 9.91256303526217e-3;
constexpr double kScale = 2147483648.0;  // 2^31: values are signed 32-bit numbers

}  // namespace

const GaussianSource::Tables& GaussianSource::tables() {
  static const Tables kBuilt = [] {
    Tables t{};
    double edge = kTailStart, previous = kTailStart;
    const double q = kLayerArea / std::exp(-0.5 * edge * edge);
    t.k[0] = static_cast<std::uint32_t>((edge / q) * kScale);
    t.k[1] = 0;
    t.w[0] = static_cast<float>(q / kScale);
    t.w[kLayers - 1] = static_cast<float>(edge / kScale);
    t.f[0] = 1.0f;
    t.f[kLayers - 1] = static_cast<float>(std::exp(-0.5 * edge * edge));
    for (int i = kLayers - 2; i >= 1; --i) {
      edge = std::sqrt(-2.0 * std::log(kLayerArea / edge + std::exp(-0.5 * edge * edge)));
      t.k[i + 1] = static_cast<std::uint32_t>((edge / previous) * kScale);
      previous = edge;
      t.f[i] = static_cast<float>(std::exp(-0.5 * edge * edge));
      t.w[i] = static_cast<float>(edge / kScale);
    }
    return t;
  }();
  return kBuilt;
}

// The rare draws outside a layer's inner rectangle: the tail beyond the base layer, or the
// wedge between a rectangle and the curve.
float GaussianSource::slow(std::uint32_t layer, std::int32_t value) {
  const Tables& t = *tables_;
  for (;;) {
    if (layer == 0) {
      double x = 0.0, y = 0.0;
      do {
        x = -std::log(uniform()) / kTailStart;
        y = -std::log(uniform());
      } while (y + y < x * x);
      return static_cast<float>(value > 0 ? kTailStart + x : -kTailStart - x);
    }
    const double x = static_cast<double>(value) * t.w[layer];
    if (t.f[layer] + uniform() * (t.f[layer - 1] - t.f[layer]) < std::exp(-0.5 * x * x)) {
      return static_cast<float>(x);
    }
    const std::uint64_t bits = next_bits();
    layer = static_cast<std::uint32_t>(bits & kLayerMask);
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
    const std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    if (magnitude < t.k[layer]) return static_cast<float>(value) * t.w[layer];
  }
}

}  // namespace zr::wave
