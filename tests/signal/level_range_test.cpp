// The output level range check: placing frequencies on the calibration grid, choosing and
// interpolating temperature points, the narrowest range over a span, the wide reductions against
// the plain loop, and the check's temperature query and verdict.
#include "signal/level_range.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "protocol/frame_checksum.hpp"
#include "protocol/opcodes.hpp"
#include "signal/level_interpolation.hpp"
#include "signal/level_reduction.hpp"
#include "tests/signal/level_tables_fixture.hpp"
#include "tests/support/recording_bus.hpp"
#include "tests/support/sealed_frame.hpp"

namespace zr {
namespace {

using testing::BusReply;
using testing::flat_row;
using testing::install_levels;
using testing::install_segments;
using testing::RecordingBus;
using testing::RecordingContext;
using testing::sealed;
using testing::temperature_reply;
using Row = std::vector<std::int16_t>;

// Rows built with kGrid entries line up one to one with the grid that install_test_grid builds,
// because that helper asserts install_segments reports exactly this many points.
constexpr std::size_t kGrid = 14;  // 100..1000 Hz in 100 Hz steps, then 2000..5000 in 1000

// The ASSERT_EQ sits in a void helper because gtest's fatal assertions need a void return there; a
// failed assertion returns from this helper only, so callers carry on with whatever grid was
// installed.
void install_test_grid(DeviceContext& context) {
  ASSERT_EQ(install_segments(context, {{100, 1000, 100}, {2000, 5000, 1000}}), kGrid);
}

// Fills the row so that grid point g holds first + slope * g; ramp(1000, 10) gives 1000, 1010, ...
// up to 1130 at index 13, which the cases read as 10.20 at 300 Hz and 11.30 at the last point.
Row ramp(std::int16_t first, std::int16_t slope) {
  Row row(kGrid);
  for (std::size_t g = 0; g < kGrid; ++g) {
    row[g] = static_cast<std::int16_t>(first + slope * static_cast<int>(g));
  }
  return row;
}

// Takes the row by value and overwrites only the listed indices, so flat rows get a few chosen
// peaks or floors; when an index is listed twice, the later pair wins.
Row with_values(Row row, std::initializer_list<std::pair<std::size_t, std::int16_t>> values) {
  for (const auto& [g, v] : values) row[g] = v;
  return row;
}

// Divides in double and narrows once to float, so 1020 becomes the float nearest 10.2; the level
// checks compare with EXPECT_EQ, which is exact, so level_range must yield that same float.
float hundredths(int value) { return static_cast<float>(value / 100.0); }

// ---- Grid index --------------------------------------------------------------------------------

TEST(GridIndex, PlacesFrequenciesOnTheConcatenatedSegments) {
  // frequency is in Hz; index is the expected position on the fourteen-point grid and segment the
  // segment the walk settles on.
  struct Case {
    const char* name;
    double frequency;
    std::uint32_t index;
    std::uint8_t segment;
  };
  // Worked placements: 350 Hz gives (350 - 100) / 100 = 2.5, truncated to 2; 1500 Hz gives 10
  // points before segment 1 plus (1500 - 2000) / 1000 = -0.5, truncated toward zero to 0, so 10.
  const Case cases[] = {
      {"first point", 100, 0, 0},
      {"inside a step truncates", 350, 2, 0},
      {"just below a segment end", 999, 8, 0},
      // The end itself is not above the frequency, so the next segment is taken; its start lies
      // one point beyond, and the division truncates toward zero.
      {"a segment end", 1000, 9, 1},
      {"between segments", 1500, 10, 1},
      {"start of the second segment", 2000, 10, 1},
      {"last point", 5000, 13, 1},
      {"above the last end counts as the end", 9e9, 13, 1},
      {"below the first start counts as the start", 5, 0, 0},
      {"negative", -1e12, 0, 0},
      {"not a number counts as the start", std::nan(""), 0, 0},
  };
  // One grid serves every case, since grid_index only reads the installed segments.
  RecordingContext rc;
  install_test_grid(rc.context);
  for (const Case& c : cases) {
    const GridPosition position = grid_index(rc.context, c.frequency);
    EXPECT_EQ(position.index, c.index) << c.name;
    EXPECT_EQ(position.segment, c.segment) << c.name;
  }
}

// Each segment has start equal to stop and a step of 1, so every segment adds one grid point and
// segment s starts at index s.
TEST(GridIndex, WalksOnlyTheFirstThirtySegments) {
  // 32 one-point segments at 0, 1000, ..., 31000 Hz.
  RecordingContext rc;
  auto& table = rc.context.strategy_table;
  for (std::size_t s = 0; s < 32; ++s) {
    const auto at = static_cast<std::int64_t>(1000 * s);
    // The reserved fields are set explicitly so that every member of the segment is initialized.
    table.segments[s] = {.start = at, .stop = at, .reserved_a = {}, .step = 1, .reserved_b = {}};
  }
  // Thirty-two segments are installed, more than the walk in grid_index visits.
  table.segment_count = 32;
  // Segment 31 is never reached: the walk stops at 29 and counts from its start.
  const GridPosition position = grid_index(rc.context, 31000);
  // The walk settles on segment 29 even though 31000 Hz lies on segment 31 exactly.
  EXPECT_EQ(position.segment, 29);
  // Segment 29 begins at index 29 and the offset is (31000 - 29000) / 1, so 2000 is added without
  // being limited to that segment's own single point.
  EXPECT_EQ(position.index, 29u + 2000u);
  EXPECT_EQ(grid_index(rc.context, 29000).index, 29u);
}

// A fresh context has no segments installed, so any frequency, however large, lands on index 0 in
// segment 0.
TEST(GridIndex, IsZeroWithoutSegments) {
  RecordingContext rc;
  const GridPosition position = grid_index(rc.context, 1e9);
  EXPECT_EQ(position.index, 0u);
  EXPECT_EQ(position.segment, 0);
}

// ---- Level range -------------------------------------------------------------------------------

TEST(LevelRange, NarrowestRangeOverTheSpanAtTheTemperature) {
  // Each temperature point has one upper and one lower row, listed in the same order as
  // temperatures, which are in hundredths of a degree; degrees is the queried temperature, f1 and
  // f2 bound the span, and the expected results are in hundredths.
  struct Case {
    const char* name;
    std::vector<std::int16_t> temperatures;
    std::vector<Row> upper;
    std::vector<Row> lower;
    float degrees;
    double f1;
    double f2;
    int upper_hundredths;
    int lower_hundredths;
  };
  // Upper peaks at indices 3, 5 and 9 (300, 500 and 1000 Hz); a span of 200..800 Hz covers indices
  // 1..7, so the lowest upper value there is 800 and the 100 at index 9 stays outside.
  const Row peaks = with_values(flat_row(kGrid, 2000), {{3, 1000}, {5, 800}, {9, 100}});
  // Lower floors at indices 4, 6 and 0; within indices 1..7 the highest is -2000, while the span
  // of 150..4000 Hz covers indices 0..12 and so takes the 0 at index 0 and the 100 at index 9.
  const Row floors = with_values(flat_row(kGrid, -9000), {{4, -3000}, {6, -2000}, {0, 0}});
  // More worked numbers: halfway between 1000 at 20 degrees and 1200 at 40 gives 1100; among the
  // three points, 30 degrees falls between 25 and 50, so 1000 + 1000 * 500 / 2500 = 1200 and -200
  // - 200 * 500 / 2500 = -240.
  const Case cases[] = {
      {"one point, one grid point",
       {2500},
       {ramp(1000, 10)},
       {ramp(-5000, -10)},
       31.25f,
       300,
       300,
       1020,
       -5020},
      {"on the first of two points",
       {2000, 4000},
       {flat_row(kGrid, 1000), flat_row(kGrid, 1500)},
       {flat_row(kGrid, -5000), flat_row(kGrid, -4000)},
       20.0f,
       300,
       300,
       1000,
       -5000},
      {"on the second of two points",
       {2000, 4000},
       {flat_row(kGrid, 1000), flat_row(kGrid, 1500)},
       {flat_row(kGrid, -5000), flat_row(kGrid, -4000)},
       40.0f,
       300,
       300,
       1500,
       -4000},
      {"halfway between two points",
       {2000, 4000},
       {flat_row(kGrid, 1000), flat_row(kGrid, 1200)},
       {flat_row(kGrid, -5000), flat_row(kGrid, -4800)},
       30.0f,
       300,
       300,
       1100,
       -4900},
      {"interpolation truncates toward zero",
       {2000, 5000},
       {flat_row(kGrid, 1000), flat_row(kGrid, 1001)},
       {flat_row(kGrid, -1000), flat_row(kGrid, -1001)},
       30.0f,
       300,
       300,
       1000,
       -1000},
      // 0.53 degrees as a float times 100 is just below 53: T truncates to 52, misses the point at
      // 53 and interpolates one hundredth before it.
      {"the temperature's hundredths truncate in float",
       {53, 1053},
       {flat_row(kGrid, 1000), flat_row(kGrid, 2000)},
       {flat_row(kGrid, -1000), flat_row(kGrid, -2000)},
       53 / 100.0f,
       300,
       300,
       999,
       -999},
      {"negative temperatures interpolate alike",
       {-2000, 0},
       {flat_row(kGrid, 1000), flat_row(kGrid, 1200)},
       {flat_row(kGrid, -5000), flat_row(kGrid, -4800)},
       -10.0f,
       300,
       300,
       1100,
       -4900},
      {"the two nearest of three points",
       {0, 2500, 5000},
       {flat_row(kGrid, 500), flat_row(kGrid, 1000), flat_row(kGrid, 2000)},
       {flat_row(kGrid, -100), flat_row(kGrid, -200), flat_row(kGrid, -400)},
       30.0f,
       300,
       300,
       1200,
       -240},
      {"a second point out of reach leaves the nearest alone",
       {2500, 20000},
       {flat_row(kGrid, 1000), flat_row(kGrid, 3000)},
       {flat_row(kGrid, -1000), flat_row(kGrid, -3000)},
       30.0f,
       300,
       300,
       1000,
       -1000},
      {"two points at one temperature use the later one",
       {2500, 2500},
       {flat_row(kGrid, 1000), flat_row(kGrid, 1400)},
       {flat_row(kGrid, -1000), flat_row(kGrid, -1400)},
       30.0f,
       300,
       300,
       1400,
       -1400},
      {"span: lowest upper, highest lower", {2500}, {peaks}, {floors}, 25.0f, 200, 800, 800, -2000},
      {"span given in reverse", {2500}, {peaks}, {floors}, 25.0f, 800, 200, 800, -2000},
      {"span over both segments", {2500}, {peaks}, {floors}, 25.0f, 150, 4000, 100, 0},
      {"above the last end reads the last point",
       {2500},
       {ramp(1000, 10)},
       {ramp(-5000, -10)},
       25.0f,
       9e9,
       9e9,
       1130,
       -5130},
      {"below the first start reads the first point",
       {2500},
       {ramp(1000, 10)},
       {ramp(-5000, -10)},
       25.0f,
       1,
       1,
       1000,
       -5000},
  };
  RecordingContext rc;  // one context: each case installs all of its tables anew
  for (const Case& c : cases) {
    install_test_grid(rc.context);
    install_levels(rc.context, c.temperatures, c.upper, c.lower);
    // An empty optional means the tables could not be used; every case here expects a value.
    const std::optional<LevelRange> range = level_range(rc.context, c.degrees, c.f1, c.f2);
    ASSERT_TRUE(range) << c.name;
    EXPECT_EQ(range->upper, hundredths(c.upper_hundredths)) << c.name;
    EXPECT_EQ(range->lower, hundredths(c.lower_hundredths)) << c.name;
  }
}

// Cold and warm rows are 20 and 40 degrees, so 30 degrees is exactly halfway and index 4 becomes
// (600 + 800) / 2 = 700, read as 7.00; the lower rows are flat, giving -1.00.
TEST(LevelRange, InterpolatesEachGridPointOnItsOwn) {
  // Halfway between rows that differ by 200 at index 4 and by 0 elsewhere: index 4 is the one
  // raised by 100, and it is the lowest upper value only after the interpolation.
  RecordingContext rc;
  install_test_grid(rc.context);
  const Row cold = with_values(flat_row(kGrid, 1000), {{4, 600}});
  const Row warm = with_values(flat_row(kGrid, 1000), {{4, 800}});
  install_levels(rc.context, {2000, 4000}, {cold, warm},
                 {flat_row(kGrid, -100), flat_row(kGrid, -100)});
  const std::optional<LevelRange> range = level_range(rc.context, 30.0f, 100, 5000);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->upper, 7.0f);
  EXPECT_EQ(range->lower, -1.0f);
}

TEST(LevelRange, InterpolatesSpansLongerThanOnePieceWhole) {
  // 5000 grid points; the narrowest values sit far into the span, past the first thousands.
  RecordingContext rc;
  // One segment from 0 to 4999 Hz in 1 Hz steps, so a frequency equals its grid index.
  const std::size_t grid = install_segments(rc.context, {{0, 4999, 1}});
  ASSERT_EQ(grid, 5000u);
  Row cold_upper = flat_row(grid, 1000);
  Row warm_upper = flat_row(grid, 1000);
  cold_upper[4500] = 600;
  warm_upper[4500] = 800;
  Row cold_lower = flat_row(grid, -1000);
  Row warm_lower = flat_row(grid, -1000);
  cold_lower[2100] = -100;
  warm_lower[2100] = -300;
  install_levels(rc.context, {2000, 4000}, {cold_upper, warm_upper}, {cold_lower, warm_lower});
  // Over the whole span the upper minimum comes from index 4500, halfway between 600 and 800, so
  // 7.00; the lower maximum comes from index 2100, halfway between -100 and -300, so -2.00.
  const std::optional<LevelRange> range = level_range(rc.context, 30.0f, 0, 4999);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->upper, 7.0f);
  EXPECT_EQ(range->lower, -2.0f);
  // Ending the span at 2099 leaves out both indices 2100 and 4500, so only the flat 1000 and -1000
  // remain.
  const std::optional<LevelRange> before = level_range(rc.context, 30.0f, 0, 2099);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->upper, 10.0f);
  EXPECT_EQ(before->lower, -10.0f);
}

TEST(LevelRange, IsEmptyWithoutUsableTables) {
  struct Case {
    const char* name;
    // Each spoil breaks one part of a table set that has just been shown to work.
    std::function<void(DeviceContext&)> spoil;
  };
  const Case cases[] = {
      {"no segments", [](DeviceContext& c) { c.strategy_table.segment_count = 0; }},
      {"no grid", [](DeviceContext& c) { c.open_tables.freq_grid.clear(); }},
      {"no temperature list", [](DeviceContext& c) { c.open_tables.temperature_points.clear(); }},
      {"no temperature point", [](DeviceContext& c) { c.open_tables.temperature_points = {0}; }},
      {"points announced but missing",
       [](DeviceContext& c) {
         c.open_tables.temperature_points = {2, 0xc4, 0x09};
       }},
      {"upper rows shorter than the grid",
       [](DeviceContext& c) { c.open_tables.upper_levels.entries.resize(kGrid - 1); }},
      {"lower row starting past its entries",
       [](DeviceContext& c) { c.open_tables.lower_levels.row_start[0] = 1; }},
  };
  RecordingContext rc;  // one context: each case installs all of its tables anew
  for (const Case& c : cases) {
    install_test_grid(rc.context);
    install_levels(rc.context, {2500}, {ramp(1000, 10)}, {ramp(-5000, -10)});
    // This check proves the freshly installed tables are usable, so the empty result after spoil
    // comes from that one change alone.
    ASSERT_TRUE(level_range(rc.context, 25.0f, 300, 300)) << c.name;
    c.spoil(rc.context);
    EXPECT_FALSE(level_range(rc.context, 25.0f, 300, 300)) << c.name;
  }
}

TEST(LevelRange, SegmentsBeyondTheGridReadItsLastPoint) {
  // Segments that promise more points than the grid read with them must not reach past it.
  RecordingContext rc;
  install_test_grid(rc.context);
  install_levels(rc.context, {2500}, {ramp(1000, 10)}, {ramp(-5000, -10)});
  // Stretching segment 1 to 900 kHz places 800 kHz at index 10 + (800000 - 2000) / 1000 = 808, far
  // past the fourteen grid entries; the expected reading is the last entry, ramp index 13, 1130.
  rc.context.strategy_table.segments[1].stop = 900'000;
  const std::optional<LevelRange> range = level_range(rc.context, 25.0f, 800'000, 800'000);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->upper, hundredths(1130));
}

// ---- Wide reductions ---------------------------------------------------------------------------

TEST(LevelReduction, EveryPathAgreesWithThePlainLoop) {
  // Only paths that reduction_path_available reports on this processor are compared; the scalar
  // path is checked separately below.
  std::vector<ReductionPath> paths;
  for (const ReductionPath path : {ReductionPath::kSse2, ReductionPath::kAvx2}) {
    if (reduction_path_available(path)) paths.push_back(path);
  }
#if defined(__x86_64__)
  ASSERT_FALSE(paths.empty()) << "SSE2 is part of every x86-64 processor";
#endif
  // A fixed seed keeps failures reproducible from the printed n, offset and pattern.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> any_level(std::numeric_limits<std::int16_t>::min(),
                                               std::numeric_limits<std::int16_t>::max());
  std::uniform_int_distribution<int> narrow_level(-3, 3);  // many ties
  std::vector<std::size_t> sizes;
  // Every length from 0 to 80 covers every remainder left over after full vector-width blocks, and
  // the larger sizes sit around block boundaries and far beyond them.
  for (std::size_t n = 0; n <= 80; ++n) sizes.push_back(n);
  for (const std::size_t n : {127u, 128u, 129u, 255u, 1000u, 4099u, 65536u, 100'003u}) {
    sizes.push_back(n);
  }
  // Offsets 0 to 16 in int16 elements shift the start by 0 to 32 bytes in 2-byte steps.
  constexpr std::size_t kMaxOffset = 17;  // start at every alignment of a 32-byte load
  for (const std::size_t n : sizes) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      // Padding each buffer by kMaxOffset keeps a span of n elements inside it at every offset.
      std::vector<std::int16_t> upper(n + kMaxOffset);
      std::vector<std::int16_t> lower(n + kMaxOffset);
      for (std::size_t i = 0; i < upper.size(); ++i) {
        switch (pattern) {
          case 0:  // anything, extremes included
            upper[i] = static_cast<std::int16_t>(any_level(random));
            lower[i] = static_cast<std::int16_t>(any_level(random));
            break;
          case 1:  // ties everywhere
            upper[i] = static_cast<std::int16_t>(narrow_level(random));
            lower[i] = static_cast<std::int16_t>(narrow_level(random));
            break;
          case 2:  // extreme at the far end
            // Upper falls and lower rises with i, so for n below 30000 the minimum upper and
            // maximum lower both sit at the last element a span covers.
            upper[i] = static_cast<std::int16_t>(32767 - static_cast<int>(i % 30000));
            lower[i] = static_cast<std::int16_t>(-32768 + static_cast<int>(i % 30000));
            break;
          default:  // extreme at the near end
            // Reversed, so the minimum upper and maximum lower sit at the first element.
            upper[i] = static_cast<std::int16_t>(-32768 + static_cast<int>(i % 30000));
            lower[i] = static_cast<std::int16_t>(32767 - static_cast<int>(i % 30000));
            break;
        }
      }
      // Long spans step the offset by 5 to bound the run time, still mixing even and odd offsets.
      for (std::size_t offset = 0; offset < kMaxOffset; offset += (n > 5000 ? 5 : 1)) {
        const std::span<const std::int16_t> u(upper.data() + offset, n);
        const std::span<const std::int16_t> l(lower.data() + offset, n);
        // For n == 0 the loop below does not run, so every path must return a default-constructed
        // LevelExtremes for empty spans.
        LevelExtremes expected;
        for (std::size_t i = 0; i < n; ++i) {
          expected.min_upper = std::min(expected.min_upper, u[i]);
          expected.max_lower = std::max(expected.max_lower, l[i]);
        }
        // ASSERT stops at the first mismatch instead of reporting every later size.
        ASSERT_EQ(reduce_levels(ReductionPath::kScalar, u, l), expected)
            << "n=" << n << " offset=" << offset << " pattern=" << pattern;
        for (const ReductionPath path : paths) {
          ASSERT_EQ(reduce_levels(path, u, l), expected)
              << reduction_path_name(path) << " n=" << n << " offset=" << offset
              << " pattern=" << pattern;
        }
      }
    }
  }
}

TEST(LevelInterpolation, TheWideFormAgreesWithThePlainLoop) {
  if (!reduction_path_available(ReductionPath::kAvx2)) {
    GTEST_SKIP() << "no AVX2 on this processor: only the plain loop runs";
  }
  std::mt19937 random(77);
  std::uniform_int_distribution<int> any_level(std::numeric_limits<std::int16_t>::min(),
                                               std::numeric_limits<std::int16_t>::max());
  // Temperatures are in hundredths of a degree, from -40.00 to 120.00.
  std::uniform_int_distribution<int> any_temperature(-4000, 12000);
  // Steps by one up to 39 and then by 37, so n takes 40, 77 and so on up to 299.
  for (std::size_t n = 0; n <= 300; n += (n < 40 ? 1 : 37)) {
    for (int trial = 0; trial < 20; ++trial) {
      // Three spare elements leave room for offsets 0 to 2, which start the spans at different
      // element alignments.
      std::vector<std::int16_t> at_p(n + 3), at_q(n + 3);
      for (std::size_t i = 0; i < at_p.size(); ++i) {
        at_p[i] = static_cast<std::int16_t>(any_level(random));
        // Every third trial keeps the rows close, as real tables are; the others reach far
        // outside 16 bits once extrapolated.
        at_q[i] = trial % 3 == 0
                      ? static_cast<std::int16_t>(std::clamp(at_p[i] + 50, -32768, 32767))
                      : static_cast<std::int16_t>(any_level(random));
      }
      const auto t_p = static_cast<std::int16_t>(any_temperature(random));
      auto t_q = static_cast<std::int16_t>(any_temperature(random));
      // Keeps the two points at distinct temperatures.
      if (t_q == t_p) ++t_q;
      const auto t = static_cast<std::int16_t>(any_temperature(random));
      const std::size_t offset = static_cast<std::size_t>(trial) % 3;
      const std::span<const std::int16_t> p(at_p.data() + offset, n);
      const std::span<const std::int16_t> q(at_q.data() + offset, n);
      std::vector<std::int16_t> plain(n), wide(n);
      // Both paths write into separate outputs from the same inputs, so the vectors are compared
      // whole, lengths included.
      interpolate_levels(ReductionPath::kScalar, p, q, t_p, t_q, t, plain.data());
      interpolate_levels(ReductionPath::kAvx2, p, q, t_p, t_q, t, wide.data());
      ASSERT_EQ(wide, plain) << "n=" << n << " trial=" << trial;
    }
  }
  // Truncation toward zero and the bounds, spelled out: halfway between 0 and 1 at one end,
  // and far beyond both ends of the range when extrapolated.
  const std::vector<std::int16_t> p = {0, 0, -1, 30000, -30000, 0, 0, 0, 5};
  const std::vector<std::int16_t> q = {1, -1, 0, 32000, -32000, 0, 0, 0, 7};
  std::vector<std::int16_t> out(p.size());
  for (const ReductionPath path : {ReductionPath::kScalar, ReductionPath::kAvx2}) {
    interpolate_levels(path, p, q, 0, 100, 50, out.data());
    EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 0, 31000, -31000, 0, 0, 0, 6}))
        << reduction_path_name(path);
    // At t = 1000 the slope of 2000 per 100 reaches 30000 + 20000 = 50000, limited to 32767; the
    // mirrored row reaches -50000 and is limited to -32768.
    interpolate_levels(path, p, q, 0, 100, 1000, out.data());
    EXPECT_EQ(out[3], 32767) << reduction_path_name(path);
    EXPECT_EQ(out[4], -32768) << reduction_path_name(path);
  }
}

TEST(LevelReduction, UsesTheShorterOfTwoSpansAndFallsBackWhenAPathIsMissing) {
  // Upper has 40 entries and lower is cut to its first 20, so the two spans differ in length.
  const std::vector<std::int16_t> upper(40, 7);
  std::vector<std::int16_t> lower(20, -7);
  lower.push_back(1000);  // beyond the upper span: not looked at
  // All three paths run whether or not reduction_path_available reports them, and each is expected
  // to give the same extremes.
  for (const ReductionPath path :
       {ReductionPath::kScalar, ReductionPath::kSse2, ReductionPath::kAvx2}) {
    const LevelExtremes extremes = reduce_levels(path, upper, std::span(lower).first(20));
    EXPECT_EQ(extremes.min_upper, 7) << reduction_path_name(path);
    EXPECT_EQ(extremes.max_lower, -7) << reduction_path_name(path);
  }
  // best_reduction_path must name a path that reduction_path_available reports on this processor.
  EXPECT_TRUE(reduction_path_available(best_reduction_path()));
}

// ---- The check ---------------------------------------------------------------------------------

class RangeCheckTest : public ::testing::Test {
 protected:
  // The default reply reports 2500 hundredths, matching the single 25-degree point, so the
  // reachable range is -120.00 to 20.00 dB wherever the check looks.
  RangeCheckTest() {
    install_test_grid(rc_.context);
    // Reachable: -120.00 .. 20.00 dB at 25 degrees, everywhere on the grid.
    install_levels(rc_.context, {2500}, {flat_row(kGrid, 2000)}, {flat_row(kGrid, -12000)});
    rc_.bus->default_query_reply = {ZR_OK, temperature_reply(2500), -1};
  }

  // The expected bytes of the temperature query: the opcode sealed into a frame with no payload.
  std::vector<std::uint8_t> temperature_query() const { return sealed(kOpQueryTemperature); }

  RecordingContext rc_;
};

TEST_F(RangeCheckTest, ComparesTheLargerAndTheSmallerLevelWithTheRange) {
  struct Case {
    // a and b are the two requested levels in dB; the check expects the larger not to exceed the
    // upper bound and the smaller not to fall below the lower bound, in either order.
    float a;
    float b;
    std::int32_t expected;
  };
  const Case cases[] = {
      {0.0f, 0.0f, ZR_OK},
      {20.0f, 20.0f, ZR_OK},  // the bounds themselves are reachable
      {-120.0f, -120.0f, ZR_OK},
      {-120.0f, 20.0f, ZR_OK},
      {20.01f, 20.01f, ZR_LEVEL_OUT_OF_RANGE},
      {-120.01f, -120.01f, ZR_LEVEL_OUT_OF_RANGE},
      {20.5f, -10.0f, ZR_LEVEL_OUT_OF_RANGE},
      {-10.0f, 20.5f, ZR_LEVEL_OUT_OF_RANGE},
      {-121.0f, 10.0f, ZR_LEVEL_OUT_OF_RANGE},
      {10.0f, -121.0f, ZR_LEVEL_OUT_OF_RANGE},
  };
  for (const Case& c : cases) {
    // Clearing the recorded calls lets each case count its own single query.
    rc_.bus->calls.clear();
    EXPECT_EQ(output_level_range_check(rc_.context, 300, 4000, c.a, c.b), c.expected)
        << c.a << ", " << c.b;
    // One temperature query per check, a payload-free sealed frame.
    ASSERT_EQ(rc_.bus->calls.size(), 1u);
    EXPECT_EQ(rc_.bus->calls[0].kind, RecordingBus::Kind::kQuery);
    EXPECT_EQ(rc_.bus->calls[0].out, temperature_query());
  }
}

TEST_F(RangeCheckTest, UsesTheTemperatureTheInstrumentReports) {
  // Two points: 20 dB at 25 degrees, 10 dB at 35; at 30 degrees the limit is 15 dB.
  install_levels(rc_.context, {2500, 3500}, {flat_row(kGrid, 2000), flat_row(kGrid, 1000)},
                 {flat_row(kGrid, -12000), flat_row(kGrid, -12000)});
  rc_.bus->default_query_reply = {ZR_OK, temperature_reply(3000), -1};
  EXPECT_EQ(output_level_range_check(rc_.context, 300, 300, 15.0f, 15.0f), ZR_OK);
  EXPECT_EQ(output_level_range_check(rc_.context, 300, 300, 15.01f, 15.01f), ZR_LEVEL_OUT_OF_RANGE);
  // Below freezing the same signed arithmetic applies: points at -10 and 0 degrees.
  install_levels(rc_.context, {-1000, 0}, {flat_row(kGrid, 1000), flat_row(kGrid, 2000)},
                 {flat_row(kGrid, -12000), flat_row(kGrid, -12000)});
  rc_.bus->default_query_reply = {ZR_OK, temperature_reply(-250), -1};
  EXPECT_EQ(output_level_range_check(rc_.context, 300, 300, 17.5f, 17.5f), ZR_OK);
  EXPECT_EQ(output_level_range_check(rc_.context, 300, 300, 17.51f, 17.51f), ZR_LEVEL_OUT_OF_RANGE);
}

TEST_F(RangeCheckTest, CalibrationModeSkipsTheCheckWithoutAQuery) {
  // With cal_mode set, even 99 dB is expected to pass and nothing reaches the bus.
  rc_.context.cal_mode = 1;
  EXPECT_EQ(output_level_range_check(rc_.context, 300, 300, 99.0f, 99.0f), ZR_OK);
  EXPECT_TRUE(rc_.bus->calls.empty());
}

TEST_F(RangeCheckTest, AFailedTemperatureQueryIsReturned) {
  // The bus failure is expected to come back as ZR_TRANSPORT_FAILED rather than as the bus's own
  // code.
  rc_.bus->default_query_reply = {ZR_BUS_USB_TRANSFER_FAILED, {}, -1};
  EXPECT_EQ(output_level_range_check(rc_.context, 300, 300, 0.0f, 0.0f), ZR_TRANSPORT_FAILED);
}

TEST_F(RangeCheckTest, WithoutTablesTheTemperatureIsStillQueriedAndTheLevelPasses) {
  // Emptying the tables leaves level_range with no result, and the check is expected to pass any
  // level.
  rc_.context.open_tables = {};
  EXPECT_EQ(output_level_range_check(rc_.context, 300, 300, 99.0f, 99.0f), ZR_OK);
  // The temperature is still queried exactly once before the missing tables let the level through.
  EXPECT_EQ(rc_.bus->queried(), std::vector<std::vector<std::uint8_t>>{temperature_query()});
  // With no tables, a failed query still turns the result into ZR_TRANSPORT_FAILED.
  rc_.bus->default_query_reply = {ZR_BUS_USB_TRANSFER_FAILED, {}, -1};
  EXPECT_EQ(output_level_range_check(rc_.context, 300, 300, 99.0f, 99.0f), ZR_TRANSPORT_FAILED);
}

}  // namespace
}  // namespace zr
