/*
 * Builds the FPGA update packets, each starting as all 0xFF padding. Control packets (start,
 * finish and commit) get the control marker, the tag and a code byte. Data packets get the data
 * marker, the payload length and the payload from byte 2.
 */
#include "protocol/fpga_packet.hpp"

#include <algorithm>
#include <cassert>

namespace zr {
namespace {

FpgaPacket control_packet(std::uint8_t code) {
  FpgaPacket packet;
  packet.fill(kFpgaPad);
  packet[kFpgaMarkerOffset] = kFpgaControlMarker;
  packet[kFpgaControlTagOffset] = kFpgaControlTag;
  packet[kFpgaControlCodeOffset] = code;
  return packet;
}

}  // namespace

FpgaPacket fpga_start_packet() { return control_packet(kFpgaStartCode); }

FpgaPacket fpga_finish_packet() { return control_packet(kFpgaFinishCode); }

FpgaPacket fpga_commit_packet(std::uint8_t payload_length) {
  // The code byte is the confirmed payload length, so a full 197-byte data packet is committed
  // with code 197.
  return control_packet(payload_length);
}

FpgaPacket fpga_data_packet(std::span<const std::uint8_t> payload) {
  assert(!payload.empty() && payload.size() <= kFpgaPayloadSize);
  FpgaPacket packet;
  packet.fill(kFpgaPad);
  packet[kFpgaMarkerOffset] = kFpgaDataMarker;
  packet[kFpgaLengthOffset] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), packet.begin() + kFpgaPayloadOffset);
  return packet;
}

}  // namespace zr
