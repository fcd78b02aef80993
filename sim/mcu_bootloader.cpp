/*
 * Acts as one MCU's bootloader for the simulator, taking sealed frames one at a time and keeping
 * an update record of commands, image bytes and protocol errors. A begin resets the record, erase
 * and data check that the steps came in order, and finish closes the update. Faults decide whether
 * each step is acknowledged; a withheld erase acknowledgement is released later through take_read
 * as the client keeps reading.
 */
#include "sim/mcu_bootloader.hpp"

#include <algorithm>

#include "protocol/command_frame.hpp"
#include "protocol/mcu_frame.hpp"
#include "protocol/opcodes.hpp"
#include "sim/sim_text.hpp"

namespace zr::sim {
namespace {

// True for an empty span as well, so an empty reserved area never counts as an error.
bool zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::string_view describe(McuProtocolError error) {
  switch (error) {
    case McuProtocolError::kUnknownCommand: return text::kMcuUnknownCommand;
    case McuProtocolError::kNotBegun: return text::kMcuNotBegun;
    case McuProtocolError::kNotErased: return text::kMcuNotErased;
    case McuProtocolError::kReservedNotZero: return text::kMcuReservedNotZero;
    case McuProtocolError::kImageOverflow: return text::kMcuImageOverflow;
  }
  // Reached only for a value outside the enumerators; gives an empty view.
  return {};
}

bool McuBootloader::take(std::span<const std::uint8_t> frame, const McuFaults& faults) {
  if (frame.size() != kFrameSize) return false;  // the model passes sealed frames only
  const std::uint8_t command = frame[kMcuCommandOffset];
  // Reset before the command is logged, so a new update's command list starts with its begin.
  if (command == kMcuBegin) begin();
  if (record_.commands.size() < kMaxMcuCommands) record_.commands.push_back(command);
  const auto payload_end = kMcuPayloadOffset + kMcuPieceSize;
  if (!zero(frame.subspan(kMcuCommandOffset + 1, kMcuPayloadOffset - kMcuCommandOffset - 1)) ||
      !zero(frame.subspan(payload_end, kChecksumOffset - payload_end))) {
    note(McuProtocolError::kReservedNotZero);
  }
  switch (command) {
    case kMcuBegin:
      return !faults.no_begin_ack;
    case kMcuErase:
      if (!begun_) note(McuProtocolError::kNotBegun);
      record_.erased = true;
      if (faults.no_erase_ack) return false;
      // With late_erase_ack_read at 3, take_read returns false on reads 1 and 2 and true on read
      // 3.
      if (faults.late_erase_ack_read != 0) {
        erase_ack_withheld_ = true;
        reads_since_erase_ = 0;
        return false;
      }
      return true;
    case kMcuData: {
      if (!begun_) {
        note(McuProtocolError::kNotBegun);
      } else if (!record_.erased) {
        note(McuProtocolError::kNotErased);
      }
      ++record_.data_frames;
      std::vector<std::uint8_t>& image = record_.image;
      // An overflowing piece is dropped, but the frame is still counted and acknowledged as the
      // faults decide.
      if (image.size() + kMcuPieceSize > kMaxMcuImage) {
        note(McuProtocolError::kImageOverflow);
      } else {
        const auto piece = frame.subspan(kMcuPayloadOffset, kMcuPieceSize);
        image.insert(image.end(), piece.begin(), piece.end());
      }
      return !faults.no_data_ack;
    }
    case kMcuFinish:
      if (!begun_) note(McuProtocolError::kNotBegun);
      record_.finished = true;
      begun_ = false;
      erase_ack_withheld_ = false;
      return !faults.no_finish_ack;
    default:
      note(McuProtocolError::kUnknownCommand);
      return false;
  }
}

bool McuBootloader::take_read(const McuFaults& faults) {
  if (!erase_ack_withheld_) return false;
  // Counts only while an acknowledgement is withheld and returns true just once, then stops
  // counting.
  if (++reads_since_erase_ < faults.late_erase_ack_read) return false;
  erase_ack_withheld_ = false;
  return true;
}

void McuBootloader::note(McuProtocolError error) {
  // Every error is counted even after the stored list is full.
  ++record_.error_count;
  if (record_.errors.size() < kMaxMcuErrors) record_.errors.push_back(error);
}

void McuBootloader::begin() {
  ++record_.begins;
  begun_ = true;
  record_.erased = false;
  record_.finished = false;
  record_.data_frames = 0;
  record_.commands.clear();
  record_.image.clear();
  erase_ack_withheld_ = false;
}

}  // namespace zr::sim
