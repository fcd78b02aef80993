// Grid placement, temperature point choice and interpolation follow the instrument's own
// arithmetic (64-bit integer grid, float hundredths of a degree, double interpolation truncated to
// 16 bits), so that the library reports exactly the ranges the calibration was made for. Where
// that arithmetic would leave the tables or the integer range, values are held at the bounds.
#include "signal/level_range.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "protocol/command_frame.hpp"
#include "protocol/opcodes.hpp"
#include "signal/level_interpolation.hpp"

namespace zr {
namespace {

constexpr float kHundredthsPerDegree = 100.0f;
constexpr double kHundredthsPerDb = 100.0;
constexpr int kFarthestTemperature = 10000;  // 100 degrees: a point farther off is never chosen
constexpr std::size_t kTemperatureListOffset = 1;

// Grid points of one segment (as at open: none for a malformed one), without overflow.
std::uint64_t segment_points(const FreqSegment& segment) {
  if (segment.step <= 0 || segment.stop < segment.start) return 0;
  const std::uint64_t span =
      static_cast<std::uint64_t>(segment.stop) - static_cast<std::uint64_t>(segment.start);
  return span / static_cast<std::uint64_t>(segment.step) + 1;
}

// Truncation toward zero into 64 bits; a double at or beyond the range is held at its bound.
std::int64_t truncate_to_i64(double value) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return difference;
}

// Degrees to hundredths: multiplied in float, truncated toward zero, kept in 16 bits.
std::int16_t to_hundredths(float degrees) {
  const float scaled = degrees * kHundredthsPerDegree;
  if (std::isnan(scaled)) return 0;
  const std::int64_t whole = truncate_to_i64(static_cast<double>(scaled));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole));
}

// The tables a check needs, proven consistent with each other once.
struct TableView {
  std::size_t grid = 0;
  std::size_t points = 0;
  std::array<std::int16_t, kMaxTemperaturePoints> temperatures{};
  const LevelTable* upper = nullptr;
  const LevelTable* lower = nullptr;

  std::span<const std::int16_t> row(const LevelTable& table, std::size_t point, std::size_t from,
                                    std::size_t count) const {
    return {table.entries.data() + table.row_start[point] + from, count};
  }
};

bool rows_cover_grid(const LevelTable& table, std::size_t points, std::size_t grid) {
  for (std::size_t c = 0; c < points; ++c) {
    if (table.row_start[c] > table.entries.size() ||
        table.entries.size() - table.row_start[c] < grid) {
      return false;
    }
  }
  return true;
}

std::optional<TableView> usable_tables(const DeviceContext& context) {
  const OpenTimeTables& tables = context.open_tables;
  if (context.strategy_table.segment_count == 0 || tables.freq_grid.empty()) return std::nullopt;
  const std::vector<std::uint8_t>& list = tables.temperature_points;
  if (list.empty()) return std::nullopt;
  TableView view;
  view.grid = tables.freq_grid.size();
  view.points = list[0];
  if (view.points == 0 || view.points > kMaxTemperaturePoints ||
      list.size() < kTemperatureListOffset + 2 * view.points) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < view.points; ++i) {
    view.temperatures[i] = load_i16(list.data() + kTemperatureListOffset + 2 * i);
  }
  if (!rows_cover_grid(tables.upper_levels, view.points, view.grid) ||
      !rows_cover_grid(tables.lower_levels, view.points, view.grid)) {
    return std::nullopt;
  }
  view.upper = &tables.upper_levels;
  view.lower = &tables.lower_levels;
  return view;
}

// The nearest temperature point to t, ties going to the later point; skip excludes one point.
// Points more than 100 degrees off are passed over, leaving point 0.
std::size_t nearest_point(const TableView& view, std::int16_t t, std::size_t skip) {
  int best = kFarthestTemperature;
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < view.points; ++i) {
    if (i == skip) continue;
    const int distance = std::abs(int{view.temperatures[i]} - int{t});
    if (distance <= best) chosen = i;
    best = std::min(best, distance);
  }
  return chosen;
}

// Which rows give the levels at t: one point alone, or an interpolation between p and q.
struct PointChoice {
  std::size_t p = 0;
  std::size_t q = 0;
  bool interpolate = false;
};

PointChoice choose_points(const TableView& view, std::int16_t t) {
  if (view.points == 1) return {};
  const std::size_t c1 = nearest_point(view, t, view.points);
  const std::size_t c2 = nearest_point(view, t, c1);
  PointChoice choice{std::min(c1, c2), std::max(c1, c2), false};
  if (t == view.temperatures[choice.p]) return {choice.p, choice.p, false};
  if (t == view.temperatures[choice.q]) return {choice.q, choice.q, false};
  // Two points at one temperature (or no second point within reach) give no slope to follow;
  // the nearer point alone is used rather than dividing by zero.
  if (choice.p == choice.q || view.temperatures[choice.p] == view.temperatures[choice.q]) {
    return {c1, c1, false};
  }
  choice.interpolate = true;
  return choice;
}

// Entries interpolated at a time: small enough for the stack and the first-level cache, large
// enough that the wide reduction runs at full speed. A span of the whole grid needs no heap.
constexpr std::size_t kInterpolationChunk = 2048;

// The extremes of the interpolated rows, chunk by chunk.
LevelExtremes interpolated_extremes(const TableView& view, const PointChoice& choice,
                                    std::size_t lo, std::size_t count, std::int16_t t,
                                    ReductionPath path) {
  const std::int16_t t_p = view.temperatures[choice.p];
  const std::int16_t t_q = view.temperatures[choice.q];
  std::array<std::int16_t, kInterpolationChunk> upper;
  std::array<std::int16_t, kInterpolationChunk> lower;
  LevelExtremes extremes;
  for (std::size_t from = 0; from < count; from += kInterpolationChunk) {
    const std::size_t n = std::min(kInterpolationChunk, count - from);
    interpolate_levels(path, view.row(*view.upper, choice.p, lo + from, n),
                       view.row(*view.upper, choice.q, lo + from, n), t_p, t_q, t, upper.data());
    interpolate_levels(path, view.row(*view.lower, choice.p, lo + from, n),
                       view.row(*view.lower, choice.q, lo + from, n), t_p, t_q, t, lower.data());
    const LevelExtremes chunk =
        reduce_levels(path, std::span(upper).first(n), std::span(lower).first(n));
    extremes.min_upper = std::min(extremes.min_upper, chunk.min_upper);
    extremes.max_lower = std::max(extremes.max_lower, chunk.max_lower);
  }
  return extremes;
}

}  // namespace

GridPosition grid_index(const DeviceContext& context, double frequency) {
  const StrategyTable& table = context.strategy_table;
  const std::size_t count = std::min<std::size_t>(table.segment_count, kMaxFreqSegments);
  if (count == 0) return {};
  const auto& segments = table.segments;

  double f = frequency;
  const double last_end = static_cast<double>(segments[count - 1].stop);
  if (f > last_end) f = last_end;
  const double first_start = static_cast<double>(segments[0].start);
  if (!(f >= first_start)) f = first_start;

  const std::size_t walked = std::min(count, kWalkedSegments);
  std::size_t s = 0;
  while (s < walked && !(static_cast<double>(segments[s].stop) > f)) ++s;
  s = std::min(s, walked - 1);

  std::uint64_t before = 0;
  for (std::size_t k = 0; k < s; ++k) {
    const std::uint64_t points = segment_points(segments[k]);
    before = points > std::numeric_limits<std::uint64_t>::max() - before
                 ? std::numeric_limits<std::uint64_t>::max()
                 : before + points;
  }
  std::int64_t offset = 0;
  if (segments[s].step > 0) {
    offset = saturating_sub(truncate_to_i64(f), segments[s].start) / segments[s].step;
  }
  const auto before_signed = static_cast<std::int64_t>(
      std::min<std::uint64_t>(before, std::numeric_limits<std::int64_t>::max()));
  const std::int64_t index = std::clamp<std::int64_t>(saturating_add(before_signed, offset), 0,
                                                      std::numeric_limits<std::uint32_t>::max());
  return {static_cast<std::uint32_t>(index), static_cast<std::uint8_t>(s)};
}

std::optional<LevelRange> level_range(const DeviceContext& context, float temperature, double f1,
                                      double f2, ReductionPath path) {
  const std::optional<TableView> view = usable_tables(context);
  if (!view) return std::nullopt;
  const std::int16_t t = to_hundredths(temperature);

  std::size_t lo = grid_index(context, f1).index;
  std::size_t hi = lo;
  if (f2 != f1) {
    const std::size_t other = grid_index(context, f2).index;
    lo = std::min(lo, other);
    hi = std::max(hi, other);
  }
  // An index past the grid (segments not matching the grid read with them) reads its last point.
  lo = std::min(lo, view->grid - 1);
  hi = std::min(hi, view->grid - 1);
  const std::size_t count = hi - lo + 1;

  const PointChoice choice = choose_points(*view, t);
  const LevelExtremes extremes =
      choice.interpolate ? interpolated_extremes(*view, choice, lo, count, t, path)
                         : reduce_levels(path, view->row(*view->upper, choice.p, lo, count),
                                         view->row(*view->lower, choice.p, lo, count));
  return LevelRange{static_cast<float>(extremes.min_upper / kHundredthsPerDb),
                    static_cast<float>(extremes.max_lower / kHundredthsPerDb)};
}

std::int32_t output_level_range_check(DeviceContext& context, double f1, double f2, float a,
                                      float b) {
  if (context.cal_mode != 0) return ZR_OK;
  DeviceStatus status;
  if (const std::int32_t queried = context.query_frame(kOpQueryTemperature, status);
      queried != ZR_OK) {
    return queried;
  }
  const float degrees = static_cast<float>(status.temperature_raw) / kHundredthsPerDegree;
  const std::optional<LevelRange> range = level_range(context, degrees, f1, f2);
  if (!range) return ZR_OK;
  const float larger = a > b ? a : b;
  const float smaller = a > b ? b : a;
  if (larger > range->upper || range->lower > smaller) return ZR_LEVEL_OUT_OF_RANGE;
  return ZR_OK;
}

}  // namespace zr
