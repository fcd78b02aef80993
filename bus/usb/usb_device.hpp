#pragma once
// UsbDevice: one USB device of a device class, opened by index through the active UsbDriver. It
// reads the descriptors and strings, builds the configuration, interface and endpoint objects,
// selects configuration 0 and the current alternate setting and names the first endpoint of each
// kind.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/usb/usb_config.hpp"
#include "bus/usb/usb_descriptors.hpp"
#include "bus/usb/usb_driver.hpp"
#include "bus/usb/usb_endpoint.hpp"

namespace zr::usb {

inline constexpr std::size_t kMaxConfigurations = 2;
inline constexpr std::size_t kMaxDevicePath = 255;
inline constexpr std::size_t kMaxDevicesPerClass = 255;
inline constexpr std::uint16_t kPreferredLanguage = 0x0409;
inline constexpr std::uint8_t kUnknownAltSetting = 0xFF;
inline constexpr std::uint32_t kDescriptorTimeoutS = 5;

class UsbDevice {
 public:
  explicit UsbDevice(DeviceClass device_class, UsbDriver& driver = active_usb_driver());
  ~UsbDevice();
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  // Present devices of the class; at most 255 are reachable by index.
  std::uint8_t count_devices();
  bool open(std::uint8_t index);
  // Releases the handle and every descriptor and endpoint object. A driver that fails to close
  // the handle is reported on standard error and makes this return false; it never throws.
  bool close();
  std::uint8_t count_endpoints() const;
  void select_configuration(std::uint8_t index);
  void select_alt_setting(std::uint8_t alt_setting);

  bool is_open() const { return link_->valid(); }
  DeviceClass device_class() const { return class_; }
  std::uint8_t device_number() const { return device_number_; }

  std::uint16_t vendor_id() const { return descriptor_.vendor_id; }
  std::uint16_t product_id() const { return descriptor_.product_id; }
  std::uint16_t device_release() const { return descriptor_.device_release; }
  std::uint32_t max_packet_size0() const { return max_packet_size0_; }

  std::uint16_t language_id() const { return language_id_; }
  const std::u16string& manufacturer() const { return manufacturer_; }
  const std::u16string& product() const { return product_; }
  const std::u16string& serial_number() const { return serial_; }

  bool high_speed() const { return high_speed_; }

  const UsbConfig* config(std::size_t index) const {
    return index < configs_.size() ? configs_[index].get() : nullptr;
  }

  UsbInterface* current_interface() const { return current_interface_; }
  UsbControlEndpoint* control_endpoint() const { return control_.get(); }
  // The instruments' roles: the first bulk endpoint of each direction.
  UsbEndpoint* bulk_in() const { return bulk_in_; }
  UsbEndpoint* bulk_out() const { return bulk_out_; }

  DriverError last_error() const { return last_error_; }

 private:
  // A descriptor of n bytes, or nothing when the driver did not return exactly that many.
  std::optional<std::vector<std::uint8_t>> read_descriptor(std::uint8_t type, std::uint8_t index,
                                                           std::uint16_t language,
                                                           std::uint16_t length);
  // Reads the short head to learn the length, then the whole descriptor.
  std::optional<std::vector<std::uint8_t>> read_sized(std::uint8_t type, std::uint8_t index,
                                                      std::uint16_t language);
  bool sync_request(std::uint32_t code, std::span<std::uint8_t> buffer);
  std::uint32_t query_u32(std::uint32_t code);
  void read_strings();
  void assign_endpoints();
  void reject(std::string_view title, std::string_view text);

  DeviceClass class_;
  UsbDriver& driver_;
  std::shared_ptr<DriverLink> link_;
  std::uint8_t device_number_ = 0;

  DeviceDescriptor descriptor_{};
  std::uint32_t max_packet_size0_ = 0;
  std::uint16_t language_id_ = 0;
  std::u16string manufacturer_;
  std::u16string product_;
  std::u16string serial_;

  bool high_speed_ = false;

  std::vector<std::unique_ptr<UsbConfig>> configs_;
  const UsbConfig* selected_config_ = nullptr;

  UsbInterface* current_interface_ = nullptr;
  std::unique_ptr<UsbControlEndpoint> control_;
  UsbEndpoint* bulk_in_ = nullptr;
  UsbEndpoint* bulk_out_ = nullptr;

  DriverError last_error_ = DriverError::kNone;
};

}  // namespace zr::usb
