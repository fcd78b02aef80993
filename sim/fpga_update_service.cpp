/*
 * Models the remote FPGA update protocol: take accepts fixed-size data and control packets, and
 * answer gives the one-byte replies the client polls for. A start control resets the record and
 * schedules a start acknowledgement, then an erase-done reply once the erase time has passed. Each
 * data packet must be followed by a control packet whose code commits its length, and that length
 * is echoed back. Protocol breaches are counted, and the first kMaxFpgaErrors kept, without
 * stopping the update.
 */
#include "sim/fpga_update_service.hpp"

#include <algorithm>

#include "protocol/fpga_image_layout.hpp"
#include "protocol/fpga_packet.hpp"
#include "sim/sim_text.hpp"

namespace zr::sim {
namespace {

// An empty span counts as padded, since all_of holds on no elements.
bool padded(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kFpgaPad; });
}

}  // namespace

std::string_view describe(FpgaProtocolError error) {
  switch (error) {
    case FpgaProtocolError::kPacketSize: return text::kFpgaPacketSize;
    case FpgaProtocolError::kZeroLength: return text::kFpgaZeroLength;
    case FpgaProtocolError::kLengthTooLong: return text::kFpgaLengthTooLong;
    case FpgaProtocolError::kMissingCommit: return text::kFpgaMissingCommit;
    case FpgaProtocolError::kCommitMismatch: return text::kFpgaCommitMismatch;
    case FpgaProtocolError::kUnknownControl: return text::kFpgaUnknownControl;
    case FpgaProtocolError::kNotStarted: return text::kFpgaNotStarted;
    case FpgaProtocolError::kImageOverflow: return text::kFpgaImageOverflow;
    case FpgaProtocolError::kPaddingNotFf: return text::kFpgaPaddingNotFf;
  }
  // Reached only for a value outside the enumerators, which gets an empty view.
  return {};
}

bool FpgaUpdateService::is_packet(std::span<const std::uint8_t> bytes) {
  return !bytes.empty() && (bytes[0] == kFpgaDataMarker || bytes[0] == kFpgaControlMarker);
}

void FpgaUpdateService::take(std::span<const std::uint8_t> packet, SteadyTime now,
                             const FpgaServiceConfig& config, const FpgaFaults& faults) {
  if (packet.size() != kFpgaPacketSize) {
    note(FpgaProtocolError::kPacketSize);
    return;
  }
  // Any packet whose marker is not the data marker is handled as control.
  if (packet[kFpgaMarkerOffset] == kFpgaDataMarker) {
    take_data(packet);
    return;
  }
  if (packet[kFpgaControlTagOffset] != kFpgaControlTag) {
    note(FpgaProtocolError::kUnknownControl);
    return;
  }
  // Bad padding is noted, but the control code is still carried out.
  if (!padded(packet.subspan(kFpgaControlCodeOffset + 1))) note(FpgaProtocolError::kPaddingNotFf);
  take_control(packet[kFpgaControlCodeOffset], now, config, faults);
}

std::optional<std::uint8_t> FpgaUpdateService::answer(SteadyTime now, const FpgaFaults& faults) {
  // One reply per call, in order: start acknowledgement, then erase done, then a pending echo.
  if (start_ack_due_) {
    if (faults.no_start_ack) return std::nullopt;
    start_ack_due_ = false;
    erase_due_ = true;
    return kFpgaStartAck;
  }
  if (erase_due_) {
    // Erase done is withheld until now reaches the time set at start.
    if (faults.no_erase_done || now < erased_at_) return std::nullopt;
    erase_due_ = false;
    return kFpgaEraseDone;
  }
  if (echo_) {
    const std::uint8_t length = *echo_;
    echo_.reset();
    ++record_.echoes;
    return length;
  }
  return std::nullopt;
}

void FpgaUpdateService::note(FpgaProtocolError error) {
  ++record_.error_count;
  if (record_.errors.size() < kMaxFpgaErrors) record_.errors.push_back(error);
}

void FpgaUpdateService::take_data(std::span<const std::uint8_t> packet) {
  // A data packet while the previous one is still uncommitted notes the missing commit and drops
  // that expectation.
  if (awaiting_commit_) {
    note(FpgaProtocolError::kMissingCommit);
    awaiting_commit_.reset();
  }
  // Whatever is wrong with it, the control packet that follows is its commit.
  const std::uint8_t length = packet[kFpgaLengthOffset];
  // Set before any check, so even a refused data packet expects a commit.
  awaiting_commit_ = length;
  if (!under_way_) {
    note(FpgaProtocolError::kNotStarted);
    return;
  }
  if (length == 0) {
    note(FpgaProtocolError::kZeroLength);
    return;
  }
  if (length > kFpgaPayloadSize) {
    note(FpgaProtocolError::kLengthTooLong);
    return;
  }
  // length is at most kFpgaPayloadSize here, so the payload stays inside the packet.
  const auto payload = packet.subspan(kFpgaPayloadOffset, length);
  if (!padded(packet.subspan(kFpgaPayloadOffset + length))) note(FpgaProtocolError::kPaddingNotFf);
  ++record_.data_packets;
  std::vector<std::uint8_t>& image = record_.image;
  // A packet that would overflow the image is dropped whole, though data_packets already counted
  // it.
  if (image.size() + length > kFlashImageSize) {
    note(FpgaProtocolError::kImageOverflow);
    return;
  }
  image.insert(image.end(), payload.begin(), payload.end());
}

void FpgaUpdateService::take_control(std::uint8_t code, SteadyTime now,
                                     const FpgaServiceConfig& config, const FpgaFaults& faults) {
  // While a commit is expected, any code, even the start or finish code, is taken as that commit.
  if (awaiting_commit_) {
    if (code != *awaiting_commit_) note(FpgaProtocolError::kCommitMismatch);
    awaiting_commit_.reset();
    ++record_.commits;
    // A newer commit replaces an echo the client never read.
    if (record_.commits > faults.unechoed_commits) {
      echo_ = code;
    } else {
      echo_.reset();
    }
    return;
  }
  switch (code) {
    case kFpgaStartCode:
      start(now, config);
      break;
    case kFpgaFinishCode:
      if (!under_way_) {
        note(FpgaProtocolError::kNotStarted);
        break;
      }
      under_way_ = false;
      record_.finished = true;
      // Finishing discards an echo the client has not read.
      echo_.reset();
      break;
    default:
      note(FpgaProtocolError::kUnknownControl);
      break;
  }
}

// awaiting_commit_ is always empty here, since take_control only reaches its switch when no commit
// is pending. starts accumulates across updates, and the error list is not cleared.
void FpgaUpdateService::start(SteadyTime now, const FpgaServiceConfig& config) {
  ++record_.starts;
  record_.finished = false;
  record_.data_packets = 0;
  record_.commits = 0;
  record_.echoes = 0;
  record_.image.clear();
  // Reserves the whole flash image up front, so appends during the update need no further growth.
  record_.image.reserve(kFlashImageSize);
  under_way_ = true;
  start_ack_due_ = true;
  erase_due_ = false;
  // The erase time is measured from the start packet, not from the acknowledgement.
  erased_at_ = now + config.erase_time;
  echo_.reset();
}

}  // namespace zr::sim
