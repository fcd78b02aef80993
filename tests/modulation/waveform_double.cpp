// A stand-in for libgenSignalWave.so: records each call and answers what the test set. Built as
// a full double; with WAVEFORM_DOUBLE_WITHOUT_GENERATORS, as one that exports no Generate* entry
// points; with WAVEFORM_DOUBLE_WITHOUT_CREATE, as one that does not export the entry point that
// creates the generator object.
#include "tests/modulation/waveform_double.hpp"

#include <cstring>

using zr::testing::DoubleCall;
using zr::testing::DoubleControl;

namespace {

// A function-local static, so every exported entry point and waveform_double_control() share one
// state object per loaded copy of the library, built on first use.
DoubleControl& control() {
  static DoubleControl state;
  return state;
}

// Only the generator entry points call this, so the attribute keeps the build quiet when
// WAVEFORM_DOUBLE_WITHOUT_GENERATORS removes them; the result is whatever generate_result holds at
// the moment of the call.
[[maybe_unused]] std::int32_t record_call(const char* entry, std::int32_t generator,
                                          const void* record, std::size_t size, double rate,
                                          std::int32_t count, void* output, void* output_size) {
  DoubleCall call;
  call.entry = entry;
  call.generator = generator;
  const auto* bytes = static_cast<const std::uint8_t*>(record);
  // Takes a copy of exactly size bytes, the fixed size given by the entry point's macro, so the
  // test can inspect the record after the caller's buffer is gone.
  call.record.assign(bytes, bytes + size);
  call.rate = rate;
  call.count = count;
  call.output = output;
  call.output_size = output_size;
  // Calls pile up in arrival order and nothing here clears them; DoubleControl::reset() is the way
  // back to an empty list.
  control().calls.push_back(std::move(call));
  return control().generate_result;
}

}  // namespace

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

// The test finds this by symbol name and gets a pointer to the same static that the other entry
// points write.
DOUBLE_EXPORT DoubleControl* waveform_double_control() { return &control(); }

// Keeps the pointer without writing through it, counts the call and always reports 0.
DOUBLE_EXPORT std::int32_t GetALGVersion(void* version) {
  control().version_argument = version;
  ++control().version_calls;
  return 0;
}

#ifndef WAVEFORM_DOUBLE_WITHOUT_CREATE
DOUBLE_EXPORT std::int32_t GenSignalObjCreatSelfEncode(std::uint32_t a, std::uint32_t b,
                                                       std::uint32_t c, std::uint32_t d) {
  // Packs the four arguments in order so a single memcpy fills create_arguments; sizeof args is 16
  // bytes, the size of that uint32_t[4] field.
  const std::uint32_t args[4] = {a, b, c, d};
  std::memcpy(control().create_arguments, args, sizeof args);
  ++control().create_calls;
  return control().create_result;
}
#endif

// Release only remembers the most recent generator and keeps no count, so two releases leave just
// the second one visible.
DOUBLE_EXPORT std::int32_t GenSignalObjRelease(std::int32_t generator) {
  control().released_generator = generator;
  return control().release_result;
}

#ifndef WAVEFORM_DOUBLE_WITHOUT_GENERATORS

// #name turns the entry's own name into the recorded entry string; count is recorded as 0 for
// these uncounted entries.
#define DOUBLE_GENERATOR(name, size)                                                       \
  DOUBLE_EXPORT std::int32_t name(std::int32_t generator, const void* record, double rate, \
                                  void* output, void* output_size) {                       \
    return record_call(#name, generator, record, size, rate, 0, output, output_size);      \
  }
// Same as DOUBLE_GENERATOR except that the caller's count is passed through into the record.
#define DOUBLE_COUNTED_GENERATOR(name, size)                                               \
  DOUBLE_EXPORT std::int32_t name(std::int32_t generator, const void* record, double rate, \
                                  std::int32_t count, void* output, void* output_size) {   \
    return record_call(#name, generator, record, size, rate, count, output, output_size);  \
  }

// The second macro argument is how many bytes of the record argument each entry copies into
// DoubleCall::record.
DOUBLE_COUNTED_GENERATOR(GenerateDigitalModWaveform, 48)
DOUBLE_GENERATOR(GenerateAmWaveform, 20)
DOUBLE_GENERATOR(GenerateFmWaveform, 20)
DOUBLE_COUNTED_GENERATOR(GenerateDssWaveform, 40)
DOUBLE_GENERATOR(GeneratePulseWaveform, 16)
DOUBLE_GENERATOR(GenerateMultitoneWaveform, 20)
DOUBLE_GENERATOR(GenerateStepSweepWaveform, 28)
DOUBLE_GENERATOR(GenerateRampSweepWaveform, 24)
DOUBLE_GENERATOR(GenerateOFDMWaveform, 38)
DOUBLE_GENERATOR(GenerateAWGNWaveform, 16)

#endif
