#include "signal/level_interpolation.hpp"

#include <cstddef>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#define ZR_LEVEL_INTERPOLATION_X86 1
#include <immintrin.h>
#endif

namespace zr {
namespace {

constexpr double kHighest = std::numeric_limits<std::int16_t>::max();
constexpr double kLowest = std::numeric_limits<std::int16_t>::min();

// A value beyond 16 bits (only from extrapolating past both temperature points) is held at the
// nearest end rather than wrapped: a wrapped maximum would turn into a deep minimum.
std::int16_t truncate_to_i16(double value) {
  if (value >= kHighest) return std::numeric_limits<std::int16_t>::max();
  if (value <= kLowest) return std::numeric_limits<std::int16_t>::min();
  return static_cast<std::int16_t>(value);
}

// Entries from..count-1, one at a time; also the tail of the wide form.
void interpolate_scalar(const std::int16_t* at_p, const std::int16_t* at_q, double span,
                        double offset, std::size_t from, std::size_t count, std::int16_t* out) {
  for (std::size_t g = from; g < count; ++g) {
    const double slope = static_cast<double>(int{at_q[g]} - int{at_p[g]}) / span;
    out[g] = truncate_to_i16(slope * offset + static_cast<double>(at_p[g]));
  }
}

#if ZR_LEVEL_INTERPOLATION_X86

// Four entries held as 32-bit integers, interpolated in double with the plain loop's operations
// in the plain loop's order (no fused multiply-add), then held within 16 bits and truncated.
__attribute__((target("avx2"))) __m128i interpolate4(__m128i p, __m128i difference, __m256d span,
                                                     __m256d offset) {
  __m256d value = _mm256_div_pd(_mm256_cvtepi32_pd(difference), span);
  value = _mm256_add_pd(_mm256_mul_pd(value, offset), _mm256_cvtepi32_pd(p));
  value = _mm256_min_pd(_mm256_max_pd(value, _mm256_set1_pd(kLowest)), _mm256_set1_pd(kHighest));
  return _mm256_cvttpd_epi32(value);
}

__attribute__((target("avx2"))) void interpolate_avx2(const std::int16_t* at_p,
                                                      const std::int16_t* at_q, double span,
                                                      double offset, std::size_t count,
                                                      std::int16_t* out) {
  const __m256d spans = _mm256_set1_pd(span);
  const __m256d offsets = _mm256_set1_pd(offset);
  std::size_t g = 0;
  for (; g + 8 <= count; g += 8) {
    const __m256i p =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at_p + g)));
    const __m256i q =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at_q + g)));
    const __m256i difference = _mm256_sub_epi32(q, p);
    const __m128i low =
        interpolate4(_mm256_castsi256_si128(p), _mm256_castsi256_si128(difference), spans, offsets);
    const __m128i high = interpolate4(_mm256_extracti128_si256(p, 1),
                                      _mm256_extracti128_si256(difference, 1), spans, offsets);
    // Already within 16 bits, so the saturating pack only narrows.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g), _mm_packs_epi32(low, high));
  }
  interpolate_scalar(at_p, at_q, span, offset, g, count, out);
}

#endif  // ZR_LEVEL_INTERPOLATION_X86

}  // namespace

void interpolate_levels(ReductionPath path, std::span<const std::int16_t> at_p,
                        std::span<const std::int16_t> at_q, std::int16_t t_p, std::int16_t t_q,
                        std::int16_t t, std::int16_t* out) {
  const double span = static_cast<double>(int{t_q} - int{t_p});
  const double offset = static_cast<double>(int{t} - int{t_p});
#if ZR_LEVEL_INTERPOLATION_X86
  if (path == ReductionPath::kAvx2 && reduction_path_available(ReductionPath::kAvx2)) {
    interpolate_avx2(at_p.data(), at_q.data(), span, offset, at_p.size(), out);
    return;
  }
#endif
  (void)path;
  interpolate_scalar(at_p.data(), at_q.data(), span, offset, 0, at_p.size(), out);
}

}  // namespace zr
