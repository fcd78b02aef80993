#pragma once
// The mirrored state a transmit query answers from: the first handle's channel, after the same
// one-channel list check the channel queries make.
#include <cstdint>

#include "device/device_context.hpp"
#include "signal/channel_list.hpp"
#include "zr_api.h"

namespace zr {

// Null (the query returns ZR_INVALID_CHANNEL) when the first handle names a channel the device
// does not have.
inline const ChannelState* mirrored_channel(const DeviceContext& context, ChannelHandle* channels) {
  std::int16_t count = 1;
  if (check_channel_list(context, channels, count) != ZR_OK) return nullptr;
  return &context.live_channel(static_cast<std::size_t>(channels[0].index));
}

}  // namespace zr
