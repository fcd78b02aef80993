#pragma once
// Levels between the rows of two temperature points: in double, truncated toward zero and held
// within 16 bits. Besides the plain loop there is an AVX2 form giving the same results, since an
// interpolated span can cover the whole grid.
#include <cstdint>
#include <span>

#include "signal/level_reduction.hpp"

namespace zr {

// out[g] = trunc((at_q[g] - at_p[g]) / (t_q - t_p) * (t - t_p) + at_p[g]) for every g of at_p
// (at_q and out hold at least as many); t_q must differ from t_p. kAvx2 runs the AVX2 form when
// the processor has it, every other path the plain loop.
void interpolate_levels(ReductionPath path, std::span<const std::int16_t> at_p,
                        std::span<const std::int16_t> at_q, std::int16_t t_p, std::int16_t t_q,
                        std::int16_t t, std::int16_t* out);

}  // namespace zr
