/*
 * Builds command frames for fan, clock, GNSS and clock-monitor settings and sends them through
 * DeviceContext::send_frame. It also turns query replies, already decoded into DeviceStatus, into
 * the caller's structures. Setters bound the fan values here before the frame is built, and
 * send_frame then passes every frame through the state mirror, so a call may report ZR_CLAMPED
 * after a successful write. Queries go through query_frame and return its failure status
 * unchanged. query_clock also consults the clock monitor, and query_gnss combines the mirror's
 * recorded GNSS settings with the live fix state.
 */
#include "device/device_level_calls.hpp"

#include <algorithm>
#include <cmath>

#include "protocol/command_fields.hpp"
#include "protocol/opcodes.hpp"

namespace zr {
namespace {

// Bit 63 of the monitor count marks a finished measurement, and the lower 63 bits hold the counted
// reference cycles.
constexpr std::uint64_t kMonitorCompleteBit = std::uint64_t{1} << 63;
constexpr double kMonitorReferenceHz = 200'000'000.0;
constexpr double kPartsPerMillion = 1'000'000.0;
constexpr double kTemperatureScale = 100.0;

}  // namespace

// Modes above kMaxFanMode are sent as kMaxFanMode, and lower values pass unchanged.
std::uint8_t fan_mode(std::uint8_t mode) { return std::min(mode, kMaxFanMode); }

float fan_set_point(float set_point) {
  // Written so that NaN fails the first test and is sent as the upper limit.
  if (!(set_point <= kMaxFanSetPoint)) set_point = kMaxFanSetPoint;
  // A value at or below the lower limit becomes exactly kMinFanSetPoint.
  if (!(set_point > kMinFanSetPoint)) set_point = kMinFanSetPoint;
  return set_point;
}

double clock_monitor_deviation(std::uint64_t count, std::uint16_t edges) {
  // Fewer than two edges span no interval: dividing by edges - 1 would give infinity.
  if ((count & kMonitorCompleteBit) == 0 || edges < 2) return 0.0;
  const double cycles = static_cast<double>(count & ~kMonitorCompleteBit);
  // This is the cycles per edge interval measured against the 200 MHz reference, expressed in
  // parts per million. With the complete bit set, 2,000,002,000 cycles over 11 edges give
  // 200,000,200 cycles per interval, which is 1.000001 of the reference, so 1 ppm.
  return (cycles / (edges - 1) / kMonitorReferenceHz - 1.0) * kPartsPerMillion;
}

std::int32_t config_fan(DeviceContext& context, std::uint8_t mode, float set_point) {
  CommandFrame frame(kOpConfigFan);
  set_frame_u8(frame, fields::fan::kMode, fan_mode(mode));
  set_frame_f32(frame, fields::fan::kSetPoint, fan_set_point(set_point));
  // Returns ZR_TRANSPORT_FAILED if the write fails, and otherwise the mirror's ZR_OK or
  // ZR_CLAMPED.
  return context.send_frame(frame);
}

std::int32_t config_clock(DeviceContext& context, std::uint8_t source, double frequency,
                          std::uint8_t output) {
  CommandFrame frame(kOpConfigClock);
  set_frame_u8(frame, fields::clock::kSource, source);
  set_frame_f64(frame, fields::clock::kFrequency, frequency);
  set_frame_u8(frame, fields::clock::kOutput, output);
  return context.send_frame(frame);
}

std::int32_t config_gnss(DeviceContext& context, const GnssConfig& config) {
  CommandFrame frame(kOpConfigGnss);
  set_frame_u8(frame, fields::gnss::kFlagA, config.flag_a);
  set_frame_u8(frame, fields::gnss::kFlagB, config.flag_b);
  // The two reserved bytes sit at consecutive positions starting at kReserved.
  set_frame_u8(frame, fields::gnss::kReserved, config.reserved[0]);
  set_frame_u8(frame, fields::gnss::kReserved + 1, config.reserved[1]);
  set_frame_f32(frame, fields::gnss::kPeriod, config.period);
  set_frame_f32(frame, fields::gnss::kRate, config.rate);
  // The mirror records a corrected period and rate, but the frame still carries config.period and
  // config.rate exactly as given.
  return context.send_frame(frame);
}

std::int32_t reset_clock_monitor(DeviceContext& context) {
  CommandFrame frame(kOpResetClockMonitor);
  return context.send_frame(frame);
}

std::int32_t query_clock(DeviceContext& context, ClockReading& reading) {
  DeviceStatus status;
  if (const std::int32_t queried = context.query_frame(kOpQueryClock, status); queried != ZR_OK) {
    return queried;
  }
  reading.source = status.clock_source;
  reading.frequency = status.clock_frequency;
  reading.output = status.clock_output;
  // Starts at 0 so that a failed monitor query leaves the reading marked as unmonitored, while the
  // call still returns ZR_OK.
  reading.monitor_valid = 0;
  double deviation = 0.0;
  if (query_clock_monitor(context, deviation) == ZR_OK) {
    // A deviation of exactly 0.0 is also what an unfinished count or fewer than two edges produce,
    // so it is treated as no valid monitor value.
    reading.monitor_valid = deviation != 0.0 ? 1 : 0;
    // Corrects the reported frequency by the measured deviation: 10 MHz with +2 ppm becomes
    // 10,000,020 Hz.
    reading.frequency *= 1.0 + deviation * 1e-6;
  }
  return ZR_OK;
}

std::int32_t query_clock_monitor(DeviceContext& context, double& deviation) {
  DeviceStatus status;
  if (const std::int32_t queried = context.query_frame(kOpQueryClockMonitor, status);
      queried != ZR_OK) {
    return queried;
  }
  deviation = clock_monitor_deviation(status.monitor_count, status.monitor_edges);
  return ZR_OK;
}

std::int32_t query_supply(DeviceContext& context, std::array<std::uint8_t, 16>& supply) {
  DeviceStatus status;
  if (const std::int32_t queried = context.query_frame(kOpQuerySupply, status); queried != ZR_OK) {
    return queried;
  }
  supply = status.supply;
  return ZR_OK;
}

std::int32_t query_temperature(DeviceContext& context, float& celsius) {
  DeviceStatus status;
  if (const std::int32_t queried = context.query_frame(kOpQueryTemperature, status);
      queried != ZR_OK) {
    return queried;
  }
  celsius = static_cast<float>(status.temperature_raw / kTemperatureScale);
  return ZR_OK;
}

std::int32_t query_state(DeviceContext& context) {
  DeviceStatus status;
  return context.query_frame(kOpQueryTemperature, status);
}

std::int32_t query_gnss(DeviceContext& context, GnssStatus& status) {
  // These three values come from the settings the state mirror recorded at the last GNSS
  // configuration, not from the device. They are filled even when the query below fails.
  status.flag_b = context.device_settings.gnss_flag_b ? 1 : 0;
  status.period = context.device_settings.gnss_period;
  status.rate = context.device_settings.gnss_rate;
  DeviceStatus reply;
  if (const std::int32_t queried = context.query_frame(kOpQueryGnss, reply); queried != ZR_OK) {
    return queried;
  }
  status.state = reply.gnss_fix;
  return ZR_OK;
}

std::int32_t query_gnss_info(DeviceContext& context, GnssInfo& info) {
  DeviceStatus reply;
  if (const std::int32_t queried = context.query_frame(kOpQueryGnss, reply); queried != ZR_OK) {
    return queried;
  }
  info.fix = reply.gnss_fix;
  info.b1 = reply.gnss_b1;
  info.b2 = reply.gnss_b2;
  info.b3 = reply.gnss_b3;
  info.b4 = reply.gnss_b4;
  info.value1 = reply.gnss_value1;
  info.value2 = reply.gnss_value2;
  info.value3 = reply.gnss_value3;
  // query_frame computes this value from the reply's date-time and counter whenever the opcode is
  // the GNSS query.
  info.epoch_ns = reply.gnss_epoch_ns;
  return ZR_OK;
}

}  // namespace zr
