// Paged table reads: the page frames sent and every consistency check of the replies.
#include <gtest/gtest.h>

#include "protocol/frame_checksum.hpp"
#include "protocol/opcodes.hpp"
#include "tests/support/recording_bus.hpp"
#include "tests/support/sealed_frame.hpp"

namespace zr {
namespace {

using testing::BusReply;
using testing::RecordingBus;

// Builds one 256-byte page reply: the page count goes at bytes 0-1 and the page number at bytes
// 2-3, both written with store_u16. Byte 4 holds the count of valid bytes, and the payload starts
// at byte 5. The loop stops at byte 255, so a claimed count above 251 still fits the buffer. For
// example, valid=255 writes only 251 payload bytes, yet byte 4 still says 255.
BusReply page_reply(std::uint16_t count, std::uint16_t page, std::uint8_t valid,
                    std::uint8_t fill) {
  BusReply reply;
  reply.bytes.assign(256, 0);
  store_u16(reply.bytes.data(), count);
  store_u16(reply.bytes.data() + 2, page);
  reply.bytes[4] = valid;
  // Payload bytes count up from fill, so valid=3, fill=0x10 puts 0x10, 0x11, 0x12 at bytes 5..7;
  // the uint8_t cast wraps past 0xFF.
  for (std::size_t i = 0; i < valid && 5 + i < 256; ++i) {
    reply.bytes[5 + i] = static_cast<std::uint8_t>(fill + i);
  }
  return reply;
}

// The exact read-table frame the context must write for one page, sealed by testing::sealed: kind
// goes at offset 8, table index at offset 10 and page number at offset 12.
std::vector<std::uint8_t> page_request(std::uint8_t kind, std::uint16_t index, std::uint16_t page) {
  return testing::sealed(kOpReadTable, [&](CommandFrame& frame) {
    set_frame_u8(frame, 8, kind);
    set_frame_u16(frame, 10, index);
    set_frame_u16(frame, 12, page);
  });
}

class TableReadTest : public ::testing::Test {
 protected:
  testing::RecordingContext rc_;
  DeviceContext& context_ = rc_.context;
  RecordingBus& bus_ = *rc_.bus;
};

// The first reply's page count of 1 must end the read after page 0, so the second queued reply is
// left unread.
TEST_F(TableReadTest, PageCountOfOneReadsOnePage) {
  bus_.read_replies.push_back(page_reply(1, 0, 3, 0x10));
  bus_.read_replies.push_back(page_reply(1, 1, 3, 0x20));  // must not be asked for
  std::vector<std::uint8_t> table;
  EXPECT_EQ(context_.read_table(2, 0x0102, table), ZR_OK);
  EXPECT_EQ(table, (std::vector<std::uint8_t>{0x10, 0x11, 0x12}));
  // Exactly one write of the page 0 request and one read with 256 bytes of room; a third call
  // would mean page 1 was requested.
  ASSERT_EQ(bus_.calls.size(), 2u);
  EXPECT_EQ(bus_.calls[0].out, page_request(2, 0x0102, 0));
  EXPECT_EQ(bus_.calls[1].kind, RecordingBus::Kind::kRead);
  EXPECT_EQ(bus_.calls[1].in_room, 256u);
}

// Page counts agree across the three replies and each page number matches its request, so all
// three payloads (251 + 251 + 2 bytes) are appended after the byte already in the table.
TEST_F(TableReadTest, PagesAreRequestedInOrderAndAppended) {
  bus_.read_replies.push_back(page_reply(3, 0, 251, 0));
  bus_.read_replies.push_back(page_reply(3, 1, 251, 100));
  bus_.read_replies.push_back(page_reply(3, 2, 2, 200));
  std::vector<std::uint8_t> table{0xEE};
  EXPECT_EQ(context_.read_table(1, 5, table), ZR_OK);
  ASSERT_EQ(table.size(), 1u + 251u + 251u + 2u);
  // The trace follows from the one existing byte: page 0 fills indices 1..251 with 0..250, page 1
  // starts at 252 with fill 100, and page 2 starts at 1 + 502 = 503 with 200, 201.
  EXPECT_EQ(table[0], 0xEE);
  EXPECT_EQ(table[1], 0);
  EXPECT_EQ(table[251], 250);
  EXPECT_EQ(table[252], 100);
  EXPECT_EQ(table[503], 200);
  EXPECT_EQ(table[504], 201);
  const auto requests = bus_.written();
  ASSERT_EQ(requests.size(), 3u);
  for (std::uint16_t page = 0; page < 3; ++page) {
    EXPECT_EQ(requests[page], page_request(1, 5, page)) << page;
  }
}

// One malformed-reply case: the replies queued for reads, the status every write returns, and how
// many reads must have been made when the call gives up.
struct PageErrorCase {
  const char* name;
  std::vector<BusReply> replies;
  std::int32_t write_status;
  std::size_t reads_made;
};

// Every case must return ZR_TRANSPORT_FAILED and leave {1, 2} untouched, so pages read before the
// failure must not be appended. reads_made pins where the check fires: 0 when the request write
// fails, 2 when only the second page is wrong.
TEST_F(TableReadTest, InconsistentPagesFailAndLeaveTheTableAsItWas) {
  BusReply short_read = page_reply(1, 0, 3, 0);
  // Same payload as a good page, but the bus reports 255 bytes moved instead of the 256 read_table
  // asks for.
  short_read.reported_length = 255;
  BusReply failed_read = page_reply(1, 0, 3, 0);
  failed_read.status = ZR_BUS_USB_TRANSFER_FAILED;
  const PageErrorCase cases[] = {
      {"first_reply_carries_page_1", {page_reply(2, 1, 3, 0)}, ZR_OK, 1},
      {"later_reply_carries_the_wrong_page",
       {page_reply(3, 0, 3, 0), page_reply(3, 2, 3, 0)},
       ZR_OK,
       2},
      {"more_than_251_valid_bytes", {page_reply(1, 0, 252, 0)}, ZR_OK, 1},
      {"later_page_with_too_many_bytes",
       {page_reply(2, 0, 3, 0), page_reply(2, 1, 255, 0)},
       ZR_OK,
       2},
      {"read_shorter_than_256", {short_read}, ZR_OK, 1},
      {"read_fails", {failed_read}, ZR_OK, 1},
      {"write_fails", {page_reply(1, 0, 3, 0)}, ZR_BUS_USB_TRANSFER_FAILED, 0},
      {"page_count_zero", {page_reply(0, 0, 3, 0)}, ZR_OK, 1},
      {"page_count_changes", {page_reply(2, 0, 3, 0), page_reply(5, 1, 3, 0)}, ZR_OK, 2},
  };
  for (const PageErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's bus is shared by all cases in the loop, so recorded calls, queued replies and
    // the write status are reset each time to keep cases from leaking into each other.
    bus_.calls.clear();
    bus_.read_replies.assign(c.replies.begin(), c.replies.end());
    bus_.default_write_status = c.write_status;
    std::vector<std::uint8_t> table{1, 2};
    EXPECT_EQ(context_.read_table(0, 0, table), ZR_TRANSPORT_FAILED);
    EXPECT_EQ(table, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(bus_.count(RecordingBus::Kind::kRead), c.reads_made);
  }
}

}  // namespace
}  // namespace zr
