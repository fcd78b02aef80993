// Calibration transfers: frames the MCU must confirm through the mcu_ready flag of query 0x16.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "device/device_context.hpp"
#include "device/device_text.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "protocol/command_fields.hpp"
#include "protocol/opcodes.hpp"

namespace zr {
namespace {

using namespace std::chrono_literals;

// At most 11 writes of the same frame, each with its own 1 s window.
constexpr int kAckAttempts = 11;
constexpr auto kAckWindow = 1s;
constexpr auto kPollFailureBackoff = 5ms;

// The sequence field is 16 bits wide; more chunks would repeat sequence numbers.
constexpr std::size_t kMaxChunks = 65536;

}  // namespace

std::int32_t DeviceContext::send_acknowledged(CommandFrame& frame) {
  for (int attempt = 0; attempt < kAckAttempts; ++attempt) {
    // The frame is mirrored again on every attempt; a clamp returns ZR_TRANSPORT_FAILED before
    // anything is written.
    if (mirror_frame(frame) != ZR_OK) return ZR_TRANSPORT_FAILED;
    if (!write_sealed(frame)) return ZR_TRANSPORT_FAILED;
    const SteadyTime written = steady_now();
    for (;;) {
      DeviceStatus ready{};
      // A failed poll ends this attempt at once, without waiting out the window, and the frame is
      // written again.
      if (query_frame(kOpQueryReady, ready) != ZR_OK) {
        sleep_for(kPollFailureBackoff);
        console() << kMcuNotResponding << std::endl;
        break;
      }
      if (ready.mcu_ready == 1) return ZR_OK;
      // The window counts from the write and is checked only after a poll reply; polls repeat with
      // no pause while mcu_ready is not 1.
      if (steady_now() - written >= kAckWindow) break;
    }
  }
  return ZR_TRANSPORT_FAILED;
}

std::int32_t DeviceContext::send_chunked(CommandFrame& frame, std::span<const std::uint8_t> data) {
  // Ceiling division: 500 bytes give (500 + 237) / 238 = 3 chunks, the last with 24 bytes. Empty
  // data sends no chunk and returns 0.
  const std::size_t chunks = (data.size() + fields::chunk::kSize - 1) / fields::chunk::kSize;
  // 65536 chunks are numbered 0..65535, so the 16-bit sequence never repeats.
  if (chunks > kMaxChunks) return ZR_TRANSPORT_FAILED;
  for (std::size_t k = 0; k < chunks; ++k) {
    set_frame_u16(frame, fields::chunk::kSequence, static_cast<std::uint16_t>(k));
    std::uint8_t* payload = field(frame, fields::chunk::kData, fields::chunk::kSize);
    // Zeroed first, so a short last chunk is padded with zeros instead of the previous chunk's
    // bytes.
    std::memset(payload, 0, fields::chunk::kSize);
    const auto piece =
        data.subspan(k * fields::chunk::kSize,
                     std::min(fields::chunk::kSize, data.size() - k * fields::chunk::kSize));
    std::copy(piece.begin(), piece.end(), payload);
    if (send_acknowledged(frame) != ZR_OK) return ZR_TRANSPORT_FAILED;
  }
  return ZR_OK;
}

}  // namespace zr
