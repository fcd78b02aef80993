/*
 * Exposes USB devices to the rest of the bus layer through libusb. Devices are named by
 * "usb:bus:address" paths, opened into numbered handles that key the open_ map, and driven by
 * transfer blocks that begin with the shared transfer header. Each data or control submission
 * becomes an InFlight transfer wrapped in a LibusbRequest. Waiting on that request pumps libusb
 * events and then copies the statuses and any control IN data back into the caller's block.
 * Failures found before submission come back as FinishedRequest objects that are already
 * signalled. mutex_ guards the context and the open_ map only, so transfers and event pumping run
 * without the lock.
 */
#include "bus/usb/libusb_driver.hpp"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "bus/usb/transfer_header.hpp"
#include "bus/usb/usb_text.hpp"
#include "platform/clock.hpp"
#include "platform/diagnostics.hpp"
#include "platform/le_codec.hpp"

namespace zr::usb {
namespace {

// Longest single pass of libusb event handling, so a wait loop rechecks its own deadline at least
// this often.
constexpr std::chrono::milliseconds kEventSlice{50};
constexpr std::chrono::milliseconds kUnboundedWait{kLibusbUnboundedWaitMs};
// Low two bits of an endpoint's bmAttributes, which hold its transfer type.
constexpr std::uint8_t kEndpointTypeMask = 0x03;

// The pair of status words written back into a transfer header; both default to success.
struct Statuses {
  std::uint32_t nt = kNtSuccess;
  std::uint32_t usb = kUsbSuccess;
};

// Maps a finished transfer's libusb status to the header's status pair; errors, overflows and any
// unlisted status fall through to unsuccessful/failed.
Statuses statuses_of(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return {};
    case LIBUSB_TRANSFER_TIMED_OUT:  // libusb times out by cancelling
    case LIBUSB_TRANSFER_CANCELLED:
      return {kNtCancelled, kUsbCancelled};
    case LIBUSB_TRANSFER_STALL:
      return {kNtUnsuccessful, kUsbStall};
    case LIBUSB_TRANSFER_NO_DEVICE:
      return {kNtDeviceGone, kUsbFailed};
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_OVERFLOW:
      break;
  }
  return {kNtUnsuccessful, kUsbFailed};
}

// Same mapping for a libusb error code returned when submitting a transfer, so a failed submit
// reports the same statuses a failed completion would.
Statuses statuses_of_error(int error) {
  if (error == LIBUSB_ERROR_NO_DEVICE) return {kNtDeviceGone, kUsbFailed};
  if (error == LIBUSB_ERROR_PIPE) return {kNtUnsuccessful, kUsbStall};
  if (error == LIBUSB_ERROR_TIMEOUT) return {kNtCancelled, kUsbCancelled};
  return {kNtUnsuccessful, kUsbFailed};
}

// Zero-pads both numbers to three digits, e.g. bus 3 and address 17 give "usb:003:017"; the
// longest result is 11 characters, within the 16-byte buffer.
std::string path_of(std::uint8_t bus, std::uint8_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "usb:%03u:%03u", unsigned{bus}, unsigned{address});
  return text;
}

// Accepts only "usb:" followed by two numbers no greater than 255, with or without zero padding.
bool parse_path(std::string_view path, std::uint8_t& bus, std::uint8_t& address) {
  unsigned b = 0;
  unsigned a = 0;
  char tail = 0;
  const std::string text(path);
  // The trailing %c rejects extra text: "usb:001:005" converts 2 fields, but "usb:001:005x"
  // converts 3 and fails.
  if (std::sscanf(text.c_str(), "usb:%u:%u%c", &b, &a, &tail) != 2 || b > 255 || a > 255) {
    return false;
  }
  bus = static_cast<std::uint8_t>(b);
  address = static_cast<std::uint8_t>(a);
  return true;
}

// A request that finished before it was handed back.
class FinishedRequest final : public PendingRequest {
 public:
  // Holds a fixed outcome so callers can treat early failures and immediate results through the
  // same PendingRequest interface as real transfers.
  FinishedRequest(bool ok, std::uint32_t bytes) : ok_(ok), bytes_(bytes) {}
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

// Builds a Submission whose request is already complete, carrying ok and bytes as its result and
// error as the submission's error.
Submission finished(bool ok, std::uint32_t bytes, DriverError error) {
  return Submission{error, std::make_unique<FinishedRequest>(ok, bytes)};
}

}  // namespace

// Per-handle state for one opened device, owned by open_ until close moves it out.
struct LibusbDriver::OpenDevice {
  libusb_device_handle* handle = nullptr;
  std::string path;
  // -1 until an interface has been claimed; release is attempted only when it is 0 or more.
  int claimed_interface = -1;
  // Reported by the alternate-setting query; nothing here changes it after open.
  std::uint8_t alt_setting = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  // Filled at open from every interface and alternate setting; emplace keeps the first type seen
  // for an address, and submit_data refuses endpoints missing from this map.
  std::map<std::uint8_t, std::uint8_t> endpoint_types;  // address -> transfer type
  // Weak pointers let finished requests free their transfers while close and abort_endpoint can
  // still reach the live ones; start prunes the expired entries.
  std::vector<std::weak_ptr<InFlight>> in_flight;
};

// One libusb transfer. The completion callback only fills in these fields; the statuses and data
// reach the caller's block when the waiting side collects them, so a callback can never write
// into memory the caller has released.
struct LibusbDriver::InFlight {
  // The libusb transfer is freed only with this object, which the owning request keeps alive.
  ~InFlight() {
    if (transfer != nullptr) libusb_free_transfer(transfer);
  }
  // Context whose events run_until pumps.
  libusb_context* context = nullptr;
  libusb_transfer* transfer = nullptr;
  // libusb control transfers need the 8-byte setup packet directly in front of the data stage in
  // one buffer, so this is separate from the caller's block.
  std::vector<std::uint8_t> control_buffer;  // setup packet and data stage
  std::span<std::uint8_t> header_block;      // statuses go here
  std::span<std::uint8_t> control_data;      // data stage of a control IN goes here
  // Added to the transferred byte count in result(): the header size for control transfers, the
  // data offset for buffered ones.
  std::uint32_t reported_base = 0;           // bytes before the data in the reported count
  std::uint8_t endpoint = 0;
  bool control_in = false;
  // An int because libusb_handle_events_timeout_completed watches it through an int pointer and
  // returns early once it becomes nonzero.
  int completed = 0;
  libusb_transfer_status status = LIBUSB_TRANSFER_ERROR;
  std::uint32_t actual = 0;
  bool collected = false;

  // Runs inside libusb event handling and records only status and length; a negative actual length
  // is stored as 0.
  static void LIBUSB_CALL on_complete(libusb_transfer* done) {
    auto* self = static_cast<InFlight*>(done->user_data);
    self->status = done->status;
    self->actual = done->actual_length > 0 ? static_cast<std::uint32_t>(done->actual_length) : 0;
    self->completed = 1;
  }

  // Runs at most once and only after completion. It writes the status pair into the caller's
  // header and, for a control IN, copies the received data stage out from behind the setup packet,
  // capped at the caller's data span.
  void collect() {
    if (collected || !completed) return;
    collected = true;
    const Statuses s = statuses_of(status);
    store_statuses(header_block, s.nt, s.usb);
    if (control_in) {
      actual = std::min<std::uint32_t>(actual, static_cast<std::uint32_t>(control_data.size()));
      if (actual > 0) {
        std::memcpy(control_data.data(), control_buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, actual);
      }
    }
  }

  // Handles events until this transfer completed or the deadline passed.
  bool run_until(SteadyTime deadline) {
    // do-while gives at least one pass, so a deadline already passed still polls with a zero
    // slice. Each slice is the time left clamped to 0..50 ms, e.g. 120 ms left gives slices of 50,
    // 50 and 20 ms.
    do {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          std::clamp<std::chrono::nanoseconds>(deadline - steady_now(), std::chrono::nanoseconds(0),
                                               kEventSlice));
      timeval slice{};
      slice.tv_sec = static_cast<time_t>(left.count() / 1000000);
      slice.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
      const int rc = libusb_handle_events_timeout_completed(context, &slice, &completed);
      // Interrupted and timed-out passes just loop again; any other libusb error ends the wait
      // early with whatever completed shows.
      if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED && rc != LIBUSB_ERROR_TIMEOUT) break;
    } while (!completed && steady_now() < deadline);
    return completed != 0;
  }
};

namespace {

// Request handed back for a transfer libusb accepted; it shares ownership of the InFlight with
// nothing but the device's weak list.
class LibusbRequest final : public PendingRequest {
 public:
  explicit LibusbRequest(std::shared_ptr<LibusbDriver::InFlight> transfer)
      : transfer_(std::move(transfer)) {}

  // Dropping an unfinished request cancels the transfer and waits for libusb's callback before the
  // InFlight can be freed.
  ~LibusbRequest() override {
    if (transfer_->completed) return;
    libusb_cancel_transfer(transfer_->transfer);
    if (!transfer_->run_until(steady_now() + kUnboundedWait)) {
      // libusb still owns the transfer; keep its state alive rather than free it under libusb.
      new (std::nothrow) std::shared_ptr<LibusbDriver::InFlight>(transfer_);
    }
  }

  WaitResult wait(std::optional<std::chrono::milliseconds> timeout) override {
    const bool done = transfer_->run_until(steady_now() + timeout.value_or(kUnboundedWait));
    // Not done within an explicit timeout means the caller may wait again; with no timeout, not
    // finishing means the unbounded wait ran out or event handling failed.
    if (!done) return timeout ? WaitResult::kTimedOut : WaitResult::kFailed;
    transfer_->collect();
    return WaitResult::kSignalled;
  }

  // Reports bytes counted from the start of the caller's block, e.g. a control read of 18 bytes
  // reports 38 + 18 = 56.
  bool result(std::uint32_t& bytes_returned) override {
    if (!transfer_->completed) {
      bytes_returned = 0;
      return false;
    }
    transfer_->collect();
    bytes_returned = transfer_->reported_base + transfer_->actual;
    return transfer_->status == LIBUSB_TRANSFER_COMPLETED;
  }

 private:
  std::shared_ptr<LibusbDriver::InFlight> transfer_;
};

}  // namespace

LibusbDriver::LibusbDriver(std::vector<UsbId> instrument_ids) : ids_(std::move(instrument_ids)) {}

// Releases and closes each device still open, then ends the libusb context; transfers are not
// cancelled here.
LibusbDriver::~LibusbDriver() {
  for (auto& [handle, device] : open_) {
    if (device->claimed_interface >= 0) {
      libusb_release_interface(device->handle, device->claimed_interface);
    }
    libusb_close(device->handle);
  }
  open_.clear();
  if (context_ != nullptr) libusb_exit(context_);
}

// Creates the libusb context on first use; after one failed init it stays null and init is never
// retried.
libusb_context* LibusbDriver::context() {
  if (context_ == nullptr && !init_failed_) {
    if (libusb_init(&context_) != LIBUSB_SUCCESS) {
      context_ = nullptr;
      init_failed_ = true;
    }
  }
  return context_;
}

LibusbDriver::OpenDevice* LibusbDriver::find(DriverHandle handle) {
  auto it = open_.find(handle);
  return it != open_.end() ? it->second.get() : nullptr;
}

// Instruments match the configured vendor/product list, and any other class matches every device
// of the bus controller vendor. Devices whose descriptor cannot be read are skipped.
std::vector<std::string> LibusbDriver::enumerate(DeviceClass device_class) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  libusb_context* ctx = context();
  if (ctx == nullptr) return paths;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
    const UsbId id{descriptor.idVendor, descriptor.idProduct};
    const bool match = device_class == DeviceClass::kInstrument
                           ? std::find(ids_.begin(), ids_.end(), id) != ids_.end()
                           : id.vendor == kBusControllerVendor;
    if (match) {
      paths.push_back(path_of(libusb_get_bus_number(list[i]), libusb_get_device_address(list[i])));
    }
  }
  // Freeing with unref set drops the list's references; no device is kept past this call.
  if (list != nullptr) libusb_free_device_list(list, 1);
  return paths;
}

DriverHandle LibusbDriver::open(std::string_view path, DriverError& error) {
  std::lock_guard lock(mutex_);
  // Stays kNotFound for a bad path, a missing context or a device that is absent from the current
  // list.
  error = DriverError::kNotFound;
  std::uint8_t bus = 0;
  std::uint8_t address = 0;
  libusb_context* ctx = context();
  if (ctx == nullptr || !parse_path(path, bus, address)) return kInvalidHandle;

  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &list);
  libusb_device* found = nullptr;
  for (ssize_t i = 0; i < count && found == nullptr; ++i) {
    if (libusb_get_bus_number(list[i]) == bus && libusb_get_device_address(list[i]) == address) {
      // Takes an extra reference so the device survives freeing the list below; every later exit
      // path unreferences it.
      found = libusb_ref_device(list[i]);
    }
  }
  if (list != nullptr) libusb_free_device_list(list, 1);
  if (found == nullptr) return kInvalidHandle;

  auto device = std::make_unique<OpenDevice>();
  device->path = std::string(path);
  libusb_device_descriptor descriptor{};
  libusb_get_device_descriptor(found, &descriptor);
  device->vendor = descriptor.idVendor;
  device->product = descriptor.idProduct;
  const int opened = libusb_open(found, &device->handle);
  if (opened != LIBUSB_SUCCESS) {
    // Permission failures are logged with the vendor:product pair so the user can see which device
    // was refused.
    if (opened == LIBUSB_ERROR_ACCESS) {
      char ids[16];
      std::snprintf(ids, sizeof ids, "%04x:%04x", unsigned{device->vendor},
                    unsigned{device->product});
      log_line(LogLevel::kWarning,
               std::string(kNotPermittedText) + std::string(path) + " (" + ids + ")");
      error = DriverError::kAccessDenied;
    } else {
      error = opened == LIBUSB_ERROR_NO_DEVICE ? DriverError::kNotFound : DriverError::kFailed;
    }
    libusb_unref_device(found);
    return kInvalidHandle;
  }

  int interface_number = 0;
  libusb_config_descriptor* config = nullptr;
  // Falls back to configuration 0 when the active configuration cannot be read; if both fail,
  // interface 0 is claimed and no endpoint types are known.
  if (libusb_get_active_config_descriptor(found, &config) == LIBUSB_SUCCESS ||
      libusb_get_config_descriptor(found, 0, &config) == LIBUSB_SUCCESS) {
    for (int i = 0; i < config->bNumInterfaces; ++i) {
      const libusb_interface& interface = config->interface[i];
      for (int a = 0; a < interface.num_altsetting; ++a) {
        const libusb_interface_descriptor& alt = interface.altsetting[a];
        // The interface claimed is the one named by the first interface's first alternate setting.
        if (i == 0 && a == 0) interface_number = alt.bInterfaceNumber;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
          device->endpoint_types.emplace(alt.endpoint[e].bEndpointAddress,
                                         alt.endpoint[e].bmAttributes & kEndpointTypeMask);
        }
      }
    }
    libusb_free_config_descriptor(config);
  }
  libusb_unref_device(found);

  // Lets libusb detach a kernel driver bound to the interface so the claim below can succeed.
  libusb_set_auto_detach_kernel_driver(device->handle, 1);
  const int claimed = libusb_claim_interface(device->handle, interface_number);
  if (claimed != LIBUSB_SUCCESS) {
    error = claimed == LIBUSB_ERROR_BUSY ? DriverError::kBusy : DriverError::kFailed;
    libusb_close(device->handle);
    return kInvalidHandle;
  }
  device->claimed_interface = interface_number;
  // Handles come from a counter and are not reused while the driver lives.
  const DriverHandle handle = next_handle_++;
  open_.emplace(handle, std::move(device));
  error = DriverError::kNone;
  return handle;
}

// The device is taken out of open_ under the lock, so new submissions on this handle fail at once.
// Its transfers are then cancelled and drained without the lock, and only then are the interface
// and handle released.
bool LibusbDriver::close(DriverHandle handle, DriverError& error) {
  std::unique_ptr<OpenDevice> device;
  {
    std::lock_guard lock(mutex_);
    auto it = open_.find(handle);
    if (it == open_.end()) {
      error = DriverError::kInvalidHandle;
      return false;
    }
    device = std::move(it->second);
    open_.erase(it);
  }
  for (auto& weak : device->in_flight) {
    if (auto transfer = weak.lock(); transfer && !transfer->completed) {
      libusb_cancel_transfer(transfer->transfer);
      transfer->run_until(steady_now() + kUnboundedWait);
    }
  }
  if (device->claimed_interface >= 0) {
    libusb_release_interface(device->handle, device->claimed_interface);
  }
  libusb_close(device->handle);
  error = DriverError::kNone;
  return true;
}

// The weak entry is recorded only after a successful submit. A failed submit writes the mapped
// statuses into the caller's header and returns an already failed request.
Submission LibusbDriver::start(OpenDevice& device, std::shared_ptr<InFlight> transfer) {
  std::erase_if(device.in_flight, [](const auto& weak) { return weak.expired(); });
  const int rc = libusb_submit_transfer(transfer->transfer);
  if (rc != LIBUSB_SUCCESS) {
    const Statuses s = statuses_of_error(rc);
    store_statuses(transfer->header_block, s.nt, s.usb);
    return finished(false, 0, DriverError::kFailed);
  }
  device.in_flight.push_back(transfer);
  return Submission{DriverError::kPending, std::make_unique<LibusbRequest>(std::move(transfer))};
}

// The block is the header followed by length bytes of data stage; statuses are written into its
// first 38 bytes and IN data into the rest.
Submission LibusbDriver::submit_control(OpenDevice& device, std::span<std::uint8_t> block) {
  const auto header = decode_header(block);
  if (!header || block.size() < kTransferHeaderSize + header->length) {
    return finished(false, 0, DriverError::kInvalidRequest);
  }
  auto transfer = std::make_shared<InFlight>();
  transfer->context = context_;
  transfer->header_block = block.first(kTransferHeaderSize);
  transfer->control_data = block.subspan(kTransferHeaderSize, header->length);
  transfer->reported_base = static_cast<std::uint32_t>(kTransferHeaderSize);
  transfer->control_in = (header->request_type & LIBUSB_ENDPOINT_IN) != 0;
  // The header's length goes both into the setup packet and into the buffer size, so the data
  // stage can never exceed the caller's block.
  transfer->control_buffer.resize(LIBUSB_CONTROL_SETUP_SIZE + header->length);
  libusb_fill_control_setup(transfer->control_buffer.data(), header->request_type, header->request,
                            header->value, header->index, header->length);
  if (!transfer->control_in && header->length > 0) {
    std::memcpy(transfer->control_buffer.data() + LIBUSB_CONTROL_SETUP_SIZE,
                block.data() + kTransferHeaderSize, header->length);
  }
  transfer->transfer = libusb_alloc_transfer(0);
  if (transfer->transfer == nullptr) return finished(false, 0, DriverError::kFailed);
  libusb_fill_control_transfer(transfer->transfer, device.handle, transfer->control_buffer.data(),
                               &InFlight::on_complete, transfer.get(), header->timeout_s * 1000u);
  return start(device, std::move(transfer));
}

// Buffered transfers carry their data inside input at the header's data offset and length; direct
// transfers use output as the data buffer.
Submission LibusbDriver::submit_data(OpenDevice& device, std::span<std::uint8_t> input,
                                     std::span<std::uint8_t> output, bool buffered) {
  const auto header = decode_header(input);
  if (!header) return finished(false, 0, DriverError::kInvalidRequest);
  const auto type = device.endpoint_types.find(header->endpoint);
  if (type == device.endpoint_types.end()) return finished(false, 0, DriverError::kInvalidRequest);
  std::span<std::uint8_t> data = output;
  if (buffered) {
    // Checks the offset first and then compares the length with the room left, so offset plus
    // length is never summed and cannot wrap.
    if (header->data_offset > input.size() ||
        header->data_length > input.size() - header->data_offset) {
      return finished(false, 0, DriverError::kInvalidRequest);
    }
    data = input.subspan(header->data_offset, header->data_length);
  }
  // libusb takes the length as an int.
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) {
    return finished(false, 0, DriverError::kInvalidRequest);
  }
  auto transfer = std::make_shared<InFlight>();
  transfer->context = context_;
  transfer->header_block = input.first(kTransferHeaderSize);
  // A buffered transfer counts the header and any bytes before the data in its reported total; a
  // direct one reports the data bytes alone.
  transfer->reported_base = buffered ? header->data_offset : 0;
  transfer->endpoint = header->endpoint;
  transfer->transfer = libusb_alloc_transfer(0);
  if (transfer->transfer == nullptr) return finished(false, 0, DriverError::kFailed);
  const unsigned timeout = header->timeout_s * 1000u;
  const int length = static_cast<int>(data.size());
  switch (static_cast<libusb_endpoint_transfer_type>(type->second)) {
    case LIBUSB_ENDPOINT_TRANSFER_TYPE_BULK:
      libusb_fill_bulk_transfer(transfer->transfer, device.handle, header->endpoint, data.data(),
                                length, &InFlight::on_complete, transfer.get(), timeout);
      break;
    default:
      // Only bulk endpoints carry data: no instrument uses isochronous or interrupt ones.
      return finished(false, 0, DriverError::kInvalidRequest);
  }
  return start(device, std::move(transfer));
}

// input is exactly one byte, the endpoint address. Matching transfers are only asked to cancel and
// finish through their own requests; this returns success at once.
Submission LibusbDriver::abort_endpoint(OpenDevice& device, std::span<std::uint8_t> input) {
  if (input.size() != 1) return finished(false, 0, DriverError::kInvalidRequest);
  for (auto& weak : device.in_flight) {
    if (auto transfer = weak.lock();
        transfer && !transfer->completed && transfer->endpoint == input[0]) {
      libusb_cancel_transfer(transfer->transfer);
    }
  }
  return finished(true, 0, DriverError::kNone);
}

// Only the handle lookup runs under the lock; the device pointer is then used after the lock is
// released.
Submission LibusbDriver::submit(DriverHandle handle, std::uint32_t code,
                                std::span<std::uint8_t> input, std::span<std::uint8_t> output) {
  OpenDevice* device = nullptr;
  {
    std::lock_guard lock(mutex_);
    device = find(handle);
  }
  if (device == nullptr) return finished(false, 0, DriverError::kInvalidHandle);
  switch (code) {
    case kRequestControlTransfer:
      return submit_control(*device, input);
    case kRequestBufferedTransfer:
      return submit_data(*device, input, output, true);
    case kRequestDirectTransfer:
      return submit_data(*device, input, output, false);
    case kRequestAbortPipe:
      return abort_endpoint(*device, input);
    default:
      return finished(false, 0, DriverError::kInvalidRequest);
  }
}

// Synchronous queries: each code checks the buffer size it needs, and a success reports the whole
// buffer as returned.
bool LibusbDriver::request(DriverHandle handle, std::uint32_t code, std::span<std::uint8_t> buffer,
                           std::uint32_t& bytes_returned, DriverError& error) {
  bytes_returned = 0;
  OpenDevice* device = nullptr;
  {
    std::lock_guard lock(mutex_);
    device = find(handle);
  }
  error = DriverError::kInvalidHandle;
  if (device == nullptr) return false;
  error = DriverError::kInvalidRequest;
  auto fixed = [&](std::size_t size) { return buffer.size() == size; };
  switch (code) {
    case kRequestControlTransfer: {
      Submission submission = submit_control(*device, buffer);
      // Early failures still come back with a finished request, so they reach the wait and result
      // calls and end as kFailed.
      if (!submission.pending) return false;
      // Waits with no caller time-out; the transfer's own header time-out bounds it.
      submission.pending->wait(std::nullopt);
      const bool ok = submission.pending->result(bytes_returned);
      error = ok ? DriverError::kNone : DriverError::kFailed;
      return ok;
    }
    case kRequestResetPipe: {
      if (!fixed(1)) return false;
      const int rc = libusb_clear_halt(device->handle, buffer[0]);
      error = rc == LIBUSB_SUCCESS ? DriverError::kNone : DriverError::kFailed;
      return rc == LIBUSB_SUCCESS;
    }
    case kRequestAltSetting:
      if (!fixed(1)) return false;
      buffer[0] = device->alt_setting;
      break;
    case kRequestDeviceAddress:
      if (!fixed(1)) return false;
      buffer[0] = libusb_get_device_address(libusb_get_device(device->handle));
      break;
    case kRequestDriverVersion:
    case kRequestStackVersion: {
      if (!fixed(4)) return false;
      const libusb_version* version = libusb_get_version();
      // Packs the libusb version as major<<24 | minor<<16 | micro, e.g. 1.0.26 gives 0x0100001A;
      // the stack version query is always 0.
      store_u32(buffer.data(), code == kRequestDriverVersion
                                   ? (std::uint32_t{version->major} << 24) |
                                         (std::uint32_t{version->minor} << 16) | version->micro
                                   : 0);
      break;
    }
    case kRequestBusSpeed: {
      if (!fixed(4)) return false;
      const int speed = libusb_get_device_speed(libusb_get_device(device->handle));
      std::uint32_t value = 0;
      // High speed and SuperSpeed or faster get their codes; low, full and unknown speeds report
      // 0.
      if (speed == LIBUSB_SPEED_HIGH) value = kBusSpeedHigh;
      if (speed >= LIBUSB_SPEED_SUPER) value = kBusSpeedSuper;
      store_u32(buffer.data(), value);
      break;
    }
    case kRequestDeviceName:
    case kRequestFriendlyName: {
      if (!fixed(kDriverNameSize)) return false;
      // Zero-filled first so the bytes after the copied name read as zeros.
      std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
      char text[64];
      if (code == kRequestDeviceName) {
        std::snprintf(text, sizeof text, "%s", device->path.c_str());
      } else {
        std::snprintf(text, sizeof text, "USB %04x:%04x", unsigned{device->vendor},
                      unsigned{device->product});
      }
      std::memcpy(buffer.data(), text, std::strlen(text));
      break;
    }
    default:
      return false;
  }
  bytes_returned = static_cast<std::uint32_t>(buffer.size());
  error = DriverError::kNone;
  return true;
}

}  // namespace zr::usb
