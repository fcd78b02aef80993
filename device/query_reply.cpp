/*
 * Copies the fields of one fixed-size query reply into DeviceStatus, choosing the field layout by
 * the query opcode. Offsets come from protocol/query_replies.hpp, and multi-byte values are read
 * through the load helpers. query_frame calls this after each successful bus query and then adds
 * what needs context state, such as the cached identity and the GNSS epoch.
 */
#include "device/query_reply.hpp"

#include <algorithm>

#include "protocol/opcodes.hpp"
#include "protocol/query_replies.hpp"

namespace zr {

void decode_reply(std::uint8_t opcode, std::span<const std::uint8_t, kReplySize> reply,
                  DeviceStatus& status) {
  const std::uint8_t* r = reply.data();
  switch (opcode) {
    case kOpQueryReady:
      status.iq_cal_loaded = r[reply::ready::kIqCalLoaded];
      status.mcu_ready = r[reply::ready::kMcuReady];
      status.rf_cal_loaded = r[reply::ready::kRfCalLoaded];
      break;
    case kOpQueryIdentity:
      status.uid_low = load_u64(r + reply::identity::kUidLow);
      status.model = load_u16(r + reply::identity::kModel);
      status.info_word = load_u16(r + reply::identity::kInfoWord);
      status.mcu_version = load_u32(r + reply::identity::kMcuVersion);
      status.fpga_version = load_u32(r + reply::identity::kFpgaVersion);
      status.aux1 = load_u32(r + reply::identity::kAux1);
      status.aux2 = load_u32(r + reply::identity::kAux2);
      status.aux3 = load_u32(r + reply::identity::kAux3);
      status.uid_high = load_u32(r + reply::identity::kUidHigh);
      break;
    case kOpQueryTemperature:
      status.temperature_raw = load_i16(r + reply::temperature::kRaw);
      break;
    case kOpQueryGnss:
      status.gnss_value1 = load_f32(r + reply::gnss::kValue1);
      status.gnss_value2 = load_f32(r + reply::gnss::kValue2);
      // The fix state sits in the upper bits of its byte; shifting right by kFixShift drops the
      // bits below it.
      status.gnss_fix = static_cast<std::uint8_t>(r[reply::gnss::kFix] >> reply::gnss::kFixShift);
      // The third GNSS value arrives as an unsigned 16-bit integer and is stored as a float, so
      // every value from 0 to 65535 stays exact.
      status.gnss_value3 = static_cast<float>(load_u16(r + reply::gnss::kValue3));
      status.gnss_b1 = r[reply::gnss::kB1];
      status.gnss_b3 = r[reply::gnss::kB3];
      status.gnss_b4 = r[reply::gnss::kB4];
      status.gnss_b2 = r[reply::gnss::kB2];
      status.gnss_datetime = load_u64(r + reply::gnss::kDateTime);
      status.gnss_counter = load_u32(r + reply::gnss::kCounter);
      break;
    case kOpQueryClockMonitor:
      status.monitor_count = load_u64(r + reply::clock_monitor::kCount);
      status.monitor_edges = load_u16(r + reply::clock_monitor::kEdges);
      break;
    case kOpQuerySupply:
      // Copies as many bytes as status.supply holds, starting at offset kBytes.
      std::copy_n(r + reply::supply::kBytes, status.supply.size(), status.supply.begin());
      break;
    case kOpQueryClock:
      status.clock_source = r[reply::clock::kSource];
      status.clock_frequency = load_f64(r + reply::clock::kFrequency);
      status.clock_output = r[reply::clock::kOutput];
      break;
    // Any other opcode touches no field of status.
    default:
      break;
  }
}

}  // namespace zr
