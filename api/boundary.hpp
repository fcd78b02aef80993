#pragma once
// The C boundary. Every export finds its context here, runs its C++ service inside guard() and
// returns the service's status. Nothing thrown crosses into the caller: an exception becomes
// ZR_INTERNAL_ERROR and its message stays behind as the last error (api/last_error.hpp).
#include <cstdint>
#include <exception>
#include <utility>

#include "api/last_error.hpp"
#include "device/device_context.hpp"
#include "zr_api.h"

namespace zr::api {

// Kept for exceptions that are not std::exception and so carry no text of their own.
inline constexpr char kUnknownFailure[] = "unknown exception";

// The context behind a device handle, or null when the handle or the context is missing.
inline DeviceContext* context_of(DeviceContext** handle) noexcept {
  return handle != nullptr ? *handle : nullptr;
}

// The context behind a channel handle (its device selects the instrument), or null.
inline DeviceContext* context_of(const ChannelHandle* channel) noexcept {
  return channel != nullptr ? context_of(channel->device) : nullptr;
}

// Runs service and returns its status. An escaping exception becomes ZR_INTERNAL_ERROR, its
// message kept in context, or for the calling thread when context is null.
template <typename Service>
std::int32_t guard(DeviceContext* context, Service&& service) noexcept {
  try {
    return std::forward<Service>(service)();
  } catch (const std::exception& failure) {
    keep_last_error(context, failure.what());
  } catch (...) {
    keep_last_error(context, kUnknownFailure);
  }
  return ZR_INTERNAL_ERROR;
}

// A call on an opened instrument: service(DeviceContext&) runs on the context behind the device
// or channel handle; a missing handle or context is ZR_INVALID_HANDLE and runs nothing.
template <typename Handle, typename Service>
std::int32_t call(Handle handle, Service&& service) noexcept {
  DeviceContext* context = context_of(handle);
  if (context == nullptr) return ZR_INVALID_HANDLE;
  return guard(context, [&] { return std::forward<Service>(service)(*context); });
}

// A call without a context of the caller's: the opens, the close (the context is gone when it
// returns), the firmware updates on their private context, the USB list and the offline checks.
template <typename Service>
std::int32_t call_without_context(Service&& service) noexcept {
  return guard(nullptr, std::forward<Service>(service));
}

}  // namespace zr::api
