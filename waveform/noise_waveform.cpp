#include <algorithm>
#include <cmath>
#include <cstdint>

#include "waveform/gaussian_source.hpp"
#include "waveform/inverse_fft.hpp"
#include "waveform/synthesisers.hpp"

namespace zr::wave {
namespace {

constexpr std::uint64_t kNoiseSeed = 0x5EED0F5A3D1E2B47ull;

}  // namespace

// Gaussian values on every bin within the band and zero elsewhere, then one inverse FFT of the
// whole length: the band edges are exact and the noise is periodic in its length. A sum of many
// independent bins makes each sample Gaussian.
Waveform plan_awgn(const AwgnRecord& spec, double rate) {
  std::uint64_t length = 0;
  if (!usable_rate(rate) || !(spec.bandwidth > 0.0 && spec.bandwidth <= rate) ||
      !whole_samples(spec.duration * rate, length)) {
    return invalid_waveform();
  }
  const double half_band = spec.bandwidth / 2.0;
  return {GSW_OK, length, [=](std::span<Iq> out) {
            const auto size = static_cast<std::int64_t>(out.size());
            // Bins 0..edge and size-edge..size-1 are within |f| <= bandwidth / 2.
            const auto edge = std::min<std::int64_t>(
                (size - 1) / 2,
                static_cast<std::int64_t>(std::floor(half_band * static_cast<double>(size) / rate)));
            GaussianSource source(kNoiseSeed);
            const auto draw = [&source] {
              const float i = source.next();
              return Iq(i, source.next());
            };
            for (std::int64_t k = 0; k <= edge; ++k) out[static_cast<std::size_t>(k)] = draw();
            const std::int64_t upper = std::max(edge + 1, size - edge);
            std::fill(out.begin() + edge + 1, out.begin() + upper, Iq(0.0f, 0.0f));
            for (std::int64_t k = upper; k < size; ++k) out[static_cast<std::size_t>(k)] = draw();
            InverseFft(out.size()).run(out, out);
          }};
}

}  // namespace zr::wave
