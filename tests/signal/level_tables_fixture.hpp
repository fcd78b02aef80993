#pragma once
// Level tables written straight into a context, as the open would leave them: segments, the
// grid built from them, temperature points and one upper and one lower row per point.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "device/device_context.hpp"
#include "platform/le_codec.hpp"

namespace zr::testing {

struct SegmentSpec {
  std::int64_t start;
  std::int64_t stop;
  std::int64_t step;
};

// Installs the segments and their grid; returns the grid size.
inline std::size_t install_segments(DeviceContext& context,
                                    std::initializer_list<SegmentSpec> segments) {
  std::size_t s = 0;
  context.open_tables.freq_grid.clear();
  for (const SegmentSpec& spec : segments) {
    FreqSegment& segment = context.strategy_table.segments[s++];
    segment.start = spec.start;
    segment.stop = spec.stop;
    segment.step = spec.step;
    for (std::int64_t f = spec.start; f <= spec.stop; f += spec.step) {
      context.open_tables.freq_grid.push_back(static_cast<double>(f));
    }
  }
  context.strategy_table.segment_count = static_cast<std::uint8_t>(s);
  return context.open_tables.freq_grid.size();
}

// Installs temperature points (hundredths) with one upper and one lower row each; every row must
// hold one level (hundredths) per grid point.
inline void install_levels(DeviceContext& context, const std::vector<std::int16_t>& temperatures,
                           const std::vector<std::vector<std::int16_t>>& upper,
                           const std::vector<std::vector<std::int16_t>>& lower) {
  OpenTimeTables& tables = context.open_tables;
  tables.temperature_points.clear();
  LeWriter out(tables.temperature_points);
  out.u8(static_cast<std::uint8_t>(temperatures.size()));
  for (const std::int16_t t : temperatures) out.u16(static_cast<std::uint16_t>(t));
  const std::size_t grid = tables.freq_grid.size();
  auto fill = [&](LevelTable& table, const std::vector<std::vector<std::int16_t>>& rows) {
    table.entries.assign(rows.size() * grid, 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      table.row_start[r] = r * grid;
      for (std::size_t g = 0; g < grid && g < rows[r].size(); ++g) {
        table.entries[r * grid + g] = rows[r][g];
      }
    }
  };
  fill(tables.upper_levels, upper);
  fill(tables.lower_levels, lower);
}

// A row of one level at every one of grid points.
inline std::vector<std::int16_t> flat_row(std::size_t grid, std::int16_t level) {
  return std::vector<std::int16_t>(grid, level);
}

// The reply of the temperature query: hundredths of a degree in bytes 0..1.
inline std::vector<std::uint8_t> temperature_reply(std::int16_t hundredths) {
  std::vector<std::uint8_t> reply(128, 0);
  store_u16(reply.data(), static_cast<std::uint16_t>(hundredths));
  return reply;
}

}  // namespace zr::testing
