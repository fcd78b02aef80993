/*
 * Tells which calibration opcodes get an acknowledgement and sets when the MCU is ready again
 * after taking a frame.
 */
#include "sim/mcu_readiness.hpp"

#include "protocol/opcodes.hpp"

namespace zr::sim {

bool is_acknowledged_calibration_frame(std::uint8_t opcode) {
  switch (opcode) {
    case kOpCalStrategyTable:
    case kOpCalRfHeader:
    case kOpCalRfData:
    case kOpCalIqHeader:
    case kOpCalIqData:
    case kOpCalFreqTable:
      return true;
    default:
      return false;
  }
}

void McuReadiness::frame_taken(SteadyTime now, std::chrono::milliseconds delay,
                               bool never_ready) {
  // SteadyTime::max() keeps ready_at_ always in the future, so the MCU never becomes ready.
  ready_at_ = never_ready ? SteadyTime::max() : now + delay;
}

}  // namespace zr::sim
