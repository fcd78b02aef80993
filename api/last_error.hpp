#pragma once
// The message of the last exception a call ended with. A call on an opened instrument keeps it
// in that instrument's context; a call without one (a failed open has no context left) keeps it
// for the calling thread.
#include <string>

#include "device/device_context.hpp"

namespace zr::api {

// Stores message as context's last error, or as the calling thread's last failure when context
// is null. Never throws: when the text cannot be stored, the earlier one is cleared instead.
void keep_last_error(DeviceContext* context, const char* message) noexcept;

// The last failure of the calling thread; empty until a call without a context has failed.
const std::string& thread_last_failure() noexcept;

// The last error of the context behind handle, or the calling thread's last failure when the
// handle names no context.
const std::string& last_error(DeviceContext** handle) noexcept;

}  // namespace zr::api
