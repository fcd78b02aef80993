/*
 * Carries the abus operations of one instrument over USB. open maps a bus-wide device index onto
 * the instrument class or, past its devices, onto the accepted bus controllers. It then opens that
 * device, copies its descriptor strings into info_ and reads the bus information. Command traffic
 * goes through control, which fills the control endpoint's setup fields and does one read or
 * write, while data streams use the bulk endpoints through bulk. The public transfers check ready
 * first, so device_ must have been opened by open; list_devices and parse_serial work without an
 * open device.
 */
#include "bus/bus_usb.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/le_codec.hpp"
#include "protocol/identity_record.hpp"

namespace zr {
namespace {

using usb::DeviceClass;
using usb::UsbDevice;

// Largest length a control request can carry, since the setup length field is 16 bits; read and
// query refuse larger buffers.
constexpr std::uint32_t kMaxControlLength = 0xFFFF;
constexpr std::uint32_t kNoticeSize = 2;
// Serial characters examined: a longer serial is cut off here, and a shorter one is padded with
// zero bytes, which fail the hex test.
constexpr std::size_t kSerialChars = 30;

// A bus-controller-class device counts only with the expected vendor and product IDs. Others are
// skipped by both list_devices and open, so they never take a device index.
bool accepted_controller(const UsbDevice& device) {
  return device.vendor_id() == usb::kBusControllerVendor &&
         device.product_id() == usb::kBusControllerProduct;
}

// Writes exactly kFieldSize bytes at offset, keeping only the low byte of each UTF-16 unit. Longer
// text is cut off and shorter text is padded with zeros, so no byte of an earlier value survives.
void put_identity(BusInfo& info, std::size_t offset, const std::u16string& text) {
  for (std::size_t k = 0; k < identity_text::kFieldSize; ++k) {
    info.identity_text[offset + k] =
        k < text.size() ? static_cast<std::uint8_t>(text[k] & 0xFF) : std::uint8_t{0};
  }
}

bool is_hex(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads count hexadecimal digits from first, most significant first. Callers must have checked
// them with is_hex, since any other byte still yields a digit value. Example: "1aF" gives 0x1AF =
// 431.
std::uint64_t hex_value(const std::array<std::uint8_t, kSerialChars>& text, std::size_t first,
                        std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const std::uint8_t c = text[i];
    // OR with 0x20 folds an upper-case letter onto lower case, so 'B' (0x42) becomes 'b' (0x62)
    // and gives 11.
    const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value << 4 | digit;
  }
  return value;
}

// An invalid serial leaves the whole entry zeroed, so the caller still gets a slot for the device.
// The 64-bit uid_low is stored as two 32-bit words, low word first.
void write_entry(std::uint8_t* entry, const SerialFields& fields) {
  std::memset(entry, 0, kDeviceListEntrySize);
  if (!fields.valid) return;
  store_u16(entry + offsetof(DeviceListEntry, model), fields.model);
  store_u32(entry + offsetof(DeviceListEntry, uid_low), static_cast<std::uint32_t>(fields.uid_low));
  store_u32(entry + offsetof(DeviceListEntry, uid_low) + 4,
            static_cast<std::uint32_t>(fields.uid_low >> 32));
  store_u32(entry + offsetof(DeviceListEntry, uid_high), fields.uid_high);
}

}  // namespace

// Characters 0 to 2 are the model, 4 to 11 uid_high and 12 to 27 uid_low. Positions 3, 28 and 29
// are not checked, so any separator or none may stand there. A serial shorter than 28 characters
// leaves zero bytes in checked places and comes back invalid.
SerialFields parse_serial(const std::u16string& serial) {
  std::array<std::uint8_t, kSerialChars> text{};
  for (std::size_t i = 0; i < kSerialChars && i < serial.size(); ++i) {
    text[i] = static_cast<std::uint8_t>(serial[i] & 0xFF);
  }
  SerialFields fields;
  for (std::size_t i = 0; i < kSerialChars; ++i) {
    if (i == 3 || i == 28 || i == 29) continue;
    // Returning here leaves valid false and every number zero.
    if (!is_hex(text[i])) return fields;
  }
  fields.valid = true;
  // A model part with hexadecimal letters is no decimal number: it lists as model 0.
  const bool decimal = std::all_of(text.begin(), text.begin() + 3,
                                   [](std::uint8_t c) { return c >= '0' && c <= '9'; });
  if (decimal) {
    // Example: "042" gives 0*100 + 4*10 + 2 = 42.
    fields.model =
        static_cast<std::uint16_t>((text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0'));
  }
  // 8 hex digits fill exactly 32 bits and 16 fill 64, so neither value can overflow.
  fields.uid_high = static_cast<std::uint32_t>(hex_value(text, 4, 8));
  fields.uid_low = hex_value(text, 12, 16);
  return fields;
}

bus_usb::bus_usb(std::uint8_t device_index, usb::UsbDriver& driver)
    : abus(device_index), driver_(driver) {}

// The public transfers check this first, since control dereferences device_ and its control
// endpoint without testing them.
bool bus_usb::ready() const {
  return device_ && device_->is_open() && device_->control_endpoint() != nullptr;
}

// The setup fields stay set on the shared endpoint until the next call overwrites them. moved
// starts at the requested length and is whatever the endpoint's read or write leaves in it. ok
// also needs the endpoint's USB status to be success.
bus_usb::ControlResult bus_usb::control(std::uint8_t request_type, std::uint8_t direction,
                                        std::uint8_t request, std::uint16_t value,
                                        std::uint16_t index, std::uint8_t* data,
                                        std::uint32_t length) {
  usb::UsbControlEndpoint* endpoint = device_->control_endpoint();
  endpoint->recipient = usb::kRecipientDevice;
  endpoint->request_type = request_type;
  endpoint->request = request;
  endpoint->value = value;
  endpoint->index = index;
  std::uint32_t moved = length;
  const bool ok =
      direction == usb::kDirectionIn ? endpoint->read(data, moved) : endpoint->write(data, moved);
  return {ok && endpoint->usb_status() == usb::kUsbSuccess, moved};
}

// A null count makes this a no-op that still reports ZR_OK. A null entries array gives capacity 0,
// turning the call into a pure count; room_bytes of 120 gives 120 / 56 = 2 entries.
std::int32_t bus_usb::list_devices(void* entries, std::uint32_t room_bytes, std::uint32_t* count) {
  if (count == nullptr) return ZR_OK;
  *count = 0;
  const std::uint32_t capacity =
      entries != nullptr ? room_bytes / static_cast<std::uint32_t>(kDeviceListEntrySize) : 0;
  auto* bytes = static_cast<std::uint8_t*>(entries);
  UsbDevice first(DeviceClass::kInstrument, driver_);
  UsbDevice second(DeviceClass::kBusController, driver_);
  const unsigned a = first.count_devices();
  const unsigned b = second.count_devices();
  // Each device visited here takes the next slot of *count, whether or not its entry was written.
  // Slot numbers therefore follow the order open() uses for device indices: instruments first,
  // then accepted controllers.
  auto visit = [&](UsbDevice& device, unsigned index, bool controller) {
    device.open(static_cast<std::uint8_t>(index));
    if (controller && !accepted_controller(device)) return;
    // Devices with release 0 and devices past capacity are counted but get no entry.
    if (device.device_release() != 0 && *count < capacity) {
      write_entry(bytes + std::size_t{*count} * kDeviceListEntrySize,
                  parse_serial(device.serial_number()));
    }
    ++*count;
  };
  for (unsigned j = 0; j < a; ++j) visit(first, j, false);
  for (unsigned j = 0; j < b; ++j) visit(second, j, true);
  return ZR_OK;
}

std::int32_t bus_usb::open() {
  UsbDevice first(DeviceClass::kInstrument, driver_);
  UsbDevice second(DeviceClass::kBusController, driver_);
  const unsigned a = first.count_devices();
  const unsigned b = second.count_devices();
  // Indices of rejected controllers, collected in ascending order, which the skip loop below
  // relies on.
  std::vector<unsigned> excluded;
  for (unsigned j = 0; j < b; ++j) {
    second.open(static_cast<std::uint8_t>(j));
    if (!accepted_controller(second)) excluded.push_back(j);
  }
  second.close();

  DeviceClass device_class = DeviceClass::kInstrument;
  // device_index_ counts instruments first and then accepted controllers. Example: with 2
  // instruments and controller 0 rejected, index 3 becomes controller 3 - 2 = 1, and stepping past
  // the rejected 0 gives raw index 2.
  unsigned index = device_index_;
  if (index >= a) {
    device_class = DeviceClass::kBusController;
    index -= a;
    for (unsigned e : excluded) {
      if (e > index) break;
      ++index;
    }
  }
  // device_ is replaced before the range check, so a failed open leaves device_ pointing at this
  // new device rather than an earlier one.
  device_ = std::make_shared<UsbDevice>(device_class, driver_);
  if (index >= usb::kMaxDevicesPerClass) return ZR_BUS_USB_NO_DEVICE;
  device_->open(static_cast<std::uint8_t>(index));
  // A usable instrument needs more than the control endpoint plus a bulk IN endpoint; bulk OUT is
  // only checked later, by stream_write and stream_stop.
  if (!device_->is_open() || device_->count_endpoints() <= 1 || device_->bulk_in() == nullptr) {
    return ZR_BUS_USB_NO_DEVICE;
  }

  device_->control_endpoint()->set_timeout_ms(kUsbTransferTimeoutMs);
  // Slot 0 is skipped; the control endpoint got its timeout just above.
  for (std::size_t slot = 1; slot < usb::kEndpointSlots; ++slot) {
    if (usb::UsbEndpoint* endpoint = device_->current_interface()->endpoint(slot)) {
      endpoint->set_timeout_ms(kUsbTransferTimeoutMs);
    }
  }
  info_.device_release = device_->device_release();
  put_identity(info_, identity_text::kProduct, device_->product());
  put_identity(info_, identity_text::kSerial, device_->serial_number());
  put_identity(info_, identity_text::kManufacturer, device_->manufacturer());
  // All three timeouts start at the same value; set_timeout later changes only
  // transfer_timeout_ms.
  info_.transfer_timeout_ms = kUsbTransferTimeoutMs;
  info_.timeout2_ms = kUsbTransferTimeoutMs;
  info_.timeout3_ms = kUsbTransferTimeoutMs;

  // The firmware version comes from this reply, so it has to be read before the notice check
  // below.
  if (const std::int32_t status = read_bus_info(); status != ZR_OK) return status;
  if (info_.firmware_version >= kOpenNoticeFirmware &&
      vendor_notice(usb_request::kOpenNotice) != ZR_OK) {
    return ZR_BUS_USB_TRANSFER_FAILED;
  }
  return ZR_OK;
}

std::int32_t bus_usb::close() {
  // NO_DEVICE comes back only when open was never called; a device_ left by a failed open is still
  // passed to close.
  if (!device_) return ZR_BUS_USB_NO_DEVICE;
  return device_->close() ? ZR_OK : ZR_BUS_USB_TRANSFER_FAILED;
}

// Only the control endpoint and info_ take the new value; bulk endpoints keep the timeout set in
// open.
std::int32_t bus_usb::set_timeout(std::uint32_t milliseconds) {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  info_.transfer_timeout_ms = milliseconds;
  device_->control_endpoint()->set_timeout_ms(milliseconds);
  return ZR_OK;
}

// Every write sends a full 256-byte frame with the data at its start and zeros after it. *length
// then reports the frame bytes moved, not the caller's count: 10 bytes in can come back as 256.
std::int32_t bus_usb::write(const std::uint8_t* data, std::uint32_t* length) {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  if (length == nullptr || *length > kUsbFrameSize || (*length > 0 && data == nullptr)) {
    return ZR_BUS_USB_TRANSFER_FAILED;
  }
  std::array<std::uint8_t, kUsbFrameSize> frame{};
  if (*length > 0) std::memcpy(frame.data(), data, *length);
  const ControlResult sent = control(usb::kRequestTypeClass, usb::kDirectionOut,
                                     usb_request::kWrite, 0, 0, frame.data(), kUsbFrameSize);
  *length = sent.moved;
  return sent.ok && sent.moved != 0 ? ZR_OK : ZR_BUS_USB_TRANSFER_FAILED;
}

// The requested size also goes in the setup value field. A reply of zero bytes fails even when the
// endpoint reported success, and a one-byte busy reply means cancelled whatever the status.
std::int32_t bus_usb::read(std::uint8_t* data, std::uint32_t* length) {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  if (length == nullptr || *length > kMaxControlLength || (*length > 0 && data == nullptr)) {
    return ZR_BUS_USB_TRANSFER_FAILED;
  }
  const std::uint32_t room = *length;
  const ControlResult got = control(usb::kRequestTypeClass, usb::kDirectionIn, usb_request::kRead,
                                    static_cast<std::uint16_t>(room), 0, data, room);
  *length = got.moved;
  if (got.moved == 0) return ZR_BUS_USB_TRANSFER_FAILED;
  if (got.moved == 1 && data[0] == usb_request::kBusyReply) return ZR_BUS_USB_CANCELLED;
  return got.ok ? ZR_OK : ZR_BUS_USB_TRANSFER_FAILED;
}

// The timeout is narrowed to 16 bits for the value field, so 70000 ms is sent as 70000 - 65536 =
// 4464. The control endpoint itself gets the full value through set_timeout.
std::int32_t bus_usb::query(const std::uint8_t* out, std::uint32_t* out_length, std::uint8_t* in,
                            std::uint32_t* in_length, std::uint32_t timeout_ms) {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  if (out_length == nullptr || in_length == nullptr || *out_length > kMaxControlLength ||
      *in_length > kMaxControlLength || (*out_length > 0 && out == nullptr) ||
      (*in_length > 0 && in == nullptr)) {
    return ZR_BUS_USB_TRANSFER_FAILED;
  }
  const std::uint32_t saved = info_.transfer_timeout_ms;
  set_timeout(timeout_ms);
  const std::uint32_t room = *in_length;
  // A copy, because control takes a writable buffer and out is const.
  std::vector<std::uint8_t> frame(out, out + *out_length);
  const ControlResult sent =
      control(usb::kRequestTypeClass, usb::kDirectionOut, usb_request::kQuerySend,
              static_cast<std::uint16_t>(timeout_ms), static_cast<std::uint16_t>(room),
              frame.data(), static_cast<std::uint32_t>(frame.size()));
  // The reply request is issued even when the send failed; the status below is decided only after
  // both.
  const ControlResult got =
      control(usb::kRequestTypeClass, usb::kDirectionIn, usb_request::kQueryReply,
              static_cast<std::uint16_t>(room), 1, in, room);
  *out_length = sent.moved;
  *in_length = got.moved;
  std::int32_t status = ZR_OK;
  // Busy takes precedence over other failures only when the send moved something.
  if (sent.moved != 0 && got.moved == 1 && in[0] == usb_request::kBusyReply) {
    status = ZR_BUS_USB_CANCELLED;
  } else if (sent.moved == 0 || got.moved == 0 || !sent.ok || !got.ok) {
    status = ZR_BUS_USB_TRANSFER_FAILED;
  }
  // The saved timeout is restored on every path, failures included, since no early return follows
  // the first set_timeout.
  set_timeout(saved);
  return status;
}

// ok alone is not enough: the endpoint's NT status must be success too. A cancelled status is
// reported as such even when transfer returned false. A null endpoint, as from a device without
// bulk OUT, fails before any transfer.
std::int32_t bus_usb::bulk(usb::UsbEndpoint* endpoint, std::uint8_t* data, std::uint32_t* length) {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  if (endpoint == nullptr || length == nullptr || (*length > 0 && data == nullptr)) {
    return ZR_BUS_USB_TRANSFER_FAILED;
  }
  const bool ok = endpoint->transfer(data, *length);
  if (ok && endpoint->nt_status() == usb::kNtSuccess) return ZR_OK;
  if (endpoint->nt_status() == usb::kNtCancelled) return ZR_BUS_USB_CANCELLED;
  return ZR_BUS_USB_TRANSFER_FAILED;
}

std::int32_t bus_usb::stream_write(const std::uint8_t* data, std::uint32_t* length) {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  // An OUT transfer only reads the buffer; sample data stays in place rather than being copied.
  return bulk(device_->bulk_out(), const_cast<std::uint8_t*>(data), length);
}

std::int32_t bus_usb::stream_read(std::uint8_t* data, std::uint32_t* length) {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  return bulk(device_->bulk_in(), data, length);
}

// Sends two zero bytes as a vendor request without checking ready, so callers must check it; open
// does so by reading the bus info first.
std::int32_t bus_usb::vendor_notice(std::uint8_t request) {
  std::array<std::uint8_t, kNoticeSize> zeros{};
  const ControlResult sent = control(usb::kRequestTypeVendor, usb::kDirectionOut, request, 0, 0,
                                     zeros.data(), kNoticeSize);
  return sent.ok && sent.moved != 0 ? ZR_OK : ZR_BUS_USB_TRANSFER_FAILED;
}

std::int32_t bus_usb::notify_device() {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  return vendor_notice(usb_request::kNotify);
}

// The bulk OUT pipe is reset only after the device accepted the stop notice; a missing bulk OUT
// endpoint counts as a failed reset.
std::int32_t bus_usb::stream_stop() {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  if (vendor_notice(usb_request::kStreamStop) != ZR_OK) return ZR_BUS_USB_TRANSFER_FAILED;
  usb::UsbEndpoint* out = device_->bulk_out();
  return out != nullptr && out->reset_pipe() ? ZR_OK : ZR_BUS_USB_PIPE_RESET;
}

std::int32_t bus_usb::write_identity(const std::uint8_t* data, std::uint32_t length) {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  // Only the low 8 bits of length count: 300 sends 44 bytes, and 256 sends none and fails.
  const std::uint32_t n = length % 256;
  // A device with release 0 takes no identity record, and the call still reports success.
  if (info_.device_release == 0) return ZR_OK;
  // Only a record that reaches the end of its identity texts can be compared; a shorter one is
  // sent.
  constexpr std::size_t kTextEnd = identity_record::kText + identity_text::kSize;
  if (data != nullptr && n >= kTextEnd &&
      std::equal(data + identity_record::kText, data + kTextEnd, info_.identity_text.begin())) {
    return ZR_OK;
  }
  if (n == 0 || data == nullptr) return ZR_BUS_USB_TRANSFER_FAILED;
  // Copied because control needs a writable buffer.
  std::vector<std::uint8_t> record(data, data + n);
  const ControlResult sent =
      control(usb::kRequestTypeVendor, usb::kDirectionOut, usb_request::kWriteData,
              usb_request::kIdentityValue, usb_request::kIdentityIndex, record.data(), n);
  return sent.ok && sent.moved != 0 ? ZR_OK : ZR_BUS_USB_TRANSFER_FAILED;
}

std::int32_t bus_usb::write_bus_firmware(const std::uint8_t* image, std::uint32_t length) {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  // The image must begin with the bytes 'C' and 'Y', and those two bytes are sent along with the
  // rest.
  if (image == nullptr || length < 2 || image[0] != 'C' || image[1] != 'Y') {
    return ZR_BUS_USB_BAD_FIRMWARE;
  }
  // Full chunk c lands in bank c / kChunksPerBank, wrapped by kBusFirmwareBanks, at offset (c %
  // kChunksPerBank) times the chunk size. A final short chunk continues at the bank and offset the
  // last full chunk left.
  constexpr std::uint32_t kChunksPerBank = kBusFirmwareBankSize / kBusFirmwareChunk;
  std::uint16_t bank = 0;
  std::uint16_t offset = 0;
  std::vector<std::uint8_t> chunk(kBusFirmwareChunk);
  // A request that comes back short fails the download: going on would leave a gap in the bank.
  auto send = [&](const std::uint8_t* from, std::uint32_t size) {
    chunk.assign(from, from + size);
    const ControlResult sent = control(usb::kRequestTypeVendor, usb::kDirectionOut,
                                       usb_request::kWriteData, bank, offset, chunk.data(), size);
    if (!sent.ok || sent.moved != size) return false;
    offset = static_cast<std::uint16_t>(offset + sent.moved);
    return true;
  };
  const std::uint32_t full = length / kBusFirmwareChunk;
  for (std::uint32_t c = 0; c < full; ++c) {
    if (!send(image + std::size_t{c} * kBusFirmwareChunk, kBusFirmwareChunk)) {
      return ZR_BUS_USB_TRANSFER_FAILED;
    }
    if ((c + 1) % kChunksPerBank == 0) {
      // Bank numbers wrap at kBusFirmwareBanks back to 0.
      bank = static_cast<std::uint16_t>((bank + 1) % kBusFirmwareBanks);
      offset = 0;
    }
  }
  const std::uint32_t rest = length % kBusFirmwareChunk;
  if (rest != 0 && !send(image + std::size_t{full} * kBusFirmwareChunk, rest)) {
    return ZR_BUS_USB_TRANSFER_FAILED;
  }
  return ZR_OK;
}

// Called by open before the firmware version is known. link_bandwidth is derived from the link
// kind rather than read from the reply.
std::int32_t bus_usb::read_bus_info() {
  if (!ready()) return ZR_BUS_USB_NO_DEVICE;
  std::array<std::uint8_t, usb_bus_info::kSize> reply{};
  const ControlResult got =
      control(usb::kRequestTypeClass, usb::kDirectionIn, usb_request::kBusInfo, usb_bus_info::kSize,
              0, reply.data(), usb_bus_info::kSize);
  // A short reply has no version word; it is refused rather than read past what arrived.
  if (!got.ok || got.moved < usb_bus_info::kSize) return ZR_BUS_USB_TRANSFER_FAILED;
  info_.link_kind = reply[usb_bus_info::kLinkKind];
  info_.firmware_version = load_u32(reply.data() + usb_bus_info::kFirmwareVersion);
  info_.link_bandwidth = link_bandwidth_for(info_.link_kind);
  return ZR_OK;
}

}  // namespace zr
