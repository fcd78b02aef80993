/*
 * Represents one opened USB device of a class and builds its descriptor tree. open picks the Nth
 * enumerated path and reads the device, string, BOS and configuration descriptors through
 * synchronous control transfers. It builds the configurations, then selects configuration 0, an
 * alternate setting and the first bulk IN and OUT endpoints. Endpoints share the DriverLink; close
 * invalidates its handle so they fail afterwards, and every open or close starts a fresh link.
 */
#include "bus/usb/usb_device.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "bus/usb/transfer_header.hpp"
#include "bus/usb/usb_text.hpp"
#include "platform/diagnostics.hpp"
#include "platform/le_codec.hpp"

namespace zr::usb {
namespace {

// bmRequestType for GET_DESCRIPTOR: device-to-host, standard type, device recipient.
constexpr std::uint8_t kGetDescriptorType = 0x80;  // standard, device, in
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kMajorUsb3 = 3;
constexpr std::uint8_t kMaxPacketExponent = 15;
// bLength of the endpoint descriptor that open builds for endpoint 0.
constexpr std::uint8_t kControlDescriptorLength = 7;

std::uint8_t major_of(std::uint16_t bcd_usb) { return static_cast<std::uint8_t>(bcd_usb >> 8); }

}  // namespace

UsbDevice::UsbDevice(DeviceClass device_class, UsbDriver& driver)
    : class_(device_class),
      driver_(driver),
      link_(std::make_shared<DriverLink>(DriverLink{&driver, kInvalidHandle})) {}

UsbDevice::~UsbDevice() { close(); }

std::uint8_t UsbDevice::count_devices() {
  const std::size_t present = driver_.enumerate(class_).size();
  return static_cast<std::uint8_t>(std::min(present, kMaxDevicesPerClass));
}

// Success needs the driver to accept the request and return exactly buffer.size() bytes. On
// failure a missing driver error is recorded as kFailed.
bool UsbDevice::sync_request(std::uint32_t code, std::span<std::uint8_t> buffer) {
  if (!link_->valid()) return false;
  std::uint32_t returned = 0;
  DriverError error = DriverError::kNone;
  const bool accepted = driver_.request(link_->handle, code, buffer, returned, error);
  const bool ok = accepted && returned == buffer.size();
  if (!ok) last_error_ = error != DriverError::kNone ? error : DriverError::kFailed;
  return ok;
}

// Since sync_request needs the whole block returned, a descriptor shorter than length fails, e.g.
// asking for 18 bytes succeeds only when 38 + 18 = 56 come back.
std::optional<std::vector<std::uint8_t>> UsbDevice::read_descriptor(std::uint8_t type,
                                                                    std::uint8_t index,
                                                                    std::uint16_t language,
                                                                    std::uint16_t length) {
  std::vector<std::uint8_t> block(kTransferHeaderSize + length);
  TransferHeader header;
  header.request_type = kGetDescriptorType;
  header.request = kGetDescriptor;
  // The descriptor type goes in the high byte and the index in the low byte, e.g. string 2 is
  // 0x0302.
  header.value = static_cast<std::uint16_t>(type << 8 | index);
  header.index = language;
  header.length = length;
  header.timeout_s = kDescriptorTimeoutS;
  header.data_offset = static_cast<std::uint32_t>(kTransferHeaderSize);
  header.data_length = length;
  encode_header(header, block);
  if (!sync_request(kRequestControlTransfer, block)) return std::nullopt;
  return std::vector<std::uint8_t>(block.begin() + kTransferHeaderSize, block.end());
}

// Reads in two steps: the head holding the declared length (bLength for strings, wTotalLength at
// offset 2 otherwise), then the whole descriptor at that length.
std::optional<std::vector<std::uint8_t>> UsbDevice::read_sized(std::uint8_t type,
                                                               std::uint8_t index,
                                                               std::uint16_t language) {
  const std::uint16_t head_size = type == kDescriptorString          ? kStringHeaderSize
                                  : type == kDescriptorConfiguration ? kConfigHeaderSize
                                                                     : kBosHeaderSize;
  auto head = read_descriptor(type, index, language, head_size);
  if (!head) return std::nullopt;
  const std::uint16_t declared =
      type == kDescriptorString ? (*head)[0] : load_u16(head->data() + 2);
  // A declared length shorter than the head is malformed; the head goes to the builder, which
  // refuses it.
  if (declared <= head_size) return head;
  return read_descriptor(type, index, language, declared);
}

// Returns 0 when the query fails.
std::uint32_t UsbDevice::query_u32(std::uint32_t code) {
  std::array<std::uint8_t, 4> value{};
  if (!sync_request(code, value)) return 0;
  return load_u32(value.data());
}

void UsbDevice::read_strings() {
  language_id_ = 0;
  if (auto table = read_sized(kDescriptorString, 0, 0);
      table && table->size() >= 4 && (*table)[0] >= 4) {
    // Language IDs are two bytes each after the 2-byte head, counted within both bLength and the
    // bytes read, e.g. bLength 6 gives 2 languages.
    const std::size_t count = (std::min<std::size_t>(table->size(), (*table)[0]) - 2) / 2;
    // Defaults to the first listed language and switches only if the preferred one is listed.
    if (count > 0) language_id_ = load_u16(table->data() + 2);
    for (std::size_t i = 0; i < count; ++i) {
      if (load_u16(table->data() + 2 + 2 * i) == kPreferredLanguage) {
        language_id_ = kPreferredLanguage;
      }
    }
  }
  // Leaves the target string unchanged when the descriptor is missing, too short or of another
  // type. An odd trailing byte is dropped.
  auto fetch = [&](std::uint8_t index, std::u16string& into) {
    auto text = read_sized(kDescriptorString, index, language_id_);
    if (!text || text->size() <= kStringHeaderSize || (*text)[0] <= kStringHeaderSize ||
        (*text)[1] != kDescriptorString) {
      return;
    }
    const std::size_t bytes = std::min<std::size_t>((*text)[0], text->size()) - 2;
    into.clear();
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
      into.push_back(static_cast<char16_t>(load_u16(text->data() + 2 + i)));
    }
  };
  fetch(descriptor_.manufacturer_index, manufacturer_);
  fetch(descriptor_.product_index, product_);
  fetch(descriptor_.serial_index, serial_);
}

// Logs the problem and closes the device, discarding everything read so far.
void UsbDevice::reject(std::string_view title, std::string_view text) {
  log_line(LogLevel::kError, std::string(title) + ": " + std::string(text));
  close();
}

bool UsbDevice::open(std::uint8_t index) {
  if (is_open()) close();
  const std::vector<std::string> paths = driver_.enumerate(class_);
  // Devices past the class limit cannot be opened even when enumerated.
  const std::size_t reachable = std::min(paths.size(), kMaxDevicesPerClass);
  if (index >= reachable) return false;
  // A cut path would name another device, so an over-long one is not opened at all.
  if (paths[index].size() > kMaxDevicePath) return false;
  DriverError error = DriverError::kNone;
  const DriverHandle handle = driver_.open(paths[index], error);
  if (handle == kInvalidHandle) {
    last_error_ = error;
    return false;
  }
  link_ = std::make_shared<DriverLink>(DriverLink{&driver_, handle});
  device_number_ = index;

  // If the device descriptor cannot be read or decoded, it stays zeroed, so the version major is 0
  // and no configurations are read.
  if (auto raw = read_descriptor(kDescriptorDevice, 0, 0, kDeviceDescriptorSize)) {
    if (auto decoded = decode_device_descriptor(*raw)) descriptor_ = *decoded;
  }
  const std::uint8_t major = major_of(descriptor_.usb_version);
  const std::uint8_t exponent = descriptor_.max_packet_size0;
  if (major >= kMajorUsb3) {
    // USB 3 encodes endpoint 0's packet size as 2^exponent, e.g. 9 gives 512; an exponent above 15
    // gives 0.
    max_packet_size0_ = exponent <= kMaxPacketExponent ? 1u << exponent : 0;
  } else {
    max_packet_size0_ = exponent;
  }

  read_strings();

  if (major == kMajorUsb3) {
    // Only a BOS descriptor that was read and fails to build rejects the device; a missing one is
    // ignored.
    if (auto raw = read_sized(kDescriptorBos, 0, 0); raw && !UsbBos::build(*raw)) {
      reject(kBadBosTitle, kBadBosText);
      return false;
    }
  }

  high_speed_ = query_u32(kRequestBusSpeed) == kBusSpeedHigh;

  const std::size_t config_count =
      std::min<std::size_t>(descriptor_.configuration_count, kMaxConfigurations);
  configs_.resize(config_count);
  for (std::size_t i = 0; i < config_count; ++i) {
    auto raw = read_sized(kDescriptorConfiguration, static_cast<std::uint8_t>(i), 0);
    // A configuration that cannot be read leaves its slot empty, while one that reads but fails to
    // build rejects the whole device.
    if (!raw) continue;
    auto built = UsbConfig::build(*raw, major, link_);
    if (!built) {
      reject(kBadConfigTitle, kBadConfigText);
      return false;
    }
    configs_[i] = std::move(built);
  }

  // Endpoint 0 gets a descriptor synthesized from the device descriptor, since no configuration
  // lists it.
  control_ = std::make_unique<UsbControlEndpoint>(link_);
  control_->set_descriptor(EndpointDescriptor{kControlDescriptorLength, kDescriptorEndpoint, 0, 0,
                                              static_cast<std::uint16_t>(max_packet_size0_), 0});

  // Succeeds only when configuration 0 was built and has at least one interface.
  if (configs_.empty() || !configs_[0] || configs_[0]->interface_count() == 0) return false;
  select_configuration(0);
  return true;
}

// Asks the driver for the current alternate setting and falls back to kUnknownAltSetting when the
// query fails.
void UsbDevice::select_configuration(std::uint8_t index) {
  if (index >= configs_.size() || !configs_[index]) return;
  selected_config_ = configs_[index].get();
  std::uint8_t alt = 0;
  if (!sync_request(kRequestAltSetting, std::span<std::uint8_t>(&alt, 1))) {
    alt = kUnknownAltSetting;
  }
  select_alt_setting(alt);
}

// Picks the first interface whose alternate setting matches. With no match, the current interface
// and endpoints stay as they were.
void UsbDevice::select_alt_setting(std::uint8_t alt_setting) {
  if (selected_config_ == nullptr) return;
  for (std::size_t i = 0; i < selected_config_->interface_count(); ++i) {
    UsbInterface* candidate = selected_config_->interface(i);
    if (candidate->header().alt_setting != alt_setting) continue;
    current_interface_ = candidate;
    assign_endpoints();
    return;
  }
}

void UsbDevice::assign_endpoints() {
  current_interface_->set_control_endpoint(control_.get());
  bulk_in_ = bulk_out_ = nullptr;
  // Slot 0 is the control endpoint. Every other endpoint is put in direct mode, and the first bulk
  // IN and the first bulk OUT found take the two roles.
  for (std::size_t slot = 1; slot < kEndpointSlots; ++slot) {
    UsbEndpoint* endpoint = current_interface_->endpoint(slot);
    if (endpoint == nullptr) continue;
    endpoint->set_direct_mode(true);
    if (endpoint->transfer_type() != TransferType::kBulk) continue;
    UsbEndpoint*& role = endpoint->direction_in() ? bulk_in_ : bulk_out_;
    if (role == nullptr) role = endpoint;
  }
}

std::uint8_t UsbDevice::count_endpoints() const {
  if (!is_open() || current_interface_ == nullptr) return 0;
  // Adds one for the control endpoint, which the interface descriptor does not count.
  return static_cast<std::uint8_t>(current_interface_->header().endpoint_count + 1);
}

// Returns false only when the driver refuses to close the handle; the state is reset either way.
bool UsbDevice::close() {
  bool ok = true;
  if (link_->valid()) {
    DriverError error = DriverError::kNone;
    if (!driver_.close(link_->handle, error)) {
      last_error_ = error;
      log_line(LogLevel::kError, kCloseFailedText);
      ok = false;
    }
    link_->handle = kInvalidHandle;  // endpoints left over from this open fail from now on
  }
  link_ = std::make_shared<DriverLink>(DriverLink{&driver_, kInvalidHandle});
  descriptor_ = {};
  max_packet_size0_ = 0;
  language_id_ = 0;
  manufacturer_.clear();
  product_.clear();
  serial_.clear();
  bulk_in_ = bulk_out_ = nullptr;
  current_interface_ = nullptr;
  selected_config_ = nullptr;
  configs_.clear();
  control_.reset();
  return ok;
}

}  // namespace zr::usb
