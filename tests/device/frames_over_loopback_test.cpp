// The frame primitives through a DeviceContext whose Ethernet bus came from open_bus, against the
// in-process simulator on loopback: what the calls return, what they decode, and the frames the
// instrument received.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/device_context.hpp"
#include "device/device_text.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "protocol/frame_checksum.hpp"
#include "protocol/opcodes.hpp"
#include "sim/instrument_model.hpp"
#include "sim/network_service.hpp"
#include "tests/support/cal_test_folder.hpp"
#include "tests/support/frame_sequence.hpp"
#include "tests/support/loopback_instrument.hpp"
#include "tests/support/sealed_frame.hpp"

using namespace std::chrono_literals;

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::FrameCheck;
using sim::FrameRecord;
using sim::FrameRoute;
using testing::sealed;

// Short: the network is real, and a broken exchange should fail the test quickly.
constexpr std::uint32_t kTimeoutMs = 500;

// The one shape every poll of send_acknowledged has.
const Bytes kReadyPoll = sealed(CommandFrame(kOpQueryReady));

class FramesOverLoopback : public ::testing::Test {
 protected:
  // The clock and console are declared before their guards, so each guard is built from an object
  // that already exists and is destroyed before that object.
  FramesOverLoopback() : installed_clock_(clock_), installed_console_(console_text_) {}

  // Every test begins on an empty fault plan; a test that needs faults calls start again, and that
  // call replaces the running service.
  void SetUp() override { start(""); }

  // (Re)starts the simulator with a fault plan and opens a fresh bus to it.
  void start(const std::string& plan_text) {
    // FaultPlan::parse reports a rejected plan through this string, and the assertion prints it.
    std::string error;
    auto plan = sim::FaultPlan::parse(plan_text, error);
    ASSERT_TRUE(plan) << error;
    // The old bus is dropped before the old service is replaced, so no open bus is ever left
    // pointing at a service that has been destroyed.
    context_.bus.reset();
    service_ = std::make_unique<sim::NetworkService>(model_, *plan);
    service_->set_log(service_log_);
    ASSERT_TRUE(testing::serve_on_loopback(*service_));
    ASSERT_EQ(context_.open_bus(testing::loopback_connection(service_->port(), kTimeoutMs), 0),
              ZR_OK);
    // Each test's received() then holds only the frames sent after the bus to this service was
    // opened.
    model_.clear_records();
  }

  // Edits only the instrument part of the model's configuration and writes the whole configuration
  // back, so the other settings stay as they were.
  void configure(const std::function<void(sim::InstrumentConfig&)>& change) {
    sim::ModelConfig config = model_.config();
    change(config.instrument);
    model_.set_config(config);
  }

  // Every frame the instrument saw, in arrival order, written and queried alike.
  std::vector<FrameRecord> received() const { return model_.frame_records(); }
  // Only the written frames, so ready polls do not count where a test measures attempts or pages.
  std::vector<Bytes> received_writes() const { return testing::written_frames(model_); }

  FakeClock clock_{0ns};
  ScopedClock installed_clock_;
  std::ostringstream console_text_;
  ScopedConsole installed_console_;
  testing::CalTestFolder folder_;
  sim::InstrumentModel model_;
  std::ostringstream service_log_;
  std::unique_ptr<sim::NetworkService> service_;
  DeviceContext context_;  // last, so that its bus leaves before the service it talks to
};

// A fake clock that moves this much on every reading, installed for one test.
class SteppingClock {
 public:
  // The clock is declared before the guard, so the guard is always built from a constructed clock;
  // while the stepping clock lives, each reading moves the time by the step.
  explicit SteppingClock(std::chrono::nanoseconds step) : clock(step), installed(clock) {}
  FakeClock clock;
  ScopedClock installed;
};

// The frame is passed by reference, so any clamp is written back into it, and the clamped value is
// what must reach the instrument: 7e9 arrives as 6e9, and the call returns ZR_CLAMPED instead of
// failing.
TEST_F(FramesOverLoopback, SendFrameDeliversTheSealedAndClampedFrame) {
  // Bounds the fixed TX frequency to 9000 through 6e9 for the two 0x4a cases.
  folder_.write_limits("[TX_FREQ_FIXED]\nmin=9000\nmax=6000000000\n");
  struct Case {
    const char* name;
    CommandFrame frame;
    double sent_frequency;  // what the instrument must see at offset 16 (0x4a only)
    std::int32_t status;
  };
  CommandFrame within(kOpTxConfigFfm);
  set_frame_f64(within, 16, 1e9);
  CommandFrame above(kOpTxConfigFfm);
  set_frame_f64(above, 16, 7e9);
  const std::vector<Case> cases = {
      {"close, all zero", CommandFrame(kOpClose), 0.0, ZR_OK},
      {"frequency within the limits", within, 1e9, ZR_OK},
      {"frequency above the limit", above, 6e9, ZR_CLAMPED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.clear_records();
    // A copy, so that c.frame keeps the original opcode while send_frame rewrites this one in
    // place.
    CommandFrame frame = c.frame;
    EXPECT_EQ(context_.send_frame(frame), c.status);
    const auto frames = received();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].route, FrameRoute::kWrite);
    EXPECT_EQ(frames[0].check, FrameCheck::kValid);
    EXPECT_EQ(frames[0].opcode, c.frame.opcode());
    // After the call, frame holds the exact bytes that went out, so the instrument's copy must
    // match it byte for byte, including the checksum.
    EXPECT_EQ(frames[0].bytes, Bytes(frame.bytes.begin(), frame.bytes.end()));
    if (c.frame.opcode() == kOpTxConfigFfm) {
      EXPECT_EQ(load_f64(frames[0].bytes.data() + 16), c.sent_frequency);
    }
  }
  // The close frame's checksum as the instrument checked it.
  EXPECT_EQ(load_u32(sealed(CommandFrame(kOpClose)).data() + 252), 0x97993A20u);
  // None of the three frames failed the instrument's checksum.
  EXPECT_EQ(model_.counters().bad_checksums, 0u);
}

TEST_F(FramesOverLoopback, QueryFrameDecodesWhatTheInstrumentReports) {
  configure([](sim::InstrumentConfig& c) {
    c.identity.model = 131;
    c.identity.uid_low = 0xfedcba9876543210ull;
    c.identity.uid_high = 0x13572468u;
    c.identity.mcu_version = 0x00020001;
    c.identity.fpga_version = 0x00030002;
    c.identity.aux2 = 77;
    // A negative raw temperature shows that the sign survives the decoding.
    c.temperature_raw = -550;
    c.gnss.fix = 2;
    c.gnss.b2 = 14;
    c.gnss.datetime = (std::uint64_t{10323} << 32) | 123456u;  // 2023-03-01 12:34:56
    c.gnss.counter = 25'000'000;
    c.clock = {.source = 1, .frequency = 10e6, .output = 0};
    c.clock_monitor = {.count = 123456789, .edges = 42};
    c.supply[15] = 0x99;
    // Only the RF calibration flag is cleared, so the ready reply shows 0 in that field and 1 in
    // the other two.
    c.rf_cal_loaded = false;
  });

  DeviceStatus ready;
  // Each query goes out as a payload-free frame, and the reply is decoded into the DeviceStatus
  // passed in.
  ASSERT_EQ(context_.query_frame(kOpQueryReady, ready), ZR_OK);
  EXPECT_EQ(ready.opcode, kOpQueryReady);
  EXPECT_EQ(ready.iq_cal_loaded, 1);
  EXPECT_EQ(ready.mcu_ready, 1);
  EXPECT_EQ(ready.rf_cal_loaded, 0);

  DeviceStatus id;
  ASSERT_EQ(context_.query_frame(kOpQueryIdentity, id), ZR_OK);
  EXPECT_EQ(id.model, 131);
  EXPECT_EQ(id.uid_low, 0xfedcba9876543210ull);
  EXPECT_EQ(id.uid_high, 0x13572468u);
  EXPECT_EQ(id.aux2, 77u);
  // The identity block follows the last 0x89.
  EXPECT_EQ(context_.identity.model, 131);
  EXPECT_EQ(context_.identity.uid_high, 0x13572468u);
  EXPECT_EQ(context_.identity.mcu_version, 0x00020001u);
  EXPECT_EQ(context_.identity.fpga_version, 0x00030002u);

  DeviceStatus temperature;
  ASSERT_EQ(context_.query_frame(kOpQueryTemperature, temperature), ZR_OK);
  EXPECT_EQ(temperature.temperature_raw, -550);

  DeviceStatus gnss;
  ASSERT_EQ(context_.query_frame(kOpQueryGnss, gnss), ZR_OK);
  EXPECT_EQ(gnss.gnss_fix, 2);
  EXPECT_EQ(gnss.gnss_b2, 14);
  // 12:34:56 plus the added second, on 2023-03-01, and 25,000,000 ticks of 10 ns.
  EXPECT_EQ(gnss.gnss_epoch_ns, 1677674097ull * 1'000'000'000ull + 250'000'000ull);

  DeviceStatus clock_read;
  ASSERT_EQ(context_.query_frame(kOpQueryClock, clock_read), ZR_OK);
  EXPECT_EQ(clock_read.clock_source, 1);
  EXPECT_EQ(clock_read.clock_frequency, 10e6);

  DeviceStatus monitor;
  ASSERT_EQ(context_.query_frame(kOpQueryClockMonitor, monitor), ZR_OK);
  EXPECT_EQ(monitor.monitor_count, 123456789u);
  EXPECT_EQ(monitor.monitor_edges, 42);

  DeviceStatus supply;
  ASSERT_EQ(context_.query_frame(kOpQuerySupply, supply), ZR_OK);
  // The whole supply block is compared, and byte 15 was set to 0x99, so a copy that stopped early
  // would differ.
  EXPECT_EQ(supply.supply, model_.config().instrument.supply);

  // Each query reached the instrument as a sealed, payload-free frame.
  const std::vector<std::uint8_t> sent = {kOpQueryReady,        kOpQueryIdentity, kOpQueryTemperature,
                                          kOpQueryGnss,         kOpQueryClock,    kOpQueryClockMonitor,
                                          kOpQuerySupply};
  // Seven queries are sent, so there must be exactly seven records, each on the query route and in
  // the order sent.
  const auto frames = received();
  ASSERT_EQ(frames.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(frames[i].route, FrameRoute::kQuery);
    EXPECT_EQ(frames[i].bytes, sealed(CommandFrame(sent[i]))) << i;
  }
}

TEST_F(FramesOverLoopback, AFailedQueryLeavesOnlyTheOpcodeSet) {
  // The plan leaves unanswered the two opcodes this loop queries, so both calls fail.
  start("unanswered-query 0x89 0x9c");
  for (std::uint8_t opcode : {kOpQueryIdentity, kOpQueryGnss}) {
    SCOPED_TRACE(unsigned{opcode});
    DeviceStatus status;
    // A value that neither query uses, to show that a failed query_frame still overwrites the
    // opcode.
    status.opcode = 0x01;
    EXPECT_EQ(context_.query_frame(opcode, status), ZR_TRANSPORT_FAILED);
    // Holds only the opcode a failed call must leave; the decoded fields are checked against zero
    // one by one.
    DeviceStatus expected;
    expected.opcode = opcode;
    EXPECT_EQ(status.opcode, expected.opcode);
    EXPECT_EQ(status.model, 0);
    EXPECT_EQ(status.uid_low, 0u);
    EXPECT_EQ(status.uid_high, 0u);
    EXPECT_EQ(status.mcu_version, 0u);
    EXPECT_EQ(status.gnss_datetime, 0u);
    EXPECT_EQ(status.gnss_counter, 0u);
    EXPECT_EQ(status.gnss_epoch_ns, 0u);
    EXPECT_EQ(status.gnss_fix, 0);
  }
  // This stays 0 because identity was never answered in this test.
  EXPECT_EQ(context_.identity.model, 0);  // the identity block keeps what it had
  EXPECT_EQ(model_.counters().unanswered_queries, 2u);
  // The failure costs no wait and leaves the link in step: the next query is answered.
  DeviceStatus temperature;
  EXPECT_EQ(context_.query_frame(kOpQueryTemperature, temperature), ZR_OK);
  EXPECT_EQ(temperature.temperature_raw, model_.config().instrument.temperature_raw);
  // Two unanswered queries and one answered one.
  EXPECT_EQ(received().size(), 3u);
}

TEST_F(FramesOverLoopback, AcknowledgedFrameIsConfirmedByTheFirstPollByDefault) {
  CommandFrame frame(kOpCalRfHeader);
  // A nonzero payload word, so the sealed comparison also covers the payload.
  set_frame_u32(frame, 8, 0xa5a5a5a5u);
  ASSERT_EQ(context_.send_acknowledged(frame), ZR_OK);
  const auto frames = received();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].bytes, sealed(frame));
  EXPECT_EQ(frames[0].check, FrameCheck::kValid);
  EXPECT_EQ(frames[1].bytes, kReadyPoll);
  // A confirmed send writes nothing to the console.
  EXPECT_EQ(console_text_.str(), "");
}

TEST_F(FramesOverLoopback, AcknowledgedFrameWaitsOutTheInstrumentsDelay) {
  // The instrument's delay is real time; the library's window is on the fake clock, whose
  // 100 us per reading leave 10,000 polls to the 1 s window, far more than 5 ms of polling.
  SteppingClock stepping(100us);
  // The simulator holds off its ready answer for 5 ms of real time after the write.
  configure([](sim::InstrumentConfig& c) { c.ready_delay = 5ms; });
  CommandFrame frame(kOpCalIqData);
  ASSERT_EQ(context_.send_acknowledged(frame), ZR_OK);
  const auto frames = received();
  // Confirming later than the first poll takes at least one write and two polls.
  ASSERT_GE(frames.size(), 3u) << "the instrument confirmed at once";
  EXPECT_EQ(received_writes().size(), 1u);
  // Every frame after the write is a ready poll, so waiting never sends the frame again.
  for (std::size_t i = 1; i < frames.size(); ++i) ASSERT_EQ(frames[i].bytes, kReadyPoll) << i;
}

TEST_F(FramesOverLoopback, NeverConfirmedFrameIsSentElevenTimesThenFails) {
  // The instrument answers every poll but never reports ready.
  start("never-ready");
  SteppingClock stepping(50ms);  // 20 readings per 1 s window
  CommandFrame frame(kOpCalIqHeader);
  set_frame_u16(frame, 8, 0x1234);
  // Eleven writes: the first attempt and ten repeats, each with its own window.
  EXPECT_EQ(context_.send_acknowledged(frame), ZR_TRANSPORT_FAILED);
  const auto writes = received_writes();
  ASSERT_EQ(writes.size(), 11u);
  for (const Bytes& write : writes) EXPECT_EQ(write, sealed(frame));
  const auto frames = received();
  // More than two frames for each of the 11 attempts, because the polls went on while the window
  // lasted.
  EXPECT_GT(frames.size(), 22u);  // each attempt polled until its window ran out
  EXPECT_EQ(frames.back().bytes, kReadyPoll);
  // A poll that is answered with not ready leads to another poll at once, with no sleep in
  // between.
  EXPECT_EQ(stepping.clock.sleep_count(), 0u);
  EXPECT_EQ(console_text_.str(), "");
}

TEST_F(FramesOverLoopback, UnansweredPollsBackOffAndRetryElevenTimes) {
  // With the poll left unanswered, each attempt is one write and one failed poll, with no further
  // polls.
  start("unanswered-query 0x16");
  SteppingClock stepping(1ms);
  CommandFrame frame(kOpCalStrategyTable);
  EXPECT_EQ(context_.send_acknowledged(frame), ZR_TRANSPORT_FAILED);
  // write, failed poll, write, failed poll, ...
  const auto frames = received();
  ASSERT_EQ(frames.size(), 22u);
  for (std::size_t i = 0; i < frames.size(); i += 2) {
    EXPECT_EQ(frames[i].bytes, sealed(frame));
    EXPECT_EQ(frames[i + 1].bytes, kReadyPoll);
  }
  EXPECT_EQ(stepping.clock.sleep_count(), 11u);
  // Eleven sleeps, one after each failed poll, with 55 ms in total, which is 5 ms on average; the
  // test does not fix the length of each sleep.
  EXPECT_EQ(stepping.clock.total_slept(), 55ms);
  std::string expected;
  // One kMcuNotResponding line for each of the 11 failed attempts.
  for (int i = 0; i < 11; ++i) expected += std::string(kMcuNotResponding) + "\n";
  EXPECT_EQ(console_text_.str(), expected);
}

TEST_F(FramesOverLoopback, ClampInACalibrationTransferFailsBeforeAnythingIsSent) {
  // Only the level has bounds; with no TX_FREQ_FIXED section, 1e9 is unbounded.
  folder_.write_limits("[TX_LEVEL_FIXED]\nmin=-120\nmax=20\n");
  CommandFrame frame(kOpTxConfigFfm);
  set_frame_f64(frame, 16, 1e9);
  set_frame_f64(frame, 24, 30.0);
  // Level 30 is above the maximum of 20; unlike send_frame, an acknowledged send treats the clamp
  // as failure.
  EXPECT_EQ(context_.send_acknowledged(frame), ZR_TRANSPORT_FAILED);
  EXPECT_TRUE(received().empty());
}

// Each chunk carries its index as a u16 at offset 8 and up to 238 data bytes from offset 10,
// zero-padded up to offset 248; the lengths sit on both sides of each boundary, and 0 bytes send
// nothing at all.
TEST_F(FramesOverLoopback, ChunkedTransferSplitsAt238Bytes) {
  struct Case {
    std::size_t length;
    std::size_t chunks;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{238, 1}, Case{239, 2}, Case{476, 2},
                        Case{477, 3}}) {
    SCOPED_TRACE(c.length);
    model_.clear_records();
    Bytes data(c.length);
    // The values run from 1 to 251 and are never zero, so data can't be mistaken for padding, and
    // the pattern does not repeat every 238 bytes.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251 + 1);
    CommandFrame frame(kOpCalRfData);
    // A header byte that every chunk must carry unchanged.
    set_frame_u8(frame, 2, 0x77);  // a header field the chunks must keep
    ASSERT_EQ(context_.send_chunked(frame, data), ZR_OK);

    const auto frames = received();
    ASSERT_EQ(frames.size(), 2 * c.chunks);  // each chunk, then the poll that confirmed it
    for (std::size_t k = 0; k < c.chunks; ++k) {
      const Bytes& chunk = frames[2 * k].bytes;
      EXPECT_EQ(frames[2 * k].check, FrameCheck::kValid);
      EXPECT_EQ(chunk[0], kOpCalRfData);
      EXPECT_EQ(chunk[2], 0x77);
      EXPECT_EQ(load_u16(chunk.data() + 8), k);
      const std::size_t first = k * 238;
      // The last chunk takes what is left: for a length of 239, chunk 1 starts at 238 and holds n
      // = 1 byte.
      const std::size_t n = std::min<std::size_t>(238, c.length - first);
      const auto from = data.begin() + static_cast<std::ptrdiff_t>(first);
      EXPECT_EQ(Bytes(chunk.begin() + 10, chunk.begin() + 10 + static_cast<std::ptrdiff_t>(n)),
                Bytes(from, from + static_cast<std::ptrdiff_t>(n)));
      // The tail up to offset 248 (10 + 238) is padding and must be all zero.
      EXPECT_EQ(Bytes(chunk.begin() + 10 + static_cast<std::ptrdiff_t>(n), chunk.begin() + 248),
                Bytes(238 - n, 0));
      EXPECT_EQ(frames[2 * k + 1].bytes, kReadyPoll);
    }
  }
}

TEST_F(FramesOverLoopback, ChunkedTransferStopsAtTheFirstUnconfirmedChunk) {
  start("never-ready");
  // 100 ms a reading gives 10 polls to each 1 s window.
  SteppingClock stepping(100ms);
  CommandFrame frame(kOpCalFreqTable);
  // 600 bytes would take three chunks.
  const Bytes data(600, 0x42);
  EXPECT_EQ(context_.send_chunked(frame, data), ZR_TRANSPORT_FAILED);
  const auto writes = received_writes();
  ASSERT_EQ(writes.size(), 11u);
  // Each of the 11 writes is chunk 0, so no later chunk is sent once the first one is never
  // confirmed.
  for (const Bytes& write : writes) EXPECT_EQ(load_u16(write.data() + 8), 0u);
}

TEST_F(FramesOverLoopback, ReadTableGathersEveryPage) {
  Bytes data(700);
  // i * 13 + 5 wraps modulo 256, so the bytes differ from page to page.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 5);
  configure([&](sim::InstrumentConfig& c) {
    sim::StoredTable table;
    table.kind = 1;
    table.index = 2;
    table.data = data;
    sim::StoredTable small;
    small.kind = 0;
    small.data = {1, 0xc4, 0x09};
    c.tables = {table, small};
  });
  struct Case {
    std::uint8_t kind;
    std::uint16_t index;
    Bytes expected;
    std::size_t pages;
  };
  // Kind 7, index 7 is not stored, yet it reads as an empty table with a single request and still
  // returns ZR_OK.
  for (const Case& c : {Case{1, 2, data, 3}, Case{0, 0, {1, 0xc4, 0x09}, 1}, Case{7, 7, {}, 1}}) {
    SCOPED_TRACE(::testing::Message() << "kind " << unsigned{c.kind} << " index " << c.index);
    model_.clear_records();
    std::vector<std::uint8_t> table;
    ASSERT_EQ(context_.read_table(c.kind, c.index, table), ZR_OK);
    EXPECT_EQ(table, c.expected);
    const auto writes = received_writes();
    ASSERT_EQ(writes.size(), c.pages);
    for (std::size_t page = 0; page < c.pages; ++page) {
      // Every page request names the same kind and index, with the page number at offset 12
      // counting up from 0.
      EXPECT_EQ(writes[page][0], kOpReadTable);
      EXPECT_EQ(writes[page][8], c.kind);
      EXPECT_EQ(load_u16(writes[page].data() + 10), c.index);
      EXPECT_EQ(load_u16(writes[page].data() + 12), page);
    }
  }
}

// Each case makes one reply inconsistent, and the read must stop after that first request.
TEST_F(FramesOverLoopback, ReadTableRefusesInconsistentPages) {
  struct Case {
    const char* name;
    std::function<void(sim::StoredTable&)> misconfigure;
    std::size_t requests;  // 0x5b frames sent before the read gave up
  };
  const std::vector<Case> cases = {
      {"first reply carries page 1", [](sim::StoredTable& t) { t.page_number_shift = 1; }, 1},
      {"page count 0", [](sim::StoredTable& t) { t.reported_pages = 0; }, 1},
      {"252 valid bytes claimed", [](sim::StoredTable& t) { t.reported_valid = 252; }, 1},
      {"page of 255 bytes", [](sim::StoredTable& t) { t.delivered_size = 255; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the table list in each case, so every case sees only its own fault.
    configure([&](sim::InstrumentConfig& config) {
      sim::StoredTable table;
      table.kind = 3;
      table.data = Bytes(400, 0x33);
      c.misconfigure(table);
      config.tables = {table};
    });
    model_.clear_records();
    // Filled in advance to show that a failed read neither clears the output nor fills part of it.
    std::vector<std::uint8_t> table = {9, 9};
    EXPECT_EQ(context_.read_table(3, 0, table), ZR_TRANSPORT_FAILED);
    EXPECT_EQ(table, (Bytes{9, 9}));
    EXPECT_EQ(received_writes().size(), c.requests);
  }
}

}  // namespace
}  // namespace zr
