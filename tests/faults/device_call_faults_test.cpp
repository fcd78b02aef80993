// Device open, preset, configuration and device-level queries under transport and instrument
// faults.
#include <cmath>
#include <cstring>

#include "bus/bus_usb.hpp"
#include "tests/faults/fault_harness.hpp"

namespace zr::faults {
namespace {

using Kind = sim::UsbFaultKind;
namespace rq = usb_request;

// Opens over Ethernet to the instrument's loopback service. The one-slot channel array, the count
// and the info are scratch outputs; run_open looks only at the status and the context.
std::int32_t open_eth(Instrument& instrument, DeviceContext*& context) {
  ChannelHandle channels[1] = {};
  std::int16_t count = 0;
  DeviceInfo info{};
  return device_open_eth(&context, instrument.eth_params(), channels, &count, &info);
}

// Opens over USB through the simulated driver that Instrument installed for USB scenarios; no
// Ethernet parameters are involved.
std::int32_t open_usb(Instrument&, DeviceContext*& context) {
  ChannelHandle channels[1] = {};
  std::int16_t count = 0;
  DeviceInfo info{};
  return device_open_usb(&context, 0, channels, &count, &info);
}

// Chooses the open by the instrument's transport, so one call function serves the Ethernet and USB
// rows alike.
std::int32_t open_on(Instrument& instrument, DeviceContext*& context) {
  return instrument.transport() == Transport::kEth ? open_eth(instrument, context)
                                                   : open_usb(instrument, context);
}

// ---- Open ------------------------------------------------------------------------------------

class OpenFaults : public ::testing::TestWithParam<OpenScenario> {};
// run_open arms the faults before calling the open, so they hit the open sequence itself.
TEST_P(OpenFaults, ReturnsItsStatusAndLeavesTheContextAsSpecified) { run_open(GetParam()); }

const Transport kEth = Transport::kEth;
const Transport kUsb = Transport::kUsb;

// On Ethernet, "first=1" is the bus open, which fails as ZR_NO_BUS, and "first=2" is the identity
// query. Failures up to and including the USB preset write expect no context left behind. Failures
// at the readiness query or the table pages expect the context kept open. Side messages before the
// identity reply still open successfully.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, OpenFaults,
    ::testing::Values(
        OpenScenario{"GreetingNeverAnswered", kEth, {"ignore-greeting"}, open_on, ZR_NO_BUS,
                     Afterwards::kDestroyed},
        OpenScenario{"BusOpenRefused", kEth, {"rule first=1 count=1 status=-3"}, open_on,
                     ZR_NO_BUS, Afterwards::kDestroyed},
        OpenScenario{"DroppedAfterTheBusOpen", kEth, {"close-after 1"}, open_on,
                     ZR_TRANSPORT_FAILED, Afterwards::kDestroyed},
        OpenScenario{"IdentityQueryUnanswered", kEth, {"rule first=2 count=1 no-reply"}, open_on,
                     ZR_TRANSPORT_FAILED, Afterwards::kDestroyed},
        OpenScenario{"IdentityReplyLate", kEth, {std::string("rule first=2 count=1 ") + kLate},
                     open_on, ZR_TRANSPORT_FAILED, Afterwards::kDestroyed},
        OpenScenario{"IdentityReplyCutAndDropped", kEth,
                     {"rule first=2 count=1 cut-reply\nclose-after 2"}, open_on,
                     ZR_TRANSPORT_FAILED, Afterwards::kDestroyed},
        OpenScenario{"IdentityReplyOversized", kEth,
                     {"rule first=2 count=1 reply-length=5000000"}, open_on, ZR_TRANSPORT_FAILED,
                     Afterwards::kDestroyed},
        OpenScenario{"IdentityReplyErrorStatus", kEth, {"rule first=2 count=1 status=-5"},
                     open_on, ZR_TRANSPORT_FAILED, Afterwards::kDestroyed},
        OpenScenario{"IdentityReplyAfterSideMessages", kEth, {"rule first=2 count=1 side=3"},
                     open_on, ZR_OK, Afterwards::kUsable},
        OpenScenario{"ReadinessQueryUnanswered", kEth, {"unanswered-query 0x16"}, open_on,
                     ZR_TRANSPORT_FAILED, Afterwards::kKept},
        OpenScenario{"IdentityQueryStalled", kUsb,
                     {"", {control_fault(rq::kQuerySend, Kind::kStall)}}, open_on,
                     ZR_TRANSPORT_FAILED, Afterwards::kDestroyed},
        OpenScenario{"IdentityReplyNeverComes", kUsb,
                     {"", {control_fault(rq::kQueryReply, Kind::kHang)}}, open_on,
                     ZR_TRANSPORT_FAILED, Afterwards::kDestroyed},
        // A short reply is decoded as far as it goes (the rest reads as zeros); only one that
        // moved nothing is a failed transfer.
        OpenScenario{"IdentityReplyShort", kUsb,
                     {"", {control_fault(rq::kQueryReply, Kind::kShortReply, 4)}}, open_on, ZR_OK,
                     Afterwards::kUsable},
        OpenScenario{"IdentityReplyEmpty", kUsb,
                     {"", {control_fault(rq::kQueryReply, Kind::kShortReply, 0)}}, open_on,
                     ZR_TRANSPORT_FAILED, Afterwards::kDestroyed},
        OpenScenario{"IdentityReplyBusy", kUsb,
                     {"", {}, [](sim::InstrumentModel& m) { m.queue_query_reply({0xF0}); }},
                     open_on, ZR_TRANSPORT_FAILED, Afterwards::kDestroyed},
        OpenScenario{"IdentityRecordStalled", kUsb,
                     {"", {control_fault(rq::kWriteData, Kind::kStall)}}, open_on,
                     ZR_TRANSPORT_FAILED, Afterwards::kDestroyed},
        OpenScenario{"PresetWriteStalled", kUsb, {"", {control_fault(rq::kWrite, Kind::kStall)}},
                     open_on, ZR_TRANSPORT_FAILED, Afterwards::kDestroyed},
        OpenScenario{"ReadinessQueryUnanswered", kUsb, {"unanswered-query 0x16"}, open_on,
                     ZR_TRANSPORT_FAILED, Afterwards::kKept},
        OpenScenario{"TablePageBusy", kUsb,
                     {"", {}, [](sim::InstrumentModel& m) { m.queue_read_data({0xF0}); }},
                     open_on, ZR_TRANSPORT_FAILED, Afterwards::kKept},
        OpenScenario{"TablePageStalled", kUsb, {"", {control_fault(rq::kRead, Kind::kStall)}},
                     open_on, ZR_TRANSPORT_FAILED, Afterwards::kKept}),
    row_name<OpenScenario>);

// ---- Device-level calls on an open bus ---------------------------------------------------------

class DeviceCallFaults : public ::testing::TestWithParam<Scenario> {};
// run_on_link opens the bus without the device open sequence and arms the faults only after that,
// so each fault lands on the call under test.
TEST_P(DeviceCallFaults, ReturnsItsStatusAndLeavesTheContextAsSpecified) {
  run_on_link(GetParam());
}

// -1234.5 is a sentinel: a failed query that still changed it returns kBrokenPromise, which no row
// expects, so the row fails even though the bus status was right.
std::int32_t temperature(Link& link) {
  float value = -1234.5f;
  const std::int32_t status = device_query_temperature(&link.device, &value);
  if (status != ZR_OK && value != -1234.5f) return kBrokenPromise;  // a failed query wrote it
  return status;
}

// Every byte is preset to 0xA5; a failing query must leave all 16 unchanged, otherwise the row
// sees kBrokenPromise.
std::int32_t supply(Link& link) {
  std::uint8_t report[16];
  std::memset(report, 0xA5, sizeof report);
  const std::int32_t status = device_query_supply(&link.device, report);
  for (std::uint8_t b : report) {
    if (status != ZR_OK && b != 0xA5) return kBrokenPromise;
  }
  return status;
}

// Sentinels for three outputs: on failure, source, output and frequency must keep 0xEE, 0xEE and
// -1.0.
std::int32_t clock_query(Link& link) {
  std::uint8_t source = 0xEE, output = 0xEE, valid = 0xEE;
  double frequency = -1.0;
  const std::int32_t status =
      device_query_clock(&link.device, &source, &frequency, &output, &valid);
  if (status != ZR_OK && (source != 0xEE || output != 0xEE || frequency != -1.0)) {
    return kBrokenPromise;
  }
  return status;
}

// Only the status is checked here; the record's contents are not compared on either path.
std::int32_t gnss(Link& link) {
  GnssStatus status_record{};
  return device_query_gnss(&link.device, &status_record);
}

// Fan configuration and preset are writes, and the state query returns only a status, so these
// pass their statuses straight through.
std::int32_t fan(Link& link) { return device_config_fan(&link.device, 1, 40.0f); }
std::int32_t preset(Link& link) { return device_preset(&link.device); }
std::int32_t state(Link& link) { return device_query_state(&link.device); }

// On Ethernet, a late, refused, oversized or too-short reply leaves the link usable, because the
// next request reads the stray reply off first. A missing reply, a dropped connection or an
// instrument that never answers leaves it failing for good. Every USB row expects the context
// usable afterwards. A 1-byte temperature reply still succeeds, while a transfer that moved
// nothing fails, just as in the open table.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, DeviceCallFaults,
    ::testing::Values(
        Scenario{"TemperatureUnanswered", kEth, {"rule first=2 count=1 no-reply"}, temperature,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"TemperatureLate", kEth, {std::string("rule first=2 count=1 ") + kLate},
                 temperature, ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"TemperatureErrorStatus", kEth, {"rule first=2 count=1 status=-5"}, temperature,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"TemperatureAfterSideMessages", kEth, {"rule first=2 count=1 side=3"},
                 temperature, ZR_OK, Afterwards::kUsable},
        Scenario{"TemperatureOversized", kEth, {"rule first=2 count=1 reply-length=5000000"},
                 temperature, ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"TemperatureReplyTooShort", kEth, {"rule first=2 count=1 reply-length=6"},
                 temperature, ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"TemperatureCutAndDropped", kEth,
                 {"rule first=2 count=1 cut-reply\nclose-after 2"}, temperature,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"TemperatureAfterTheLinkDropped", kEth, {"close-after 1"}, temperature,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"TemperatureNotAnsweredByTheInstrument", kEth, {"unanswered-query 0x95"},
                 temperature, ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"SupplyErrorStatus", kEth, {"rule first=2 count=1 status=-5"}, supply,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"ClockUnanswered", kEth, {"rule first=2 count=1 no-reply"}, clock_query,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"GnssLate", kEth, {std::string("rule first=2 count=1 ") + kLate}, gnss,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"StateAfterTheLinkDropped", kEth, {"close-after 1"}, state,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"FanWriteRefused", kEth, {"rule first=2 count=1 status=-5"}, fan,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"FanWriteUnanswered", kEth, {"rule first=2 count=1 no-reply"}, fan,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"PresetAfterTheLinkDropped", kEth, {"close-after 1"}, preset,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"TemperatureQueryStalled", kUsb,
                 {"", {control_fault(rq::kQuerySend, Kind::kStall)}}, temperature,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"TemperatureReplyNeverComes", kUsb,
                 {"", {control_fault(rq::kQueryReply, Kind::kHang)}}, temperature,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"TemperatureReplyShort", kUsb,
                 {"", {control_fault(rq::kQueryReply, Kind::kShortReply, 1)}}, temperature, ZR_OK,
                 Afterwards::kUsable},
        Scenario{"TemperatureReplyEmpty", kUsb,
                 {"", {control_fault(rq::kQueryReply, Kind::kShortReply, 0)}}, temperature,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"TemperatureReplyBusy", kUsb,
                 {"", {}, [](sim::InstrumentModel& m) { m.queue_query_reply({0xF0}); }},
                 temperature, ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"SupplyReplyStalled", kUsb, {"", {control_fault(rq::kQueryReply, Kind::kStall)}},
                 supply, ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"ClockNotAnsweredByTheInstrument", kUsb, {"unanswered-query 0xca"},
                 clock_query, ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"FanWriteStalled", kUsb, {"", {control_fault(rq::kWrite, Kind::kStall)}}, fan,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"FanWriteMovesNothing", kUsb,
                 {"", {control_fault(rq::kWrite, Kind::kShortReply, 0)}}, fan,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"PresetWriteNeverCompletes", kUsb, {"", {control_fault(rq::kWrite, Kind::kHang)}},
                 preset, ZR_TRANSPORT_FAILED, Afterwards::kUsable}),
    row_name<Scenario>);

}  // namespace
}  // namespace zr::faults
