/*
 * Builds the calibration set-ups from channel calls on channel 0. Each call takes a ChannelHandle
 * {handle, 0} built from the caller's raw handle. Only cal_config_tx and cal_config_iq send a mode
 * frame, and both ignore its status. Most set-ups return at the first non-zero status.
 * cal_config_tx instead ignores the status of the calls between its 0x53 frame and the bus
 * trigger. The crystal voltage and GNSS calls send or query a single frame.
 */
#include "calibration/cal_mode.hpp"

#include <array>
#include <chrono>

#include "device/device_open.hpp"
#include "platform/clock.hpp"
#include "protocol/command_fields.hpp"
#include "protocol/opcodes.hpp"
#include "signal/channel_control.hpp"
#include "signal/fixed_frequency.hpp"
#include "signal/waveform_calls.hpp"

namespace zr {
namespace {

// Goes into repeats[0], the only entry set; the single downloaded segment is played this many
// times.
constexpr std::uint32_t kIqRepeats = 10;
// Lets the output settle before the playback set-up triggers it.
constexpr std::chrono::milliseconds kPlaybackSettle{20};

// The trigger of the transmit and fixed-frequency set-ups: bus select, run without end. The
// fields the set-up does not choose are zero.
constexpr TriggerConfig kFreeRunTrigger{.trigger_select = 0,
                                        .trigger_flag1 = 0,
                                        .trigger_flag2 = 0,
                                        .trigger_spare = 0,
                                        .trigger_count = -1};

}  // namespace

std::int32_t cal_config_tx(DeviceContext& context, DeviceContext** handle, double frequency,
                           std::uint8_t first, std::uint8_t second) {
  (void)device_config_calmode(context, kCalModeTransmit);
  CommandFrame setup(kOpCalConfigTx);
  set_frame_f64(setup, fields::cal_tx::kFrequency, frequency);
  set_frame_u8(setup, fields::cal_tx::kFirstByte, first);
  set_frame_u8(setup, fields::cal_tx::kSecondByte, second);
  if (const std::int32_t status = context.send_frame(setup); status != ZR_OK) return status;
  ChannelHandle channel{handle, 0};
  (void)tx_config_cw(context, &channel);
  (void)channel_config_trigger(context, &channel, &kFreeRunTrigger);
  (void)channel_start(context, &channel);
  return channel_trigger_bus(context, &channel);
}

std::int32_t cal_config_iq(DeviceContext& context, DeviceContext** handle,
                           const std::int16_t* samples, std::size_t count, double value) {
  (void)device_config_calmode(context, kCalModeIq);
  ChannelHandle channel{handle, 0};
  // Unlike kFreeRunTrigger, trigger_count is not set to -1 here.
  const TriggerConfig trigger{};  // select 0, flag 0; the rest zero as well
  if (const std::int32_t status = channel_config_trigger(context, &channel, &trigger);
      status != ZR_OK) {
    return status;
  }
  if (const std::int32_t status = tx_clear_waveform(context); status != ZR_OK) return status;
  // Both arrays span a whole playback page and start zeroed; tx_download_waveform fills segments,
  // and repeats keeps 0 past its first entry.
  std::array<std::uint16_t, ZR_PLAYBACK_PAGE_ENTRIES> segments{};
  if (const std::int32_t status = tx_download_waveform(context, samples, count, segments.data());
      status != ZR_OK) {
    return status;
  }
  std::array<std::uint32_t, ZR_PLAYBACK_PAGE_ENTRIES> repeats{};
  repeats[0] = kIqRepeats;
  if (const std::int32_t status =
          tx_config_playback(context, &channel, segments.data(), repeats.data(), &value, 1);
      status != ZR_OK) {
    return status;
  }
  return channel_start(context, &channel);
}

std::int32_t cal_config_playback(DeviceContext& context, DeviceContext** handle, double frequency,
                                 float level) {
  ChannelHandle channel{handle, 0};
  if (const std::int32_t status = tx_config_ffm(context, &channel, frequency, level);
      status != ZR_OK) {
    return status;
  }
  // Output and modulation both on, where cal_config_ffm turns modulation off.
  if (const std::int32_t status = tx_config_output(context, &channel, 1, 1); status != ZR_OK) {
    return status;
  }
  if (const std::int32_t status = channel_start(context, &channel); status != ZR_OK) {
    return status;
  }
  // Blocks the calling thread between start and trigger.
  sleep_for(kPlaybackSettle);
  return channel_trigger_bus(context, &channel);
}

std::int32_t cal_config_ffm(DeviceContext& context, DeviceContext** handle, double frequency,
                            float level) {
  ChannelHandle channel{handle, 0};
  if (const std::int32_t status = tx_config_ffm(context, &channel, frequency, level);
      status != ZR_OK) {
    return status;
  }
  // Continuous wave is chosen after the fixed frequency and level are set, and before the trigger
  // and output.
  if (const std::int32_t status = tx_config_cw(context, &channel); status != ZR_OK) return status;
  if (const std::int32_t status = channel_config_trigger(context, &channel, &kFreeRunTrigger);
      status != ZR_OK) {
    return status;
  }
  if (const std::int32_t status = tx_config_output(context, &channel, 1, 0); status != ZR_OK) {
    return status;
  }
  if (const std::int32_t status = channel_start(context, &channel); status != ZR_OK) {
    return status;
  }
  return channel_trigger_bus(context, &channel);
}

std::int32_t cal_config_output(DeviceContext& context, DeviceContext** handle,
                               std::uint8_t output_enable, std::uint8_t modulation_enable) {
  ChannelHandle channel{handle, 0};
  if (const std::int32_t status =
          tx_config_output(context, &channel, output_enable, modulation_enable);
      status != ZR_OK) {
    return status;
  }
  return channel_start(context, &channel);
}

std::int32_t cal_set_xtal_voltage(DeviceContext& context, double voltage) {
  CommandFrame frame(kOpXtalVoltage);
  set_frame_f64(frame, fields::xtal::kVoltage, voltage);
  // send_frame may clamp the voltage to the limits file; it then returns ZR_CLAMPED although the
  // frame was sent.
  return context.send_frame(frame);
}

std::int32_t cal_query_gnss_info(DeviceContext& context, std::uint8_t* fix) {
  // status only receives the reply; on failure only its opcode is written, so *fix is left as it
  // was.
  DeviceStatus status;
  if (const std::int32_t result = context.query_frame(kOpQueryGnss, status); result != ZR_OK) {
    return result;
  }
  if (fix != nullptr) *fix = status.gnss_fix;
  return ZR_OK;
}

}  // namespace zr
