// mod_generate_stream against the recording double: the record and rate the library receives,
// the budget fallback to the last generated set, the digital failure codes and the missing kind.
#include "modulation/stream_generation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <sstream>
#include <string>

#include "platform/console.hpp"
#include "platform/le_codec.hpp"
#include "tests/modulation/modulation_fixture.hpp"

namespace zr {
namespace {

using testing::BoundFixture;
using testing::DoubleControl;
using testing::DoubleLibrary;
using testing::ModulationFixture;

// Reads an 8-byte little-endian double as two 32-bit halves. Records pack their fields without
// padding, so offsets such as 4 or 33 are not multiples of 8.
double f64_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  const std::uint64_t low = load_u32(bytes.data() + offset);
  const std::uint64_t high = load_u32(bytes.data() + offset + 4);
  return std::bit_cast<double>(low | (high << 32));
}
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return load_u32(bytes.data() + offset);
}

class StreamGeneration : public BoundFixture {
 protected:
  // rate_ is reset to -1 first, so each test can tell whether the call wrote a rate. output_ and
  // output_size_ are plain ints whose addresses are passed only so that the double can record that
  // it received these same pointers.
  std::int32_t generate(std::int32_t count = 0) {
    rate_ = -1.0;
    return mod_generate_stream(device(), count, &output_, &output_size_, &rate_);
  }
  // Reads the last recorded call, so the double must have recorded at least one call before this
  // is used.
  const testing::DoubleCall& last_call() { return lib().calls.back(); }

  double rate_ = -1.0;
  int output_ = 0;
  int output_size_ = 0;
};

// No kind is configured in this test. The call prints InvalidMod, still reports a rate of 4e6,
// never reaches the library and returns the unchanged status, here OK.
TEST_F(StreamGeneration, NoCurrentKindPrintsInvalidModAndKeepsTheStatus) {
  std::ostringstream captured;
  ScopedConsole console(captured);
  EXPECT_EQ(generate(), ZR_OK);
  EXPECT_EQ(captured.str(), "InvalidMod\n");
  EXPECT_EQ(rate_, 4e6);
  EXPECT_TRUE(lib().calls.empty());
}

// The kind is checked before the binding: with no current kind the call says so whether or not a
// library is bound, and returns the binding status as it stands.
class NoCurrentKind : public ModulationFixture {};

// The status returned with InvalidMod is the stored binding status. A release result of 3 comes
// back as 3, and a release result of -1 also comes back as the raw -1, even though mod_close
// itself turned that -1 into ZR_MOD_RELEASE_FAILED.
TEST_F(NoCurrentKind, InvalidModComesBeforeTheBindingAndReturnsTheStatus) {
  ScopedWaveformLibraryFolder scoped(ZR_FULL_DOUBLE_DIR);
  DoubleLibrary library(std::string(ZR_FULL_DOUBLE_DIR) + "/" + kWaveformLibraryName);
  ASSERT_TRUE(library.loaded());
  struct Case {
    const char* name;
    std::function<void(DeviceContext**, DoubleControl&)> before;
    std::int32_t status;
  } cases[] = {
      {"before any open or config", [](DeviceContext**, DoubleControl&) {}, ZR_OK},
      {"unbound by a close whose release returned 3",
       [](DeviceContext** d, DoubleControl& lib) {
         ASSERT_EQ(mod_open(d, nullptr), ZR_OK);
         lib.release_result = 3;
         ASSERT_EQ(mod_close(d), 3);
       },
       3},
      {"still bound after a release that failed",
       [](DeviceContext** d, DoubleControl& lib) {
         ASSERT_EQ(mod_open(d, nullptr), ZR_OK);
         lib.release_result = -1;
         ASSERT_EQ(mod_close(d), ZR_MOD_RELEASE_FAILED);
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new context, so no kind or status carries over from an earlier case. The
    // fixture's query handler is copied so that mod_open's identity query gets the same reply.
    testing::RecordingContext fresh;
    fresh.bus->query_handler = bus().query_handler;
    DeviceContext* handle = &fresh.context;
    // Clears the call records and injected results that the previous case left in the double.
    library.control().reset();
    c.before(&handle, library.control());

    std::ostringstream captured;
    ScopedConsole console(captured);
    double rate = -1.0;
    EXPECT_EQ(mod_generate_stream(&handle, 0, nullptr, nullptr, &rate), c.status);
    EXPECT_EQ(captured.str(), "InvalidMod\n");
    EXPECT_EQ(rate, 4e6);
    EXPECT_TRUE(library.control().calls.empty());
  }
}

TEST_F(StreamGeneration, DefaultRecordsAtTheirRatesAndWithinOrOverBudget) {
  // Each kind with init's defaults configured unchanged: the rate asked for, and whether the
  // pending set was generated (0) or the accepted one (-609). Init stored the same defaults as
  // the accepted set, so the library receives the same record either way.
  struct Case {
    const char* entry;
    std::function<std::int32_t(DeviceContext**)> configure;
    double rate;
    std::int32_t status;
  } cases[] = {
      {"GenerateAmWaveform",
       [](DeviceContext** d) {
         AmParams p;
         mod_init_am(d, &p);
         return mod_config_am(d, &p, &p);
       },
       1.25e8, ZR_MOD_OVER_BUDGET},
      {"GenerateFmWaveform",
       [](DeviceContext** d) {
         FmParams p;
         mod_init_fm(d, &p);
         return mod_config_fm(d, &p, &p);
       },
       1.25e8, ZR_OK},
      {"GenerateAWGNWaveform",
       [](DeviceContext** d) {
         AwgnParams p;
         mod_init_awgn(d, &p);
         return mod_config_awgn(d, &p, &p);
       },
       5e7, ZR_OK},
      {"GenerateStepSweepWaveform",
       [](DeviceContext** d) {
         StepSweepParams p;
         mod_init_stepsweep(d, &p);
         return mod_config_stepsweep(d, &p, &p);
       },
       8e7, ZR_MOD_OVER_BUDGET},
      {"GenerateMultitoneWaveform",
       [](DeviceContext** d) {
         MultitoneParams p;
         mod_init_multitone(d, &p);
         return mod_config_multitone(d, &p, &p);
       },
       1.6e7, ZR_OK},
      {"GeneratePulseWaveform",
       [](DeviceContext** d) {
         PulseParams p;
         mod_init_pulse(d, &p);
         return mod_config_pulse(d, &p, &p);
       },
       1.25e8, ZR_OK},
      {"GenerateRampSweepWaveform",
       [](DeviceContext** d) {
         RampSweepParams p;
         mod_init_rampsweep(d, &p);
         return mod_config_rampsweep(d, &p, &p);
       },
       1.25e8, ZR_OK},
      {"GenerateOFDMWaveform",
       [](DeviceContext** d) {
         OfdmParams p{};
         mod_init_ofdm(d, &p);
         return mod_config_ofdm(d, &p, &p);
       },
       2e7, ZR_OK},
  };
  // The 7 checked below is the generator handle that the double's create returns. The output
  // pointers must reach the library unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_EQ(c.configure(device()), ZR_OK);
    EXPECT_EQ(generate(), c.status);
    ASSERT_FALSE(lib().calls.empty());
    EXPECT_EQ(last_call().entry, c.entry);
    EXPECT_EQ(last_call().rate, c.rate);
    EXPECT_EQ(rate_, c.rate);
    EXPECT_EQ(last_call().generator, 7);
    EXPECT_EQ(last_call().output, &output_);
    EXPECT_EQ(last_call().output_size, &output_size_);
  }
}

TEST_F(StreamGeneration, SingleToneMultitonePlaysAt1e8) {
  // A single-tone set plays at 1e8, while the default multitone set in the previous test plays at
  // 1.6e7.
  MultitoneParams p{0.0, 1, 1e6};
  ASSERT_EQ(mod_config_multitone(device(), &p, &p), ZR_OK);
  EXPECT_EQ(generate(), ZR_OK);
  EXPECT_EQ(rate_, 1e8);
}

TEST_F(StreamGeneration, OverBudgetGeneratesTheLastAcceptedSetAndKeepsIt) {
  AmParams small{2e6, 30.0, 2};  // 1.2e8 * 1000 / 2e6 = 60000 samples
  ASSERT_EQ(mod_config_am(device(), &small, &small), ZR_OK);
  ASSERT_EQ(generate(), ZR_OK);

  // This set is over the budget. The call therefore generates the small set, which was accepted by
  // the earlier successful generation; the record holds two doubles at offsets 0 and 8 and a u32
  // at 16.
  AmParams large{1000.0, 80.0, 1};
  ASSERT_EQ(mod_config_am(device(), &large, &large), ZR_OK);
  EXPECT_EQ(generate(), ZR_MOD_OVER_BUDGET);
  EXPECT_EQ(f64_at(last_call().record, 0), 2e6);
  EXPECT_EQ(f64_at(last_call().record, 8), 30.0);
  EXPECT_EQ(u32_at(last_call().record, 16), 2u);
  EXPECT_EQ(rate_, 1.2e8);  // the accepted set's rate

  // The fallback neither accepts the large set nor drops the small one, so a repeat call gives the
  // same result.
  EXPECT_EQ(generate(), ZR_MOD_OVER_BUDGET);  // not blocking, and nothing changed
  EXPECT_EQ(f64_at(last_call().record, 0), 2e6);
}

TEST_F(StreamGeneration, LibraryResultIsTheStatusOfANormalGeneration) {
  FmParams fm{};
  mod_init_fm(device(), &fm);
  ASSERT_EQ(mod_config_fm(device(), &fm, &fm), ZR_OK);
  lib().generate_result = 5;
  EXPECT_EQ(generate(), 5);
  lib().generate_result = -2;
  EXPECT_EQ(generate(), -2);  // a raw result of a non-digital kind is returned as it is
  lib().generate_result = 0;
  EXPECT_EQ(generate(), ZR_OK);
}

// The library's failure replaces ZR_MOD_OVER_BUDGET as the status, so a fallback that produced
// nothing is never reported as generated.
TEST_F(StreamGeneration, FailedFallbackIsNotReportedAsGenerated) {
  AmParams large{1000.0, 80.0, 1};  // over budget; nothing accepted yet
  ASSERT_EQ(mod_config_am(device(), &large, &large), ZR_OK);
  lib().generate_result = -1;
  EXPECT_EQ(generate(), -1);
}

// In both digital tests the reported rate is four times the symbol rate: 2e6 gives 8e6 here, and
// 1e6 gives 4e6 in the next test.
TEST_F(StreamGeneration, DigitalRecordCountAndFailureCodes) {
  DigitalModParams p{};
  mod_init_digitalmod(device(), &p);
  p.modulation = 3;
  p.symbol_rate = 2e6;
  ASSERT_EQ(mod_config_digitalmod(device(), &p, &p), ZR_OK);
  ASSERT_EQ(generate(1000), ZR_OK);
  const auto& r = last_call().record;
  // 48 bytes: a u32 at 0, doubles at 4 and 12, five u32 values from 20 to 36, and a double at 40.
  ASSERT_EQ(r.size(), 48u);
  EXPECT_EQ(u32_at(r, 0), 3u);
  EXPECT_EQ(f64_at(r, 4), 2e6);
  EXPECT_EQ(f64_at(r, 12), 0.0);
  EXPECT_EQ(u32_at(r, 20), 15u);
  EXPECT_EQ(u32_at(r, 24), 23u);
  EXPECT_EQ(u32_at(r, 28), 3u);
  EXPECT_EQ(u32_at(r, 32), 16u);
  EXPECT_EQ(u32_at(r, 36), 4u);
  EXPECT_EQ(f64_at(r, 40), 0.35);
  EXPECT_EQ(last_call().count, 1000);
  EXPECT_EQ(rate_, 8e6);

  // Failures leave the accepted set (2e6 symbols a second, 1000 symbols) as it was.
  p.symbol_rate = 1e6;
  ASSERT_EQ(mod_config_digitalmod(device(), &p, &p), ZR_OK);
  lib().generate_result = -1;
  // At a count of 10 the new set is within the budget, so these are normal generations. Their raw
  // -1 and -2 are mapped to the digital codes.
  EXPECT_EQ(generate(10), ZR_MOD_DIGITAL_FAILED);
  lib().generate_result = -2;
  EXPECT_EQ(generate(10), ZR_MOD_DIGITAL_REFUSED);
  lib().generate_result = 0;
  // Ten million symbols exceed the budget, so the accepted count of 1000 is generated instead of
  // the count that was asked for.
  EXPECT_EQ(generate(10000000), ZR_MOD_OVER_BUDGET);
  EXPECT_EQ(f64_at(last_call().record, 4), 2e6);
  EXPECT_EQ(last_call().count, 1000);
  EXPECT_EQ(rate_, 8e6);
}

TEST_F(StreamGeneration, DigitalFallbackFailuresHaveTheDigitalCodes) {
  DigitalModParams p{};
  mod_init_digitalmod(device(), &p);  // accepted: 1e6 symbols a second, 32768 symbols
  p.symbol_rate = 2e6;
  ASSERT_EQ(mod_config_digitalmod(device(), &p, &p), ZR_OK);
  const struct {
    std::int32_t library;
    std::int32_t status;
  } cases[] = {{-1, ZR_MOD_DIGITAL_FAILED}, {-2, ZR_MOD_DIGITAL_REFUSED}, {0, ZR_MOD_OVER_BUDGET}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    lib().generate_result = c.library;
    EXPECT_EQ(generate(10000000), c.status);  // over budget
    // The accepted set was asked for, and a failure left it as it was.
    ASSERT_FALSE(lib().calls.empty());
    EXPECT_EQ(last_call().entry, "GenerateDigitalModWaveform");
    EXPECT_EQ(f64_at(last_call().record, 4), 1e6);
    EXPECT_EQ(last_call().count, 32768);
    EXPECT_EQ(rate_, 4e6);
  }
}

TEST_F(StreamGeneration, LibraryRecordsOfTheOtherKinds) {
  DsssParams dsss{};
  mod_init_dsss(device(), &dsss);
  ASSERT_EQ(mod_config_dsss(device(), &dsss, &dsss), ZR_OK);
  ASSERT_EQ(generate(5), ZR_OK);
  EXPECT_EQ(last_call().entry, "GenerateDssWaveform");
  EXPECT_EQ(last_call().count, 5);
  EXPECT_EQ(rate_, 1.24e8);
  {
    const auto& r = last_call().record;
    // 40 bytes: a double at 0, five u32 values from 8 to 20, a double at 24 and two u32 values at
    // 32 and 36. The count of 5 is passed separately, not inside the record.
    ASSERT_EQ(r.size(), 40u);
    EXPECT_EQ(f64_at(r, 0), 1e6);
    EXPECT_EQ(u32_at(r, 8), 1u);
    EXPECT_EQ(u32_at(r, 12), 5u);
    EXPECT_EQ(u32_at(r, 16), 8u);
    EXPECT_EQ(u32_at(r, 20), 4u);
    EXPECT_EQ(f64_at(r, 24), 0.35);
    EXPECT_EQ(u32_at(r, 32), 23u);
    EXPECT_EQ(u32_at(r, 36), 3u);
  }

  StepSweepParams sweep{2e9, 4000.0, 3, 1e-4};
  ASSERT_EQ(mod_config_stepsweep(device(), &sweep, &sweep), ZR_OK);
  ASSERT_EQ(generate(), ZR_OK);
  {
    const auto& r = last_call().record;
    ASSERT_EQ(r.size(), 28u);
    // Start and stop are the centre minus and plus half the span: 2e9 ± 4000 / 2 = 2e9 ± 2000. The
    // step count and dwell follow at 16 and 20.
    EXPECT_EQ(f64_at(r, 0), 2e9 - 2000.0);
    EXPECT_EQ(f64_at(r, 8), 2e9 + 2000.0);
    EXPECT_EQ(u32_at(r, 16), 3u);
    EXPECT_EQ(f64_at(r, 20), 1e-4);
  }

  OfdmParams ofdm{};
  ofdm.ofdm_value = 2.5;
  mod_init_ofdm(device(), &ofdm);
  EXPECT_EQ(ofdm.ofdm_value, 2.5);  // init leaves it
  ofdm.flag_a = 7;
  ofdm.flag_b = 0;
  ofdm.sample_rate = 1e6;
  // The reported rate is the set's sample_rate of 1e6. The 38-byte record carries ofdm_value at 0,
  // six u32 values from 8 to 28, flag_a reduced to one byte at 32, an unaligned u32 at 33 and
  // flag_b as one byte at 37.
  ASSERT_EQ(mod_config_ofdm(device(), &ofdm, &ofdm), ZR_OK);
  ASSERT_EQ(generate(), ZR_OK);
  EXPECT_EQ(rate_, 1e6);
  {
    const auto& r = last_call().record;
    ASSERT_EQ(r.size(), 38u);
    EXPECT_EQ(f64_at(r, 0), 2.5);
    EXPECT_EQ(u32_at(r, 8), 64u);
    EXPECT_EQ(u32_at(r, 12), 16u);
    EXPECT_EQ(u32_at(r, 16), 6u);
    EXPECT_EQ(u32_at(r, 20), 5u);
    EXPECT_EQ(u32_at(r, 24), 25u);
    EXPECT_EQ(u32_at(r, 28), 50u);
    EXPECT_EQ(r[32], 1);  // flag as 0 or 1
    EXPECT_EQ(u32_at(r, 33), 3u);
    EXPECT_EQ(r[37], 0);
  }
}

// A failed generation leaves its -5 as the status until the next config clears it. The later init
// then replaces the accepted set with the defaults, so the over-budget fallback generates 1000 Hz
// at 50 rather than the small set.
TEST_F(StreamGeneration, ConfigResetsTheStatusAndAnInitReplacesTheAcceptedSet) {
  AmParams small{2e6, 30.0, 2};
  ASSERT_EQ(mod_config_am(device(), &small, &small), ZR_OK);
  lib().generate_result = -5;
  ASSERT_EQ(generate(), -5);
  lib().generate_result = 0;
  AmParams large{1000.0, 80.0, 1};
  ASSERT_EQ(mod_config_am(device(), &large, &large), ZR_OK);
  // After a config the status is 0 again; an InvalidMod call would now return it.
  AmParams defaults{};
  mod_init_am(device(), &defaults);  // accepted: 1000 Hz, 50 %
  EXPECT_EQ(generate(), ZR_MOD_OVER_BUDGET);
  EXPECT_EQ(f64_at(last_call().record, 0), 1000.0);
  EXPECT_EQ(f64_at(last_call().record, 8), 50.0);
  EXPECT_EQ(rate_, 1.25e8);
}

}  // namespace
}  // namespace zr
