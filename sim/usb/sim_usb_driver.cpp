/*
 * Stands in for the USB driver. Devices are attached under paths and opened into numbered handles,
 * and each request on a handle goes to that handle's VirtualUsbDevice, with driver state under one
 * mutex. submit handles transfers: the device outcome either completes at once, with its statuses
 * written into the request header, or hangs until an abort on its endpoint cancels it. request
 * handles synchronous calls and answers the driver queries itself. Each submit or request on a
 * valid handle adds one to traffic.
 */
#include "sim/usb/sim_usb_driver.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "bus/usb/transfer_header.hpp"
#include "platform/clock.hpp"
#include "platform/le_codec.hpp"

namespace zr::sim {
namespace {

using usb::DriverError;
using usb::Submission;
using usb::WaitResult;

// A wait "without limit" on a hanging transfer that nobody aborts ends after this long.
constexpr std::chrono::milliseconds kUnboundedWait{60000};
// Answered for both the driver version and the stack version query.
constexpr std::uint32_t kDriverVersion = 0x00010000;
// Every device address query gets this value, whichever device is open.
constexpr std::uint8_t kSimAddress = 7;

// A request that has already finished: wait returns signalled at once whatever the timeout, and
// result gives the stored outcome.
class CompletedRequest final : public usb::PendingRequest {
 public:
  CompletedRequest(bool ok, std::uint32_t bytes) : ok_(ok), bytes_(bytes) {}
  WaitResult wait(std::optional<std::chrono::milliseconds>) override {
    return WaitResult::kSignalled;
  }
  bool result(std::uint32_t& bytes_returned) override {
    bytes_returned = bytes_;
    return ok_;
  }

 private:
  bool ok_;
  std::uint32_t bytes_;
};

// The submission error mirrors ok, kNone for success and kFailed otherwise. Both carry a request
// from which the byte count can be read.
Submission completed(bool ok, std::uint32_t bytes) {
  return Submission{ok ? DriverError::kNone : DriverError::kFailed,
                    std::make_unique<CompletedRequest>(ok, bytes)};
}

}  // namespace

// A transfer that does not complete by itself. Only the thread that submitted it waits on it, and
// an abort comes from that same thread, so the flag needs no lock beyond the driver's.
struct SimUsbDriver::Hang {
  // An abort must name this endpoint to cancel the hang. It stays 0 for control transfers.
  std::uint8_t endpoint = 0;
  // A view into the caller's input buffer. cancel writes the cancelled statuses there, so that
  // buffer must outlive the hang.
  std::span<std::uint8_t> header;
  // The base offset plus what the device moved before hanging.
  std::uint32_t reported_if_cancelled = 0;
  bool cancelled = false;

  // A second abort changes nothing.
  void cancel() {
    if (cancelled) return;
    cancelled = true;
    usb::store_statuses(header, usb::kNtCancelled, usb::kUsbCancelled);
  }
};

namespace {

class HangingRequest final : public usb::PendingRequest {
 public:
  explicit HangingRequest(std::shared_ptr<SimUsbDriver::Hang> hang) : hang_(std::move(hang)) {}
  // The sleep cannot be cut short. With a timeout it sleeps the whole timeout and then reports a
  // timeout unless cancelled. Without one it sleeps kUnboundedWait and then reports failure.
  WaitResult wait(std::optional<std::chrono::milliseconds> timeout) override {
    if (hang_->cancelled) return WaitResult::kSignalled;
    zr::sleep_for(timeout.value_or(kUnboundedWait));
    if (hang_->cancelled) return WaitResult::kSignalled;
    return timeout ? WaitResult::kTimedOut : WaitResult::kFailed;
  }
  bool result(std::uint32_t& bytes_returned) override {
    // result is false even after a cancel, but it reports the partial byte count.
    bytes_returned = hang_->cancelled ? hang_->reported_if_cancelled : 0;
    return false;
  }

 private:
  std::shared_ptr<SimUsbDriver::Hang> hang_;
};

}  // namespace

std::string SimUsbDriver::attach(usb::DeviceClass device_class,
                                 std::shared_ptr<VirtualUsbDevice> device, std::string path) {
  std::lock_guard lock(mutex_);
  // An empty path becomes sim:N, where N is the number of devices attached before this one. Caller
  // paths are not checked for duplicates, and open takes the first match.
  if (path.empty()) {
    char text[32];
    std::snprintf(text, sizeof text, "sim:%zu", attached_.size());
    path = text;
  }
  attached_.push_back({device_class, path, std::move(device)});
  return path;
}

std::vector<std::string> SimUsbDriver::enumerate(usb::DeviceClass device_class) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  for (const Attached& a : attached_) {
    if (a.device_class == device_class) paths.push_back(a.path);
  }
  return paths;
}

usb::DriverHandle SimUsbDriver::open(std::string_view path, DriverError& error) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(attached_.begin(), attached_.end(),
                         [&](const Attached& a) { return a.path == path; });
  if (it == attached_.end()) {
    error = DriverError::kNotFound;
    return usb::kInvalidHandle;
  }
  // A device can refuse to open, and no handle number is used up then.
  if (it->device->open_error() != DriverError::kNone) {
    error = it->device->open_error();
    return usb::kInvalidHandle;
  }
  // Each successful open takes the next number, so a closed handle's number is not handed out
  // again.
  const usb::DriverHandle handle = next_handle_++;
  open_[handle] = Opened{it->device, {}};
  error = DriverError::kNone;
  return handle;
}

bool SimUsbDriver::close(usb::DriverHandle handle, DriverError& error) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(handle);
  if (it == open_.end()) {
    error = DriverError::kInvalidHandle;
    return false;
  }
  // The handle is removed even when the device reports a failing close, so a retry gets
  // kInvalidHandle.
  const bool fails = it->second.device->close_fails();
  open_.erase(it);
  error = fails ? DriverError::kFailed : DriverError::kNone;
  return !fails;
}

// Must be called with mutex_ held. The pointer stays valid only while the lock is held and the
// handle is open.
SimUsbDriver::Opened* SimUsbDriver::find(usb::DriverHandle handle) {
  auto it = open_.find(handle);
  return it != open_.end() ? &it->second : nullptr;
}

std::uint64_t SimUsbDriver::traffic() const {
  std::lock_guard lock(mutex_);
  return traffic_;
}

std::size_t SimUsbDriver::open_handles() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

Submission SimUsbDriver::transfer(Opened& opened, std::uint32_t code, std::span<std::uint8_t> input,
                                  std::span<std::uint8_t> output) {
  const auto header = usb::decode_header(input);
  if (!header) return completed(false, 0);
  UsbTransferOutcome outcome;
  std::uint32_t base = 0;
  std::uint8_t endpoint = 0;
  if (code == usb::kRequestControlTransfer) {
    // The control data follows the header in input, and all header->length bytes of it must be
    // present.
    if (input.size() < usb::kTransferHeaderSize + header->length) return completed(false, 0);
    const UsbControlSetup setup{header->request_type, header->request, header->value, header->index,
                                header->length};
    // base counts the bytes in front of the data, so byte counts include the header for control
    // transfers and the data offset for buffered ones.
    base = static_cast<std::uint32_t>(usb::kTransferHeaderSize);
    outcome =
        opened.device->control(setup, input.subspan(usb::kTransferHeaderSize, header->length));
  } else {
    // Direct transfers move data through output, and buffered ones through input at data_offset.
    // The bounds check is written so that it cannot overflow.
    std::span<std::uint8_t> data = output;
    if (code == usb::kRequestBufferedTransfer) {
      if (header->data_offset > input.size() ||
          header->data_length > input.size() - header->data_offset) {
        return completed(false, 0);
      }
      data = input.subspan(header->data_offset, header->data_length);
      base = header->data_offset;
    }
    endpoint = header->endpoint;
    outcome = opened.device->data_transfer(endpoint, data);
  }
  // A hang leaves the header statuses untouched until an abort. It is kept on the handle so
  // kRequestAbortPipe can find it.
  if (outcome.hang) {
    auto hang = std::make_shared<Hang>();
    hang->endpoint = endpoint;
    hang->header = input.first(usb::kTransferHeaderSize);
    hang->reported_if_cancelled = base + outcome.moved;
    opened.hangs.push_back(hang);
    return Submission{DriverError::kPending, std::make_unique<HangingRequest>(std::move(hang))};
  }
  usb::store_statuses(input, outcome.nt_status, outcome.usb_status);
  // Success needs both the NT status and the USB status to report success.
  const bool ok = outcome.nt_status == usb::kNtSuccess && outcome.usb_status == usb::kUsbSuccess;
  return completed(ok, base + outcome.moved);
}

Submission SimUsbDriver::submit(usb::DriverHandle handle, std::uint32_t code,
                                std::span<std::uint8_t> input, std::span<std::uint8_t> output) {
  std::lock_guard lock(mutex_);
  Opened* opened = find(handle);
  if (opened == nullptr) return Submission{DriverError::kInvalidHandle, nullptr};
  ++traffic_;
  // Cancelled hangs are dropped at the next submit on the handle, not at abort time. A
  // HangingRequest still holding one keeps it alive.
  std::erase_if(opened->hangs, [](const auto& hang) { return hang->cancelled; });
  switch (code) {
    case usb::kRequestControlTransfer:
    case usb::kRequestBufferedTransfer:
    case usb::kRequestDirectTransfer:
      return transfer(*opened, code, input, output);
    case usb::kRequestAbortPipe:
      // The abort names the endpoint in its single input byte. It cancels every hang on that
      // endpoint of this handle, and it succeeds even when none matched.
      if (input.size() != 1) return completed(false, 0);
      for (auto& hang : opened->hangs) {
        if (hang->endpoint == input[0]) hang->cancel();
      }
      return completed(true, 0);
    default:
      // Other codes, including the synchronous ones that request handles, are refused here.
      return Submission{DriverError::kInvalidRequest, nullptr};
  }
}

bool SimUsbDriver::request(usb::DriverHandle handle, std::uint32_t code,
                           std::span<std::uint8_t> buffer, std::uint32_t& bytes_returned,
                           DriverError& error) {
  bytes_returned = 0;
  // The device is copied out under the lock and used after the lock is released. The device calls
  // below run without the driver lock, and a concurrent close cannot free the device.
  std::shared_ptr<VirtualUsbDevice> device;
  {
    std::lock_guard lock(mutex_);
    Opened* opened = find(handle);
    if (opened == nullptr) {
      error = DriverError::kInvalidHandle;
      return false;
    }
    ++traffic_;
    device = opened->device;
  }
  // Preset so that every early false return below reports kInvalidRequest.
  error = DriverError::kInvalidRequest;
  // bcdUSB sits at bytes 2 and 3 of the standard USB device descriptor. A descriptor shorter than
  // 4 bytes counts as 0.
  const std::uint16_t bcd_usb = device->descriptors().device.size() >= 4
                                    ? load_u16(device->descriptors().device.data() + 2)
                                    : 0;
  switch (code) {
    case usb::kRequestControlTransfer: {
      const auto header = usb::decode_header(buffer);
      if (!header || buffer.size() < usb::kTransferHeaderSize + header->length) return false;
      const UsbControlSetup setup{header->request_type, header->request, header->value,
                                  header->index, header->length};
      const UsbTransferOutcome outcome =
          device->control(setup, buffer.subspan(usb::kTransferHeaderSize, header->length));
      // A hanging control outcome is not waited for here. It is reported at once as cancelled and
      // failed, with the moved bytes still counted.
      const bool ok = !outcome.hang && outcome.nt_status == usb::kNtSuccess &&
                      outcome.usb_status == usb::kUsbSuccess;
      usb::store_statuses(buffer, outcome.hang ? usb::kNtCancelled : outcome.nt_status,
                          outcome.hang ? usb::kUsbCancelled : outcome.usb_status);
      bytes_returned = static_cast<std::uint32_t>(usb::kTransferHeaderSize) + outcome.moved;
      error = ok ? DriverError::kNone : DriverError::kFailed;
      return ok;
    }
    case usb::kRequestResetPipe: {
      if (buffer.size() != 1) return false;
      const bool ok = device->reset_pipe(buffer[0]);
      error = ok ? DriverError::kNone : DriverError::kFailed;
      return ok;
    }
    case usb::kRequestAltSetting:
    case usb::kRequestDeviceAddress:
      if (buffer.size() != 1) return false;
      buffer[0] = code == usb::kRequestAltSetting ? device->alt_setting() : kSimAddress;
      break;
    case usb::kRequestDriverVersion:
    case usb::kRequestStackVersion:
    case usb::kRequestBusSpeed:
      if (buffer.size() != 4) return false;
      // A bcdUSB of 0x0300 or above reports super speed, and anything lower reports high speed.
      store_u32(buffer.data(), code == usb::kRequestBusSpeed
                                   ? (bcd_usb >= 0x0300 ? usb::kBusSpeedSuper : usb::kBusSpeedHigh)
                                   : kDriverVersion);
      break;
    case usb::kRequestDeviceName:
    case usb::kRequestFriendlyName: {
      if (buffer.size() != usb::kDriverNameSize) return false;
      // The name is written without its terminator, so the zero fill supplies it. The memcpy needs
      // kDriverNameSize to be at least the name's length.
      std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
      constexpr char kName[] = "zr simulated USB device";
      std::memcpy(buffer.data(), kName, sizeof kName - 1);
      break;
    }
    default:
      return false;
  }
  // Each query answer reports the whole buffer as returned.
  bytes_returned = static_cast<std::uint32_t>(buffer.size());
  error = DriverError::kNone;
  return true;
}

}  // namespace zr::sim
