#pragma once
// The USB side of the instrument's bus controller: its class and vendor requests and how a bus
// firmware image is laid into its banks.
#include <cstdint>

namespace zr {

inline constexpr std::uint32_t kBusFirmwareChunk = 2048;
inline constexpr std::uint32_t kBusFirmwareBankSize = 65536;
inline constexpr std::uint16_t kBusFirmwareBanks = 8;
// Bus controller firmware from which the controller expects vendor request 0x89 after open.
inline constexpr std::uint32_t kOpenNoticeFirmware = 0x3701;

// Class and vendor requests of the instrument's bus controller.
namespace usb_request {
inline constexpr std::uint8_t kWrite = 0x01;
inline constexpr std::uint8_t kQuerySend = 0x02;
inline constexpr std::uint8_t kRead = 0x81;
inline constexpr std::uint8_t kBusInfo = 0x82;
inline constexpr std::uint8_t kNotify = 0x85;
inline constexpr std::uint8_t kQueryReply = 0x86;
inline constexpr std::uint8_t kStreamStop = 0x88;
inline constexpr std::uint8_t kOpenNotice = 0x89;
inline constexpr std::uint8_t kWriteData = 0xF0;  // identity record and bus firmware
inline constexpr std::uint16_t kIdentityValue = 1;
inline constexpr std::uint16_t kIdentityIndex = 0xFF00;
inline constexpr std::uint8_t kBusyReply = 0xF0;  // a reply of this single byte: not ready
}  // namespace usb_request

}  // namespace zr
