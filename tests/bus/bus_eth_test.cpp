// The Ethernet bus against the simulated instrument's network service over loopback. Every test
// asserts the bytes the service received, not only the statuses the bus returned.
#include "bus/bus_eth.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>

#include "platform/le_codec.hpp"
#include "protocol/eth_protocol.hpp"
#include "sim/network_service.hpp"
#include "tests/support/loopback_instrument.hpp"

namespace zr {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using sim::FaultPlan;
using sim::FaultRule;
using testing::LoopbackFamily;

// Builds a request as the service records it: little-endian 32-bit header words, then the payload
// bytes, then trailing 32-bit words. For example, request({5, 4}, {1, 2, 3, 4}) is 05 00 00 00 04
// 00 00 00 01 02 03 04.
Bytes request(std::initializer_list<std::uint32_t> words, const Bytes& data = {},
              std::initializer_list<std::uint32_t> tail = {}) {
  Bytes out;
  LeWriter writer(out);
  for (std::uint32_t w : words) writer.u32(w);
  writer.bytes(data);
  for (std::uint32_t w : tail) writer.u32(w);
  return out;
}

// Produces deterministic bytes that differ from one buffer to the next. seed + i*7 wraps modulo
// 256, and the added i/251 shifts the sequence so it does not simply repeat every 256 bytes. For
// example, pattern(3) is {1, 8, 15}.
Bytes pattern(std::size_t size, std::uint8_t seed = 1) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return out;
}

// The reserved word is set so that a bus which drops or moves it shows.
ConnectionParams loopback(std::uint16_t port, std::uint32_t timeout_ms) {
  ConnectionParams params = testing::loopback_connection(port, timeout_ms);
  params.reserved = 0xA5A5A5A5;
  return params;
}

// A plan holding exactly one fault rule.
FaultPlan plan_with(const FaultRule& rule) {
  FaultPlan plan;
  plan.rules.push_back(rule);
  return plan;
}

class EthBusTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE inside a helper only returns from the helper, so a test whose service failed to
  // start carries on and fails on its later expectations.
  void start_service(FaultPlan plan = {}, LoopbackFamily family = LoopbackFamily::kIpv4) {
    service_ = std::make_unique<sim::NetworkService>(model_, std::move(plan));
    ASSERT_TRUE(testing::serve_on_loopback(*service_, family));
  }

  // The bus is built with device index 7 and a final argument of 0. EXPECT_EQ rather than
  // ASSERT_EQ lets the bus be returned even when open fails.
  std::unique_ptr<bus_eth> open_bus(std::uint32_t timeout_ms = 1000) {
    auto bus = std::make_unique<bus_eth>(loopback(service_->port(), timeout_ms), 7, 0);
    EXPECT_EQ(bus->open(), ZR_OK);
    return bus;
  }

  // Requests after the greeting and the open request.
  std::vector<sim::RecordedRequest> requests_after_open() const {
    // The greeting is recorded separately in greetings(), so the first entry of requests() is the
    // open request, and that is the entry dropped here.
    auto all = service_->requests();
    EXPECT_FALSE(all.empty());
    if (!all.empty()) all.erase(all.begin());
    return all;
  }

  // The model is shared by the service and the tests: tests queue read data into it before
  // starting and inspect its data writes afterwards.
  sim::InstrumentModel model_;
  std::unique_ptr<sim::NetworkService> service_;
};

TEST_F(EthBusTest, OpenSendsGreetingAndOpenRequestAndFillsBusInfo) {
  // Each bus-info field gets a distinct value so that a swapped field shows in bus.info(). The
  // first and last identity bytes are set to catch a truncated copy of the 256-byte text.
  sim::ModelConfig config = sim::default_model_config();
  config.bus_info.firmware_version = 0x00030105;
  config.bus_info.link_kind = 2;
  config.bus_info.link_bandwidth = 60;
  config.bus_info.transfer_timeout_ms = 1500;
  config.bus_info.timeout2_ms = 2500;
  config.bus_info.timeout3_ms = 3500;
  config.bus_info.device_release = 0x0217;
  config.bus_info.identity_text[0] = 'Q';
  config.bus_info.identity_text[255] = 'Z';
  model_.set_config(config);
  start_service();

  const ConnectionParams params = loopback(service_->port(), 1000);
  // The third constructor argument, 0x11223344, comes back as the last word of the greeting.
  bus_eth bus(params, 7, 0x11223344);
  ASSERT_EQ(bus.open(), ZR_OK);
  EXPECT_TRUE(bus.connected());
  EXPECT_EQ(bus.last_status(), ZR_OK);

  Bytes greeting;
  // Greeting layout as the expected bytes spell it: interface byte, a zero byte, a 16-byte address
  // (IPv4 loopback in the first four bytes, the rest zero), 16-bit port, reserved word, timeout,
  // device index, and the third constructor argument.
  LeWriter(greeting)
      .u8(ZR_INTERFACE_ETH)
      .u8(0)
      .bytes(Bytes{127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
      .u16(params.port)
      .u32(0xA5A5A5A5)
      .u32(1000)
      .u32(7)
      .u32(0x11223344);
  ASSERT_EQ(service_->greetings().size(), 1u);
  EXPECT_EQ(service_->greetings()[0], greeting);
  ASSERT_EQ(service_->requests().size(), 1u);
  // Opening sends one request, opcode 2, with no payload.
  EXPECT_EQ(service_->requests()[0].bytes, request({2}));

  const BusInfo& info = bus.info();
  EXPECT_EQ(info.firmware_version, 0x00030105u);
  EXPECT_EQ(info.link_kind, 2u);
  EXPECT_EQ(info.link_bandwidth, 60u);
  EXPECT_EQ(info.transfer_timeout_ms, 1500u);
  EXPECT_EQ(info.timeout2_ms, 2500u);
  EXPECT_EQ(info.timeout3_ms, 3500u);
  EXPECT_EQ(info.device_release, 0x0217u);
  EXPECT_EQ(info.identity_text, config.bus_info.identity_text);
  EXPECT_EQ(bus.device_index(), 7u);
}

TEST_F(EthBusTest, OpensOverIpv6) {
  start_service({}, LoopbackFamily::kIpv6);
  // This bus is built straight from loopback_connection, so the reserved word keeps its default
  // here.
  bus_eth bus(testing::loopback_connection(service_->port(), 1000, LoopbackFamily::kIpv6), 0, 0);
  ASSERT_EQ(bus.open(), ZR_OK);
  std::uint32_t length = 4;
  const Bytes frame{1, 2, 3, 4};
  EXPECT_EQ(bus.write(frame.data(), &length), ZR_OK);
  EXPECT_EQ(service_->requests().back().bytes, request({5, 4}, frame));
}

// Each operation's request, byte for byte.
TEST_F(EthBusTest, EveryOperationSendsItsRequest) {
  // The instrument would reject the arbitrary sample block below; only its bytes matter here.
  FaultRule accept_stream;
  // The rule makes the service answer opcode 8 with status 0 whatever the block holds.
  accept_stream.opcode = 8;
  accept_stream.status = 0;
  start_service(plan_with(accept_stream));
  auto bus = open_bus();
  const Bytes frame = pattern(256);
  const Bytes identity = pattern(100, 9);
  const Bytes firmware = pattern(3000, 5);
  const Bytes block = pattern(1000, 3);
  const std::string text = "tvx --device-kernel-info-all";

  struct Case {
    const char* name;
    std::function<std::int32_t(bus_eth&)> call;
    Bytes expected;
  };
  // Pairs of operation and the exact bytes it must send. list_devices sends only its opcode and
  // never the room size. read sends the room size. query sends the frame followed by its reply
  // room and timeout as trailing words. write_identity and write_bus_firmware share opcode 12.
  const std::vector<Case> cases = {
      {"list_devices",
       [](bus_eth& b) {
         std::vector<std::uint8_t> room(4096);
         std::uint32_t count = 0;
         return b.list_devices(room.data(), 4096, &count);
       },
       request({1})},
      {"set_timeout", [](bus_eth& b) { return b.set_timeout(1234); }, request({4, 1234})},
      {"write",
       [&](bus_eth& b) {
         std::uint32_t n = 256;
         return b.write(frame.data(), &n);
       },
       request({5, 256}, frame)},
      {"query",
       [&](bus_eth& b) {
         std::uint32_t out = 256;
         std::uint32_t in = 128;
         Bytes reply(128);
         return b.query(frame.data(), &out, reply.data(), &in, 1000);
       },
       request({6, 256}, frame, {128, 1000})},
      {"read",
       [](bus_eth& b) {
         Bytes room(64);
         std::uint32_t n = 64;
         return b.read(room.data(), &n);
       },
       request({7, 64})},
      {"stream_write",
       [&](bus_eth& b) {
         std::uint32_t n = 1000;
         return b.stream_write(block.data(), &n);
       },
       request({8, 1000}, block)},
      {"notify_device", [](bus_eth& b) { return b.notify_device(); }, request({10})},
      {"stream_stop", [](bus_eth& b) { return b.stream_stop(); }, request({11})},
      // Only the low byte of the length counts: 0x164 sends 100 bytes.
      {"write_identity", [&](bus_eth& b) { return b.write_identity(identity.data(), 0x164); },
       request({12, 100}, identity)},
      {"reserved_13", [](bus_eth& b) { return b.reserved_13(); }, request({13})},
      {"reserved_14", [](bus_eth& b) { return b.reserved_14(); }, request({14})},
      {"write_bus_firmware",
       [&](bus_eth& b) { return b.write_bus_firmware(firmware.data(), 3000); },
       request({12, 3000}, firmware)},
      {"read_block",
       [](bus_eth& b) {
         Bytes room(16);
         return b.read_block(room.data(), 16);
       },
       request({16, 16})},
      {"reserved_17", [](bus_eth& b) { return b.reserved_17(); }, request({17})},
      {"read_bus_info", [](bus_eth& b) { return b.read_bus_info(); }, request({18})},
      {"text_command",
       [&](bus_eth& b) {
         std::vector<char> reply(4096);
         std::uint32_t n = 4096;
         // 28 is the length of the text; it goes out as the second header word, and the text
         // follows without a terminator.
         return b.text_command(text.data(), static_cast<std::uint32_t>(text.size()), reply.data(),
                               &n);
       },
       request({19, 28}, Bytes(text.begin(), text.end()))},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records are cleared for each case so that each operation must produce exactly one request of
    // its own.
    service_->clear_records();
    EXPECT_EQ(c.call(*bus), ZR_OK);
    const auto received = service_->requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, c.expected);
  }

  // stream_read sends nothing to the service and still returns ZR_OK, leaving the count at 8.
  service_->clear_records();
  std::uint32_t n = 8;
  Bytes room(8, 0xEE);
  EXPECT_EQ(bus->stream_read(room.data(), &n), ZR_OK);
  EXPECT_EQ(n, 8u);
  EXPECT_TRUE(service_->requests().empty());
}

TEST_F(EthBusTest, RepliesLandWhereEachOperationPutsThem) {
  // Data queued in the model before the service starts is what the first read receives.
  model_.queue_read_data({0xDE, 0xAD, 0xBE, 0xEF, 0x01});
  start_service();
  auto bus = open_bus();

  // set_timeout also updates the bus's own info, not only the instrument's.
  ASSERT_EQ(bus->set_timeout(4321), ZR_OK);
  EXPECT_EQ(bus->info().transfer_timeout_ms, 4321u);

  Bytes room(64, 0);
  std::uint32_t n = 64;
  ASSERT_EQ(bus->read(room.data(), &n), ZR_OK);
  ASSERT_EQ(n, 5u);
  EXPECT_EQ(Bytes(room.begin(), room.begin() + 5), (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x01}));

  // Nothing left to deliver: an immediate empty answer, not a wait.
  n = 64;
  ASSERT_EQ(bus->read(room.data(), &n), ZR_OK);
  EXPECT_EQ(n, 0u);

  // list_devices reports bytes, not entries.
  Bytes list(4096);
  std::uint32_t count = 0;
  ASSERT_EQ(bus->list_devices(list.data(), 4096, &count), ZR_OK);
  // The count equals the listing's byte length from the model config.
  const Bytes expected_list = model_.config().device_list;
  ASSERT_EQ(count, expected_list.size());
  EXPECT_EQ(Bytes(list.begin(), list.begin() + count), expected_list);

  std::vector<char> text(4096);
  std::uint32_t text_n = 4096;
  const std::string query = "tvx --device-kernel-info-all";
  ASSERT_EQ(bus->text_command(query.data(), 28, text.data(), &text_n), ZR_OK);
  EXPECT_EQ(std::string(text.data(), text_n), model_.config().kernel_info);
}

TEST_F(EthBusTest, RefusedConnectionIsTriedFiveTimes) {
  // Nothing listens on this port, so every attempt is refused. The bus tries 5 times and then
  // returns the system's ECONNREFUSED as its status.
  bus_eth bus(loopback(testing::unused_loopback_port(), 100), 0, 0);
  EXPECT_EQ(bus.open(), ECONNREFUSED);
  EXPECT_EQ(bus.connect_attempts(), 5u);
  EXPECT_EQ(bus.last_status(), ECONNREFUSED);
  EXPECT_FALSE(bus.connected());
}

// Each attempt gets the whole timeout divided by five, rounded up: 7 gives 2 (7/5 is 1.4), 6 gives
// 2, 5 gives 1, 1 gives 1, and 0 stays 0.
TEST(EthConnectAttempt, TimeOutIsAFifthRoundedUp) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{10000, 2000}, {7, 2}, {5, 1},
                                                           {6, 2},        {1, 1}, {0, 0}};
  for (const auto& [whole, attempt] : cases) {
    EXPECT_EQ(connect_attempt_timeout_ms(whole), attempt) << whole;
  }
}

// The service accepts the connection but never answers the greeting, so open waits out the full
// 100 ms. The 95 ms floor allows for clock granularity, and the 2 s ceiling shows the wait is not
// repeated five times.
TEST_F(EthBusTest, UnansweredGreetingTimesOutAndCloseSendsNothing) {
  FaultPlan plan;
  plan.ignore_greeting = true;
  start_service(plan);
  bus_eth bus(loopback(service_->port(), 100), 0, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bus.open(), ZR_BUS_ETH_NO_REPLY);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 95ms);
  EXPECT_LT(took, 2s);
  EXPECT_EQ(bus.last_status(), ZR_BUS_ETH_NO_REPLY);

  // After the failed open, close fails, and write returns the no-reply status without anything
  // reaching the service.
  EXPECT_NE(bus.close(), ZR_OK);
  std::uint32_t n = 4;
  const Bytes frame{1, 2, 3, 4};
  EXPECT_EQ(bus.write(frame.data(), &n), ZR_BUS_ETH_NO_REPLY);
  EXPECT_TRUE(service_->requests().empty());
}

TEST_F(EthBusTest, SideMessagesGoToTheBacklogInOrder) {
  // first_request counts the open request as request 1, so request 2 is the first write. count = 1
  // limits the rule to that request alone.
  FaultRule rule;
  rule.opcode = 5;
  rule.first_request = 2;  // the first write after open
  rule.count = 1;
  rule.side_messages = 3;
  start_service(plan_with(rule));
  auto bus = open_bus();
  const Bytes frame = pattern(256);
  std::uint32_t n = 256;
  ASSERT_EQ(bus->write(frame.data(), &n), ZR_OK);
  ASSERT_EQ(bus->backlog().size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& side = bus->backlog()[k];
    // Each side message is compared with the text the service generates for it, and the three keep
    // their order of arrival.
    EXPECT_EQ(std::string(side.begin(), side.end()), "side 1.2." + std::to_string(k + 1));
  }
  // The write's own reply was its final one: the next request is answered normally.
  EXPECT_EQ(bus->write(frame.data(), &n), ZR_OK);
  // The rule no longer applies, so the second write adds nothing to the backlog, and the backlog
  // is not cleared by later requests either.
  EXPECT_EQ(bus->backlog().size(), 3u);
}

TEST_F(EthBusTest, FailingStatusStillDeliversTheData) {
  // Every read reply carries status 5. The bus returns that status and still copies the reply's
  // data.
  FaultRule rule;
  rule.opcode = 7;
  rule.status = 5;
  model_.queue_read_data({7, 8, 9});
  start_service(plan_with(rule));
  auto bus = open_bus();
  Bytes room(64, 0);
  std::uint32_t n = 64;
  EXPECT_EQ(bus->read(room.data(), &n), 5);
  EXPECT_EQ(bus->last_status(), 5);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(Bytes(room.begin(), room.begin() + 3), (Bytes{7, 8, 9}));
}

TEST_F(EthBusTest, CloseAfterATimedOutRequestReturnsTheErrorAndSendsNothing) {
  FaultRule rule;
  rule.opcode = 5;
  // The 400 ms delay is far beyond the 60 ms timeout the bus is opened with.
  rule.delay = 400ms;
  start_service(plan_with(rule));
  auto bus = open_bus(60);
  const Bytes frame = pattern(256);
  std::uint32_t n = 256;
  EXPECT_EQ(bus->write(frame.data(), &n), ZR_BUS_ETH_NO_REPLY);
  EXPECT_EQ(bus->last_status(), ZR_BUS_ETH_NO_REPLY);
  // close fails with a status of its own, different from both OK and no-reply, and its request is
  // never sent: only the write was recorded after open.
  const int closed = bus->close();
  EXPECT_NE(closed, ZR_OK);
  EXPECT_NE(closed, ZR_BUS_ETH_NO_REPLY);
  const auto received = requests_after_open();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].opcode, 5u);
}

TEST_F(EthBusTest, OversizedReplyIsRefusedWithoutOverflowAndTheStreamStaysInStep) {
  FaultRule rule;
  rule.opcode = 7;
  rule.first_request = 2;
  rule.count = 1;
  // The reply announces more bytes than the bus's reply buffer holds.
  rule.reply_length = static_cast<std::uint32_t>(eth::kReplyBufferSize + 4096);
  model_.queue_read_data({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  start_service(plan_with(rule));
  auto bus = open_bus(2000);

  Bytes room(16 + 8, 0xCC);  // 16 bytes of room, then a guard
  std::uint32_t n = 4;
  // The refused read keeps n at its requested 4 and writes nothing: all 24 bytes, room and guard
  // alike, are still 0xCC.
  EXPECT_EQ(bus->read(room.data(), &n), ZR_BUS_ETH_NO_REPLY);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(room, Bytes(24, 0xCC));

  // The service had already taken 4 of the 12 queued bytes for the refused read. The bus read the
  // oversized reply off the socket, so this reply is the right one and carries the remaining 8.
  n = 16;
  EXPECT_EQ(bus->read(room.data(), &n), ZR_OK);
  EXPECT_EQ(n, 8u);  // what was left after the first read took 4
  EXPECT_EQ(Bytes(room.begin(), room.begin() + 8), (Bytes{5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(Bytes(room.begin() + 16, room.end()), Bytes(8, 0xCC));
  // An oversized reply is a refused answer, not a broken link.
  EXPECT_EQ(bus->close(), ZR_OK);
}

// The service does not know the caller's room for listings and texts; an answer that does not
// fit is never written past the buffer.
TEST_F(EthBusTest, ReplyLargerThanTheCallersRoomIsRefused) {
  start_service();
  auto bus = open_bus();
  const std::size_t listed = model_.config().device_list.size();
  ASSERT_GT(listed, 8u);
  // The buffer is 8 bytes larger than the listing, but the bus is told listed - 1. The refusal
  // therefore comes from the stated room, not from the buffer's real size.
  Bytes room(listed + 8, 0xCC);
  // The count is preset to 77 to show that a refused listing leaves it unwritten.
  std::uint32_t count = 77;
  EXPECT_EQ(bus->list_devices(room.data(), static_cast<std::uint32_t>(listed - 1), &count),
            ZR_BUS_ETH_NO_REPLY);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(room, Bytes(listed + 8, 0xCC));

  // A text answer is cut to the room instead, and says how much it delivered.
  std::vector<char> text(12, 'x');
  // Room is stated as 8 of the 12 bytes, so the last four must stay 'x'.
  std::uint32_t text_n = 8;
  const std::string query = "tvx --device-kernel-info-all";
  EXPECT_EQ(bus->text_command(query.data(), 28, text.data(), &text_n), ZR_OK);
  EXPECT_EQ(text_n, 8u);
  EXPECT_EQ(std::string(text.begin(), text.begin() + 8), model_.config().kernel_info.substr(0, 8));
  EXPECT_EQ(std::string(text.begin() + 8, text.end()), "xxxx");
  // A refused answer is not a broken link.
  EXPECT_EQ(bus->close(), ZR_OK);
}

// A reply that comes too late is read off before the next request goes out and is never taken
// for the next request's answer.
TEST_F(EthBusTest, LateReplyIsDrainedAndNeverTakenForTheNextAnswer) {
  FaultRule rule;
  rule.opcode = 7;
  rule.first_request = 2;  // the first read after open
  rule.count = 1;
  rule.delay = 150ms;
  // The late reply is preceded by one side message, which ends up in the backlog when the bus
  // drains the late reply.
  rule.side_messages = 1;
  model_.queue_read_data({0xAA});
  start_service(plan_with(rule));
  // The 100 ms timeout is shorter than the 150 ms delay, so the first read gives up before its
  // reply arrives.
  auto bus = open_bus(100);

  Bytes room(1, 0);
  std::uint32_t n = 1;
  EXPECT_EQ(bus->read(room.data(), &n), ZR_BUS_ETH_NO_REPLY);
  // The late reply carrying 0xAA is drained and discarded: it never reaches room, and the next
  // read gets 0xBB.
  EXPECT_EQ(room[0], 0);

  model_.queue_read_data({0xBB});
  n = 1;
  EXPECT_EQ(bus->read(room.data(), &n), ZR_OK);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(room[0], 0xBB);
  EXPECT_EQ(bus->backlog().size(), 1u);
  EXPECT_EQ(bus->close(), ZR_OK);
}

// When even the drain runs out of time the new request is not sent; the debt stays and is paid
// by a later attempt, so retry loops keep working on one connection.
TEST_F(EthBusTest, RequestIsNotSentWhileAnEarlierReplyIsStillOwed) {
  FaultRule rule;
  rule.opcode = 7;
  rule.first_request = 2;
  rule.count = 1;
  // The 300 ms delay outlasts both the read's 80 ms wait and the drain attempted before the
  // following write.
  rule.delay = 300ms;
  start_service(plan_with(rule));
  auto bus = open_bus(80);

  Bytes room(4, 0);
  std::uint32_t n = 4;
  EXPECT_EQ(bus->read(room.data(), &n), ZR_BUS_ETH_NO_REPLY);
  const Bytes frame{1, 2, 3};
  std::uint32_t frame_n = 3;
  EXPECT_EQ(bus->write(frame.data(), &frame_n), ZR_BUS_ETH_NO_REPLY);
  // Only the read was recorded, so the first write was held back while the read's reply was still
  // owed.
  EXPECT_EQ(requests_after_open().size(), 1u);

  bool answered = false;
  // Each attempt drains for up to 80 ms, and ten attempts give 800 ms, well past the 300 ms delay.
  // After the owed reply is read off, one write is sent and answered.
  for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
    answered = bus->write(frame.data(), &frame_n) == ZR_OK;
  }
  EXPECT_TRUE(answered);
  const auto received = requests_after_open();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].bytes, request({5, 3}, frame));
}

TEST_F(EthBusTest, LargeImageGoesOutInPiecesOfAtMost64KiB) {
  start_service();
  auto bus = open_bus(2000);
  // 200000 bytes is more than three 64 KiB pieces. The service still records one request and one
  // data write equal to the whole image, while largest_data_piece shows that no single send
  // exceeded kMaxSendPiece.
  const Bytes image = pattern(200000, 11);
  EXPECT_EQ(bus->write_bus_firmware(image.data(), 200000), ZR_OK);
  const auto received = requests_after_open();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, request({12, 200000}, image));
  EXPECT_EQ(bus->largest_data_piece(), eth::kMaxSendPiece);
  ASSERT_EQ(model_.data_writes().size(), 1u);
  EXPECT_EQ(model_.data_writes()[0], image);
}

TEST_F(EthBusTest, ConnectionDroppedByTheInstrumentFailsLaterRequests) {
  FaultPlan plan;
  // The service closes the connection after two requests, the open and the first write, so every
  // later request gets no reply and close fails.
  plan.close_after_requests = 2;
  start_service(plan);
  auto bus = open_bus(200);
  const Bytes frame{1, 2, 3};
  std::uint32_t n = 3;
  EXPECT_EQ(bus->write(frame.data(), &n), ZR_OK);
  EXPECT_EQ(bus->write(frame.data(), &n), ZR_BUS_ETH_NO_REPLY);
  EXPECT_EQ(bus->write(frame.data(), &n), ZR_BUS_ETH_NO_REPLY);
  EXPECT_NE(bus->close(), ZR_OK);
}

TEST_F(EthBusTest, CloseSendsItsRequestAndShutsTheSocket) {
  start_service();
  auto bus = open_bus();
  EXPECT_EQ(bus->close(), ZR_OK);
  EXPECT_FALSE(bus->connected());
  const auto received = requests_after_open();
  ASSERT_EQ(received.size(), 1u);
  // close sends opcode 3 with no payload.
  EXPECT_EQ(received[0].bytes, request({3}));
}

TEST(EthBusUnopened, OperationsFailWithoutTraffic) {
  // Port 1 is never connected because open is not called. The write fails with no-reply and close
  // fails.
  bus_eth bus(loopback(1, 50), 0, 0);
  const Bytes frame{1};
  std::uint32_t n = 1;
  EXPECT_EQ(bus.write(frame.data(), &n), ZR_BUS_ETH_NO_REPLY);
  EXPECT_NE(bus.close(), ZR_OK);
  EXPECT_FALSE(bus.connected());
}

}  // namespace
}  // namespace zr
