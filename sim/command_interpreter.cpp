/*
 * Dispatches the frames written to the simulated instrument. The static check only classifies a
 * frame by size, opcode and checksum; take_write then routes a valid write by opcode to the
 * calibration store, waveform memory, playback lists or channel model, and answer_query builds a
 * fixed-size reply from the configuration, the readiness state and the injected faults. Table
 * pages requested by a write are queued in read_out for the client's later reads.
 */
#include "sim/command_interpreter.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "protocol/command_fields.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/fpga_packet.hpp"
#include "protocol/frame_checksum.hpp"
#include "protocol/opcodes.hpp"
#include "sim/query_replies.hpp"
#include "sim/stored_table.hpp"

namespace zr::sim {
// channels_ is built from config_.channel_count after config has been moved from, which works
// because config_ is declared before channels_ and members initialize in declaration order.
CommandInterpreter::CommandInterpreter(InstrumentConfig config)
    : config_(std::move(config)), clock_(&real_clock()), channels_(config_.channel_count) {}

void CommandInterpreter::set_config(InstrumentConfig config) {
  config_ = std::move(config);
  channels_.set_channel_count(config_.channel_count);
  // Restarts the 0x16 query count, so ready_after_queries counts from the new configuration.
  readiness_queries_ = 0;
}

FrameVerdict CommandInterpreter::check(std::span<const std::uint8_t> frame) {
  FrameVerdict verdict;
  // An empty frame gives opcode 0 and stays unchecked.
  if (frame.empty()) return verdict;
  verdict.opcode = frame[0];
  // Remote-update packets of the FPGA service share the write path but carry no checksum.
  if (frame.size() != kFrameSize || verdict.opcode == kFpgaDataMarker ||
      verdict.opcode == kFpgaControlMarker) {
    return verdict;
  }
  CommandFrame copy;
  std::copy(frame.begin(), frame.end(), copy.bytes.begin());
  const bool sound = frame_checksum(copy) == load_u32(copy.data() + kChecksumOffset);
  verdict.check = sound ? FrameCheck::kValid : FrameCheck::kBadChecksum;
  return verdict;
}

std::optional<FrameFault> CommandInterpreter::take_write(std::span<const std::uint8_t> frame,
                                                         std::deque<std::uint8_t>& read_out) {
  const std::uint8_t opcode = frame[0];
  // These frames also pass the current time, ready_delay and the never_ready fault to the
  // readiness model, and return before the switch, so they never reach the channel model.
  if (is_acknowledged_calibration_frame(opcode)) {
    calibration_.take(frame);
    readiness_.frame_taken(clock_->now(), config_.ready_delay, faults_.never_ready);
    return std::nullopt;
  }
  switch (opcode) {
    case kOpReadTable:
      serve_table_page(frame, read_out);
      break;
    // The direction frame is stored without touching the readiness model.
    case kOpCalDownloadDirection:
      calibration_.take(frame);
      break;
    case kOpClearWaveform:
      waveform_.clear();
      break;
    case kOpDownloadWaveform:
      waveform_.announce_download();
      break;
    case kOpConfigPlayback: {
      // The channel is checked here because the playback lists are handed only the index.
      const std::int16_t channel = load_i16(frame.data() + kChannelOffset);
      if (!channels_.valid_channel(channel)) return FrameFault::kChannelIndex;
      return playback_.take_page(frame, channel);
    }
    default:
      if (ChannelModel::handles(opcode)) return channels_.take(frame);
      // Commands without a modelled effect yet are taken silently, as the instrument would.
      break;
  }
  return std::nullopt;
}

bool CommandInterpreter::answer_query(std::span<const std::uint8_t> frame, std::uint32_t room,
                                      std::vector<std::uint8_t>& reply) {
  const std::uint8_t opcode = frame[0];
  if (!faults_.answers(opcode)) return false;
  bool loaded = true;
  if (opcode == kOpQueryReady) {
    // Saturates rather than wrapping to 0, which would report the calibrations unloaded again.
    if (readiness_queries_ < UINT32_MAX) ++readiness_queries_;
    // With ready_after_queries 3, the first two 0x16 queries report both calibrations unloaded and
    // the third onward loaded; other query opcodes keep loaded true.
    loaded = readiness_queries_ >= config_.ready_after_queries;
  }
  const ReadyFlags flags{.iq_cal_loaded = loaded && config_.iq_cal_loaded,
                         .mcu_ready = readiness_.ready(clock_->now()),
                         .rf_cal_loaded = loaded && config_.rf_cal_loaded};
  std::array<std::uint8_t, kReplySize> block{};
  // Opcodes without a modelled reply (the MCU bootloaders, for now) get zeros.
  encode_query_reply(opcode, config_, flags, block);
  // The reply is cut to room; a room of 0 appends nothing yet still counts as answered.
  const std::size_t count = std::min<std::size_t>(room, block.size());
  reply.insert(reply.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
  return true;
}

void CommandInterpreter::serve_table_page(std::span<const std::uint8_t> frame,
                                          std::deque<std::uint8_t>& read_out) {
  const std::uint8_t kind = frame[fields::table_request::kKind];
  const std::uint16_t index = load_u16(frame.data() + fields::table_request::kIndex);
  const std::uint16_t page = load_u16(frame.data() + fields::table_request::kPage);
  const std::vector<std::uint8_t> bytes =
      encode_table_page(find_table(config_.tables, kind, index), page);
  // A page that would push the queue past the bound is dropped whole rather than queued in part,
  // and the write itself still succeeds.
  if (read_out.size() + bytes.size() > kMaxPendingReadBytes) return;
  read_out.insert(read_out.end(), bytes.begin(), bytes.end());
}

}  // namespace zr::sim
