#pragma once
// The plain loops the level range benchmark measures against. They live in a file of their own
// compiled without vectorisation, so that they stay one value per step whatever the optimiser
// would otherwise make of them.
#include <cstdint>
#include <span>

namespace zr::bench {

struct PlainExtremes {
  std::int16_t min_upper;
  std::int16_t max_lower;
};

// Lowest of upper, highest of lower, one entry at a time.
PlainExtremes plain_reduce(std::span<const std::int16_t> upper,
                           std::span<const std::int16_t> lower);

// The same after interpolating each entry between the rows of two temperature points.
PlainExtremes plain_interpolated_reduce(std::span<const std::int16_t> upper_p,
                                        std::span<const std::int16_t> upper_q,
                                        std::span<const std::int16_t> lower_p,
                                        std::span<const std::int16_t> lower_q, std::int16_t t_p,
                                        std::int16_t t_q, std::int16_t t);

}  // namespace zr::bench
