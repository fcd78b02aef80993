#pragma once
// Shared by the firmware suites: image files written into a private temporary folder, and a
// recording context on a fake clock with the console captured.
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "tests/support/pattern_bytes.hpp"
#include "tests/support/recording_bus.hpp"
#include "tests/support/temp_folder.hpp"

namespace zr::testing {

// A recording context, a fake clock that moves a little on every reading and the console
// captured, as every firmware test needs them.
struct FirmwareFixture {
  FirmwareFixture() : installed_clock(clock), installed_console(console_text) {}

  RecordingBus& bus() { return *recording.bus; }
  DeviceContext& context() { return recording.context; }
  std::string transcript() const { return console_text.str(); }

  FakeClock clock{std::chrono::microseconds{1}};
  ScopedClock installed_clock;
  std::ostringstream console_text;
  ScopedConsole installed_console;
  TempFolder folder{"zr-fw"};
  RecordingContext recording;
};

inline BusReply reply_bytes(std::vector<std::uint8_t> bytes, std::int32_t status = ZR_OK) {
  BusReply reply;
  reply.status = status;
  reply.bytes = std::move(bytes);
  return reply;
}

// A read that timed out: nothing moved.
inline BusReply silent_reply() { return reply_bytes({}, ZR_BUS_ETH_NO_REPLY); }

}  // namespace zr::testing
