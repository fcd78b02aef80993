// Exports of the device-level configuration and queries section of zr_api.h. Null outputs are
// skipped.
#include <algorithm>
#include <array>

#include "api/boundary.hpp"
#include "device/device_level_calls.hpp"

using zr::DeviceContext;

namespace {

// Writes value only through a non-null out, so callers can ask for any subset of the outputs.
template <typename T>
void put(T* out, const T& value) {
  if (out != nullptr) *out = value;
}

}  // namespace

extern "C" ZR_API int32_t device_config_fan(DeviceContext** device, uint8_t mode, float set_point) {
  return zr::api::call(device,
                       [&](DeviceContext& c) { return zr::config_fan(c, mode, set_point); });
}

extern "C" ZR_API int32_t device_config_clock(DeviceContext** device, uint8_t source,
                                              double frequency, uint8_t output) {
  return zr::api::call(
      device, [&](DeviceContext& c) { return zr::config_clock(c, source, frequency, output); });
}

// The GnssConfig arrives by value, so the service works on this call's own copy.
extern "C" ZR_API int32_t device_config_gnss(DeviceContext** device, GnssConfig config) {
  return zr::api::call(device, [&](DeviceContext& c) { return zr::config_gnss(c, config); });
}

extern "C" ZR_API int32_t device_query_clock(DeviceContext** device, uint8_t* source,
                                             double* frequency, uint8_t* output,
                                             uint8_t* monitor_valid) {
  return zr::api::call(device, [&](DeviceContext& c) {
    // The reading is collected whole first. Outputs are written only after ZR_OK, so a failed
    // query leaves every caller variable as it was.
    zr::ClockReading reading;
    const std::int32_t status = zr::query_clock(c, reading);
    if (status != ZR_OK) return status;
    put(source, reading.source);
    put(frequency, reading.frequency);
    put(output, reading.output);
    put(monitor_valid, reading.monitor_valid);
    return status;
  });
}

extern "C" ZR_API int32_t device_reset_clock_monitor(DeviceContext** device) {
  return zr::api::call(device, [&](DeviceContext& c) { return zr::reset_clock_monitor(c); });
}

extern "C" ZR_API int32_t device_query_clock_monitor(DeviceContext** device, double* deviation) {
  return zr::api::call(device, [&](DeviceContext& c) {
    double value = 0.0;
    // value starts at 0.0 but is published only when the query returns ZR_OK.
    const std::int32_t status = zr::query_clock_monitor(c, value);
    if (status == ZR_OK) put(deviation, value);
    return status;
  });
}

// The array parameter decays to a pointer, so nothing checks the caller's buffer size; a non-null
// supply must hold at least 16 bytes.
extern "C" ZR_API int32_t device_query_supply(DeviceContext** device, uint8_t supply[16]) {
  return zr::api::call(device, [&](DeviceContext& c) {
    std::array<std::uint8_t, 16> report{};
    const std::int32_t status = zr::query_supply(c, report);
    if (status == ZR_OK && supply != nullptr) std::copy(report.begin(), report.end(), supply);
    return status;
  });
}

// Same pattern as the clock monitor: a local float receives the reading and is published only on
// ZR_OK.
extern "C" ZR_API int32_t device_query_temperature(DeviceContext** device, float* temperature) {
  return zr::api::call(device, [&](DeviceContext& c) {
    float celsius = 0.0f;
    const std::int32_t status = zr::query_temperature(c, celsius);
    if (status == ZR_OK) put(temperature, celsius);
    return status;
  });
}

// The service's status is the whole result; no output is written.
extern "C" ZR_API int32_t device_query_state(DeviceContext** device) {
  return zr::api::call(device, [&](DeviceContext& c) { return zr::query_state(c); });
}

extern "C" ZR_API int32_t device_query_gnss(DeviceContext** device, GnssStatus* status) {
  return zr::api::call(device, [&](DeviceContext& c) {
    GnssStatus scratch{};
    // A null status makes the service fill a local scratch record, so the query still runs. A
    // non-null record is handed over directly and may be written even on failure.
    return zr::query_gnss(c, status != nullptr ? *status : scratch);
  });
}

extern "C" ZR_API int32_t device_query_gnss_info(DeviceContext** device, GnssInfo* info) {
  return zr::api::call(device, [&](DeviceContext& c) {
    GnssInfo reply{};
    const std::int32_t status = zr::query_gnss_info(c, reply);
    // The reply is copied out in one piece, and only on success.
    if (status == ZR_OK) put(info, reply);
    return status;
  });
}

// Needs no instrument: the conversion depends only on stamp_ns.
extern "C" ZR_API void device_epoch_to_utc(uint64_t stamp_ns, uint16_t* year, uint16_t* month,
                                           uint16_t* day, uint16_t* hour, uint16_t* minute,
                                           uint16_t* second, uint16_t* millisecond,
                                           uint16_t* microsecond, uint16_t* nanosecond) {
  // Returns nothing, so a failure leaves only its message, for the calling thread.
  (void)zr::api::call_without_context([&] {
    // All fields are computed before any is written, and each output may be null on its own.
    const zr::UtcFields f = zr::epoch_to_utc(stamp_ns);
    put(year, f.year);
    put(month, f.month);
    put(day, f.day);
    put(hour, f.hour);
    put(minute, f.minute);
    put(second, f.second);
    put(millisecond, f.millisecond);
    put(microsecond, f.microsecond);
    put(nanosecond, f.nanosecond);
    return ZR_OK;
  });
}
