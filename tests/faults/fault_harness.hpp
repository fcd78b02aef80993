#pragma once
// Fault injection through the exported calls, over both transports. A scenario names a fault (the
// Ethernet service's fault plan, the virtual USB device's transfer faults, or replies queued in
// the instrument model), one call and what the call must return; the runner then checks that the
// call came back within a hang guard and that the context is left as specified: usable again,
// still failing (the link is gone), destroyed, or kept open.
//
// The library's own waits (pauses, acknowledgement polls, ready waits, USB transfer time-outs of
// the simulated driver) run on a fake clock. The Ethernet bus races real socket deadlines, so its
// reply time-out is kept short and a late reply comes just past it.
//
// Every scenario is counted; the environment prints how many ran and how many returned their
// specified status when the program ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bus/usb/usb_driver.hpp"
#include "device/device_context.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "sim/fault_plan.hpp"
#include "sim/instrument_model.hpp"
#include "sim/network_service.hpp"
#include "sim/usb/sim_usb_driver.hpp"
#include "sim/usb/virtual_usb_device.hpp"
#include "tests/support/cal_test_folder.hpp"
#include "zr_api.h"

namespace zr::faults {

using namespace std::chrono_literals;

inline constexpr std::uint32_t kReplyTimeoutMs = 200;
// A late reply comes this long after its request: past the time-out, well before the wait of the
// next request (which first reads the late reply off) ends.
inline constexpr char kLate[] = "delay-ms=300";
// No call may take this long, whatever its fault; the longest legitimate one waits for a few
// reply time-outs.
inline constexpr auto kHangGuard = 8s;

enum class Transport { kEth, kUsb };

// What the context must be like after the call.
enum class Afterwards {
  kUsable,     // a follow-up query succeeds
  kFailing,    // follow-up queries fail promptly: the link is gone or out of step for good
  kDestroyed,  // an open left no context behind
  kKept,       // an open failed but left its context open, and it closes
  kNone,       // a call with a private context (firmware updates): nothing left to look at
};

struct Fault {
  Fault(std::string plan_text = {}, std::vector<sim::UsbFaultRule> usb_rules = {},
        std::function<void(sim::InstrumentModel&)> model_change = {})
      : plan(std::move(plan_text)), usb(std::move(usb_rules)), model(std::move(model_change)) {}
  Fault(const char* plan_text) : Fault(std::string(plan_text)) {}

  // Fault plan text. Its service faults apply to the Ethernet connection, whose request 1 is the
  // bus open (so "first=2" is the first request of the call under test); its instrument faults
  // (unanswered-query, never-ready, ...) apply over either transport.
  std::string plan;
  // Transfer faults of the virtual USB device, added once the bus is open (for an open scenario:
  // before the open).
  std::vector<sim::UsbFaultRule> usb;
  // Applied to the model at the same moment as the USB faults (queued replies and the like).
  std::function<void(sim::InstrumentModel&)> model;
};

// A USB transfer fault on the control endpoint for one class or vendor request.
inline sim::UsbFaultRule control_fault(std::uint8_t request, sim::UsbFaultKind kind,
                                       std::uint32_t moved = 0) {
  return {0, request, kind, moved};
}
inline sim::UsbFaultRule bulk_fault(std::uint8_t endpoint, sim::UsbFaultKind kind,
                                    std::uint32_t moved = 0) {
  return {endpoint, std::nullopt, kind, moved};
}

const char* transport_name(Transport transport);

// The simulated instrument behind one transport, with the scenario's fault.
class Instrument {
 public:
  Instrument(Transport transport, const Fault& fault);
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  // Adds the USB transfer faults and the model changes; done once.
  void arm();

  Transport transport() const { return transport_; }
  sim::InstrumentModel& model() { return *model_; }
  ConnectionParams connection() const;
  EthParams eth_params() const;

 private:
  Transport transport_;
  Fault fault_;
  bool armed_ = false;
  std::ostringstream log_;  // outlives the model and the service that write to it
  FakeClock model_clock_{100us};  // the instrument's own timings (bus firmware duration, ...)
  std::shared_ptr<sim::InstrumentModel> model_;
  std::unique_ptr<sim::NetworkService> service_;
  sim::SimUsbDriver driver_;
  std::shared_ptr<sim::VirtualUsbDevice> device_;
  std::optional<usb::ScopedUsbDriver> installed_driver_;
};

// A context whose bus is open to the instrument (no device open sequence), with one channel.
struct Link {
  explicit Link(Instrument& instrument);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  Instrument& instrument;
  DeviceContext context;
  DeviceContext* device = &context;
  ChannelHandle channel{&device, 0};
};

// What every scenario shares: the fake clock, a private calibration folder and the console kept
// off the test output.
struct ScenarioEnvironment {
  ScenarioEnvironment();
  ~ScenarioEnvironment();
  FakeClock clock{1ms};  // polling loops end after a thousand readings per second
  ScopedClock installed_clock{clock};
  testing::CalTestFolder cal_folder;
  std::ostringstream console_text;
  ScopedConsole installed_console{console_text};
};

struct Scenario {
  std::string name;
  Transport transport;
  Fault fault;
  std::function<std::int32_t(Link&)> call;
  std::int32_t expected;
  Afterwards afterwards;
};

// Runs a scenario on a Link; the fault is armed after the bus open.
void run_on_link(const Scenario& scenario);

// A scenario of a call that opens the device itself. The call stores the context it got, if any.
struct OpenScenario {
  std::string name;
  Transport transport;
  Fault fault;
  std::function<std::int32_t(Instrument&, DeviceContext*&)> call;
  std::int32_t expected;
  Afterwards afterwards;
};

void run_open(const OpenScenario& scenario);

// A status no exported call returns, for a call lambda to report that the call broke a promise
// beyond its status (wrote an output it must leave alone, sent a frame it must not).
inline constexpr std::int32_t kBrokenPromise = -7777;

// gtest prints a failing parameter with these instead of its raw bytes.
void PrintTo(const Scenario& scenario, std::ostream* out);
void PrintTo(const OpenScenario& scenario, std::ostream* out);

// Names for TEST_P instantiations.
template <typename Row>
std::string row_name(const ::testing::TestParamInfo<Row>& info) {
  return std::string(transport_name(info.param.transport)) + "_" + info.param.name;
}

}  // namespace zr::faults
