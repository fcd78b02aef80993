// The device-level exports: the frames they send and the values they derive, on the recording
// bus, and the queries against the simulator over loopback Ethernet and simulated USB.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "bus/usb/usb_driver.hpp"
#include "platform/clock.hpp"
#include "platform/le_codec.hpp"
#include "protocol/opcodes.hpp"
#include "sim/instrument_model.hpp"
#include "sim/network_service.hpp"
#include "sim/usb/sim_usb_driver.hpp"
#include "tests/support/loopback_instrument.hpp"
#include "tests/support/recording_bus.hpp"
#include "zr_api.h"

using namespace std::chrono_literals;

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Tests the device_* exports. On a recording bus they check the bytes of each written frame and
// the values derived from canned replies: the clamping of fan settings, the clock-monitor
// deviation in ppm and the frequency corrected by it, outputs left untouched when queries fail,
// and the split of a nanosecond epoch into UTC fields compared with gmtime_r. Against the
// simulator the same queries run over an Ethernet service on loopback and over a simulated USB
// driver, each with a fake clock and an instrument config whose readings are known. kComplete sets
// bit 63 of the monitor count, which the cases use to mark a measurement as complete; the low bits
// hold the count.
constexpr std::uint64_t kComplete = std::uint64_t{1} << 63;

class DeviceLevelTest : public ::testing::Test {
 protected:
  // The exports take a DeviceContext**, so tests pass &handle_, which points at the recording
  // context.
  DeviceLevelTest() : handle_(&recording_.context) {}
  // The only frame written since the last call.
  Bytes last_written() {
    const auto written = recording_.bus->written();
    EXPECT_EQ(written.size(), 1u);
    recording_.bus->calls.clear();
    // Returns 256 zero bytes when nothing was written, so indexing a frame stays in range; the
    // EXPECT above has already reported the missing write.
    return written.empty() ? Bytes(256) : written.back();
  }
  static testing::BusReply reply(Bytes bytes) {
    // Replies are padded to 128 bytes, so every field offset the exports read lies in range.
    bytes.resize(128);
    return {ZR_OK, bytes, -1};
  }
  // Monitor replies carry the 64-bit count at offset 0 and the 16-bit edge count at offset 8.
  static Bytes monitor_reply(std::uint64_t count, std::uint16_t edges) {
    Bytes r(128);
    store_u64(r.data(), count);
    store_u16(r.data() + 8, edges);
    return r;
  }
  testing::RecordingContext recording_;
  DeviceContext* handle_;
};

TEST_F(DeviceLevelTest, FanModeAndSetPointAreLimited) {
  struct Case {
    std::uint8_t mode;
    float set_point;
    std::uint8_t sent_mode;
    float sent_set_point;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A mode above 2 is sent as 2 and the set point is clamped to [-40, 160]; NaN becomes 160 and
  // -inf becomes -40, so mode 255 with -50 is sent as 2 with -40.
  for (const Case& c : {Case{0, 25.0f, 0, 25.0f}, Case{2, 160.0f, 2, 160.0f},
                        Case{7, 200.0f, 2, 160.0f}, Case{255, -50.0f, 2, -40.0f},
                        Case{1, -40.0f, 1, -40.0f}, Case{1, -39.5f, 1, -39.5f},
                        Case{1, nan, 1, 160.0f}, Case{1, -inf, 1, -40.0f}}) {
    SCOPED_TRACE(::testing::Message() << int{c.mode} << " " << c.set_point);
    EXPECT_EQ(device_config_fan(&handle_, c.mode, c.set_point), ZR_OK);  // never 98
    const Bytes frame = last_written();
    EXPECT_EQ(frame[0], kOpConfigFan);
    EXPECT_EQ(frame[8], c.sent_mode);
    EXPECT_EQ(load_f32(frame.data() + 12), c.sent_set_point);
    // Bytes 16 to 251 must be zero; bytes from 252 on are not compared.
    EXPECT_EQ(Bytes(frame.begin() + 16, frame.begin() + 252), Bytes(236, 0));
  }
}

TEST_F(DeviceLevelTest, ClockAndGnssConfigurationGoOutUnchanged) {
  EXPECT_EQ(device_config_clock(&handle_, 3, 10.5e6, 1), ZR_OK);
  Bytes frame = last_written();
  EXPECT_EQ(frame[0], kOpConfigClock);
  EXPECT_EQ(frame[8], 3);
  EXPECT_EQ(load_f64(frame.data() + 16), 10.5e6);
  EXPECT_EQ(frame[24], 1);

  // A period beyond the mirror's limit is sent as given; the mirror keeps the corrected one.
  const GnssConfig config{1, 1, {0xaa, 0xbb}, 20000.0f, 2.5f};
  EXPECT_EQ(device_config_gnss(&handle_, config), ZR_OK);
  frame = last_written();
  EXPECT_EQ(frame[0], kOpConfigGnss);
  EXPECT_EQ(Bytes(frame.begin() + 8, frame.begin() + 12), (Bytes{1, 1, 0xaa, 0xbb}));
  EXPECT_EQ(load_f32(frame.data() + 12), 20000.0f);
  EXPECT_EQ(load_f32(frame.data() + 16), 2.5f);

  // An empty reply is padded to 128 zeros, so state reads 0 from the reply, while flag_b and
  // period come from the context's settings mirror.
  recording_.bus->default_query_reply = reply({});
  GnssStatus status{};
  status.state = 0x77;
  EXPECT_EQ(device_query_gnss(&handle_, &status), ZR_OK);
  EXPECT_EQ(status.flag_b, 1);
  EXPECT_EQ(status.period, recording_.context.device_settings.gnss_period);
  EXPECT_LT(status.period, 20000.0f);
  EXPECT_EQ(status.state, 0);  // the reply's fix field

  EXPECT_EQ(device_reset_clock_monitor(&handle_), ZR_OK);
  frame = last_written();
  EXPECT_EQ(frame[0], kOpResetClockMonitor);
  // The reset frame carries only its opcode; every byte from 1 to 251 is zero.
  EXPECT_EQ(Bytes(frame.begin() + 1, frame.begin() + 252), Bytes(251, 0));
}

TEST_F(DeviceLevelTest, ClockMonitorDeviationAndCorrectedClock) {
  struct Case {
    const char* name;
    std::uint64_t count;
    std::uint16_t edges;
    double deviation;
  };
  // Eleven edges span ten intervals, for which the exact case expects 2'000'000'000. A count of
  // 2'000'002'000 is 2000 over that, 2000 / 2e9 = 1 ppm, and 1'999'996'000 gives -4000 / 2e9 = -2
  // ppm. Without bit 63, or with fewer than two edges, the deviation is 0.
  const std::vector<Case> cases = {
      {"no complete measurement", 2'000'000'123, 11, 0.0},
      {"exact 200 MHz over 10 intervals", kComplete | 2'000'000'000, 11, 0.0},
      {"1 ppm fast", kComplete | 2'000'002'000, 11, 1.0},
      {"2 ppm slow", kComplete | 1'999'996'000, 11, -2.0},
      {"one edge spans no interval", kComplete | 2'000'000'000, 1, 0.0},
      {"no edges", kComplete | 5, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording_.bus->query_replies = {reply(monitor_reply(c.count, c.edges))};
    double deviation = 99.0;
    EXPECT_EQ(device_query_clock_monitor(&handle_, &deviation), ZR_OK);
    EXPECT_NEAR(deviation, c.deviation, 1e-6);

    Bytes clock(128);
    clock[0] = 2;
    // Clock replies carry the source in byte 0, the frequency as double bits at offset 2 and the
    // output in byte 10.
    store_u64(clock.data() + 2, std::bit_cast<std::uint64_t>(10e6));
    clock[10] = 1;
    // device_query_clock issues the clock query and then the monitor query, and the replies are
    // used in that order.
    recording_.bus->query_replies = {reply(clock), reply(monitor_reply(c.count, c.edges))};
    std::uint8_t source = 0, output = 0, valid = 9;
    double frequency = 0.0;
    EXPECT_EQ(device_query_clock(&handle_, &source, &frequency, &output, &valid), ZR_OK);
    EXPECT_EQ(source, 2);
    EXPECT_EQ(output, 1);
    // The expected valid follows the deviation, so even the complete measurement at exactly 0 ppm
    // expects 0.
    EXPECT_EQ(valid, c.deviation != 0.0 ? 1 : 0);
    // The reported frequency times (1 + ppm * 1e-6): 10 MHz at 1 ppm gives 10'000'010 Hz.
    EXPECT_NEAR(frequency, 10e6 * (1 + c.deviation * 1e-6), 1e-6);
  }

  // The monitor query fails inside the clock query: frequency as reported, monitor not valid.
  Bytes clock(128);
  store_u64(clock.data() + 2, std::bit_cast<std::uint64_t>(10e6));
  // The clock reply succeeds and the monitor query that follows it gets a USB transfer failure.
  recording_.bus->query_replies = {reply(clock), {ZR_BUS_USB_TRANSFER_FAILED, {}, -1}};
  std::uint8_t valid = 9;
  double frequency = 0.0;
  // Null source and output pointers are accepted and skipped.
  EXPECT_EQ(device_query_clock(&handle_, nullptr, &frequency, nullptr, &valid), ZR_OK);
  EXPECT_EQ(frequency, 10e6);
  EXPECT_EQ(valid, 0);
}

TEST_F(DeviceLevelTest, FailedQueriesLeaveTheirOutputsUnwritten) {
  // Every query fails, and each output is preset to 5 so that any write to it shows.
  recording_.bus->default_query_reply = {ZR_BUS_USB_TRANSFER_FAILED, {}, -1};
  std::uint8_t source = 5, output = 5, valid = 5;
  double frequency = 5.0, deviation = 5.0;
  float temperature = 5.0f;
  std::uint8_t supply[16] = {5};
  GnssInfo info{};
  info.fix = 5;
  GnssStatus status{};
  status.state = 5;
  recording_.context.device_settings.gnss_rate = 3.0f;
  EXPECT_EQ(device_query_clock(&handle_, &source, &frequency, &output, &valid), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(device_query_clock_monitor(&handle_, &deviation), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(device_query_temperature(&handle_, &temperature), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(device_query_supply(&handle_, supply), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(device_query_gnss_info(&handle_, &info), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(device_query_state(&handle_), ZR_TRANSPORT_FAILED);
  EXPECT_EQ(device_query_gnss(&handle_, &status), ZR_TRANSPORT_FAILED);
  // A sum of 15 means all three outputs kept their 5.
  EXPECT_EQ(source + output + valid, 15);
  EXPECT_EQ(frequency, 5.0);
  EXPECT_EQ(deviation, 5.0);
  EXPECT_EQ(temperature, 5.0f);
  EXPECT_EQ(supply[0], 5);
  EXPECT_EQ(info.fix, 5);
  EXPECT_EQ(status.state, 5);
  EXPECT_EQ(status.rate, 3.0f);  // written from the mirror before the query

  // A null context behind the handle and a null handle itself both give ZR_INVALID_HANDLE.
  DeviceContext* none = nullptr;
  EXPECT_EQ(device_query_state(&none), ZR_INVALID_HANDLE);
  EXPECT_EQ(device_config_fan(nullptr, 0, 0.0f), ZR_INVALID_HANDLE);
}

TEST(DeviceEpochToUtc, MatchesTheCLibraryOnASweep) {
  // Besides the stride sweep, the stamps cover 0, just under one second, a leap day, a value with
  // every sub-second field set, and the largest 64-bit value.
  std::vector<std::uint64_t> stamps = {0,
                                       999'999'999,
                                       1'000'000'000'123'456'789ull,
                                       951'782'400'000'000'000ull,   // 2000-02-29
                                       1'704'110'401'000'000'050ull,
                                       std::numeric_limits<std::uint64_t>::max()};
  // Odd strides through the whole range, so that every field and carry is met.
  for (std::uint64_t s = 0; s < 20000; ++s) stamps.push_back(s * 922'337'203'685'477ull + s);
  for (std::uint64_t stamp : stamps) {
    SCOPED_TRACE(stamp);
    std::uint16_t f[9] = {};
    device_epoch_to_utc(stamp, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8]);
    // The reference passes whole seconds through gmtime_r and splits the remainder into
    // milliseconds, microseconds and nanoseconds.
    const std::time_t seconds = static_cast<std::time_t>(stamp / 1'000'000'000);
    std::tm expected{};
    ASSERT_NE(gmtime_r(&seconds, &expected), nullptr);
    const std::uint64_t rest = stamp % 1'000'000'000;
    const std::uint16_t want[9] = {
        static_cast<std::uint16_t>(expected.tm_year + 1900), static_cast<std::uint16_t>(expected.tm_mon + 1),
        static_cast<std::uint16_t>(expected.tm_mday),         static_cast<std::uint16_t>(expected.tm_hour),
        static_cast<std::uint16_t>(expected.tm_min),          static_cast<std::uint16_t>(expected.tm_sec),
        static_cast<std::uint16_t>(rest / 1'000'000),         static_cast<std::uint16_t>(rest / 1000 % 1000),
        static_cast<std::uint16_t>(rest % 1000)};
    for (int i = 0; i < 9; ++i) ASSERT_EQ(f[i], want[i]) << "field " << i;
  }
  std::uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0, us = 0, ns = 0;
  device_epoch_to_utc(1'000'000'000'123'456'789ull, &y, &mo, &d, &h, &mi, &s, &ms, &us, &ns);
  // 1'000'000'000 seconds is 2001-09-09 01:46:40 UTC, and the remainder 123'456'789 splits into
  // 123 ms, 456 us and 789 ns.
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms, us, ns}),
            (std::vector<int>{2001, 9, 9, 1, 46, 40, 123, 456, 789}));
  device_epoch_to_utc(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);  // null outputs are skipped
}

// ---- Against the simulator

void expect_simulator_readings(DeviceContext** device, const sim::InstrumentConfig& config) {
  float temperature = 0.0f;
  EXPECT_EQ(device_query_temperature(device, &temperature), ZR_OK);
  // The raw reading is in hundredths, so -1234 gives -12.34.
  EXPECT_FLOAT_EQ(temperature, config.temperature_raw / 100.0f);
  // A null temperature output is accepted and the query still succeeds.
  EXPECT_EQ(device_query_temperature(device, nullptr), ZR_OK);
  EXPECT_EQ(device_query_state(device), ZR_OK);

  std::uint8_t supply[16] = {};
  EXPECT_EQ(device_query_supply(device, supply), ZR_OK);
  EXPECT_EQ(Bytes(supply, supply + 16), Bytes(config.supply.begin(), config.supply.end()));

  GnssInfo info{};
  EXPECT_EQ(device_query_gnss_info(device, &info), ZR_OK);
  EXPECT_EQ(info.fix, config.gnss.fix);
  EXPECT_EQ(info.b1, config.gnss.b1);
  EXPECT_EQ(info.b2, config.gnss.b2);
  EXPECT_EQ(info.b3, config.gnss.b3);
  EXPECT_EQ(info.b4, config.gnss.b4);
  EXPECT_EQ(info.value1, config.gnss.value1);
  EXPECT_EQ(info.value2, config.gnss.value2);
  EXPECT_EQ(info.value3, static_cast<float>(config.gnss.value3));
  // 2024-01-01 12:00:00, the pulse a second later, counter 5 ticks of 10 ns.
  EXPECT_EQ(info.epoch_ns, 1'704'110'401'000'000'050ull);

  GnssStatus status{};
  EXPECT_EQ(device_query_gnss(device, &status), ZR_OK);
  // The GNSS status state carries the same fix value as the info query.
  EXPECT_EQ(status.state, config.gnss.fix);

  std::uint8_t source = 0, output = 0, valid = 0;
  double frequency = 0.0;
  EXPECT_EQ(device_query_clock(device, &source, &frequency, &output, &valid), ZR_OK);
  EXPECT_EQ(source, config.clock.source);
  EXPECT_EQ(output, config.clock.output);
  // Valid because reading_config's monitor count has bit 63 set, with 11 edges.
  EXPECT_EQ(valid, 1);
  // Corrected by the 1 ppm that reading_config's monitor count yields, as in the recording-bus
  // cases.
  EXPECT_NEAR(frequency, config.clock.frequency * (1 + 1e-6), 1e-6);
}

sim::InstrumentConfig reading_config() {
  sim::InstrumentConfig config = sim::default_instrument_config();
  config.temperature_raw = -1234;
  for (std::uint8_t i = 0; i < 16; ++i) config.supply[i] = static_cast<std::uint8_t>(0xa0 + i);
  config.gnss.fix = 5;
  config.gnss.datetime = (std::uint64_t{10124} << 32) | 120000u;
  config.gnss.counter = 5;
  config.clock = {.source = 1, .frequency = 10e6, .output = 1};
  // 2'000'002'000 with bit 63 set over eleven edges, the same 1 ppm fast measurement as in the
  // recording-bus cases.
  config.clock_monitor = {.count = kComplete | 2'000'002'000, .edges = 11};
  return config;
}

TEST(DeviceLevelOverSimulator, QueriesOverLoopbackEthernet) {
  FakeClock clock;
  ScopedClock installed(clock);
  sim::ModelConfig model_config = sim::default_model_config();
  model_config.instrument = reading_config();
  sim::InstrumentModel model(model_config);
  sim::NetworkService service(model);
  std::ostringstream log;
  service.set_log(log);
  // The test stops here if the service cannot be served on loopback, since every query below needs
  // it.
  ASSERT_TRUE(testing::serve_on_loopback(service));
  const EthParams params = testing::loopback_eth_params(service.port(), 500);
  DeviceContext* context = nullptr;
  ChannelHandle channel{};
  // Opens over the service's loopback port and fills context, which the queries and device_close
  // then use.
  ASSERT_EQ(device_open_eth(&context, params, &channel, nullptr, nullptr), ZR_OK);
  expect_simulator_readings(&context, model_config.instrument);
  EXPECT_EQ(device_close(&context), ZR_OK);
}

TEST(DeviceLevelOverSimulator, QueriesOverSimulatedUsb) {
  FakeClock clock;
  ScopedClock installed(clock);
  sim::SimUsbDriver driver;
  // The simulated driver is installed for this scope, so device_open_usb reaches the virtual
  // device attached below.
  usb::ScopedUsbDriver installed_driver(driver);
  sim::ModelConfig model_config = sim::default_model_config();
  model_config.instrument = reading_config();
  auto model = std::make_shared<sim::InstrumentModel>(model_config);
  // The model is shared with the virtual device, which answers the queries from it.
  driver.attach(usb::DeviceClass::kInstrument, std::make_shared<sim::VirtualUsbDevice>(model));
  DeviceContext* context = nullptr;
  ChannelHandle channel{};
  // Opens device index 0 over USB, the only instrument attached to the simulated driver.
  ASSERT_EQ(device_open_usb(&context, 0, &channel, nullptr, nullptr), ZR_OK);
  expect_simulator_readings(&context, model_config.instrument);
  EXPECT_EQ(device_close(&context), ZR_OK);
}

}  // namespace
}  // namespace zr
