#pragma once
// The input layout of the USB descriptor target, shared with the program that writes its seeds:
// length-prefixed blocks (u16 little-endian length, then the bytes) for the device descriptor,
// then a count byte and that many configuration blocks, a count byte and that many strings (an
// index byte and a block each), and last the BOS block.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "sim/usb/usb_descriptor_set.hpp"

namespace zr::fuzz {

inline constexpr std::size_t kMaxFuzzConfigurations = 3;
inline constexpr std::size_t kMaxFuzzStrings = 6;

inline std::vector<std::uint8_t> read_block(InputCursor& input) {
  const std::uint16_t length = input.u16();
  const auto bytes = input.take(length);
  return {bytes.begin(), bytes.end()};
}

inline sim::UsbDescriptorSet decode_descriptor_set(InputCursor& input) {
  sim::UsbDescriptorSet set;
  set.device = read_block(input);
  const std::size_t configurations = input.u8() % (kMaxFuzzConfigurations + 1);
  for (std::size_t i = 0; i < configurations; ++i) set.configurations.push_back(read_block(input));
  const std::size_t strings = input.u8() % (kMaxFuzzStrings + 1);
  for (std::size_t i = 0; i < strings; ++i) {
    const std::uint8_t index = input.u8();
    set.strings[index] = read_block(input);
  }
  set.bos = read_block(input);
  return set;
}

inline void append_block(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& block) {
  out.push_back(static_cast<std::uint8_t>(block.size()));
  out.push_back(static_cast<std::uint8_t>(block.size() >> 8));
  out.insert(out.end(), block.begin(), block.end());
}

inline std::vector<std::uint8_t> encode_descriptor_set(const sim::UsbDescriptorSet& set) {
  std::vector<std::uint8_t> out;
  append_block(out, set.device);
  out.push_back(static_cast<std::uint8_t>(set.configurations.size()));
  for (const auto& configuration : set.configurations) append_block(out, configuration);
  out.push_back(static_cast<std::uint8_t>(set.strings.size()));
  for (const auto& [index, text] : set.strings) {
    out.push_back(index);
    append_block(out, text);
  }
  append_block(out, set.bos);
  return out;
}

}  // namespace zr::fuzz
