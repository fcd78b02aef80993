#pragma once
// Frames of the MCU bootloaders: the 256-byte command frame with the MCU in byte 0, the
// bootloader command in byte 1 and a data payload from byte 4, sealed with the frame checksum.
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/command_frame.hpp"

namespace zr {

// They go out through the bus's query operation; a reply whose byte 0 is kMcuAck acknowledges.
inline constexpr std::uint8_t kMcuRoot = 0xfc;
inline constexpr std::uint8_t kMcuNode = 0xfd;
inline constexpr std::uint8_t kMcuBegin = 0x31;
inline constexpr std::uint8_t kMcuFinish = 0x33;
inline constexpr std::uint8_t kMcuErase = 0x34;
inline constexpr std::uint8_t kMcuData = 0x35;
inline constexpr std::uint8_t kMcuAck = 0x06;

inline constexpr std::size_t kMcuCommandOffset = 1;
inline constexpr std::size_t kMcuPayloadOffset = 4;
inline constexpr std::size_t kMcuPieceSize = 192;

// payload: at most kMcuPieceSize bytes, only for the data command.
CommandFrame mcu_frame(std::uint8_t target, std::uint8_t command,
                       std::span<const std::uint8_t> payload = {});

}  // namespace zr
