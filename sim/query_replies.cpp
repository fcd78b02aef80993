/*
 * Fills the fixed-size reply of a query opcode from the instrument configuration and the readiness
 * flags. Each value is written at its offset in the reply layout, and every other byte stays zero.
 */
#include "sim/query_replies.hpp"

#include <algorithm>

#include "protocol/opcodes.hpp"
#include "protocol/query_replies.hpp"

namespace zr::sim {

bool encode_query_reply(std::uint8_t opcode, const InstrumentConfig& config, ReadyFlags flags,
                        std::span<std::uint8_t, kReplySize> reply) {
  // Zeroing first makes any byte a case leaves unwritten read as zero, and it also zeroes the
  // whole reply for an unknown opcode.
  std::fill(reply.begin(), reply.end(), 0);
  std::uint8_t* r = reply.data();
  switch (opcode) {
    case kOpQueryReady:
      // Each flag becomes one byte holding 1 or 0.
      r[reply::ready::kIqCalLoaded] = flags.iq_cal_loaded ? 1 : 0;
      r[reply::ready::kMcuReady] = flags.mcu_ready ? 1 : 0;
      r[reply::ready::kRfCalLoaded] = flags.rf_cal_loaded ? 1 : 0;
      return true;
    case kOpQueryIdentity: {
      const InstrumentIdentity& id = config.identity;
      store_u64(r + reply::identity::kUidLow, id.uid_low);
      store_u16(r + reply::identity::kModel, id.model);
      store_u16(r + reply::identity::kInfoWord, id.info_word);
      store_u32(r + reply::identity::kMcuVersion, id.mcu_version);
      store_u32(r + reply::identity::kFpgaVersion, id.fpga_version);
      store_u32(r + reply::identity::kAux1, id.aux1);
      store_u32(r + reply::identity::kAux2, id.aux2);
      store_u32(r + reply::identity::kAux3, id.aux3);
      store_u32(r + reply::identity::kUidHigh, id.uid_high);
      return true;
    }
    case kOpQueryTemperature:
      // The cast keeps only the low 16 bits, that is, the value modulo 65536. A negative 16-bit
      // value keeps its bit pattern.
      store_u16(r + reply::temperature::kRaw, static_cast<std::uint16_t>(config.temperature_raw));
      return true;
    case kOpQueryGnss: {
      const GnssReading& gnss = config.gnss;
      store_f32(r + reply::gnss::kValue1, gnss.value1);
      store_f32(r + reply::gnss::kValue2, gnss.value2);
      // The shifted value is cut to 8 bits, so any fix bits moved past bit 7 are lost.
      r[reply::gnss::kFix] = static_cast<std::uint8_t>(gnss.fix << reply::gnss::kFixShift);
      store_u16(r + reply::gnss::kValue3, gnss.value3);
      // The stores go in the order b1, b3, b4, b2. The positions come from the layout constants,
      // not from this order.
      r[reply::gnss::kB1] = gnss.b1;
      r[reply::gnss::kB3] = gnss.b3;
      r[reply::gnss::kB4] = gnss.b4;
      r[reply::gnss::kB2] = gnss.b2;
      store_u64(r + reply::gnss::kDateTime, gnss.datetime);
      store_u32(r + reply::gnss::kCounter, gnss.counter);
      return true;
    }
    case kOpQueryClockMonitor:
      store_u64(r + reply::clock_monitor::kCount, config.clock_monitor.count);
      store_u16(r + reply::clock_monitor::kEdges, config.clock_monitor.edges);
      return true;
    case kOpQuerySupply:
      // Every byte of config.supply is copied from kBytes on, so the reply must have room for all
      // of them past that offset.
      std::copy(config.supply.begin(), config.supply.end(), r + reply::supply::kBytes);
      return true;
    case kOpQueryClock:
      r[reply::clock::kSource] = config.clock.source;
      // The frequency goes out as a 64-bit float, between the two single-byte fields.
      store_f64(r + reply::clock::kFrequency, config.clock.frequency);
      r[reply::clock::kOutput] = config.clock.output;
      return true;
    default:
      return false;
  }
}

}  // namespace zr::sim
