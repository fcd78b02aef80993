#pragma once
// What an instrument was sent, in order, as tests compare it: the route and opcode of each command
// frame, or the opcodes with markers for the stream calls, read from the in-process simulator's
// records or from a recording bus.
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "sim/instrument_model.hpp"
#include "tests/support/recording_bus.hpp"

namespace zr::testing {

// A command frame as the instrument saw it: 'W' for a write, 'Q' for a query, then the opcode.
struct SeenFrame {
  char route;
  std::uint8_t opcode;
  bool operator==(const SeenFrame&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SeenFrame& seen);

std::vector<SeenFrame> seen_frames(const sim::InstrumentModel& model);
// Every call of the bus, a query as 'Q' and any other call as 'W', with byte 0 of what it sent.
std::vector<SeenFrame> seen_frames(const RecordingBus& bus);

// The parts one after the other.
std::vector<SeenFrame> joined(const std::vector<std::vector<SeenFrame>>& parts);

// In an opcode sequence, where the stream path was reset and where samples went out (a sample
// transfer frame, or a stream write on a recording bus); outside the opcodes' byte range.
inline constexpr int kStreamStopMark = 0x100;
inline constexpr int kSamplesMark = 0x101;

// The opcodes of the command frames and the stream marks, in arrival order.
std::vector<int> opcode_sequence(const sim::InstrumentModel& model);
// The same for a recording bus; a call that sent nothing reads -1.
std::vector<int> opcode_sequence(const RecordingBus& bus);

// The bytes of every command frame received, in order.
std::vector<std::vector<std::uint8_t>> received_frames(const sim::InstrumentModel& model);
// The bytes of the command frames written (not queried), in order.
std::vector<std::vector<std::uint8_t>> written_frames(const sim::InstrumentModel& model);
// The bytes of the frames of one opcode, each of which must carry a valid checksum.
std::vector<std::vector<std::uint8_t>> received_frames(const sim::InstrumentModel& model,
                                                       std::uint8_t opcode);

}  // namespace zr::testing
