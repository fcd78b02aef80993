#pragma once
// Frequency, level and list sweeps of a transmit channel: the set-ups (each followed by the
// output level range check), their queries from the mirror, and the offline test calls that
// clamp the caller's values to the limits file without touching the instrument.
#include <cstdint>

#include "device/device_context.hpp"
#include "zr_api.h"

namespace zr {

std::int32_t tx_config_fscan(DeviceContext& context, ChannelHandle* channels, double start,
                             double stop, double step, float level, float dwell);
std::int32_t tx_config_lscan(DeviceContext& context, ChannelHandle* channels, double frequency,
                             float start, float stop, float step, float dwell);
// Pages of 8 points. More than ZR_MAX_MSCAN_POINTS points, or a missing array, is refused
// before the guard with nothing sent. A clamp in a page returns 98 once that page is out and
// sends no further page; the range check then runs for no point.
std::int32_t tx_config_mscan(DeviceContext& context, ChannelHandle* channels,
                             const double* frequencies, const float* levels, const float* dwells,
                             std::int16_t count);

std::int32_t tx_query_fscan(const DeviceContext& context, ChannelHandle* channels, double* start,
                            double* stop, double* step, float* level, float* dwell);
std::int32_t tx_query_lscan(const DeviceContext& context, ChannelHandle* channels,
                            double* frequency, float* start, float* stop, float* step,
                            float* dwell);
std::int32_t tx_query_mscan(const DeviceContext& context, ChannelHandle* channels,
                            double* frequencies, float* levels, float* dwells, std::int16_t* count);

// Clamp in place; 98 when any value was clamped, else 0. Every value is looked up.
std::int32_t tx_test_fscan(double* start, double* stop, double* step, float* level, float* dwell);
std::int32_t tx_test_lscan(double* frequency, float* start, float* stop, float* step, float* dwell);
std::int32_t tx_test_mscan(double* frequencies, float* levels, float* dwells,
                           const std::int16_t* count);

}  // namespace zr
