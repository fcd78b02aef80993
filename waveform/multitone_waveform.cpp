/*
 * Builds one period of a comb of equally spaced tones by placing unit phasors on inverse-FFT bins.
 * With an even count the bin width is half the spacing and the tones take odd bins, so none lies
 * on DC. With an odd count the tones take consecutive bins centred on DC. Tone j starts at
 * phase·j² radians, reduced modulo 2π.
 */
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "waveform/inverse_fft.hpp"
#include "waveform/synthesisers.hpp"

namespace zr::wave {
namespace {

// Caps the renderer's per-tone loop.
constexpr std::uint32_t kMaxTones = 100000;

}  // namespace

// One period by inverse FFT: the tones fall exactly on bins of the period's transform.
Waveform plan_multitone(const MultitoneRecord& spec, double rate) {
  const std::uint32_t tones = spec.tones;
  if (!usable_rate(rate) || tones < 1 || tones > kMaxTones || !(spec.spacing > 0.0)) {
    return invalid_waveform();
  }
  const bool even = tones % 2 == 0;
  // Example: rate 1e6, spacing 1e3 and 4 tones give a bin width of 500 and a period of 2000
  // samples, with tones on bins -3, -1, 1 and 3 (±500 and ±1500 Hz).
  const double bin_width = even ? spec.spacing / 2.0 : spec.spacing;
  std::uint64_t period = 0;
  if (!whole_samples(rate / bin_width, period)) return invalid_waveform();
  // Tone j sits on bin 2j - (tones - 1) (even count) or j - (tones - 1) / 2 (odd count).
  const std::int64_t highest = even ? static_cast<std::int64_t>(tones) - 1
                                    : (static_cast<std::int64_t>(tones) - 1) / 2;
  // Bins run from -highest to +highest, so all 2·highest+1 of them must fit in the period without
  // wrapping onto each other.
  if (2 * highest >= static_cast<std::int64_t>(period)) return invalid_waveform();
  const double phase = std::isfinite(spec.phase) ? spec.phase : 0.0;
  return {GSW_OK, period, [=](std::span<Iq> out) {
            std::fill(out.begin(), out.end(), Iq(0.0f, 0.0f));
            const auto size = static_cast<std::int64_t>(out.size());
            for (std::uint32_t j = 0; j < tones; ++j) {
              const std::int64_t bin = even ? 2 * static_cast<std::int64_t>(j) - (tones - 1)
                                            : static_cast<std::int64_t>(j) - (tones - 1) / 2;
              const double start = std::fmod(phase * static_cast<double>(j) * j, 2.0 * std::numbers::pi);
              // Adding size wraps negative bins to the top of the buffer, so bin -3 of 2000 lands
              // at index 1997.
              out[static_cast<std::size_t>((bin + size) % size)] =
                  Iq(static_cast<float>(std::cos(start)), static_cast<float>(std::sin(start)));
            }
            InverseFft(out.size()).run(out, out);
          }};
}

}  // namespace zr::wave
