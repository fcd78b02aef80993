/*
 * Opens an instrument in three ways and returns it to its preset state. Each open stores the
 * handle, lets a ContextOwner hold the context, opens the bus, identifies the instrument and
 * presets it. open_full then adds normal calibration mode, a ready wait and, for USB only, a
 * level-table read; open_merge picks the bus itself. Failures before owner.keep return the bare
 * status, while owner.keep returns its argument once the context is handed to the caller.
 * device_preset restores defaults, stops and presets all channels through one all-channel handle,
 * then empties waveform memory.
 */
#include "api/open_procedure.hpp"

#include <array>

#include "device/level_tables.hpp"
#include "signal/channel_control.hpp"
#include "signal/channel_list.hpp"
#include "signal/waveform_calls.hpp"

namespace zr {
namespace {

constexpr std::uint16_t kNormalMode = 0;

}  // namespace

std::int32_t open_full(DeviceContext** handle, const ConnectionParams& record,
                       std::uint8_t device_number, const OpenOutputs& out) {
  store_first_handle(handle, out);
  ContextOwner owner(handle);
  DeviceContext* context = owner.get();
  if (context == nullptr) return ZR_INTERNAL_ERROR;
  if (context->open_bus(record, device_number) != ZR_OK) return ZR_NO_BUS;
  if (const std::int32_t status = identify(*context, handle, out, BandwidthReport::kReported);
      status != ZR_OK) {
    return status;
  }
  if (const std::int32_t status = device_preset(*context, handle); status != ZR_OK) return status;
  if (const std::int32_t status = device_config_calmode(*context, kNormalMode); status != ZR_OK) {
    return status;
  }
  // From here on the context is usable whatever the instrument reports.
  const std::int32_t ready = wait_until_ready(*context);
  // A failed ready wait is still returned through owner.keep. Over Ethernet with a successful wait
  // the result is ZR_OK and no tables are read.
  if (ready != ZR_OK || record.interface != ZR_INTERFACE_USB) return owner.keep(ready);
  return owner.keep(read_level_tables(*context));
}

std::int32_t open_usb_updater(DeviceContext** handle, std::uint8_t device_number,
                              const OpenOutputs& out) {
  store_first_handle(handle, out);
  ContextOwner owner(handle);
  DeviceContext* context = owner.get();
  if (context == nullptr) return ZR_INTERNAL_ERROR;
  // Zero-initialised, so only the interface field differs from a default record.
  ConnectionParams record{};
  record.interface = ZR_INTERFACE_USB;
  if (context->open_bus(record, device_number) != ZR_OK) return ZR_NO_BUS;
  if (const std::int32_t status = identify(*context, handle, out, BandwidthReport::kNotReported);
      status != ZR_OK) {
    return status;
  }
  // The updater still reads versions from a context whose preset failed.
  const std::int32_t preset = device_preset(*context, handle);
  if (out.api_version != nullptr) *out.api_version = ZR_INTERFACE_VERSION;
  return owner.keep(preset);
}

std::int32_t open_merge(DeviceContext** handle, std::uint8_t device_number,
                        std::uint8_t use_parameters, const ConnectionParams* connection,
                        const OpenOutputs& out) {
  // Checked before store_first_handle, so this failure leaves the handle variable untouched.
  if (use_parameters == 1 && connection == nullptr) return ZR_INVALID_HANDLE;
  store_first_handle(handle, out);
  ContextOwner owner(handle);
  DeviceContext* context = owner.get();
  if (context == nullptr) return ZR_INTERNAL_ERROR;
  std::uint8_t used = 0;
  // Only the value 1 uses connection as given. Any other value tries USB first and falls back to
  // Ethernet, built from connection or, when it is null, from a zeroed record.
  if (use_parameters == 1) {
    if (context->open_bus(*connection, device_number) != ZR_OK) return ZR_NO_BUS;
    used = connection->interface;
  } else {
    ConnectionParams usb{};
    usb.interface = ZR_INTERFACE_USB;
    if (context->open_bus(usb, device_number) == ZR_OK) {
      used = ZR_INTERFACE_USB;
    } else {
      const ConnectionParams given = connection != nullptr ? *connection : ConnectionParams{};
      if (context->open_bus(default_eth_connection(given), device_number) != ZR_OK) {
        return ZR_NO_BUS;
      }
      used = ZR_INTERFACE_ETH;
    }
  }
  // Written before identification, so the caller learns the bus even when a later step fails.
  if (out.interface_used != nullptr) *out.interface_used = used;
  if (const std::int32_t status = identify(*context, handle, out, BandwidthReport::kReported);
      status != ZR_OK) {
    return status;
  }
  if (const std::int32_t status = device_preset(*context, handle); status != ZR_OK) return status;
  if (out.api_version != nullptr) *out.api_version = ZR_INTERFACE_VERSION;
  // There is no calibration mode or ready wait here; the open counts as done after the preset.
  return owner.keep(ZR_OK);
}

std::int32_t device_preset(DeviceContext& context, DeviceContext** handle) {
  context.device_settings = context.device_defaults;
  // A channel_count of zero or less copies no channel.
  for (std::int16_t i = 0; i < context.channel_count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    context.live_channel(index) = context.preset_channel(index);
  }
  // Room for every channel a frame can list: an all-channel call renumbers the handles 0..n-1.
  std::array<ChannelHandle, kMaxListedChannels> all{};
  all[0] = {handle, kAllChannels};
  if (const std::int32_t status = channel_stop(context, all.data()); status != ZR_OK) {
    return status;
  }
  // channel_stop may have renumbered the slots, so the first slot is pointed back at all channels
  // before the preset.
  all[0].index = kAllChannels;
  if (const std::int32_t status = channel_preset(context, all.data()); status != ZR_OK) {
    return status;
  }
  // The result is the waveform clear's status, reached only after the stop and preset both
  // returned ZR_OK.
  return tx_clear_waveform(context);
}

}  // namespace zr
