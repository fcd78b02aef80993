// The MCU update against a recording bus that plays the bootloader: the frames and their
// time-outs, the image reassembled from the data frames, the waits, the transcript and every
// failure with its status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/firmware_update.hpp"
#include "protocol/frame_checksum.hpp"
#include "tests/firmware/firmware_test_support.hpp"

using namespace std::chrono_literals;

namespace zr {
namespace {

using testing::BusReply;
using testing::RecordingBus;
using Kind = RecordingBus::Kind;

// Target bytes for byte 0 of every frame. The layout cases show that a kRoot update always skips
// the first 16384 file bytes without asking the device. A kNode update first sends the 0x89
// identity query, then skips 16384 bytes below version 0x00010005 and 32768 from that version up.
constexpr std::uint8_t kRoot = 0xFC;
constexpr std::uint8_t kNode = 0xFD;
// Command bytes sit at byte 1 of a bootloader frame. serve() answers by this byte, and frames()
// filters on it.
constexpr std::uint8_t kBegin = 0x31;
constexpr std::uint8_t kErase = 0x34;
constexpr std::uint8_t kData = 0x35;
constexpr std::uint8_t kFinish = 0x33;
// The bus status that plays a failed exchange. Depending on the phase, the update turns it into
// ZR_TRANSPORT_FAILED or ZR_FW_NOT_STARTED, as the failure cases show.
constexpr std::int32_t kFail = ZR_BUS_ETH_NO_REPLY;

const std::string kReadyLine = "Ready to update MCU firmware, please wait...\n";
const std::string kEraseLine = "Erase flash, please wait...\n";
const std::string kErasedLine = "Flash erase complete...\n";

// Formats one progress field in float arithmetic as six characters and a '%', seven in all, so the
// seven backspaces in progress_text erase exactly one field. For example, 1 of 3 gives " 33.33%"
// and 3 of 3 gives "100.00%".
std::string field(std::size_t sent, std::size_t pieces) {
  char text[16];
  std::snprintf(text, sizeof text, "%6.2f%%",
                static_cast<double>(static_cast<float>(sent * 100) / static_cast<float>(pieces)));
  return text;
}

// From the erase line to the end of the progress line, after `shown` of `pieces` pieces.
std::string progress_text(std::size_t shown, std::size_t pieces) {
  // The line starts with the zero field. Each shown piece backs over it and writes the next one:
  // for shown 2 of 3 pieces, "  0.00%" is followed by " 33.33%" and then " 66.67%". With shown 0,
  // field() is never called, so pieces may be 0.
  std::string text = kEraseLine + kErasedLine + "Updating MCU Firmware...  0.00%";
  for (std::size_t i = 1; i <= shown; ++i) text += "\b\b\b\b\b\b\b" + field(i, pieces);
  return text;
}

// Scripts the bootloader's answers. The defaults acknowledge every exchange with ZR_OK and report
// version 0x00010004. Acknowledgement and exchange status are separate, so a case can refuse and
// fail at once.
struct BootloaderPlan {
  std::uint32_t mcu_version = 0x00010004;
  std::int32_t identity_status = ZR_OK;
  bool ack_begin = true;
  std::int32_t begin_status = ZR_OK;
  bool ack_erase = true;
  bool ack_data = true;
  std::int32_t data_status = ZR_OK;
  bool ack_finish = true;
  bool finish_silent = false;  // the finish exchange fails and moves nothing
  std::int32_t finish_status = ZR_OK;
};

class McuUpdateTest : public ::testing::Test, public testing::FirmwareFixture {
 protected:
  // The plan is captured by copy, so a temporary such as serve({}) stays valid for the whole run.
  // Byte 0 picks out the identity query; byte 1 picks the bootloader command.
  void serve(const BootloaderPlan& plan) {
    bus().query_handler = [plan](std::span<const std::uint8_t> frame) -> BusReply {
      // The identity reply is 128 zero bytes with the version stored at offset 12.
      if (frame[0] == 0x89) {
        std::vector<std::uint8_t> reply(128, 0);
        store_u32(reply.data() + 12, plan.mcu_version);
        return testing::reply_bytes(reply, plan.identity_status);
      }
      // The reply is 0x06 for an acknowledgement or 0x15 for a refusal, followed by two zero
      // bytes, and carries the given exchange status.
      const auto answer = [](bool ack, std::int32_t status) {
        return testing::reply_bytes(ack ? std::vector<std::uint8_t>{0x06, 0, 0}
                                        : std::vector<std::uint8_t>{0x15, 0, 0},
                                    status);
      };
      switch (frame[1]) {
        case kBegin: return answer(plan.ack_begin, plan.begin_status);
        // The erase exchange itself never fails here; only its acknowledgement can be withheld.
        case kErase: return answer(plan.ack_erase, ZR_OK);
        case kData: return answer(plan.ack_data, plan.data_status);
        case kFinish:
          if (plan.finish_silent) return testing::silent_reply();
          return answer(plan.ack_finish, plan.finish_status);
        // Unknown commands get no reply, like anything else the plan does not script.
        default: return testing::silent_reply();
      }
    };
    // Reads not scripted in read_replies go unanswered. The erase-acknowledgement tests count
    // these reads.
    bus().default_read_reply = testing::silent_reply();
  }

  std::int32_t run(std::uint8_t target, const std::string& path) {
    return update_mcu_image(context(), target, path.c_str());
  }

  // Bootloader frames (not the identity query), in order.
  std::vector<RecordingBus::Call> frames(std::uint8_t command) const {
    // Checking byte 0 keeps the identity query out, whatever its byte 1 holds.
    std::vector<RecordingBus::Call> found;
    for (const auto& call : recording.bus->calls) {
      if (call.kind == Kind::kQuery && call.out[0] != 0x89 && call.out[1] == command) {
        found.push_back(call);
      }
    }
    return found;
  }

  // Payloads run from byte 4 up to byte 252, where the checksum begins. For a 40-byte last piece,
  // bytes 4 to 43 are non-zero, the loop stops with end at 44, and 40 bytes are appended.
  std::vector<std::uint8_t> reassembled() const {
    std::vector<std::uint8_t> image;
    for (const auto& call : frames(kData)) {
      // The payload length is not on the wire; the test images hold no zero byte, so a
      // payload ends at the last non-zero byte.
      std::size_t end = 252;
      while (end > 4 && call.out[end - 1] == 0) --end;
      image.insert(image.end(), call.out.begin() + 4, call.out.begin() + end);
    }
    return image;
  }
};

// Pattern bytes without zeros, so that reassembled() finds each payload's end.
std::vector<std::uint8_t> nonzero_image(std::size_t count) {
  // Any zero byte from the pattern becomes 0x5A. The image stays deterministic for the same count
  // and seed 7.
  std::vector<std::uint8_t> bytes = testing::pattern_bytes(count, 7);
  for (auto& b : bytes) b = b == 0 ? 0x5A : b;
  return bytes;
}

// Checks the frame layout: 256 bytes out with 128 bytes of reply room, target, command, two zero
// bytes, the payload from byte 4, zero padding up to byte 252, then the frame_checksum value in
// the last four bytes.
void expect_sealed_frame(const RecordingBus::Call& call, std::uint8_t target,
                         std::uint8_t command, std::size_t payload) {
  ASSERT_EQ(call.out.size(), 256u);
  ASSERT_EQ(call.in_room, 128u);
  EXPECT_EQ(call.out[0], target);
  EXPECT_EQ(call.out[1], command);
  EXPECT_EQ(call.out[2], 0);
  EXPECT_EQ(call.out[3], 0);
  // ASSERT stops at the first non-zero pad byte instead of reporting every later one.
  for (std::size_t b = 4 + payload; b < 252; ++b) ASSERT_EQ(call.out[b], 0) << "byte " << b;
  CommandFrame frame;
  std::copy(call.out.begin(), call.out.end(), frame.bytes.begin());
  EXPECT_EQ(load_u32(call.out.data() + 252), frame_checksum(frame));
}

// ---- Skips, pieces, time-outs and waits.

struct LayoutCase {
  const char* name;
  std::uint8_t target;
  std::uint32_t mcu_version;
  std::size_t file_size;
  // The number of leading file bytes that are never sent. The reassembled image must equal the
  // file from here on.
  std::size_t skip;
  // Payload lengths in order; an empty list means no data frame at all.
  std::vector<std::size_t> pieces;  // payload lengths expected; empty: computed full pieces
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class McuLayoutTest : public McuUpdateTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(McuLayoutTest, SendsTheFileAfterItsSkipInPiecesOf192) {
  const LayoutCase& c = GetParam();
  BootloaderPlan plan;
  plan.mcu_version = c.mcu_version;
  serve(plan);
  const std::vector<std::uint8_t> file = nonzero_image(c.file_size);
  ASSERT_EQ(run(c.target, folder.write("mcu.bin", file)), ZR_OK);

  // The whole conversation, in order: each exchange with its time-out, the 2000 ms transfer
  // time-out after the erase and after every piece.
  std::vector<std::pair<Kind, std::uint32_t>> expected;
  // Only a node update opens with the identity query, which has a 1000 ms time-out.
  if (c.target == kNode) expected.push_back({Kind::kQuery, 1000});
  expected.push_back({Kind::kQuery, 4000});
  expected.push_back({Kind::kQuery, 30000});
  expected.push_back({Kind::kSetTimeout, 2000});
  // Each piece is a 5000 ms exchange followed by a reset to the 2000 ms transfer time-out. The
  // finish then runs at 2000 ms.
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    expected.push_back({Kind::kQuery, 5000});
    expected.push_back({Kind::kSetTimeout, 2000});
  }
  expected.push_back({Kind::kQuery, 2000});
  std::vector<std::pair<Kind, std::uint32_t>> seen;
  for (const auto& call : bus().calls) seen.push_back({call.kind, call.timeout_ms});
  EXPECT_EQ(seen, expected);

  expect_sealed_frame(frames(kBegin).at(0), c.target, kBegin, 0);
  expect_sealed_frame(frames(kErase).at(0), c.target, kErase, 0);
  expect_sealed_frame(frames(kFinish).at(0), c.target, kFinish, 0);
  const auto data = frames(kData);
  ASSERT_EQ(data.size(), c.pieces.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    expect_sealed_frame(data[i], c.target, kData, c.pieces[i]);
  }
  // The skip is converted to a signed type for iterator arithmetic.
  EXPECT_EQ(reassembled(), std::vector<std::uint8_t>(file.begin() + static_cast<long>(c.skip),
                                                     file.end()));

  // 300 ms after the begin, 100 ms after the erase, 1 ms per piece, 3000 ms after the finish.
  EXPECT_EQ(clock.total_slept(), 3400ms + std::chrono::milliseconds(c.pieces.size()));
  // Three fixed waits plus one per piece: nine sleeps for six pieces.
  EXPECT_EQ(clock.sleep_count(), 3 + c.pieces.size());
  EXPECT_EQ(transcript(), kReadyLine + progress_text(c.pieces.size(), c.pieces.size()) + "\n");
}

// count pieces of 192 bytes, plus a final shorter piece when last is non-zero. For example, 1000
// bytes after the skip is 5 × 192 + 40, which gives full_pieces(5, 40).
std::vector<std::size_t> full_pieces(std::size_t count, std::size_t last) {
  std::vector<std::size_t> pieces(count, 192);
  if (last != 0) pieces.push_back(last);
  return pieces;
}

// Node104 sends 32768 + 1000 − 16384 = 17384 bytes, which is 90 × 192 + 104. Node105 sends 1000
// bytes, the same as the root cases. Node200 sends exactly one full piece. NodeTopBitVersion sends
// a single 40-byte piece.
INSTANTIATE_TEST_SUITE_P(
    McuImages, McuLayoutTest,
    ::testing::Values(
        LayoutCase{"RootShortLastPiece", kRoot, 0, 16384 + 1000, 16384, full_pieces(5, 40)},
        LayoutCase{"RootExactMultiple", kRoot, 0, 16384 + 3 * 192, 16384, full_pieces(3, 0)},
        // Begin, erase and finish still go out; the progress shows only its start.
        LayoutCase{"RootOnlyTheSkip", kRoot, 0, 16384, 16384, {}},
        LayoutCase{"RootIgnoresTheVersion", kRoot, 0x00020000, 16384 + 1000, 16384,
                   full_pieces(5, 40)},
        LayoutCase{"Node104", kNode, 0x00010004, 32768 + 1000, 16384, full_pieces(90, 104)},
        LayoutCase{"Node105", kNode, 0x00010005, 32768 + 1000, 32768, full_pieces(5, 40)},
        LayoutCase{"Node200", kNode, 0x00020000, 32768 + 192, 32768, full_pieces(1, 0)},
        // Compared unsigned: a version with the top bit set is above 1.0.5.
        LayoutCase{"NodeTopBitVersion", kNode, 0x80000000, 32768 + 40, 32768,
                   full_pieces(0, 40)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The erase acknowledgement.

TEST_F(McuUpdateTest, UnacknowledgedEraseIsReadTenMoreTimesThenThePiecesGoOutAnyway) {
  // 400 bytes after the skip make the pieces 192, 192 and 16, hence three data frames. Each of the
  // ten extra reads offers 128 bytes of room.
  BootloaderPlan plan;
  plan.ack_erase = false;
  serve(plan);
  ASSERT_EQ(run(kRoot, folder.write("root.bin", nonzero_image(16384 + 400))), ZR_OK);
  EXPECT_EQ(bus().count(Kind::kRead), 10u);
  EXPECT_EQ(frames(kData).size(), 3u);
  for (const auto& call : bus().calls) {
    if (call.kind == Kind::kRead) {
      EXPECT_EQ(call.in_room, 128u);
    }
  }
}

TEST_F(McuUpdateTest, LateEraseAcknowledgementEndsTheExtraReads) {
  BootloaderPlan plan;
  plan.ack_erase = false;
  serve(plan);
  // Replies are handed out in order. The third read brings 0x06, so no fourth read follows.
  bus().read_replies = {testing::silent_reply(), testing::silent_reply(),
                        testing::reply_bytes({0x06})};
  ASSERT_EQ(run(kRoot, folder.write("root.bin", nonzero_image(16384 + 400))), ZR_OK);
  EXPECT_EQ(bus().count(Kind::kRead), 3u);
}

// ---- Refused before any bootloader frame is sent.

TEST_F(McuUpdateTest, UnreadableOrTooShortFilesAreRefusedBeforeTheBegin) {
  serve({});
  // Writing a file inside "folder" creates it, so folder.file("folder") names a directory rather
  // than a file.
  folder.write("folder/inside", "");
  // The three paths are missing, a directory, and one byte short of the 16384-byte root skip.
  for (const std::string& path : {folder.file("missing.bin"), folder.file("folder"),
                                  folder.write("short.bin", nonzero_image(16383))}) {
    // Clears the console so that each path's transcript is checked on its own.
    console_text.str("");
    EXPECT_EQ(run(kRoot, path), ZR_FW_IMAGE_UNREADABLE) << path;
    // The ready line is printed before the file is checked.
    EXPECT_EQ(transcript(), kReadyLine) << path;
  }
  EXPECT_EQ(update_mcu_image(context(), kRoot, nullptr), ZR_FW_IMAGE_UNREADABLE);
  // No path above, nor the null path, reaches the bus. A root update sends no identity query
  // first.
  EXPECT_TRUE(bus().calls.empty());
}

// Version 0x00010005 needs a 32768-byte skip, which 20000 bytes cannot cover even though they pass
// the root minimum.
TEST_F(McuUpdateTest, NodeFileShorterThanTheLongSkipIsRefusedAfterOnlyTheQuery) {
  BootloaderPlan plan;
  plan.mcu_version = 0x00010005;
  serve(plan);
  EXPECT_EQ(run(kNode, folder.write("node.bin", nonzero_image(20000))), ZR_FW_IMAGE_UNREADABLE);
  ASSERT_EQ(bus().calls.size(), 1u);
  EXPECT_EQ(bus().calls[0].out[0], 0x89);
}

TEST_F(McuUpdateTest, NodeVersionQueryFailureEndsWithTransportFailureBeforeAnything) {
  BootloaderPlan plan;
  plan.identity_status = kFail;
  serve(plan);
  EXPECT_EQ(run(kNode, folder.write("node.bin", nonzero_image(40000))), ZR_TRANSPORT_FAILED);
  ASSERT_EQ(bus().calls.size(), 1u);
  EXPECT_EQ(bus().calls[0].out[0], 0x89);
  // Not even the ready line is printed: the node query comes before it.
  EXPECT_EQ(transcript(), "");
}

// ---- Failures after the begin.

struct FailureCase {
  const char* name;
  BootloaderPlan plan;
  // Statuses returned to the successive set-timeout calls. The first answers the call after the
  // erase, each later one the call after a piece.
  std::vector<std::int32_t> set_timeout_statuses;
  std::int32_t status;
  std::string transcript;
  std::size_t data_frames;
  bool finish_sent;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class McuFailureTest : public McuUpdateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(McuFailureTest, EndsWithItsStatus) {
  const FailureCase& c = GetParam();
  serve(c.plan);
  bus().set_timeout_statuses.assign(c.set_timeout_statuses.begin(), c.set_timeout_statuses.end());
  // Three pieces of 192, 192 and 16 bytes, as in the erase tests.
  EXPECT_EQ(run(kRoot, folder.write("root.bin", nonzero_image(16384 + 400))), c.status);
  EXPECT_EQ(transcript(), c.transcript);
  EXPECT_EQ(frames(kData).size(), c.data_frames);
  EXPECT_EQ(frames(kFinish).size(), c.finish_sent ? 1u : 0u);
}

// A captureless lambda converts to this function pointer. The result is a default plan with one
// change applied.
BootloaderPlan with(void (*change)(BootloaderPlan&)) {
  BootloaderPlan plan;
  change(plan);
  return plan;
}

const std::string kAllPieces = kReadyLine + progress_text(3, 3) + "\n";

// In TimeoutAfterSecondPieceNotSet, two pieces go out but the transcript shows only one. The
// second piece's progress field is not written when the set-timeout that follows it fails.
INSTANTIATE_TEST_SUITE_P(
    McuPhases, McuFailureTest,
    ::testing::Values(
        FailureCase{"BeginNotAcknowledged", with([](BootloaderPlan& p) { p.ack_begin = false; }),
                    {}, ZR_FW_NOT_STARTED, kReadyLine, 0, false},
        // Unacknowledged but with a failed exchange: still "not started".
        FailureCase{"BeginNotAcknowledgedAndFailed", with([](BootloaderPlan& p) {
                      p.ack_begin = false;
                      p.begin_status = kFail;
                    }),
                    {}, ZR_FW_NOT_STARTED, kReadyLine, 0, false},
        FailureCase{"BeginAcknowledgedButFailed",
                    with([](BootloaderPlan& p) { p.begin_status = kFail; }), {},
                    ZR_TRANSPORT_FAILED, kReadyLine, 0, false},
        FailureCase{"TimeoutAfterEraseNotSet", {}, {kFail}, ZR_FW_NOT_STARTED,
                    kReadyLine + kEraseLine, 0, false},
        FailureCase{"TimeoutAfterSecondPieceNotSet", {}, {ZR_OK, ZR_OK, kFail},
                    ZR_TRANSPORT_FAILED, kReadyLine + progress_text(1, 3), 2, false},
        // Data pieces are never checked: neither a refusal nor a failed exchange stops them.
        FailureCase{"DataPiecesRefused", with([](BootloaderPlan& p) {
                      p.ack_data = false;
                      p.data_status = kFail;
                    }),
                    {}, ZR_OK, kAllPieces, 3, true},
        FailureCase{"FinishNotAcknowledged",
                    with([](BootloaderPlan& p) { p.ack_finish = false; }), {},
                    ZR_FW_FINISH_FAILED, kAllPieces, 3, true},
        // An earlier piece's acknowledgement must not count for the finish.
        FailureCase{"FinishUnanswered", with([](BootloaderPlan& p) { p.finish_silent = true; }),
                    {}, ZR_FW_FINISH_FAILED, kAllPieces, 3, true},
        FailureCase{"FinishAcknowledgedButFailed",
                    with([](BootloaderPlan& p) { p.finish_status = kFail; }), {},
                    ZR_TRANSPORT_FAILED, kAllPieces, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(McuUpdateTest, FailedFinishSkipsTheFinalWait) {
  BootloaderPlan plan;
  plan.ack_finish = false;
  serve(plan);
  EXPECT_EQ(run(kRoot, folder.write("root.bin", nonzero_image(16384 + 400))),
            ZR_FW_FINISH_FAILED);
  // 403 ms is 300 after the begin, 100 after the erase and 1 for each of three pieces, without the
  // 3000 ms wait after the finish.
  EXPECT_EQ(clock.total_slept(), 403ms);
}

}  // namespace
}  // namespace zr
