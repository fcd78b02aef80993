// The simulated instrument's channels and playback lists, driven through the model with the
// frames the library sends: the state each frame leaves, the frames refused whole, and the event
// log that keeps the stream path reset in step with the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <utility>

#include "protocol/frame_checksum.hpp"
#include "protocol/opcodes.hpp"
#include "sim/instrument_model.hpp"
#include "tests/support/sealed_frame.hpp"

namespace zr::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

using zr::testing::sealed;

// A channel-list frame with count and indices, and bytes from offset 42.
Bytes list_frame(std::uint8_t opcode, std::int16_t count, std::initializer_list<std::int16_t> indices,
                 std::initializer_list<std::uint8_t> values = {}) {
  // The count is written apart from the indices listed, so frames whose count and index list
  // disagree can be built for the refusal cases. Values follow the order of the indices, with
  // several bytes per channel for some opcodes.
  CommandFrame frame(opcode);
  set_frame_i16(frame, kListCountOffset, count);
  std::size_t at = kListIndexOffset;
  for (const std::int16_t index : indices) {
    set_frame_i16(frame, at, index);
    at += 2;
  }
  at = kListValueOffset;
  for (const std::uint8_t value : values) set_frame_u8(frame, at++, value);
  // Sealed only after every field is set, so the checksum covers them all.
  return sealed(frame);
}

Bytes single_frame(std::uint8_t opcode, std::int16_t channel) {
  CommandFrame frame(opcode);
  set_frame_i16(frame, kChannelOffset, channel);
  return sealed(frame);
}

// Bytes 12 to 15 hold the select, both flags and a spare byte, and the count follows as 32 bits at
// 16; a count of -1 goes out with all bits set.
Bytes trigger_frame(std::int16_t channel, std::uint8_t select, std::uint8_t flag1,
                    std::uint8_t flag2, std::uint8_t spare, std::int32_t count) {
  CommandFrame frame(kOpConfigTrigger);
  set_frame_i16(frame, kChannelOffset, channel);
  set_frame_u8(frame, 12, select);
  set_frame_u8(frame, 13, flag1);
  set_frame_u8(frame, 14, flag2);
  set_frame_u8(frame, 15, spare);
  set_frame_u32(frame, 16, static_cast<std::uint32_t>(count));
  return sealed(frame);
}

struct Entry {
  std::uint16_t segment;
  std::uint32_t repeats;
  double value;
};

// The entries byte is set apart from the slots filled, so a page can claim more or fewer entries
// than it carries. Slot k starts at 16 + 16k, with the same layout as on the library side.
Bytes playback_page(std::int16_t channel, std::uint8_t pages, std::uint8_t page,
                    std::uint8_t entries, const std::vector<Entry>& slots) {
  CommandFrame frame(kOpConfigPlayback);
  set_frame_i16(frame, kChannelOffset, channel);
  set_frame_u8(frame, 10, pages);
  set_frame_u8(frame, 11, page);
  set_frame_u8(frame, 12, entries);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    set_frame_u16(frame, 16 + 16 * k, slots[k].segment);
    set_frame_u32(frame, 20 + 16 * k, slots[k].repeats);
    set_frame_f64(frame, 24 + 16 * k, slots[k].value);
  }
  return sealed(frame);
}

// Entry i is segment i, repeats 100 + i and value 0.5 * i, so consecutive ranges on successive
// pages line up with the indices of the assembled list.
std::vector<Entry> entries_from(std::size_t first, std::size_t count) {
  std::vector<Entry> out;
  for (std::size_t i = first; i < first + count; ++i) {
    out.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(100 + i), 0.5 * i});
  }
  return out;
}

class ChannelModelTest : public ::testing::Test {
 protected:
  // Two channels unless told otherwise. The model's log lines go to log_.
  explicit ChannelModelTest(std::int16_t channels = 2) {
    ModelConfig config = default_model_config();
    config.instrument.channel_count = channels;
    model_.set_config(config);
    model_.set_log(log_);
  }

  // Returns a copy of one channel's state; at() checks the index.
  SimChannelState channel(std::size_t index) const { return model_.channel_states().at(index); }

  // Declared before model_, so the stream is built before the model that logs to it and destroyed
  // after it.
  std::ostringstream log_;
  InstrumentModel model_;
};

TEST_F(ChannelModelTest, ListFramesChangeExactlyTheListedChannels) {
  // Channel 1 of two, with values that differ from every default.
  model_.write(list_frame(kOpStartChannels, 1, {1}));
  EXPECT_FALSE(channel(0).running);
  EXPECT_TRUE(channel(1).running);

  // One LO mode byte per channel in index order: 4 for channel 0 and 5 for channel 1.
  model_.write(list_frame(kOpConfigLoMode, 2, {0, 1}, {4, 5}));
  model_.write(list_frame(kOpConfigDataBlock, 1, {1}, {9}));
  // Three bytes per channel in index order, 1 then 0. Channel 1 gets 0x34, 0x92 and flag 1, which
  // reads back as 0x9234. Channel 0 gets 0xff, 0xff and flag 0, which is -1.
  model_.write(list_frame(kOpConfigTriggerOut, 2, {1, 0}, {0x34, 0x92, 1, 0xff, 0xff, 0}));
  // Two bytes per channel: 0x02, 0x01 make 0x0102 on channel 0, and 0xfe, 0xff make -2 on channel
  // 1.
  model_.write(list_frame(kOpConfigPort, 2, {0, 1}, {0x02, 0x01, 0xfe, 0xff}));
  // Two bytes for channel 1: output enable, then modulation enable.
  model_.write(list_frame(kOpTxConfigOutput, 1, {1}, {1, 1}));
  // Two bus triggers on channel 1 count to 2; channel 0 is never named.
  model_.write(list_frame(kOpTriggerBus, 1, {1}));
  model_.write(list_frame(kOpTriggerBus, 1, {1}));

  const SimChannelState zero = channel(0);
  const SimChannelState one = channel(1);
  EXPECT_EQ(zero.lo_mode, 4);
  EXPECT_EQ(one.lo_mode, 5);
  // Channel 0 was absent from the data-block frame, so it keeps 0.
  EXPECT_EQ(zero.data_block, 0);
  EXPECT_EQ(one.data_block, 9);
  EXPECT_EQ(one.trigger_out_value, static_cast<std::int16_t>(0x9234));
  EXPECT_EQ(one.trigger_out_flag, 1);
  EXPECT_EQ(zero.trigger_out_value, -1);
  EXPECT_EQ(zero.trigger_out_flag, 0);
  EXPECT_EQ(zero.port, 0x0102);
  EXPECT_EQ(one.port, -2);
  EXPECT_EQ(zero.output_enable, 0);
  EXPECT_EQ(one.output_enable, 1);
  EXPECT_EQ(one.modulation_enable, 1);
  EXPECT_EQ(zero.bus_triggers, 0u);
  EXPECT_EQ(one.bus_triggers, 2u);

  // The stop steps on both, then a preset of channel 1 after a restart.
  model_.write(list_frame(kOpStopChannels, 2, {0, 1}));
  EXPECT_FALSE(channel(1).running);
  // The stop frame clears running and sets stage 1; steps 2 and 3 advance it to 3.
  EXPECT_EQ(channel(1).stop_stage, 1);
  model_.write(list_frame(kOpStopStep2, 2, {0, 1}));
  model_.write(list_frame(kOpStopStep3, 2, {0, 1}));
  EXPECT_EQ(channel(0).stop_stage, 3);
  model_.write(list_frame(kOpStartChannels, 1, {1}));
  // A restart resets the stop stage to 0.
  EXPECT_EQ(channel(1).stop_stage, 0);
  model_.write(list_frame(kOpPresetChannels, 1, {1}));
  EXPECT_FALSE(channel(1).running);
  // A preset clears running, output and modulation, and it is counted only on the channel it
  // names.
  EXPECT_EQ(channel(1).output_enable, 0);
  EXPECT_EQ(channel(1).modulation_enable, 0);
  EXPECT_EQ(channel(1).presets, 1u);
  EXPECT_EQ(channel(0).presets, 0u);
  EXPECT_TRUE(model_.rejections().empty());
}

TEST_F(ChannelModelTest, SingleChannelFramesSetTheModeAndTheTriggerConfiguration) {
  model_.write(single_frame(kOpTxConfigCw, 1));
  // Single-channel frames name their channel at kChannelOffset instead of in a list.
  EXPECT_EQ(channel(1).mode, ChannelMode::kContinuousWave);
  EXPECT_EQ(channel(0).mode, ChannelMode::kIdle);
  CommandFrame stream(kOpTxConfigStream);
  set_frame_i16(stream, kChannelOffset, 0);
  // The stream rate is a double at byte 16.
  set_frame_f64(stream, 16, 122.88e6);
  model_.write(sealed(stream));
  EXPECT_EQ(channel(0).mode, ChannelMode::kStream);
  EXPECT_EQ(channel(0).stream_rate, 122.88e6);
  // A count of -1 is accepted; the next test shows -2, select 3 and flag values of 2 refused.
  model_.write(trigger_frame(1, 2, 1, 0, 0xab, -1));
  const SimChannelState one = channel(1);
  EXPECT_EQ(one.trigger_select, 2);
  EXPECT_EQ(one.trigger_flag1, 1);
  EXPECT_EQ(one.trigger_flag2, 0);
  EXPECT_EQ(one.trigger_spare, 0xab);
  EXPECT_EQ(one.trigger_count, -1);
  EXPECT_TRUE(model_.rejections().empty());
}

TEST_F(ChannelModelTest, FramesNamingChannelsOrValuesTheInstrumentLacksChangeNothing) {
  struct Case {
    const char* name;
    Bytes frame;
    FrameFault fault;
  };
  const std::vector<Case> cases = {
      {"count above the channel count", list_frame(kOpConfigPort, 3, {0, 1, 1}, {1, 0, 1, 0, 1, 0}),
       FrameFault::kListCount},
      {"count above 16", list_frame(kOpStartChannels, 17, {0}), FrameFault::kListCount},
      {"negative count", list_frame(kOpStartChannels, -1, {0}), FrameFault::kListCount},
      {"second index out of range", list_frame(kOpStartChannels, 2, {0, 2}),
       FrameFault::kChannelIndex},
      {"negative index", list_frame(kOpConfigLoMode, 1, {-1}, {7}), FrameFault::kChannelIndex},
      {"continuous wave on channel 2", single_frame(kOpTxConfigCw, 2), FrameFault::kChannelIndex},
      {"stream set-up on channel -1", single_frame(kOpTxConfigStream, -1),
       FrameFault::kChannelIndex},
      {"trigger select 3", trigger_frame(0, 3, 0, 0, 0, 0), FrameFault::kTriggerConfig},
      {"trigger flag1 2", trigger_frame(0, 0, 2, 0, 0, 0), FrameFault::kTriggerConfig},
      {"trigger flag2 2", trigger_frame(0, 0, 0, 2, 0, 0), FrameFault::kTriggerConfig},
      {"trigger count -2", trigger_frame(0, 0, 0, 0, 0, -2), FrameFault::kTriggerConfig},
      {"trigger on channel 5", trigger_frame(5, 0, 0, 0, 0, 0), FrameFault::kChannelIndex},
      {"playback on channel 2", playback_page(2, 1, 0, 1, entries_from(0, 1)),
       FrameFault::kChannelIndex},
  };
  // Snapshot taken before any refused frame, to show afterwards that nothing changed.
  const std::vector<SimChannelState> before = model_.channel_states();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    model_.write(cases[i].frame);
    const auto rejections = model_.rejections();
    // Rejections accumulate across cases, and each case adds exactly one.
    ASSERT_EQ(rejections.size(), i + 1);
    EXPECT_EQ(rejections[i].fault, cases[i].fault);
    EXPECT_EQ(rejections[i].kind, EventKind::kFrame);
    EXPECT_EQ(rejections[i].opcode, cases[i].frame[0]);
    // Every frame written here is refused, so the i-th frame carries index i.
    EXPECT_EQ(rejections[i].index, i);
  }
  // Nothing of any refused frame was applied, not even to the channels it named rightly.
  const auto after = model_.channel_states();
  for (std::size_t c = 0; c < after.size(); ++c) {
    EXPECT_EQ(after[c].running, before[c].running);
    EXPECT_EQ(after[c].lo_mode, before[c].lo_mode);
    EXPECT_EQ(after[c].port, before[c].port);
    EXPECT_EQ(after[c].mode, before[c].mode);
    EXPECT_EQ(after[c].trigger_select, before[c].trigger_select);
  }
  EXPECT_EQ(model_.counters().rejected_frames, cases.size());
  // rfind from position 0 can match only at the start, so the log must begin with the first case's
  // rejection line.
  EXPECT_EQ(log_.str().rfind("zr-sim: command frame 0 (opcode 0x3e) rejected: channel count out of "
                            "range (rejected so far: 1)\n",
                            0),
            0u);
}

TEST_F(ChannelModelTest, OneChannelInstrumentRefusesACountOfTwo) {
  // Starts from the fixture's configuration and narrows it to one channel.
  ModelConfig config = model_.config();
  config.instrument.channel_count = 1;
  model_.set_config(config);
  // Both indices are valid, but a count of 2 exceeds the single channel.
  model_.write(list_frame(kOpConfigPort, 2, {0, 0}, {1, 0, 2, 0}));
  ASSERT_EQ(model_.rejections().size(), 1u);
  EXPECT_EQ(model_.rejections()[0].fault, FrameFault::kListCount);
  EXPECT_EQ(model_.channel_states().size(), 1u);
  // Port stays 0, so the refused frame's value bytes 1, 0 were not applied.
  EXPECT_EQ(model_.channel_states()[0].port, 0);
}

TEST_F(ChannelModelTest, EventLogKeepsTheStreamPathResetBetweenTheStopSteps) {
  // Kept so it can be altered later into the bad-checksum copy.
  const Bytes stop = list_frame(kOpStopChannels, 1, {0});
  model_.write(stop);
  model_.write(list_frame(kOpStopStep2, 1, {0}));
  // A stream-path stop, logged as its own event between the stop steps.
  model_.stream_stop();
  model_.write(list_frame(kOpStopStep3, 1, {0}));
  Bytes bad_checksum = stop;
  // Flipping one bit leaves the opcode byte intact, so the event still shows kOpStopChannels but
  // fails its check.
  bad_checksum[100] ^= 1;
  model_.write(bad_checksum);
  std::vector<std::uint8_t> reply;
  // A query frame is logged like the writes, with its route marked as a query.
  model_.query(sealed(CommandFrame(kOpQueryReady)), 128, 100, reply);

  const auto events = model_.events();
  ASSERT_EQ(events.size(), 6u);
  const EventKind kinds[] = {EventKind::kFrame, EventKind::kFrame, EventKind::kStreamStop,
                             EventKind::kFrame, EventKind::kFrame, EventKind::kFrame};
  const std::uint8_t opcodes[] = {kOpStopChannels, kOpStopStep2, 0, kOpStopStep3, kOpStopChannels,
                                  kOpQueryReady};
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].kind, kinds[i]);
    if (events[i].kind == EventKind::kFrame) {
      EXPECT_EQ(events[i].opcode, opcodes[i]);
    }
    // None of these events is a fault: the bad checksum is recorded as a check result, not as a
    // rejection.
    EXPECT_FALSE(events[i].fault);
  }
  // Had the altered stop frame been applied, channel 0 would be back at stage 1.
  EXPECT_EQ(events[4].check, FrameCheck::kBadChecksum);
  EXPECT_EQ(events[5].route, FrameRoute::kQuery);
  // The frame with the bad checksum was not carried out: the stop sequence stands complete.
  EXPECT_EQ(channel(0).stop_stage, 3);
  // Clearing the records empties the event log.
  model_.clear_records();
  EXPECT_TRUE(model_.events().empty());
}

TEST_F(ChannelModelTest, PlaybackPagesAssembleIntoOneListPerChannel) {
  // 23 entries on channel 1: pages of 10, 10 and 3.
  model_.write(playback_page(1, 3, 0, 10, entries_from(0, 10)));
  // Page indices count from 0, and this page continues the list begun by page 0.
  model_.write(playback_page(1, 3, 1, 10, entries_from(10, 10)));
  EXPECT_FALSE(model_.playback_list(1)) << "a list takes effect with its last page";
  model_.write(playback_page(1, 3, 2, 3, entries_from(20, 3)));
  // The last page completes the list with 10 + 10 + 3 entries.
  const auto list = model_.playback_list(1);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->pages, 3u);
  ASSERT_EQ(list->entries.size(), 23u);
  for (std::size_t i = 0; i < 23; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list->entries[i], (PlaybackEntry{static_cast<std::uint16_t>(i),
                                               static_cast<std::uint32_t>(100 + i), 0.5 * i}));
  }
  // Channel 0 received no pages, so it has no list.
  EXPECT_FALSE(model_.playback_list(0));

  // A new list replaces it whole.
  model_.write(playback_page(1, 1, 0, 1, {{0, 10, -3.25}}));
  // The one-page list replaces all 23 entries; lists_taken counts the lists completed on the
  // channel.
  ASSERT_EQ(model_.playback_list(1)->entries.size(), 1u);
  EXPECT_EQ(model_.playback_list(1)->entries[0], (PlaybackEntry{0, 10, -3.25}));
  EXPECT_EQ(model_.playback_list(1)->lists_taken, 2u);
  EXPECT_TRUE(model_.rejections().empty());
}

TEST_F(ChannelModelTest, PlaybackPagesOutOfShapeOrOrderAreRefused) {
  Bytes padded = playback_page(0, 1, 0, 1, entries_from(0, 1));
  padded[18] = 1;  // the two bytes after the segment number
  struct Case {
    const char* name;
    std::vector<Bytes> pages;
    FrameFault fault;
  };
  // Copies the altered bytes into a fresh frame and seals it again, so the page is refused for its
  // padding rather than for a stale checksum.
  auto resealed = [](Bytes frame) {
    CommandFrame copy;
    std::copy(frame.begin(), frame.end(), copy.bytes.begin());
    return sealed(copy);
  };
  Bytes stray_slot = playback_page(0, 1, 0, 1, entries_from(0, 2));  // slot 1 filled, 1 entry
  // Each case has exactly one page refused. In the page-count case the first page is accepted, and
  // the second, which claims 2 pages after 3, is refused.
  const std::vector<Case> cases = {
      {"page index equal to the page count", {playback_page(0, 2, 2, 10, entries_from(0, 10))},
       FrameFault::kPlaybackPage},
      {"no pages", {playback_page(0, 0, 0, 1, entries_from(0, 1))}, FrameFault::kPlaybackPage},
      {"no entries", {playback_page(0, 1, 0, 0, {})}, FrameFault::kPlaybackPage},
      {"eleven entries", {playback_page(0, 1, 0, 11, entries_from(0, 10))},
       FrameFault::kPlaybackPage},
      {"short page before the last", {playback_page(0, 2, 0, 9, entries_from(0, 9))},
       FrameFault::kPlaybackPage},
      {"second page first", {playback_page(0, 2, 1, 1, entries_from(10, 1))},
       FrameFault::kPlaybackOrder},
      {"page count changing",
       {playback_page(0, 3, 0, 10, entries_from(0, 10)), playback_page(0, 2, 1, 1, entries_from(10, 1))},
       FrameFault::kPlaybackOrder},
      {"entry padding", {resealed(padded)}, FrameFault::kPlaybackEntry},
      {"unused slot filled", {stray_slot}, FrameFault::kPlaybackEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing between cases keeps each case's rejection at index 0.
    model_.clear_records();
    for (const Bytes& page : c.pages) model_.write(page);
    const auto rejections = model_.rejections();
    ASSERT_EQ(rejections.size(), 1u);
    EXPECT_EQ(rejections[0].fault, c.fault);
    // A refused page never completes a list.
    EXPECT_FALSE(model_.playback_list(0));
  }
  // A refused page drops the list under assembly: its next page does not continue it.
  model_.clear_records();
  // A valid first page of two, then a refused page, then the second page.
  model_.write(playback_page(0, 2, 0, 10, entries_from(0, 10)));
  model_.write(resealed(padded));
  model_.write(playback_page(0, 2, 1, 1, entries_from(10, 1)));
  ASSERT_EQ(model_.rejections().size(), 2u);
  // The second page is out of order because the refused page dropped the list begun by page 0.
  EXPECT_EQ(model_.rejections()[1].fault, FrameFault::kPlaybackOrder);
  EXPECT_FALSE(model_.playback_list(0));
}

}  // namespace
}  // namespace zr::sim
