#pragma once
// Fixed transmit frequency and level, and the receive fixed-frequency set-up. The transmit set-up
// ends with the output level range check; the query answers from the mirror.
#include <cstdint>

#include "device/device_context.hpp"
#include "zr_api.h"

namespace zr {

// The running-channel guard, then frame 0x4a (channel index not checked). A clamp (98) or a
// failed write is returned without the range check; otherwise the check's result for the
// caller's own frequency and level.
std::int32_t tx_config_ffm(DeviceContext& context, ChannelHandle* channels, double frequency,
                           float level);
std::int32_t tx_query_ffm(const DeviceContext& context, ChannelHandle* channels, double* frequency,
                          float* level);
// Frame 0x3f with the setting unchanged; no guard, no check.
std::int32_t rx_config_ffm(DeviceContext& context, ChannelHandle* channels, double frequency,
                           std::int32_t setting);

}  // namespace zr
