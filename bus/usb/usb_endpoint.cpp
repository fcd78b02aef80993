/*
 * Turns a caller's buffer into one asynchronous driver request and collects its result. A request
 * is either direct, where the block holds only the TransferHeader and data moves straight through
 * the caller's buffer, or buffered, where data travels in the block behind the header. begin_*
 * encodes the block and submits it through the shared DriverLink; wait_transfer bounds the wait
 * and aborts on time-out; finish_transfer copies out the byte count, the statuses and any buffered
 * IN data. transfer() runs these three steps in order, and the endpoint kinds differ only in how
 * begin_transfer builds the block.
 */
#include "bus/usb/usb_endpoint.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "bus/usb/transfer_header.hpp"
#include "platform/le_codec.hpp"

namespace zr::usb {
namespace {

constexpr std::uint8_t kDirectionInBit = 0x80;
// Bits 0-10 of wMaxPacketSize are the packet size; bits 11-12 give the extra transactions per
// microframe.
constexpr std::uint16_t kPacketSizeMask = 0x07FF;
constexpr std::uint32_t kMaxControlLength = 0xFFFF;  // wLength is 16 bits

}  // namespace

// With no descriptor, address and attributes stay 0, so the type reads as control and the packet
// size stays 0 until set_descriptor.
UsbEndpoint::UsbEndpoint(std::shared_ptr<DriverLink> link) : link_(std::move(link)) {}

UsbEndpoint::UsbEndpoint(std::shared_ptr<DriverLink> link, const EndpointDescriptor& descriptor,
                         const CompanionDescriptor* companion)
    : link_(std::move(link)),
      address_(descriptor.address),
      attributes_(descriptor.attributes),
      direction_in_((descriptor.address & kDirectionInBit) != 0) {
  // Example: wMaxPacketSize 0x1400 has bits 11-12 equal to 2, so 3 packets of 0x400 = 1024 bytes,
  // giving 3072.
  const auto packets_per_microframe =
      static_cast<std::uint16_t>(1 + ((descriptor.max_packet_size >> 11) & 0x03));
  max_packet_size_ = static_cast<std::uint32_t>(descriptor.max_packet_size & kPacketSizeMask) *
                     packets_per_microframe;
  // A companion multiplies by bursts (max_burst 15 gives 16), and for isochronous also by the Mult
  // bits plus one; the 32-bit field holds these products.
  if (companion != nullptr) {
    max_packet_size_ *= companion->max_burst + 1u;
    if (transfer_type() == TransferType::kIsochronous) {
      max_packet_size_ *= 1u + (companion->attributes & 0x03u);
    }
  }
}

std::unique_ptr<TransferContext> UsbEndpoint::submit(std::uint32_t code,
                                                     std::vector<std::uint8_t> block,
                                                     std::span<std::uint8_t> output, bool buffered,
                                                     std::uint32_t length) {
  auto context = std::make_unique<TransferContext>();
  context->block = std::move(block);
  context->buffered = buffered;
  context->direction_in = direction_in_;
  context->length = length;
  // A buffered request receives its data back into the block itself; a direct one writes into the
  // caller's buffer.
  std::span<std::uint8_t> out = buffered ? std::span<std::uint8_t>(context->block) : output;
  Submission submission = link_->driver->submit(link_->handle, code, context->block, out);
  context->error = submission.error;
  context->pending = std::move(submission.pending);
  // Read at once so that a request the driver finished during submit already shows its statuses;
  // finish_transfer reads them again afterwards.
  take_statuses(context->block);
  return context;
}

void UsbEndpoint::take_statuses(std::span<const std::uint8_t> block) {
  // A short block leaves the previous statuses in place.
  if (block.size() < kTransferHeaderSize) return;
  nt_status_ = load_u32(block.data() + kHeaderNtStatusOffset);
  usb_status_ = load_u32(block.data() + kHeaderUsbStatusOffset);
}

std::unique_ptr<TransferContext> UsbEndpoint::begin_non_control(std::uint8_t* buffer,
                                                                std::uint32_t length,
                                                                bool buffered) {
  if (!link_ || !link_->valid()) return nullptr;
  // Zero length is allowed with a null buffer.
  if (length > 0 && buffer == nullptr) return nullptr;
  TransferHeader header;
  header.timeout_s = header_timeout_seconds(timeout_ms_);
  header.endpoint = address_;
  // Direct requests carry only the header; the driver moves data to or from buffer, which must
  // outlive the context.
  std::vector<std::uint8_t> block(kTransferHeaderSize + (buffered ? length : 0));
  if (buffered) {
    header.data_offset = static_cast<std::uint32_t>(kTransferHeaderSize);
    header.data_length = length;
    if (length > 0) std::memcpy(block.data() + header.data_offset, buffer, length);
  }
  encode_header(header, block);
  return submit(buffered ? kRequestBufferedTransfer : kRequestDirectTransfer, std::move(block),
                std::span<std::uint8_t>(buffer, length), buffered, length);
}

std::unique_ptr<TransferContext> UsbEndpoint::begin_direct(std::uint8_t* buffer,
                                                          std::uint32_t length) {
  return begin_non_control(buffer, length, false);
}

std::unique_ptr<TransferContext> UsbEndpoint::begin_buffered(std::uint8_t* buffer,
                                                            std::uint32_t length) {
  return begin_non_control(buffer, length, true);
}

std::unique_ptr<TransferContext> UsbEndpoint::begin_transfer(std::uint8_t*, std::uint32_t) {
  return nullptr;
}

// kNone means the driver finished during submit. On time-out the pipe is aborted, the request gets
// kAbortGraceMs to return, then a second abort and an unbounded wait; only a signalled completion
// counts as success.
bool UsbEndpoint::wait_transfer(TransferContext& context) {
  if (context.error == DriverError::kNone) return true;
  if (context.error != DriverError::kPending || !context.pending) return false;
  using std::chrono::milliseconds;
  WaitResult waited = context.pending->wait(milliseconds(timeout_ms_));
  if (waited != WaitResult::kTimedOut) return waited == WaitResult::kSignalled;
  abort();
  waited = context.pending->wait(milliseconds(kAbortGraceMs));
  if (waited == WaitResult::kSignalled) return true;
  abort();
  return context.pending->wait(std::nullopt) == WaitResult::kSignalled;
}

bool UsbEndpoint::finish_transfer(std::uint8_t* buffer, std::uint32_t& length,
                                 std::unique_ptr<TransferContext> context) {
  if (!context) {
    length = 0;
    bytes_transferred_ = 0;
    return false;
  }
  std::uint32_t reported = 0;
  // Success needs a pending request that reports completion; reported is still used for the byte
  // count when it fails.
  const bool completed = context->pending && context->pending->result(reported);
  const auto header = decode_header(context->block);
  const std::uint32_t data_offset = header ? header->data_offset : 0;
  // The reported count includes the header for buffered requests: a 64-byte buffered read reports
  // 38 + 64 = 102, and subtracting offset 38 gives 64.
  std::uint32_t moved = reported > data_offset ? reported - data_offset : 0;
  moved = std::min(moved, context->length);  // a driver never moves more than was asked for
  length = moved;
  bytes_transferred_ = moved;
  take_statuses(context->block);
  // Only buffered IN data sits in the block; direct IN data is already in the caller's buffer, and
  // the bounds check keeps the copy inside the block.
  if (context->direction_in && context->buffered && moved > 0 && buffer != nullptr &&
      std::size_t{data_offset} + moved <= context->block.size()) {
    std::memcpy(buffer, context->block.data() + data_offset, moved);
  }
  // Completion alone is not enough: both the USB and NT statuses from the header must be zero.
  return completed && usb_status_ == kUsbSuccess && nt_status_ == kNtSuccess;
}

bool UsbEndpoint::transfer(std::uint8_t* buffer, std::uint32_t& length) {
  std::unique_ptr<TransferContext> context = begin_transfer(buffer, length);
  if (!context) {
    length = 0;
    bytes_transferred_ = 0;
    return false;
  }
  const bool waited = wait_transfer(*context);
  const bool finished = finish_transfer(buffer, length, std::move(context));
  return waited && finished;
}

bool UsbEndpoint::abort() {
  if (!link_ || !link_->valid()) return true;
  // The abort request is just the endpoint address; the result is not checked and this always
  // returns true.
  std::vector<std::uint8_t> block{address_};
  Submission submission =
      link_->driver->submit(link_->handle, kRequestAbortPipe, block, std::span<std::uint8_t>());
  if (submission.error == DriverError::kPending && submission.pending) {
    submission.pending->wait(std::nullopt);
  }
  return true;
}

bool UsbEndpoint::reset_pipe() {
  if (!link_ || !link_->valid()) return false;
  std::uint8_t address = address_;
  std::uint32_t returned = 0;
  DriverError error = DriverError::kNone;
  return link_->driver->request(link_->handle, kRequestResetPipe,
                                std::span<std::uint8_t>(&address, 1), returned, error);
}

UsbControlEndpoint::UsbControlEndpoint(std::shared_ptr<DriverLink> link)
    : UsbEndpoint(std::move(link)) {
  // A control endpoint's begin_transfer always builds a buffered block, so direct_mode_ only
  // changes what direct_mode() reports.
  direct_mode_ = false;
}

UsbControlEndpoint::UsbControlEndpoint(std::shared_ptr<DriverLink> link,
                                       const EndpointDescriptor& descriptor)
    : UsbEndpoint(std::move(link), descriptor, nullptr) {
  direct_mode_ = false;
}

void UsbControlEndpoint::set_descriptor(const EndpointDescriptor& descriptor) {
  address_ = descriptor.address;
  attributes_ = descriptor.attributes;
  // Unlike the descriptor constructor, this stores wMaxPacketSize as is, with no transaction bits
  // decoded.
  max_packet_size_ = descriptor.max_packet_size;
}

std::unique_ptr<TransferContext> UsbControlEndpoint::begin_transfer(std::uint8_t* buffer,
                                                                   std::uint32_t length) {
  if (!link_ || !link_->valid()) return nullptr;
  // wLength is 16 bits, so longer control transfers are refused before reaching the driver.
  if (length > kMaxControlLength || (length > 0 && buffer == nullptr)) return nullptr;
  TransferHeader header;
  // bmRequestType packs direction into bit 7, type into bits 5-6 and recipient into bits 0-4;
  // vendor, IN, device gives 128 + 64 + 0 = 0xC0.
  header.request_type =
      static_cast<std::uint8_t>(direction * 128 + (request_type & 3) * 32 + (recipient & 31));
  header.request = request;
  header.value = value;
  header.index = index;
  header.length = static_cast<std::uint16_t>(length);
  header.timeout_s = header_timeout_seconds(timeout_ms_);
  header.endpoint = 0;
  header.data_offset = static_cast<std::uint32_t>(kTransferHeaderSize);
  header.data_length = length;
  std::vector<std::uint8_t> block(kTransferHeaderSize + length);
  encode_header(header, block);
  // The buffer is copied in both directions; for IN the driver overwrites it in the block and
  // finish_transfer copies the reply out.
  if (length > 0) std::memcpy(block.data() + kTransferHeaderSize, buffer, length);
  // Set before submit so the context records the direction for finish_transfer's copy.
  direction_in_ = direction != kDirectionOut;
  // Output is empty because the driver returns data in the block itself.
  return submit(kRequestControlTransfer, std::move(block), {}, true, length);
}

// direction is a public field that stays set, so a later transfer() without read or write reuses
// it.
bool UsbControlEndpoint::read(std::uint8_t* buffer, std::uint32_t& length) {
  direction = kDirectionIn;
  return transfer(buffer, length);
}

bool UsbControlEndpoint::write(std::uint8_t* buffer, std::uint32_t& length) {
  direction = kDirectionOut;
  return transfer(buffer, length);
}

std::unique_ptr<TransferContext> UsbBulkEndpoint::begin_transfer(std::uint8_t* buffer,
                                                                std::uint32_t length) {
  // Bulk endpoints start in direct mode, inherited from UsbEndpoint, until set_direct_mode(false).
  return direct_mode_ ? begin_direct(buffer, length) : begin_buffered(buffer, length);
}

std::unique_ptr<UsbEndpoint> make_endpoint(std::shared_ptr<DriverLink> link,
                                           const EndpointDescriptor& descriptor,
                                           const CompanionDescriptor* companion) {
  // The low two bits of bmAttributes give the transfer type.
  switch (static_cast<TransferType>(descriptor.attributes & 0x03)) {
    case TransferType::kControl:
      return std::make_unique<UsbControlEndpoint>(std::move(link), descriptor);
    case TransferType::kBulk:
      return std::make_unique<UsbBulkEndpoint>(std::move(link), descriptor, companion);
    case TransferType::kIsochronous:
    case TransferType::kInterrupt:
      return std::make_unique<UsbEndpoint>(std::move(link), descriptor, companion);
  }
  return nullptr;
}

}  // namespace zr::usb
