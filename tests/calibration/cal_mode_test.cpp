// The calibration-mode set-ups on a recording bus: which step's status each one returns, which
// failures it passes over, and what the GNSS query leaves when it fails.
#include "calibration/cal_mode.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "protocol/opcodes.hpp"
#include "tests/support/recording_bus.hpp"
#include "zr_api.h"

namespace zr {
namespace {

using testing::BusReply;
using testing::RecordingBus;
// Every injected failure uses this bus status, and the set-ups that return it report
// ZR_TRANSPORT_FAILED.
constexpr std::int32_t kBusFailure = ZR_BUS_USB_TRANSFER_FAILED;

class CalModeTest : public ::testing::Test {
 protected:
  // The fake clock is installed for the life of each test, so the set-ups run against it.
  CalModeTest() : installed_clock_(clock_) {}

  RecordingBus& bus() { return *rc_.bus; }
  // Written opcodes in order, and whether samples were streamed.
  std::vector<int> written() const {
    std::vector<int> out;
    // Byte 0 of each written frame is its opcode.
    for (const auto& frame : rc_.bus->written()) out.push_back(frame[0]);
    return out;
  }
  // Writes ('W') and queries ('Q') in order, each with its opcode.
  std::vector<std::pair<char, int>> steps() const {
    std::vector<std::pair<char, int>> out;
    for (const RecordingBus::Call& call : rc_.bus->calls) {
      if (call.kind == RecordingBus::Kind::kWrite) out.emplace_back('W', call.out.at(0));
      if (call.kind == RecordingBus::Kind::kQuery) out.emplace_back('Q', call.out.at(0));
    }
    return out;
  }
  // The write at index fails; every other write succeeds.
  void fail_write(std::size_t index) { fail('W', index); }
  // No call recorded, every call succeeds, and channel 0 is stopped again so that no set-up
  // begins by stopping it.
  void reset() {
    bus().calls.clear();
    bus().write_statuses.clear();
    bus().query_replies.clear();
    rc_.context.live_channel(0).running = 0;
  }
  // The index-th write ('W') or query ('Q') fails; every other call succeeds.
  void fail(char route, std::size_t index) {
    // reset() runs first, so the status or reply list holds only this failure. For route 'W' and
    // index 2 the statuses become OK, OK, failure, so the third write fails.
    reset();
    if (route == 'W') {
      bus().write_statuses.assign(index, ZR_OK);
      bus().write_statuses.push_back(kBusFailure);
    } else {
      bus().query_replies.assign(index, BusReply{});
      bus().query_replies.push_back(BusReply{kBusFailure, {}, -1});
    }
  }

  // Declared before installed_clock_ because members start in declaration order and the
  // constructor hands this clock to it.
  FakeClock clock_{std::chrono::microseconds(10)};
  ScopedClock installed_clock_;
  testing::RecordingContext rc_;
  // The set-ups take both the context and the address of this pointer to it.
  DeviceContext* device_ = &rc_.context;
};

// Only failures of the set-up frame (index 1) and of the bus trigger (index 5) come back as the
// status. A failing mode, continuous-wave, trigger or start write is passed over and the later
// writes still go out, six in all. A failure at index 1 stops after two writes.
TEST_F(CalModeTest, TransmitSetUpReturnsItsSetUpFrameOrTheTriggerAndPassesOverTheRest) {
  const std::vector<int> all = {kOpCalMode,       kOpCalConfigTx,   kOpTxConfigCw,
                                kOpConfigTrigger, kOpStartChannels, kOpTriggerBus};
  struct Case {
    const char* name;
    std::size_t failing;  // index of the failing write
    std::int32_t status;
    std::size_t writes;
  };
  const Case cases[] = {
      {"mode ignored", 0, ZR_OK, 6},
      {"set-up returned", 1, ZR_TRANSPORT_FAILED, 2},
      {"continuous wave ignored", 2, ZR_OK, 6},
      {"trigger ignored", 3, ZR_OK, 6},
      {"start ignored", 4, ZR_OK, 6},
      {"bus trigger returned", 5, ZR_TRANSPORT_FAILED, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // fail_write resets the bus, so each case sees only its own writes.
    fail_write(c.failing);
    EXPECT_EQ(cal_config_tx(rc_.context, &device_, 1e9, 1, 2), c.status);
    EXPECT_EQ(written(), std::vector<int>(all.begin(), all.begin() + c.writes));
  }
}

TEST_F(CalModeTest, IqSetUpEndsAtTheFirstFailingStepAfterTheMode) {
  // This is 64 I/Q pairs, all 100, and the call is given the pair count, samples.size() / 2.
  std::vector<std::int16_t> samples(2 * 64, 100);
  struct Case {
    const char* name;
    std::size_t failing;
    std::int32_t status;
    std::vector<int> writes;
    bool streamed;
  };
  // Only a failing mode write is passed over, and any later failing write ends the set-up there.
  // The samples are streamed after the download frame, so the playback case has streamed them and
  // the earlier failing cases have not.
  const Case cases[] = {
      {"mode ignored",
       0,
       ZR_OK,
       {kOpCalMode, kOpConfigTrigger, kOpClearWaveform, kOpDownloadWaveform, kOpConfigPlayback,
        kOpStartChannels},
       true},
      {"trigger", 1, ZR_TRANSPORT_FAILED, {kOpCalMode, kOpConfigTrigger}, false},
      {"clear", 2, ZR_TRANSPORT_FAILED, {kOpCalMode, kOpConfigTrigger, kOpClearWaveform}, false},
      {"download",
       3,
       ZR_TRANSPORT_FAILED,
       {kOpCalMode, kOpConfigTrigger, kOpClearWaveform, kOpDownloadWaveform},
       false},
      {"playback",
       4,
       ZR_TRANSPORT_FAILED,
       {kOpCalMode, kOpConfigTrigger, kOpClearWaveform, kOpDownloadWaveform, kOpConfigPlayback},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fail_write(c.failing);
    // Each case gets a new WaveformMemory as its stream, so no case starts from the one the case
    // before it left.
    rc_.context.stream = std::make_unique<WaveformMemory>();
    EXPECT_EQ(cal_config_iq(rc_.context, &device_, samples.data(), samples.size() / 2, 0.5),
              c.status);
    EXPECT_EQ(written(), c.writes);
    EXPECT_EQ(bus().count(RecordingBus::Kind::kStreamWrite) != 0, c.streamed);
  }
}

// Each set-up runs once with no failure to check its full step list. It then runs once per step
// with that step failing, and must return ZR_TRANSPORT_FAILED with no call after that step.
TEST_F(CalModeTest, FixedFrequencyPlaybackAndOutputSetUpsEndAtTheFirstFailingStep) {
  using Step = std::pair<char, int>;
  const Step ffm{'W', kOpTxConfigFfm};
  const Step temperature{'Q', kOpQueryTemperature};  // the level range check of the fixed frequency
  const Step output{'W', kOpTxConfigOutput};
  const Step start{'W', kOpStartChannels};
  const Step trigger_bus{'W', kOpTriggerBus};
  struct SetUp {
    const char* name;
    std::function<std::int32_t()> call;
    std::vector<Step> steps;  // every step, each one's status returned when it fails
  };
  const SetUp set_ups[] = {
      {"playback",
       [&] { return cal_config_playback(rc_.context, &device_, 2.45e9, -10.0f); },
       {ffm, temperature, output, start, trigger_bus}},
      {"fixed frequency",
       [&] { return cal_config_ffm(rc_.context, &device_, 2.45e9, -10.0f); },
       {ffm,
        temperature,
        {'W', kOpTxConfigCw},
        {'W', kOpConfigTrigger},
        output,
        start,
        trigger_bus}},
      {"output", [&] { return cal_config_output(rc_.context, &device_, 1, 0); }, {output, start}},
  };
  for (const SetUp& set_up : set_ups) {
    SCOPED_TRACE(set_up.name);
    reset();
    EXPECT_EQ(set_up.call(), ZR_OK);
    EXPECT_EQ(steps(), set_up.steps);
    for (std::size_t failing = 0; failing < set_up.steps.size(); ++failing) {
      SCOPED_TRACE(failing);
      const char route = set_up.steps[failing].first;
      // fail() counts writes and queries separately, so the index is the failing step's position
      // among calls of its own route. For playback with failing = 2 (the output write), one write,
      // ffm, comes before it, so the second write fails.
      std::size_t earlier = 0;  // calls of the same route before the failing one
      for (std::size_t k = 0; k < failing; ++k) earlier += set_up.steps[k].first == route ? 1 : 0;
      fail(route, earlier);
      EXPECT_EQ(set_up.call(), ZR_TRANSPORT_FAILED);
      EXPECT_EQ(steps(),
                std::vector<Step>(set_up.steps.begin(), set_up.steps.begin() + failing + 1));
    }
  }
}

TEST_F(CalModeTest, GnssFixIsWrittenOnlyWhenTheQueryAnswers) {
  // A 128-byte reply that is zero except byte 34, set to 6 (3 << 1), gives fix 3.
  bus().default_query_reply.bytes.assign(128, 0);
  bus().default_query_reply.bytes[34] = 3 << 1;
  // 0xee cannot come from this reply, so it shows whether the call wrote fix.
  std::uint8_t fix = 0xee;
  EXPECT_EQ(cal_query_gnss_info(rc_.context, &fix), ZR_OK);
  EXPECT_EQ(fix, 3);
  ASSERT_EQ(bus().queried().size(), 1u);
  EXPECT_EQ(bus().queried()[0][0], kOpQueryGnss);

  // With the query failing, the status is ZR_TRANSPORT_FAILED and fix keeps 0xee.
  bus().default_query_reply.status = kBusFailure;
  fix = 0xee;
  EXPECT_EQ(cal_query_gnss_info(rc_.context, &fix), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(fix, 0xee);
}

}  // namespace
}  // namespace zr
