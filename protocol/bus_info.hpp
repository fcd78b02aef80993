#pragma once
// What the bus controller reports about the link and the instrument, and the replies that carry
// it: the Ethernet open's bus information and the bus-information request of both buses.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/le_codec.hpp"
#include "protocol/identity_record.hpp"

namespace zr {

struct BusInfo {
  std::uint32_t firmware_version =
      0;  // bus controller firmware, major.minor.patch = 31..16/15..8/7..0
  std::uint32_t link_kind = 0;
  std::uint32_t link_bandwidth = 0;  // MB/s
  std::uint32_t transfer_timeout_ms = 0;
  std::uint32_t timeout2_ms = 0;
  std::uint32_t timeout3_ms = 0;
  std::array<std::uint8_t, 256> identity_text{};  // the identity texts (identity_record.hpp)
  std::uint16_t device_release = 0;
};

// Bandwidth for a link kind: 2 is a 480 Mbit/s link, everything else 5 Gbit/s.
constexpr std::uint32_t link_bandwidth_for(std::uint32_t link_kind) {
  return link_kind == 2 ? 60u : 625u;
}

// The Ethernet open's reply: i32 status, u32 link kind, bandwidth, firmware version and the three
// time-outs, the 256 bytes of identity text and the u16 device release.
namespace eth_bus_info {
inline constexpr std::size_t kIdentity = 28;
inline constexpr std::size_t kRelease = kIdentity + 256;
inline constexpr std::size_t kSize = kRelease + 2;
}  // namespace eth_bus_info
static_assert(eth_bus_info::kSize == 286);

inline void write_bus_info_reply(LeWriter& out, std::int32_t status, const BusInfo& info) {
  out.i32(status).u32(info.link_kind).u32(info.link_bandwidth).u32(info.firmware_version);
  out.u32(info.transfer_timeout_ms).u32(info.timeout2_ms).u32(info.timeout3_ms);
  out.bytes(info.identity_text).u16(info.device_release);
}

// False (info then partly filled) when the reply is too short.
inline bool read_bus_info_reply(LeReader& in, std::int32_t& status, BusInfo& info) {
  in.i32(status);
  in.u32(info.link_kind);
  in.u32(info.link_bandwidth);
  in.u32(info.firmware_version);
  in.u32(info.transfer_timeout_ms);
  in.u32(info.timeout2_ms);
  in.u32(info.timeout3_ms);
  in.bytes(info.identity_text.data(), info.identity_text.size());
  in.u16(info.device_release);
  return in.ok();
}

// The Ethernet bus-information request's reply: i32 status, u32 link kind, bandwidth and
// firmware version.
struct LinkInfo {
  std::uint32_t link_kind = 0;
  std::uint32_t link_bandwidth = 0;
  std::uint32_t firmware_version = 0;
};

inline void write_link_info_reply(LeWriter& out, std::int32_t status, const LinkInfo& link) {
  out.i32(status).u32(link.link_kind).u32(link.link_bandwidth).u32(link.firmware_version);
}

inline bool read_link_info_reply(LeReader& in, std::int32_t& status, LinkInfo& link) {
  return in.i32(status) && in.u32(link.link_kind) && in.u32(link.link_bandwidth) &&
         in.u32(link.firmware_version);
}

// The USB bus-information reply: the link kind in byte 0, the u32 firmware version at byte 12.
namespace usb_bus_info {
inline constexpr std::size_t kSize = 16;
inline constexpr std::size_t kLinkKind = 0;
inline constexpr std::size_t kFirmwareVersion = 12;
}  // namespace usb_bus_info

}  // namespace zr
