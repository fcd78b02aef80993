#pragma once
// The waveform library's record of each kind, built from the caller's corrected record. The
// accepted (last generated) set of each kind is kept in this form so that an over-budget call
// regenerates exactly what was generated before.
#include "waveform/library_records.hpp"
#include "zr_api.h"

namespace zr {

DigitalRecord library_record(const DigitalModParams& params);
AmRecord library_record(const AmParams& params);
FmRecord library_record(const FmParams& params);
DsssRecord library_record(const DsssParams& params);
PulseRecord library_record(const PulseParams& params);
MultitoneRecord library_record(const MultitoneParams& params);
StepSweepRecord library_record(const StepSweepParams& params);
RampSweepRecord library_record(const RampSweepParams& params);
OfdmRecord library_record(const OfdmParams& params);
AwgnRecord library_record(const AwgnParams& params);

}  // namespace zr
