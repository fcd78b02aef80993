#pragma once
// UsbEndpoint and its control and bulk kinds: every transfer between the library and a USB device.
// A transfer is one asynchronous driver request behind a TransferHeader, waited for with the
// endpoint's time-out and aborted when it runs over. The instruments use control and bulk
// endpoints only; an isochronous or interrupt endpoint of a configuration is a plain UsbEndpoint
// that describes itself but carries no transfers.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bus/usb/usb_descriptors.hpp"
#include "bus/usb/usb_driver.hpp"

namespace zr::usb {

// The driver handle an opened device shares with its endpoints. Closing the device makes it
// invalid, so a transfer on a left-over endpoint fails without reaching the driver.
struct DriverLink {
  UsbDriver* driver = nullptr;
  DriverHandle handle = kInvalidHandle;
  bool valid() const { return driver != nullptr && handle != kInvalidHandle; }
};

inline constexpr std::uint32_t kDefaultEndpointTimeoutMs = 10000;
// After a time-out and the abort, the request gets this long to come back by itself.
inline constexpr std::uint32_t kAbortGraceMs = 50;

// One transfer in flight: its request block and the driver's pending request.
struct TransferContext {
  std::vector<std::uint8_t> block;  // header, buffered data
  std::unique_ptr<PendingRequest> pending;
  DriverError error = DriverError::kFailed;
  bool buffered = false;  // data travels in block behind the header
  bool direction_in = false;
  std::uint32_t length = 0;  // bytes requested
};

class UsbEndpoint {
 public:
  UsbEndpoint(std::shared_ptr<DriverLink> link, const EndpointDescriptor& descriptor,
              const CompanionDescriptor* companion = nullptr);
  virtual ~UsbEndpoint() = default;
  UsbEndpoint(const UsbEndpoint&) = delete;
  UsbEndpoint& operator=(const UsbEndpoint&) = delete;

  std::unique_ptr<TransferContext> begin_direct(std::uint8_t* buffer, std::uint32_t length);
  std::unique_ptr<TransferContext> begin_buffered(std::uint8_t* buffer, std::uint32_t length);
  // Issues the request; null when the device is closed or the transfer cannot be described, and
  // always for an endpoint kind without transfers.
  virtual std::unique_ptr<TransferContext> begin_transfer(std::uint8_t* buffer,
                                                         std::uint32_t length);
  // Collects the outcome into length, the statuses and the caller's buffer, and releases the
  // context.
  bool finish_transfer(std::uint8_t* buffer, std::uint32_t& length,
                      std::unique_ptr<TransferContext> context);
  // True when the request completed; aborts it after timeout_ms().
  bool wait_transfer(TransferContext& context);
  // Begin, wait, finish. length is in/out.
  bool transfer(std::uint8_t* buffer, std::uint32_t& length);
  bool abort();
  bool reset_pipe();

  TransferType transfer_type() const { return static_cast<TransferType>(attributes_ & 0x03); }
  bool direction_in() const { return direction_in_; }
  std::uint8_t address() const { return address_; }
  // Bytes per service interval: packet size times transactions, bursts and isochronous
  // multiplier; wider than the descriptor's 16 bits so that no product is cut.
  std::uint32_t max_packet_size() const { return max_packet_size_; }
  std::uint32_t timeout_ms() const { return timeout_ms_; }
  void set_timeout_ms(std::uint32_t timeout_ms) { timeout_ms_ = timeout_ms; }
  std::uint32_t usb_status() const { return usb_status_; }
  std::uint32_t nt_status() const { return nt_status_; }
  std::uint32_t bytes_transferred() const { return bytes_transferred_; }
  bool direct_mode() const { return direct_mode_; }
  void set_direct_mode(bool direct) { direct_mode_ = direct; }

 protected:
  // A control endpoint made by the device without a descriptor.
  explicit UsbEndpoint(std::shared_ptr<DriverLink> link);
  // Allocates the context, submits and records the first statuses.
  std::unique_ptr<TransferContext> submit(std::uint32_t code, std::vector<std::uint8_t> block,
                                          std::span<std::uint8_t> output, bool buffered,
                                          std::uint32_t length);
  void take_statuses(std::span<const std::uint8_t> block);
  std::unique_ptr<TransferContext> begin_non_control(std::uint8_t* buffer, std::uint32_t length,
                                                     bool buffered);

  std::shared_ptr<DriverLink> link_;
  std::uint8_t address_ = 0;
  std::uint8_t attributes_ = 0;
  std::uint32_t max_packet_size_ = 0;
  std::uint32_t timeout_ms_ = kDefaultEndpointTimeoutMs;
  std::uint32_t usb_status_ = 0;
  std::uint32_t nt_status_ = 0;
  std::uint32_t bytes_transferred_ = 0;
  bool direction_in_ = false;
  bool direct_mode_ = true;
};

// bmRequestType fields of a control request.
inline constexpr std::uint8_t kRecipientDevice = 0;
inline constexpr std::uint8_t kRequestTypeStandard = 0;
inline constexpr std::uint8_t kRequestTypeClass = 1;
inline constexpr std::uint8_t kRequestTypeVendor = 2;
inline constexpr std::uint8_t kDirectionOut = 0;
inline constexpr std::uint8_t kDirectionIn = 1;

class UsbControlEndpoint final : public UsbEndpoint {
 public:
  explicit UsbControlEndpoint(std::shared_ptr<DriverLink> link);
  UsbControlEndpoint(std::shared_ptr<DriverLink> link, const EndpointDescriptor& descriptor);

  std::unique_ptr<TransferContext> begin_transfer(std::uint8_t* buffer,
                                                 std::uint32_t length) override;
  bool read(std::uint8_t* buffer, std::uint32_t& length);
  bool write(std::uint8_t* buffer, std::uint32_t& length);

  // Fields of the device's built-in control endpoint, set by the device after Open.
  void set_descriptor(const EndpointDescriptor& descriptor);

  std::uint8_t recipient = kRecipientDevice;
  std::uint8_t request_type = kRequestTypeVendor;
  std::uint8_t direction = kDirectionOut;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
};

class UsbBulkEndpoint final : public UsbEndpoint {
 public:
  using UsbEndpoint::UsbEndpoint;
  std::unique_ptr<TransferContext> begin_transfer(std::uint8_t* buffer,
                                                 std::uint32_t length) override;
};

// The endpoint object for a descriptor, by its transfer type: control, bulk, or a plain
// UsbEndpoint for the kinds without transfers. A control endpoint ignores the companion.
std::unique_ptr<UsbEndpoint> make_endpoint(std::shared_ptr<DriverLink> link,
                                           const EndpointDescriptor& descriptor,
                                           const CompanionDescriptor* companion);

}  // namespace zr::usb
