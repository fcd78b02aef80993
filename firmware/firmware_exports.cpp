// The exported firmware update calls: each opens a private context, runs its procedure on it
// and releases it before returning.
#include <memory>

#include "device/api_boundary.hpp"
#include "firmware/firmware_update.hpp"
#include "protocol/mcu_frame.hpp"

namespace {

// Raise lets firmware_connection lift an Ethernet time-out below 25000 ms; the MCU exports pass
// it, while the FPGA and bus exports keep the caller's time-out.
enum class Timeout { Keep, Raise };

template <typename Procedure>
std::int32_t with_private_context(const ConnectionParams* connection, std::uint8_t device_number,
                                  Timeout timeout, Procedure&& procedure) noexcept {
  return zr::guarded([&]() -> std::int32_t {
    // A null connection returns before any context is created or bus opened.
    if (connection == nullptr) return ZR_INVALID_HANDLE;
    const zr::FirmwareConnection opened =
        zr::firmware_connection(*connection, device_number, timeout == Timeout::Raise);
    // The unique_ptr releases the context on every return, including when open_bus fails and
    // ZR_NO_BUS comes back.
    auto context = std::make_unique<zr::DeviceContext>();
    if (context->open_bus(opened.params, opened.device_number) != ZR_OK) return ZR_NO_BUS;
    // The procedure's status becomes the export's result.
    return procedure(*context);
  });
}

}  // namespace

// The path goes to the procedure as given; over Ethernet, firmware_connection replaces the device
// number with 0.
extern "C" ZR_API int32_t device_update_fpga_firmware(const char* path, uint8_t device_number,
                                                      const ConnectionParams* connection) {
  return with_private_context(connection, device_number, Timeout::Keep,
                              [&](zr::DeviceContext& c) { return zr::update_fpga_image(c, path); });
}

// The root and node MCU exports differ only in the bootloader target passed to update_mcu_image.
extern "C" ZR_API int32_t device_update_rootmcu_firmware(const char* path, uint8_t device_number,
                                                         const ConnectionParams* connection) {
  return with_private_context(connection, device_number, Timeout::Raise, [&](zr::DeviceContext& c) {
    return zr::update_mcu_image(c, zr::kMcuRoot, path);
  });
}

extern "C" ZR_API int32_t device_update_nodemcu_firmware(const char* path, uint8_t device_number,
                                                         const ConnectionParams* connection) {
  return with_private_context(connection, device_number, Timeout::Raise, [&](zr::DeviceContext& c) {
    return zr::update_mcu_image(c, zr::kMcuNode, path);
  });
}

extern "C" ZR_API int32_t device_update_bus_firmware(const char* path, uint8_t device_number,
                                                     const ConnectionParams* connection) {
  return with_private_context(connection, device_number, Timeout::Keep, [&](zr::DeviceContext& c) {
    return zr::update_bus_firmware(c, path);
  });
}
