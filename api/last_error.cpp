#include "api/last_error.hpp"

namespace zr::api {
namespace {

std::string& thread_failure() noexcept {
  thread_local std::string failure;
  return failure;
}

}  // namespace

void keep_last_error(DeviceContext* context, const char* message) noexcept {
  std::string& kept = context != nullptr ? context->last_error : thread_failure();
  try {
    kept = message;
  } catch (...) {
    // Out of memory: an empty text is better than one that belongs to an earlier failure.
    kept.clear();
  }
}

const std::string& thread_last_failure() noexcept { return thread_failure(); }

const std::string& last_error(DeviceContext** handle) noexcept {
  if (handle != nullptr && *handle != nullptr) return (*handle)->last_error;
  return thread_failure();
}

}  // namespace zr::api
