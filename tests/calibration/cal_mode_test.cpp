// The calibration-mode set-ups on a recording bus: which step's status each one returns, which
// failures it passes over, and what the GNSS query leaves when it fails.
#include "calibration/cal_mode.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "device/opcodes.hpp"
#include "platform/clock.hpp"
#include "tests/device/recording_bus.hpp"
#include "zr_api.h"

namespace zr {
namespace {

using testing::RecordingBus;
constexpr std::int32_t kBusFailure = ZR_BUS_USB_TRANSFER_FAILED;

class CalModeTest : public ::testing::Test {
 protected:
  CalModeTest() : installed_clock(clock) {}

  RecordingBus& bus() { return *rc.bus; }
  // Written opcodes in order, and whether samples were streamed.
  std::vector<int> written() const {
    std::vector<int> out;
    for (const auto& frame : rc.bus->written()) out.push_back(frame[0]);
    return out;
  }
  // The write at index fails; every other write succeeds.
  void fail_write(std::size_t index) {
    bus().calls.clear();
    bus().write_statuses.assign(index, ZR_OK);
    bus().write_statuses.push_back(kBusFailure);
    rc.context.live_channel(0).running = 0;
  }

  FakeClock clock{std::chrono::microseconds(10)};
  ScopedClock installed_clock;
  testing::RecordingContext rc;
  DeviceContext* device = &rc.context;
};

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
    fail_write(c.failing);
    EXPECT_EQ(cal_config_tx(rc.context, &device, 1e9, 1, 2), c.status);
    EXPECT_EQ(written(), std::vector<int>(all.begin(), all.begin() + c.writes));
  }
}

TEST_F(CalModeTest, IqSetUpEndsAtTheFirstFailingStepAfterTheMode) {
  std::vector<std::int16_t> samples(2 * 64, 100);
  struct Case {
    const char* name;
    std::size_t failing;
    std::int32_t status;
    std::vector<int> writes;
    bool streamed;
  };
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
    rc.context.stream = std::make_unique<WaveformMemory>();
    EXPECT_EQ(cal_config_iq(rc.context, &device, samples.data(), samples.size() / 2, 0.5),
              c.status);
    EXPECT_EQ(written(), c.writes);
    EXPECT_EQ(bus().count(RecordingBus::Kind::StreamWrite) != 0, c.streamed);
  }
}

TEST_F(CalModeTest, GnssFixIsWrittenOnlyWhenTheQueryAnswers) {
  bus().default_query_reply.bytes.assign(128, 0);
  bus().default_query_reply.bytes[34] = 3 << 1;
  std::uint8_t fix = 0xee;
  EXPECT_EQ(cal_query_gnss_info(rc.context, &fix), ZR_OK);
  EXPECT_EQ(fix, 3);
  ASSERT_EQ(bus().queried().size(), 1u);
  EXPECT_EQ(bus().queried()[0][0], kOpQueryGnss);

  bus().default_query_reply.status = kBusFailure;
  fix = 0xee;
  EXPECT_EQ(cal_query_gnss_info(rc.context, &fix), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(fix, 0xee);
}

}  // namespace
}  // namespace zr
