// Waveform memory bookkeeping, the transfer failures, the argument decisions and the playback
// list, through the exported calls against a recording bus.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "protocol/opcodes.hpp"
#include "tests/signal/signal_test_context.hpp"
#include "tests/signal/transfer_frame_reader.hpp"

namespace zr {
namespace {

using namespace std::chrono_literals;
using testing::kSamplesMark;
using testing::read_transfer_frame;
using testing::RecordingBus;
using testing::sealed;
using testing::SignalTestContext;

// Word count of the waveform memory in the end-of-memory cases: 2^25 = 33554432, so the last
// usable address is 33554431.
constexpr std::uint32_t kMemoryWords = 1u << 25;

// Returns 2 * count int16 values, all 0x1234, for count samples; callers pass the sample count to
// the exported calls, not the vector's size.
std::vector<std::int16_t> zero_samples(std::size_t count) {
  return std::vector<std::int16_t>(2 * count, 0x1234);
}

// The descriptor of the first frame of the n-th stream write recorded.
std::vector<std::uint32_t> descriptor_of(const RecordingBus& bus, std::size_t nth) {
  // at() checks nth against the recorded stream writes; a frame that fails to parse is reported
  // through the EXPECT_EQ, and its descriptor is still returned for comparison.
  const auto frame = read_transfer_frame(bus.streamed().at(nth), true);
  EXPECT_EQ(frame.error, "");
  return frame.descriptor;
}

// Expected 22-word descriptor: word 6 is the segment number, 7 the sample count, 8 the start
// address halved (start 4096 gives 2048) and 9 the span; words 0, 10, 14 and 20 hold the same
// constants in each case, and the rest stay 0.
std::vector<std::uint32_t> descriptor(std::uint32_t segment, std::uint32_t length,
                                      std::uint32_t start, std::uint32_t span) {
  std::vector<std::uint32_t> words(22, 0);
  words[0] = 2;
  words[6] = segment;
  words[7] = length;
  words[8] = start / 2;
  words[9] = span;
  words[10] = 1;
  words[14] = 2;
  words[20] = 268435456;
  return words;
}

// Replaces the waveform memory with a fresh one whose allocation pointer sits at next_free, so a
// case can start anywhere in memory without downloading first; the returned reference lets the
// test inspect the records after the call.
WaveformMemory& memory_with_next_free(SignalTestContext& t, std::uint32_t next_free) {
  t.context.stream = std::make_unique<WaveformMemory>();
  t.context.stream->next_free_address = next_free;
  return *t.context.stream;
}

TEST(WaveformDownload, TwoDownloadsAfterAClearGetSegmentsZeroAndOneAtConsecutiveAddresses) {
  SignalTestContext t;
  const auto first = zero_samples(4024);   // one frame: 4096 words
  const auto second = zero_samples(4026);  // two frames: 8192 words
  // The clear leaves memory empty, so segment numbers and addresses for the two downloads start
  // from 0.
  ASSERT_EQ(::tx_clear_waveform(&t.device), ZR_OK);
  // Both outputs start at 0xFFFF, so the expected 0 and 1 show that the calls wrote them.
  std::uint16_t a = 0xFFFF;
  std::uint16_t b = 0xFFFF;
  ASSERT_EQ(::tx_download_waveform(&t.device, first.data(), 4024, &a), ZR_OK);
  ASSERT_EQ(::tx_download_waveform(&t.device, second.data(), 4026, &b), ZR_OK);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  // Each download sends one announcement and then one sample mark per frame: one frame for the
  // first download, two for the second.
  EXPECT_EQ(t.sequence(), (std::vector<int>{kOpClearWaveform, kOpDownloadWaveform, kSamplesMark,
                                            kOpDownloadWaveform, kSamplesMark, kSamplesMark}));
  // The clear and announcement frames carry only their opcode, because the lambda fills nothing.
  EXPECT_EQ(t.bus.written()[0], sealed(kOpClearWaveform, [](CommandFrame&) {}));
  EXPECT_EQ(t.bus.written()[1], sealed(kOpDownloadWaveform, [](CommandFrame&) {}));

  const WaveformMemory& memory = *t.context.stream;
  ASSERT_EQ(memory.segments.size(), 2u);
  // Addresses are in words and inclusive: the first segment takes 0 to 4095, and the second takes
  // two frames, 4096 to 4096 + 8192 - 1 = 12287.
  EXPECT_EQ(memory.segments[0].start_address, 0u);
  EXPECT_EQ(memory.segments[0].end_address, 4095u);
  EXPECT_EQ(memory.segments[1].start_address, 4096u);
  EXPECT_EQ(memory.segments[1].end_address, 12287u);
  EXPECT_EQ(memory.segments[1].length, 4026u);
  EXPECT_EQ(memory.segments[1].rate_factor, 4u);
  EXPECT_EQ(memory.next_free_address, 12288u);
  // A download's span counts from address 0: (12287 + 1) / 2 = 6144 words, 96 blocks of 64.
  EXPECT_EQ(descriptor_of(t.bus, 0), descriptor(0, 4024, 0, 1984));
  // Each expected span is the half-word count less one block of 64: 2048 - 64 = 1984 for the first
  // download and 6144 - 64 = 6080 for the second. Word 8 holds 4096 / 2.
  EXPECT_EQ(descriptor_of(t.bus, 1), descriptor(1, 4026, 4096, 6080));
}

TEST(WaveformStream, TakesMemoryAfterTheSegmentsAndReusesRecordZero) {
  SignalTestContext t;
  const auto samples = zero_samples(16314);  // two frames: 32768 words
  std::uint16_t segment = 0;
  // Only 4024 of the buffer's samples are downloaded, which is one frame at addresses 0 to 4095.
  ASSERT_EQ(::tx_download_waveform(&t.device, samples.data(), 4024, &segment), ZR_OK);
  ASSERT_EQ(::tx_send_stream(&t.channel, samples.data(), 16314), ZR_OK);
  const WaveformMemory& memory = *t.context.stream;
  ASSERT_EQ(memory.segments.size(), 1u);  // the download's record 0 was taken over
  EXPECT_EQ(memory.segments[0].start_address, 4096u);
  // The stream starts after the download's last word and takes two stream frames, so it ends at
  // 4096 + 32768 - 1 = 36863. Stream write 0 was the download's frame, so write 1 is the stream's
  // first.
  EXPECT_EQ(memory.segments[0].end_address, 36863u);
  EXPECT_EQ(memory.next_free_address, 36864u);
  // A stream's span is its own: 32768 / 2 = 16384 words, 256 blocks of 64.
  EXPECT_EQ(descriptor_of(t.bus, 1), descriptor(0, 16314, 4096, 16320));
}

// Each case sets the allocation pointer so that one frame either ends exactly on the last word or
// runs past it. A download past the end is refused, while a stream is placed at address 0 instead.
TEST(WaveformMemoryEnd, ADownloadMustEndBelowTheMemorySizeAStreamStartsAgainAtZero) {
  struct Case {
    const char* name;
    bool stream;
    std::uint32_t next_free;
    std::int32_t status;
    std::uint32_t start;  // of the new record when accepted
  };
  // One frame of either kind: 4096 words (download) or 16384 words (stream).
  const Case cases[] = {
      {"download_ending_on_the_last_word", false, kMemoryWords - 4096, ZR_OK, kMemoryWords - 4096},
      {"download_reaching_the_end", false, kMemoryWords - 4095, ZR_WAVEFORM_MEMORY_FULL, 0},
      {"download_on_a_full_memory", false, kMemoryWords, ZR_WAVEFORM_MEMORY_FULL, 0},
      {"stream_ending_on_the_last_word", true, kMemoryWords - 16384, ZR_OK, kMemoryWords - 16384},
      {"stream_reaching_the_end_starts_at_zero", true, kMemoryWords - 100, ZR_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context per case, so no reservation carries over from the case before.
    SignalTestContext t;
    WaveformMemory& memory = memory_with_next_free(t, c.next_free);
    // 16312 samples fill exactly one stream frame, and 4024 fill exactly one download frame.
    const auto samples = zero_samples(c.stream ? 16312 : 4024);
    // Sentinel: a refused download must leave the segment output untouched.
    std::uint16_t segment = 0xBEEF;
    const std::int32_t status =
        c.stream ? ::tx_send_stream(&t.channel, samples.data(), 16312)
                 : ::tx_download_waveform(&t.device, samples.data(), 4024, &segment);
    EXPECT_EQ(status, c.status);
    if (c.status != ZR_OK) {
      // The announcement went out; no sample, no record, no memory taken, no number reported.
      EXPECT_EQ(t.sequence(), std::vector<int>{kOpDownloadWaveform});
      EXPECT_TRUE(memory.segments.empty());
      EXPECT_EQ(memory.next_free_address, c.next_free);
      EXPECT_EQ(segment, 0xBEEF);
      continue;
    }
    ASSERT_EQ(memory.segments.size(), 1u);
    EXPECT_EQ(memory.segments[0].start_address, c.start);
    // Word 8 of the first frame's descriptor carries the start halved, so the wrapped stream shows
    // 0 there.
    EXPECT_EQ(descriptor_of(t.bus, 0)[8], c.start / 2);
    // In the first case 33554432 - 4096 + 4096 leaves the pointer exactly at the memory size,
    // which is the full state the third case starts from.
    EXPECT_EQ(memory.next_free_address, c.start + (c.stream ? 16384u : 4096u));
  }
}

TEST(WaveformMemoryEnd, AStreamLargerThanTheWholeMemoryIsRefusedUntouched) {
  SignalTestContext t;
  WaveformMemory& memory = memory_with_next_free(t, 0);
  // Never read: the count alone shows that the frames cannot fit.
  const auto samples = zero_samples(2);
  // Even kMemoryWords samples need more than kMemoryWords words, because a 16384-word stream frame
  // carries only 16312 samples. The largest count shows that the refusal holds far beyond the
  // memory size.
  for (const std::size_t count :
       {std::size_t{kMemoryWords}, std::size_t{kMemoryWords} + 1, std::size_t{1} << 62}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(::tx_send_stream(&t.channel, samples.data(), count), ZR_WAVEFORM_MEMORY_FULL);
  }
  // No bus call at all: the size check comes before any frame is written.
  EXPECT_TRUE(t.bus.calls.empty());
  EXPECT_TRUE(memory.segments.empty());
  EXPECT_EQ(memory.next_free_address, 0u);
}

TEST(WaveformTransfer, TooFewSamplesOrNoBufferSendNothingAndStopNothing) {
  const auto samples = zero_samples(4);
  struct Case {
    const char* name;
    bool stream;
    const std::int16_t* data;
    std::size_t count;
  };
  const Case cases[] = {
      {"download_of_1", false, samples.data(), 1}, {"download_of_0", false, samples.data(), 0},
      {"download_of_null", false, nullptr, 4},     {"stream_of_1", true, samples.data(), 1},
      {"stream_of_0", true, samples.data(), 0},    {"stream_of_null", true, nullptr, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignalTestContext t;
    // Marked running so the test can show that a refused transfer leaves the channel running.
    t.mark_running();
    std::uint16_t segment = 0;
    const std::int32_t status = c.stream
                                    ? ::tx_send_stream(&t.channel, c.data, c.count)
                                    : ::tx_download_waveform(&t.device, c.data, c.count, &segment);
    // A null buffer gets the same too-short status as a count of 0 or 1.
    EXPECT_EQ(status, ZR_TRANSFER_TOO_SHORT);
    EXPECT_TRUE(t.bus.calls.empty());
    EXPECT_EQ(t.context.live_channel(0).running, 1);
  }
}

TEST(WaveformTransfer, AFailedFrameEndsTheTransferAndTheReservationStands) {
  struct Case {
    const char* name;
    std::int32_t bus_status;
    std::int64_t moved;  // -1: the whole frame
    std::int32_t status;
  };
  const Case cases[] = {
      {"cancelled_frame", ZR_BUS_USB_CANCELLED, -1, ZR_TRANSFER_CANCELLED},
      {"failed_frame", ZR_BUS_USB_TRANSFER_FAILED, -1, ZR_TRANSPORT_FAILED},
      {"missing_ethernet_reply", ZR_BUS_ETH_NO_REPLY, -1, ZR_TRANSPORT_FAILED},
      {"short_frame_reported_as_success", ZR_OK, 100, ZR_TRANSPORT_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignalTestContext t;
    // Three frames of 16312 samples each, 3 * 16384 = 49152 words in all.
    constexpr std::size_t kCount = 3 * std::size_t{16312};  // three full stream frames
    const auto samples = zero_samples(kCount);
    // The first stream write succeeds and the second gets the case's status. When a moved count is
    // set, the first frame already comes up short, and nothing follows it.
    t.bus.stream_write_statuses = {ZR_OK, c.bus_status};
    if (c.moved >= 0) t.bus.stream_write_moved = c.moved;
    EXPECT_EQ(::tx_send_stream(&t.channel, samples.data(), kCount), c.status);
    // No frame after the failing one is written.
    EXPECT_EQ(t.bus.streamed().size(), c.moved >= 0 ? 1u : 2u);
    ASSERT_EQ(t.context.stream->segments.size(), 1u);
    // The whole three-frame reservation is kept, even though fewer frames reached the bus.
    EXPECT_EQ(t.context.stream->next_free_address, 3u * 16384u);
  }
}

TEST(WaveformDownload, AFailedAnnouncementSendsNoSamplesAndRecordsNothing) {
  SignalTestContext t;
  // Plain writes fail by default, the announcement included.
  t.bus.default_write_status = ZR_TRANSPORT_FAILED;
  const auto samples = zero_samples(8);
  std::uint16_t segment = 0;
  EXPECT_EQ(::tx_download_waveform(&t.device, samples.data(), 8, &segment), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(t.sequence(), std::vector<int>{kOpDownloadWaveform});
  // The memory may never have been created, so either no memory or an empty record list passes.
  EXPECT_TRUE(t.context.stream == nullptr || t.context.stream->segments.empty());
  // The 10 ms wait comes only after a successful announcement.
  EXPECT_EQ(t.clock.total_slept(), 0ns);
}

TEST(WaveformDownload, WaitsTenMillisecondsBetweenAnnouncementAndFrames) {
  SignalTestContext t;
  const auto samples = zero_samples(8);
  std::uint16_t segment = 0;
  t.bus.default_write_status = ZR_OK;
  ASSERT_EQ(::tx_download_waveform(&t.device, samples.data(), 8, &segment), ZR_OK);
  EXPECT_EQ(t.clock.total_slept(), 10ms);
  // A null segment output is refused with ZR_MISSING_BUFFER.
  EXPECT_EQ(::tx_download_waveform(&t.device, samples.data(), 8, nullptr), ZR_MISSING_BUFFER);
}

TEST(WaveformClear, EmptiesTheMemoryAndWaitsFiftyMillisecondsEvenWhenItsFrameFails) {
  for (const std::int32_t write : {std::int32_t{ZR_OK}, std::int32_t{ZR_TRANSPORT_FAILED}}) {
    SCOPED_TRACE(write);
    SignalTestContext t;
    const auto samples = zero_samples(8);
    std::uint16_t segment = 0;
    ASSERT_EQ(::tx_download_waveform(&t.device, samples.data(), 8, &segment), ZR_OK);
    ASSERT_EQ(::tx_download_waveform(&t.device, samples.data(), 8, &segment), ZR_OK);
    t.bus.default_write_status = write;
    // The two downloads already slept 10 ms each, so only the clear's own wait is measured.
    const auto slept = t.clock.total_slept();
    // The clear returns its frame's write status, but it empties the memory and waits in both
    // cases.
    EXPECT_EQ(::tx_clear_waveform(&t.device), write);
    EXPECT_EQ(t.clock.total_slept() - slept, 50ms);
    EXPECT_TRUE(t.context.stream->segments.empty());
    EXPECT_EQ(t.context.stream->next_free_address, 0u);
  }
}

// Page p of a playback list whose entry i is (segment 100 + i, repeats 1000 + i, value i / 4).
std::vector<std::uint8_t> playback_page(int pages, int page, int entries) {
  // Bytes 10, 11 and 12 hold the page count, page index and entries on this page. Entry k takes 16
  // bytes from offset 16 + 16k: segment at +0, repeats at +4, value at +8.
  return sealed(kOpConfigPlayback, [&](CommandFrame& f) {
    set_frame_u8(f, 10, static_cast<std::uint8_t>(pages));
    set_frame_u8(f, 11, static_cast<std::uint8_t>(page));
    set_frame_u8(f, 12, static_cast<std::uint8_t>(entries));
    for (int k = 0; k < entries; ++k) {
      // i is the entry's place in the whole list, so slot 4 of page 2 is entry 24.
      const int i = page * 10 + k;
      const std::size_t at = 16 + 16 * static_cast<std::size_t>(k);
      set_frame_u16(f, at, static_cast<std::uint16_t>(100 + i));
      set_frame_u32(f, at + 4, static_cast<std::uint32_t>(1000 + i));
      set_frame_f64(f, at + 8, i / 4.0);
    }
  });
}

// Three parallel arrays built by the same formula as playback_page, so each page sent can be
// compared byte for byte.
struct PlaybackList {
  explicit PlaybackList(int count) {
    for (int i = 0; i < count; ++i) {
      segments.push_back(static_cast<std::uint16_t>(100 + i));
      repeats.push_back(static_cast<std::uint32_t>(1000 + i));
      values.push_back(i / 4.0);
    }
  }
  // The count is passed separately, so a list can be sent shorter than its arrays, as with 2550 of
  // 2551.
  std::int32_t send(SignalTestContext& t, std::int16_t count) {
    return ::tx_config_playback(&t.channel, segments.data(), repeats.data(), values.data(), count);
  }
  std::vector<std::uint16_t> segments;
  std::vector<std::uint32_t> repeats;
  std::vector<double> values;
};

TEST(PlaybackList, GoesOutInPagesOfTen) {
  struct Case {
    int count;
    std::vector<int> page_entries;
  };
  // Entries per page: full pages of ten and a shorter last page. A count of 0 sends no frame and
  // still returns ZR_OK.
  const Case cases[] = {{1, {1}}, {10, {10}}, {11, {10, 1}}, {25, {10, 10, 5}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    SignalTestContext t;
    PlaybackList list(c.count);
    EXPECT_EQ(list.send(t, static_cast<std::int16_t>(c.count)), ZR_OK);
    const auto written = t.bus.written();
    ASSERT_EQ(written.size(), c.page_entries.size());
    const int pages = static_cast<int>(c.page_entries.size());
    for (int p = 0; p < pages; ++p) {
      EXPECT_EQ(written[static_cast<std::size_t>(p)],
                playback_page(pages, p, c.page_entries[static_cast<std::size_t>(p)]));
    }
  }
}

TEST(PlaybackList, TheLongestListFillsTheSingleBytePageFieldsAndOneMoreIsRefused) {
  PlaybackList list(2551);
  SignalTestContext longest;
  EXPECT_EQ(list.send(longest, 2550), ZR_OK);
  const auto written = longest.bus.written();
  // 2550 / 10 = 255 pages, the largest count a single byte holds; the last page has index 254.
  ASSERT_EQ(written.size(), 255u);
  EXPECT_EQ(written.back(), playback_page(255, 254, 10));

  SignalTestContext refused;
  refused.mark_running();
  // 2551 entries would need 256 pages.
  EXPECT_EQ(list.send(refused, 2551), ZR_PLAYBACK_TOO_LONG);
  // Null arrays with a count of 1 give ZR_MISSING_BUFFER.
  EXPECT_EQ(::tx_config_playback(&refused.channel, nullptr, nullptr, nullptr, 1),
            ZR_MISSING_BUFFER);
  // Neither refusal reaches the bus or stops the running channel.
  EXPECT_TRUE(refused.bus.calls.empty());
  EXPECT_EQ(refused.context.live_channel(0).running, 1);
}

TEST(PlaybackList, AFailedPageEndsTheList) {
  SignalTestContext t;
  PlaybackList list(25);
  // Page 0 goes out, page 1 fails, and page 2 is never written.
  t.bus.write_statuses = {ZR_OK, ZR_TRANSPORT_FAILED};
  EXPECT_EQ(list.send(t, 25), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(t.bus.written().size(), 2u);
}

}  // namespace
}  // namespace zr
