// The transport probes against the simulated instrument: over loopback TCP for the Ethernet probe
// with its kernel-information query and power-source notice, through the simulated USB driver for
// the USB probe.
#include "updater/transport_probes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bus/usb/usb_driver.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/le_codec.hpp"
#include "protocol/opcodes.hpp"
#include "sim/instrument_model.hpp"
#include "sim/network_service.hpp"
#include "sim/usb/sim_usb_driver.hpp"
#include "sim/usb/virtual_usb_device.hpp"
#include "tests/support/loopback_instrument.hpp"

using namespace std::chrono_literals;

namespace zr::updater {
namespace {

// The full table is listed so that both missing and extra keys fail the comparison.
struct TableCase {
  const char* reply;
  std::vector<std::pair<std::string, std::string>> entries;  // the whole table, sorted by key
};

TEST(KernelInfoTable, SplitsLinesAtNewlinesAndKeysAtTheFirstColon) {
  // Lines end at '\n' only, the key is everything before the first ':', and a single blank right
  // after the colon is dropped; text without a colon adds nothing and a repeated key keeps the
  // later value.
  const TableCase cases[] = {
      {"A: 1\nB: 2\n", {{"A", "1"}, {"B", "2"}}},
      {"A: 1\r\nB:2", {{"A", "1\r"}, {"B", "2"}}},  // CR stays; the last line needs no \n
      {"A:  1\n", {{"A", " 1"}}},                   // exactly one blank goes
      {"A:\tx\n", {{"A", "\tx"}}},
      {"A: x: y\n", {{"A", "x: y"}}},  // only the first ':' splits
      {"no colon here\n\nA: 1\n", {{"A", "1"}}},
      {"A: 1\nA: 2\n", {{"A", "2"}}},              // the later line decides
      {"A: 1\na: 3\n", {{"A", "1"}, {"a", "3"}}},  // keys are case-sensitive
      {" A : 1\n", {{" A ", "1"}}},
      {":\n", {{"", ""}}},
      {"", {}},
  };
  for (const TableCase& c : cases) {
    const KernelInfoTable table = parse_kernel_info(c.reply);
    // Copying the table into pairs compares all of it at once, in the table's own key order.
    const std::vector<std::pair<std::string, std::string>> entries(table.begin(), table.end());
    EXPECT_EQ(entries, c.entries) << c.reply;
  }
}

TEST(KernelInfoTable, ToleratesBytesThatAreNotText) {
  // The explicit length 30 keeps the embedded zero bytes and also takes in the literal's closing
  // zero; that last zero forms a line without ':', so only the power-source line and the
  // "\0\0\xff" key make entries.
  const std::string reply("PGA_PowerSourceType: 1\n\0\0\xff:\x01\n", 30);
  const KernelInfoTable table = parse_kernel_info(reply);
  EXPECT_EQ(power_source_value(table), 1);
  EXPECT_EQ(table.size(), 2u);
}

struct PowerCase {
  const char* reply;
  std::int32_t value;
};

TEST(PowerSourceValue, IsTheWholeValueTextAsADecimalInteger) {
  // The value is the text after the colon and its one dropped blank, read as a signed decimal
  // int32 that may start with white space. A trailing character, an empty or sign-only value,
  // overflow past 2147483647 or a missing key yields 0. Of repeated keys, the last one wins.
  const PowerCase cases[] = {
      {"PGA_PowerSourceType: 1\n", 1},
      {"PGA_PowerSourceType: 1\r\n", 0},  // the CR is left after the digits
      {"PGA_PowerSourceType:  1\n", 1},   // the second blank is skipped as white space
      {"PGA_PowerSourceType:1", 1},
      {"PGA_PowerSourceType: +1\n", 1},
      {"PGA_PowerSourceType: -1\n", -1},
      {"PGA_PowerSourceType: 2\n", 2},
      {"PGA_PowerSourceType: 1 \n", 0},
      {"PGA_PowerSourceType: 1x\n", 0},
      {"PGA_PowerSourceType: x1\n", 0},
      {"PGA_PowerSourceType: \n", 0},
      {"PGA_PowerSourceType: -\n", 0},
      {"PGA_PowerSourceType: 2147483647\n", 2147483647},
      {"PGA_PowerSourceType: -2147483648\n", -2147483647 - 1},
      {"PGA_PowerSourceType: 2147483648\n", 0},
      {"PGA_PowerSourceType: 99999999999999999999999\n", 0},
      {"pga_powersourcetype: 1\n", 0},    // other letter case
      {"X PGA_PowerSourceType: 1\n", 0},  // other text before the key
      {"PGA_PowerSourceType: 1\nPGA_PowerSourceType: 0\n", 0},
      {"PGA_PowerSourceType: 0\nPGA_PowerSourceType: 1\n", 1},
      {"PGA_Model: SG\n", 0},
  };
  for (const PowerCase& c : cases) {
    EXPECT_EQ(power_source_value(parse_kernel_info(c.reply)), c.value) << c.reply;
  }
}

TEST(PowerNoticeParams, CarryTheIpv4AddressPortAndTimeOut) {
  ConnectionParams params{};
  params.interface = ZR_INTERFACE_ETH;
  params.address_family = 0;
  // The bytes after the fourth are set to 9 only to show that none of them reach the result.
  const std::uint8_t address[16] = {10, 1, 2, 3, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  std::copy(std::begin(address), std::end(address), params.address);
  params.port = 6000;
  params.reserved = 77;
  params.timeout_ms = 3000;
  const EthParams eth = power_notice_params(params);
  EXPECT_EQ(eth.protocol, ZR_ETH_PROTOCOL_TCP);
  EXPECT_EQ(eth.address_family, 0);
  // Only the four IPv4 bytes carry over; the other twelve come out zero.
  EXPECT_EQ(std::vector<int>(eth.address, eth.address + 16),
            (std::vector<int>{10, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(eth.port, 6000);
  EXPECT_EQ(eth.timeout_ms, 3000u);
}

class EthernetProbe : public ::testing::Test {
 protected:
  // Members are built in declaration order, so clock_ and transcript_ exist before the scoped
  // installers that take them, and destruction runs the other way, uninstalling first.
  EthernetProbe() : installed_clock_(clock_), console_(transcript_) {}

  // Rebuilding model and service on every call lets one test try several kernel-info replies in
  // turn; plan_text uses the same "rule opcode=..." lines as the tests below.
  void start(std::string kernel_info, const std::string& plan_text = "") {
    service_.reset();  // before the model it serves
    sim::ModelConfig config = sim::default_model_config();
    config.kernel_info = std::move(kernel_info);
    model_.emplace(std::move(config));
    std::string error;
    const auto plan = sim::FaultPlan::parse(plan_text, error);
    ASSERT_TRUE(plan) << error;
    service_ = std::make_unique<sim::NetworkService>(*model_, *plan);
    ASSERT_TRUE(zr::testing::serve_on_loopback(*service_));
  }

  // The time-out goes into the loopback connection: 2000 ms by default, lowered where a reply
  // never comes.
  std::int32_t probe(std::uint32_t timeout_ms = 2000) {
    return probes_.probe_eth_power(zr::testing::loopback_connection(service_->port(), timeout_ms),
                                   0);
  }

  // Filters everything the service recorded, across all its connections, by opcode.
  std::vector<sim::RecordedRequest> requests_with(std::uint32_t opcode) const {
    std::vector<sim::RecordedRequest> found;
    for (const auto& request : service_->requests()) {
      if (request.opcode == opcode) found.push_back(request);
    }
    return found;
  }

  // Counted at the model, so notices arriving on any connection are included.
  std::size_t power_notices() const {
    std::size_t count = 0;
    for (const auto& frame : model_->frame_records()) count += frame.opcode == kOpPowerSource;
    return count;
  }

  FakeClock clock_{1ms};  // the notice's 2 s settle passes at once
  ScopedClock installed_clock_;
  std::ostringstream transcript_;
  ScopedConsole console_;
  // Held in an optional so start() can rebuild it in place; service_, declared after it, is
  // destroyed before it.
  std::optional<sim::InstrumentModel> model_;
  std::unique_ptr<sim::NetworkService> service_;
  TransportProbes probes_;
};

// Request codes as the service records them; the fault plans below name the same numbers as
// opcode=19 and opcode=5.
constexpr std::uint32_t kTextCommandRequest = 19;
constexpr std::uint32_t kWriteRequest = 5;

TEST_F(EthernetProbe, SendsTheRequestTextWithoutTerminatorAndKeepsTheReply) {
  const std::string info = "PGA_Model: SG-SIM\nPGA_PowerSourceType: 0\n";
  start(info);
  EXPECT_EQ(probe(), 0);
  EXPECT_EQ(probes_.reply_text(), info);
  EXPECT_EQ(probes_.power_source(), 0);
  EXPECT_EQ(power_notices(), 0u);

  const auto queries = requests_with(kTextCommandRequest);
  ASSERT_EQ(queries.size(), 1u);
  std::vector<std::uint8_t> expected;
  // Expected frame: code 19, then 28, the length of the 28-character command, then the command
  // text with no closing zero.
  LeWriter(expected).u32(kTextCommandRequest).u32(28);
  const std::string_view request = "tvx --device-kernel-info-all";
  expected.insert(expected.end(), request.begin(), request.end());
  EXPECT_EQ(queries[0].bytes, expected);
  EXPECT_EQ(transcript_.str(), "");
}

TEST_F(EthernetProbe, PowerSourceOneSendsTheNoticeOnAConnectionOfItsOwn) {
  start("PGA_Model: SG-SIM\nPGA_PowerSourceType: 1\nPGA_Uptime: 42\n");
  EXPECT_EQ(probe(), 0);
  EXPECT_EQ(probes_.power_source(), 1);
  EXPECT_EQ(power_notices(), 1u);
  const auto writes = requests_with(kWriteRequest);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].connection, 2u);  // the probe's own connection was closed before
  EXPECT_EQ(service_->connections_accepted(), 2u);
  EXPECT_EQ(transcript_.str(), "");
}

struct NoNoticeCase {
  const char* kernel_info;
};

TEST_F(EthernetProbe, NoNoticeWithoutAWholeValueOfOne) {
  // Each reply lacks a whole value of exactly 1 under the exact key: a trailing CR, other letter
  // case, a later line with 2, or no text at all.
  const NoNoticeCase cases[] = {
      {"PGA_PowerSourceType: 1\r\n"},
      {"pga_powersourcetype: 1\n"},
      {"PGA_PowerSourceType: 1\nPGA_PowerSourceType: 2\n"},
      {""},
  };
  for (const NoNoticeCase& c : cases) {
    start(c.kernel_info);
    EXPECT_EQ(probe(), 0) << c.kernel_info;
    EXPECT_EQ(power_notices(), 0u) << c.kernel_info;
  }
}

TEST_F(EthernetProbe, FailedNoticeIsReportedInOneLineAndReturned) {
  // Only the notice's connection writes a frame; the probe's own requests pass.
  start("PGA_PowerSourceType: 1\n", "rule opcode=5 status=5\n");
  // The notice's failure status becomes the probe's return value.
  EXPECT_EQ(probe(), -1);
  EXPECT_EQ(transcript_.str(), "Status: -1. Power source notice over Ethernet failed!\n");
}

TEST_F(EthernetProbe, ReplyLongerThanTheBufferIsCutToIt) {
  std::string info(4090, 'x');
  info += "\nPGA_PowerSourceType: 1\n";  // beyond the 4096 bytes: never seen
  start(info);
  EXPECT_EQ(probe(), 0);
  // 4090 'x' plus the newline fill 4091 bytes, so the 4096-byte cut keeps only "PGA_P" of the key
  // line and no value 1 is seen.
  EXPECT_EQ(probes_.reply_text(), info.substr(0, 4096));
  EXPECT_EQ(power_notices(), 0u);
}

TEST_F(EthernetProbe, UnansweredQueryStillCountsAsReachable) {
  start("PGA_PowerSourceType: 1\n", "rule opcode=19 no-reply\n");
  // With the query unanswered, the probe ends after its 300 ms time-out and still returns 0, with
  // an empty reply and no notice.
  EXPECT_EQ(probe(300), 0);
  EXPECT_EQ(probes_.reply_text(), "");
  EXPECT_EQ(power_notices(), 0u);
}

TEST_F(EthernetProbe, RefusedConnectionReturnsTheConnectStatus) {
  // Nothing listens on that port, so the probe returns the connect status.
  const std::int32_t status = probes_.probe_eth_power(
      zr::testing::loopback_connection(zr::testing::unused_loopback_port(), 500), 0);
  EXPECT_NE(status, 0);
  EXPECT_NE(probes_.eth_slot(), nullptr);  // kept, closed, until the next probe
  EXPECT_FALSE(probes_.eth_slot()->connected());
  EXPECT_EQ(transcript_.str(), "");
}

TEST_F(EthernetProbe, EachProbeConnectsAfreshAndLeavesNothingOpen) {
  // Two probes mean two accepted connections and two queries; no connection carries over from one
  // probe to the next.
  start("PGA_PowerSourceType: 0\n");
  EXPECT_EQ(probe(), 0);
  EXPECT_FALSE(probes_.eth_slot()->connected());
  EXPECT_EQ(probe(), 0);
  EXPECT_FALSE(probes_.eth_slot()->connected());
  EXPECT_EQ(service_->connections_accepted(), 2u);
  EXPECT_EQ(requests_with(kTextCommandRequest).size(), 2u);
}

TEST(UsbProbe, OpensAndClosesTheInstrumentOfTheDeviceNumber) {
  sim::SimUsbDriver driver;
  usb::ScopedUsbDriver installed(driver);
  TransportProbes probes;
  EXPECT_NE(probes.probe_usb_power(0), 0);  // nothing attached yet

  auto model = std::make_shared<sim::InstrumentModel>();
  driver.attach(usb::DeviceClass::kInstrument, std::make_shared<sim::VirtualUsbDevice>(model));
  EXPECT_EQ(probes.probe_usb_power(0), 0);
  // The USB slot stays set after a successful probe.
  ASSERT_NE(probes.usb_slot(), nullptr);
  EXPECT_NE(probes.probe_usb_power(1), 0);  // only one instrument
}

}  // namespace
}  // namespace zr::updater
