// Query replies as the instrument sends them: a bus status, a reported length and the reply
// bytes go through query_frame on a scripted bus, then the GNSS time is computed from whatever
// date and counter words the reply carried.
#include <cstdint>
#include <vector>

#include "device/device_context.hpp"
#include "device/gnss_time.hpp"
#include "device/query_reply.hpp"
#include "fuzz/fuzz_support.hpp"
#include "tests/support/recording_bus.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One context for the whole run: its channel mirror is large.
  static zr::testing::RecordingContext fixture;
  zr::testing::RecordingBus& bus = *fixture.bus;
  bus.calls.clear();

  zr::fuzz::InputCursor input(data, size);
  const std::uint8_t opcode = input.u8();
  const std::uint8_t status_choice = input.u8();
  const std::uint16_t reported = input.u16();
  zr::testing::BusReply reply;
  reply.status = status_choice < 200 ? ZR_OK : -static_cast<std::int32_t>(status_choice);
  reply.reported_length = reported < 0x8000 ? reported : -1;
  const auto bytes = input.rest();
  reply.bytes.assign(bytes.begin(), bytes.end());
  bus.query_replies.clear();
  bus.query_replies.push_back(reply);

  zr::DeviceStatus status;
  (void)fixture.context.query_frame(opcode, status);

  std::array<std::uint8_t, zr::kReplySize> raw{};
  std::copy_n(reply.bytes.begin(), std::min(reply.bytes.size(), raw.size()), raw.begin());
  zr::DeviceStatus decoded;
  zr::decode_reply(opcode, raw, decoded);
  zr::GnssTime record;
  (void)zr::compute_gnss_epoch_ns(record, decoded.gnss_datetime, decoded.gnss_counter);
  (void)zr::compute_gnss_epoch_ns(record, status.gnss_datetime, status.gnss_counter);
  return 0;
}
