/*
 * Serializes the calibration tables into byte buffers by writing each field at its offsetof
 * position through the little-endian store helpers. The output therefore follows the declared
 * layout, not the host's byte order. Buffers start zeroed and every array slot is written,
 * including rows and segments beyond the counts.
 */
#include "calfile/cal_table_bytes.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "platform/le_codec.hpp"

namespace zr {
namespace {

void store_i16(std::uint8_t* at, std::int16_t value) {
  store_u16(at, static_cast<std::uint16_t>(value));
}
// Writes the 64-bit value as two 32-bit words, low word first, giving 8 bytes in little-endian
// order.
void store_i64(std::uint8_t* at, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  store_u32(at, static_cast<std::uint32_t>(bits));
  store_u32(at + 4, static_cast<std::uint32_t>(bits >> 32));
}

}  // namespace

std::array<std::uint8_t, kStrategyTableBytes> strategy_table_bytes(const StrategyTable& table) {
  std::array<std::uint8_t, kStrategyTableBytes> bytes{};
  std::uint8_t* at = bytes.data();
  at[offsetof(StrategyTable, strategy_count)] = table.strategy_count;
  at[offsetof(StrategyTable, segment_count)] = table.segment_count;
  std::copy(table.strategy.begin(), table.strategy.end(), at + offsetof(StrategyTable, strategy));
  // The float is sent as its bit pattern, not converted to an integer.
  store_u32(at + offsetof(StrategyTable, strategy_param),
            std::bit_cast<std::uint32_t>(table.strategy_param));
  std::copy(table.zero_a.begin(), table.zero_a.end(), at + offsetof(StrategyTable, zero_a));
  for (std::size_t s = 0; s < table.segments.size(); ++s) {
    const FreqSegment& segment = table.segments[s];
    // Segment s starts at byte 1456 + 48·s, so segment 2 starts at 1552.
    std::uint8_t* record = at + offsetof(StrategyTable, segments) + s * kFreqSegmentBytes;
    store_i64(record + offsetof(FreqSegment, start), segment.start);
    store_i64(record + offsetof(FreqSegment, stop), segment.stop);
    std::copy(segment.reserved_a.begin(), segment.reserved_a.end(),
              record + offsetof(FreqSegment, reserved_a));
    store_i64(record + offsetof(FreqSegment, step), segment.step);
    std::copy(segment.reserved_b.begin(), segment.reserved_b.end(),
              record + offsetof(FreqSegment, reserved_b));
  }
  std::copy(table.zero_b.begin(), table.zero_b.end(), at + offsetof(StrategyTable, zero_b));
  return bytes;
}

std::array<std::uint8_t, kFreqCalBlockBytes> freq_cal_block_bytes(const FreqCalBlock& block) {
  std::array<std::uint8_t, kFreqCalBlockBytes> bytes{};
  std::uint8_t* at = bytes.data();
  at[offsetof(FreqCalBlock, row_count)] = block.row_count;
  at[offsetof(FreqCalBlock, zero_a)] = block.zero_a;
  // All kFreqCalRows entries are written, not just row_count, so unused rows carry whatever the
  // block holds.
  for (std::size_t i = 0; i < kFreqCalRows; ++i) {
    store_i16(at + offsetof(FreqCalBlock, row_value) + 2 * i, block.row_value[i]);
  }
  at[offsetof(FreqCalBlock, column_count)] = block.column_count;
  at[offsetof(FreqCalBlock, zero_b)] = block.zero_b;
  for (std::size_t i = 0; i < kFreqCalRows; ++i) {
    for (std::size_t j = 0; j < kFreqCalColumns; ++j) {
      // Gives the row-major cell offset in bytes. Row 1, column 3 gives 2·(10+3) = 26, which puts
      // the table_a cell at byte 46 and the table_b cell at byte 206.
      const std::size_t cell = 2 * (i * kFreqCalColumns + j);
      store_i16(at + offsetof(FreqCalBlock, table_a) + cell, block.table_a[i][j]);
      store_i16(at + offsetof(FreqCalBlock, table_b) + cell, block.table_b[i][j]);
    }
  }
  return bytes;
}

std::vector<std::uint8_t> rf_data_bytes(const RfCalTable& rf) {
  // Entry i lands at bytes 2i and 2i+1, keeping the vector's point-major order.
  std::vector<std::uint8_t> bytes(rf.rf_data.size() * sizeof(std::int16_t));
  for (std::size_t i = 0; i < rf.rf_data.size(); ++i)
    store_i16(bytes.data() + 2 * i, rf.rf_data[i]);
  return bytes;
}

std::vector<std::uint8_t> iq_data_bytes(const IqCalTable& iq) {
  std::vector<std::uint8_t> bytes(iq.iq_data.size() * kIqEntryBytes);
  for (std::size_t i = 0; i < iq.iq_data.size(); ++i) {
    // Record i starts at byte 8i, so record 3 starts at 24. Its fields go at their IqEntry
    // offsets.
    std::uint8_t* record = bytes.data() + i * kIqEntryBytes;
    store_i16(record + offsetof(IqEntry, c), iq.iq_data[i].c);
    store_i16(record + offsetof(IqEntry, d), iq.iq_data[i].d);
    store_i16(record + offsetof(IqEntry, a), iq.iq_data[i].a);
    store_i16(record + offsetof(IqEntry, b), iq.iq_data[i].b);
  }
  return bytes;
}

}  // namespace zr
