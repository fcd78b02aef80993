// The exported C entry points: generator objects, and for each kind the decoding of its record,
// the plan and the delivery into the caller's buffer. Nothing thrown leaves the library.
#include <new>

#include "waveform/gen_signal_wave.h"
#include "waveform/generator_registry.hpp"
#include "waveform/iq_output.hpp"
#include "waveform/library_records.hpp"
#include "waveform/synthesisers.hpp"

namespace zr::wave {
namespace {

// Shared by every Generate* entry point: the handle and pointers are checked first, so the plan
// lambda only decodes a non-null record, and deliver then writes the Waveform into the caller's
// buffer and count; samples is passed on unchecked. noexcept together with the catch-alls keeps
// any exception inside the library as GSW_INVALID.
template <typename Plan>
std::int32_t generate(std::int32_t generator, const void* record, void* samples,
                      void* sample_count, Plan&& plan) noexcept {
  try {
    if (record == nullptr || sample_count == nullptr || !generator_alive(generator)) {
      return GSW_INVALID;
    }
    return deliver(plan(), samples, sample_count);
  } catch (const std::bad_alloc&) {
    return GSW_INVALID;
  } catch (...) {
    return GSW_INVALID;
  }
}

}  // namespace
}  // namespace zr::wave

using namespace zr;
using namespace zr::wave;

extern "C" {

GSW_API int32_t GetALGVersion(void* version) {
  // A null pointer is skipped and the call still returns GSW_OK.
  if (version != nullptr) *static_cast<uint32_t*>(version) = GSW_VERSION;
  return GSW_OK;
}

GSW_API int32_t GenSignalObjCreatSelfEncode(uint32_t model, uint32_t uid_high,
                                            uint32_t uid_low_low, uint32_t uid_low_high) {
  try {
    // The 64-bit low UID is rebuilt from its halves: low_high 0x1 and low_low 0x2 give
    // 0x0000000100000002.
    return create_generator(
        {model, uid_high, (static_cast<uint64_t>(uid_low_high) << 32) | uid_low_low});
  } catch (...) {
    return GSW_INVALID;
  }
}

GSW_API int32_t GenSignalObjRelease(int32_t generator) {
  try {
    // The registry's status is returned as it is; any exception becomes GSW_INVALID, as in create.
    return release_generator(generator);
  } catch (...) {
    return GSW_INVALID;
  }
}

GSW_API int32_t GenerateDigitalModWaveform(int32_t generator, const void* record, double rate,
                                           int32_t count, void* samples, void* sample_count) {
  // The count is the number of symbols for the digital and DSSS kinds; the other kinds take no
  // count and get their length from the record.
  return generate(generator, record, samples, sample_count,
                  [&] { return plan_digital(decode<DigitalRecord>(record), rate, count); });
}

GSW_API int32_t GenerateAmWaveform(int32_t generator, const void* record, double rate,
                                   void* samples, void* sample_count) {
  return generate(generator, record, samples, sample_count,
                  [&] { return plan_am(decode<AmRecord>(record), rate); });
}

GSW_API int32_t GenerateFmWaveform(int32_t generator, const void* record, double rate,
                                   void* samples, void* sample_count) {
  return generate(generator, record, samples, sample_count,
                  [&] { return plan_fm(decode<FmRecord>(record), rate); });
}

GSW_API int32_t GenerateDssWaveform(int32_t generator, const void* record, double rate,
                                    int32_t count, void* samples, void* sample_count) {
  // The lambda captures by reference and runs inside generate's try, so errors in decoding and
  // planning both end as GSW_INVALID.
  return generate(generator, record, samples, sample_count,
                  [&] { return plan_dsss(decode<DsssRecord>(record), rate, count); });
}

GSW_API int32_t GeneratePulseWaveform(int32_t generator, const void* record, double rate,
                                      void* samples, void* sample_count) {
  return generate(generator, record, samples, sample_count,
                  [&] { return plan_pulse(decode<PulseRecord>(record), rate); });
}

GSW_API int32_t GenerateMultitoneWaveform(int32_t generator, const void* record, double rate,
                                          void* samples, void* sample_count) {
  return generate(generator, record, samples, sample_count,
                  [&] { return plan_multitone(decode<MultitoneRecord>(record), rate); });
}

GSW_API int32_t GenerateStepSweepWaveform(int32_t generator, const void* record, double rate,
                                          void* samples, void* sample_count) {
  return generate(generator, record, samples, sample_count,
                  [&] { return plan_step_sweep(decode<StepSweepRecord>(record), rate); });
}

GSW_API int32_t GenerateRampSweepWaveform(int32_t generator, const void* record, double rate,
                                          void* samples, void* sample_count) {
  return generate(generator, record, samples, sample_count,
                  [&] { return plan_ramp_sweep(decode<RampSweepRecord>(record), rate); });
}

GSW_API int32_t GenerateOFDMWaveform(int32_t generator, const void* record, double rate,
                                     void* samples, void* sample_count) {
  return generate(generator, record, samples, sample_count,
                  [&] { return plan_ofdm(decode<OfdmRecord>(record), rate); });
}

GSW_API int32_t GenerateAWGNWaveform(int32_t generator, const void* record, double rate,
                                     void* samples, void* sample_count) {
  return generate(generator, record, samples, sample_count,
                  [&] { return plan_awgn(decode<AwgnRecord>(record), rate); });
}

}  // extern "C"
