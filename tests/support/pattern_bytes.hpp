#pragma once
// Test data in which a shifted, dropped or repeated piece shows.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr::testing {

// Bytes that differ from their neighbours and from the fill values at nearly every offset; the
// seed gives another sequence.
inline std::vector<std::uint8_t> pattern_bytes(std::size_t count, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

}  // namespace zr::testing
