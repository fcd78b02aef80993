// The level range over the whole calibration grid against a plain loop built without
// vectorisation (level_range_baseline.cpp), in one run: every reduction path of the library, the
// one it picks, and beside them the interpolated range between two temperature points. Prints the
// time per range and how many times faster than the plain loop each is.
//
// Usage: level_range_bench [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/common/median.hpp"
#include "bench/common/run_options.hpp"
#include "bench/signal/level_range_baseline.hpp"
#include "device/device_context.hpp"
#include "platform/le_codec.hpp"
#include "signal/level_range.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using zr::bench::median;

// 131072 is 2^17 points.
constexpr std::size_t kGridPoints = 131072;  // one segment of 10 kHz steps from 1 MHz
constexpr std::int64_t kStart = 1'000'000;
constexpr std::int64_t kStep = 10'000;
constexpr double kFirst = static_cast<double>(kStart);
// The last grid frequency is 1,000,000 + 10,000 × 131,071 = 1,311,710,000.
constexpr double kLast = static_cast<double>(kStart + kStep * (kGridPoints - 1));
// Each round times 200 calls and divides by 200, so timer resolution is spread over many calls.
constexpr int kCallsPerRound = 200;

volatile float sink;  // keeps every result observable

// Two temperature points (20 and 30 degrees) with random rows over the whole grid.
void install_tables(zr::DeviceContext& context) {
  // The single segment and freq_grid describe the same grid: entry g is kFirst + g × kStep, ending
  // at kLast.
  zr::FreqSegment& segment = context.strategy_table.segments[0];
  segment.start = kStart;
  segment.stop = kStart + kStep * static_cast<std::int64_t>(kGridPoints - 1);
  segment.step = kStep;
  context.strategy_table.segment_count = 1;
  context.open_tables.freq_grid.resize(kGridPoints);
  for (std::size_t g = 0; g < kGridPoints; ++g) {
    context.open_tables.freq_grid[g] = kFirst + static_cast<double>(kStep) * static_cast<double>(g);
  }
  std::vector<std::uint8_t>& points = context.open_tables.temperature_points;
  // The point count, then the two points in the units the interpolated baseline is called with
  // (2500 stands for 25 degrees).
  zr::LeWriter(points).u8(2).u16(2000).u16(3000);
  // A fixed seed gives the same tables on every run, so timings compare across runs.
  std::mt19937 random(42);
  // Levels are in hundredths, as same() divides by 100: upper spans 5.00 to 25.00, lower -140.00
  // to -110.00.
  std::uniform_int_distribution<int> upper(500, 2500);
  std::uniform_int_distribution<int> lower(-14000, -11000);
  for (zr::LevelTable* table :
       {&context.open_tables.upper_levels, &context.open_tables.lower_levels}) {
    const bool is_upper = table == &context.open_tables.upper_levels;
    // Each table holds two rows of kGridPoints entries, row 0 at offset 0 and row 1 right after
    // it.
    table->entries.resize(2 * kGridPoints);
    for (auto& entry : table->entries) {
      entry = static_cast<std::int16_t>(is_upper ? upper(random) : lower(random));
    }
    table->row_start[0] = 0;
    table->row_start[1] = kGridPoints;
  }
}

// Median time of one call of range, in microseconds.
double time_of(const std::function<float()>& range, int rounds) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    // Writing into the volatile sink keeps the optimiser from dropping calls whose results would
    // otherwise go unused.
    for (int i = 0; i < kCallsPerRound; ++i) sink = range();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                    kCallsPerRound);
  }
  // The median over rounds keeps a single disturbed round from skewing the result.
  return median(times);
}

std::span<const std::int16_t> row(const zr::LevelTable& table, std::size_t point) {
  // The row is always the full grid, starting at that point's row_start.
  return {table.entries.data() + table.row_start[point], kGridPoints};
}

bool same(const zr::LevelRange& range, const zr::bench::PlainExtremes& plain) {
  // Equality is exact: the plain hundredths are divided by 100.0 in double and then rounded to
  // float, e.g. 512 gives 5.12f, so the library must produce the identical float.
  return range.upper == static_cast<float>(plain.min_upper / 100.0) &&
         range.lower == static_cast<float>(plain.max_lower / 100.0);
}

}  // namespace

int main(int argc, char** argv) {
  // 25 rounds unless --rounds says otherwise; bad options exit with status 2.
  const auto options = zr::bench::parse_run_options(argc, argv, "level_range_bench", 25);
  if (!options) return 2;
  const int rounds = options->rounds;

  zr::DeviceContext context;
  install_tables(context);
  const zr::LevelTable& upper = context.open_tables.upper_levels;
  const zr::LevelTable& lower = context.open_tables.lower_levels;

  // On a temperature point: a pure reduction over the grid.
  const float on_point = 20.0f;
  // The reference extremes are computed once and every path's result is checked against them
  // before it is timed.
  const zr::bench::PlainExtremes plain = zr::bench::plain_reduce(row(upper, 0), row(lower, 0));
  const double plain_us = time_of(
      [&] {
        const auto e = zr::bench::plain_reduce(row(upper, 0), row(lower, 0));
        // Summing both fields makes both extremes feed the sink.
        return static_cast<float>(e.min_upper + e.max_lower);
      },
      rounds);
  std::printf("level range over %zu grid points, on a temperature point:\n", kGridPoints);
  std::printf("  plain loop (not vectorised)   %8.2f us\n", plain_us);
  double best_ratio = 0.0;
  for (const zr::ReductionPath path :
       {zr::ReductionPath::kScalar, zr::ReductionPath::kSse2, zr::ReductionPath::kAvx2}) {
    // A path the processor cannot run is reported and skipped, not treated as a failure.
    if (!zr::reduction_path_available(path)) {
      std::printf("  %-29s not available on this processor\n", zr::reduction_path_name(path));
      continue;
    }
    const auto range = zr::level_range(context, on_point, kFirst, kLast, path);
    // An empty result or any difference ends the run with status 1, so no time is printed for a
    // wrong path.
    if (!range || !same(*range, plain)) {
      std::fprintf(stderr, "%s: the range differs from the plain loop's\n",
                   zr::reduction_path_name(path));
      return 1;
    }
    const double us = time_of(
        [&] { return zr::level_range(context, on_point, kFirst, kLast, path)->upper; }, rounds);
    std::printf("  level_range, %-16s %8.2f us  %5.1f times faster\n",
                zr::reduction_path_name(path), us, plain_us / us);
    // Only the path the library would pick by itself sets best_ratio; if it was never timed, 0.0
    // is printed.
    if (path == zr::best_reduction_path()) best_ratio = plain_us / us;
  }
  std::printf("level_range picks %s: %.1f times faster than the plain loop (goal 10)\n",
              zr::reduction_path_name(zr::best_reduction_path()), best_ratio);

  // Between the two points: each entry is interpolated in double before the reduction.
  const float between = 25.0f;
  // 2500 lies midway between 2000 and 3000, so each entry is the truncated midpoint of its two
  // rows.
  const zr::bench::PlainExtremes plain_between = zr::bench::plain_interpolated_reduce(
      row(upper, 0), row(upper, 1), row(lower, 0), row(lower, 1), 2000, 3000, 2500);
  // Without a path argument level_range uses its own choice, so this checks the default path
  // against the interpolating baseline.
  const auto range_between = zr::level_range(context, between, kFirst, kLast);
  if (!range_between || !same(*range_between, plain_between)) {
    std::fprintf(stderr, "interpolated: the range differs from the plain loop's\n");
    return 1;
  }
  const double plain_between_us = time_of(
      [&] {
        const auto e = zr::bench::plain_interpolated_reduce(
            row(upper, 0), row(upper, 1), row(lower, 0), row(lower, 1), 2000, 3000, 2500);
        return static_cast<float>(e.min_upper + e.max_lower);
      },
      rounds);
  // Both interpolated timings use the same rounds and call count as the on-point ones, so the
  // printed ratio compares like with like.
  const double between_us =
      time_of([&] { return zr::level_range(context, between, kFirst, kLast)->upper; }, rounds);
  std::printf(
      "interpolated between two temperature points: plain loop %.2f us, level_range "
      "%.2f us, %.1f times faster\n",
      plain_between_us, between_us, plain_between_us / between_us);
  return 0;
}
