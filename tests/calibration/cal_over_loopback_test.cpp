// The calibration download and the calibration-mode set-ups through the exported calls against
// the in-process simulator, over loopback Ethernet and the simulated USB driver: the tables the
// instrument stored compared with the files, and the frames of each set-up in order.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bus/usb/usb_driver.hpp"
#include "calfile/cal_table_bytes.hpp"
#include "calfile/cal_text_parser.hpp"
#include "device/device_context.hpp"
#include "device/level_tables.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "protocol/opcodes.hpp"
#include "sim/instrument_model.hpp"
#include "sim/network_service.hpp"
#include "sim/usb/sim_usb_driver.hpp"
#include "tests/calibration/cal_fixture.hpp"
#include "tests/support/frame_sequence.hpp"
#include "tests/support/loopback_instrument.hpp"
#include "zr_api.h"

using namespace std::chrono_literals;

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::kSamplesMark;

constexpr std::uint32_t kTimeoutMs = 500;  // the network is real: fail fast

// The tables the files of the simulator's instrument give, as bytes.
struct FileTables {
  // Parses the same fixtures with the text parsers, giving the tables the instrument should end up
  // holding, and each parse must be usable.
  FileTables(const char* rf_file, const char* iq_file) {
    EXPECT_TRUE(parse_rf_cal_text(testing::read_fixture(rf_file), {strategy, freq_cal, rf}).usable);
    EXPECT_TRUE(parse_iq_cal_text(testing::read_fixture(iq_file), iq).usable);
  }
  // Copies the table's byte form into a vector so that it compares directly with the bytes the
  // simulator stored.
  Bytes strategy_bytes() const {
    const auto b = strategy_table_bytes(strategy);
    return {b.begin(), b.end()};
  }
  Bytes freq_bytes() const {
    const auto b = freq_cal_block_bytes(freq_cal);
    return {b.begin(), b.end()};
  }
  StrategyTable strategy;
  FreqCalBlock freq_cal;
  RfCalTable rf;
  IqCalTable iq;
};

// Direction 1 is the value the tests pass to the download. The chunk counts pin how the transfer
// split the strategy table (14), the frequency block (2) and each data table (1).
void expect_stored(const sim::CalibrationRecord& stored, const FileTables& files) {
  ASSERT_TRUE(stored.direction.has_value());
  EXPECT_EQ(*stored.direction, 1);
  EXPECT_EQ(stored.strategy_table(), files.strategy_bytes());
  EXPECT_EQ(stored.strategy.chunks(), 14u);
  EXPECT_EQ(stored.freq_cal_block(), files.freq_bytes());
  EXPECT_EQ(stored.freq_cal.chunks(), 2u);
  EXPECT_EQ(stored.rf_table(), rf_data_bytes(files.rf));
  EXPECT_EQ(stored.iq_table(), iq_data_bytes(files.iq));
  EXPECT_EQ(stored.rf_data.chunks(), 1u);
  EXPECT_EQ(stored.iq_data.chunks(), 1u);
}

class CalOverLoopback : public ::testing::Test {
 protected:
  // The fake clock, the console capture into transcript_ and the model's log are in place before
  // SetUp starts the service, so output from the open onward lands in transcript_.
  CalOverLoopback() : installed_clock_(clock_), captured_(transcript_) { model_.set_log(model_log_); }

  void SetUp() override {
    // The service serves model_ on loopback, and the device opens over Ethernet to its port with
    // the short timeout.
    service_ = std::make_unique<sim::NetworkService>(model_);
    service_->set_log(service_log_);
    ASSERT_TRUE(testing::serve_on_loopback(*service_));
    ASSERT_EQ(device_open_eth(&device_, testing::loopback_eth_params(service_->port(), kTimeoutMs),
                              nullptr, nullptr, nullptr),
              ZR_OK);
    // The level tables a USB open reads, for the range check of the fixed-frequency set-ups.
    ASSERT_EQ(read_level_tables(*device_), ZR_OK);
    // Records and transcript are cleared after the open and the level-table read, so each test
    // sees only its own frames and output.
    model_.clear_records();
    transcript_.str("");
  }
  void TearDown() override {
    // A failed open leaves device_ null, and then nothing is closed.
    if (device_ != nullptr) device_close(&device_);
  }

  // What the instrument received, in order: frame opcodes and the two stream marks.
  std::vector<int> sequence() const { return testing::opcode_sequence(model_); }
  std::vector<Bytes> written() const { return testing::written_frames(model_); }
  // Channel 0 is the one whose state every set-up test checks.
  sim::SimChannelState channel() const { return model_.channel_states().at(0); }

  FakeClock clock_{0ns};
  ScopedClock installed_clock_;
  std::ostringstream transcript_;
  ScopedConsole captured_;
  testing::CalTestFolder folder_;
  std::ostringstream model_log_;  // outlives the model
  sim::InstrumentModel model_;
  std::ostringstream service_log_;
  // Created in SetUp after the model exists, and destroyed before the model because members end in
  // reverse order.
  std::unique_ptr<sim::NetworkService> service_;
  DeviceContext* device_ = nullptr;
};

// All four files are present, and the own ones must be what is stored. The simulator must also
// have rejected nothing and counted no bad checksum.
TEST_F(CalOverLoopback, DownloadStoresTheTablesOfTheInstrumentsOwnFiles) {
  testing::install_fixtures(folder_, testing::kOwnRfFile, testing::kOwnIqFile,
                            testing::kDefaultRfFile, testing::kDefaultIqFile);
  // The transcript is printed with the failure so that a failing download shows its log.
  ASSERT_EQ(device_download_caldata(&device_, 1), ZR_OK) << transcript_.str();
  EXPECT_TRUE(transcript_.str().ends_with("[CAL] Download caldata DONE\n"));
  expect_stored(model_.calibration(), FileTables(testing::kOwnRfFile, testing::kOwnIqFile));
  EXPECT_TRUE(model_.rejections().empty());
  EXPECT_EQ(model_.counters().bad_checksums, 0u);
}

// With only the default-uid files present, the download still succeeds and stores their tables.
TEST_F(CalOverLoopback, DownloadOfTheDefaultFilesStoresTheirTables) {
  testing::install_fixtures(folder_, testing::kDefaultRfFile, testing::kDefaultIqFile);
  ASSERT_EQ(device_download_caldata(&device_, 1), ZR_OK) << transcript_.str();
  const sim::CalibrationRecord stored = model_.calibration();
  const FileTables files(testing::kDefaultRfFile, testing::kDefaultIqFile);
  EXPECT_EQ(stored.strategy_table(), files.strategy_bytes());
  EXPECT_EQ(stored.freq_cal_block(), files.freq_bytes());
  EXPECT_EQ(stored.rf_table(), rf_data_bytes(files.rf));
  EXPECT_EQ(stored.iq_table(), iq_data_bytes(files.iq));
}

// Both a null handle pointer and a pointer to a null handle are refused. Empty frame records and
// an empty transcript show that no frame reached the simulator and no line was printed.
TEST_F(CalOverLoopback, ExportsRefuseAMissingContext) {
  DeviceContext* none = nullptr;
  EXPECT_EQ(device_download_caldata(&none, 1), ZR_INVALID_HANDLE);
  EXPECT_EQ(device_download_caldata_rf(nullptr, 1), ZR_INVALID_HANDLE);
  EXPECT_EQ(device_download_caldata_iq(&none, 1), ZR_INVALID_HANDLE);
  EXPECT_EQ(cal_config_tx(&none, 1e9, 0, 0), ZR_INVALID_HANDLE);
  EXPECT_EQ(cal_config_IQ(&none, nullptr, 0, 0.0), ZR_INVALID_HANDLE);
  EXPECT_EQ(cal_config_output(&none, 1, 1), ZR_INVALID_HANDLE);
  EXPECT_EQ(cal_config_playback(&none, 1e9, 0.0f), ZR_INVALID_HANDLE);
  EXPECT_EQ(cal_config_ffm(nullptr, 1e9, 0.0f), ZR_INVALID_HANDLE);
  EXPECT_EQ(cal_set_xtal_voltage(&none, 1.5), ZR_INVALID_HANDLE);
  EXPECT_EQ(cal_query_gnss_info(&none, nullptr), ZR_INVALID_HANDLE);
  EXPECT_TRUE(model_.frame_records().empty());
  EXPECT_EQ(transcript_.str(), "");
}

// Frame 0 carries mode 1 as a 16-bit value at byte 8. Frame 1 carries the frequency as a double at
// byte 8 and the two integer arguments, 3 and 200, in bytes 16 and 17.
TEST_F(CalOverLoopback, TransmitSetUpSendsModeSetUpAndStartsATriggeredContinuousWave) {
  ASSERT_EQ(cal_config_tx(&device_, 2.45e9, 3, 200), ZR_OK);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpCalMode, kOpCalConfigTx, kOpTxConfigCw,
                                          kOpConfigTrigger, kOpStartChannels, kOpTriggerBus}));
  const std::vector<Bytes> frames = written();
  EXPECT_EQ(load_u16(frames[0].data() + 8), 1);  // transmit calibration mode
  EXPECT_EQ(load_f64(frames[1].data() + 8), 2.45e9);
  EXPECT_EQ(frames[1][16], 3);
  EXPECT_EQ(frames[1][17], 200);
  // Afterwards channel 0 runs in continuous-wave mode, with every trigger field 0, trigger count
  // -1 and one bus trigger received.
  const sim::SimChannelState state = channel();
  EXPECT_TRUE(state.running);
  EXPECT_EQ(state.bus_triggers, 1u);
  EXPECT_EQ(state.mode, sim::ChannelMode::kContinuousWave);
  EXPECT_EQ(state.trigger_select, 0);
  EXPECT_EQ(state.trigger_flag1, 0);
  EXPECT_EQ(state.trigger_flag2, 0);
  EXPECT_EQ(state.trigger_spare, 0);
  EXPECT_EQ(state.trigger_count, -1);
}

TEST_F(CalOverLoopback, IqSetUpPlaysTheSamplesAsOneSegmentTenTimes) {
  // This is 512 I/Q pairs of changing values, and i * 37 wraps when cast to int16.
  std::vector<std::int16_t> samples(2 * 512);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 37);
  ASSERT_EQ(cal_config_IQ(&device_, samples.data(), samples.size() / 2, 0.75), ZR_OK);
  const std::vector<int> seen = sequence();
  // The test does not fix the number of stream marks, so only the four frames before them and the
  // two after are compared, and everything in between must be a samples mark.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(
      std::vector<int>(seen.begin(), seen.begin() + 4),
      (std::vector<int>{kOpCalMode, kOpConfigTrigger, kOpClearWaveform, kOpDownloadWaveform}));
  EXPECT_EQ(std::vector<int>(seen.end() - 2, seen.end()),
            (std::vector<int>{kOpConfigPlayback, kOpStartChannels}));
  for (std::size_t i = 4; i + 2 < seen.size(); ++i) EXPECT_EQ(seen[i], kSamplesMark);
  // Mode 3 sits in the first frame's 16-bit field at byte 8.
  EXPECT_EQ(load_u16(written()[0].data() + 8), 3);  // IQ calibration mode

  // The samples form one complete segment numbered 0. Channel 0's playback list holds one entry:
  // segment 0, 10 times, with 0.75 from the last argument.
  const std::vector<sim::SegmentRecord> segments = model_.waveform_segments();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_TRUE(segments[0].complete);
  EXPECT_EQ(segments[0].number, 0u);
  const std::optional<sim::PlaybackList> list = model_.playback_list(0);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->entries, (std::vector<sim::PlaybackEntry>{{0, 10, 0.75}}));
  const sim::SimChannelState state = channel();
  EXPECT_TRUE(state.running);
  EXPECT_EQ(state.trigger_select, 0);
  EXPECT_EQ(state.trigger_flag1, 0);
  // Trigger count 0 here, where the continuous-wave set-ups leave -1.
  EXPECT_EQ(state.trigger_count, 0);
  EXPECT_TRUE(model_.rejections().empty());
}

// The 20 ms is the difference in the fake clock's sleep total before and after the call, so no
// real time passes.
TEST_F(CalOverLoopback, PlaybackSetUpSettlesTwentyMillisecondsBeforeTheTrigger) {
  const auto slept = clock_.total_slept();
  ASSERT_EQ(cal_config_playback(&device_, 2.45e9, -10.0f), ZR_OK);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpTxConfigFfm, kOpQueryTemperature, kOpTxConfigOutput,
                                          kOpStartChannels, kOpTriggerBus}));
  EXPECT_EQ(clock_.total_slept() - slept, 20ms);
  // Playback leaves output and modulation both enabled, and the channel running after one bus
  // trigger.
  const sim::SimChannelState state = channel();
  EXPECT_EQ(state.output_enable, 1);
  EXPECT_EQ(state.modulation_enable, 1);
  EXPECT_TRUE(state.running);
  EXPECT_EQ(state.bus_triggers, 1u);
}

// Compared with playback, this adds a continuous-wave frame and a trigger frame before the output
// frame, and it leaves modulation off with trigger count -1.
TEST_F(CalOverLoopback, FixedFrequencySetUpTriggersAFreeRunningOutputWithoutModulation) {
  ASSERT_EQ(cal_config_ffm(&device_, 1e9, 5.0f), ZR_OK);
  EXPECT_EQ(sequence(),
            (std::vector<int>{kOpTxConfigFfm, kOpQueryTemperature, kOpTxConfigCw, kOpConfigTrigger,
                              kOpTxConfigOutput, kOpStartChannels, kOpTriggerBus}));
  const sim::SimChannelState state = channel();
  EXPECT_EQ(state.output_enable, 1);
  EXPECT_EQ(state.modulation_enable, 0);
  EXPECT_EQ(state.trigger_count, -1);
  EXPECT_EQ(state.trigger_spare, 0);
  EXPECT_TRUE(state.running);
  EXPECT_EQ(state.bus_triggers, 1u);
}

// Each call returns ZR_LEVEL_OUT_OF_RANGE right after its ffm frame and temperature query, so
// neither one starts the channel.
TEST_F(CalOverLoopback, ALevelOutsideTheCalibratedRangeEndsTheFixedFrequencySetUps) {
  // The simulator calibrates -120 .. 20 dB.
  EXPECT_EQ(cal_config_playback(&device_, 2.45e9, 25.0f), ZR_LEVEL_OUT_OF_RANGE);
  EXPECT_EQ(cal_config_ffm(&device_, 2.45e9, 25.0f), ZR_LEVEL_OUT_OF_RANGE);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpTxConfigFfm, kOpQueryTemperature, kOpTxConfigFfm,
                                          kOpQueryTemperature}));
  EXPECT_FALSE(channel().running);
}

// Only the output frame and the start go out, and arguments 1 and 0 appear as output on and
// modulation off.
TEST_F(CalOverLoopback, OutputSetUpSwitchesThenStarts) {
  ASSERT_EQ(cal_config_output(&device_, 1, 0), ZR_OK);
  EXPECT_EQ(sequence(), (std::vector<int>{kOpTxConfigOutput, kOpStartChannels}));
  EXPECT_EQ(channel().output_enable, 1);
  EXPECT_EQ(channel().modulation_enable, 0);
  EXPECT_TRUE(channel().running);
}

// The crystal voltage goes out as one frame whose first 252 bytes are zero except the opcode at
// byte 0 and the voltage as a double at byte 8.
TEST_F(CalOverLoopback, CrystalVoltageAndGnssFix) {
  ASSERT_EQ(cal_set_xtal_voltage(&device_, 1.65), ZR_OK);
  const std::vector<Bytes> frames = written();
  ASSERT_EQ(frames.size(), 1u);
  Bytes expected(252, 0);
  expected[0] = kOpXtalVoltage;
  store_f64(expected.data() + 8, 1.65);
  EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 252), expected);

  // fix must equal the GNSS fix in the model's configuration, and a null fix pointer is still
  // accepted with ZR_OK.
  std::uint8_t fix = 0xee;
  ASSERT_EQ(cal_query_gnss_info(&device_, &fix), ZR_OK);
  EXPECT_EQ(fix, model_.config().instrument.gnss.fix);
  EXPECT_EQ(cal_query_gnss_info(&device_, nullptr), ZR_OK);
}

// ---- cal_device_open over the simulated USB driver

class CalDeviceOpenTest : public ::testing::Test {
 protected:
  // Installs the fake clock, the simulated USB driver and the console capture for the whole test,
  // in declaration order.
  CalDeviceOpenTest() : installed_clock_(clock_), installed_driver_(driver_), captured_(transcript_) {}
  void TearDown() override {
    // The context from cal_device_open is released with destroy_device_context, also after an open
    // that returned an error status.
    if (device_ != nullptr) destroy_device_context(device_);
  }
  // Each test builds its own model with rf_cal_loaded as given and puts it behind a virtual USB
  // instrument. Without attach the driver has no device.
  void attach(bool rf_loaded) {
    sim::ModelConfig config = sim::default_model_config();
    config.instrument.rf_cal_loaded = rf_loaded;
    model_ = std::make_shared<sim::InstrumentModel>(config);
    model_->set_log(model_log_);
    driver_.attach(usb::DeviceClass::kInstrument, std::make_shared<sim::VirtualUsbDevice>(model_));
  }

  FakeClock clock_{0ns};
  ScopedClock installed_clock_;
  sim::SimUsbDriver driver_;
  usb::ScopedUsbDriver installed_driver_;
  std::ostringstream transcript_;
  ScopedConsole captured_;
  testing::CalTestFolder folder_;
  std::ostringstream model_log_;
  std::shared_ptr<sim::InstrumentModel> model_;
  DeviceContext* device_ = nullptr;
  DeviceInfo info_{};
  // Starts at 0 so that its check shows the open wrote the interface version.
  std::uint32_t api_version_ = 0;
};

// Only the own files are installed. The open waits at least 5 s of fake-clock time for calibration
// and then downloads the tables to RAM, as the first and last transcript lines show.
TEST_F(CalDeviceOpenTest, AnInstrumentWithoutCalibrationIsOpenedAndGetsItsTablesInRam) {
  testing::install_fixtures(folder_, testing::kOwnRfFile, testing::kOwnIqFile);
  attach(false);
  ASSERT_EQ(cal_device_open(&device_, &info_, &api_version_), ZR_OK) << transcript_.str();
  ASSERT_NE(device_, nullptr);
  EXPECT_GE(clock_.elapsed(), 5s);  // the open waited for the calibration in vain
  EXPECT_EQ(api_version_, ZR_INTERFACE_VERSION);
  EXPECT_EQ(info_.model, testing::kSimModel);
  EXPECT_EQ(info_.uid_low, testing::kSimUid);
  EXPECT_TRUE(transcript_.str().starts_with("[CAL] Start download caldata, direction = RAM\n"));
  EXPECT_TRUE(transcript_.str().ends_with("[CAL] Download caldata DONE\n"));
  expect_stored(model_->calibration(), FileTables(testing::kOwnRfFile, testing::kOwnIqFile));
}

// No files are installed, so the download fails on the RF file. The open still returns a context
// along with that failure, and the instrument got a direction but no strategy bytes.
TEST_F(CalDeviceOpenTest, ACalibratedInstrumentStillGetsTheDownloadAndItsFailureIsReturned) {
  attach(true);
  ASSERT_EQ(cal_device_open(&device_, &info_, &api_version_), ZR_RF_CAL_MISSING);
  ASSERT_NE(device_, nullptr);  // open, without tables
  // The last transcript line reports the RF file load failure together with its status.
  EXPECT_TRUE(transcript_.str().ends_with("[CAL][ERR] load RF cal file failed, status = -29\n"));
  const sim::CalibrationRecord stored = model_->calibration();
  EXPECT_TRUE(stored.direction.has_value());
  EXPECT_TRUE(stored.strategy.bytes.empty());
}

// With nothing attached, the open returns ZR_NO_BUS, leaves device_ null, still sets the interface
// version and prints no [CAL] line. A null handle pointer gives ZR_INVALID_HANDLE.
TEST_F(CalDeviceOpenTest, NoInstrumentReturnsTheOpenStatusAndPrintsNothing) {
  testing::install_fixtures(folder_, testing::kOwnRfFile, testing::kOwnIqFile);
  EXPECT_EQ(cal_device_open(&device_, &info_, &api_version_), ZR_NO_BUS);
  EXPECT_EQ(device_, nullptr);
  EXPECT_EQ(api_version_, ZR_INTERFACE_VERSION);
  EXPECT_EQ(transcript_.str().find("[CAL] "), std::string::npos);
  EXPECT_EQ(cal_device_open(nullptr, &info_, nullptr), ZR_INVALID_HANDLE);
}

}  // namespace
}  // namespace zr
