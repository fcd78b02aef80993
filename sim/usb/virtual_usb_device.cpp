/*
 * Simulates the instrument's USB device in front of an InstrumentModel. control sorts requests by
 * their type bits. Standard requests are answered from the descriptor set. Class requests become
 * model write, read, query and bus-info calls. Vendor requests carry notifications, the identity
 * record and bus firmware bank writes. Class and vendor requests, and every bulk transfer, first
 * check the fault list, so a matching rule replaces the normal handling once. The mutex guards the
 * fault list, request log, pending query frame, identity record, banks and reset count, while
 * model calls run outside it. A query takes two requests: kQuerySend stores the frame and timeout,
 * and kQueryReply consumes them.
 */
#include "sim/usb/virtual_usb_device.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bus/usb/usb_descriptors.hpp"
#include "platform/le_codec.hpp"
#include "protocol/bus_info.hpp"
#include "protocol/usb_requests.hpp"

namespace zr::sim {
namespace {

constexpr std::uint8_t kTypeMask = 0x60;
constexpr std::uint8_t kTypeStandard = 0x00;
constexpr std::uint8_t kTypeClass = 0x20;
constexpr std::uint8_t kTypeVendor = 0x40;
constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kGetDescriptor = 6;

// The outcome of a refused request: not hung, unsuccessful driver status, stall status, nothing
// moved.
UsbTransferOutcome stall() { return {false, usb::kNtUnsuccessful, usb::kUsbStall, 0}; }

UsbTransferOutcome moved(std::size_t count) {
  return {false, usb::kNtSuccess, usb::kUsbSuccess, static_cast<std::uint32_t>(count)};
}

// Copies a reply into the data stage, cut to the room the host gave.
UsbTransferOutcome reply(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> data) {
  // For example, an 18-byte device descriptor asked for with an 8-byte data stage moves only its
  // first 8 bytes.
  const std::size_t count = std::min(bytes.size(), data.size());
  if (count > 0) std::memcpy(data.data(), bytes.data(), count);
  return moved(count);
}

}  // namespace

VirtualUsbDevice::VirtualUsbDevice(std::shared_ptr<InstrumentModel> model,
                                   UsbDescriptorSet descriptors)
    : model_(std::move(model)), descriptors_(std::move(descriptors)), banks_(kBusFirmwareBanks) {
  // Banks start as 0xFF so that firmware_bank shows unwritten bytes as 0xFF.
  for (auto& bank : banks_) bank.fill(0xFF);
}

VirtualUsbDevice::VirtualUsbDevice(std::shared_ptr<InstrumentModel> model)
    : VirtualUsbDevice(model, instrument_descriptors(identity_of(*model))) {}

void VirtualUsbDevice::add_fault(UsbFaultRule rule) {
  std::lock_guard lock(mutex_);
  faults_.push_back(rule);
}

std::optional<UsbFaultRule> VirtualUsbDevice::take_fault(std::uint8_t endpoint,
                                                         std::optional<std::uint8_t> request) {
  std::lock_guard lock(mutex_);
  // The first matching rule in insertion order wins and is removed, so each rule fires once. A
  // rule with a request never matches a bulk transfer, because bulk transfers pass no request.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->endpoint != endpoint) continue;
    if (it->request && (!request || *it->request != *request)) continue;
    UsbFaultRule rule = *it;
    faults_.erase(it);
    return rule;
  }
  return std::nullopt;
}

UsbTransferOutcome VirtualUsbDevice::control(const UsbControlSetup& setup,
                                             std::span<std::uint8_t> data) {
  const std::uint8_t type = setup.request_type & kTypeMask;
  // Standard requests bypass fault rules and are not logged. Every other type is logged first,
  // including the reserved type that the switch below then stalls.
  if (type != kTypeStandard) {
    if (auto fault = take_fault(0, setup.request)) {
      if (fault->kind == UsbFaultKind::kHang) return {true, 0, 0, fault->moved};
      if (fault->kind == UsbFaultKind::kStall) return stall();
      // A short reply reports min(rule.moved, wLength) bytes without filling data or reaching the
      // model. For example, moved 100 with wLength 64 gives 64.
      return moved(std::min<std::size_t>(fault->moved, data.size()));
    }
    std::lock_guard lock(mutex_);
    UsbControlRecord record{setup, {}};
    // Only OUT data is logged. An IN request is logged with empty data because its buffer has not
    // been filled yet.
    if ((setup.request_type & kDirectionIn) == 0) record.data.assign(data.begin(), data.end());
    requests_.push_back(std::move(record));
  }
  switch (type) {
    case kTypeStandard:
      return descriptor(setup, data);
    case kTypeClass:
      return class_request(setup, data);
    case kTypeVendor:
      return vendor_request(setup, data);
    default:
      return stall();
  }
}

UsbTransferOutcome VirtualUsbDevice::descriptor(const UsbControlSetup& setup,
                                                std::span<std::uint8_t> data) {
  // Only an IN GET_DESCRIPTOR is served. Every other standard request stalls.
  if (setup.request != kGetDescriptor || (setup.request_type & kDirectionIn) == 0) return stall();
  // wValue's high byte selects the descriptor type and its low byte the index, so 0x0302 asks for
  // string 2.
  const std::uint8_t kind = static_cast<std::uint8_t>(setup.value >> 8);
  const std::uint8_t index = static_cast<std::uint8_t>(setup.value & 0xFF);
  switch (kind) {
    case usb::kDescriptorDevice:
      return reply(descriptors_.device, data);
    case usb::kDescriptorConfiguration:
      // The index is zero-based into the configurations vector. With the default set, index 1
      // already stalls.
      if (index >= descriptors_.configurations.size()) return stall();
      return reply(descriptors_.configurations[index], data);
    case usb::kDescriptorString: {
      auto it = descriptors_.strings.find(index);
      if (it == descriptors_.strings.end()) return stall();
      return reply(it->second, data);
    }
    case usb::kDescriptorBos:
      if (descriptors_.bos.empty()) return stall();
      return reply(descriptors_.bos, data);
    default:
      return stall();
  }
}

UsbTransferOutcome VirtualUsbDevice::class_request(const UsbControlSetup& setup,
                                                   std::span<std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  switch (setup.request) {
    case usb_request::kWrite:
      model_->write(data);
      return moved(data.size());
    case usb_request::kRead:
      // The model is asked for at most wLength bytes, and reply trims the result again.
      model_->read(static_cast<std::uint32_t>(data.size()), out);
      return reply(out, data);
    case usb_request::kQuerySend: {
      std::lock_guard lock(mutex_);
      // A new frame replaces any frame still awaiting its reply. wValue carries the timeout in
      // milliseconds.
      query_frame_.emplace(data.begin(), data.end());
      query_timeout_ms_ = setup.value;
      return moved(data.size());
    }
    case usb_request::kQueryReply: {
      std::optional<std::vector<std::uint8_t>> frame;
      std::uint16_t timeout = 0;
      {
        std::lock_guard lock(mutex_);
        // Taking the frame out means each frame is answered once. A second reply request without a
        // new send stalls.
        frame = std::exchange(query_frame_, std::nullopt);
        timeout = query_timeout_ms_;
      }
      if (!frame) return stall();
      model_->query(*frame, static_cast<std::uint32_t>(data.size()), timeout, out);
      return reply(out, data);
    }
    case usb_request::kBusInfo: {
      std::uint32_t kind = 0;
      std::uint32_t bandwidth = 0;
      std::uint32_t version = 0;
      model_->read_bus_info(kind, bandwidth, version);
      // Bytes other than the link kind and firmware version stay zero. The link kind keeps only
      // its low byte.
      std::array<std::uint8_t, usb_bus_info::kSize> info{};
      info[usb_bus_info::kLinkKind] = static_cast<std::uint8_t>(kind);
      store_u32(info.data() + usb_bus_info::kFirmwareVersion, version);
      return reply(info, data);
    }
    default:
      return stall();
  }
}

UsbTransferOutcome VirtualUsbDevice::vendor_request(const UsbControlSetup& setup,
                                                    std::span<std::uint8_t> data) {
  // Every vendor request is OUT; an IN vendor request stalls.
  if ((setup.request_type & kDirectionIn) != 0) return stall();
  switch (setup.request) {
    case usb_request::kNotify:
      model_->notify_device();
      return moved(data.size());
    case usb_request::kStreamStop:
      model_->stream_stop();
      return moved(data.size());
    case usb_request::kOpenNotice:
      return moved(data.size());
    case usb_request::kWriteData: {
      // The identity record is told apart from bank writes only by this wValue/wIndex pair. Each
      // write replaces the kept copy whole.
      if (setup.value == usb_request::kIdentityValue &&
          setup.index == usb_request::kIdentityIndex) {
        {
          std::lock_guard lock(mutex_);
          identity_record_.assign(data.begin(), data.end());
        }
        model_->write_data(data);
        return moved(data.size());
      }
      // Bus firmware: wValue names the bank, wIndex the offset in it.
      if (setup.value >= kBusFirmwareBanks || setup.index + data.size() > kBusFirmwareBankSize) {
        return stall();
      }
      {
        std::lock_guard lock(mutex_);
        std::copy(data.begin(), data.end(), banks_[setup.value].begin() + setup.index);
      }
      model_->write_data(data);
      return moved(data.size());
    }
    default:
      return stall();
  }
}

UsbTransferOutcome VirtualUsbDevice::data_transfer(std::uint8_t endpoint,
                                                   std::span<std::uint8_t> data) {
  // Bulk fault rules match the endpoint address exactly as passed, direction bit included.
  if (auto fault = take_fault(endpoint, std::nullopt)) {
    if (fault->kind == UsbFaultKind::kHang) return {true, 0, 0, fault->moved};
    if (fault->kind == UsbFaultKind::kStall) return stall();
    return moved(std::min<std::size_t>(fault->moved, data.size()));
  }
  // A clear direction bit (0x80) means OUT, so the data goes to the model's stream.
  if ((endpoint & kDirectionIn) == 0) {
    model_->stream_write(data);
    return moved(data.size());
  }
  std::vector<std::uint8_t> block;
  // Any result other than kModelOk stalls the pipe, and no data is returned.
  if (model_->read_block(static_cast<std::uint32_t>(data.size()), block) != kModelOk) {
    return stall();
  }
  return reply(block, data);
}

bool VirtualUsbDevice::reset_pipe(std::uint8_t /*endpoint*/) {
  std::lock_guard lock(mutex_);
  // The reset is counted even when set_reset_fails makes it report failure.
  ++pipe_resets_;
  return !reset_fails_;
}

std::vector<UsbControlRecord> VirtualUsbDevice::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::uint8_t> VirtualUsbDevice::identity_record() const {
  std::lock_guard lock(mutex_);
  return identity_record_;
}

std::vector<std::uint8_t> VirtualUsbDevice::firmware_bank(std::size_t bank) const {
  std::lock_guard lock(mutex_);
  // An out-of-range bank gives an empty vector.
  if (bank >= banks_.size()) return {};
  return std::vector<std::uint8_t>(banks_[bank].begin(), banks_[bank].end());
}

std::uint32_t VirtualUsbDevice::pipe_resets() const {
  std::lock_guard lock(mutex_);
  return pipe_resets_;
}

}  // namespace zr::sim
