// The transfer frames of downloads and streams as the bus receives them: layout, payload spread,
// descriptor placement, and samples reassembled bit for bit.
#include <gtest/gtest.h>

#include <random>

#include "tests/signal/signal_test_context.hpp"
#include "tests/signal/transfer_frame_reader.hpp"

namespace zr {
namespace {

using testing::read_transfer_frame;
using testing::sample_bytes;
using testing::SignalTestContext;

// int16 values of count samples (two values per sample), all different from their neighbours.
std::vector<std::int16_t> make_samples(std::size_t count, unsigned seed) {
  // mt19937 with a fixed seed yields the same values on every run; each 32-bit draw is cut to 16
  // bits.
  std::vector<std::int16_t> values(2 * count);
  std::mt19937 random(seed);
  for (auto& value : values) value = static_cast<std::int16_t>(random());
  return values;
}

// Selects which exported call carries the samples.
enum class Via { kDownload, kStream };

std::int32_t transfer(SignalTestContext& t, Via via, const std::vector<std::int16_t>& values,
                      std::size_t count) {
  // Streams go through the channel handle; downloads go through the device handle variable, with a
  // segment output.
  if (via == Via::kStream) return ::tx_send_stream(&t.channel, values.data(), count);
  std::uint16_t segment = 0xFFFF;
  return ::tx_download_waveform(&t.device, values.data(), count, &segment);
}

// Byte sizes of one frame's payload, header and padding, as read_transfer_frame reports them.
struct FrameShape {
  std::size_t payload;
  std::size_t header;
  std::size_t padding;
};

TEST(TransferLayout, FramesSpreadThePayloadAndCarryTheDescriptorOnlyFirst) {
  struct Case {
    const char* name;
    Via via;
    std::size_t samples;
    std::size_t frame_size;
    std::size_t bytes;  // sample bytes carried
    std::vector<FrameShape> frames;
  };
  // Each frame's three sizes sum to its frame size: 16096 + 256 + 32 = 16384 for a full download,
  // and 16 + 32760 + 32760 = 65536 for five streamed samples. Two-frame payloads split nearly
  // evenly, with the first taking the extra 8 bytes, so 16104 becomes 8056 + 8048.
  const Case cases[] = {
      {"download_4024_one_full_frame", Via::kDownload, 4024, 16384, 16096, {{16096, 256, 32}}},
      {"download_4026_two_frames",
       Via::kDownload,
       4026,
       16384,
       16104,
       {{8056, 4168, 4160}, {8048, 4168, 4168}}},
      {"stream_16312_one_full_frame", Via::kStream, 16312, 65536, 65248, {{65248, 256, 32}}},
      {"stream_16314_two_frames",
       Via::kStream,
       16314,
       65536,
       65256,
       {{32632, 16456, 16448}, {32624, 16456, 16456}}},
      {"stream_5_drops_the_fifth_sample", Via::kStream, 5, 65536, 16, {{16, 32760, 32760}}},
      {"download_5_drops_the_fifth_sample", Via::kDownload, 5, 16384, 16, {{16, 8184, 8184}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignalTestContext t;
    const auto values = make_samples(c.samples, 11);
    ASSERT_EQ(transfer(t, c.via, values, c.samples), ZR_OK);
    const auto frames = t.bus.streamed();
    ASSERT_EQ(frames.size(), c.frames.size());
    std::vector<std::uint8_t> received;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(frames[i].size(), c.frame_size);
      // The second argument tells the reader that only the first frame carries the descriptor.
      const auto frame = read_transfer_frame(frames[i], i == 0);
      ASSERT_EQ(frame.error, "");
      EXPECT_EQ(frame.payload.size(), c.frames[i].payload);
      EXPECT_EQ(frame.header_size, c.frames[i].header);
      EXPECT_EQ(frame.padding_size, c.frames[i].padding);
      received.insert(received.end(), frame.payload.begin(), frame.payload.end());
    }
    auto expected = sample_bytes(values);
    // Only whole 8-byte units are sent, so the expected bytes are cut to the count carried.
    expected.resize(c.bytes);
    EXPECT_EQ(received, expected);
  }
}

TEST(TransferLayout, UnitFieldsOfAFullDownloadFrame) {
  SignalTestContext t;
  const auto values = make_samples(4024, 3);
  std::uint16_t segment = 0;
  ASSERT_EQ(::tx_download_waveform(&t.device, values.data(), 4024, &segment), ZR_OK);
  const auto frames = t.bus.streamed();
  ASSERT_EQ(frames.size(), 1u);
  // The header count 28 leaves out these 32 leading bytes: 28 * 8 + 32 = 256. The payload is 2012
  // * 8 = 16096 bytes. The padding is 3 * 8 bytes plus the 8 trailing bytes, 32 in all.
  const std::vector<std::uint8_t> leading(frames[0].begin(), frames[0].begin() + 32);
  const std::vector<std::uint8_t> expected = {
      0x90, 0xEB, 0x90, 0xEB, 0, 0, 0, 0,  // sync word
      28,   0,    0,    0,    0, 0, 0, 0,  // header units
      0xDC, 0x07, 0,    0,    0, 0, 0, 0,  // 2012 payload units
      3,    0,    0,    0,    0, 0, 0, 0,  // padding units
  };
  EXPECT_EQ(leading, expected);
  // The last 8 bytes of the frame are a fixed end mark.
  const std::vector<std::uint8_t> end(frames[0].end() - 8, frames[0].end());
  EXPECT_EQ(end, (std::vector<std::uint8_t>{0x37, 0x81, 0x37, 0x81, 0, 0, 0, 0}));
}

TEST(TransferLayout, AStreamOfManyFramesArrivesBitExact) {
  SignalTestContext t;
  // 100001 samples are 400004 bytes. Whole 8-byte units leave 400000, and 400000 / 65248 rounds up
  // to 7 frames.
  const std::size_t count = 100001;  // an odd count: the last sample is not a whole unit
  const auto values = make_samples(count, 29);
  ASSERT_EQ(::tx_send_stream(&t.channel, values.data(), count), ZR_OK);
  const auto frames = t.bus.streamed();
  ASSERT_EQ(frames.size(), 7u);  // 400000 bytes at most 65248 per frame
  std::vector<std::uint8_t> received;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto frame = read_transfer_frame(frames[i], i == 0);
    ASSERT_EQ(frame.error, "") << "frame " << i;
    received.insert(received.end(), frame.payload.begin(), frame.payload.end());
  }
  auto expected = sample_bytes(values);
  expected.resize(400000);
  EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace zr
