#pragma once
// A command frame as the instrument receives it: the opcode, the fields the caller writes, every
// other byte zero, and the checksum in bytes 252..255.
#include <cstdint>
#include <utility>
#include <vector>

#include "protocol/command_frame.hpp"
#include "protocol/frame_checksum.hpp"

namespace zr::testing {

inline std::vector<std::uint8_t> sealed(CommandFrame frame) {
  seal_frame(frame);
  return {frame.bytes.begin(), frame.bytes.end()};
}

inline std::vector<std::uint8_t> sealed(std::uint8_t opcode) {
  return sealed(CommandFrame(opcode));
}

template <typename Fill>
std::vector<std::uint8_t> sealed(std::uint8_t opcode, Fill fill) {
  CommandFrame frame(opcode);
  fill(frame);
  return sealed(std::move(frame));
}

}  // namespace zr::testing
