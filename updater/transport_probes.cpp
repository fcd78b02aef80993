/*
 * Probes the instrument before it is opened: the USB probe opens and closes a transport, while the
 * Ethernet probe also sends the kernel-information command, parses the reply's lines into a table,
 * reads the power source and, when the instrument is Ethernet-powered, sends the power notice.
 * Each probe replaces its slot's transport, and the reply and power source stay readable
 * afterwards.
 */
#include "updater/transport_probes.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ostream>
#include <vector>

#include "platform/console.hpp"
#include "updater/updater_text.hpp"

namespace zr::updater {
namespace {

// Whole-text integer as the C library reads one: leading white space, an optional sign, digits,
// and nothing after them.
std::int32_t whole_int32_or_zero(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::string_view digits = text.substr(at);
  // from_chars reads neither white space nor a sign, so both are consumed by hand first; a digit
  // must then follow, so "-" or "+-5" give 0.
  if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front()))) return 0;
  std::int64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  const std::int64_t value = negative ? -magnitude : magnitude;
  // The range is checked in 64 bits: "-2147483648" fits, while "2147483648" gives 0.
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<std::int32_t>(value);
}

}  // namespace

KernelInfoTable parse_kernel_info(std::string_view reply) {
  KernelInfoTable table;
  std::size_t start = 0;
  // Using <= lets an empty reply, or one ending in '\n', yield a final empty line, which has no
  // ':' and is skipped; start then passes the size and the loop ends.
  while (start <= reply.size()) {
    std::size_t end = reply.find('\n', start);
    if (end == reply.npos) end = reply.size();
    const std::string_view line = reply.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != line.npos) {
      std::string_view value = line.substr(colon + 1);
      // Only one blank goes: "key:  1" keeps " 1", which power_source_value still accepts as
      // leading white space.
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      table.insert_or_assign(std::string(line.substr(0, colon)), std::string(value));
    }
    start = end + 1;
  }
  return table;
}

std::int32_t power_source_value(const KernelInfoTable& table) {
  const auto entry = table.find(kPowerSourceKey);
  if (entry == table.end()) return 0;
  return whole_int32_or_zero(entry->second);
}

EthParams power_notice_params(const ConnectionParams& params) {
  EthParams eth{};
  eth.protocol = ZR_ETH_PROTOCOL_TCP;
  eth.address_family = 0;
  std::copy_n(params.address, 4, eth.address);
  eth.port = params.port;
  eth.timeout_ms = params.timeout_ms;
  return eth;
}

std::int32_t TransportProbes::probe_usb_power(std::uint8_t device_number) {
  // The new transport is built before the assignment destroys the old one; the Ethernet probe
  // resets first instead.
  usb_slot_ = std::make_unique<bus_usb>(device_number);
  const std::int32_t opened = usb_slot_->open();
  if (opened != ZR_OK) return opened;
  return usb_slot_->close();
}

std::int32_t TransportProbes::probe_eth_power(ConnectionParams params, std::uint8_t device_number) {
  // The old transport goes before the new one connects.
  eth_slot_.reset();
  eth_slot_ = std::make_unique<bus_eth>(params, device_number, 0);
  const std::int32_t connected = eth_slot_->open();
  if (connected != ZR_OK) return connected;

  std::vector<char> reply(kKernelInfoReplyRoom, '\0');
  // received goes in as the room and comes back as the reply length; a failed query counts as zero
  // bytes, and min cuts any larger report to the buffer.
  std::uint32_t received = kKernelInfoReplyRoom;
  const std::int32_t queried = eth_slot_->text_command(
      kKernelInfoCommand.data(), static_cast<std::uint32_t>(kKernelInfoCommand.size()),
      reply.data(), &received);
  if (queried != ZR_OK) received = 0;
  reply_text_.assign(reply.data(), std::min(received, kKernelInfoReplyRoom));

  const std::int32_t closed = eth_slot_->close();
  // An instrument that took the connection but left the query unanswered is still reachable;
  // close would only repeat the query's own error.
  if (queried != ZR_OK) {
    power_source_ = 0;
    return ZR_OK;
  }

  power_source_ = power_source_value(parse_kernel_info(reply_text_));
  if (power_source_ != kPoweredByEthernet) return closed;
  const std::int32_t noticed = device_powered_by_eth(power_notice_params(params));
  if (noticed != ZR_OK) {
    console() << text::kStatus << std::to_string(noticed) << text::kStatusEnd
              << text::kPowerNoticeFailed << '\n'
              << std::flush;
  }
  // Once the notice was sent, its status is returned in place of the close status, even when close
  // failed.
  return noticed;
}

}  // namespace zr::updater
