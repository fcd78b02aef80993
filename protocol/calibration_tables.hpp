#pragma once
// Sizes of the calibration tables as the instrument takes them in chunks (0x54, 0x58, 0x5e); the
// chunk layout is in command_fields.hpp.
#include <cstddef>

namespace zr {

inline constexpr std::size_t kStrategyTableBytes = 3128;
inline constexpr std::size_t kFreqCalBlockBytes = 340;
inline constexpr std::size_t kIqEntryBytes = 8;

}  // namespace zr
