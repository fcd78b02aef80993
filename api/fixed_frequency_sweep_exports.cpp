// Exports of the fixed frequency and level, sweep lists section of zr_api.h.
#include "api/boundary.hpp"
#include "signal/fixed_frequency.hpp"
#include "signal/sweep_lists.hpp"

using zr::DeviceContext;

// frequency and level are forwarded as given; this layer does no range check.
extern "C" ZR_API int32_t tx_config_ffm(ChannelHandle* channels, double frequency, float level) {
  return zr::api::call(
      channels, [&](DeviceContext& c) { return zr::tx_config_ffm(c, channels, frequency, level); });
}

// Outputs go to the service as given; no null check is made at this layer.
extern "C" ZR_API int32_t tx_query_ffm(ChannelHandle* channels, double* frequency, float* level) {
  return zr::api::call(
      channels, [&](DeviceContext& c) { return zr::tx_query_ffm(c, channels, frequency, level); });
}

// The receive side takes an int32 setting where the transmit side takes a float level.
extern "C" ZR_API int32_t rx_config_ffm(ChannelHandle* channels, double frequency,
                                        int32_t setting) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::rx_config_ffm(c, channels, frequency, setting);
  });
}

// All five scan values reach the service unchanged in a single call.
extern "C" ZR_API int32_t tx_config_fscan(ChannelHandle* channels, double start, double stop,
                                          double step, float level, float dwell) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::tx_config_fscan(c, channels, start, stop, step, level, dwell);
  });
}

// The level scan mirrors the frequency scan: one frequency, with start, stop and step given as
// float levels.
extern "C" ZR_API int32_t tx_config_lscan(ChannelHandle* channels, double frequency, float start,
                                          float stop, float step, float dwell) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::tx_config_lscan(c, channels, frequency, start, stop, step, dwell);
  });
}

// Three parallel arrays share count; their lengths are not compared against it here.
extern "C" ZR_API int32_t tx_config_mscan(ChannelHandle* channels, const double* frequencies,
                                          const float* levels, const float* dwells, int16_t count) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::tx_config_mscan(c, channels, frequencies, levels, dwells, count);
  });
}

extern "C" ZR_API int32_t tx_query_fscan(ChannelHandle* channels, double* start, double* stop,
                                         double* step, float* level, float* dwell) {
  // The query takes pointers to the same five values the config takes.
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::tx_query_fscan(c, channels, start, stop, step, level, dwell);
  });
}

extern "C" ZR_API int32_t tx_query_lscan(ChannelHandle* channels, double* frequency, float* start,
                                         float* stop, float* step, float* dwell) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::tx_query_lscan(c, channels, frequency, start, stop, step, dwell);
  });
}

// count is passed by pointer here, unlike the config's plain value, and is left to the service to
// read or write.
extern "C" ZR_API int32_t tx_query_mscan(ChannelHandle* channels, double* frequencies,
                                         float* levels, float* dwells, int16_t* count) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::tx_query_mscan(c, channels, frequencies, levels, dwells, count);
  });
}

// The test calls need no instrument: their channel handle is not read at all.
extern "C" ZR_API int32_t tx_test_fscan(ChannelHandle*, double* start, double* stop, double* step,
                                        float* level, float* dwell) {
  // The handle parameter is unnamed, so no context is looked up and a failure is kept for the
  // calling thread.
  return zr::api::call_without_context(
      [&] { return zr::tx_test_fscan(start, stop, step, level, dwell); });
}

extern "C" ZR_API int32_t tx_test_lscan(ChannelHandle*, double* frequency, float* start,
                                        float* stop, float* step, float* dwell) {
  return zr::api::call_without_context(
      [&] { return zr::tx_test_lscan(frequency, start, stop, step, dwell); });
}

// Here count is a read-only pointer, unlike the query's writable one.
extern "C" ZR_API int32_t tx_test_mscan(ChannelHandle*, double* frequencies, float* levels,
                                        float* dwells, const int16_t* count) {
  return zr::api::call_without_context(
      [&] { return zr::tx_test_mscan(frequencies, levels, dwells, count); });
}
