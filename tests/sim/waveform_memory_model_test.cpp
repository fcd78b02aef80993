// The simulated instrument's waveform memory, driven through the model as the transports drive
// it: downloads announced by 0x39, streams into record 0, the payload as received, transfers cut
// short, frames out of place, and the record limit.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "protocol/frame_checksum.hpp"
#include "protocol/opcodes.hpp"
#include "sim/instrument_model.hpp"
#include "tests/sim/transfer_frames.hpp"
#include "tests/support/sealed_frame.hpp"

namespace zr::sim {
namespace {

using testing::Bytes;
using testing::payload_bytes;
using testing::later_frame;
using testing::transfer_frames;

using zr::testing::sealed;

// Each test gets a new fixture, so model_ starts with no segments, no rejections and an empty log.
// The helpers feed transfer frames through stream_write, the same way the transports do.
class WaveformMemoryModelTest : public ::testing::Test {
 protected:
  // The log goes to log_ so that the refused-frame test can compare the exact text the model
  // writes.
  WaveformMemoryModelTest() { model_.set_log(log_); }

  // Sends frames as request 8; the statuses in order.
  std::vector<std::int32_t> send(const std::vector<Bytes>& frames) {
    // One status is kept per frame, and sending does not stop at a refusal, so the statuses also
    // show whether frames after a refused one were taken.
    std::vector<std::int32_t> statuses;
    for (const Bytes& frame : frames) statuses.push_back(model_.stream_write(frame));
    return statuses;
  }
  std::vector<std::int32_t> download(std::uint32_t number, std::uint32_t start, const Bytes& payload) {
    // The announcement must come first, because a download frame without one is refused with
    // kNotAnnounced. It is consumed by each download, so every call writes it again.
    model_.write(sealed(kOpDownloadWaveform));
    return send(transfer_frames(TransferMode::kDownload, number, start, payload));
  }
  std::vector<FrameFault> faults() const {
    std::vector<FrameFault> out;
    // The fault of each rejection, in the order the model recorded them.
    for (const Rejection& r : model_.rejections()) out.push_back(r.fault);
    return out;
  }

  // Declared before model_, so it is constructed before the model and destroyed after it.
  std::ostringstream log_;
  InstrumentModel model_;
};

TEST_F(WaveformMemoryModelTest, DownloadsBecomeNumberedSegmentsHoldingTheBytesReceived) {
  // 16096 bytes is 4024 words of payload.
  const Bytes first = payload_bytes(16096, 1);  // one frame: 4096 words
  const Bytes second = payload_bytes(16104, 2);  // two frames: 8192 words
  // Clearing is done at the start and again at the end, so the test covers both how segments are
  // numbered from empty memory and the clear itself.
  model_.write(sealed(kOpClearWaveform));
  EXPECT_EQ(download(0, 0, first), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(download(1, 4096, second), (std::vector<std::int32_t>{0, 0}));

  const auto segments = model_.waveform_segments();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].number, 0u);
  EXPECT_EQ(segments[0].mode, TransferMode::kDownload);
  EXPECT_EQ(segments[0].start_address, 0u);
  // length_words counts only the payload (16096 / 4 = 4024), while occupied_words counts whole
  // frames (1 × 4096).
  EXPECT_EQ(segments[0].length_words, 4024u);
  EXPECT_EQ(segments[0].frames, 1u);
  EXPECT_EQ(segments[0].occupied_words(), 4096u);
  EXPECT_TRUE(segments[0].complete);
  EXPECT_EQ(segments[0].payload, first);
  // The second download's 16104 bytes are too many for one frame, so it is split 8056 + 8048 over
  // two frames and occupies 8192 words.
  EXPECT_EQ(segments[1].start_address, 4096u);
  EXPECT_EQ(segments[1].frames, 2u);
  EXPECT_TRUE(segments[1].complete);
  EXPECT_EQ(segments[1].payload, second);
  // After the last frame the transfer is over and the announcement has been used up.
  EXPECT_FALSE(model_.transfer_under_way());
  EXPECT_FALSE(model_.download_announced());
  EXPECT_TRUE(model_.rejections().empty());

  model_.write(sealed(kOpClearWaveform));
  EXPECT_TRUE(model_.waveform_segments().empty());
}

TEST_F(WaveformMemoryModelTest, EachStreamOverwritesRecordZeroAndLeavesDownloadsAlone) {
  const Bytes segment = payload_bytes(16096, 3);
  ASSERT_EQ(download(0, 0, segment), (std::vector<std::int32_t>{0}));
  ASSERT_EQ(download(1, 4096, segment), (std::vector<std::int32_t>{0}));
  const Bytes long_stream = payload_bytes(65256, 4);  // two frames
  const Bytes short_stream = payload_bytes(800, 5);
  // The stream is sent as segment 0 and overwrites download 0 in record 0.
  EXPECT_EQ(send(transfer_frames(TransferMode::kStream, 0, 8192, long_stream)),
            (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(model_.waveform_segment(0)->payload, long_stream);
  // The second stream has a new start address and size, and it replaces the first stream
  // completely rather than adding to it.
  EXPECT_EQ(send(transfer_frames(TransferMode::kStream, 0, 40960, short_stream)),
            (std::vector<std::int32_t>{0}));

  const auto record = model_.waveform_segment(0);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mode, TransferMode::kStream);
  EXPECT_EQ(record->start_address, 40960u);
  // 800 bytes / 4 = 200 words.
  EXPECT_EQ(record->length_words, 200u);
  EXPECT_TRUE(record->complete);
  EXPECT_EQ(record->payload, short_stream);
  // Record 1 came from a download, and no stream touches it.
  EXPECT_EQ(model_.waveform_segment(1)->payload, segment);
}

TEST_F(WaveformMemoryModelTest, FramesOutOfPlaceAreRefusedAndEndTheTransfer) {
  // A download of 16104 bytes: 8056 in the first frame, 8048 in the second.
  const auto download_frames = transfer_frames(TransferMode::kDownload, 0, 0, payload_bytes(16104, 6));
  const auto stream_frames = transfer_frames(TransferMode::kStream, 0, 0, payload_bytes(65256, 7));
  // The first frame already carried 8056 bytes, so another 8056 makes 16112. That is more than the
  // 16104 in the descriptor, and the frame is refused as an overrun.
  const Bytes too_long = later_frame(TransferMode::kDownload, payload_bytes(8056, 8));
  // Well formed but 32768 bytes long.
  Bytes odd_size(32768);
  const SegmentDescriptor descriptor =
      segment_descriptor(TransferMode::kStream, 0, WaveformSegment{16, 0, 8191, 4});
  // The descriptor covers words 0 to 8191, which is 8192 words or 32768 bytes, and that size is
  // neither transfer size.
  build_transfer_frame(odd_size, payload_bytes(64, 1), &descriptor);
  const std::int32_t bad = kTransferFrameRejected;
  struct Case {
    const char* name;
    bool announce;
    std::vector<Bytes> frames;
    std::vector<std::int32_t> statuses;
    FrameFault fault;
  };
  const std::vector<Case> cases = {
      {"download frame without 0x39", false, {download_frames[0]}, {bad}, FrameFault::kNotAnnounced},
      {"later frame with no transfer under way", true, {download_frames[1]}, {bad},
       FrameFault::kNoTransfer},
      {"stream frame inside a download", true, {download_frames[0], stream_frames[1]}, {0, bad},
       FrameFault::kFrameSizeChanged},
      {"stream with a segment number",
       false,
       transfer_frames(TransferMode::kStream, 2, 0, payload_bytes(64, 7)),
       {bad},
       FrameFault::kDescriptor},
      {"more payload than the segment length", true, {download_frames[0], too_long}, {0, bad},
       FrameFault::kPayloadOverrun},
      {"frame of neither transfer size", false, {odd_size}, {bad}, FrameFault::kFrameSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own model. The fixture's model would carry rejections and transfer state
    // over from earlier cases, and the size check below needs exactly one rejection.
    InstrumentModel fresh;
    fresh.set_log(log_);
    if (c.announce) fresh.write(sealed(kOpDownloadWaveform));
    std::vector<std::int32_t> statuses;
    for (const Bytes& frame : c.frames) statuses.push_back(fresh.stream_write(frame));
    EXPECT_EQ(statuses, c.statuses);
    const auto rejections = fresh.rejections();
    ASSERT_EQ(rejections.size(), 1u);
    EXPECT_EQ(rejections[0].fault, c.fault);
    EXPECT_EQ(rejections[0].kind, EventKind::kTransferFrame);
    // Each case ends with its single refused frame. The model counts transfer frames from 0, so
    // the index is the position of the last frame.
    EXPECT_EQ(rejections[0].index, c.frames.size() - 1);
    EXPECT_FALSE(fresh.transfer_under_way());
    // The second frame of the download cannot continue a refused one.
    if (c.frames.size() == 2) {
      // In both two-frame cases the first download frame was accepted and 8056 bytes arrived. The
      // refusal ended that transfer, so the rightful second frame is refused too.
      EXPECT_EQ(fresh.stream_write(download_frames[1]), bad);
      const auto record = fresh.waveform_segment(0);
      ASSERT_TRUE(record);
      EXPECT_FALSE(record->complete);
      EXPECT_EQ(record->bytes_received, 8056u);
    }
  }
}

TEST_F(WaveformMemoryModelTest, ATransferCutShortStaysIncompleteAndTheNextOneStartsCleanly) {
  const Bytes payload = payload_bytes(65256, 9);
  const auto frames = transfer_frames(TransferMode::kStream, 0, 0, payload);
  struct Case {
    const char* name;
    std::function<void()> cut;
  };
  const Case cases[] = {
      {"stream path reset", [&] { model_.stream_stop(); }},
      {"a new descriptor", [] {}},
      {"a download announcement", [&] { model_.write(sealed(kOpDownloadWaveform)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share model_. Each one first leaves a transfer half done, with one of its two
    // frames received.
    ASSERT_EQ(model_.stream_write(frames[0]), kModelOk);
    EXPECT_TRUE(model_.transfer_under_way());
    // The "new descriptor" case does nothing here. The cut happens when send below starts again
    // with frames[0], which carries a descriptor.
    c.cut();
    const auto cut = model_.waveform_segment(0);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->complete);
    EXPECT_EQ(cut->frames, 1u);
    // After the cut the whole stream is accepted from its first frame. This holds even right after
    // a download announcement.
    EXPECT_EQ(send(frames), (std::vector<std::int32_t>{0, 0}));
    EXPECT_TRUE(model_.waveform_segment(0)->complete);
    EXPECT_EQ(model_.waveform_segment(0)->payload, payload);
  }
  // None of the three cuts counts as a rejection.
  EXPECT_TRUE(model_.rejections().empty());
}

TEST_F(WaveformMemoryModelTest, PayloadsBeyondTheRecordLimitAreCountedNotKept) {
  // The limit is counted in payload bytes. 16096 fits under 20000, but a second 16096 would make
  // 32192, so only its size is kept.
  model_.set_record_limit(20000);
  const Bytes first = payload_bytes(16096, 1);
  const Bytes second = payload_bytes(16096, 2);
  ASSERT_EQ(download(0, 0, first), (std::vector<std::int32_t>{0}));
  ASSERT_EQ(download(1, 4096, second), (std::vector<std::int32_t>{0}));
  const auto kept = model_.waveform_segment(0);
  const auto dropped = model_.waveform_segment(1);
  ASSERT_TRUE(kept && dropped);
  EXPECT_TRUE(kept->payload_kept);
  EXPECT_EQ(kept->payload, first);
  EXPECT_FALSE(dropped->payload_kept);
  EXPECT_TRUE(dropped->payload.empty());
  // The dropped segment is still tracked as a complete transfer with its byte count.
  EXPECT_TRUE(dropped->complete);
  EXPECT_EQ(dropped->bytes_received, 16096u);
  // Clearing gives the room back.
  model_.write(sealed(kOpClearWaveform));
  // After the clear the same 16096 bytes fit under the limit again.
  ASSERT_EQ(download(0, 0, second), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(model_.waveform_segment(0)->payload, second);
}

TEST_F(WaveformMemoryModelTest, ARefusedFrameIsLoggedWithItsIndexAndReason) {
  const auto frames = transfer_frames(TransferMode::kStream, 0, 0, payload_bytes(64, 1));
  ASSERT_EQ(model_.stream_write(frames[0]), kModelOk);
  Bytes broken = frames[0];
  // Flipping the low bit of the first byte breaks the sync word while leaving the frame size
  // unchanged.
  broken[0] ^= 1;
  EXPECT_EQ(model_.stream_write(broken), kTransferFrameRejected);
  EXPECT_EQ(log_.str(),
            "zr-sim: transfer frame 1 rejected: sync word missing (rejected so far: 1)\n");
  EXPECT_EQ(model_.counters().rejected_transfer_frames, 1u);
  // Both writes count as stream blocks, the refused one included.
  EXPECT_EQ(model_.counters().stream_blocks, 2u);
}

}  // namespace
}  // namespace zr::sim
