/*
 * Scalar reference reductions over rows of 16-bit levels: one takes the lowest upper and highest
 * lower entry directly, the other first interpolates each entry linearly between two rows. Both
 * walk the spans one index at a time and start from the int16 extremes, so empty input returns
 * {32767, -32768}. The loop length comes from the first span only, so the other spans must be at
 * least as long.
 */
#include "bench/signal/level_range_baseline.hpp"

namespace zr::bench {
namespace {

// Linear interpolation in double, clamped to the int16 range; for at_p 1000, at_q 2001, span 1000,
// offset 500 it gives 1500.5, which becomes 1500.
std::int16_t interpolate(std::int16_t at_p, std::int16_t at_q, double span, double offset) {
  const double value = static_cast<double>(at_q - at_p) / span * offset + at_p;
  if (value >= 32767.0) return 32767;
  if (value <= -32768.0) return -32768;
  // The cast truncates toward zero, so -12000.5 becomes -12000, not -12001.
  return static_cast<std::int16_t>(value);
}

}  // namespace

PlainExtremes plain_reduce(std::span<const std::int16_t> upper,
                           std::span<const std::int16_t> lower) {
  PlainExtremes extremes{32767, -32768};
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] < extremes.min_upper) extremes.min_upper = upper[i];
    if (lower[i] > extremes.max_lower) extremes.max_lower = lower[i];
  }
  return extremes;
}

PlainExtremes plain_interpolated_reduce(std::span<const std::int16_t> upper_p,
                                        std::span<const std::int16_t> upper_q,
                                        std::span<const std::int16_t> lower_p,
                                        std::span<const std::int16_t> lower_q, std::int16_t t_p,
                                        std::int16_t t_q, std::int16_t t) {
  // Span and offset are the same for every entry, so they are converted once outside the loop.
  const double span = static_cast<double>(t_q - t_p);
  const double offset = static_cast<double>(t - t_p);
  PlainExtremes extremes{32767, -32768};
  for (std::size_t i = 0; i < upper_p.size(); ++i) {
    const std::int16_t upper = interpolate(upper_p[i], upper_q[i], span, offset);
    const std::int16_t lower = interpolate(lower_p[i], lower_q[i], span, offset);
    if (upper < extremes.min_upper) extremes.min_upper = upper;
    if (lower > extremes.max_lower) extremes.max_lower = lower;
  }
  return extremes;
}

}  // namespace zr::bench
