// The simulator's check of a sample transfer frame, on frames of any size; a frame it accepts
// must describe a payload that lies inside the frame.
#include <cstdint>
#include <span>

#include "sim/transfer_frame_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> frame(data, size);
  zr::sim::TransferFrameView view;
  if (!zr::sim::parse_transfer_frame(frame, view)) {
    const auto* begin = view.payload.data();
    const bool inside = view.payload.empty() ||
                        (begin >= data && begin + view.payload.size() <= data + size);
    if (!inside || view.header_size > size) __builtin_trap();
  }
  return 0;
}
