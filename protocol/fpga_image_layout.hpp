#pragma once
// The FPGA flash image the remote-update service takes: always the full flash size, either a raw
// image or the image inside a configuration container at a fixed offset.
#include <cstddef>
#include <cstdint>

namespace zr {

inline constexpr std::size_t kFlashImageSize = 3932160;          // 0x3C0000
inline constexpr std::uint64_t kContainerImageOffset = 4194464;  // 0x4000A0

}  // namespace zr
