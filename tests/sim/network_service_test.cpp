/*
 * Drives a NetworkService over real loopback TCP sockets through RawClient, then checks the bytes
 * it answers, what it records and how a fault plan changes its replies. The fixture gives each
 * test one InstrumentModel and, in SetUp, a service with a default FaultPlan. A test may restart
 * the service with a plan parsed from text, and TearDown stops whichever service is current. Every
 * client sends a greeting and reads its answer before it sends any request. Tests then compare the
 * service's request records and the model's frame, stream and data records with what was sent.
 */
#include "sim/network_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/bus_info.hpp"
#include "tests/sim/raw_client.hpp"
#include "tests/support/loopback_instrument.hpp"

namespace zr::sim {
namespace {

using namespace zr::sim::testing;
using eth::Opcode;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

class NetworkServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The model writes refused frames to model_log_, which is declared before model_ and so is
    // destroyed after it.
    model_.set_log(model_log_);
    start(FaultPlan{});
  }
  // Stopping here closes the open connections while model_ and log_, which the service was given,
  // still exist.
  void TearDown() override { service_->stop(); }

  void start(FaultPlan plan) {
    // The old service is stopped before the unique_ptr replaces it, so a restart never leaves two
    // services running over the same model.
    if (service_) service_->stop();
    service_ = std::make_unique<NetworkService>(model_, std::move(plan));
    service_->set_log(log_);
    // A failed ASSERT inside a void helper returns only from the helper; the test goes on, already
    // marked failed.
    ASSERT_TRUE(zr::testing::serve_on_loopback(*service_));
    ASSERT_NE(service_->port(), 0);
  }

  void start(const std::string& plan_text) {
    std::string error;
    // On a parse failure the plan is empty and error holds the reason, which the assertion prints.
    auto plan = FaultPlan::parse(plan_text, error);
    ASSERT_TRUE(plan) << error;
    start(*plan);
  }

  // A connection whose greeting was sent and answered.
  RawClient greeted(std::uint8_t seed = 1) {
    // EXPECT rather than ASSERT, so a client is returned even after a failure; its later exchanges
    // then fail on their own.
    RawClient client;
    EXPECT_TRUE(client.connect(service_->port()));
    EXPECT_TRUE(client.send(make_greeting(seed)));
    EXPECT_TRUE(client.read_exact(eth::kGreetingAnswerSize).has_value());
    return client;
  }

  // Waits (briefly) until the service has taken count requests in.
  bool wait_for_requests(std::uint64_t count) {
    // Polls once a millisecond for up to kReplyWait (2000 ms) and returns false if the count is
    // still short. requests_received keeps counting after recording stops.
    auto deadline = steady_clock::now() + kReplyWait;
    while (service_->requests_received() < count) {
      if (steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(milliseconds{1});
    }
    return true;
  }

  std::ostringstream model_log_;  // refused frames; outlives the model
  InstrumentModel model_;
  std::ostringstream log_;
  std::unique_ptr<NetworkService> service_;
};

// Reply of a request that answers with a status alone: four little-endian bytes, so status_only(0)
// is 00 00 00 00.
Bytes status_only(std::int32_t status) {
  Bytes bytes;
  LeWriter(bytes).i32(status);
  return bytes;
}

// Status, a u32 byte count, then the data: counted(0, {1, 2}) is 10 bytes, 00 00 00 00 02 00 00 00
// 01 02.
Bytes counted(std::int32_t status, const Bytes& data) {
  Bytes bytes;
  LeWriter(bytes).i32(status).u32(static_cast<std::uint32_t>(data.size())).bytes(data);
  return bytes;
}

// The status word comes first, so an overridden status changes only bytes 0..3, as
// StatusOverrideKeepsTheReplyData relies on.
Bytes bus_info_reply(const BusInfo& info) {
  Bytes bytes;
  LeWriter out(bytes);
  out.i32(0).u32(info.link_kind).u32(info.link_bandwidth).u32(info.firmware_version);
  out.u32(info.transfer_timeout_ms).u32(info.timeout2_ms).u32(info.timeout3_ms);
  out.bytes(info.identity_text).u16(info.device_release);
  return bytes;
}

TEST_F(NetworkServiceTest, GreetingIsAnsweredWithFourBytesAndRecorded) {
  RawClient client;
  ASSERT_TRUE(client.connect(service_->port()));
  Bytes greeting = make_greeting(7);
  // In two pieces: the service must wait for all 36 bytes.
  ASSERT_TRUE(client.send(Bytes(greeting.begin(), greeting.begin() + 10)));
  // Only 10 of the greeting's bytes have arrived, so nothing may be answered during the 50 ms
  // watch.
  EXPECT_TRUE(client.stays_quiet());
  ASSERT_TRUE(client.send(Bytes(greeting.begin() + 10, greeting.end())));
  auto answer = client.read_exact(4);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(client.stays_quiet()) << "more than 4 bytes answered the greeting";

  // Both pieces are recorded as a single greeting, byte for byte.
  ASSERT_EQ(service_->greetings().size(), 1u);
  EXPECT_EQ(service_->greetings()[0], greeting);
  EXPECT_EQ(service_->connections_accepted(), 1u);
}

// Every opcode over one connection, in sequence: reply payload and the recorded request bytes.
TEST_F(NetworkServiceTest, EveryOpcodeIsAnsweredInItsFormatAndRecorded) {
  const ModelConfig config = default_model_config();
  const Bytes frame = pattern(256, 0x4a);
  const Bytes stream = pattern(65536, 3);
  const Bytes identity = pattern(100, 9);
  const std::string kernel_query = "tvx --device-kernel-info-all";
  const Bytes kernel_bytes(kernel_query.begin(), kernel_query.end());
  Bytes block;
  // The cast wraps i, so the block repeats 0..255 to fill 1000 bytes.
  for (int i = 0; i < 1000; ++i) block.push_back(static_cast<std::uint8_t>(i));
  // read_block answers with a status followed directly by the data, with no length word.
  Bytes block_reply = status_only(0);
  block_reply.insert(block_reply.end(), block.begin(), block.end());
  Bytes bus_info;
  // read_bus_info's reply is 16 bytes: status 0, then 3, 625 and the model's firmware version.
  LeWriter(bus_info).i32(0).u32(3).u32(625).u32(config.bus_info.firmware_version);

  struct Case {
    const char* name;
    Bytes request;
    Bytes expected_reply;
  };
  // The order matters: all cases run over one connection, and the request records are checked
  // against this list index by index.
  const std::vector<Case> cases = {
      {"list_devices", request(Opcode::kListDevices), counted(0, config.device_list)},
      {"open", request(Opcode::kOpen), bus_info_reply(config.bus_info)},
      {"close", request(Opcode::kClose), status_only(0)},
      {"set_timeout", request(Opcode::kSetTimeout, 1234), counted(0, {}) /* patched below */},
      {"write", request_with_data(Opcode::kWrite, frame), status_only(0)},
      {"query, default reply", query_request(frame, 128, 1000), counted(0, Bytes(128, 0))},
      {"query, small room", query_request(frame, 16, 1000), counted(0, Bytes(16, 0))},
      {"read, nothing queued", request(Opcode::kRead, 4096), counted(0, {})},
      // Not a transfer frame: the instrument refuses it and the service passes its status on.
      {"stream_write", request_with_data(Opcode::kStreamWrite, stream),
       status_only(kTransferFrameRejected)},
      {"notify_device", request(Opcode::kNotifyDevice), status_only(0)},
      {"stream_stop", request(Opcode::kStreamStop), status_only(0)},
      {"write_data", request_with_data(Opcode::kWriteData, identity), status_only(0)},
      {"reserved_13", request(Opcode::kReserved13), status_only(0)},
      {"reserved_14", request(Opcode::kReserved14), status_only(0)},
      {"read_block", request(Opcode::kReadBlock, 1000), block_reply},
      {"read_block, empty", request(Opcode::kReadBlock, 0), status_only(0)},
      {"reserved_17", request(Opcode::kReserved17), status_only(0)},
      {"read_bus_info", request(Opcode::kReadBusInfo), bus_info},
      {"text_command", request_with_data(Opcode::kTextCommand, kernel_bytes),
       counted(0, Bytes(config.kernel_info.begin(), config.kernel_info.end()))},
      {"text_command, unknown", request_with_data(Opcode::kTextCommand, {'l', 's'}),
       counted(kUnknownTextCommand, {})},
  };

  // One greeted connection carries every case, so each exchange must consume its whole reply for
  // the next one to stay in step.
  RawClient client = greeted();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes expected = c.expected_reply;
    // set_timeout answers with the status and then the timeout itself, with no length word, which
    // counted() cannot build. For 1234 (0x4d2) the expected reply is 00 00 00 00 d2 04 00 00.
    if (std::string_view(c.name) == "set_timeout") {
      expected.clear();
      LeWriter(expected).i32(0).u32(1234);
    }
    auto answer = client.exchange(c.request);
    ASSERT_TRUE(answer);
    // With the default plan, no side message comes before any final reply.
    EXPECT_TRUE(answer->sides.empty());
    EXPECT_EQ(answer->payload, expected);
  }

  // Connection 1 is the only one this service accepted, so every record carries that number.
  auto requests = service_->requests();
  ASSERT_EQ(requests.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(requests[i].connection, 1u);
    // The recorded opcode is the first little-endian word of the request.
    EXPECT_EQ(requests[i].opcode, load_u32(cases[i].request.data()));
    EXPECT_EQ(requests[i].bytes, cases[i].request);
  }
  // And the model saw the payloads.
  auto frames = model_.frames();
  ASSERT_EQ(frames.size(), 3u);  // one write, two queries
  // The write's frame is recorded first because it came before both queries.
  EXPECT_EQ(frames[0], frame);
  ASSERT_EQ(model_.stream_blocks().size(), 1u);
  EXPECT_EQ(model_.stream_blocks()[0], stream);
  ASSERT_EQ(model_.data_writes().size(), 1u);
  EXPECT_EQ(model_.data_writes()[0], identity);
}

TEST_F(NetworkServiceTest, ReadDeliversQueuedBytesAndAnswersAtOnceWhenNothingIsQueued) {
  model_.queue_read_data({1, 2, 3, 4, 5});
  RawClient client = greeted();
  // Five bytes queued: room 2 takes {1, 2}, room 100 takes the remaining {3, 4, 5}, then an empty
  // queue answers at once with no data, and room 0 does the same.
  const std::vector<std::pair<std::uint32_t, Bytes>> steps = {
      {2, {1, 2}}, {100, {3, 4, 5}}, {100, {}}, {0, {}}};
  for (const auto& [room, expected] : steps) {
    auto answer = client.exchange(request(Opcode::kRead, room));
    ASSERT_TRUE(answer) << "room " << room;
    EXPECT_EQ(answer->payload, counted(0, expected)) << "room " << room;
  }
}

TEST_F(NetworkServiceTest, QueryAnswersTheQueuedReply) {
  // A queued reply replaces the 128 zero bytes that the default query answer carries.
  model_.queue_query_reply(pattern(128, 0x95));
  RawClient client = greeted();
  auto answer = client.exchange(query_request(pattern(256, 0x95), 128, 1000));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload, counted(0, pattern(128, 0x95)));
}

TEST_F(NetworkServiceTest, SideMessagesComeBeforeTheFinalReplyInOrder) {
  // Requests 2 and 3 with opcode 18 (read_bus_info) on a connection get three side messages each,
  // and every close (opcode 3) gets one.
  start("rule opcode=18 first=2 count=2 side=3\nrule opcode=3 side=1\n");
  RawClient first = greeted(1);
  RawClient second = greeted(2);

  // Each side text reads "side" with connection.request.side, so "side 2.3.1" is the first side
  // message of the third request on connection 2.
  const std::vector<std::vector<std::string>> expected_sides = {
      {}, {"side 2.2.1", "side 2.2.2", "side 2.2.3"}, {"side 2.3.1", "side 2.3.2", "side 2.3.3"},
      {}};
  for (std::size_t i = 0; i < expected_sides.size(); ++i) {
    auto answer = second.exchange(request(Opcode::kReadBusInfo));
    ASSERT_TRUE(answer) << "request " << i + 1;
    EXPECT_EQ(answer->sides, expected_sides[i]) << "request " << i + 1;
    // The side messages leave the 16-byte bus-info reply unchanged.
    EXPECT_EQ(answer->payload.size(), 16u);
  }
  // Connection numbers appear in the side texts: the other connection has its own.
  auto answer = first.exchange(request(Opcode::kClose));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->sides, std::vector<std::string>{"side 1.1.1"});
  EXPECT_EQ(answer->payload, status_only(0));
}

TEST_F(NetworkServiceTest, StatusOverrideKeepsTheReplyData) {
  // Read (opcode 7) gets status 5 and open (opcode 2) gets status -7, while their data stays as
  // the model made it.
  start("rule opcode=7 status=5\nrule opcode=2 status=-7\n");
  model_.queue_read_data({0xa, 0xb, 0xc});
  RawClient client = greeted();
  auto read = client.exchange(request(Opcode::kRead, 100));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->payload, counted(5, {0xa, 0xb, 0xc}));
  auto open = client.exchange(request(Opcode::kOpen));
  ASSERT_TRUE(open);
  ASSERT_EQ(open->payload.size(), eth_bus_info::kSize);
  EXPECT_EQ(status_of(open->payload), -7);
  Bytes expected = bus_info_reply(model_.config().bus_info);
  // -7 stored as a u32 is 0xfffffff9, the same bit pattern the service sends.
  store_u32(expected.data(), static_cast<std::uint32_t>(-7));
  EXPECT_EQ(open->payload, expected);
}

TEST_F(NetworkServiceTest, ReplyLengthIsAnnouncedAndDeliveredCompletely) {
  // 4 MiB + 1 = 4194305 bytes. The first read_bus_info is padded to this length, and the second is
  // cut to 6 bytes.
  constexpr std::uint32_t kOversized = 4u * 1024u * 1024u + 1u;
  start("rule opcode=18 first=1 count=1 reply-length=" + std::to_string(kOversized) +
        "\nrule opcode=18 first=2 count=1 reply-length=6\n");
  RawClient client = greeted();
  Bytes expected_info;
  LeWriter(expected_info).i32(0).u32(3).u32(625).u32(model_.config().bus_info.firmware_version);

  ASSERT_TRUE(client.send(request(Opcode::kReadBusInfo)));
  // read_message is used instead of exchange so that the message type can be checked as well.
  auto big = client.read_message();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->type, eth::kFinalReply);
  ASSERT_EQ(big->payload.size(), kOversized);
  EXPECT_EQ(Bytes(big->payload.begin(), big->payload.begin() + 16), expected_info);
  // Everything past the real 16 bytes of the padded reply is zero.
  EXPECT_TRUE(std::all_of(big->payload.begin() + 16, big->payload.end(),
                          [](std::uint8_t b) { return b == 0; }));

  auto cut_short = client.exchange(request(Opcode::kReadBusInfo));
  ASSERT_TRUE(cut_short);
  // A shorter length keeps only the first 6 bytes of the real reply.
  EXPECT_EQ(cut_short->payload, Bytes(expected_info.begin(), expected_info.begin() + 6));
  // The stream is still in step.
  auto next = client.exchange(request(Opcode::kClose));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->payload, status_only(0));
}

TEST_F(NetworkServiceTest, CutReplySendsHalfTheMessageAndServesTheNextRequest) {
  start("rule opcode=18 first=1 count=1 cut-reply\n");
  RawClient client = greeted();
  ASSERT_TRUE(client.send(request(Opcode::kReadBusInfo)));
  // Half of the head plus the 16-byte payload is all that arrives, yet it still carries the
  // final-reply type and the announced length of 16.
  auto half = client.read_exact((eth::kMessageHeadSize + 16) / 2);
  ASSERT_TRUE(half);
  EXPECT_EQ((*half)[0], eth::kFinalReply);
  EXPECT_EQ(load_u32(half->data() + 1), 16u);
  EXPECT_TRUE(client.stays_quiet());

  // The next message starts straight after the half message, so the service sent nothing more of
  // the cut reply.
  ASSERT_TRUE(client.send(request(Opcode::kClose)));
  auto next = client.read_message();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->type, eth::kFinalReply);
  EXPECT_EQ(next->payload, status_only(0));
}

TEST_F(NetworkServiceTest, NoReplyLeavesTheConnectionOpenForTheNextRequest) {
  // Opcode 10 is notify_device. The request is taken in and recorded but never answered.
  start("rule opcode=10 no-reply\n");
  RawClient client = greeted();
  ASSERT_TRUE(client.send(request(Opcode::kNotifyDevice)));
  EXPECT_TRUE(client.stays_quiet());
  auto next = client.exchange(request(Opcode::kStreamStop));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->payload, status_only(0));
  // The unanswered request is recorded as well as the answered one.
  EXPECT_EQ(service_->requests().size(), 2u);
}

TEST_F(NetworkServiceTest, DelayHoldsTheFinalReplyBackButNotTheSideMessages) {
  // Opcode 4 is set_timeout. Its one side message goes out at once, and the final reply waits 40
  // ms.
  start("rule opcode=4 delay-ms=40 side=1\n");
  RawClient client = greeted();
  auto began = steady_clock::now();
  ASSERT_TRUE(client.send(request(Opcode::kSetTimeout, 500)));
  auto side = client.read_message();
  ASSERT_TRUE(side);
  EXPECT_EQ(side->type, eth::kSideMessage);
  auto final_reply = client.read_message();
  ASSERT_TRUE(final_reply);
  EXPECT_EQ(final_reply->type, eth::kFinalReply);
  // The wait is measured from sending, so the final reply cannot have come sooner than 40 ms.
  EXPECT_GE(steady_clock::now() - began, milliseconds{40});
}

TEST_F(NetworkServiceTest, SideIntervalSpacesTheSideMessages) {
  // Three side messages 15 ms apart. The exchange is expected to take at least 3 × 15 = 45 ms.
  start("rule opcode=3 side=3 side-interval-ms=15\n");
  RawClient client = greeted();
  auto began = steady_clock::now();
  auto answer = client.exchange(request(Opcode::kClose));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->sides.size(), 3u);
  EXPECT_GE(steady_clock::now() - began, milliseconds{45});
}

TEST_F(NetworkServiceTest, StopCutsALongDelayShort) {
  // A rule with no opcode applies to every request, so the close below is held for 60 s.
  start("rule delay-ms=60000\n");
  RawClient client = greeted();
  ASSERT_TRUE(client.send(request(Opcode::kClose)));
  // Waiting until the request has been taken in ensures stop() interrupts the delay itself, not a
  // read.
  ASSERT_TRUE(wait_for_requests(1));
  auto began = steady_clock::now();
  service_->stop();
  EXPECT_LT(steady_clock::now() - began, std::chrono::seconds{5});
  EXPECT_TRUE(client.closed_by_peer());
}

TEST_F(NetworkServiceTest, StopClosesIdleConnections) {
  // One client is greeted and idle, the other never sends its greeting; stop() must close both.
  RawClient idle_greeted = greeted();
  RawClient silent;
  ASSERT_TRUE(silent.connect(service_->port()));
  service_->stop();
  EXPECT_TRUE(idle_greeted.closed_by_peer());
  EXPECT_TRUE(silent.closed_by_peer());
}

TEST_F(NetworkServiceTest, CloseAfterEndsEachConnectionAfterItsRequests) {
  // Each connection is closed after it answers its second request, so two rounds of two requests
  // leave four records.
  start("close-after 2\n");
  for (std::uint8_t round = 1; round <= 2; ++round) {
    RawClient client = greeted(round);
    ASSERT_TRUE(client.exchange(request(Opcode::kReadBusInfo)));
    auto second = client.exchange(request(Opcode::kClose));
    ASSERT_TRUE(second) << "the second request is still answered";
    EXPECT_EQ(second->payload, status_only(0));
    EXPECT_TRUE(client.closed_by_peer()) << "round " << int{round};
  }
  EXPECT_EQ(service_->requests().size(), 4u);
}

TEST_F(NetworkServiceTest, IgnoredGreetingIsRecordedButNeverAnswered) {
  // The greeting is stored even though no answer is ever sent.
  start("ignore-greeting\n");
  RawClient client;
  ASSERT_TRUE(client.connect(service_->port()));
  ASSERT_TRUE(client.send(make_greeting(3)));
  EXPECT_TRUE(client.stays_quiet());
  ASSERT_EQ(service_->greetings().size(), 1u);
  EXPECT_EQ(service_->greetings()[0], make_greeting(3));
}

// Three clients leave early: one after connecting, one after 10 greeting bytes, and one partway
// through a 264-byte write. The fourth must still be served normally.
TEST_F(NetworkServiceTest, ClientsLeavingEarlyDoNotDisturbTheNext) {
  {
    RawClient no_greeting;
    ASSERT_TRUE(no_greeting.connect(service_->port()));
  }
  {
    RawClient half_greeting;
    ASSERT_TRUE(half_greeting.connect(service_->port()));
    Bytes greeting = make_greeting(2);
    ASSERT_TRUE(half_greeting.send(Bytes(greeting.begin(), greeting.begin() + 10)));
  }
  {
    RawClient mid_request = greeted(3);
    Bytes partial = request_with_data(Opcode::kWrite, pattern(256, 1));
    partial.resize(100);
    ASSERT_TRUE(mid_request.send(partial));
  }
  RawClient client = greeted(4);
  auto answer = client.exchange(request(Opcode::kReadBusInfo));
  ASSERT_TRUE(answer);
  EXPECT_EQ(status_of(answer->payload), 0);

  // Each early client was accepted, so the served client is connection number 4.
  EXPECT_EQ(service_->connections_accepted(), 4u);
  auto greetings = service_->greetings();
  // Only complete greetings are recorded: seeds 3 and 4, not the 10-byte fragment.
  ASSERT_EQ(greetings.size(), 2u);
  EXPECT_EQ(greetings[0], make_greeting(3));
  EXPECT_EQ(greetings[1], make_greeting(4));
  auto requests = service_->requests();
  // The cut-off write is neither recorded nor passed on to the model.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].connection, 4u);
  EXPECT_TRUE(model_.frames().empty()) << "a partial write reached the model";
}

TEST_F(NetworkServiceTest, BadRequestsCloseOnlyTheirConnection) {
  auto with_length = [](std::uint32_t opcode, std::uint32_t length) {
    Bytes bytes;
    LeWriter(bytes).u32(opcode).u32(length);
    return bytes;
  };
  // One past the largest field allowed; the log texts show this as 16777217.
  constexpr std::uint32_t kTooLong = kMaxRequestField + 1;
  struct Case {
    const char* name;
    Bytes request;
    std::string log_text;
  };
  const std::vector<Case> cases = {
      {"opcode 0", raw_opcode(0), "unknown opcode 0"},
      {"opcode 9", raw_opcode(9), "unknown opcode 9"},
      {"opcode 15", raw_opcode(15), "unknown opcode 15"},
      {"opcode 20", raw_opcode(20), "unknown opcode 20"},
      {"opcode 0xffffffff", raw_opcode(0xffffffffu), "unknown opcode 4294967295"},
      {"write", with_length(5, kTooLong), "length too large: 16777217"},
      {"query", with_length(6, 0xffffffffu), "length too large: 4294967295"},
      {"stream_write", with_length(8, kTooLong), "length too large: 16777217"},
      {"write_data", with_length(12, kTooLong), "length too large: 16777217"},
      {"text_command", with_length(19, kTooLong), "length too large: 16777217"},
      {"read_block", with_length(16, static_cast<std::uint32_t>(kMaxReadBlock) + 1),
       "length too large: 4194305"},
  };
  // The bystander connects first and must keep being served after every refused connection.
  RawClient bystander = greeted(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log before each case means the search below can only match this case's line.
    log_.str("");
    RawClient client = greeted();
    // Read after greeted(), so this is the number of the connection just made.
    std::uint32_t number = service_->connections_accepted();
    ASSERT_TRUE(client.send(c.request));
    EXPECT_TRUE(client.closed_by_peer());
    // The record follows the log line, so once it is seen the log may be read.
    EXPECT_EQ(service_->requests().size(), 2 * (&c - cases.data()) + 1);
    EXPECT_NE(log_.str().find("connection " + std::to_string(number) + ": " + c.log_text),
              std::string::npos)
        << log_.str();

    // The bystander's own request on its connection must still get status 0.
    auto answer = bystander.exchange(request(Opcode::kReadBusInfo));
    ASSERT_TRUE(answer) << "the other connection suffered";
    EXPECT_EQ(status_of(answer->payload), 0);
  }
  // The refused requests are recorded as far as they were read, between the bystander's.
  auto requests = service_->requests();
  ASSERT_EQ(requests.size(), 2 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Even records are the refused requests, odd records the bystander's read_bus_info. Each
    // refused request here is only its opcode word and possibly a length word, so it was read
    // whole.
    EXPECT_EQ(requests[2 * i].bytes, cases[i].request) << cases[i].name;
    EXPECT_EQ(requests[2 * i + 1].opcode, static_cast<std::uint32_t>(Opcode::kReadBusInfo));
  }
  // No refused request reached the model.
  EXPECT_TRUE(model_.frames().empty());
  EXPECT_EQ(model_.counters().data_writes, 0u);
}

TEST_F(NetworkServiceTest, LargestAllowedFieldIsServed) {
  RawClient client = greeted();
  // A field of exactly kMaxRequestField bytes is served, so the limit includes its own value.
  auto answer = client.exchange(request_with_data(Opcode::kWriteData, Bytes(kMaxRequestField, 0x5a)));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload, status_only(0));
  EXPECT_EQ(model_.counters().data_bytes, kMaxRequestField);
}

TEST_F(NetworkServiceTest, NewFaultPlanAppliesToLaterConnectionsOnly) {
  RawClient before = greeted(1);
  FaultPlan plan;
  // A default FaultRule with only a status set changes the status of the close requests below.
  plan.rules.push_back(FaultRule{});
  plan.rules.back().status = 77;
  service_->set_fault_plan(plan);
  RawClient after = greeted(2);

  // The connection opened before set_fault_plan keeps the old plan, so it answers 0 while the
  // newer one answers 77.
  auto old_answer = before.exchange(request(Opcode::kClose));
  auto new_answer = after.exchange(request(Opcode::kClose));
  ASSERT_TRUE(old_answer);
  ASSERT_TRUE(new_answer);
  EXPECT_EQ(status_of(old_answer->payload), 0);
  EXPECT_EQ(status_of(new_answer->payload), 77);
}

TEST_F(NetworkServiceTest, ConcurrentConnectionsKeepTheirOwnOrder) {
  constexpr int kClients = 4;
  constexpr std::uint32_t kRequestsEach = 200;
  std::vector<std::thread> clients;
  std::vector<int> failures(kClients, 0);
  for (int c = 0; c < kClients; ++c) {
    // Each thread counts failures only in its own element, so no two threads write the same int.
    clients.emplace_back([this, c, &failures] {
      RawClient client;
      if (!client.connect(service_->port()) || !client.send(make_greeting(1)) ||
          !client.read_exact(4)) {
        ++failures[c];
        return;
      }
      for (std::uint32_t i = 0; i < kRequestsEach; ++i) {
        Bytes frame(256, static_cast<std::uint8_t>(c));
        // The first word of each frame is the request's sequence number on its connection.
        store_u32(frame.data(), i);
        auto answer = client.exchange(request_with_data(Opcode::kWrite, frame));
        if (!answer || answer->payload != status_only(0)) ++failures[c];
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(failures, std::vector<int>(kClients, 0));

  auto requests = service_->requests();
  ASSERT_EQ(requests.size(), kClients * kRequestsEach);
  // Indexed directly by connection number 1..4, so slot 0 is never used.
  std::vector<std::uint32_t> next(kClients + 1, 0);
  for (const RecordedRequest& recorded : requests) {
    ASSERT_GE(recorded.connection, 1u);
    ASSERT_LE(recorded.connection, static_cast<std::uint32_t>(kClients));
    // Bytes 8..11 of a write request are the first word of its frame: the sequence number.
    EXPECT_EQ(load_u32(recorded.bytes.data() + 8), next[recorded.connection]++);
  }
}

TEST_F(NetworkServiceTest, RecordingStopsAtTheLimitButCountingGoesOn) {
  // Each write request below is 264 bytes (opcode, length, 256-byte frame). The test accepts one
  // to three kept records against this limit.
  service_->set_record_limit(1000);
  RawClient client = greeted();
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(client.exchange(request_with_data(Opcode::kWrite, pattern(256, 1))));
  }
  auto kept = service_->requests().size();
  EXPECT_GE(kept, 1u);
  EXPECT_LT(kept, 4u);
  // All ten requests are still counted, and the model still received every frame.
  EXPECT_EQ(service_->requests_received(), 10u);
  EXPECT_EQ(model_.counters().frames, 10u);

  // Clearing the records starts recording again, so the close is kept as the only record, with
  // opcode 3.
  service_->clear_records();
  ASSERT_TRUE(client.exchange(request(Opcode::kClose)));
  ASSERT_EQ(service_->requests().size(), 1u);
  EXPECT_EQ(service_->requests()[0].opcode, 3u);
}

// The request record and the model hold one buffer between them: forgetting one must leave the
// other whole.
TEST_F(NetworkServiceTest, RecordsOfServiceAndModelStayIndependent) {
  RawClient client = greeted();
  const Bytes block = pattern(65536, 5);
  ASSERT_TRUE(client.exchange(request_with_data(Opcode::kStreamWrite, block)));
  // Clearing the service's records must leave the model's copy of the stream block whole.
  service_->clear_records();
  ASSERT_EQ(model_.stream_blocks().size(), 1u);
  EXPECT_EQ(model_.stream_blocks()[0], block);

  ASSERT_TRUE(client.exchange(request_with_data(Opcode::kWrite, pattern(256, 6))));
  // The reverse: clearing the model's records leaves the service's request bytes whole.
  model_.clear_records();
  ASSERT_EQ(service_->requests().size(), 1u);
  EXPECT_EQ(service_->requests()[0].bytes, request_with_data(Opcode::kWrite, pattern(256, 6)));
}

TEST(NetworkServiceStart, ReportsAnAddressThatCannotBeBound) {
  InstrumentModel model;
  NetworkService first(model);
  std::string error;
  // Port 0 lets the system choose a free port, which port() then reports.
  ASSERT_TRUE(first.start("127.0.0.1", 0, error)) << error;

  NetworkService second(model);
  // The second service asks for the port the first one holds, so it cannot listen there, and the
  // error names the address and port.
  EXPECT_FALSE(second.start("127.0.0.1", first.port(), error));
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())),
            std::string::npos)
      << error;
  // An address that does not parse fails, and the error names it.
  EXPECT_FALSE(second.start("not-an-address", 0, error));
  EXPECT_NE(error.find("not-an-address"), std::string::npos) << error;
}

TEST(NetworkServiceStart, ServesIpv6Loopback) {
  InstrumentModel model;
  NetworkService service(model);
  std::string error;
  // Skipped when the host has no IPv6 loopback to listen on.
  if (!service.start("::1", 0, error)) GTEST_SKIP() << "no IPv6 loopback: " << error;
  // RawClient connects over IPv4 only, so a plain AF_INET6 socket is used here.
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(service.port());
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Bytes greeting = make_greeting(1);
  ASSERT_EQ(::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(greeting.size()));
  std::uint8_t answer[4];
  // MSG_WAITALL blocks until all 4 bytes of the greeting's answer have arrived.
  EXPECT_EQ(::recv(fd, answer, sizeof answer, MSG_WAITALL), 4);
  ::close(fd);
}

}  // namespace
}  // namespace zr::sim
