// The open, preset and close exports against the in-process simulator, over loopback Ethernet and
// over the simulated USB driver: what they report, and the frames and records the instrument got.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bus/usb/usb_driver.hpp"
#include "device/device_context.hpp"
#include "device/level_tables.hpp"
#include "platform/clock.hpp"
#include "platform/le_codec.hpp"
#include "protocol/opcodes.hpp"
#include "sim/instrument_model.hpp"
#include "sim/network_service.hpp"
#include "sim/usb/sim_usb_driver.hpp"
#include "tests/support/frame_sequence.hpp"
#include "tests/support/loopback_instrument.hpp"
#include "tests/support/recording_bus.hpp"
#include "zr_api.h"

using namespace std::chrono_literals;

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::joined;
using testing::seen_frames;
using testing::SeenFrame;

// Used by params() and connection() for every loopback open; a request the simulator leaves
// unanswered fails after this long instead of stalling the test.
constexpr std::uint32_t kTimeoutMs = 500;  // the network is real: fail fast

// What every open and device_preset send before the mode: stop (three steps), channel preset
// with continuous wave and outputs off, then the waveform memory emptied.
const std::vector<SeenFrame> kPresetFrames = {{'W', 0x11}, {'W', 0x1a}, {'W', 0x1b}, {'W', 0x3a},
                                              {'W', 0x4f}, {'W', 0x4e}, {'W', 0x38}};

// The identity record as the instrument must receive it, spelled out field by field.
Bytes identity_record(std::uint16_t product_id, std::string_view name, std::string_view serial,
                      std::uint8_t device_class) {
  // A zeroed 100-byte record, so each name shorter than its field is padded with zeros: the name
  // takes bytes 6 to 35, the serial 36 to 65 and the maker 66 to 97.
  Bytes record(100, 0);
  // Stored little-endian, like the product id after it.
  store_u32(record.data(), 0x5A5A5A5A);
  store_u16(record.data() + 4, product_id);
  // The copy has no bound; each name in the cases fits in its 30 bytes.
  std::copy(name.begin(), name.end(), record.begin() + 6);
  // The longest serial in the cases, "65535_" plus 24 hex digits, is exactly 30 bytes and fills
  // the field to byte 65.
  std::copy(serial.begin(), serial.end(), record.begin() + 36);
  const std::string_view maker = "Manufacturer";
  std::copy(maker.begin(), maker.end(), record.begin() + 66);
  // Byte 98 is 1 in every record; byte 99 carries the class, 2 for the spectrum analyzer case and
  // 1 for the others.
  record[98] = 1;
  record[99] = device_class;
  return record;
}

// The library's waits run on a fake clock; sleeps move it at once.
class OpenTest : public ::testing::Test {
 protected:
  // clock_ is declared before installed_clock_, so it exists when the ScopedClock takes it.
  OpenTest() : installed_clock_(clock_) {}
  void TearDown() override {
    // A test that ends with the context still open, or fails before closing, has it destroyed
    // here; device_close clears context_, so closed contexts are skipped.
    if (context_ != nullptr) destroy_device_context(context_);
  }
  FakeClock clock_{0ns};
  ScopedClock installed_clock_;
  // Two handles though the simulator reports one channel, so a test can check that the second one
  // is left alone.
  ChannelHandle channels_[2] = {};
  // A value no open would report, so a test can see that the open wrote the count.
  std::int16_t channel_count_ = -5;
  DeviceInfo info_{};
  DeviceContext* context_ = nullptr;
};

// A fresh simulated instrument served on loopback for each test; tests read model_ directly for
// the frames and records it received.
class EthOpenTest : public OpenTest {
 protected:
  void SetUp() override { start(); }
  void start() {
    service_ = std::make_unique<sim::NetworkService>(model_);
    service_->set_log(service_log_);
    // A fatal failure here stops SetUp, and gtest then skips the test body.
    ASSERT_TRUE(testing::serve_on_loopback(*service_));
  }
  // Reads the whole model configuration, lets the test change only the instrument part, and writes
  // it back, so bus_info and the rest are kept; call it before open().
  void configure(const std::function<void(sim::InstrumentConfig&)>& change) {
    sim::ModelConfig config = model_.config();
    change(config.instrument);
    model_.set_config(config);
  }
  EthParams params() const { return testing::loopback_eth_params(service_->port(), kTimeoutMs); }
  ConnectionParams connection() const {
    return testing::loopback_connection(service_->port(), kTimeoutMs);
  }
  std::int32_t open() {
    return device_open_eth(&context_, params(), channels_, &channel_count_, &info_);
  }
  // The context is destroyed while the service still runs, and only then is the service stopped.
  void TearDown() override {
    OpenTest::TearDown();
    context_ = nullptr;
    service_.reset();
  }

  // Declared before service_, so the service, which is built over it, is destroyed first.
  sim::InstrumentModel model_;
  std::ostringstream service_log_;
  std::unique_ptr<sim::NetworkService> service_;
};

TEST_F(EthOpenTest, OpenReportsTheInstrumentAndSendsTheOpenSequenceInOrder) {
  configure([](sim::InstrumentConfig& c) {
    c.identity = {.model = 135,
                  .uid_low = 0x1122334455667788ull,
                  .uid_high = 0xabcdef01u,
                  .info_word = 0x0203,
                  .mcu_version = 0x00010005,
                  .fpga_version = 0x00020100,
                  .aux1 = 11,
                  .aux2 = 22,
                  .aux3 = 33};
  });
  ASSERT_EQ(open(), ZR_OK);
  ASSERT_NE(context_, nullptr);
  EXPECT_EQ(channel_count_, 1);
  // A handle points at the caller's context pointer, not at the context itself.
  EXPECT_EQ(channels_[0].device, &context_);
  EXPECT_EQ(channels_[0].index, 0);
  EXPECT_EQ(channels_[1].device, nullptr);  // one channel: the second handle is not touched

  EXPECT_EQ(info_.model, 135);
  EXPECT_EQ(info_.uid_low, 0x1122334455667788ull);
  EXPECT_EQ(info_.uid_high, 0xabcdef01u);
  EXPECT_EQ(info_.info_word, 0x0203);
  EXPECT_EQ(info_.mcu_version, 0x00010005u);
  EXPECT_EQ(info_.fpga_version, 0x00020100u);
  EXPECT_EQ(info_.aux1, 11u);
  EXPECT_EQ(info_.aux2, 22u);
  EXPECT_EQ(info_.aux3, 33u);
  // The bus version comes from the simulator's bus info and the bandwidth from the bus object, not
  // from the identity reply.
  EXPECT_EQ(info_.bus_version, model_.config().bus_info.firmware_version);
  EXPECT_EQ(info_.link_bandwidth, context_->bus->info().link_bandwidth);

  // Ethernet reads no tables.
  EXPECT_EQ(seen_frames(model_), joined({{{'Q', 0x89}}, kPresetFrames, {{'W', 0x59}, {'Q', 0x16}}}));
  // Frame 0 is the identity query and 1 to 7 the preset frames, so frame 8 is the 0x59 mode write;
  // its 16-bit field at offset 8 carries the mode.
  const auto frames = model_.frame_records();
  EXPECT_EQ(load_u16(frames[8].bytes.data() + 8), 0);  // normal mode
  // The stream path is reset between the second and the third stop step.
  std::vector<sim::EventKind> kinds;
  for (const auto& e : model_.events()) kinds.push_back(e.kind);
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(kinds[3], sim::EventKind::kStreamStop);
  // Every frame of the open arrived with a checksum the instrument accepted.
  EXPECT_EQ(model_.counters().bad_checksums, 0u);
  // With no table read, the open-time grid stays empty.
  EXPECT_TRUE(context_->open_tables.freq_grid.empty());
}

TEST_F(EthOpenTest, IdentityRecordNamesTheModelFamilyAndUniqueId) {
  struct Case {
    std::uint16_t model;
    std::uint32_t uid_high;
    std::uint64_t uid_low;
    Bytes expected;  // empty: no record at all
  };
  // The serial is the model in at least three digits, then uid_high in 8 hex digits if it is
  // nonzero and uid_low in 16 if it is nonzero; for example 7 with uid_high 5 and uid_low 0 gives
  // "007_00000005", and 7 with both zero gives "007".
  const std::vector<Case> cases = {
      {135, 0x00c0ffee, 0x0123456789abcdefull,
       identity_record(0x0A01, "Signal Generator", "135_00c0ffee0123456789abcdef", 1)},
      {140, 0, 0x1, identity_record(0x010A, "Spectrum Analyzer", "140_0000000000000001", 2)},
      {132, 0, 0x1A2B, identity_record(0x0A01, "Signal Generator", "132_0000000000001a2b", 1)},
      {7, 0x5, 0, identity_record(0x010A, "Test & Measurment Device", "007_00000005", 1)},
      {7, 0, 0, identity_record(0x010A, "Test & Measurment Device", "007", 1)},
      {65535, 0xffffffff, 0xffffffffffffffffull,
       identity_record(0x010A, "Test & Measurment Device", "65535_ffffffffffffffffffffffff", 1)},
      {0, 0x5, 0x6, {}},  // model 0 is not identified
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    configure([&](sim::InstrumentConfig& config) {
      config.identity.model = c.model;
      config.identity.uid_high = c.uid_high;
      config.identity.uid_low = c.uid_low;
    });
    // Only this iteration's open is left in data_writes.
    model_.clear_records();
    ASSERT_EQ(open(), ZR_OK);
    const auto writes = model_.data_writes();
    // An empty expected record means no record was written at all.
    if (c.expected.empty()) {
      EXPECT_TRUE(writes.empty());
    } else {
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(writes[0], c.expected);
    }
    EXPECT_EQ(info_.model, c.model);
    // Closing clears context_, so the next iteration opens a new context.
    EXPECT_EQ(device_close(&context_), ZR_OK);
  }
}

TEST_F(EthOpenTest, UnsupportedProtocolFailsWithoutTouchingTheNetwork) {
  // Each of these protocol values must fail before any connection is made.
  for (std::uint8_t protocol : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{255}}) {
    SCOPED_TRACE(int{protocol});
    EthParams p = params();
    p.protocol = protocol;
    context_ = reinterpret_cast<DeviceContext*>(&info_);  // must be replaced, then cleared
    EXPECT_EQ(device_open_eth(&context_, p, channels_, &channel_count_, &info_), ZR_NO_BUS);
    EXPECT_EQ(context_, nullptr);
    EXPECT_EQ(device_powered_by_eth(p), ZR_NO_BUS);
  }
  // Across all three values neither device_open_eth nor device_powered_by_eth connected, so both
  // check the protocol first.
  EXPECT_EQ(service_->connections_accepted(), 0u);
}

TEST_F(EthOpenTest, FailedIdentityQueryDestroysTheContext) {
  sim::InstrumentFaults faults;
  // The identity query goes unanswered, so the open waits out kTimeoutMs and fails.
  faults.unanswered_queries.set(kOpQueryIdentity);
  model_.set_faults(faults);
  EXPECT_EQ(open(), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(context_, nullptr);
  // Only the identity query reached the instrument: no preset frame follows a failed
  // identification.
  EXPECT_EQ(seen_frames(model_), (std::vector<SeenFrame>{{'Q', 0x89}}));
}

TEST_F(EthOpenTest, NotReadyAfterFiveSecondsLeavesAUsableContext) {
  struct Case {
    bool rf_loaded;
    bool iq_loaded;
    std::int32_t status;
  };
  // RF missing is reported whenever the RF calibration is not loaded, whatever the IQ state; IQ
  // missing only when RF is loaded.
  for (const Case& c : {Case{false, true, ZR_RF_CAL_MISSING}, Case{false, false, ZR_RF_CAL_MISSING},
                        Case{true, false, ZR_IQ_CAL_MISSING}}) {
    SCOPED_TRACE(::testing::Message() << c.rf_loaded << c.iq_loaded);
    configure([&](sim::InstrumentConfig& config) {
      config.rf_cal_loaded = c.rf_loaded;
      config.iq_cal_loaded = c.iq_loaded;
    });
    const auto before = clock_.elapsed();
    ASSERT_EQ(open(), c.status);
    // The wait runs on the fake clock, so its five seconds cost no real time.
    EXPECT_GE(clock_.elapsed() - before, 5s);
    EXPECT_LT(clock_.elapsed() - before, 5s + 60ms);  // and the 50 ms after clearing the memory
    // Despite the error status the context is handed back and stays usable.
    ASSERT_NE(context_, nullptr);
    model_.clear_records();
    // Calibration mode 3 is accepted on the half-ready instrument and kept in the context.
    EXPECT_EQ(device_config_calmode(&context_, 3), ZR_OK);
    EXPECT_EQ(context_->cal_mode, 3);
    EXPECT_EQ(device_close(&context_), ZR_OK);
    // After clearing the records, the calibration-mode frame 0x59 and then the close frame 0x34
    // are all the instrument saw.
    EXPECT_EQ(seen_frames(model_), (std::vector<SeenFrame>{{'W', 0x59}, {'W', 0x34}}));
    EXPECT_EQ(context_, nullptr);
  }
}

TEST_F(EthOpenTest, PresetRestoresTheMirrorAndSendsThePresetFrames) {
  ASSERT_EQ(open(), ZR_OK);
  // Mirror values changed outside the library, so the preset's reset can be seen.
  context_->device_settings.gnss_period = 12.0f;
  context_->live_channel(0).running = 1;
  model_.clear_records();
  EXPECT_EQ(device_preset(&context_), ZR_OK);
  EXPECT_EQ(context_->device_settings.gnss_period, 0.0f);
  // Exactly the preset frames: no mode write or readiness query, unlike an open.
  EXPECT_EQ(seen_frames(model_), kPresetFrames);
  // A null handle pointer is rejected.
  EXPECT_EQ(device_preset(nullptr), ZR_INVALID_HANDLE);
}

TEST_F(EthOpenTest, MergeAndQueryOpenWithTheGivenParametersOnly) {
  const ConnectionParams given = connection();
  std::uint32_t api_version = 0;
  std::uint8_t used = 0xee;
  ASSERT_EQ(device_open_merge(&context_, 0, 1, &given, channels_, &channel_count_, &info_, &api_version,
                              &used),
            ZR_OK);
  // used reports which interface the open took.
  EXPECT_EQ(used, ZR_INTERFACE_ETH);
  // 0x00020012 is 131090, the value device_query_apiverion returns.
  EXPECT_EQ(api_version, 0x00020012u);
  EXPECT_EQ(channels_[0].device, &context_);
  // 132 is the model of the simulator's default configuration.
  EXPECT_EQ(info_.model, 132);
  // No mode, ready wait or table read.
  EXPECT_EQ(seen_frames(model_), joined({{{'Q', 0x89}}, kPresetFrames}));
  EXPECT_EQ(device_close(&context_), ZR_OK);

  model_.clear_records();
  info_ = {};
  api_version = 0;
  // The query open identifies and presets like the merge open, but takes no channel handles.
  ASSERT_EQ(device_open_query(&context_, 0, 1, &given, &info_, &api_version, &used), ZR_OK);
  EXPECT_EQ(info_.uid_low, 0x0123456789abcdefull);
  EXPECT_EQ(api_version, 0x00020012u);
  EXPECT_EQ(device_close(&context_), ZR_OK);
  // The same sequence as the merge open, followed by the close frame 0x34 sent by device_close.
  EXPECT_EQ(seen_frames(model_), joined({{{'Q', 0x89}}, kPresetFrames, {{'W', 0x34}}}));

  // A null connection parameter is rejected as an invalid handle.
  EXPECT_EQ(device_open_merge(&context_, 0, 1, nullptr, channels_, &channel_count_, &info_,
                              &api_version, &used),
            ZR_INVALID_HANDLE);
  ConnectionParams no_bus = given;
  // An interface value no bus knows fails with ZR_NO_BUS and leaves context_ null.
  no_bus.interface = 7;
  EXPECT_EQ(device_open_query(&context_, 0, 1, &no_bus, &info_, &api_version, &used), ZR_NO_BUS);
  EXPECT_EQ(context_, nullptr);
}

TEST_F(EthOpenTest, PowerSourceNoticeIsSentThenTheConnectionWaitsTwoSeconds) {
  const auto slept_before = clock_.total_slept();
  EXPECT_EQ(device_powered_by_eth(params()), ZR_OK);
  // The connection waits exactly two seconds on the fake clock after the notice.
  EXPECT_EQ(clock_.total_slept() - slept_before, 2s);
  const auto frames = model_.frame_records();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].opcode, kOpPowerSource);
  // Bytes 1 to 251 are zero: the notice carries nothing after its opcode, only the checksum at 252
  // to 255.
  EXPECT_EQ(Bytes(frames[0].bytes.begin() + 1, frames[0].bytes.begin() + 252), Bytes(251, 0));

  EthParams closed = params();
  // Stops the service, so the same parameters find no listener.
  service_.reset();  // nobody listens on that port any more
  EXPECT_EQ(device_powered_by_eth(closed), ZR_NO_BUS);
}

TEST(DeviceClose, SendsTheCloseFrameAndDestroysTheContextEvenWhenTheWriteFails) {
  for (std::int32_t write_status : {ZR_OK, ZR_BUS_USB_TRANSFER_FAILED}) {
    SCOPED_TRACE(write_status);
    DeviceContext* context = nullptr;
    ASSERT_NE(create_device_context(&context), nullptr);
    auto owned = std::make_unique<testing::RecordingBus>();
    testing::RecordingBus* bus = owned.get();
    bool destroyed = false;
    std::vector<Bytes> written;
    bus->default_write_status = write_status;
    // Copies the written frames at the moment the bus is destroyed, since bus dangles once the
    // context is gone.
    bus->on_destroy = [&] {
      destroyed = true;
      written = bus->written();
    };
    context->bus = std::move(owned);
    // A failed close write is reported as a transport failure, yet the context is still destroyed.
    const std::int32_t expected =
        write_status == ZR_OK ? std::int32_t{ZR_OK} : std::int32_t{ZR_TRANSPORT_FAILED};
    EXPECT_EQ(device_close(&context), expected);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(context, nullptr);
    ASSERT_EQ(written.size(), 1u);
    // The one frame written is the close frame, opcode in byte 0.
    EXPECT_EQ(written[0][0], kOpClose);
  }
  DeviceContext* none = nullptr;
  // A null context, and a null pointer to one, are both rejected.
  EXPECT_EQ(device_close(&none), ZR_INVALID_HANDLE);
  EXPECT_EQ(device_close(nullptr), ZR_INVALID_HANDLE);
}

// 131090 is 0x00020012.
TEST(DeviceApiVersion, Is2_0_18) { EXPECT_EQ(device_query_apiverion(), 131090u); }

// ---- USB

class UsbOpenTest : public OpenTest {
 protected:
  // driver_ is declared before installed_driver_, so it exists when the scoped installer takes it.
  UsbOpenTest() : installed_driver_(driver_) {}
  // Builds a fresh model and virtual device each call, with the bus firmware version the tests
  // check; change edits the instrument part before the model is built.
  void attach(const std::function<void(sim::InstrumentConfig&)>& change = {}) {
    sim::ModelConfig config = sim::default_model_config();
    config.bus_info.firmware_version = 0x00030700;
    if (change) change(config.instrument);
    model_ = std::make_shared<sim::InstrumentModel>(config);
    device_ = std::make_shared<sim::VirtualUsbDevice>(model_);
    // Attached as an instrument, so device_open_usb with index 0 finds it.
    driver_.attach(usb::DeviceClass::kInstrument, device_);
  }
  std::int32_t open() { return device_open_usb(&context_, 0, channels_, &channel_count_, &info_); }

  sim::SimUsbDriver driver_;
  usb::ScopedUsbDriver installed_driver_;
  std::shared_ptr<sim::InstrumentModel> model_;
  std::shared_ptr<sim::VirtualUsbDevice> device_;
};

TEST_F(UsbOpenTest, OpenIdentifiesPresetsWaitsAndReadsTheStoredTables) {
  attach();
  ASSERT_EQ(open(), ZR_OK);
  ASSERT_NE(context_, nullptr);
  EXPECT_EQ(info_.model, 132);
  EXPECT_EQ(info_.bus_version, 0x00030700u);
  // The bandwidth comes from the simulated USB driver.
  EXPECT_EQ(info_.link_bandwidth, 625u);
  EXPECT_EQ(device_->identity_record(),
            identity_record(0x0A01, "Signal Generator", "132_00c0ffee0123456789abcdef", 1));

  // After the readiness query come four table reads 0x5b, which the Ethernet open does not send.
  EXPECT_EQ(seen_frames(*model_), joined({{{'Q', 0x89}},
                                         kPresetFrames,
                                         {{'W', 0x59}, {'Q', 0x16}},
                                         {{'W', 0x5b}, {'W', 0x5b}, {'W', 0x5b}, {'W', 0x5b}}}));
  // The simulator's segment: 100 MHz to 6 GHz in 100 MHz steps, one temperature point.
  const OpenTimeTables& tables = context_->open_tables;
  // (6e9 - 100e6) / 100e6 = 59 steps, plus the start point, gives 60.
  ASSERT_EQ(tables.freq_grid.size(), 60u);
  EXPECT_EQ(tables.freq_grid.front(), 100e6);
  EXPECT_EQ(tables.freq_grid.back(), 6e9);
  EXPECT_EQ(context_->strategy_table.segment_count, 1);
  // A count byte, then two bytes per temperature point.
  EXPECT_EQ(tables.temperature_points, (Bytes{1, 0xc4, 0x09}));
  // One row of 60 entries for the single temperature point, all at the simulator's defaults.
  EXPECT_EQ(tables.upper_levels.entries, std::vector<std::int16_t>(60, 2000));
  EXPECT_EQ(tables.lower_levels.entries, std::vector<std::int16_t>(60, -12000));
  EXPECT_EQ(tables.upper_levels.row_start[0], 0u);
}

TEST_F(UsbOpenTest, OpenWithoutAnInstrumentFailsWithNoBus) {
  // A non-null value the failed open must clear.
  context_ = reinterpret_cast<DeviceContext*>(&info_);
  EXPECT_EQ(open(), ZR_NO_BUS);
  EXPECT_EQ(context_, nullptr);
  std::uint32_t api_version = 0;
  EXPECT_EQ(device_open_usb_updater(&context_, 0, channels_, &channel_count_, &info_, &api_version),
            ZR_NO_BUS);
  EXPECT_EQ(device_powered_by_usb(0), ZR_NO_BUS);
  // A null context pointer is rejected as an invalid handle.
  EXPECT_EQ(device_open_usb(nullptr, 0, channels_, &channel_count_, &info_), ZR_INVALID_HANDLE);
}

TEST_F(UsbOpenTest, NotReadyReturnsRfMissingAfterFiveSecondsAndReadsNoTable) {
  attach([](sim::InstrumentConfig& c) { c.rf_cal_loaded = false; });
  ASSERT_EQ(open(), ZR_RF_CAL_MISSING);
  EXPECT_GE(clock_.elapsed(), 5s);
  ASSERT_NE(context_, nullptr);
  // With RF not ready, no table read frame is sent.
  for (const SeenFrame& s : seen_frames(*model_)) EXPECT_NE(s.opcode, kOpReadTable);
  EXPECT_TRUE(context_->open_tables.freq_grid.empty());
  model_->clear_records();
  EXPECT_EQ(device_close(&context_), ZR_OK);
  // Closing sends only the close frame.
  EXPECT_EQ(seen_frames(*model_), (std::vector<SeenFrame>{{'W', 0x34}}));
}

// A segment record of the stored segment table.
Bytes segment(std::int64_t start, std::int64_t stop, std::int64_t step) {
  // The start is at byte 0, the stop at 8 and the step at 24; the rest of the record stays zero.
  Bytes bytes(kSegmentRecordSize, 0);
  // Signed values are stored as their two's-complement bits, so negative starts and steps survive.
  store_u64(bytes.data(), static_cast<std::uint64_t>(start));
  store_u64(bytes.data() + 8, static_cast<std::uint64_t>(stop));
  store_u64(bytes.data() + 24, static_cast<std::uint64_t>(step));
  return bytes;
}

// Replaces the data of every stored table of that kind; with no table of that kind the config is
// unchanged.
void replace_table(sim::InstrumentConfig& config, std::uint8_t kind, Bytes data) {
  for (sim::StoredTable& table : config.tables) {
    if (table.kind == kind) table.data = std::move(data);
  }
}

// No open-time table is left for the range check to use.
void expect_no_open_tables(const DeviceContext& context) {
  EXPECT_TRUE(context.open_tables.freq_grid.empty());
  EXPECT_TRUE(context.open_tables.temperature_points.empty());
  EXPECT_TRUE(context.open_tables.upper_levels.entries.empty());
  EXPECT_TRUE(context.open_tables.lower_levels.entries.empty());
}

TEST_F(UsbOpenTest, MalformedStoredTablesAreRejectedAndLeaveNoTables) {
  Bytes many_segments;
  // 35 segments, one more than the 34 that TablesAtTheirBoundsAreTaken accepts.
  for (int i = 0; i < 35; ++i) {
    const Bytes one = segment(i * 1000, i * 1000 + 10, 10);
    many_segments.insert(many_segments.end(), one.begin(), one.end());
  }
  Bytes long_row(61 * 2, 0);  // the grid has 60 points
  struct Case {
    const char* name;
    std::uint8_t kind;
    Bytes data;
  };
  // Kind 2 holds the segments, kind 0 the temperatures, kinds 1 and 3 the upper and lower level
  // rows; "grid beyond the bound" gives kMaxFreqGridPoints + 1 points, the widest span 2^64, and
  // "temperatures missing" declares two points but carries one.
  const std::vector<Case> cases = {
      {"35 segments", 2, many_segments},
      {"step 0", 2, segment(100, 200, 0)},
      {"negative step", 2, segment(100, 200, -10)},
      {"stop below start", 2, segment(200, 100, 10)},
      {"grid beyond the bound", 2, segment(0, kMaxFreqGridPoints, 1)},
      {"grid of the widest span", 2, segment(INT64_MIN, INT64_MAX, 1)},
      {"nine temperature points", 0,
       Bytes{9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"temperatures missing", 0, Bytes{2, 0xc4, 0x09}},
      {"level row longer than the grid", 1, long_row},
      {"level row of odd length", 3, Bytes{1, 2, 3}},
  };
  attach();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ModelConfig config = model_->config();
    // The instrument is reset to defaults each case, so only one table is malformed at a time,
    // while the bus info is kept.
    config.instrument = sim::default_model_config().instrument;
    replace_table(config.instrument, c.kind, c.data);
    model_->set_config(config);
    // The open fails on the table, yet the context is handed back.
    ASSERT_EQ(open(), ZR_TRANSPORT_FAILED);
    ASSERT_NE(context_, nullptr);
    expect_no_open_tables(*context_);
    EXPECT_EQ(device_close(&context_), ZR_OK);
  }
}

// The segments, temperatures and upper rows arrive, then the read of the lower row fails: the
// tables read so far must not stay behind with zeros where the lower levels were to come, which
// the range check would take for calibrated levels.
TEST_F(UsbOpenTest, FailedTableReadLeavesNoTables) {
  attach([](sim::InstrumentConfig& config) {
    for (sim::StoredTable& table : config.tables) {
      // Shifting the page numbers of the kind 3 table makes the lower-row read fail after the
      // other tables have arrived.
      if (table.kind == 3) table.page_number_shift = 1;
    }
  });
  EXPECT_EQ(open(), ZR_TRANSPORT_FAILED);
  ASSERT_NE(context_, nullptr);
  expect_no_open_tables(*context_);
  EXPECT_EQ(device_close(&context_), ZR_OK);
}

TEST_F(UsbOpenTest, TablesAtTheirBoundsAreTaken) {
  // 34 segments of one point each, eight temperature points, short rows filled with zeros.
  Bytes segments;
  for (int i = 0; i < 34; ++i) {
    // Start equals stop, so each segment gives one point, 1000 + i; the grid runs from 1000 to
    // 1033.
    const Bytes one = segment(1000 + i, 1000 + i, 1);
    segments.insert(segments.end(), one.begin(), one.end());
  }
  // Braces make this one byte, the count 8; eight two-byte points follow, 17 bytes in all.
  Bytes temperatures{8};
  for (int i = 0; i < 8; ++i) temperatures.insert(temperatures.end(), {0x10, 0x00});
  attach([&](sim::InstrumentConfig& config) {
    replace_table(config, 2, segments);
    replace_table(config, 0, temperatures);
    // A single upper entry of 5; the rest of each row reads as zero.
    replace_table(config, 1, Bytes{0x05, 0x00});
    // 34 entries of 0xffff, each read as -1.
    replace_table(config, 3, Bytes(34 * 2, 0xff));
  });
  ASSERT_EQ(open(), ZR_OK);
  const OpenTimeTables& tables = context_->open_tables;
  ASSERT_EQ(tables.freq_grid.size(), 34u);
  EXPECT_EQ(tables.freq_grid[33], 1033.0);
  // One row per temperature point, each as long as the grid: 8 × 34 = 272 entries.
  ASSERT_EQ(tables.upper_levels.entries.size(), 8u * 34u);
  // The simulator holds a row for index 0 only; the other rows read as empty.
  EXPECT_EQ(tables.upper_levels.entries[0], 5);
  EXPECT_EQ(tables.upper_levels.entries[1], 0);
  // Row 7 starts after seven rows of 34, at 238.
  EXPECT_EQ(tables.upper_levels.row_start[7], 7u * 34u);
  EXPECT_EQ(tables.lower_levels.entries[33], -1);
}

TEST_F(UsbOpenTest, TheWidestGridIsTaken) {
  // One segment of kMaxFreqGridPoints points; its rows arrive short and read as zeros past them.
  attach([&](sim::InstrumentConfig& config) {
    // Stop is start + kMaxFreqGridPoints - 1 with step 1, which gives exactly kMaxFreqGridPoints
    // points.
    replace_table(config, 2, segment(1'000'000, 1'000'000 + kMaxFreqGridPoints - 1, 1));
  });
  ASSERT_EQ(open(), ZR_OK);
  const OpenTimeTables& tables = context_->open_tables;
  ASSERT_EQ(tables.freq_grid.size(), kMaxFreqGridPoints);
  EXPECT_EQ(tables.freq_grid.back(), 1e6 + static_cast<double>(kMaxFreqGridPoints - 1));
  ASSERT_EQ(tables.upper_levels.entries.size(), kMaxFreqGridPoints);
  // The first entry comes from the simulator's default row; the last lies past it and reads as
  // zero.
  EXPECT_EQ(tables.upper_levels.entries.front(), 2000);
  EXPECT_EQ(tables.upper_levels.entries.back(), 0);
  EXPECT_EQ(device_close(&context_), ZR_OK);
}

// A segment from far below zero to far above it: its points lie inside the 64-bit range even where
// the distance from the start does not, and each one is exact.
TEST_F(UsbOpenTest, SegmentSpanningBothSignsGivesItsExactGrid) {
  // From -9e18 to 9e18 in steps of 2e18 gives 10 points; the last lies 18e18 from the start,
  // beyond INT64_MAX, though the point itself fits.
  constexpr std::int64_t kStart = -9'000'000'000'000'000'000;
  constexpr std::int64_t kStep = 2'000'000'000'000'000'000;
  attach([&](sim::InstrumentConfig& config) {
    replace_table(config, 2, segment(kStart, -kStart, kStep));
    // Rows of ten entries to match the ten-point grid.
    replace_table(config, 1, Bytes(10 * 2, 0));  // one row of the ten points
    replace_table(config, 3, Bytes(10 * 2, 0));
  });
  ASSERT_EQ(open(), ZR_OK);
  const std::vector<double>& grid = context_->open_tables.freq_grid;
  ASSERT_EQ(grid.size(), 10u);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    EXPECT_EQ(grid[i], -9e18 + 2e18 * static_cast<double>(i)) << i;
  }
  EXPECT_EQ(device_close(&context_), ZR_OK);
}

TEST_F(UsbOpenTest, UpdaterOpenStopsAfterThePreset) {
  attach();
  std::uint32_t api_version = 0;
  // A sentinel: the updater open must leave link_bandwidth as it was.
  info_.link_bandwidth = 0xdead;
  ASSERT_EQ(device_open_usb_updater(&context_, 0, channels_, &channel_count_, &info_, &api_version),
            ZR_OK);
  EXPECT_EQ(api_version, 0x00020012u);
  EXPECT_EQ(info_.bus_version, 0x00030700u);
  EXPECT_EQ(info_.link_bandwidth, 0xdeadu);
  EXPECT_EQ(channel_count_, 1);
  // Nothing after the preset: no mode write, readiness query or table read.
  EXPECT_EQ(seen_frames(*model_), joined({{{'Q', 0x89}}, kPresetFrames}));
}

TEST_F(UsbOpenTest, ModelZeroIsNotIdentified) {
  attach([](sim::InstrumentConfig& c) { c.identity.model = 0; });
  ASSERT_EQ(open(), ZR_OK);
  // With model 0 no identity record reaches the device.
  EXPECT_TRUE(device_->identity_record().empty());
  for (const auto& r : device_->requests()) EXPECT_NE(r.setup.request, 0xF0);
}

TEST_F(UsbOpenTest, PowerSourceNoticeOverUsb) {
  attach();
  EXPECT_EQ(device_powered_by_usb(0), ZR_OK);
  EXPECT_EQ(clock_.total_slept(), 2s);
  EXPECT_EQ(seen_frames(*model_), (std::vector<SeenFrame>{{'W', kOpPowerSource}}));
  // The power notice releases the USB handle it opened.
  EXPECT_EQ(driver_.open_handles(), 0u);
}

}  // namespace
}  // namespace zr
