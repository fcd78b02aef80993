#pragma once
// The output level range check run after a fixed-frequency or sweep set-up has been sent: can
// the requested levels be reached over the frequency span at the instrument's present
// temperature? It reads the level tables of the context (read at USB open) and only reports.
#include <cstdint>
#include <optional>

#include "device/device_context.hpp"
#include "signal/level_reduction.hpp"

namespace zr {

// Only the first 30 segments are walked when a frequency is placed on the grid.
inline constexpr std::size_t kWalkedSegments = 30;

struct GridPosition {
  std::uint32_t index = 0;   // counts points from the first point of segment 0
  std::uint8_t segment = 0;  // the segment the index was taken in
};

// Places frequency (Hz) on the calibration grid of the context's segment table. A frequency
// above the last segment's end counts as that end, one below the first segment's start (or NaN)
// as that start. A result outside 0..UINT32_MAX is held at the nearer bound. {0, 0} without
// segments.
GridPosition grid_index(const DeviceContext& context, double frequency);

struct LevelRange {
  float upper = 0.0f;  // the highest level reachable over the whole span
  float lower = 0.0f;  // the lowest
};

// The narrowest range over the grid points between f1 and f2 (either order) at temperature
// (degrees), from the nearest one or two temperature points. Empty when the context holds no
// usable tables (no segment, no temperature point, or level rows shorter than the grid).
std::optional<LevelRange> level_range(const DeviceContext& context, float temperature, double f1,
                                      double f2, ReductionPath path = best_reduction_path());

// Skipped (0) in calibration mode. Otherwise queries the temperature (its failure status is
// returned) and returns ZR_LEVEL_OUT_OF_RANGE when the larger of a and b lies above the upper
// level or the smaller below the lower level over [f1, f2], else 0. Without usable tables the
// temperature is still queried, and the result is 0.
std::int32_t output_level_range_check(DeviceContext& context, double f1, double f2, float a,
                                      float b);

}  // namespace zr
