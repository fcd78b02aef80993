// Acknowledged and chunked sends on a fake clock: attempts, windows, back-off and the chunk layout.
#include <gtest/gtest.h>

#include <sstream>

#include "device/device_text.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "protocol/frame_checksum.hpp"
#include "protocol/opcodes.hpp"
#include "tests/support/cal_test_folder.hpp"
#include "tests/support/recording_bus.hpp"
#include "tests/support/sealed_frame.hpp"

using namespace std::chrono_literals;

namespace zr {
namespace {

using testing::BusReply;
using testing::RecordingBus;
using testing::sealed;

// Tests DeviceContext::send_acknowledged and send_chunked against a recording bus, with a fake
// clock and a captured console installed for each test. A send writes the sealed frame and then
// polls with the ready query. By default the bus answers mcu_ready 0, and ready_after_polls or a
// custom handler decides when it answers 1. The tests fix eleven write attempts before giving up,
// a one-second polling window per attempt, a 5 ms pause and a console line after each failed poll,
// and an immediate stop when a write fails. The chunk tests check a 238-byte payload with a 16-bit
// sequence number at offset 8 and the payload from offset 10.
BusReply ready_reply(std::uint8_t mcu_ready) {
  BusReply reply;
  reply.bytes = {1, mcu_ready, 1};
  return reply;
}

// The line printed once for each failed poll; the tests compare whole console text against repeats
// of it.
const std::string kNotRespondingLine = std::string(kMcuNotResponding) + "\n";

class AcknowledgedSendTest : public ::testing::Test {
 protected:
  // Installing clock and console in the initializer list keeps them active for the whole test; the
  // default reply of mcu_ready 0 means no write is acknowledged unless a test says so.
  AcknowledgedSendTest() : installed_clock_(clock_), installed_console_(console_text_) {
    bus_.default_query_reply = ready_reply(0);
  }

  // Answers mcu_ready 1 on the nth poll after each write (1 = the first poll).
  void ready_after_polls(int n) {
    // Counts recorded calls from the newest back to the latest write, so the count restarts after
    // every write; with n = 3 the polls after a write get 0, 0, then 1.
    bus_.query_handler = [this, n](std::span<const std::uint8_t>) {
      int polls_since_write = 0;
      for (auto it = bus_.calls.rbegin(); it != bus_.calls.rend(); ++it) {
        if (it->kind == RecordingBus::Kind::kWrite) break;
        ++polls_since_write;
      }
      return ready_reply(polls_since_write >= n ? 1 : 0);
    };
  }

  // Declared before installed_clock_ because members are built in declaration order and the scoped
  // install is handed this clock; console_text_ precedes installed_console_ for the same reason.
  FakeClock clock_{10ms};  // every reading moves on, so the polling loop meets its window
  ScopedClock installed_clock_;
  std::ostringstream console_text_;
  ScopedConsole installed_console_;
  testing::CalTestFolder folder_;
  testing::RecordingContext rc_;
  DeviceContext& context_ = rc_.context;
  RecordingBus& bus_ = *rc_.bus;
};

TEST_F(AcknowledgedSendTest, WritesTheSealedFrameThenPollsUntilReady) {
  ready_after_polls(3);
  CommandFrame frame(kOpCalRfHeader);
  set_frame_u32(frame, 8, 0x01020304);
  EXPECT_EQ(context_.send_acknowledged(frame), ZR_OK);

  // One write followed by three polls, the third of which answers ready.
  ASSERT_EQ(bus_.calls.size(), 4u);
  EXPECT_EQ(bus_.calls[0].kind, RecordingBus::Kind::kWrite);
  EXPECT_EQ(bus_.calls[0].out,
            sealed(kOpCalRfHeader, [](CommandFrame& f) { set_frame_u32(f, 8, 0x01020304); }));
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(bus_.calls[i].kind, RecordingBus::Kind::kQuery);
    EXPECT_EQ(bus_.calls[i].out, sealed(kOpQueryReady));
  }
  // The polling loop moves on by reading the clock, not by sleeping.
  EXPECT_EQ(clock_.sleep_count(), 0u);  // polling does not pause
  EXPECT_EQ(console_text_.str(), "");
}

TEST_F(AcknowledgedSendTest, NoAcknowledgementGivesUpAfterElevenOneSecondWindows) {
  CommandFrame frame(kOpCalIqHeader);
  EXPECT_EQ(context_.send_acknowledged(frame), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(bus_.count(RecordingBus::Kind::kWrite), 11u);
  // Each window lasts 1 s of clock time, read in 10 ms steps.
  EXPECT_GE(clock_.elapsed(), 11s);
  // Allows up to 50 ms of overshoot per window, since the last clock reading in a window can pass
  // the one-second mark.
  EXPECT_LT(clock_.elapsed(), 11s + 11 * 50ms);
  EXPECT_EQ(clock_.sleep_count(), 0u);
  EXPECT_EQ(console_text_.str(), "");
}

TEST_F(AcknowledgedSendTest, FailedPollBacksOffPrintsAndWritesAgain) {
  // The first poll gets no Ethernet reply and the second answers ready, so exactly one back-off
  // and one rewrite are expected.
  bus_.query_replies.push_back({ZR_BUS_ETH_NO_REPLY, {}, -1});
  bus_.query_replies.push_back(ready_reply(1));
  CommandFrame frame(kOpCalIqHeader);
  EXPECT_EQ(context_.send_acknowledged(frame), ZR_OK);
  EXPECT_EQ(bus_.count(RecordingBus::Kind::kWrite), 2u);
  EXPECT_EQ(clock_.sleep_count(), 1u);
  // A single 5 ms pause follows the failed poll.
  EXPECT_EQ(clock_.total_slept(), 5ms);
  EXPECT_EQ(console_text_.str(), kNotRespondingLine);
  // UTF-8 on the console.
  EXPECT_EQ(
      kNotRespondingLine,
      "MCU\xe6\x9c\xaa\xe5\x93\x8d\xe5\xba\x94\xef\xbc\x8c\xe7\xad\x89\xe5\xbe\x85\xe4\xb8\xad\n");
}

TEST_F(AcknowledgedSendTest, EveryPollFailingEndsAfterElevenAttempts) {
  bus_.default_query_reply = {ZR_BUS_ETH_NO_REPLY, {}, -1};
  CommandFrame frame(kOpCalIqHeader);
  EXPECT_EQ(context_.send_acknowledged(frame), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(bus_.count(RecordingBus::Kind::kWrite), 11u);
  EXPECT_EQ(bus_.count(RecordingBus::Kind::kQuery), 11u);
  // Each of the eleven failed polls is followed by one 5 ms pause.
  EXPECT_EQ(clock_.total_slept(), 11 * 5ms);
  std::string expected;
  for (int i = 0; i < 11; ++i) expected += kNotRespondingLine;
  EXPECT_EQ(console_text_.str(), expected);
}

TEST_F(AcknowledgedSendTest, FailedWriteEndsAtOnce) {
  bus_.default_write_status = ZR_BUS_USB_TRANSFER_FAILED;
  CommandFrame frame(kOpCalIqHeader);
  EXPECT_EQ(context_.send_acknowledged(frame), ZR_TRANSPORT_FAILED);
  // Only the write is recorded; no poll follows a failed write.
  EXPECT_EQ(bus_.calls.size(), 1u);
}

TEST_F(AcknowledgedSendTest, ClampInsideACalibrationTransferFailsBeforeAnythingIsSent) {
  // The frequency set at offset 16 is 7e9, above the max of 6e9 written here, so the send is
  // refused before the bus sees any write or query.
  folder_.write_limits("[TX_FREQ_FIXED]\nmin=9000\nmax=6000000000\n");
  CommandFrame frame(kOpTxConfigFfm);
  set_frame_f64(frame, 16, 7e9);
  EXPECT_EQ(context_.send_acknowledged(frame), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(bus_.count(RecordingBus::Kind::kQuery), 0u);
  EXPECT_EQ(bus_.count(RecordingBus::Kind::kWrite), 0u);
}

// Bytes i*7+1 truncated to 8 bits, so each chunk carries content that differs from its neighbours.
std::vector<std::uint8_t> pattern(std::size_t length) {
  std::vector<std::uint8_t> data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return data;
}

TEST_F(AcknowledgedSendTest, ChunksCarrySequenceAndZeroPaddedPayload) {
  ready_after_polls(1);
  // Lengths sit on both sides of one and two chunk sizes (237, 238, 239, 476, 477); length 0 gives
  // no chunk and 3128 gives 14.
  for (std::size_t length : {0u, 1u, 237u, 238u, 239u, 476u, 477u, 3128u}) {
    SCOPED_TRACE(length);
    bus_.calls.clear();
    const std::vector<std::uint8_t> data = pattern(length);
    CommandFrame frame(kOpCalStrategyTable);
    set_frame_u8(frame, 1, 0x77);  // header bytes outside the chunk fields stay
    set_frame_u32(frame, 248, 0x11223344);
    set_frame_u16(frame, 10, 0xFFFF);  // stale payload is cleared
    ASSERT_EQ(context_.send_chunked(frame, data), ZR_OK);

    // Ceiling division by 238: 239 gives 476 / 238 = 2 chunks, 238 gives 1, and 0 gives 0.
    const std::size_t chunks = (length + 237) / 238;
    const auto written = bus_.written();
    ASSERT_EQ(written.size(), chunks);
    for (std::size_t k = 0; k < chunks; ++k) {
      const auto expected = sealed(kOpCalStrategyTable, [&](CommandFrame& f) {
        set_frame_u8(f, 1, 0x77);
        set_frame_u32(f, 248, 0x11223344);
        set_frame_u16(f, 8, static_cast<std::uint16_t>(k));
        // Bytes past the end of the data stay zero in the expected frame, which is the padding the
        // send must produce.
        for (std::size_t i = 0; i < 238 && k * 238 + i < length; ++i) {
          f.bytes[10 + i] = data[k * 238 + i];
        }
      });
      // Each chunk is compared in full, so the kept header bytes at offsets 1 and 248 and the
      // cleared stale payload are checked too.
      EXPECT_EQ(written[k], expected) << "chunk " << k;
    }
  }
}

TEST_F(AcknowledgedSendTest, ChunkNotAcknowledgedStopsTheTransfer) {
  // The first chunk is confirmed at once, the second never.
  bus_.query_handler = [this](std::span<const std::uint8_t>) {
    // Ready is answered only while exactly one write has been recorded, so the first chunk
    // succeeds and every write of the second chunk goes unanswered.
    return ready_reply(bus_.count(RecordingBus::Kind::kWrite) == 1 ? 1 : 0);
  };
  CommandFrame frame(kOpCalRfData);
  EXPECT_EQ(context_.send_chunked(frame, pattern(std::size_t{238} * 3)), ZR_TRANSPORT_FAILED);
  const auto written = bus_.written();
  // The first chunk plus eleven attempts at the second, each carrying sequence number 1 in byte 8;
  // the third chunk is never sent.
  ASSERT_EQ(written.size(), 1u + 11u);
  for (std::size_t i = 1; i < written.size(); ++i) EXPECT_EQ(written[i][8], 1) << i;
}

TEST_F(AcknowledgedSendTest, MoreChunksThanTheSequenceFieldCountsAreRefused) {
  // 65536 chunks of 238 bytes fill the 16-bit sequence; one byte more would need chunk 65537, so
  // the transfer is refused before any bus call.
  const std::vector<std::uint8_t> data(65536u * 238u + 1u, 0);
  CommandFrame frame(kOpCalRfData);
  EXPECT_EQ(context_.send_chunked(frame, data), ZR_TRANSPORT_FAILED);
  EXPECT_TRUE(bus_.calls.empty());
}

}  // namespace
}  // namespace zr
