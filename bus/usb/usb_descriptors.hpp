/*
 * Describes the standard USB descriptors this layer decodes, as plain structs with one field per
 * wire field. Type codes select which decoder applies, and the size constants give each
 * descriptor's fixed part. The device reads a string, configuration or BOS head of the listed size
 * and then the full length it declares.
 */
#pragma once
// Standard USB descriptor records as the access layer reads them from a device. Every decode
// checks the descriptor's own length against the bytes that hold it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zr::usb {

// Values of the descriptor type byte, the second byte of each descriptor.
inline constexpr std::uint8_t kDescriptorDevice = 1;
inline constexpr std::uint8_t kDescriptorConfiguration = 2;
inline constexpr std::uint8_t kDescriptorString = 3;
inline constexpr std::uint8_t kDescriptorInterface = 4;
inline constexpr std::uint8_t kDescriptorEndpoint = 5;
inline constexpr std::uint8_t kDescriptorBos = 0x0F;
inline constexpr std::uint8_t kDescriptorCapability = 0x10;
// SuperSpeed endpoint companion, which follows an endpoint descriptor in a USB 3 configuration.
inline constexpr std::uint8_t kDescriptorSsCompanion = 0x30;

// Fixed byte counts of each descriptor; the header sizes cover only the part read before the
// declared total length is known.
inline constexpr std::size_t kDeviceDescriptorSize = 18;
inline constexpr std::size_t kConfigHeaderSize = 9;
inline constexpr std::size_t kInterfaceHeaderSize = 9;
inline constexpr std::size_t kEndpointDescriptorSize = 7;
inline constexpr std::size_t kCompanionDescriptorSize = 6;
inline constexpr std::size_t kBosHeaderSize = 5;
inline constexpr std::size_t kStringHeaderSize = 2;

// Matches the low two bits of an endpoint's bmAttributes.
enum class TransferType : std::uint8_t { kControl = 0, kIsochronous = 1, kBulk = 2, kInterrupt = 3 };

struct DeviceDescriptor {
  std::uint8_t length = 0;
  std::uint8_t type = 0;
  std::uint16_t usb_version = 0;  // bcdUSB
  std::uint8_t device_class = 0;
  std::uint8_t device_subclass = 0;
  std::uint8_t device_protocol = 0;
  // For USB 3 devices this byte is a power-of-two exponent, not a byte count.
  std::uint8_t max_packet_size0 = 0;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t device_release = 0;  // bcdDevice
  std::uint8_t manufacturer_index = 0;
  std::uint8_t product_index = 0;
  std::uint8_t serial_index = 0;
  std::uint8_t configuration_count = 0;
};

struct EndpointDescriptor {
  std::uint8_t length = 0;
  std::uint8_t type = 0;
  // Bit 7 set means an IN endpoint.
  std::uint8_t address = 0;
  std::uint8_t attributes = 0;
  std::uint16_t max_packet_size = 0;  // wMaxPacketSize, raw
  std::uint8_t interval = 0;
};

struct CompanionDescriptor {
  std::uint8_t length = 0;
  std::uint8_t type = 0;
  std::uint8_t max_burst = 0;
  std::uint8_t attributes = 0;
  std::uint16_t bytes_per_interval = 0;
};

struct ConfigHeader {
  std::uint8_t length = 0;
  std::uint8_t type = 0;
  // Length of the whole configuration, including its interface and endpoint descriptors.
  std::uint16_t total_length = 0;
  std::uint8_t interface_count = 0;
  std::uint8_t value = 0;
  std::uint8_t string_index = 0;
  std::uint8_t attributes = 0;
  std::uint8_t max_power = 0;
};

struct InterfaceHeader {
  std::uint8_t length = 0;
  std::uint8_t type = 0;
  std::uint8_t number = 0;
  std::uint8_t alt_setting = 0;
  std::uint8_t endpoint_count = 0;
  std::uint8_t interface_class = 0;
  std::uint8_t interface_subclass = 0;
  std::uint8_t interface_protocol = 0;
  std::uint8_t string_index = 0;
};

// Each fails when the bytes are fewer than the fixed fields or than the descriptor's own length,
// or when that length is shorter than the fixed fields.
std::optional<DeviceDescriptor> decode_device_descriptor(std::span<const std::uint8_t> bytes);
std::optional<EndpointDescriptor> decode_endpoint(std::span<const std::uint8_t> bytes);
std::optional<CompanionDescriptor> decode_companion(std::span<const std::uint8_t> bytes);
std::optional<ConfigHeader> decode_config_header(std::span<const std::uint8_t> bytes);
std::optional<InterfaceHeader> decode_interface_header(std::span<const std::uint8_t> bytes);

}  // namespace zr::usb
