/*
 * Finds, over two runs of 16-bit levels, the smallest upper entry and the largest lower entry,
 * using one of three interchangeable loops. reduce_levels takes the shorter length and drops to
 * the scalar loop when the requested path cannot run here. It then hands the pointers to the
 * scalar, SSE2 or AVX2 reduction. The wide reductions fold blocks into vector accumulators,
 * collapse the lanes, and pass the leftover tail with their partial result to the scalar loop.
 * best_reduction_path asks the processor once and caches the fastest path.
 */
#include "signal/level_reduction.hpp"

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
// Wide paths are built only for x86-64 under GCC-style compilers, which the builtins and target
// attributes below need; elsewhere only the scalar loop exists.
#define ZR_LEVEL_REDUCTION_X86 1
#include <immintrin.h>
#endif

namespace zr {
namespace {

// Seeds for the vector accumulators: a lane that never sees data keeps these, and they equal the
// LevelExtremes defaults, so such a lane leaves the result unchanged.
constexpr std::int16_t kHighest = std::numeric_limits<std::int16_t>::max();
constexpr std::int16_t kLowest = std::numeric_limits<std::int16_t>::min();

// Folds entries from..count-1 into extremes one at a time; also the tail of the wide paths.
LevelExtremes reduce_scalar(const std::int16_t* upper, const std::int16_t* lower, std::size_t from,
                            std::size_t count, LevelExtremes extremes) {
  for (std::size_t i = from; i < count; ++i) {
    extremes.min_upper = std::min(extremes.min_upper, upper[i]);
    extremes.max_lower = std::max(extremes.max_lower, lower[i]);
  }
  return extremes;
}

#if ZR_LEVEL_REDUCTION_X86

// Horizontal reductions of eight 16-bit lanes: halve the width three times.
std::int16_t lanes_min(__m128i v) {
  // Swapping the 64-bit halves, then the 32-bit pairs, then the 16-bit pairs of the low half
  // leaves the minimum of all eight lanes in lane 0, which the low 32 bits read back, cut to 16.
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
}

std::int16_t lanes_max(__m128i v) {
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
}

// Unaligned loads, so a span may start at any entry of a table row.
__m128i load8(const std::int16_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Eight lanes per step, two accumulators per table so that consecutive steps do not wait on
// each other.
LevelExtremes reduce_sse2(const std::int16_t* upper, const std::int16_t* lower, std::size_t count) {
  __m128i min_a = _mm_set1_epi16(kHighest);
  __m128i min_b = min_a;
  __m128i max_a = _mm_set1_epi16(kLowest);
  __m128i max_b = max_a;
  std::size_t i = 0;
  // With a count of 21, this loop covers entries 0..15, the eight-wide loop none (24 > 21), and
  // the scalar tail 16..20. Below 8 entries the lanes keep their seeds and the tail does all the
  // work.
  for (; i + 16 <= count; i += 16) {
    min_a = _mm_min_epi16(min_a, load8(upper + i));
    min_b = _mm_min_epi16(min_b, load8(upper + i + 8));
    max_a = _mm_max_epi16(max_a, load8(lower + i));
    max_b = _mm_max_epi16(max_b, load8(lower + i + 8));
  }
  for (; i + 8 <= count; i += 8) {
    min_a = _mm_min_epi16(min_a, load8(upper + i));
    max_a = _mm_max_epi16(max_a, load8(lower + i));
  }
  LevelExtremes extremes{lanes_min(_mm_min_epi16(min_a, min_b)),
                         lanes_max(_mm_max_epi16(max_a, max_b))};
  return reduce_scalar(upper, lower, i, count, extremes);
}

// Compiled for AVX2 whatever the build flags, so it may only be entered once
// reduction_path_available has confirmed the processor supports AVX2.
__attribute__((target("avx2"))) __m256i load16(const std::int16_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Sixteen lanes per step, with the same two accumulators per table.
__attribute__((target("avx2"))) LevelExtremes reduce_avx2(const std::int16_t* upper,
                                                          const std::int16_t* lower,
                                                          std::size_t count) {
  __m256i min_a = _mm256_set1_epi16(kHighest);
  __m256i min_b = min_a;
  __m256i max_a = _mm256_set1_epi16(kLowest);
  __m256i max_b = max_a;
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    min_a = _mm256_min_epi16(min_a, load16(upper + i));
    min_b = _mm256_min_epi16(min_b, load16(upper + i + 16));
    max_a = _mm256_max_epi16(max_a, load16(lower + i));
    max_b = _mm256_max_epi16(max_b, load16(lower + i + 16));
  }
  for (; i + 16 <= count; i += 16) {
    min_a = _mm256_min_epi16(min_a, load16(upper + i));
    max_a = _mm256_max_epi16(max_a, load16(lower + i));
  }
  const __m256i min_all = _mm256_min_epi16(min_a, min_b);
  const __m256i max_all = _mm256_max_epi16(max_a, max_b);
  // The two 128-bit halves are folded first, so the SSE2 lane reductions can finish the job.
  const __m128i min_half =
      _mm_min_epi16(_mm256_castsi256_si128(min_all), _mm256_extracti128_si256(min_all, 1));
  const __m128i max_half =
      _mm_max_epi16(_mm256_castsi256_si128(max_all), _mm256_extracti128_si256(max_all, 1));
  LevelExtremes extremes{lanes_min(min_half), lanes_max(max_half)};
  return reduce_scalar(upper, lower, i, count, extremes);
}

#endif  // ZR_LEVEL_REDUCTION_X86

ReductionPath pick_best_path() {
  if (reduction_path_available(ReductionPath::kAvx2)) return ReductionPath::kAvx2;
  if (reduction_path_available(ReductionPath::kSse2)) return ReductionPath::kSse2;
  return ReductionPath::kScalar;
}

}  // namespace

bool reduction_path_available(ReductionPath path) {
  switch (path) {
    case ReductionPath::kScalar:
      return true;
#if ZR_LEVEL_REDUCTION_X86
    case ReductionPath::kSse2:
      return true;  // part of every x86-64 processor
    case ReductionPath::kAvx2:
      // Asked at run time, so one binary uses AVX2 only where the processor has it.
      return __builtin_cpu_supports("avx2") != 0;
#else
    case ReductionPath::kSse2:
    case ReductionPath::kAvx2:
      return false;
#endif
  }
  return false;
}

ReductionPath best_reduction_path() {
  // Initialised on the first call, as a function-local static, which the language makes
  // thread-safe; later calls skip the processor query.
  static const ReductionPath kBest = pick_best_path();
  return kBest;
}

const char* reduction_path_name(ReductionPath path) {
  switch (path) {
    case ReductionPath::kScalar:
      return "scalar";
    case ReductionPath::kSse2:
      return "SSE2";
    case ReductionPath::kAvx2:
      return "AVX2";
  }
  return "unknown";
}

LevelExtremes reduce_levels(ReductionPath path, std::span<const std::int16_t> upper,
                            std::span<const std::int16_t> lower) {
  // Entries beyond the shorter span are ignored; an empty span gives back the identities.
  const std::size_t count = std::min(upper.size(), lower.size());
  if (!reduction_path_available(path)) path = ReductionPath::kScalar;
#if ZR_LEVEL_REDUCTION_X86
  if (path == ReductionPath::kAvx2) return reduce_avx2(upper.data(), lower.data(), count);
  if (path == ReductionPath::kSse2) return reduce_sse2(upper.data(), lower.data(), count);
#endif
  return reduce_scalar(upper.data(), lower.data(), 0, count, LevelExtremes{});
}

}  // namespace zr
