// The plain frame primitives: send a command, send a query and decode its reply.
#include <array>

#include "device/device_context.hpp"
#include "device/gnss_time.hpp"
#include "device/query_reply.hpp"
#include "protocol/frame_checksum.hpp"
#include "protocol/opcodes.hpp"

namespace zr {
namespace {

// Passed to the bus as the reply timeout on every query_frame call.
constexpr std::uint32_t kQueryTimeoutMs = 1000;

}  // namespace

bool DeviceContext::write_sealed(CommandFrame& frame) {
  // The frame is sealed even when no bus exists, so the caller's frame always leaves here sealed.
  seal_frame(frame);
  if (!bus) return false;
  // The bus gets a copy: it may not keep or change the caller's frame.
  std::array<std::uint8_t, kFrameSize> copy = frame.bytes;
  std::uint32_t length = kFrameSize;
  return bus->write(copy.data(), &length) == ZR_OK;
}

std::int32_t DeviceContext::send_frame(CommandFrame& frame) {
  // Mirroring runs before sealing because clamping may rewrite fields, and the seal must cover the
  // bytes actually sent.
  const std::int32_t mirrored = mirror_frame(frame);
  if (!write_sealed(frame)) return ZR_TRANSPORT_FAILED;
  return mirrored;
}

std::int32_t DeviceContext::query_frame(std::uint8_t opcode, DeviceStatus& status) {
  CommandFrame frame(opcode);
  seal_frame(frame);
  // The opcode is recorded even when the query fails.
  status.opcode = opcode;
  if (!bus) return ZR_TRANSPORT_FAILED;

  std::array<std::uint8_t, kReplySize> reply{};
  std::uint32_t out_length = kFrameSize;
  std::uint32_t in_length = kReplySize;
  if (bus->query(frame.data(), &out_length, reply.data(), &in_length, kQueryTimeoutMs) != ZR_OK) {
    return ZR_TRANSPORT_FAILED;
  }
  decode_reply(opcode, reply, status);
  // Some replies also update the context. The identity reply refreshes the cached identity, and
  // the GNSS reply gets its epoch from the context's GNSS time, which is created on first use.
  if (opcode == kOpQueryIdentity) {
    identity = {status.model,     status.uid_low,     status.uid_high,
                status.info_word, status.mcu_version, status.fpga_version,
                status.aux1,      status.aux2,        status.aux3};
  } else if (opcode == kOpQueryGnss) {
    if (!gnss_time) gnss_time = std::make_unique<GnssTime>();
    status.gnss_epoch_ns =
        compute_gnss_epoch_ns(*gnss_time, status.gnss_datetime, status.gnss_counter);
  }
  return ZR_OK;
}

}  // namespace zr
