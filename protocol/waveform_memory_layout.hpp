#pragma once
// Geometry of the instrument's waveform memory and the placement of one segment in it, as the
// segment descriptor of a transfer carries it.
#include <cstdint>

namespace zr {

inline constexpr std::uint32_t kWaveformMemoryWords = 1u << 25;

// Streams go out in 65536-byte frames, downloads in 16384-byte frames.
enum class TransferMode : std::uint32_t { kStream = 1, kDownload = 2 };

struct WaveformSegment {
  std::uint32_t length = 0;  // transfer bytes / 4
  std::uint32_t start_address = 0;
  std::uint32_t end_address = 0;
  std::uint32_t rate_factor = 0;
};

}  // namespace zr
