/*
 * Rebuilds the calibration tables from the frames of a download. CalibrationStore::take sorts each
 * frame by its opcode byte, keeps the direction byte and the two header frames whole, and hands
 * chunk frames to take_chunk, which writes each chunk at its sequence's place in its table. The
 * record's accessors then cut the tables to lengths fixed in constants or read from the stored
 * headers, so trimming only happens when a table is asked for.
 */
#include "sim/calibration_store.hpp"

#include <algorithm>

#include "protocol/calibration_tables.hpp"
#include "protocol/command_fields.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/opcodes.hpp"

namespace zr::sim {
namespace {

// Places the chunk by sequence: sequence 2 fills bytes 2×kSize up to 3×kSize, zero-filling any
// earlier chunk not yet seen, and a repeated sequence overwrites its earlier copy.
void take_chunk(ChunkedTable& table, std::span<const std::uint8_t> frame) {
  const std::size_t sequence = load_u16(frame.data() + fields::chunk::kSequence);
  // The 16-bit sequence bounds a table to 65536 chunks (about 15 MiB).
  const std::size_t end = (sequence + 1) * fields::chunk::kSize;
  // Chunk 0 begins a new transfer of the table.
  if (sequence == 0) table.bytes.clear();
  // Only grows, so a lower sequence arriving after a higher one keeps the larger size.
  if (table.bytes.size() < end) table.bytes.resize(end, 0);
  std::copy_n(frame.data() + fields::chunk::kData, fields::chunk::kSize,
              table.bytes.begin() + static_cast<std::ptrdiff_t>(sequence * fields::chunk::kSize));
  ++table.frames;
}

}  // namespace

std::uint32_t ChunkedTable::chunks() const {
  return static_cast<std::uint32_t>(bytes.size() / fields::chunk::kSize);
}

std::vector<std::uint8_t> ChunkedTable::first(std::size_t length) const {
  return {bytes.begin(),
          bytes.begin() + static_cast<std::ptrdiff_t>(std::min(length, bytes.size()))};
}

std::vector<std::uint8_t> CalibrationRecord::strategy_table() const {
  return strategy.first(kStrategyTableBytes);
}

std::vector<std::uint8_t> CalibrationRecord::freq_cal_block() const {
  return freq_cal.first(kFreqCalBlockBytes);
}

std::vector<std::uint8_t> CalibrationRecord::rf_table() const {
  // A header never received, or of the wrong size, yields an empty table.
  if (rf_header.size() != kFrameSize) return {};
  // The point count is a single byte and the columns a 32-bit field; 4 points by 3 columns ask for
  // 24 bytes, and first() returns fewer when fewer arrived.
  const std::size_t points = rf_header[fields::rf_header::kPointCount];
  const std::size_t columns = load_u32(rf_header.data() + fields::rf_header::kColumns);
  return rf_data.first(points * columns * sizeof(std::int16_t));
}

std::vector<std::uint8_t> CalibrationRecord::iq_table() const {
  if (iq_header.size() != kFrameSize) return {};
  const std::size_t entries = load_u32(iq_header.data() + fields::iq_header::kEntries);
  return iq_data.first(entries * kIqEntryBytes);
}

void CalibrationStore::take(std::span<const std::uint8_t> frame) {
  // Frames of any other size are dropped without effect.
  if (frame.size() != kFrameSize) return;
  switch (frame[0]) {
    case kOpCalDownloadDirection:
      record_.direction = frame[fields::cal_direction::kDirection];
      break;
    case kOpCalStrategyTable:
      take_chunk(record_.strategy, frame);
      break;
    case kOpCalFreqTable:
      take_chunk(record_.freq_cal, frame);
      break;
    case kOpCalRfHeader:
      record_.rf_header.assign(frame.begin(), frame.end());
      break;
    case kOpCalRfData:
      take_chunk(record_.rf_data, frame);
      break;
    case kOpCalIqHeader:
      record_.iq_header.assign(frame.begin(), frame.end());
      break;
    case kOpCalIqData:
      take_chunk(record_.iq_data, frame);
      break;
    default:
      break;
  }
}

}  // namespace zr::sim
