/*
 * Sets up fixed-frequency transmit and receive by building one command frame per call, and reads
 * the transmit setting back from the device mirror without any device traffic. The transmit set-up
 * stops a running channel first and then checks the output level range. The receive set-up sends
 * its frame directly.
 */
#include "signal/fixed_frequency.hpp"

#include "protocol/command_fields.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/opcodes.hpp"
#include "signal/channel_control.hpp"
#include "signal/level_range.hpp"
#include "signal/mirrored_channel.hpp"

namespace zr {

// The level is sent widened to double. The range check gets the frequency as both its lower and
// upper bound and the level as both of its bounds, so it judges a single point.
std::int32_t tx_config_ffm(DeviceContext& context, ChannelHandle* channels, double frequency,
                           float level) {
  if (const std::int32_t status = running_channel_guard(context, channels); status != ZR_OK) {
    return status;
  }
  CommandFrame frame(kOpTxConfigFfm);
  set_frame_i16(frame, kChannelOffset, channels[0].index);
  set_frame_f64(frame, fields::fixed_frequency::kFrequency, frequency);
  set_frame_f64(frame, fields::fixed_frequency::kLevel, static_cast<double>(level));
  if (const std::int32_t status = context.send_frame(frame); status != ZR_OK) return status;
  // The frame has already gone out when the range check runs, so a failing check still leaves the
  // new frequency and level applied.
  return output_level_range_check(context, frequency, frequency, level, level);
}

std::int32_t tx_query_ffm(const DeviceContext& context, ChannelHandle* channels, double* frequency,
                          float* level) {
  if (frequency == nullptr || level == nullptr) return ZR_MISSING_BUFFER;
  // A null state means the mirror has no entry for this handle; neither output is written in that
  // case.
  const ChannelState* state = mirrored_channel(context, channels);
  if (state == nullptr) return ZR_INVALID_CHANNEL;
  *frequency = state->ffm.frequency;
  *level = static_cast<float>(state->ffm.level);
  return ZR_OK;
}

std::int32_t rx_config_ffm(DeviceContext& context, ChannelHandle* channels, double frequency,
                           std::int32_t setting) {
  // The index is not checked against the channel count. A negative setting keeps its
  // two's-complement bit pattern in the u32 field.
  CommandFrame frame(kOpRxConfigFfm);
  set_frame_i16(frame, kChannelOffset, channels[0].index);
  set_frame_f64(frame, fields::fixed_frequency::kFrequency, frequency);
  set_frame_u32(frame, fields::fixed_frequency::kRxSetting, static_cast<std::uint32_t>(setting));
  return context.send_frame(frame);
}

}  // namespace zr
