// The simulated instrument's calibration memory: chunks assembled in sequence order, a chunk
// sent again replacing its copy, chunk 0 starting the table anew, and the tables cut to what
// their headers announce.
#include "sim/calibration_store.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/command_frame.hpp"
#include "protocol/opcodes.hpp"

namespace zr::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes chunk(std::uint8_t opcode, std::uint16_t sequence, std::uint8_t fill) {
  CommandFrame frame(opcode);
  set_frame_u16(frame, 8, sequence);
  std::fill(frame.bytes.begin() + 10, frame.bytes.begin() + 248, fill);
  return {frame.bytes.begin(), frame.bytes.end()};
}

TEST(CalibrationStore, AssemblesChunksAndCutsTablesToTheirAnnouncedLengths) {
  CalibrationStore store;
  store.take(chunk(kOpCalRfData, 0, 1));
  store.take(chunk(kOpCalRfData, 1, 2));
  store.take(chunk(kOpCalRfData, 1, 3));  // a repeat after a lost acknowledgement
  EXPECT_EQ(store.record().rf_data.chunks(), 2u);
  EXPECT_EQ(store.record().rf_data.frames, 3u);
  EXPECT_EQ(store.record().rf_data.bytes[238], 3);
  EXPECT_TRUE(store.record().rf_table().empty());  // no header yet

  CommandFrame header(kOpCalRfHeader);
  set_frame_u8(header, 8, 3);
  set_frame_u32(header, 32, 50);  // 3 x 50 entries: 300 bytes
  store.take(Bytes(header.bytes.begin(), header.bytes.end()));
  const Bytes table = store.record().rf_table();
  ASSERT_EQ(table.size(), 300u);
  EXPECT_EQ(table[237], 1);
  EXPECT_EQ(table[299], 3);

  // A new transfer starts at chunk 0 and forgets the old one.
  store.take(chunk(kOpCalRfData, 0, 9));
  EXPECT_EQ(store.record().rf_data.chunks(), 1u);

  // Chunks may arrive out of order; the gap stays zero.
  store.take(chunk(kOpCalIqData, 2, 4));
  EXPECT_EQ(store.record().iq_data.chunks(), 3u);
  EXPECT_EQ(store.record().iq_data.bytes[0], 0);
  EXPECT_EQ(store.record().iq_data.bytes[2 * 238], 4);

  CommandFrame direction(kOpCalDownloadDirection);
  set_frame_u8(direction, 8, 0);
  store.take(Bytes(direction.bytes.begin(), direction.bytes.end()));
  ASSERT_TRUE(store.record().direction.has_value());
  EXPECT_EQ(*store.record().direction, 0);
}

}  // namespace
}  // namespace zr::sim
