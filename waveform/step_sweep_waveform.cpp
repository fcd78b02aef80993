/*
 * Splits the buffer into one segment per point and writes a tone at that point's offset from the
 * centre frequency. The phase returned by each segment starts the next.
 */
#include <cmath>

#include "waveform/oscillator.hpp"
#include "waveform/synthesisers.hpp"

namespace zr::wave {

// points tones from start to stop around the carrier at their middle, each for dwell, with the
// phase carried over from one step to the next.
Waveform plan_step_sweep(const StepSweepRecord& spec, double rate) {
  std::uint64_t length = 0;
  if (!usable_rate(rate) || spec.points < 1 || !(spec.dwell > 0.0) ||
      !std::isfinite(spec.start) || !std::isfinite(spec.stop) ||
      !whole_samples(static_cast<double>(spec.points) * spec.dwell * rate, length)) {
    return invalid_waveform();
  }
  const double center = (spec.start + spec.stop) / 2.0;
  const double half_span = std::fabs(spec.stop - spec.start) / 2.0;
  // Every offset lies within ±half_span, so this keeps all steps below Nyquist.
  if (!(half_span < rate / 2.0)) return invalid_waveform();
  const std::uint32_t points = spec.points;
  // Example: start 1e6, stop 2e6, 5 points give step 250e3 and centre 1.5e6, so offsets are -500k,
  // -250k, 0, 250k, 500k.
  const double step = points > 1 ? (spec.stop - spec.start) / (points - 1) : 0.0;
  return {GSW_OK, length, [=](std::span<Iq> out) {
            double phase = 0.0;
            std::size_t begin = 0;
            for (std::uint32_t k = 0; k < points; ++k) {
              // Boundaries round the cumulative time (k+1)·dwell·rate, so rounding does not
              // accumulate. The last segment absorbs whatever remains.
              const std::size_t end =
                  k + 1 == points ? out.size()
                                  : std::min(out.size(), static_cast<std::size_t>(std::llround(
                                                             (k + 1) * spec.dwell * rate)));
              const double offset = spec.start + k * step - center;
              phase = write_tone(out.subspan(begin, end - begin), phase, offset / rate);
              begin = end;
            }
          }};
}

}  // namespace zr::wave
