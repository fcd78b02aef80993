/*
 * Builds the simulated instrument's default configuration and encodes the calibration tables it
 * serves as little-endian byte strings. default_tables lays down one frequency segment, one
 * temperature point and an upper and a lower level row for that point. set_level_calibration later
 * swaps the temperature list and level rows for caller-given points but keeps the segment, so
 * every row still spans the same frequency grid.
 */
#include "sim/instrument_config.hpp"

#include <algorithm>
#include <utility>

#include "platform/le_codec.hpp"

namespace zr::sim {
namespace {

constexpr std::int64_t kSegmentStart = 100'000'000;    // 100 MHz
constexpr std::int64_t kSegmentStop = 6'000'000'000;   // 6 GHz
constexpr std::int64_t kSegmentStep = 100'000'000;
constexpr std::size_t kSegmentSize = 48;
// The grid runs 100 MHz to 6 GHz in 100 MHz steps: (6e9 - 1e8) / 1e8 + 1 = 60 points, so each
// level row is 60 u16 values, 120 bytes.
constexpr std::size_t kGridPoints = (kSegmentStop - kSegmentStart) / kSegmentStep + 1;
constexpr std::int16_t kTablePointTemperature = 2500;
constexpr std::int16_t kUpperLevel = 2000;    // hundredths of a dB
constexpr std::int16_t kLowerLevel = -12000;

void put_i64(LeWriter& out, std::int64_t value) { out.u64(static_cast<std::uint64_t>(value)); }

// Every grid point gets the same level. A negative level goes in as its two's-complement bits,
// e.g. -12000 is stored as 0xD120.
std::vector<std::uint8_t> level_row(std::int16_t level) {
  std::vector<std::uint8_t> row;
  LeWriter out(row);
  for (std::size_t i = 0; i < kGridPoints; ++i) out.u16(static_cast<std::uint16_t>(level));
  return row;
}

StoredTable table_of(std::uint8_t kind, std::vector<std::uint8_t> data) {
  StoredTable table;
  table.kind = kind;
  table.data = std::move(data);
  return table;
}

std::vector<StoredTable> default_tables() {
  std::vector<std::uint8_t> segment;
  LeWriter out(segment);
  // The segment layout is start, stop, eight zero bytes and step, each 64 bits, then 16 zero bytes
  // that pad the record to kSegmentSize.
  put_i64(out, kSegmentStart);
  put_i64(out, kSegmentStop);
  out.zeros(8);
  put_i64(out, kSegmentStep);
  out.zeros(kSegmentSize - 32);

  std::vector<std::uint8_t> temperatures;
  // The table is a count byte followed by one u16 temperature per point; here that is one point at
  // 2500, i.e. 25.00 degrees.
  LeWriter(temperatures).u8(1).u16(static_cast<std::uint16_t>(kTablePointTemperature));

  std::vector<StoredTable> tables;
  tables.push_back(table_of(2, std::move(segment)));
  tables.push_back(table_of(0, std::move(temperatures)));
  tables.push_back(table_of(1, level_row(kUpperLevel)));
  tables.push_back(table_of(3, level_row(kLowerLevel)));
  return tables;
}

}  // namespace

void set_level_calibration(InstrumentConfig& config,
                           const std::vector<LevelCalibrationPoint>& points) {
  // Kinds 0, 1 and 3 are dropped first, so repeated calls replace the rows instead of piling them
  // up. The kind 2 segment and any other kinds stay.
  std::erase_if(config.tables, [](const StoredTable& table) {
    return table.kind == 0 || table.kind == 1 || table.kind == 3;
  });
  std::vector<std::uint8_t> temperatures;
  LeWriter out(temperatures);
  // The point count takes a single byte. An empty list gives a lone zero byte and no level rows.
  // Temperatures keep the caller's order and are not sorted.
  out.u8(static_cast<std::uint8_t>(points.size()));
  for (const LevelCalibrationPoint& point : points) {
    out.u16(static_cast<std::uint16_t>(point.temperature));
  }
  config.tables.push_back(table_of(0, std::move(temperatures)));
  // Row index i ties each upper and lower row to the i-th temperature in the kind 0 list, so both
  // loops must walk the points in the same order.
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    config.tables.push_back(table_of(1, level_row(points[i].upper)));
    config.tables.back().index = index;
    config.tables.push_back(table_of(3, level_row(points[i].lower)));
    config.tables.back().index = index;
  }
}

InstrumentConfig default_instrument_config() {
  InstrumentConfig config;
  // Under the bit layout given for mcu_version, 0x00010200 reads as version 1.2.0.
  config.identity = {.model = 132,
                     .uid_low = 0x0123456789abcdefull,
                     .uid_high = 0x00c0ffeeu,
                     .info_word = 1,
                     .mcu_version = 0x00010200,
                     .fpga_version = 0x00020301,
                     .aux1 = 0,
                     .aux2 = 0,
                     .aux3 = 0};
  // 3125 hundredths of a degree is 31.25 degrees.
  config.temperature_raw = 3125;
  config.gnss = {.value1 = 31.2304f,
                 .value2 = 121.4737f,
                 .fix = 3,
                 .value3 = 12,
                 .b1 = 9,
                 .b2 = 7,
                 .b3 = 1,
                 .b4 = 2,
                 // 2023-03-01 12:34:56
                 .datetime = (std::uint64_t{10323} << 32) | 123456u,
                 .counter = 25'000'000};
  config.clock = {.source = 0, .frequency = 10e6, .output = 1};
  config.clock_monitor = {.count = 10'000'000, .edges = 0};
  // Four rails in millivolts: 12 V, 5 V, 3.3 V, 1.8 V.
  std::vector<std::uint8_t> supply;
  // Four u32 values make exactly the 16 bytes of supply, which the copy below depends on.
  LeWriter(supply).u32(12000).u32(5000).u32(3300).u32(1800);
  std::copy(supply.begin(), supply.end(), config.supply.begin());
  config.iq_cal_loaded = true;
  config.rf_cal_loaded = true;
  config.tables = default_tables();
  return config;
}

}  // namespace zr::sim
