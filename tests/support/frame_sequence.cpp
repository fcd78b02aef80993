/*
 * These functions turn what an instrument received into the compact forms tests compare against.
 * From the in-process model they read the frame records and events, and from a recording bus they
 * read the calls. Both sources produce the same shapes, either route and opcode pairs or opcode
 * lists with stream marks, so one expected list can be checked against either transport.
 */
#include "tests/support/frame_sequence.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace zr::testing {

std::ostream& operator<<(std::ostream& out, const SeenFrame& seen) {
  // int{} makes the opcode print as a number rather than a character, and the stream is switched
  // back to decimal afterwards. For example, a write of opcode 0x39 prints as W39.
  return out << seen.route << std::hex << int{seen.opcode} << std::dec;
}

std::vector<SeenFrame> seen_frames(const sim::InstrumentModel& model) {
  std::vector<SeenFrame> seen;
  for (const sim::FrameRecord& r : model.frame_records()) {
    // Any route other than kWrite reads as a query.
    seen.push_back({r.route == sim::FrameRoute::kWrite ? 'W' : 'Q', r.opcode});
  }
  return seen;
}

std::vector<SeenFrame> seen_frames(const RecordingBus& bus) {
  std::vector<SeenFrame> seen;
  for (const RecordingBus::Call& call : bus.calls) {
    // at(0) throws when a call sent nothing, whereas opcode_sequence gives -1 for such a call.
    seen.push_back({call.kind == RecordingBus::Kind::kQuery ? 'Q' : 'W', call.out.at(0)});
  }
  return seen;
}

std::vector<SeenFrame> joined(const std::vector<std::vector<SeenFrame>>& parts) {
  std::vector<SeenFrame> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<int> opcode_sequence(const sim::InstrumentModel& model) {
  std::vector<int> out;
  for (const sim::ModelEvent& event : model.events()) {
    // The marks are above 0xFF, so they cannot be mistaken for an opcode byte.
    if (event.kind == sim::EventKind::kStreamStop) {
      out.push_back(kStreamStopMark);
    } else if (event.kind == sim::EventKind::kTransferFrame) {
      out.push_back(kSamplesMark);
    } else {
      out.push_back(event.opcode);
    }
  }
  return out;
}

std::vector<int> opcode_sequence(const RecordingBus& bus) {
  std::vector<int> out;
  for (const RecordingBus::Call& call : bus.calls) {
    if (call.kind == RecordingBus::Kind::kStreamStop) {
      out.push_back(kStreamStopMark);
    } else if (call.kind == RecordingBus::Kind::kStreamWrite) {
      out.push_back(kSamplesMark);
    } else {
      out.push_back(call.out.empty() ? -1 : call.out[0]);
    }
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> received_frames(const sim::InstrumentModel& model) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const sim::FrameRecord& r : model.frame_records()) out.push_back(r.bytes);
  return out;
}

std::vector<std::vector<std::uint8_t>> written_frames(const sim::InstrumentModel& model) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const sim::FrameRecord& r : model.frame_records()) {
    if (r.route == sim::FrameRoute::kWrite) out.push_back(r.bytes);
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> received_frames(const sim::InstrumentModel& model,
                                                       std::uint8_t opcode) {
  std::vector<std::vector<std::uint8_t>> frames;
  for (const sim::FrameRecord& r : model.frame_records()) {
    if (r.opcode == opcode) {
      // This is a non-fatal check: a bad checksum fails the test, but the frame is still returned.
      EXPECT_EQ(r.check, sim::FrameCheck::kValid);
      frames.push_back(r.bytes);
    }
  }
  return frames;
}

}  // namespace zr::testing
