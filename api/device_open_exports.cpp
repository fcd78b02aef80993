// Exports of the device open, identification and close section of zr_api.h. The opens have no
// context yet: their handle is the caller's variable, checked for null.
#include "api/boundary.hpp"
#include "api/open_procedure.hpp"
#include "device/device_open.hpp"

using zr::DeviceContext;
using zr::OpenOutputs;

extern "C" ZR_API int32_t device_open_usb(DeviceContext** device, uint8_t device_number,
                                          ChannelHandle* channels, int16_t* channel_count,
                                          DeviceInfo* info) {
  // Opening creates the context, so there is none to keep a failure in and it goes to the calling
  // thread.
  return zr::api::call_without_context([&]() -> std::int32_t {
    // open_full receives the address of the caller's variable, so that address must not be null.
    // channels, channel_count and info are passed on as given.
    if (device == nullptr) return ZR_INVALID_HANDLE;
    // Only the interface is set and every other connection field is zero. device_number selects
    // which USB instrument is opened.
    ConnectionParams record{};
    record.interface = ZR_INTERFACE_USB;
    return zr::open_full(
        device, record, device_number,
        OpenOutputs{.channels = channels, .channel_count = channel_count, .info = info});
  });
}

extern "C" ZR_API int32_t device_open_eth(DeviceContext** device, EthParams params,
                                          ChannelHandle* channels, int16_t* channel_count,
                                          DeviceInfo* info) {
  return zr::api::call_without_context([&]() -> std::int32_t {
    if (device == nullptr) return ZR_INVALID_HANDLE;
    // Ethernet opens always pass device number 0; the instrument is chosen by the converted
    // parameters instead.
    return zr::open_full(
        device, zr::eth_connection(params), 0,
        OpenOutputs{.channels = channels, .channel_count = channel_count, .info = info});
  });
}

extern "C" ZR_API int32_t device_open_usb_updater(DeviceContext** device, uint8_t device_number,
                                                  ChannelHandle* channels, int16_t* channel_count,
                                                  DeviceInfo* info, uint32_t* api_version) {
  return zr::api::call_without_context([&]() -> std::int32_t {
    if (device == nullptr) return ZR_INVALID_HANDLE;
    // The updater open goes through open_usb_updater rather than open_full and also reports
    // api_version.
    return zr::open_usb_updater(device, device_number,
                                OpenOutputs{.channels = channels,
                                            .channel_count = channel_count,
                                            .info = info,
                                            .api_version = api_version});
  });
}

extern "C" ZR_API int32_t device_open_merge(DeviceContext** device, uint8_t device_number,
                                            uint8_t use_parameters,
                                            const ConnectionParams* connection,
                                            ChannelHandle* channels, int16_t* channel_count,
                                            DeviceInfo* info, uint32_t* api_version,
                                            uint8_t* interface_used) {
  return zr::api::call_without_context([&]() -> std::int32_t {
    if (device == nullptr) return ZR_INVALID_HANDLE;
    // use_parameters and connection go to open_merge as given, together with every output the
    // caller supplied, including interface_used.
    return zr::open_merge(device, device_number, use_parameters, connection,
                          OpenOutputs{.channels = channels,
                                      .channel_count = channel_count,
                                      .info = info,
                                      .api_version = api_version,
                                      .interface_used = interface_used});
  });
}

extern "C" ZR_API int32_t device_open_query(DeviceContext** device, uint8_t device_number,
                                            uint8_t use_parameters,
                                            const ConnectionParams* connection, DeviceInfo* info,
                                            uint32_t* api_version, uint8_t* interface_used) {
  return zr::api::call_without_context([&]() -> std::int32_t {
    if (device == nullptr) return ZR_INVALID_HANDLE;
    // Reuses the merge open with a private one-slot channel buffer. The caller gets info, version
    // and interface but no channel handles.
    ChannelHandle own_channel{};
    int16_t own_count = 0;
    return zr::open_merge(device, device_number, use_parameters, connection,
                          OpenOutputs{.channels = &own_channel,
                                      .channel_count = &own_count,
                                      .info = info,
                                      .api_version = api_version,
                                      .interface_used = interface_used});
  });
}

extern "C" ZR_API int32_t device_close(DeviceContext** device) {
  // A missing handle or context returns here without running the close.
  if (zr::api::context_of(device) == nullptr) return ZR_INVALID_HANDLE;
  // The context is gone when the close returns or throws, so a failure is the thread's.
  return zr::api::call_without_context([&] { return zr::close_device(device); });
}

extern "C" ZR_API int32_t device_preset(DeviceContext** device) {
  // Both the context and the raw handle reach the preset.
  return zr::api::call(device, [&](DeviceContext& c) { return zr::device_preset(c, device); });
}

// mode is a 16-bit value passed on unchanged.
extern "C" ZR_API int32_t device_config_calmode(DeviceContext** device, uint16_t mode) {
  return zr::api::call(device,
                       [&](DeviceContext& c) { return zr::device_config_calmode(c, mode); });
}

// Needs no instrument and cannot fail, so it returns the version directly without a guard.
extern "C" ZR_API uint32_t device_query_apiverion(void) { return ZR_INTERFACE_VERSION; }

// Builds the same bare USB record as device_open_usb and reports the power source for the
// instrument with that number; no handle is involved.
extern "C" ZR_API int32_t device_powered_by_usb(uint8_t device_number) {
  return zr::api::call_without_context([&]() -> std::int32_t {
    ConnectionParams record{};
    record.interface = ZR_INTERFACE_USB;
    return zr::notify_power_source(record, device_number);
  });
}

// Converts params the same way device_open_eth does, and likewise uses device number 0.
extern "C" ZR_API int32_t device_powered_by_eth(EthParams params) {
  return zr::api::call_without_context(
      [&] { return zr::notify_power_source(zr::eth_connection(params), 0); });
}
