// Exports of the firmware update section of zr_api.h. Each update runs on a private context of
// its own, released before it returns, so a failure is kept for the calling thread.
#include "api/boundary.hpp"
#include "firmware/firmware_update.hpp"
#include "protocol/mcu_frame.hpp"

using zr::DeviceContext;

namespace {

constexpr bool kKeepTimeout = false;
constexpr bool kRaiseTimeout = true;  // the MCU updates: erasing the flash takes long

template <typename Update>
std::int32_t update_over(const ConnectionParams* connection, std::uint8_t device_number,
                         bool raise_timeout, Update&& update) noexcept {
  return zr::api::call_without_context([&]() -> std::int32_t {
    if (connection == nullptr) return ZR_INVALID_HANDLE;
    return zr::update_on_private_context(*connection, device_number, raise_timeout, update);
  });
}

}  // namespace

extern "C" ZR_API int32_t device_update_fpga_firmware(const char* path, uint8_t device_number,
                                                      const ConnectionParams* connection) {
  return update_over(connection, device_number, kKeepTimeout,
                     [&](DeviceContext& c) { return zr::update_fpga_image(c, path); });
}

extern "C" ZR_API int32_t device_update_rootmcu_firmware(const char* path, uint8_t device_number,
                                                         const ConnectionParams* connection) {
  return update_over(connection, device_number, kRaiseTimeout,
                     [&](DeviceContext& c) { return zr::update_mcu_image(c, zr::kMcuRoot, path); });
}

extern "C" ZR_API int32_t device_update_nodemcu_firmware(const char* path, uint8_t device_number,
                                                         const ConnectionParams* connection) {
  return update_over(connection, device_number, kRaiseTimeout,
                     [&](DeviceContext& c) { return zr::update_mcu_image(c, zr::kMcuNode, path); });
}

extern "C" ZR_API int32_t device_update_bus_firmware(const char* path, uint8_t device_number,
                                                     const ConnectionParams* connection) {
  return update_over(connection, device_number, kKeepTimeout,
                     [&](DeviceContext& c) { return zr::update_bus_firmware(c, path); });
}
