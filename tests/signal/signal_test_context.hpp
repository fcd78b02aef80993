#pragma once
// A one-channel device on a recording bus, reached through the exported calls exactly as a caller
// would (device handle variable, channel handle), on a fake clock.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/frame_checksum.hpp"
#include "tests/support/frame_sequence.hpp"
#include "tests/support/recording_bus.hpp"
#include "tests/support/sealed_frame.hpp"
#include "zr_api.h"

namespace zr::testing {

class SignalTestContext {
 public:
  SignalTestContext() : scoped_clock(clock) {}

  // The opcodes of the command frames and the stream calls, in order.
  std::vector<int> sequence() const { return opcode_sequence(bus); }

  // Marks the channel running, as an accepted channel_start would, without bus traffic.
  void mark_running() { rc.context.live_channel(0).running = 1; }

  FakeClock clock;
  ScopedClock scoped_clock;
  RecordingContext rc;
  RecordingBus& bus = *rc.bus;
  DeviceContext& context = rc.context;
  DeviceContext* device = &rc.context;  // the caller's handle variable
  ChannelHandle channel{&device, 0};
};

// A channel-list frame naming channel 0 only, with per-channel bytes from offset 42.
inline std::vector<std::uint8_t> list_frame(std::uint8_t opcode,
                                            std::initializer_list<std::uint8_t> values = {}) {
  return sealed(opcode, [&](CommandFrame& frame) {
    set_frame_i16(frame, kListCountOffset, 1);
    set_frame_i16(frame, kListIndexOffset, 0);
    std::size_t at = kListValueOffset;
    for (const std::uint8_t value : values) set_frame_u8(frame, at++, value);
  });
}

}  // namespace zr::testing
