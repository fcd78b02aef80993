// How the model routes firmware traffic: remote-update packets on the write path with their
// answers on the read path, bootloader frames on the query path (checksum verified), and the
// data request split into identity record and bus firmware.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <vector>

#include "platform/clock.hpp"
#include "protocol/fpga_packet.hpp"
#include "protocol/frame_checksum.hpp"
#include "protocol/mcu_frame.hpp"
#include "protocol/opcodes.hpp"
#include "sim/instrument_model.hpp"

namespace zr::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const FpgaPacket& packet) { return Bytes(packet.begin(), packet.end()); }
// Only the frame's bytes are copied, so a test can corrupt them before sending.
Bytes bytes_of(const CommandFrame& frame) { return Bytes(frame.bytes.begin(), frame.bytes.end()); }

// A read must succeed even when it returns nothing, so an empty vector means no data was waiting.
Bytes read(InstrumentModel& model, std::uint32_t room) {
  Bytes out;
  EXPECT_EQ(model.read(room, out), kModelOk);
  return out;
}

class InstrumentFirmware : public ::testing::Test {
 protected:
  InstrumentFirmware() {
    model_.set_clock(clock_);
    model_.set_log(log_);
  }
  // The firmware faults replace the whole fault set, so every other instrument fault is off.
  void set_faults(const FirmwareFaults& firmware) {
    InstrumentFaults faults;
    faults.firmware = firmware;
    model_.set_faults(faults);
  }

  FakeClock clock_;
  std::ostringstream log_;
  InstrumentModel model_;
};

TEST_F(InstrumentFirmware, RemoteUpdateAnswersComeOneByteAPieceAfterQueuedData) {
  ModelConfig config = model_.config();
  config.fpga.erase_time = 50ms;
  model_.set_config(config);

  EXPECT_EQ(model_.write(bytes_of(fpga_start_packet())), kModelOk);
  // Bytes queued for reading are served before the update service's answers.
  model_.queue_read_data({0xAA});
  EXPECT_EQ(read(model_, 1), Bytes{0xAA}) << "queued bytes come first";
  EXPECT_EQ(read(model_, 0), Bytes{}) << "no room, nothing taken";
  // Each service answer is delivered as one byte, whatever the room. A room of 0 takes nothing and
  // leaves the answer waiting.
  EXPECT_EQ(read(model_, 128), Bytes{kFpgaStartAck}) << "one byte whatever the room";
  EXPECT_EQ(read(model_, 1), Bytes{});
  clock_.advance(50ms);
  EXPECT_EQ(read(model_, 1), Bytes{kFpgaEraseDone});
  const Bytes piece(100, 0x3C);
  model_.write(bytes_of(fpga_data_packet(piece)));
  model_.write(bytes_of(fpga_commit_packet(100)));
  EXPECT_EQ(read(model_, 1), Bytes{100});
  model_.write(bytes_of(fpga_finish_packet()));

  const FpgaUpdateRecord record = model_.fpga_update();
  EXPECT_TRUE(record.finished);
  EXPECT_EQ(record.image, piece);
  // 256-byte remote-update packets are not checked as command frames, so none adds to
  // bad_checksums.
  EXPECT_EQ(model_.counters().bad_checksums, 0u) << "packets are not command frames";
}

// The reply is min(room, kReplySize) bytes: a head followed by zeros. A broken checksum yields an
// all-zero reply, no begin counted and one bad checksum.
TEST_F(InstrumentFirmware, BootloaderFramesAreAnsweredOnTheQueryPathWhenTheirChecksumHolds) {
  struct Case {
    const char* name;
    std::uint8_t target;
    bool corrupt;
    std::uint32_t room;
    Bytes reply_head;  // the reply is min(room, 128) bytes, zero after this
  };
  const std::vector<Case> cases = {
      {"root", kMcuRoot, false, 128, {kMcuAck}},
      {"node", kMcuNode, false, 128, {kMcuAck}},
      {"room cuts the reply", kMcuNode, false, 16, {kMcuAck}},
      {"no room", kMcuRoot, false, 0, {}},
      {"bad checksum: not acknowledged", kMcuRoot, true, 128, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstrumentModel fresh;
    fresh.set_log(log_);
    Bytes frame = bytes_of(mcu_frame(c.target, kMcuBegin));
    // Only the checksum byte changes, so the target and command still read as valid.
    if (c.corrupt) frame[kChecksumOffset] ^= 1;
    Bytes reply;
    EXPECT_EQ(fresh.query(frame, c.room, 4000, reply), kModelOk);
    Bytes expected = c.reply_head;
    expected.resize(std::min<std::size_t>(c.room, kReplySize), 0);
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(fresh.mcu_update(c.target).begins, c.corrupt ? 0u : 1u);
    EXPECT_EQ(fresh.counters().bad_checksums, c.corrupt ? 1u : 0u);
  }
}

TEST_F(InstrumentFirmware, WithheldEraseAcknowledgementArrivesAsAWholeReplyOnTheRead) {
  set_faults({.fpga = {}, .mcu = {.late_erase_ack_read = 2}});
  Bytes reply;
  // A begin is sent first so that the erase is a valid next step for the root bootloader.
  model_.query(bytes_of(mcu_frame(kMcuRoot, kMcuBegin)), 128, 4000, reply);
  reply.clear();
  // The erase reply is withheld, so the query returns 128 zero bytes. With late_erase_ack_read=2,
  // the first read returns nothing, the second returns the whole 128-byte reply with the
  // acknowledgement at byte 0, and later reads return nothing.
  model_.query(bytes_of(mcu_frame(kMcuRoot, kMcuErase)), 128, 30000, reply);
  EXPECT_EQ(reply, Bytes(128, 0));
  EXPECT_EQ(read(model_, 128), Bytes{});
  Bytes ack(128, 0);
  ack[0] = kMcuAck;
  EXPECT_EQ(read(model_, 128), ack);
  EXPECT_EQ(read(model_, 128), Bytes{});
}

TEST_F(InstrumentFirmware, DataRequestsSplitIntoIdentityAndFirmwareByLength) {
  ModelConfig config = model_.config();
  config.bus_firmware = {.duration = 1500ms, .status = -305};
  // The reported version is taken from the configuration before it is applied, to compare after
  // the image write.
  const std::uint32_t reported = config.bus_info.firmware_version;
  model_.set_config(config);

  const Bytes identity(100, 0x11);
  const Bytes longest_identity(kMaxIdentityRecord, 0x22);
  // Up to kMaxIdentityRecord bytes a request is an identity record, answered at once. One byte
  // more makes it an image, which sleeps the configured 1500 ms on the fake clock and returns the
  // configured status.
  const Bytes image(kMaxIdentityRecord + 1, 0x33);
  EXPECT_EQ(model_.write_data(identity), kModelOk);
  EXPECT_EQ(model_.write_data(longest_identity), kModelOk);
  EXPECT_EQ(clock_.total_slept(), 0ns) << "identity records are answered at once";
  EXPECT_EQ(model_.write_data(image), -305);
  EXPECT_EQ(clock_.total_slept(), 1500ms);

  const BusFirmwareRecord record = model_.bus_firmware();
  EXPECT_EQ(record.identity_writes, 2u);
  EXPECT_EQ(record.identity, longest_identity);
  EXPECT_EQ(record.images, 1u);
  EXPECT_EQ(record.image, image);
  // The identity field keeps the last record written, and the count covers both identity writes.
  EXPECT_EQ(model_.data_writes().size(), 3u) << "every data request is still recorded";
  std::uint32_t kind = 0, bandwidth = 0, version = 0;
  model_.read_bus_info(kind, bandwidth, version);
  EXPECT_EQ(version, reported) << "the reported version is configuration, not the image";
}

}  // namespace
}  // namespace zr::sim
