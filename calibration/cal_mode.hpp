#pragma once
// The calibration-mode set-ups a calibration station runs: sequences of channel calls on channel
// 0, and the few frames of their own (mode, transmit set-up, crystal voltage). The station's open
// is api/cal_open_procedure.hpp.
#include <cstddef>
#include <cstdint>

#include "device/device_context.hpp"
#include "zr_api.h"

namespace zr {

inline constexpr std::uint16_t kCalModeTransmit = 1;
inline constexpr std::uint16_t kCalModeIq = 3;

// Mode 1 and 0x53 (frequency, the two bytes), then continuous wave, trigger, start on channel 0;
// returns the 0x53 failure or the bus trigger's status.
std::int32_t cal_config_tx(DeviceContext& context, DeviceContext** handle, double frequency,
                           std::uint8_t first, std::uint8_t second);
// Mode 3, trigger, empty waveform memory, the samples as one segment played 10 times with value,
// start. The first non-zero status.
std::int32_t cal_config_iq(DeviceContext& context, DeviceContext** handle,
                           const std::int16_t* samples, std::size_t count, double value);
// Fixed frequency and level, both outputs on, start, 20 ms, bus trigger; the first non-zero
// status (a clamp or an out-of-range level included).
std::int32_t cal_config_playback(DeviceContext& context, DeviceContext** handle, double frequency,
                                 float level);
// Fixed frequency and level, continuous wave, free-running trigger, output on and modulation
// off, start, bus trigger; the first non-zero status.
std::int32_t cal_config_ffm(DeviceContext& context, DeviceContext** handle, double frequency,
                            float level);
// Output switches, then start; the first non-zero status.
std::int32_t cal_config_output(DeviceContext& context, DeviceContext** handle,
                               std::uint8_t output_enable, std::uint8_t modulation_enable);
std::int32_t cal_set_xtal_voltage(DeviceContext& context, double voltage);
// Query 0x9c; *fix (when not null) receives the fix state only when the query succeeded.
std::int32_t cal_query_gnss_info(DeviceContext& context, std::uint8_t* fix);

}  // namespace zr
