// Channel control, waveform downloads, streams and playback lists through the exported calls over
// loopback Ethernet against the in-process simulator: the frames in the order the instrument
// received them, the state they left in it, and the samples as they arrived.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/device_context.hpp"
#include "platform/clock.hpp"
#include "protocol/opcodes.hpp"
#include "protocol/transfer_frame.hpp"
#include "sim/instrument_model.hpp"
#include "sim/network_service.hpp"
#include "tests/signal/transfer_frame_reader.hpp"
#include "tests/support/cal_test_folder.hpp"
#include "tests/support/frame_sequence.hpp"
#include "tests/support/loopback_instrument.hpp"
#include "zr_api.h"

using namespace std::chrono_literals;

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::FrameRoute;
using sim::SegmentRecord;
using testing::kSamplesMark;
using testing::kStreamStopMark;
using testing::sample_bytes;

// Short: the network is real, and a broken exchange should fail the test quickly.
constexpr std::uint32_t kTimeoutMs = 500;
// Waveform memory size in words, 2^25 = 33,554,432. The memory-full test sets the next free
// address 4095 words below this end, so a 4096-word download frame overruns it by exactly one
// word.
constexpr std::uint32_t kMemoryWords = 1u << 25;

// Returns two int16 values per sample, 2 * count in all. Each is computed from its index and the
// seed and wrapped to 16 bits, so a test can rebuild the exact bytes it expects, and different
// seeds give different data for the same count.
std::vector<std::int16_t> samples_of(std::size_t count, int seed) {
  std::vector<std::int16_t> samples(2 * count);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(i * 7919 + static_cast<std::size_t>(seed) * 104729);
  }
  return samples;
}

// Members are built in declaration order and destroyed in reverse. The fake clock is installed
// before anything reads time, and the logs exist before the model and service that write to them.
// The context is destroyed first, so its bus closes before the service.
class SignalOverLoopback : public ::testing::Test {
 protected:
  // Binds installed_clock_ to clock_, which is declared before it, and gives the model its log
  // stream before any traffic.
  SignalOverLoopback() : installed_clock_(clock_) { model_.set_log(model_log_); }

  // Every test begins with no faults and one channel; tests that need a fault plan or two channels
  // call start again.
  void SetUp() override { start("", 1); }

  // (Re)starts the simulator with a fault plan and channel count, and opens a fresh bus to it.
  void start(const std::string& plan_text, std::int16_t channels) {
    std::string error;
    // A parse failure ends the test here with the parser's message.
    auto plan = sim::FaultPlan::parse(plan_text, error);
    ASSERT_TRUE(plan) << error;
    // The old connection is dropped before make_unique below replaces, and so destroys, the
    // service it talks to.
    context_.bus.reset();
    // The model's configuration is copied, changed and written back, so only the channel count
    // differs.
    sim::ModelConfig config = model_.config();
    config.instrument.channel_count = channels;
    model_.set_config(config);
    service_ = std::make_unique<sim::NetworkService>(model_, *plan);
    service_->set_log(service_log_);
    ASSERT_TRUE(testing::serve_on_loopback(*service_));
    ASSERT_EQ(context_.open_bus(testing::loopback_connection(service_->port(), kTimeoutMs), 0),
              ZR_OK);
    context_.channel_count = channels;
    // Discards whatever the open exchanged, so sequence() and frames() hold only the test's own
    // traffic.
    model_.clear_records();
  }

  // What the instrument received, in order: frame opcodes and the two stream marks.
  std::vector<int> sequence() const { return testing::opcode_sequence(model_); }

  // Raw bytes of each received frame in arrival order, for checking fields at fixed offsets.
  std::vector<Bytes> frames() const { return testing::received_frames(model_); }

  // at() throws for an index past the model's channel list, so a wrong index fails the test
  // instead of reading out of range.
  sim::SimChannelState state(std::size_t index = 0) const {
    return model_.channel_states().at(index);
  }

  FakeClock clock_{0ns};
  ScopedClock installed_clock_;
  testing::CalTestFolder folder_;
  std::ostringstream model_log_;  // outlives the model
  sim::InstrumentModel model_;
  std::ostringstream service_log_;
  std::unique_ptr<sim::NetworkService> service_;
  DeviceContext context_;  // last, so that its bus leaves before the service it talks to
  // The handle points at this variable, not at the context, the way a caller passes its handle
  // variable.
  DeviceContext* device_ = &context_;
  ChannelHandle channel_{&device_, 0};
};

// The three stop steps, with the stream stop mark recorded between the second and the third.
const std::vector<int> kStopSequence = {kOpStopChannels, kOpStopStep2, kStreamStopMark,
                                        kOpStopStep3};

// Takes first by value so the shared constant stays unchanged; returns first followed by more.
std::vector<int> then(std::vector<int> first, const std::vector<int>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// ---- Channel control --------------------------------------------------------------------------

TEST_F(SignalOverLoopback, StopSendsItsThreeStepsWithTheStreamResetBetweenTheSecondAndThird) {
  // Index 5 is past the single channel, yet stop succeeds and renumbers the handle to 0.
  ChannelHandle handle{&device_, 5};  // any index: stop names every channel
  ASSERT_EQ(::channel_start(&channel_), ZR_OK);
  ASSERT_TRUE(state().running);
  // Drops the start frame so that only the stop traffic is compared.
  model_.clear_records();
  EXPECT_EQ(::channel_stop(&handle), ZR_OK);
  EXPECT_EQ(handle.index, 0);
  EXPECT_EQ(sequence(), kStopSequence);
  // Every received frame names a channel list of one entry, channel 0.
  for (const Bytes& frame : frames()) {
    EXPECT_EQ(load_i16(frame.data() + kListCountOffset), 1);
    EXPECT_EQ(load_i16(frame.data() + kListIndexOffset), 0);
  }
  EXPECT_FALSE(state().running);
  // Stage 3 shows the instrument took all three steps.
  EXPECT_EQ(state().stop_stage, 3);
  EXPECT_TRUE(model_.rejections().empty());
}

TEST_F(SignalOverLoopback, ReconfiguringARunningChannelStopsItFirst) {
  // Distinct values, checked after the loop against the instrument's state.
  const TriggerOutput trigger_out{-300, 1};
  const TriggerConfig trigger{1, 1, 0, 0, 5};
  struct Case {
    const char* name;
    std::function<std::int32_t(ChannelHandle*)> call;
    int opcode;
  };
  // Each case runs twice: first on a started channel, where it must send the full stop before its
  // own frame, then on the now stopped channel, where only its own opcode goes out.
  const Case cases[] = {
      {"lo mode", [](ChannelHandle* c) { return ::channel_config_lo_mode(c, 3); }, kOpConfigLoMode},
      {"trigger output",
       [&](ChannelHandle* c) { return ::channel_config_trigger_out(c, &trigger_out); },
       kOpConfigTriggerOut},
      {"trigger", [&](ChannelHandle* c) { return ::channel_config_trigger(c, &trigger); },
       kOpConfigTrigger},
      {"continuous wave", [](ChannelHandle* c) { return ::tx_config_cw(c); }, kOpTxConfigCw},
      {"stream set-up", [](ChannelHandle* c) { return ::tx_config_stream(c, 1e6); },
       kOpTxConfigStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts the channel afresh, because the previous case left it stopped.
    ASSERT_EQ(::channel_start(&channel_), ZR_OK);
    model_.clear_records();
    EXPECT_EQ(c.call(&channel_), ZR_OK);
    EXPECT_EQ(sequence(), then(kStopSequence, {c.opcode}));
    EXPECT_FALSE(state().running);
    // A stopped channel is reconfigured without the stop.
    model_.clear_records();
    EXPECT_EQ(c.call(&channel_), ZR_OK);
    EXPECT_EQ(sequence(), std::vector<int>{c.opcode});
  }
  // State after all cases. The stream set-up ran after the continuous-wave case, so the channel
  // ends in stream mode at 1e6.
  EXPECT_EQ(state().lo_mode, 3);
  EXPECT_EQ(state().trigger_out_value, -300);
  EXPECT_EQ(state().trigger_out_flag, 1);
  EXPECT_EQ(state().trigger_count, 5);
  EXPECT_EQ(state().mode, sim::ChannelMode::kStream);
  EXPECT_EQ(state().stream_rate, 1e6);
  EXPECT_TRUE(model_.rejections().empty());
}

TEST_F(SignalOverLoopback, PresetAfterStartStopsThenPresetsIntoContinuousWaveWithOutputsOff) {
  // Both outputs are switched on first, so that the preset turning them off is visible.
  ASSERT_EQ(::tx_config_output(&channel_, 1, 1), ZR_OK);
  ASSERT_EQ(::channel_start(&channel_), ZR_OK);
  model_.clear_records();
  EXPECT_EQ(::channel_preset(&channel_), ZR_OK);
  // Stop, then preset, then the continuous-wave and output set-ups.
  EXPECT_EQ(sequence(), then(kStopSequence, {kOpPresetChannels, kOpTxConfigCw, kOpTxConfigOutput}));
  const sim::SimChannelState after = state();
  EXPECT_FALSE(after.running);
  EXPECT_EQ(after.presets, 1u);
  EXPECT_EQ(after.mode, sim::ChannelMode::kContinuousWave);
  EXPECT_EQ(after.output_enable, 0);
  EXPECT_EQ(after.modulation_enable, 0);
}

TEST_F(SignalOverLoopback, CountMinusOneListsEveryChannelAndRenumbersTheHandles) {
  // Restarts with two channels. Both handles name channel 1, so the renumbering is visible.
  start("", 2);
  ChannelHandle handles[2] = {{&device_, 1}, {&device_, 1}};
  const std::uint8_t blocks[2] = {7, 9};
  // A count of -1 expands to every channel. The handles become 0 and 1, and the single frame lists
  // count 2 with indices 0 and 1 in consecutive 16-bit slots.
  EXPECT_EQ(::channel_config_data_block(handles, blocks, -1), ZR_OK);
  EXPECT_EQ(handles[0].index, 0);
  EXPECT_EQ(handles[1].index, 1);
  ASSERT_EQ(sequence(), std::vector<int>{kOpConfigDataBlock});
  const Bytes frame = frames()[0];
  EXPECT_EQ(load_i16(frame.data() + kListCountOffset), 2);
  EXPECT_EQ(load_i16(frame.data() + kListIndexOffset), 0);
  EXPECT_EQ(load_i16(frame.data() + kListIndexOffset + 2), 1);
  // Block values are applied in list order: 7 to channel 0 and 9 to channel 1.
  EXPECT_EQ(state(0).data_block, 7);
  EXPECT_EQ(state(1).data_block, 9);

  // A port list naming channel 1 alone reaches channel 1 alone.
  ChannelHandle second{&device_, 1};
  const std::int16_t port = -12;
  EXPECT_EQ(::channel_config_port(&second, &port, 1), ZR_OK);
  EXPECT_EQ(state(1).port, -12);
  EXPECT_EQ(state(0).port, 0);
  EXPECT_TRUE(model_.rejections().empty());
}

TEST_F(SignalOverLoopback, ListsTheDeviceCannotHoldAreRefusedWithoutTraffic) {
  // On the default one-channel device, each call either asks for a list of two or names channel 1.
  const std::int16_t ports[2] = {1, 2};
  ChannelHandle beyond{&device_, 1};
  struct Case {
    const char* name;
    std::function<std::int32_t()> call;
  };
  const Case cases[] = {
      {"port count 2 on one channel", [&] { return ::channel_config_port(&channel_, ports, 2); }},
      {"data block count 2 on one channel",
       [&] {
         const std::uint8_t blocks[2] = {1, 2};
         return ::channel_config_data_block(&channel_, blocks, 2);
       }},
      {"start channel 1", [&] { return ::channel_start(&beyond); }},
      {"continuous wave on channel 1", [&] { return ::tx_config_cw(&beyond); }},
      {"outputs of channel 1", [&] { return ::tx_config_output(&beyond, 1, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refused before any frame is built, so the model records no event. Records are not cleared
    // between cases, so this also shows that no earlier case sent anything.
    EXPECT_EQ(c.call(), ZR_INVALID_CHANNEL);
    EXPECT_TRUE(model_.events().empty());
  }
}

TEST_F(SignalOverLoopback, TriggerConfigurationArrivesClampedAndReadsBackClamped) {
  // Out-of-range inputs: 7, 3 and -5 arrive as 2, 1 and -1, while 0xAB in the spare byte passes
  // through unchanged.
  const TriggerConfig wild{7, 3, 0, 0xAB, -5};
  EXPECT_EQ(::channel_config_trigger(&channel_, &wild), ZR_OK);
  ASSERT_EQ(sequence(), std::vector<int>{kOpConfigTrigger});
  const sim::SimChannelState received = state();
  EXPECT_EQ(received.trigger_select, 2);
  EXPECT_EQ(received.trigger_flag1, 1);
  EXPECT_EQ(received.trigger_flag2, 0);
  EXPECT_EQ(received.trigger_spare, 0xAB);
  EXPECT_EQ(received.trigger_count, -1);
  EXPECT_TRUE(model_.rejections().empty()) << "the instrument refuses unclamped values";

  model_.clear_records();
  TriggerConfig back{};
  // Read-back gives the clamped values and sends nothing, so the answer comes from the library's
  // own copy.
  EXPECT_EQ(::channel_query_trigger(&channel_, &back), ZR_OK);
  EXPECT_EQ(back.trigger_select, 2);
  EXPECT_EQ(back.trigger_flag1, 1);
  EXPECT_EQ(back.trigger_spare, 0xAB);
  EXPECT_EQ(back.trigger_count, -1);
  EXPECT_TRUE(model_.events().empty());
}

TEST_F(SignalOverLoopback, OutputSwitchesAndBusTriggersReachTheChannel) {
  // Each call sets both switches from its two arguments.
  EXPECT_EQ(::tx_config_output(&channel_, 1, 0), ZR_OK);
  EXPECT_EQ(state().output_enable, 1);
  EXPECT_EQ(state().modulation_enable, 0);
  EXPECT_EQ(::tx_config_output(&channel_, 0, 1), ZR_OK);
  EXPECT_EQ(state().output_enable, 0);
  EXPECT_EQ(state().modulation_enable, 1);
  EXPECT_EQ(::channel_trigger_bus(&channel_), ZR_OK);
  EXPECT_EQ(::channel_trigger_bus(&channel_), ZR_OK);
  // Each bus trigger is its own frame, and the instrument counts both.
  EXPECT_EQ(state().bus_triggers, 2u);
  EXPECT_EQ(sequence(),
            (std::vector<int>{kOpTxConfigOutput, kOpTxConfigOutput, kOpTriggerBus, kOpTriggerBus}));

  model_.clear_records();
  // Starts at 9, a value neither switch is given, so the query must overwrite both.
  std::uint8_t output = 9;
  std::uint8_t modulation = 9;
  EXPECT_EQ(::tx_query_output(&channel_, &output, &modulation), ZR_OK);
  EXPECT_EQ(output, 0);
  EXPECT_EQ(modulation, 1);
  EXPECT_TRUE(model_.events().empty());
}

TEST_F(SignalOverLoopback, QueriesAnswerFromTheMirrorWithoutTraffic) {
  const std::int16_t port = 4;
  const std::uint8_t block = 6;
  const TriggerOutput trigger_out{12, 1};
  ASSERT_EQ(::channel_config_lo_mode(&channel_, 2), ZR_OK);
  ASSERT_EQ(::channel_config_port(&channel_, &port, 1), ZR_OK);
  ASSERT_EQ(::channel_config_data_block(&channel_, &block, 1), ZR_OK);
  ASSERT_EQ(::channel_config_trigger_out(&channel_, &trigger_out), ZR_OK);
  model_.clear_records();
  // Both the model's and the service's records are cleared, so any query traffic would show up in
  // either one.
  service_->clear_records();

  std::uint8_t lo_mode = 0;
  std::uint8_t blocks = 0;
  std::int16_t ports = 0;
  TriggerOutput out{};
  TriggerConfig trigger{};
  std::uint8_t output = 0;
  std::uint8_t modulation = 0;
  EXPECT_EQ(::channel_query_lo_mode(&channel_, &lo_mode), ZR_OK);
  EXPECT_EQ(::channel_query_data_block(&channel_, &blocks, 1), ZR_OK);
  EXPECT_EQ(::channel_query_port(&channel_, &ports, 1), ZR_OK);
  EXPECT_EQ(::channel_query_trigger_out(&channel_, &out), ZR_OK);
  EXPECT_EQ(::channel_query_trigger(&channel_, &trigger), ZR_OK);
  EXPECT_EQ(::tx_query_output(&channel_, &output, &modulation), ZR_OK);
  EXPECT_TRUE(model_.events().empty());
  // No request reached the service at all, not merely no frame that the model recognised.
  EXPECT_EQ(service_->requests().size(), 0u);
  // The mirror and the instrument agree.
  EXPECT_EQ(lo_mode, state().lo_mode);
  EXPECT_EQ(blocks, state().data_block);
  EXPECT_EQ(ports, state().port);
  EXPECT_EQ(out.trigger_out_value, state().trigger_out_value);
  EXPECT_EQ(out.trigger_out_flag, state().trigger_out_flag);
}

// ---- Waveform memory and transfers -------------------------------------------------------------

TEST_F(SignalOverLoopback, TwoDownloadsBecomeSegmentsZeroAndOneAtConsecutiveAddresses) {
  // 4024 samples are 16096 bytes, exactly one download frame's payload. 4026 samples are 16104
  // bytes and need two frames.
  const auto first = samples_of(4024, 1);   // one frame
  const auto second = samples_of(4026, 2);  // two frames
  ASSERT_EQ(::tx_clear_waveform(&device_), ZR_OK);
  // 0xFFFF is not a segment number either call is expected to return, so both outputs must be
  // written.
  std::uint16_t a = 0xFFFF;
  std::uint16_t b = 0xFFFF;
  ASSERT_EQ(::tx_download_waveform(&device_, first.data(), 4024, &a), ZR_OK);
  ASSERT_EQ(::tx_download_waveform(&device_, second.data(), 4026, &b), ZR_OK);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  // Each download is one command frame followed by one samples mark per transfer frame: one for
  // the first download, two for the second.
  EXPECT_EQ(sequence(), (std::vector<int>{kOpClearWaveform, kOpDownloadWaveform, kSamplesMark,
                                          kOpDownloadWaveform, kSamplesMark, kSamplesMark}));

  const auto segments = model_.waveform_segments();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].number, 0u);
  EXPECT_EQ(segments[0].mode, TransferMode::kDownload);
  EXPECT_EQ(segments[0].start_address, 0u);
  EXPECT_EQ(segments[0].length_words, 4024u);
  EXPECT_EQ(segments[1].number, 1u);
  // Segment 1 starts right after the words segment 0 occupies, leaving no gap.
  EXPECT_EQ(segments[1].start_address, segments[0].start_address + segments[0].occupied_words());
  EXPECT_EQ(segments[1].length_words, 4026u);
  EXPECT_EQ(segments[1].frames, 2u);
  for (const SegmentRecord& segment : segments) EXPECT_TRUE(segment.complete);
  EXPECT_EQ(segments[0].payload, sample_bytes(first));
  EXPECT_EQ(segments[1].payload, sample_bytes(second));
  // The instrument's records agree with the library's bookkeeping.
  EXPECT_EQ(context_.stream->segments[1].start_address, segments[1].start_address);
  EXPECT_TRUE(model_.rejections().empty());

  // Clearing empties the instrument's memory too.
  ASSERT_EQ(::tx_clear_waveform(&device_), ZR_OK);
  EXPECT_TRUE(model_.waveform_segments().empty());
}

TEST_F(SignalOverLoopback, ADownloadReachingTheMemoryEndSendsNoFrameAndLeavesEverythingAsItWas) {
  const auto kept = samples_of(4024, 3);
  std::uint16_t segment = 0;
  ASSERT_EQ(::tx_download_waveform(&device_, kept.data(), 4024, &segment), ZR_OK);
  // One frame is 4096 words: one word too many.
  context_.stream->next_free_address = kMemoryWords - 4095;
  model_.clear_records();

  EXPECT_EQ(::tx_download_waveform(&device_, kept.data(), 4024, &segment), ZR_WAVEFORM_MEMORY_FULL);
  // The download command frame goes out, but no transfer frame follows it.
  EXPECT_EQ(sequence(), std::vector<int>{kOpDownloadWaveform});
  // A refused download leaves the next free address and the segment list as they were.
  EXPECT_EQ(context_.stream->next_free_address, kMemoryWords - 4095);
  EXPECT_EQ(context_.stream->segments.size(), 1u);
  ASSERT_EQ(model_.waveform_segments().size(), 1u);
  EXPECT_EQ(model_.waveform_segment(0)->payload, sample_bytes(kept));

  // The announcement does not outlive the refusal: a stream still gets through.
  const auto stream = samples_of(100, 4);
  EXPECT_EQ(::tx_send_stream(&channel_, stream.data(), 100), ZR_OK);
  // The stream lands in record 0 and replaces the kept segment's payload there.
  EXPECT_EQ(model_.waveform_segment(0)->payload, sample_bytes(stream));
  EXPECT_TRUE(model_.rejections().empty());
}

TEST_F(SignalOverLoopback, StreamedSamplesArriveBitExactInRecordZero) {
  struct Case {
    const char* name;
    std::size_t samples;
    std::uint32_t frames;
  };
  // A stream frame carries 65248 payload bytes, which is 16312 samples. Payload moves in whole
  // 8-byte units, so an odd trailing sample is dropped. 250000 samples are 1,000,000 bytes, which
  // need 16 frames.
  const Case cases[] = {
      {"one full frame", 16312, 1},
      {"one sample over a frame", 16313, 1},  // its odd sample is dropped: 65252 -> 65248 bytes
      {"two frames", 16314, 2},
      {"many frames", 250000, 16},
      {"five samples", 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.clear_records();
    const auto samples = samples_of(c.samples, static_cast<int>(c.samples));
    ASSERT_EQ(::tx_send_stream(&channel_, samples.data(), c.samples), ZR_OK);
    const auto record = model_.waveform_segment(0);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mode, TransferMode::kStream);
    EXPECT_TRUE(record->complete);
    EXPECT_EQ(record->frames, c.frames);
    // Streamed data goes to the library's segment 0 address.
    EXPECT_EQ(record->start_address, context_.stream->segments[0].start_address);
    // Bytes are rounded down to whole 8-byte units. For example, 5 samples are 20 bytes, of which
    // 16 are kept, and 16313 samples keep 65248.
    const std::size_t whole = c.samples * 4 / 8 * 8;
    Bytes expected = sample_bytes(samples);
    expected.resize(whole);
    EXPECT_EQ(record->payload, expected);
    // The instrument counts one stream block per transfer frame.
    EXPECT_EQ(model_.counters().stream_blocks, c.frames);
  }
  EXPECT_TRUE(model_.rejections().empty());
}

TEST_F(SignalOverLoopback, AFrameTheBusCancelsOrFailsStopsTheTransferWithItsStatus) {
  struct Case {
    const char* name;
    const char* plan;
    std::int32_t status;
  };
  // Each plan gives a status that the simulated network returns. The call must turn -303 into
  // ZR_TRANSFER_CANCELLED and -302 into ZR_TRANSPORT_FAILED.
  const Case cases[] = {
      {"cancelled", "rule opcode=8 status=-303\n", ZR_TRANSFER_CANCELLED},
      {"refused", "rule opcode=8 status=-302\n", ZR_TRANSPORT_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts the simulator with the case's plan, so each case begins with fresh records.
    start(c.plan, 1);
    const auto samples = samples_of(16314, 5);  // two frames
    EXPECT_EQ(::tx_send_stream(&channel_, samples.data(), 16314), c.status);
    // The first frame arrived; the second was never sent.
    EXPECT_EQ(sequence(), std::vector<int>{kSamplesMark});
    const auto record = model_.waveform_segment(0);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->complete);
    // 32632 bytes is the first frame's share of a 16314-sample stream split over two frames.
    EXPECT_EQ(record->bytes_received, 32632u);
  }
}

TEST_F(SignalOverLoopback, AMalformedTransferFrameIsRefusedLoggedAndAnsweredWithAFailureStatus) {
  // An all-zero frame of stream size, written straight to the bus without the library's frame
  // builder.
  Bytes frame(kStreamFrameSize, 0);
  std::uint32_t length = kStreamFrameSize;
  // The model's refusal comes back as its rejection code rather than a library status.
  EXPECT_EQ(context_.bus->stream_write(frame.data(), &length), sim::kTransferFrameRejected);
  ASSERT_EQ(model_.rejections().size(), 1u);
  EXPECT_EQ(model_.rejections()[0].fault, sim::FrameFault::kSyncWord);
  // The log line names the frame's index and the fault found.
  EXPECT_NE(model_log_.str().find("transfer frame 0 rejected: sync word missing"), std::string::npos);
}

TEST_F(SignalOverLoopback, PlaybackListsArriveInPagesOfTen) {
  // 10, 11 and 25 entries give one, two and three pages of at most ten entries each.
  for (const std::int16_t count : {std::int16_t{10}, std::int16_t{11}, std::int16_t{25}}) {
    SCOPED_TRACE(count);
    model_.clear_records();
    std::vector<std::uint16_t> segments;
    std::vector<std::uint32_t> repeats;
    std::vector<double> values;
    for (std::int16_t i = 0; i < count; ++i) {
      // Segments cycle through 0, 1 and 2, while repeats and values differ per entry, so a
      // misplaced entry changes the comparison.
      segments.push_back(static_cast<std::uint16_t>(i % 3));
      repeats.push_back(static_cast<std::uint32_t>(1000 + i));
      values.push_back(-1.5 * i);
    }
    ASSERT_EQ(::tx_config_playback(&channel_, segments.data(), repeats.data(), values.data(), count),
              ZR_OK);
    // Pages are rounded up: 25 entries give (25 + 9) / 10 = 3.
    const std::size_t pages = (static_cast<std::size_t>(count) + 9) / 10;
    EXPECT_EQ(sequence(), std::vector<int>(pages, kOpConfigPlayback));
    const auto list = model_.playback_list(0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->pages, pages);
    ASSERT_EQ(list->entries.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < list->entries.size(); ++i) {
      EXPECT_EQ(list->entries[i], (sim::PlaybackEntry{segments[i], repeats[i], values[i]}));
    }
    EXPECT_TRUE(model_.rejections().empty());
  }
}

}  // namespace
}  // namespace zr
