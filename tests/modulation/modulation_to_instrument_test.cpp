// From parameters to the instrument's waveform memory: open the simulated instrument, configure
// each kind, have the real waveform library synthesise it, download or stream the samples and
// compare what the instrument stored with what was generated, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "modulation/waveform_binding.hpp"
#include "platform/clock.hpp"
#include "protocol/waveform_memory_layout.hpp"
#include "sim/instrument_model.hpp"
#include "sim/network_service.hpp"
#include "tests/support/loopback_instrument.hpp"
#include "zr_api.h"

using namespace std::chrono_literals;

namespace zr {
namespace {

// Small enough that every kind stays far below the sample budget and downloads quickly.
struct KindCase {
  // Matched exactly by kind_named and shown by SCOPED_TRACE, so each name must be unique and
  // spelled as the tests look it up.
  const char* name;
  // Passed unchanged as the count argument of every mod_generate_stream call made for this kind;
  // zero for the rest.
  std::int32_t symbol_count;  // the digital and spread-spectrum kinds only
  // Runs init, then any overrides, then config on the given context, and returns config's status,
  // which generate asserts is ZR_OK.
  std::function<std::int32_t(DeviceContext**)> configure;
};

// Builds a fresh list on each call. Each lambda zero-initialises its record, lets init fill the
// defaults and then changes only the fields that keep the waveform small.
std::vector<KindCase> kinds() {
  return {
      {"Digital", 1000,
       [](DeviceContext** d) {
         DigitalModParams p{};
         mod_init_digitalmod(d, &p);
         // The same record serves as both the input and the output of config.
         return mod_config_digitalmod(d, &p, &p);
       }},
      {"Am", 0,
       [](DeviceContext** d) {
         AmParams p{};
         mod_init_am(d, &p);
         p.mod_frequency = 1e5;
         p.depth = 50;
         return mod_config_am(d, &p, &p);
       }},
      {"Fm", 0,
       [](DeviceContext** d) {
         FmParams p{};
         mod_init_fm(d, &p);
         p.mod_frequency = 1e5;
         p.deviation = 1e6;
         return mod_config_fm(d, &p, &p);
       }},
      {"Dsss", 10,
       [](DeviceContext** d) {
         DsssParams p{};
         mod_init_dsss(d, &p);
         return mod_config_dsss(d, &p, &p);
       }},
      {"Pulse", 0,
       [](DeviceContext** d) {
         PulseParams p{};
         mod_init_pulse(d, &p);
         p.width = 1e-6;
         p.period = 1e-5;
         return mod_config_pulse(d, &p, &p);
       }},
      {"Multitone", 0,
       [](DeviceContext** d) {
         MultitoneParams p{};
         mod_init_multitone(d, &p);
         return mod_config_multitone(d, &p, &p);
       }},
      {"StepSweep", 0,
       [](DeviceContext** d) {
         StepSweepParams p{};
         mod_init_stepsweep(d, &p);
         p.span = 1e6;
         p.points = 11;
         p.dwell = 1e-5;
         return mod_config_stepsweep(d, &p, &p);
       }},
      {"RampSweep", 0,
       [](DeviceContext** d) {
         RampSweepParams p{};
         mod_init_rampsweep(d, &p);
         p.span = 1e6;
         p.sub_time = 1e-4;
         p.sweep_time = 1e-4;
         return mod_config_rampsweep(d, &p, &p);
       }},
      {"Ofdm", 0,
       [](DeviceContext** d) {
         OfdmParams p{};
         mod_init_ofdm(d, &p);
         p.symbols = 16;
         return mod_config_ofdm(d, &p, &p);
       }},
      {"Noise", 0,
       [](DeviceContext** d) {
         AwgnParams p{};
         mod_init_awgn(d, &p);
         p.duration = 1e-3;
         return mod_config_awgn(d, &p, &p);
       }},
  };
}

// Linear search by exact name that returns a copy of the case, or nullopt for an unknown name,
// which the callers turn into a fatal assertion.
std::optional<KindCase> kind_named(std::string_view name) {
  for (const KindCase& kind : kinds()) {
    if (name == kind.name) return kind;
  }
  return std::nullopt;
}

class ModulationToInstrument : public ::testing::Test {
 protected:
  // The log is attached before the service starts serving. The device must be open before
  // mod_open, which binds the library through the same context; mod_open gets no version argument.
  void SetUp() override {
    service_.set_log(log_);
    ASSERT_TRUE(testing::serve_on_loopback(service_));
    const EthParams params = testing::loopback_eth_params(service_.port(), 2000);
    std::int16_t channel_count = 0;
    DeviceInfo info{};
    ASSERT_EQ(device_open_eth(&context_, params, channels_, &channel_count, &info), ZR_OK);
    ASSERT_EQ(mod_open(&context_, nullptr), ZR_OK);
  }
  void TearDown() override {
    // A null context means SetUp failed before the device opened, so there is nothing to close.
    // Otherwise modulation is closed before the device, the reverse of the opening order.
    if (context_ != nullptr) {
      EXPECT_EQ(mod_close(&context_), ZR_OK);
      EXPECT_EQ(device_close(&context_), ZR_OK);
    }
  }

  // Configures the kind and has the library report the length first, then fill a buffer of
  // exactly that size with interleaved I/Q values.
  void generate(const KindCase& kind, std::vector<std::int16_t>& samples) {
    // Generation runs in two passes. The first call has a null buffer and only reports the number
    // of I/Q pairs and the rate; the second fills a buffer sized from that report.
    ASSERT_EQ(kind.configure(&context_), ZR_OK);
    std::uint64_t pairs = 0;
    double rate = 0;
    ASSERT_EQ(mod_generate_stream(&context_, kind.symbol_count, nullptr, &pairs, &rate), ZR_OK);
    ASSERT_GE(pairs, 2u);
    ASSERT_LE(pairs, 2'000'000u);
    EXPECT_GT(rate, 0.0);
    samples.assign(2 * pairs, 0);
    std::uint64_t capacity = pairs;
    ASSERT_EQ(mod_generate_stream(&context_, kind.symbol_count, samples.data(), &capacity, &rate),
              ZR_OK);
    // The library must report the same length on the filling pass as on the sizing pass.
    ASSERT_EQ(capacity, pairs);
    bool any_nonzero = false;
    // An all-zero buffer would mean the library wrote nothing, even though its status was OK.
    for (std::int16_t s : samples) any_nonzero |= s != 0;
    EXPECT_TRUE(any_nonzero);
  }

  // The instrument kept what was sent, little-endian; transfers carry whole 8-byte units, so an
  // odd last pair is not sent.
  static void expect_stored(const sim::SegmentRecord& stored,
                            const std::vector<std::int16_t>& samples) {
    EXPECT_TRUE(stored.complete);
    ASSERT_TRUE(stored.payload_kept);
    // The byte count is rounded down to a multiple of 8. For example, 3 pairs are 6 values, or 12
    // bytes, so 8 bytes are expected and the last pair is dropped.
    const std::size_t sent_bytes = samples.size() * 2 / 8 * 8;
    ASSERT_EQ(stored.payload.size(), sent_bytes);
    std::vector<std::uint8_t> expected(sent_bytes);
    // The cast to uint16 keeps the two's-complement bits, and the low byte is stored before the
    // high byte.
    for (std::size_t i = 0; i < sent_bytes / 2; ++i) {
      const auto value = static_cast<std::uint16_t>(samples[i]);
      expected[2 * i] = static_cast<std::uint8_t>(value);
      expected[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    EXPECT_TRUE(stored.payload == expected) << "the stored samples differ from those generated";
  }

  // Members are built in declaration order. The clock and the library folder are installed before
  // the model and the service exist, and they are removed after both are gone. model_ must precede
  // service_, which is constructed with a reference to it.
  FakeClock clock_{0ns};  // the download's pauses pass at once
  ScopedClock installed_clock_{clock_};
  // Points the binding at the real waveform library, so mod_open in SetUp loads that library
  // rather than a double.
  ScopedWaveformLibraryFolder library_{ZR_WAVEFORM_LIBRARY_DIR};
  sim::InstrumentModel model_;
  sim::NetworkService service_{model_};
  std::ostringstream log_;
  DeviceContext* context_ = nullptr;
  // Filled by device_open_eth; tx_send_stream addresses the instrument through this handle, not
  // through the context.
  ChannelHandle channels_[1] = {};
};

// Clearing before each kind leaves the instrument with one segment only, so segments[0] is always
// the segment just downloaded.
TEST_F(ModulationToInstrument, EveryKindArrivesInTheWaveformMemoryBitExactly) {
  for (const KindCase& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    std::vector<std::int16_t> samples;
    ASSERT_NO_FATAL_FAILURE(generate(kind, samples));
    const std::size_t pairs = samples.size() / 2;

    ASSERT_EQ(tx_clear_waveform(&context_), ZR_OK);
    // Starts at 0xFFFF so that the later check for 0 proves the download wrote the segment number.
    std::uint16_t segment = 0xFFFF;
    ASSERT_EQ(tx_download_waveform(&context_, samples.data(), pairs, &segment), ZR_OK);
    EXPECT_EQ(segment, 0);

    const auto segments = model_.waveform_segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].mode, TransferMode::kDownload);
    expect_stored(segments[0], samples);
  }
}

TEST_F(ModulationToInstrument, StreamedKindsArriveInRecordZeroBitExactly) {
  // 4000 and 50000 pairs, in stream frames of 16312 pairs.
  const struct {
    const char* name;
    std::uint32_t frames;
  } streamed[] = {{"Digital", 1}, {"Noise", 4}};
  // The expected frame counts follow from rounding up: 4000 pairs fit in 1 frame, while 50000
  // pairs need 4, because 3 × 16312 is only 48936.
  for (const auto& s : streamed) {
    SCOPED_TRACE(s.name);
    const std::optional<KindCase> kind = kind_named(s.name);
    ASSERT_TRUE(kind);
    std::vector<std::int16_t> samples;
    ASSERT_NO_FATAL_FAILURE(generate(*kind, samples));

    // The count is in pairs, so it is half the number of int16 values.
    ASSERT_EQ(tx_send_stream(channels_, samples.data(), samples.size() / 2), ZR_OK);
    const auto record = model_.waveform_segment(0);  // every stream overwrites record 0
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mode, TransferMode::kStream);
    EXPECT_EQ(record->frames, s.frames);
    expect_stored(*record, samples);
  }
}

// The buffer is one pair too small. The call must leave it untouched, return the kind's refusal
// code and write the required pair count back through capacity.
TEST_F(ModulationToInstrument, ABufferBelowTheLengthGetsNothingAndLearnsTheLength) {
  const struct {
    const char* name;
    std::int32_t status;  // for the library's -2
  } cases[] = {{"Digital", ZR_MOD_DIGITAL_REFUSED}, {"Noise", -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<KindCase> kind = kind_named(c.name);
    ASSERT_TRUE(kind);
    std::vector<std::int16_t> samples;
    ASSERT_NO_FATAL_FAILURE(generate(*kind, samples));
    const std::uint64_t pairs = samples.size() / 2;

    // Prefilled with a fixed pattern, so any write by the library shows up in the all_of check
    // below.
    std::vector<std::int16_t> short_buffer(2 * (pairs - 1), 0x5A5A);
    std::uint64_t capacity = pairs - 1;
    double rate = 0;
    EXPECT_EQ(
        mod_generate_stream(&context_, kind->symbol_count, short_buffer.data(), &capacity, &rate),
        c.status);
    EXPECT_EQ(capacity, pairs);
    EXPECT_TRUE(std::all_of(short_buffer.begin(), short_buffer.end(),
                            [](std::int16_t v) { return v == 0x5A5A; }));
  }
}

}  // namespace
}  // namespace zr
