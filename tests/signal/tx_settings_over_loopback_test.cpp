// Fixed frequency, sweeps and list sweeps through the exports against the in-process simulator:
// over loopback Ethernet with the simulator's stored level tables read into the context, and once
// end to end over the simulated USB driver, whose open reads them itself. The frames are asserted
// as the instrument received them, and the range check against what the instrument reports.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bus/usb/usb_driver.hpp"
#include "device/device_context.hpp"
#include "device/level_tables.hpp"
#include "platform/clock.hpp"
#include "protocol/opcodes.hpp"
#include "sim/instrument_model.hpp"
#include "sim/network_service.hpp"
#include "sim/usb/sim_usb_driver.hpp"
#include "tests/support/cal_test_folder.hpp"
#include "tests/support/frame_sequence.hpp"
#include "tests/support/loopback_instrument.hpp"
#include "tests/support/sealed_frame.hpp"
#include "zr_api.h"

using namespace std::chrono_literals;

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::received_frames;
using testing::sealed;
using testing::seen_frames;
using testing::SeenFrame;

constexpr std::uint32_t kTimeoutMs = 500;  // the network is real: fail fast

constexpr char kLimits[] =
    "[TX_FREQ_FIXED]\nmin=9000\nmax=6000000000\n"
    "[TX_LEVEL_FIXED]\nmin=-140\nmax=30\n"
    "[TX_DWELLTIME]\nmin=0.001\nmax=1\n";

struct ListSweep {
  std::vector<double> frequencies;
  std::vector<float> levels;
  std::vector<float> dwells;

  explicit ListSweep(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      frequencies.push_back(2e8 + 1e8 * static_cast<double>(i));
      levels.push_back(-0.5f * static_cast<float>(i));
      dwells.push_back(0.001f * static_cast<float>(i + 1));
    }
  }
  std::int32_t send(ChannelHandle* channel) const {
    return ::tx_config_mscan(channel, frequencies.data(), levels.data(), dwells.data(),
                             static_cast<std::int16_t>(frequencies.size()));
  }
  // The page frames the instrument must receive: 8 point slots each, unused ones zero.
  std::vector<Bytes> pages() const {
    const std::size_t count = frequencies.size();
    const std::size_t page_count = (count + 7) / 8;
    std::vector<Bytes> out;
    for (std::size_t p = 0; p < page_count; ++p) {
      out.push_back(sealed(kOpTxConfigMscan, [&](CommandFrame& f) {
        set_frame_i16(f, kChannelOffset, 0);
        set_frame_u8(f, 10, static_cast<std::uint8_t>(page_count));
        set_frame_u8(f, 11, static_cast<std::uint8_t>(p));
        const std::size_t points = std::min<std::size_t>(count - 8 * p, 8);
        set_frame_u8(f, 12, static_cast<std::uint8_t>(points));
        for (std::size_t j = 0; j < points; ++j) {
          const std::size_t i = 8 * p + j;
          set_frame_f64(f, 16 + 24 * j, frequencies[i]);
          set_frame_f64(f, 24 + 24 * j, static_cast<double>(levels[i]));
          set_frame_f32(f, 32 + 24 * j, dwells[i]);
        }
      }));
    }
    return out;
  }
};

class TxSettingsOverLoopback : public ::testing::Test {
 protected:
  TxSettingsOverLoopback() : installed_clock_(clock_) { model_.set_log(model_log_); }

  void SetUp() override { start({}); }

  // (Re)starts the simulator with a changed configuration, connects and reads its level tables
  // into the context as a USB open would.
  void start(const std::function<void(sim::InstrumentConfig&)>& change) {
    context_.bus.reset();
    sim::ModelConfig config = sim::default_model_config();
    if (change) change(config.instrument);
    model_.set_config(config);
    service_ = std::make_unique<sim::NetworkService>(model_);
    service_->set_log(service_log_);
    ASSERT_TRUE(testing::serve_on_loopback(*service_));
    ASSERT_EQ(context_.open_bus(testing::loopback_connection(service_->port(), kTimeoutMs), 0),
              ZR_OK);
    context_.channel_count = 1;
    context_.open_tables = {};
    ASSERT_EQ(read_level_tables(context_), ZR_OK);
    model_.clear_records();
  }

  FakeClock clock_{0ns};
  ScopedClock installed_clock_;
  testing::CalTestFolder folder_;
  std::ostringstream model_log_;  // outlives the model
  sim::InstrumentModel model_;
  std::ostringstream service_log_;
  std::unique_ptr<sim::NetworkService> service_;
  DeviceContext context_;  // last, so that its bus leaves before the service it talks to
  DeviceContext* device_ = &context_;
  ChannelHandle channel_{&device_, 0};
};

TEST_F(TxSettingsOverLoopback, FfmArrivesAndALevelAboveTheCalibratedMaximumIsReported) {
  // The simulator calibrates -120 .. 20 dB at its one temperature point.
  EXPECT_EQ(::tx_config_ffm(&channel_, 2.45e9, 20.0f), ZR_OK);
  EXPECT_EQ(::tx_config_ffm(&channel_, 2.45e9, 20.5f), ZR_LEVEL_OUT_OF_RANGE);
  EXPECT_EQ(seen_frames(model_),
            (std::vector<SeenFrame>{{'W', 0x4a}, {'Q', 0x95}, {'W', 0x4a}, {'Q', 0x95}}));
  const std::vector<Bytes> frames = received_frames(model_, kOpTxConfigFfm);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1], sealed(kOpTxConfigFfm, [](CommandFrame& f) {
              set_frame_i16(f, kChannelOffset, 0);
              set_frame_f64(f, 16, 2.45e9);
              set_frame_f64(f, 24, 20.5);
            }));
  double frequency = 0.0;
  float level = 0.0f;
  EXPECT_EQ(::tx_query_ffm(&channel_, &frequency, &level), ZR_OK);
  EXPECT_EQ(frequency, 2.45e9);
  EXPECT_EQ(level, 20.5f);
}

TEST_F(TxSettingsOverLoopback, TheLimitFollowsTheTemperatureTheSimulatorReports) {
  // 20 dB at 25 degrees, 10 dB at 35 degrees: at the simulator's 31.25 degrees 13.75 dB; the
  // lowest level rises from -120 to -110 dB alike, to -113.75 dB.
  const std::vector<sim::LevelCalibrationPoint> points = {{2500, 2000, -12000},
                                                          {3500, 1000, -11000}};
  start([&](sim::InstrumentConfig& c) { sim::set_level_calibration(c, points); });
  ASSERT_EQ(model_.config().instrument.temperature_raw, 3125);
  EXPECT_EQ(::tx_config_ffm(&channel_, 1e9, 13.75f), ZR_OK);
  EXPECT_EQ(::tx_config_ffm(&channel_, 1e9, 13.8f), ZR_LEVEL_OUT_OF_RANGE);
  EXPECT_EQ(::tx_config_ffm(&channel_, 1e9, -113.75f), ZR_OK);
  EXPECT_EQ(::tx_config_ffm(&channel_, 1e9, -113.8f), ZR_LEVEL_OUT_OF_RANGE);

  // Cooled to 25 degrees the same instrument reaches 20 dB.
  start([&](sim::InstrumentConfig& c) {
    sim::set_level_calibration(c, points);
    c.temperature_raw = 2500;
  });
  EXPECT_EQ(::tx_config_ffm(&channel_, 1e9, 19.0f), ZR_OK);
  // In calibration mode nothing is checked, and no temperature is asked for.
  ASSERT_EQ(::device_config_calmode(&device_, 1), ZR_OK);
  model_.clear_records();
  EXPECT_EQ(::tx_config_ffm(&channel_, 1e9, 25.0f), ZR_OK);
  EXPECT_EQ(seen_frames(model_), (std::vector<SeenFrame>{{'W', 0x4a}}));
}

TEST_F(TxSettingsOverLoopback, ListSweepPagesArriveAsPagesOfEightPoints) {
  for (const std::size_t count : {8u, 9u, 20u}) {
    SCOPED_TRACE(count);
    model_.clear_records();
    const ListSweep list(count);
    ASSERT_EQ(list.send(&channel_), ZR_OK);
    EXPECT_EQ(received_frames(model_, kOpTxConfigMscan), list.pages());
    // Each point is checked after the last page, with a temperature query of its own.
    EXPECT_EQ(received_frames(model_, kOpQueryTemperature).size(), count);

    std::vector<double> frequencies(ZR_MAX_MSCAN_POINTS);
    std::vector<float> levels(ZR_MAX_MSCAN_POINTS);
    std::vector<float> dwells(ZR_MAX_MSCAN_POINTS);
    std::int16_t length = 0;
    ASSERT_EQ(::tx_query_mscan(&channel_, frequencies.data(), levels.data(), dwells.data(), &length),
              ZR_OK);
    ASSERT_EQ(length, static_cast<std::int16_t>(count));
    frequencies.resize(count);
    levels.resize(count);
    dwells.resize(count);
    EXPECT_EQ(frequencies, list.frequencies);
    EXPECT_EQ(levels, list.levels);
    EXPECT_EQ(dwells, list.dwells);
  }
}

TEST_F(TxSettingsOverLoopback, AClampInPageZeroSendsThatPageClampedAndNoOther) {
  folder_.write_limits(kLimits);
  ListSweep list(20);
  list.levels[2] = 35.0f;
  EXPECT_EQ(list.send(&channel_), ZR_CLAMPED);
  ListSweep clamped = list;
  clamped.levels[2] = 30.0f;
  const std::vector<Bytes> pages = received_frames(model_, kOpTxConfigMscan);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], clamped.pages()[0]);
  EXPECT_EQ(seen_frames(model_), (std::vector<SeenFrame>{{'W', 0x4d}}));

  // A list longer than the page fields can number is refused with nothing sent.
  model_.clear_records();
  EXPECT_EQ(ListSweep(ZR_MAX_MSCAN_POINTS + 1).send(&channel_), ZR_MSCAN_TOO_LONG);
  EXPECT_TRUE(model_.frame_records().empty());
}

TEST_F(TxSettingsOverLoopback, SweepsArriveInTheOrderGivenAndTheirSpansAreChecked) {
  EXPECT_EQ(::tx_config_fscan(&channel_, 3e9, 1e9, 1e6, 20.5f, 0.01f), ZR_LEVEL_OUT_OF_RANGE);
  EXPECT_EQ(::tx_config_lscan(&channel_, 2e9, -10.0f, -125.0f, 0.5f, 0.02f), ZR_LEVEL_OUT_OF_RANGE);
  EXPECT_EQ(::tx_config_lscan(&channel_, 2e9, 10.0f, -100.0f, 0.5f, 0.02f), ZR_OK);
  EXPECT_EQ(::rx_config_ffm(&channel_, 9.5e8, 7), ZR_OK);
  EXPECT_EQ(seen_frames(model_), (std::vector<SeenFrame>{{'W', 0x4b},
                                                        {'Q', 0x95},
                                                        {'W', 0x4c},
                                                        {'Q', 0x95},
                                                        {'W', 0x4c},
                                                        {'Q', 0x95},
                                                        {'W', 0x3f}}));
  EXPECT_EQ(received_frames(model_, kOpTxConfigFscan).at(0),
            sealed(kOpTxConfigFscan, [](CommandFrame& f) {
              set_frame_i16(f, kChannelOffset, 0);
              set_frame_f64(f, 16, 3e9);
              set_frame_f64(f, 24, 1e9);
              set_frame_f64(f, 32, 1e6);
              set_frame_f64(f, 40, 20.5);
              set_frame_f32(f, 48, 0.01f);
            }));
  EXPECT_EQ(received_frames(model_, kOpTxConfigLscan).at(1),
            sealed(kOpTxConfigLscan, [](CommandFrame& f) {
              set_frame_i16(f, kChannelOffset, 0);
              set_frame_f64(f, 16, 10.0);
              set_frame_f64(f, 24, -100.0);
              set_frame_f64(f, 32, 0.5);
              set_frame_f64(f, 40, 2e9);
              set_frame_f32(f, 48, 0.02f);
            }));
  EXPECT_EQ(received_frames(model_, kOpRxConfigFfm).at(0),
            sealed(kOpRxConfigFfm, [](CommandFrame& f) {
              set_frame_i16(f, kChannelOffset, 0);
              set_frame_f64(f, 16, 9.5e8);
              set_frame_u32(f, 24, 7);
            }));
}

TEST_F(TxSettingsOverLoopback, AnEthernetOpenReadsNoTablesSoOnlyTheTemperatureIsAsked) {
  context_.open_tables = {};
  EXPECT_EQ(::tx_config_ffm(&channel_, 1e9, 25.0f), ZR_OK);
  EXPECT_EQ(seen_frames(model_), (std::vector<SeenFrame>{{'W', 0x4a}, {'Q', 0x95}}));
}

// ---- End to end over USB: the open reads the tables the check uses ----------------------------

TEST(TxSettingsOverUsb, AnOpenedInstrumentReportsALevelAboveItsCalibration) {
  FakeClock clock{0ns};
  ScopedClock installed_clock(clock);
  testing::CalTestFolder folder;
  sim::SimUsbDriver driver;
  usb::ScopedUsbDriver installed_driver(driver);
  sim::ModelConfig config = sim::default_model_config();
  sim::set_level_calibration(config.instrument, {{3000, 1500, -9000}, {3500, 500, -9000}});
  auto model = std::make_shared<sim::InstrumentModel>(config);
  driver.attach(usb::DeviceClass::kInstrument, std::make_shared<sim::VirtualUsbDevice>(model));

  DeviceContext* device = nullptr;
  ChannelHandle channels[1] = {};
  std::int16_t channel_count = 0;
  DeviceInfo info{};
  ASSERT_EQ(::device_open_usb(&device, 0, channels, &channel_count, &info), ZR_OK);
  // At 31.25 degrees: 15 dB - 10 dB * 125 / 500 = 12.5 dB.
  model->clear_records();
  EXPECT_EQ(::tx_config_ffm(&channels[0], 1e9, 12.5f), ZR_OK);
  EXPECT_EQ(::tx_config_ffm(&channels[0], 1e9, 12.6f), ZR_LEVEL_OUT_OF_RANGE);
  EXPECT_EQ(seen_frames(*model),
            (std::vector<SeenFrame>{{'W', 0x4a}, {'Q', 0x95}, {'W', 0x4a}, {'Q', 0x95}}));
  EXPECT_EQ(::device_close(&device), ZR_OK);
}

}  // namespace
}  // namespace zr
