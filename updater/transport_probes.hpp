#pragma once
// The transport probes run before the instrument is opened: can a USB transport for the device
// number be opened, or can the instrument be reached over Ethernet? The Ethernet probe also asks
// the instrument for its kernel information and, when that reports power source 1, sends the
// Ethernet power-source notice.
//
// A probe leaves no transport open; the last transport of each kind stays in its slot, closed,
// until the next probe of that kind replaces it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bus/bus_eth.hpp"
#include "bus/bus_usb.hpp"
#include "protocol/kernel_info.hpp"
#include "zr_api.h"

namespace zr::updater {

// Room for the reply; a longer reply is cut to it.
inline constexpr std::uint32_t kKernelInfoReplyRoom = 4096;

using KernelInfoTable = std::map<std::string, std::string, std::less<>>;

// "key: value" lines split at '\n': the key is the text before the first ':', one blank after it
// is dropped, lines without ':' are skipped and a later key replaces an earlier one.
KernelInfoTable parse_kernel_info(std::string_view reply);

// The decimal value of PGA_PowerSourceType when the whole value text is one (leading white space
// and a sign allowed, within 32 bits), otherwise 0.
std::int32_t power_source_value(const KernelInfoTable& table);

// The EthParams of the power-source notice for a connection: TCP, IPv4 address, port, time-out.
EthParams power_notice_params(const ConnectionParams& params);

class TransportProbes {
 public:
  // 0 when a USB transport for the device number opened (and closed again), else the open status.
  std::int32_t probe_usb_power(std::uint8_t device_number);

  // The connect status when the connection failed. Otherwise the close result, except that a
  // kernel-information query that got no answer counts as reachable (0), and that the
  // power-source notice's result decides when the notice was sent (a failure is reported on the
  // console in one line).
  std::int32_t probe_eth_power(ConnectionParams params, std::uint8_t device_number);

  // The last Ethernet probe's reply text (the received bytes), its power-source value and its
  // transport.
  const std::string& reply_text() const { return reply_text_; }
  std::int32_t power_source() const { return power_source_; }
  const bus_eth* eth_slot() const { return eth_slot_.get(); }
  const bus_usb* usb_slot() const { return usb_slot_.get(); }

 private:
  std::unique_ptr<bus_usb> usb_slot_;
  std::unique_ptr<bus_eth> eth_slot_;
  std::string reply_text_;
  std::int32_t power_source_ = 0;
};

}  // namespace zr::updater
