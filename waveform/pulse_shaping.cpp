/*
 * Provides validation and cyclic shaping for symbol sequences. Rectangular shapes simply repeat
 * each symbol k times. Other shapes build prototype taps, either a Gaussian computed here or
 * liquid's raised-cosine or root-raised-cosine design. A liquid interpolator then runs over the
 * sequence, fed with a wrapped lead-in so the output is one seamless period.
 */
#include "waveform/pulse_shaping.hpp"

#include <liquid/liquid.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "waveform/gen_signal_wave.h"

namespace zr::wave {
namespace {

constexpr unsigned kMaxSpan = 400;

bool rectangular(std::uint32_t type) { return type == kFilterNone || type == kFilterRectangular; }

// Gaussian pulse of bandwidth-time product bt, sampled k times a symbol over 2m symbols.
std::vector<float> gaussian_taps(unsigned k, unsigned m, double bt) {
  // 2km+1 taps with the centre at index km, i.e. t = 0.
  const unsigned length = 2 * k * m + 1;
  std::vector<float> taps(length);
  // Scales the exponent so that tap km is exactly 1.
  const double a = std::numbers::pi * bt * std::sqrt(2.0 / std::numbers::ln2);
  for (unsigned i = 0; i < length; ++i) {
    const double t = (static_cast<double>(i) - k * m) / k;  // in symbols
    taps[i] = static_cast<float>(std::exp(-a * a * t * t));
  }
  return taps;
}

std::vector<float> prototype_taps(const PulseShape& shape, unsigned k, unsigned m) {
  if (shape.type == kFilterGaussian) return gaussian_taps(k, m, shape.factor);
  std::vector<float> taps(2 * k * m + 1);
  liquid_firdes_prototype(
      shape.type == kFilterRaisedCosine ? LIQUID_FIRFILT_RCOS : LIQUID_FIRFILT_RRC, k, m,
      static_cast<float>(shape.factor), 0.0f, taps.data());
  return taps;
}

}  // namespace

bool usable_shape(const PulseShape& shape) {
  if (rectangular(shape.type)) return true;
  // A span of at least 2 guarantees a half-span m of at least 1.
  if (shape.span < 2 || shape.span > kMaxSpan) return false;
  if (shape.type == kFilterRaisedCosine || shape.type == kFilterRootRaisedCosine) {
    return shape.factor > 0.0 && shape.factor <= 1.0;
  }
  if (shape.type == kFilterGaussian) return shape.factor > 0.0 && shape.factor <= 10.0;
  return false;
}

void shape_cyclic(std::span<const Iq> symbols, unsigned k, const PulseShape& shape,
                  std::span<Iq> out) {
  const std::size_t n = symbols.size();
  if (rectangular(shape.type)) {
    for (std::size_t j = 0; j < n; ++j) {
      for (unsigned s = 0; s < k; ++s) out[j * k + s] = symbols[j];
    }
    return;
  }
  // An odd span loses its last symbol: span 5 gives m = 2.
  const unsigned m = shape.span / 2;
  std::vector<float> taps = prototype_taps(shape, k, m);
  firinterp_crcf interp = firinterp_crcf_create(k, taps.data(), static_cast<unsigned>(taps.size()));
  // Feed the last m symbols first so that the start already carries the tail of the period,
  // then skip the filter delay (m symbols) and the lead-in (m symbols).
  std::vector<liquid_float_complex> scratch(k);
  const std::size_t lead = 2 * static_cast<std::size_t>(m);
  for (std::size_t i = 0; i < n + lead; ++i) {
    // Adding n·(lead+1) keeps the index non-negative even when m exceeds n. Example n=10, m=3: i
    // runs through 7,8,9,0,1,2 (discarded), then 3..9, 0,1,2. The output slot j therefore peaks on
    // symbol j, since the filter delays by m symbols.
    const std::size_t index = (i + n * (lead + 1) - m) % n;
    const liquid_float_complex x(symbols[index].real(), symbols[index].imag());
    if (i < lead) {
      firinterp_crcf_execute(interp, x, scratch.data());
    } else {
      // Each input symbol yields k output samples, written straight into slot i−lead.
      firinterp_crcf_execute(interp, x, reinterpret_cast<liquid_float_complex*>(
                                            out.data() + (i - lead) * k));
    }
  }
  // A new interpolator is created and released on every call.
  firinterp_crcf_destroy(interp);
}

}  // namespace zr::wave
