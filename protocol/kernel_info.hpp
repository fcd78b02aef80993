#pragma once
// The kernel-information exchange over the Ethernet text command (request 19): the command text,
// sent without a terminating zero, and the reply's "key: value" lines.
#include <cstdint>
#include <string_view>

namespace zr {

inline constexpr std::string_view kKernelInfoCommand = "tvx --device-kernel-info-all";
inline constexpr std::string_view kPowerSourceKey = "PGA_PowerSourceType";
// The power source for which the instrument expects the Ethernet power-source notice.
inline constexpr std::int32_t kPoweredByEthernet = 1;

}  // namespace zr
