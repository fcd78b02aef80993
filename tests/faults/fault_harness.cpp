/*
 * Runs the fault scenarios: each run builds a simulated instrument for one transport, calls the
 * scenario, and checks the status and the context left behind. An Instrument wires its model to a
 * log and its own fake clock, parses the fault plan, then either serves the model over loopback or
 * attaches a virtual USB device and installs the simulated driver. run_on_link goes through a Link
 * whose bus is open before the faults are armed, while run_open arms first and then calls the
 * open. Each call is timed against kHangGuard on the real clock. Each result feeds two counters
 * that a global test environment prints when the program ends.
 */
#include "tests/faults/fault_harness.hpp"

#include <atomic>
#include <cstdio>

#include "tests/support/loopback_instrument.hpp"

namespace zr::faults {
namespace {

std::atomic<int> scenarios_run{0};
std::atomic<int> scenarios_as_specified{0};

// Printed once at the end of the program: a figure for the reader, not a check.
class ScenarioTally final : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("fault scenarios: %d run, %d returned the specified status\n", scenarios_run.load(),
                scenarios_as_specified.load());
  }
};
// gtest takes ownership of the environment and calls its TearDown after all tests; the constant
// exists only so the registration runs during static initialisation.
[[maybe_unused]] ::testing::Environment* const kTally =
    ::testing::AddGlobalTestEnvironment(new ScenarioTally);

void count(bool as_specified) {
  ++scenarios_run;
  if (as_specified) ++scenarios_as_specified;
}

using WallClock = std::chrono::steady_clock;  // the hang guard measures real time on purpose

// A few attempts, each bounded by the bus's own time-outs: a late reply of the faulted call may
// still have to be read off by the first of them.
bool follow_up_succeeds(DeviceContext** device) {
  // Returns on the first success, so a kFailing scenario passes only if all three attempts fail.
  for (int attempt = 0; attempt < 3; ++attempt) {
    float temperature = 0.0f;
    if (device_query_temperature(device, &temperature) == ZR_OK) return true;
  }
  return false;
}

}  // namespace

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << transport_name(scenario.transport) << " " << scenario.name << " (plan \""
       << scenario.fault.plan << "\", expects " << scenario.expected << ")";
}

void PrintTo(const OpenScenario& scenario, std::ostream* out) {
  *out << transport_name(scenario.transport) << " " << scenario.name << " (plan \""
       << scenario.fault.plan << "\", expects " << scenario.expected << ")";
}

const char* transport_name(Transport transport) {
  return transport == Transport::kEth ? "Eth" : "Usb";
}

// A plan that fails to parse records a test failure and falls back to a default plan, so
// construction continues. Over USB only the plan's instrument faults reach the model, because no
// network service exists to apply the service faults.
Instrument::Instrument(Transport transport, const Fault& fault)
    : transport_(transport), fault_(fault), model_(std::make_shared<sim::InstrumentModel>()) {
  model_->set_log(log_);
  model_->set_clock(model_clock_);
  std::string error;
  std::optional<sim::FaultPlan> plan = sim::FaultPlan::parse(fault.plan, error);
  if (!plan) {
    ADD_FAILURE() << "fault plan: " << error;
    plan.emplace();
  }
  if (transport == Transport::kEth) {
    service_ = std::make_unique<sim::NetworkService>(*model_, *plan);
    service_->set_log(log_);
    EXPECT_TRUE(testing::serve_on_loopback(*service_));
  } else {
    model_->set_faults(plan->instrument);
    device_ = std::make_shared<sim::VirtualUsbDevice>(model_);
    driver_.attach(usb::DeviceClass::kInstrument, device_);
    installed_driver_.emplace(driver_);
  }
}

// The simulated driver is uninstalled and the service stopped before the members that they use are
// destroyed.
Instrument::~Instrument() {
  installed_driver_.reset();
  if (service_) service_->stop();
}

// The armed_ flag keeps the faults from being added twice. The USB rules apply only when a virtual
// device exists, so they are ignored on Ethernet.
void Instrument::arm() {
  if (armed_) return;
  armed_ = true;
  if (device_) {
    for (const sim::UsbFaultRule& rule : fault_.usb) device_->add_fault(rule);
  }
  if (fault_.model) fault_.model(*model_);
}

// USB needs only the interface; returning early also keeps the null service_ of a USB instrument
// from being dereferenced.
ConnectionParams Instrument::connection() const {
  ConnectionParams params{};
  if (transport_ == Transport::kUsb) {
    params.interface = ZR_INTERFACE_USB;
    return params;
  }
  return testing::loopback_connection(service_->port(), kReplyTimeoutMs);
}

EthParams Instrument::eth_params() const {
  return testing::loopback_eth_params(service_ ? service_->port() : 0, kReplyTimeoutMs);
}

// A failed bus open is a recorded failure, not an abort. Arming comes after the open so the faults
// spare the bus open itself.
Link::Link(Instrument& instrument) : instrument(instrument) {
  EXPECT_EQ(context.open_bus(instrument.connection(), 0), ZR_OK) << "the bus did not open";
  context.channel_count = 1;
  instrument.arm();
}

Link::~Link() = default;

ScenarioEnvironment::ScenarioEnvironment() = default;
ScenarioEnvironment::~ScenarioEnvironment() = default;

// Declaration order matters: the fake clock, the calibration folder and the console are installed
// before the instrument and link exist, and they are torn down after them.
void run_on_link(const Scenario& scenario) {
  ScenarioEnvironment environment;
  Instrument instrument(scenario.transport, scenario.fault);
  Link link(instrument);

  const auto start = WallClock::now();
  const std::int32_t status = scenario.call(link);
  EXPECT_LT(WallClock::now() - start, kHangGuard) << "the call hung";
  EXPECT_EQ(status, scenario.expected);
  count(status == scenario.expected);

  const auto follow_up_start = WallClock::now();
  // kDestroyed, kKept and kNone concern opens or private contexts, so a Link scenario checks
  // nothing more for them.
  switch (scenario.afterwards) {
    case Afterwards::kUsable:
      EXPECT_TRUE(follow_up_succeeds(&link.device)) << "the context is not usable afterwards";
      break;
    case Afterwards::kFailing:
      EXPECT_FALSE(follow_up_succeeds(&link.device)) << "the broken link answered again";
      break;
    default:
      break;
  }
  EXPECT_LT(WallClock::now() - follow_up_start, kHangGuard) << "the follow-up hung";
}

void run_open(const OpenScenario& scenario) {
  ScenarioEnvironment environment;
  Instrument instrument(scenario.transport, scenario.fault);
  instrument.arm();

  DeviceContext* context = nullptr;
  const auto start = WallClock::now();
  const std::int32_t status = scenario.call(instrument, context);
  EXPECT_LT(WallClock::now() - start, kHangGuard) << "the open hung";
  EXPECT_EQ(status, scenario.expected);
  count(status == scenario.expected);

  switch (scenario.afterwards) {
    case Afterwards::kDestroyed:
      EXPECT_EQ(context, nullptr) << "a failed open left a context";
      break;
    case Afterwards::kUsable:
      ASSERT_NE(context, nullptr);
      EXPECT_TRUE(follow_up_succeeds(&context));
      break;
    case Afterwards::kKept:
      EXPECT_NE(context, nullptr) << "the open was to keep its context";
      break;
    default:
      break;
  }
  // Any context left behind, whatever the expectation, is closed here, and device_close must null
  // the pointer.
  if (context != nullptr) {
    (void)device_close(&context);
    EXPECT_EQ(context, nullptr);
  }
}

}  // namespace zr::faults
