/*
 * Keeps the state of each simulated channel as command frames change it. take splits frames into
 * list frames, which carry a count and a list of channel indices and change every listed channel,
 * and single frames, which name one channel at kChannelOffset. Both paths check the indices before
 * any state changes, so a refused frame leaves every channel as it was. The number of channels is
 * bounded by kMaxListedChannels and set by the constructor or set_channel_count.
 */
#include "sim/channel_model.hpp"

#include <algorithm>
#include <array>
#include <cassert>

#include "protocol/command_fields.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/opcodes.hpp"

namespace zr::sim {
namespace {

constexpr std::uint8_t kMaxTriggerSelect = 2;
constexpr std::uint8_t kMaxTriggerFlag = 1;
constexpr std::int32_t kMinTriggerCount = -1;

// These opcodes carry a channel count and index list; every other handled opcode names a single
// channel.
bool is_list_opcode(std::uint8_t opcode) {
  switch (opcode) {
    case kOpStopChannels:
    case kOpStartChannels:
    case kOpTriggerBus:
    case kOpStopStep2:
    case kOpStopStep3:
    case kOpPresetChannels:
    case kOpConfigLoMode:
    case kOpConfigDataBlock:
    case kOpConfigTriggerOut:
    case kOpConfigPort:
    case kOpTxConfigOutput:
      return true;
    default:
      return false;
  }
}

// Applies the listed channel's share of a list frame; k is its place in the list.
void apply_listed(SimChannelState& channel, std::uint8_t opcode, const std::uint8_t* frame,
                  std::size_t k) {
  // Per-channel values sit at kListValueOffset, indexed by the channel's place k in the list: with
  // k = 2 a LO-mode frame reads byte kListValueOffset + 2.
  switch (opcode) {
    // Stopping is tracked as stages 1 to 3; stages 2 and 3 are set whatever stage came before, and
    // only a start returns it to 0.
    case kOpStopChannels:
      channel.running = false;
      channel.stop_stage = 1;
      break;
    case kOpStopStep2:
      channel.stop_stage = 2;
      break;
    case kOpStopStep3:
      channel.stop_stage = 3;
      break;
    case kOpStartChannels:
      channel.running = true;
      channel.stop_stage = 0;
      break;
    case kOpTriggerBus:
      ++channel.bus_triggers;
      break;
    // A preset stops the channel and clears both enables, and presets counts how many arrived.
    case kOpPresetChannels:
      channel.running = false;
      channel.output_enable = 0;
      channel.modulation_enable = 0;
      ++channel.presets;
      break;
    case kOpConfigLoMode:
      channel.lo_mode = frame[kListValueOffset + k];
      break;
    case kOpConfigDataBlock:
      channel.data_block = frame[kListValueOffset + k];
      break;
    case kOpConfigTriggerOut: {
      // Trigger-out entries are kEntrySize apart: a 16-bit value at the entry's start and its flag
      // at kFlag inside it.
      const std::uint8_t* at = frame + kListValueOffset + fields::trigger_out::kEntrySize * k;
      channel.trigger_out_value = load_i16(at);
      channel.trigger_out_flag = at[fields::trigger_out::kFlag];
      break;
    }
    case kOpConfigPort:
      channel.port = load_i16(frame + kListValueOffset + fields::port::kEntrySize * k);
      break;
    case kOpTxConfigOutput:
      // One pair of switches for every listed channel.
      channel.output_enable = frame[kListValueOffset];
      channel.modulation_enable = frame[kListValueOffset + 1];
      break;
    default:
      break;
  }
}

}  // namespace

ChannelModel::ChannelModel(std::int16_t count) { set_channel_count(count); }

void ChannelModel::set_channel_count(std::int16_t count) {
  // Negative counts become 0 and counts above the list bound become the bound; resizing keeps the
  // state of channels that remain and default-constructs new ones.
  const auto bounded = std::clamp<std::int16_t>(count, 0, kMaxListedChannels);
  channels_.resize(static_cast<std::size_t>(bounded));
}

// The list opcodes plus the three single-channel ones; the interpreter uses this to route frames
// here.
bool ChannelModel::handles(std::uint8_t opcode) {
  return is_list_opcode(opcode) || opcode == kOpConfigTrigger || opcode == kOpTxConfigCw ||
         opcode == kOpTxConfigStream;
}

std::optional<FrameFault> ChannelModel::take(std::span<const std::uint8_t> frame) {
  // The frame-size precondition is only asserted, so it is checked only in builds where assert is
  // active.
  assert(frame.size() == kFrameSize);
  return is_list_opcode(frame[0]) ? take_list(frame) : take_single(frame);
}

std::optional<FrameFault> ChannelModel::take_list(std::span<const std::uint8_t> frame) {
  // A count of 0 passes and changes nothing; a count above the configured channels is refused
  // before any index is read.
  const std::int16_t count = load_i16(frame.data() + kListCountOffset);
  if (count < 0 || count > static_cast<std::int16_t>(kMaxListedChannels) ||
      count > channel_count()) {
    return FrameFault::kListCount;
  }
  // Every index is checked before any channel changes.
  std::array<std::int16_t, kMaxListedChannels> indices{};
  // Indices are 2 bytes apart. A channel listed twice is applied twice, so one bus-trigger frame
  // can add 2 to its count.
  for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
    indices[k] = load_i16(frame.data() + kListIndexOffset + 2 * k);
    if (!valid_channel(indices[k])) return FrameFault::kChannelIndex;
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
    apply_listed(channels_[static_cast<std::size_t>(indices[k])], frame[0], frame.data(), k);
  }
  return std::nullopt;
}

std::optional<FrameFault> ChannelModel::take_single(std::span<const std::uint8_t> frame) {
  const std::int16_t index = load_i16(frame.data() + kChannelOffset);
  if (!valid_channel(index)) return FrameFault::kChannelIndex;
  SimChannelState& channel = channels_[static_cast<std::size_t>(index)];
  const std::uint8_t* at = frame.data();
  switch (frame[0]) {
    case kOpConfigTrigger: {
      // Reading the field unsigned and casting makes 0xFFFFFFFF into -1, the smallest count
      // accepted; any other value with the top bit set is below -1 and refused.
      const std::int32_t count = static_cast<std::int32_t>(load_u32(at + fields::trigger::kCount));
      // The sender clamps these; values beyond are a fault of the sender.
      if (at[fields::trigger::kSelect] > kMaxTriggerSelect ||
          at[fields::trigger::kFlag1] > kMaxTriggerFlag ||
          at[fields::trigger::kFlag2] > kMaxTriggerFlag || count < kMinTriggerCount) {
        return FrameFault::kTriggerConfig;
      }
      channel.trigger_select = at[fields::trigger::kSelect];
      channel.trigger_flag1 = at[fields::trigger::kFlag1];
      channel.trigger_flag2 = at[fields::trigger::kFlag2];
      // The spare byte is stored unchecked.
      channel.trigger_spare = at[fields::trigger::kSpare];
      channel.trigger_count = count;
      break;
    }
    // Switching to continuous wave leaves stream_rate as it was.
    case kOpTxConfigCw:
      channel.mode = ChannelMode::kContinuousWave;
      break;
    case kOpTxConfigStream:
      channel.mode = ChannelMode::kStream;
      channel.stream_rate = load_f64(at + fields::stream::kRate);
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace zr::sim
