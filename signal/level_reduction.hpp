#pragma once
// The narrowest level range over a frequency span: the lowest of the upper levels and the highest
// of the lower levels. Spans can cover the whole calibration grid, so besides the plain loop there
// are SSE2 and AVX2 forms, chosen once at run time from what the processor offers.
#include <cstdint>
#include <limits>
#include <span>

namespace zr {

enum class ReductionPath { kScalar, kSse2, kAvx2 };

struct LevelExtremes {
  // Identities of the reduction, and so the result for empty spans.
  std::int16_t min_upper = std::numeric_limits<std::int16_t>::max();
  std::int16_t max_lower = std::numeric_limits<std::int16_t>::min();

  friend bool operator==(const LevelExtremes&, const LevelExtremes&) = default;
};

// Whether this processor (and build) can run the path; kScalar always can.
bool reduction_path_available(ReductionPath path);
// The fastest available path, decided once.
ReductionPath best_reduction_path();
const char* reduction_path_name(ReductionPath path);

// Reduces upper and lower over their first min(upper.size(), lower.size()) entries. A path that
// is not available falls back to the scalar loop, so every path gives the same result.
LevelExtremes reduce_levels(ReductionPath path, std::span<const std::int16_t> upper,
                            std::span<const std::int16_t> lower);
inline LevelExtremes reduce_levels(std::span<const std::int16_t> upper,
                                   std::span<const std::int16_t> lower) {
  return reduce_levels(best_reduction_path(), upper, lower);
}

}  // namespace zr
