#pragma once
// The opens of an instrument and the device preset: the device layer's steps (bus, identification,
// mode, ready wait, level tables) with the channel preset and the emptied waveform memory of
// signal/ in between. They live above both so that neither reaches up to the other.
#include <cstdint>

#include "device/device_context.hpp"
#include "device/device_open.hpp"
#include "zr_api.h"

namespace zr {

// Full opens: identification, preset, normal mode, ready wait and (USB only) the table read.
// Every failure before the context is usable destroys it and clears the caller's handle
// variable, so that a later close cannot reach freed memory.
std::int32_t open_full(DeviceContext** handle, const ConnectionParams& record,
                       std::uint8_t device_number, const OpenOutputs& out);
std::int32_t open_usb_updater(DeviceContext** handle, std::uint8_t device_number,
                              const OpenOutputs& out);
// connection may be null unless use_parameters is 1.
std::int32_t open_merge(DeviceContext** handle, std::uint8_t device_number,
                        std::uint8_t use_parameters, const ConnectionParams* connection,
                        const OpenOutputs& out);

// Device settings back to their defaults, every channel stopped and preset, waveform memory
// emptied; the first non-zero status.
std::int32_t device_preset(DeviceContext& context, DeviceContext** handle);

}  // namespace zr
