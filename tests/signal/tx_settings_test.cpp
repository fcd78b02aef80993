// Fixed frequency and level, frequency, level and list sweeps and the offline test calls through
// the exports against a recording bus: the frames byte for byte, the clamp that skips the range
// check, the range check's verdict after the frame, and the running-channel guard.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "protocol/opcodes.hpp"
#include "tests/support/cal_test_folder.hpp"
#include "tests/signal/level_tables_fixture.hpp"
#include "tests/signal/signal_test_context.hpp"
#include "tests/support/cal_test_folder.hpp"

namespace zr {
namespace {

using testing::BusReply;
using testing::flat_row;
using testing::kStreamStopMark;
using testing::RecordingBus;
using testing::sealed;
using testing::SignalTestContext;
using testing::temperature_reply;
using Bytes = std::vector<std::uint8_t>;

// Limits file that the constructor writes into the test folder: any value outside a section's min
// and max is clamped to it. A clamped call returns ZR_CLAMPED, and the cases below show that no
// range check follows.
constexpr char kLimits[] =
    "[TX_FREQ_FIXED]\nmin=9000\nmax=6000000000\n"
    "[TX_LEVEL_FIXED]\nmin=-140\nmax=30\n"
    "[TX_FREQ_STEP]\nmin=1\nmax=1e9\n"
    "[TX_LEVEL_STEP]\nmin=0.01\nmax=10\n"
    "[TX_DWELLTIME]\nmin=0.001\nmax=1\n";

// (6e9 - 1e8) / 1e8 + 1 = 60 grid points, so index i stands for 100 MHz * (i + 1) and index 30 is
// 3.1 GHz.
constexpr std::size_t kGrid = 60;  // 100 MHz .. 6 GHz in 100 MHz steps
// Frames a set-up on a running channel emits before its own: the stop-channels frame, the second
// stop step, the stream reset marker and the third stop step.
const std::vector<int> kStopSequence = {kOpStopChannels, kOpStopStep2, kStreamStopMark,
                                        kOpStopStep3};

// A one-channel device whose calibration reaches -120 .. 20 dB at 25 degrees, except 5 dB at
// 3.1 GHz, and whose temperature query answers 25 degrees.
class TxSettingsTest : public ::testing::Test {
 protected:
  // The limits are written before any call, so every export below reads them. The level rows hold
  // hundredths of a dB at one temperature point of 2500, which is 25.00 degrees: 2000 is 20 dB,
  // 500 is 5 dB at index 30, and -12000 is -120 dB. The default temperature reply also answers
  // 2500, so each check lands exactly on the one table point and nothing is interpolated.
  TxSettingsTest() {
    folder_.write_limits(kLimits);
    testing::install_segments(t_.context, {{100'000'000, 6'000'000'000, 100'000'000}});
    std::vector<std::int16_t> upper = flat_row(kGrid, 2000);
    upper[30] = 500;
    testing::install_levels(t_.context, {2500}, {upper}, {flat_row(kGrid, -12000)});
    t_.bus.default_query_reply = {ZR_OK, temperature_reply(2500), -1};
  }

  // Opcodes of the frames written and queried, in order, with the stream reset marker.
  std::vector<int> sequence() const { return t_.sequence(); }

  std::size_t temperature_queries() const { return t_.bus.count(RecordingBus::Kind::kQuery); }

  testing::CalTestFolder folder_;
  SignalTestContext t_;
};

// Expected FFM frame: the channel index at kChannelOffset, then frequency and level as doubles at
// 16 and 24. The float level is widened, so the values used here, such as -10.25, compare exactly.
Bytes ffm_frame(std::int16_t index, double frequency, double level) {
  return sealed(kOpTxConfigFfm, [&](CommandFrame& f) {
    set_frame_i16(f, kChannelOffset, index);
    set_frame_f64(f, 16, frequency);
    set_frame_f64(f, 24, level);
  });
}

// Channel 0 only. The four sweep values are doubles at 16, 24, 32 and 40, and the dwell stays a
// float at 48.
Bytes fscan_frame(double start, double stop, double step, double level, float dwell) {
  return sealed(kOpTxConfigFscan, [&](CommandFrame& f) {
    set_frame_i16(f, kChannelOffset, 0);
    set_frame_f64(f, 16, start);
    set_frame_f64(f, 24, stop);
    set_frame_f64(f, 32, step);
    set_frame_f64(f, 40, level);
    set_frame_f32(f, 48, dwell);
  });
}

// The frame order differs from the argument order. The level start, stop and step come first, at
// 16 to 32, and the fixed frequency follows them at 40.
Bytes lscan_frame(double frequency, double start, double stop, double step, float dwell) {
  return sealed(kOpTxConfigLscan, [&](CommandFrame& f) {
    set_frame_i16(f, kChannelOffset, 0);
    set_frame_f64(f, 16, start);
    set_frame_f64(f, 24, stop);
    set_frame_f64(f, 32, step);
    set_frame_f64(f, 40, frequency);
    set_frame_f32(f, 48, dwell);
  });
}

// ---- Fixed frequency and level -----------------------------------------------------------------

TEST_F(TxSettingsTest, FfmSendsItsFrameThenChecksTheLevelAtTheInstrumentsTemperature) {
  // The frame is written first. The range check then asks the instrument for its temperature and
  // looks the level up at that temperature.
  EXPECT_EQ(::tx_config_ffm(&t_.channel, 1.5e9, -10.25f), ZR_OK);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpTxConfigFfm, kOpQueryTemperature}));
  EXPECT_EQ(t_.bus.written().at(0), ffm_frame(0, 1.5e9, -10.25));
  double frequency = 0.0;
  float level = 0.0f;
  EXPECT_EQ(::tx_query_ffm(&t_.channel, &frequency, &level), ZR_OK);
  EXPECT_EQ(frequency, 1.5e9);
  EXPECT_EQ(level, -10.25f);
  // Still two calls: tx_query_ffm answers from the context's mirror and puts nothing on the bus.
  EXPECT_EQ(sequence().size(), 2u) << "the query reads the mirror only";
}

TEST_F(TxSettingsTest, FfmReportsALevelOutsideTheCalibratedRangeAfterSendingIt) {
  struct Case {
    const char* name;
    double frequency;
    float level;
    std::int32_t status;
  };
  // The first two cases cross the flat bounds, 20.5 > 20 dB and -121 < -120 dB. The third exceeds
  // the 5 dB ceiling at 3.1 GHz. At 3.2 GHz the ceiling is 20 dB again, so the same 6 dB passes.
  const Case cases[] = {
      {"above the maximum", 1e9, 20.5f, ZR_LEVEL_OUT_OF_RANGE},
      {"below the minimum", 1e9, -121.0f, ZR_LEVEL_OUT_OF_RANGE},
      {"above the dip at 3.1 GHz", 3.1e9, 6.0f, ZR_LEVEL_OUT_OF_RANGE},
      {"the same level beside the dip", 3.2e9, 6.0f, ZR_OK},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so sequence() shows only this call. The frame is written even when
    // the verdict is out of range.
    t_.bus.calls.clear();
    EXPECT_EQ(::tx_config_ffm(&t_.channel, c.frequency, c.level), c.status) << c.name;
    EXPECT_EQ(sequence(), (std::vector<int>{kOpTxConfigFfm, kOpQueryTemperature})) << c.name;
    EXPECT_EQ(t_.bus.written().at(0), ffm_frame(0, c.frequency, c.level)) << c.name;
  }
}

// Limits clamp 7e9 to 6e9 and 40 to 30 dB. That is still above the calibrated 20 dB, yet only
// ZR_CLAMPED is returned: a clamp skips the temperature query and the check.
TEST_F(TxSettingsTest, AClampedFfmIsSentClampedWithoutARangeCheck) {
  // 40 dB would also be out of the calibrated range: the clamp is reported instead.
  EXPECT_EQ(::tx_config_ffm(&t_.channel, 7e9, 40.0f), ZR_CLAMPED);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpTxConfigFfm}));
  EXPECT_EQ(t_.bus.written().at(0), ffm_frame(0, 6e9, 30.0));
  double frequency = 0.0;
  float level = 0.0f;
  EXPECT_EQ(::tx_query_ffm(&t_.channel, &frequency, &level), ZR_OK);
  EXPECT_EQ(frequency, 6e9);
  EXPECT_EQ(level, 30.0f);
}

// A failed write is reported as ZR_TRANSPORT_FAILED with no check after it. The mirror is updated
// anyway, as the query below shows.
TEST_F(TxSettingsTest, FfmReturnsTheFailureOfItsWriteOrOfTheTemperatureQuery) {
  t_.bus.write_statuses = {ZR_BUS_USB_TRANSFER_FAILED};
  EXPECT_EQ(::tx_config_ffm(&t_.channel, 1e9, 0.0f), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpTxConfigFfm}));
  double frequency = 0.0;
  float level = 1.0f;
  ASSERT_EQ(::tx_query_ffm(&t_.channel, &frequency, &level), ZR_OK);
  EXPECT_EQ(frequency, 1e9) << "the mirror holds what was handed to the bus";

  // Here the write succeeds but the temperature query fails. Its failure is returned after the
  // frame has gone out.
  t_.bus.calls.clear();
  t_.bus.default_query_reply = {ZR_BUS_USB_TRANSFER_FAILED, {}, -1};
  EXPECT_EQ(::tx_config_ffm(&t_.channel, 2e9, 0.0f), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpTxConfigFfm, kOpQueryTemperature}));
}

// In calibration mode 25 dB, above the 20 dB ceiling, returns ZR_OK, and no temperature is
// queried.
TEST_F(TxSettingsTest, FfmInCalibrationModeSendsWithoutACheck) {
  t_.context.cal_mode = 1;
  EXPECT_EQ(::tx_config_ffm(&t_.channel, 1e9, 25.0f), ZR_OK);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpTxConfigFfm}));
}

// Each set-up on a running channel first emits kStopSequence, then its usual frames. An empty list
// sweep emits the stop and nothing else: no page and no check.
TEST_F(TxSettingsTest, ARunningChannelIsStoppedBeforeAnySetUp) {
  using Setup = std::function<std::int32_t(ChannelHandle*)>;
  const double frequencies[] = {1e9};
  const float levels[] = {0.0f};
  const float dwells[] = {0.01f};
  const struct {
    const char* name;
    Setup setup;
    std::vector<int> after_stop;
  } cases[] = {
      {"ffm",
       [](ChannelHandle* c) { return ::tx_config_ffm(c, 1e9, 0.0f); },
       {kOpTxConfigFfm, kOpQueryTemperature}},
      {"fscan",
       [](ChannelHandle* c) { return ::tx_config_fscan(c, 1e9, 2e9, 1e6, 0.0f, 0.01f); },
       {kOpTxConfigFscan, kOpQueryTemperature}},
      {"lscan",
       [](ChannelHandle* c) { return ::tx_config_lscan(c, 1e9, 0.0f, 1.0f, 0.1f, 0.01f); },
       {kOpTxConfigLscan, kOpQueryTemperature}},
      {"mscan",
       [&](ChannelHandle* c) { return ::tx_config_mscan(c, frequencies, levels, dwells, 1); },
       {kOpTxConfigMscan, kOpQueryTemperature}},
      {"empty mscan",
       [&](ChannelHandle* c) { return ::tx_config_mscan(c, frequencies, levels, dwells, 0); },
       {}},
  };
  for (const auto& c : cases) {
    t_.bus.calls.clear();
    // Marked running again for every case, so each one starts from a running channel.
    t_.mark_running();
    EXPECT_EQ(c.setup(&t_.channel), ZR_OK) << c.name;
    std::vector<int> expected = kStopSequence;
    expected.insert(expected.end(), c.after_stop.begin(), c.after_stop.end());
    EXPECT_EQ(sequence(), expected) << c.name;
  }
  // A stop that fails ends the set-up there.
  t_.bus.calls.clear();
  // Only the first stop frame is attempted. Its failure ends the call before any further stop step
  // or set-up frame.
  t_.mark_running();
  t_.bus.write_statuses = {ZR_BUS_USB_TRANSFER_FAILED};
  EXPECT_EQ(::tx_config_ffm(&t_.channel, 1e9, 0.0f), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpStopChannels}));
}

// The config call writes index 5 into the frame unchecked on a one-channel device. The query
// refuses it, a null buffer or a null device is refused, and none of these refusals reaches the
// bus.
TEST_F(TxSettingsTest, OnlyTheQueryChecksTheChannelIndex) {
  ChannelHandle other{&t_.device, 5};
  EXPECT_EQ(::tx_config_ffm(&other, 1e9, 0.0f), ZR_OK);
  EXPECT_EQ(t_.bus.written().at(0), ffm_frame(5, 1e9, 0.0));
  t_.bus.calls.clear();
  double frequency = 0.0;
  float level = 0.0f;
  EXPECT_EQ(::tx_query_ffm(&other, &frequency, &level), ZR_INVALID_CHANNEL);
  EXPECT_EQ(::tx_query_ffm(&t_.channel, nullptr, &level), ZR_MISSING_BUFFER);
  ChannelHandle no_device{nullptr, 0};
  EXPECT_EQ(::tx_query_ffm(&no_device, &frequency, &level), ZR_INVALID_HANDLE);
  EXPECT_EQ(::tx_config_ffm(&no_device, 1e9, 0.0f), ZR_INVALID_HANDLE);
  EXPECT_TRUE(t_.bus.calls.empty());
}

// The channel is marked running, yet only one frame goes out, so this call has no stop guard. The
// -2 travels as its 32-bit two's complement, 0xfffffffe.
TEST_F(TxSettingsTest, RxFfmSendsItsSettingUnchangedWithoutGuardOrCheck) {
  t_.mark_running();
  EXPECT_EQ(::rx_config_ffm(&t_.channel, 2.4e9, -2), ZR_OK);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpRxConfigFfm}));
  EXPECT_EQ(t_.bus.written().at(0), sealed(kOpRxConfigFfm, [](CommandFrame& f) {
              set_frame_i16(f, kChannelOffset, 0);
              set_frame_f64(f, 16, 2.4e9);
              set_frame_u32(f, 24, 0xfffffffeu);
            }));
  // The value 0.0 is the mirror's initial value, so the receive set-up does not write into the
  // transmit FFM mirror.
  EXPECT_EQ(t_.context.live_channel(0).ffm.frequency, 0.0) << "0x3f leaves the mirror alone";
  // Not clamped either: the receive frequency has no limits key.
  EXPECT_EQ(::rx_config_ffm(&t_.channel, 9e9, 0), ZR_OK);
  // 9e9 passed unclamped above. Here a failed write is still mapped to ZR_TRANSPORT_FAILED.
  t_.bus.write_statuses = {ZR_BUS_USB_TRANSFER_FAILED};
  EXPECT_EQ(::rx_config_ffm(&t_.channel, 1e9, 0), ZR_TRANSPORT_FAILED);
}

// ---- Frequency and level sweeps ----------------------------------------------------------------

TEST_F(TxSettingsTest, FscanSendsItsBlockAndChecksTheWholeSpanInEitherOrder) {
  // The descending span 4 GHz to 2 GHz covers 3.1 GHz, where 10 dB exceeds the 5 dB ceiling. The
  // frame is sent anyway and the verdict comes after it.
  EXPECT_EQ(::tx_config_fscan(&t_.channel, 4e9, 2e9, 1e6, 10.0f, 0.005f), ZR_LEVEL_OUT_OF_RANGE);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpTxConfigFscan, kOpQueryTemperature}));
  EXPECT_EQ(t_.bus.written().at(0), fscan_frame(4e9, 2e9, 1e6, 10.0, 0.005f));
  // A span that stays clear of the 5 dB point at 3.1 GHz passes.
  EXPECT_EQ(::tx_config_fscan(&t_.channel, 4e9, 3.2e9, 1e6, 10.0f, 0.005f), ZR_OK);
  // This span ends at 3 GHz, grid index 29, which is still 20 dB, so it passes.
  EXPECT_EQ(::tx_config_fscan(&t_.channel, 2e9, 3e9, 1e6, 10.0f, 0.005f), ZR_OK);

  double start = 0, stop = 0, step = 0;
  float level = 0, dwell = 0;
  // The mirror holds the last sweep sent, 2 to 3 GHz.
  EXPECT_EQ(::tx_query_fscan(&t_.channel, &start, &stop, &step, &level, &dwell), ZR_OK);
  EXPECT_EQ(std::vector<double>({start, stop, step}), std::vector<double>({2e9, 3e9, 1e6}));
  EXPECT_EQ(level, 10.0f);
  EXPECT_EQ(dwell, 0.005f);
}

TEST_F(TxSettingsTest, LscanSendsItsBlockAndChecksBothEndLevels) {
  // Both end levels are checked: -100 and 10 dB lie within -120 to 20 dB.
  EXPECT_EQ(::tx_config_lscan(&t_.channel, 1e9, -100.0f, 10.0f, 0.5f, 0.01f), ZR_OK);
  EXPECT_EQ(t_.bus.written().at(0), lscan_frame(1e9, -100.0, 10.0, 0.5, 0.01f));
  // The start level is below -120 dB. The next call's stop level is above 20 dB.
  EXPECT_EQ(::tx_config_lscan(&t_.channel, 1e9, -130.0f, 10.0f, 0.5f, 0.01f), ZR_LEVEL_OUT_OF_RANGE);
  EXPECT_EQ(::tx_config_lscan(&t_.channel, 1e9, 10.0f, 25.0f, 0.5f, 0.01f), ZR_LEVEL_OUT_OF_RANGE);
  // The descending order, 10 dB down to -10 dB, at 3.1 GHz still fails, because the 10 dB end is
  // above the 5 dB ceiling.
  EXPECT_EQ(::tx_config_lscan(&t_.channel, 3.1e9, 10.0f, -10.0f, 0.5f, 0.01f),
            ZR_LEVEL_OUT_OF_RANGE);

  double frequency = 0;
  float start = 0, stop = 0, step = 0, dwell = 0;
  // Returns the last sweep sent, even though its verdict was out of range: the mirror is set
  // whatever the check says.
  EXPECT_EQ(::tx_query_lscan(&t_.channel, &frequency, &start, &stop, &step, &dwell), ZR_OK);
  EXPECT_EQ(frequency, 3.1e9);
  EXPECT_EQ(std::vector<float>({start, stop, step, dwell}),
            std::vector<float>({10.0f, -10.0f, 0.5f, 0.01f}));
}

TEST_F(TxSettingsTest, AClampedSweepIsSentClampedWithoutARangeCheck) {
  // Step 5e9 exceeds the 1e9 maximum and level 40 exceeds 30. The lscan start of -150 is below
  // -140. Neither call queries the temperature, because each was clamped.
  EXPECT_EQ(::tx_config_fscan(&t_.channel, 1e9, 2e9, 5e9, 40.0f, 0.01f), ZR_CLAMPED);
  EXPECT_EQ(::tx_config_lscan(&t_.channel, 1e9, -150.0f, 0.0f, 0.5f, 0.01f), ZR_CLAMPED);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpTxConfigFscan, kOpTxConfigLscan}));
  // The step above its maximum and the level above its own go out clamped.
  EXPECT_EQ(t_.bus.written().at(0), fscan_frame(1e9, 2e9, 1e9, 30.0, 0.01f));
  // The start level below its minimum goes out clamped.
  EXPECT_EQ(t_.bus.written().at(1), lscan_frame(1e9, -140.0, 0.0, 0.5, 0.01f));
  double start = 0, stop = 0, step = 0;
  float level = 0, dwell = 0;
  ASSERT_EQ(::tx_query_fscan(&t_.channel, &start, &stop, &step, &level, &dwell), ZR_OK);
  EXPECT_EQ(step, 1e9);
  EXPECT_EQ(level, 30.0f);
  double frequency = 0;
  float first = 0, last = 0, level_step = 0;
  ASSERT_EQ(::tx_query_lscan(&t_.channel, &frequency, &first, &last, &level_step, &dwell), ZR_OK);
  EXPECT_EQ(first, -140.0f);
  EXPECT_EQ(last, 0.0f);
}

// ---- List sweeps -------------------------------------------------------------------------------

struct ListSweep {
  // Frequencies cycle from 1 GHz to 2.9 GHz and never reach the 3.1 GHz dip. Levels run from -10
  // to -59 dB and the dwell is 0.002 s, so by default every point passes its clamp and its check.
  std::vector<double> frequencies;
  std::vector<float> levels;
  std::vector<float> dwells;

  explicit ListSweep(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      frequencies.push_back(1e9 + 1e8 * static_cast<double>(i % 20));
      levels.push_back(-10.0f - static_cast<float>(i % 50));
      dwells.push_back(0.002f);
    }
  }
  std::int32_t send(ChannelHandle* channel) const {
    return ::tx_config_mscan(channel, frequencies.data(), levels.data(), dwells.data(),
                             static_cast<std::int16_t>(frequencies.size()));
  }
};

// 20 points need ceil(20 / 8) = 3 pages. All pages are sent first, then one temperature query
// follows for each point.
TEST_F(TxSettingsTest, MscanSendsPagesThenChecksEveryPointWithItsOwnQuery) {
  const ListSweep list(20);
  EXPECT_EQ(list.send(&t_.channel), ZR_OK);
  std::vector<int> expected(3, kOpTxConfigMscan);
  expected.insert(expected.end(), 20, kOpQueryTemperature);
  EXPECT_EQ(sequence(), expected);
}

// Point 0 passes at the first query. Point 1, 6 dB at 3.1 GHz, fails at the second. Point 2, at 25
// dB, is never checked.
TEST_F(TxSettingsTest, MscanStopsAtTheFirstPointOutOfRange) {
  ListSweep list(3);
  list.frequencies[1] = 3.1e9;
  list.levels[1] = 6.0f;
  list.levels[2] = 25.0f;
  EXPECT_EQ(list.send(&t_.channel), ZR_LEVEL_OUT_OF_RANGE);
  EXPECT_EQ(sequence(),
            (std::vector<int>{kOpTxConfigMscan, kOpQueryTemperature, kOpQueryTemperature}));
}

TEST_F(TxSettingsTest, AClampOrAFailedWriteStopsTheRemainingPages) {
  struct Case {
    const char* name;
    std::size_t clamped_point;  // SIZE_MAX: none
    std::deque<std::int32_t> writes;
    std::int32_t status;
    std::size_t pages_sent;
  };
  // 35 dB exceeds the 30 dB limit. Point 3 lies in page 0 (points 0 to 7), so only that page goes
  // out. Point 15 is the last point of page 1 (points 8 to 15), so pages 0 and 1 go out. No case
  // queries a temperature.
  const Case cases[] = {
      {"clamp in page 0", 3, {}, ZR_CLAMPED, 1},
      {"clamp in the last point of page 1", 15, {}, ZR_CLAMPED, 2},
      {"failed write of page 1",
       SIZE_MAX,
       {ZR_OK, ZR_BUS_USB_TRANSFER_FAILED},
       ZR_TRANSPORT_FAILED,
       2},
  };
  for (const Case& c : cases) {
    t_.bus.calls.clear();
    ListSweep list(20);
    if (c.clamped_point != SIZE_MAX) list.levels[c.clamped_point] = 35.0f;
    t_.bus.write_statuses = c.writes;
    EXPECT_EQ(list.send(&t_.channel), c.status) << c.name;
    EXPECT_EQ(sequence(), std::vector<int>(c.pages_sent, kOpTxConfigMscan)) << c.name;
  }
}

TEST_F(TxSettingsTest, MscanRefusesAListItCannotDescribeBeforeTheGuard) {
  // The length and buffer refusals come before the running-channel guard: no stop frames are sent
  // and the channel stays running.
  t_.mark_running();
  const ListSweep longest(ZR_MAX_MSCAN_POINTS + 1);
  EXPECT_EQ(longest.send(&t_.channel), ZR_MSCAN_TOO_LONG);
  const double frequency = 1e9;
  EXPECT_EQ(::tx_config_mscan(&t_.channel, &frequency, nullptr, nullptr, 1), ZR_MISSING_BUFFER);
  EXPECT_TRUE(t_.bus.calls.empty());
  EXPECT_EQ(t_.context.live_channel(0).running, 1);

  t_.context.live_channel(0).running = 0;
  // The longest list fills 255 pages. The last page carries page count 255 at byte 10, index 254
  // at byte 11 and 8 points at byte 12, so the limit is 255 * 8 = 2040 points.
  const ListSweep most(ZR_MAX_MSCAN_POINTS);
  t_.bus.default_query_reply = {ZR_OK, temperature_reply(2500), -1};
  EXPECT_EQ(most.send(&t_.channel), ZR_OK);
  EXPECT_EQ(t_.bus.count(RecordingBus::Kind::kWrite), 255u);
  const Bytes last_page = t_.bus.written().back();
  EXPECT_EQ(last_page[10], 255);
  EXPECT_EQ(last_page[11], 254);
  EXPECT_EQ(last_page[12], 8);
  EXPECT_EQ(t_.context.live_channel(0).mscan_count, ZR_MAX_MSCAN_POINTS);
}

// A second list replaces the first. The count becomes 9, and the old entries 9 to 19 are not
// reported.
TEST_F(TxSettingsTest, MscanQueryReportsTheLatestListOnly) {
  ASSERT_EQ(ListSweep(20).send(&t_.channel), ZR_OK);
  ListSweep shorter(9);
  shorter.levels[8] = -1.5f;
  ASSERT_EQ(shorter.send(&t_.channel), ZR_OK);
  std::vector<double> frequencies(ZR_MAX_MSCAN_POINTS, -1.0);
  std::vector<float> levels(ZR_MAX_MSCAN_POINTS, -1.0f);
  std::vector<float> dwells(ZR_MAX_MSCAN_POINTS, -1.0f);
  std::int16_t count = 0;
  EXPECT_EQ(::tx_query_mscan(&t_.channel, frequencies.data(), levels.data(), dwells.data(), &count),
            ZR_OK);
  ASSERT_EQ(count, 9);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(frequencies[i], shorter.frequencies[i]);
    EXPECT_EQ(levels[i], shorter.levels[i]);
    EXPECT_EQ(dwells[i], shorter.dwells[i]);
  }
  // The -1 fill shows that the query writes only count entries.
  EXPECT_EQ(frequencies[9], -1.0) << "nothing past the list length is written";
  EXPECT_EQ(::tx_query_mscan(&t_.channel, nullptr, levels.data(), dwells.data(), &count),
            ZR_MISSING_BUFFER);
}

// Every query fails from here on. Each sweep is still sent in full, and the first failed query is
// returned.
TEST_F(TxSettingsTest, EverySweepReturnsAFailedTemperatureQueryAfterItWasSent) {
  struct Case {
    const char* name;
    std::function<std::int32_t(ChannelHandle*)> send;
    std::vector<int> sequence;
  };
  // 9 points make two pages. Both go out, then the first point's query fails and no later point is
  // checked.
  const ListSweep list(9);
  const Case cases[] = {
      {"frequency sweep",
       [](ChannelHandle* c) { return ::tx_config_fscan(c, 1e9, 2e9, 1e6, 0.0f, 0.01f); },
       {kOpTxConfigFscan, kOpQueryTemperature}},
      {"level sweep",
       [](ChannelHandle* c) { return ::tx_config_lscan(c, 1e9, -10.0f, 0.0f, 0.5f, 0.01f); },
       {kOpTxConfigLscan, kOpQueryTemperature}},
      // Both pages go out before the first point's check fails.
      {"list sweep",
       [&list](ChannelHandle* c) { return list.send(c); },
       {kOpTxConfigMscan, kOpTxConfigMscan, kOpQueryTemperature}},
  };
  t_.bus.default_query_reply = {ZR_BUS_USB_TRANSFER_FAILED, {}, -1};
  for (const Case& c : cases) {
    t_.bus.calls.clear();
    EXPECT_EQ(c.send(&t_.channel), ZR_TRANSPORT_FAILED) << c.name;
    EXPECT_EQ(sequence(), c.sequence) << c.name;
  }
}

// Channel 5 is beyond the one-channel device. Each query refuses it without touching the bus or
// the caller's buffers.
TEST_F(TxSettingsTest, SweepQueriesRefuseAChannelBeyondTheDevice) {
  ChannelHandle other{&t_.device, 5};
  double start = 0, stop = 0, step = 0;
  float level = 0, dwell = 0, first = 0, last = 0;
  EXPECT_EQ(::tx_query_fscan(&other, &start, &stop, &step, &level, &dwell), ZR_INVALID_CHANNEL);
  EXPECT_EQ(::tx_query_lscan(&other, &start, &first, &last, &level, &dwell), ZR_INVALID_CHANNEL);
  std::vector<double> frequencies(ZR_MAX_MSCAN_POINTS);
  std::vector<float> levels(ZR_MAX_MSCAN_POINTS);
  std::vector<float> dwells(ZR_MAX_MSCAN_POINTS);
  std::int16_t count = -1;
  EXPECT_EQ(::tx_query_mscan(&other, frequencies.data(), levels.data(), dwells.data(), &count),
            ZR_INVALID_CHANNEL);
  EXPECT_EQ(count, -1) << "nothing is written for a refused channel";
  EXPECT_TRUE(t_.bus.calls.empty());
}

// ---- Offline test calls ------------------------------------------------------------------------

TEST_F(TxSettingsTest, TestCallsClampTheCallersValuesInPlace) {
  struct Fscan {
    double start, stop, step;
    float level, dwell;
  };
  // The third case shows that clamping continues after the first clamp: start 1 becomes 9000, stop
  // 7e9 becomes 6e9, step 0.5 rises to the 1 Hz minimum, level -150 becomes -140 and dwell 2
  // becomes 1.
  const struct {
    const char* name;
    Fscan in;
    Fscan out;
    std::int32_t status;
  } fscans[] = {
      {"within", {1e9, 2e9, 1e6, 0.0f, 0.01f}, {1e9, 2e9, 1e6, 0.0f, 0.01f}, ZR_OK},
      {"step above its maximum",
       {1e9, 2e9, 5e9, 0.0f, 0.01f},
       {1e9, 2e9, 1e9, 0.0f, 0.01f},
       ZR_CLAMPED},
      {"every value looked up after a clamp",
       {1.0, 7e9, 0.5, -150.0f, 2.0f},
       {9000.0, 6e9, 1.0, -140.0f, 1.0f},
       ZR_CLAMPED},
  };
  for (const auto& c : fscans) {
    Fscan v = c.in;
    // The handle is not read: no device is needed.
    EXPECT_EQ(::tx_test_fscan(nullptr, &v.start, &v.stop, &v.step, &v.level, &v.dwell), c.status)
        << c.name;
    EXPECT_EQ(std::vector<double>({v.start, v.stop, v.step}),
              std::vector<double>({c.out.start, c.out.stop, c.out.step}))
        << c.name;
    EXPECT_EQ(std::vector<float>({v.level, v.dwell}),
              std::vector<float>({c.out.level, c.out.dwell}))
        << c.name;
  }

  // 8e9 becomes 6e9, -200 becomes -140, 31 becomes 30 and step 0.001 becomes 0.01. Dwell 0.5 is
  // within its limits and stays.
  double frequency = 8e9;
  float start = -200.0f, stop = 31.0f, step = 0.001f, dwell = 0.5f;
  EXPECT_EQ(::tx_test_lscan(nullptr, &frequency, &start, &stop, &step, &dwell), ZR_CLAMPED);
  EXPECT_EQ(frequency, 6e9);
  EXPECT_EQ(std::vector<float>({start, stop, step, dwell}),
            std::vector<float>({-140.0f, 30.0f, 0.01f, 0.5f}));

  // Only point 0's frequency is out of range. It is raised to 9000 and the other values are left
  // as given.
  ListSweep list(3);
  list.frequencies[0] = 1.0;
  const ListSweep before = list;
  std::int16_t count = 3;
  EXPECT_EQ(::tx_test_mscan(nullptr, list.frequencies.data(), list.levels.data(),
                            list.dwells.data(), &count),
            ZR_CLAMPED);
  EXPECT_EQ(list.frequencies[0], 9000.0);
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(list.frequencies[i], before.frequencies[i]);
  EXPECT_EQ(list.levels, before.levels);
  // An empty list needs no arrays and returns ZR_OK. A missing count is refused.
  count = 0;
  EXPECT_EQ(::tx_test_mscan(nullptr, nullptr, nullptr, nullptr, &count), ZR_OK);
  EXPECT_EQ(::tx_test_mscan(nullptr, nullptr, nullptr, nullptr, nullptr), ZR_MISSING_BUFFER);
  EXPECT_TRUE(t_.bus.calls.empty());
}

}  // namespace
}  // namespace zr
