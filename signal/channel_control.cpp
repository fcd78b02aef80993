// Channel commands. A call that refuses its arguments does so before the guard, so a refused call
// neither sends nor stops anything.
#include "signal/channel_control.hpp"

#include <algorithm>
#include <vector>

#include "protocol/command_fields.hpp"
#include "protocol/opcodes.hpp"
#include "signal/channel_list.hpp"

namespace zr {
namespace {

// Clamp limits used by clamp_trigger_config: select at most 2, both flags at most 1, count at
// least -1.
constexpr std::uint8_t kMaxTriggerSelect = 2;
constexpr std::uint8_t kMaxTriggerFlag = 1;
constexpr std::int32_t kMinTriggerCount = -1;

// Checks a list of count channels and sends it with opcode; values(frame, count) fills the
// per-channel payload.
template <typename Values>
std::int32_t send_list(DeviceContext& context, ChannelHandle* channels, std::uint8_t opcode,
                       std::int16_t count, Values values) {
  // The check may rewrite count: kAllChannels becomes the device's channel count. The frame and
  // the values callback then see the rewritten count, so a value buffer must hold that many
  // entries. No running-channel guard is made here.
  if (const std::int32_t status = check_channel_list(context, channels, count); status != ZR_OK) {
    return status;
  }
  CommandFrame frame = channel_list_frame(context, opcode, channels, count);
  values(frame, static_cast<std::size_t>(count));
  return context.send_frame(frame);
}

std::int32_t send_plain_list(DeviceContext& context, ChannelHandle* channels, std::uint8_t opcode) {
  // Always a one-channel list with no per-channel values: only channels[0] is checked and listed.
  return send_list(context, channels, opcode, 1, [](CommandFrame&, std::size_t) {});
}

// The guard, then a one-channel list checked beforehand.
template <typename Values>
std::int32_t reconfigure_one(DeviceContext& context, ChannelHandle* channels, std::uint8_t opcode,
                             Values values) {
  // Only the first handle is checked and listed. The guard runs after the check and may stop
  // channels before the new setting is sent.
  std::int16_t count = 1;
  if (const std::int32_t status = check_channel_list(context, channels, count); status != ZR_OK) {
    return status;
  }
  if (const std::int32_t status = running_channel_guard(context, channels); status != ZR_OK) {
    return status;
  }
  CommandFrame frame = channel_list_frame(context, opcode, channels, count);
  values(frame, static_cast<std::size_t>(count));
  return context.send_frame(frame);
}

}  // namespace

std::int32_t running_channel_guard(DeviceContext& context, ChannelHandle* channels) {
  // Reads the state of channels[0] only. A read failure is returned as it is, without stopping
  // anything.
  std::vector<ChannelState> states;
  if (const std::int32_t status = context.read_channel_states(channels, 1, states);
      status != ZR_OK) {
    return status;
  }
  // Any running value other than 1 counts as idle. When it is 1, channel_stop lists every channel,
  // so the guard stops the whole device and not just this channel.
  if (states[0].running != 1) return ZR_OK;
  return channel_stop(context, channels);
}

std::int32_t channel_start(DeviceContext& context, ChannelHandle* channels) {
  return send_plain_list(context, channels, kOpStartChannels);
}

std::int32_t channel_trigger_bus(DeviceContext& context, ChannelHandle* channels) {
  return send_plain_list(context, channels, kOpTriggerBus);
}

std::int32_t channel_stop(DeviceContext& context, ChannelHandle* channels) {
  // kAllChannels makes the check list every channel and renumber the caller's handles, so a stop
  // always covers the whole device.
  std::int16_t count = kAllChannels;
  if (const std::int32_t status = check_channel_list(context, channels, count); status != ZR_OK) {
    return status;
  }
  CommandFrame frame = channel_list_frame(context, kOpStopChannels, channels, count);
  if (const std::int32_t status = context.send_frame(frame); status != ZR_OK) return status;
  // The same frame is reused and only the opcode byte changes, so all three steps carry an
  // identical channel list. The first failing send ends the sequence, and the later steps are not
  // sent.
  frame.bytes[0] = kOpStopStep2;
  if (const std::int32_t status = context.send_frame(frame); status != ZR_OK) return status;
  // The stream path is reset between the second and the third step; its failure is not reported.
  if (context.bus) (void)context.bus->stream_stop();
  frame.bytes[0] = kOpStopStep3;
  return context.send_frame(frame);
}

std::int32_t channel_preset(DeviceContext& context, ChannelHandle* channels) {
  std::int16_t count = kAllChannels;
  if (const std::int32_t status = check_channel_list(context, channels, count); status != ZR_OK) {
    return status;
  }
  if (const std::int32_t status = running_channel_guard(context, channels); status != ZR_OK) {
    return status;
  }
  // The check listed every channel, but the preset frame lists one entry: the first handle as
  // renumbered by that check.
  CommandFrame frame = channel_list_frame(context, kOpPresetChannels, channels, 1);
  if (const std::int32_t status = context.send_frame(frame); status != ZR_OK) return status;
  // The preset is done once 0x3a is out; the follow-ups only settle the mirror and the outputs.
  (void)tx_config_cw(context, channels);
  (void)tx_config_output(context, channels, 0, 0);
  return ZR_OK;
}

std::int32_t channel_config_lo_mode(DeviceContext& context, ChannelHandle* channels,
                                    std::uint8_t mode) {
  return reconfigure_one(context, channels, kOpConfigLoMode,
                         [mode](CommandFrame& frame, std::size_t listed) {
                           for (std::size_t i = 0; i < listed; ++i) {
                             // One byte per listed channel from kListValueOffset; with the
                             // one-channel list this is a single byte.
                             set_frame_u8(frame, kListValueOffset + i, mode);
                           }
                         });
}

std::int32_t channel_config_data_block(DeviceContext& context, ChannelHandle* channels,
                                       const std::uint8_t* values, std::int16_t count) {
  // A null buffer is accepted only with a count of 0. kAllChannels is nonzero, so it needs a
  // buffer holding a byte for every channel.
  if (values == nullptr && count != 0) return ZR_MISSING_BUFFER;
  // No running-channel guard is made for data blocks or ports.
  return send_list(context, channels, kOpConfigDataBlock, count,
                   [values](CommandFrame& frame, std::size_t listed) {
                     for (std::size_t i = 0; i < listed; ++i) {
                       set_frame_u8(frame, kListValueOffset + i, values[i]);
                     }
                   });
}

std::int32_t channel_config_trigger_out(DeviceContext& context, ChannelHandle* channels,
                                        const TriggerOutput* trigger_out) {
  if (trigger_out == nullptr) return ZR_MISSING_BUFFER;
  return reconfigure_one(context, channels, kOpConfigTriggerOut,
                         [trigger_out](CommandFrame& frame, std::size_t listed) {
                           for (std::size_t i = 0; i < listed; ++i) {
                             // Each entry is kEntrySize bytes: an i16 value at its start and the
                             // flag byte at kFlag within it. Only trigger_out[0] is read, because
                             // the list has one channel.
                             const std::size_t at =
                                 kListValueOffset + fields::trigger_out::kEntrySize * i;
                             set_frame_i16(frame, at, trigger_out[i].trigger_out_value);
                             set_frame_u8(frame, at + fields::trigger_out::kFlag,
                                          trigger_out[i].trigger_out_flag);
                           }
                         });
}

std::int32_t channel_config_port(DeviceContext& context, ChannelHandle* channels,
                                 const std::int16_t* values, std::int16_t count) {
  if (values == nullptr && count != 0) return ZR_MISSING_BUFFER;
  return send_list(context, channels, kOpConfigPort, count,
                   [values](CommandFrame& frame, std::size_t listed) {
                     for (std::size_t i = 0; i < listed; ++i) {
                       // One i16 per listed channel, kEntrySize bytes apart.
                       set_frame_i16(frame, kListValueOffset + fields::port::kEntrySize * i,
                                     values[i]);
                     }
                   });
}

TriggerConfig clamp_trigger_config(const TriggerConfig& trigger) {
  // Only the upper ends of select and the flags and the lower end of count are limited;
  // trigger_spare passes unchanged. For example, select 5 becomes 2 and count -7 becomes -1.
  TriggerConfig clamped = trigger;
  clamped.trigger_select = std::min(clamped.trigger_select, kMaxTriggerSelect);
  clamped.trigger_flag1 = std::min(clamped.trigger_flag1, kMaxTriggerFlag);
  clamped.trigger_flag2 = std::min(clamped.trigger_flag2, kMaxTriggerFlag);
  clamped.trigger_count = std::max(clamped.trigger_count, kMinTriggerCount);
  return clamped;
}

std::int32_t channel_config_trigger(DeviceContext& context, ChannelHandle* channels,
                                    const TriggerConfig* trigger) {
  if (trigger == nullptr) return ZR_MISSING_BUFFER;
  // No check_channel_list here: channels[0].index goes into the frame unchecked and the handles
  // are not renumbered.
  if (const std::int32_t status = running_channel_guard(context, channels); status != ZR_OK) {
    return status;
  }
  const TriggerConfig clamped = clamp_trigger_config(*trigger);
  CommandFrame frame(kOpConfigTrigger);
  set_frame_i16(frame, kChannelOffset, channels[0].index);
  set_frame_u8(frame, fields::trigger::kSelect, clamped.trigger_select);
  set_frame_u8(frame, fields::trigger::kSelect + 1, clamped.trigger_flag1);
  set_frame_u8(frame, fields::trigger::kSelect + 2, clamped.trigger_flag2);
  set_frame_u8(frame, fields::trigger::kSelect + 3, clamped.trigger_spare);
  // A count of -1 goes out as 0xFFFFFFFF after the conversion to u32.
  set_frame_u32(frame, fields::trigger::kCount, static_cast<std::uint32_t>(clamped.trigger_count));
  return context.send_frame(frame);
}

std::int32_t tx_config_cw(DeviceContext& context, ChannelHandle* channels) {
  const std::int16_t index = channels[0].index;
  // Bounds-checks the index itself instead of calling check_channel_list, so the caller's handles
  // are not renumbered.
  if (index < 0 || index >= context.channel_count) return ZR_INVALID_CHANNEL;
  if (const std::int32_t status = running_channel_guard(context, channels); status != ZR_OK) {
    return status;
  }
  CommandFrame frame(kOpTxConfigCw);
  set_frame_i16(frame, kChannelOffset, channels[0].index);
  return context.send_frame(frame);
}

std::int32_t tx_config_output(DeviceContext& context, ChannelHandle* channels,
                              std::uint8_t output_enable, std::uint8_t modulation_enable) {
  return reconfigure_one(
      context, channels, kOpTxConfigOutput, [=](CommandFrame& frame, std::size_t) {
        set_frame_u8(frame, fields::output::kOutputEnable, output_enable);
        set_frame_u8(frame, fields::output::kModulationEnable, modulation_enable);
      });
}

}  // namespace zr
