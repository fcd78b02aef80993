#pragma once
// Where each query keeps its fields in the 128-byte reply (offsets from byte 0; values
// little-endian). Bytes not named here are zero.
#include <cstddef>

#include "protocol/command_frame.hpp"

namespace zr::reply {

// 0x16: one byte each.
namespace ready {
inline constexpr std::size_t kIqCalLoaded = 0;
inline constexpr std::size_t kMcuReady = 1;
inline constexpr std::size_t kRfCalLoaded = 2;
}  // namespace ready

// 0x89.
namespace identity {
inline constexpr std::size_t kUidLow = 0;  // u64
inline constexpr std::size_t kModel = 8;   // u16
inline constexpr std::size_t kInfoWord = 10;
inline constexpr std::size_t kMcuVersion = 12;  // u32
inline constexpr std::size_t kFpgaVersion = 16;
inline constexpr std::size_t kAux1 = 50;
inline constexpr std::size_t kAux2 = 54;
inline constexpr std::size_t kAux3 = 58;
inline constexpr std::size_t kUidHigh = 76;
}  // namespace identity

// 0x95: the raw i16 temperature.
namespace temperature {
inline constexpr std::size_t kRaw = 0;
}  // namespace temperature

// 0x9c.
namespace gnss {
inline constexpr std::size_t kValue1 = 0;  // f32
inline constexpr std::size_t kValue2 = 4;  // f32
inline constexpr std::size_t kFix = 34;    // the fix in bits 1 and up
inline constexpr unsigned kFixShift = 1;
inline constexpr std::size_t kValue3 = 36;  // u16
inline constexpr std::size_t kB1 = 42;
inline constexpr std::size_t kB3 = 43;
inline constexpr std::size_t kB4 = 44;
inline constexpr std::size_t kB2 = 45;
inline constexpr std::size_t kDateTime = 64;  // u64
inline constexpr std::size_t kCounter = 72;   // u32
}  // namespace gnss

// 0xa1.
namespace clock_monitor {
inline constexpr std::size_t kCount = 0;  // u64
inline constexpr std::size_t kEdges = 8;  // u16
}  // namespace clock_monitor

// 0xc2: the supply bytes from byte 0.
namespace supply {
inline constexpr std::size_t kBytes = 0;
}  // namespace supply

// 0xca.
namespace clock {
inline constexpr std::size_t kSource = 0;
inline constexpr std::size_t kFrequency = 2;  // f64
inline constexpr std::size_t kOutput = 10;
}  // namespace clock

static_assert(identity::kUidHigh + 4 <= kReplySize && gnss::kCounter + 4 <= kReplySize);

}  // namespace zr::reply
