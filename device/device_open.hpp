#pragma once
// The device layer's part of opening and closing an instrument: the bus connection records, the
// context owner of an open, identification, the ready wait, the mode frame, the close and the
// power-source notice. The opens that also preset the channels are api/open_procedure.hpp.
#include <chrono>
#include <cstdint>

#include "device/device_context.hpp"
#include "zr_api.h"

namespace zr {

inline constexpr std::chrono::milliseconds kReadyWait{5000};
inline constexpr std::chrono::milliseconds kReadyPollPause{5};
inline constexpr std::chrono::milliseconds kPowerSourceSettle{2000};

// The caller's out-parameters of an open; each may be null.
struct OpenOutputs {
  ChannelHandle* channels = nullptr;
  std::int16_t* channel_count = nullptr;
  DeviceInfo* info = nullptr;
  std::uint32_t* api_version = nullptr;
  std::uint8_t* interface_used = nullptr;
};

// The connection record of an Ethernet open. Only protocol 1 gives an interface with a bus.
ConnectionParams eth_connection(const EthParams& params);

// The record device_open_merge falls back to: the caller's, aimed at the default address.
ConnectionParams default_eth_connection(const ConnectionParams& given);

enum class BandwidthReport { kReported, kNotReported };

// Owns a new context until the open hands it to the caller; otherwise destroys it on the way out.
class ContextOwner {
 public:
  explicit ContextOwner(DeviceContext** handle) : handle_(handle) {
    context_ = create_device_context(handle);
  }
  ~ContextOwner() {
    if (context_ == nullptr) return;
    destroy_device_context(context_);
    *handle_ = nullptr;
  }
  ContextOwner(const ContextOwner&) = delete;
  ContextOwner& operator=(const ContextOwner&) = delete;

  DeviceContext* get() const { return context_; }
  // The context stays open: the caller's handle now owns it.
  std::int32_t keep(std::int32_t status) {
    context_ = nullptr;
    return status;
  }

 private:
  DeviceContext** handle_;
  DeviceContext* context_ = nullptr;
};

// Reports the bus and the identity (query 0x89, then the USB identity unless the model is 0)
// into out.info and sets up the one channel the caller's handles name. 0 or ZR_TRANSPORT_FAILED.
std::int32_t identify(DeviceContext& context, DeviceContext** handle, const OpenOutputs& out,
                      BandwidthReport bandwidth);

// The first channel handle names the device before anything else of the open runs.
void store_first_handle(DeviceContext** handle, const OpenOutputs& out);

// Polls 0x16 until both calibrations are loaded: 0, -8, or after kReadyWait -29 / -43.
std::int32_t wait_until_ready(DeviceContext& context);

std::int32_t device_config_calmode(DeviceContext& context, std::uint16_t mode);
// Sends 0x34, destroys the context and clears *handle; the status of the send. The context is
// gone also when the send throws.
std::int32_t close_device(DeviceContext** handle);

// Sends the power-source notice over a private connection. 0 or ZR_NO_BUS.
std::int32_t notify_power_source(const ConnectionParams& record, std::uint8_t device_number);

}  // namespace zr
