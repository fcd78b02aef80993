#pragma once
// Planning of the ten kinds: each checks its parameters at the given rate, fixes the length and
// returns the renderer. Nothing is synthesised until the renderer runs.
#include <cstdint>

#include "waveform/library_records.hpp"
#include "waveform/waveform.hpp"

namespace zr::wave {

Waveform plan_digital(const DigitalRecord& spec, double rate, std::int32_t symbols);
Waveform plan_am(const AmRecord& spec, double rate);
Waveform plan_fm(const FmRecord& spec, double rate);
Waveform plan_dsss(const DsssRecord& spec, double rate, std::int32_t symbols);
Waveform plan_pulse(const PulseRecord& spec, double rate);
Waveform plan_multitone(const MultitoneRecord& spec, double rate);
Waveform plan_step_sweep(const StepSweepRecord& spec, double rate);
Waveform plan_ramp_sweep(const RampSweepRecord& spec, double rate);
Waveform plan_ofdm(const OfdmRecord& spec, double rate);
Waveform plan_awgn(const AwgnRecord& spec, double rate);

}  // namespace zr::wave
