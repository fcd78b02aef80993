// The modulation calls with the instrument: binding the waveform library asks the instrument for
// its identity, and the samples it synthesises are streamed to the instrument; both under faults.
#include <vector>

#include "bus/bus_usb.hpp"
#include "modulation/waveform_binding.hpp"
#include "sim/usb/usb_descriptor_set.hpp"
#include "tests/faults/fault_harness.hpp"

namespace zr::faults {
namespace {

using Kind = sim::UsbFaultKind;
const Transport kEth = Transport::kEth;
const Transport kUsb = Transport::kUsb;

// Opens the modulation context and closes it again, whatever the open returned. The header says
// binding asks the instrument for its identity. Only the open's status is returned, so a row
// judges the bind alone and never the close.
std::int32_t bind(Link& link) {
  // The guard lives until the function returns, so both mod_open and mod_close run inside its
  // scope.
  ScopedWaveformLibraryFolder library(ZR_WAVEFORM_LIBRARY_DIR);
  const std::int32_t status = mod_open(&link.device, nullptr);
  (void)mod_close(&link.device);
  return status;
}

// Binds, synthesises a short AM waveform and streams it; the stream's status.
std::int32_t am_stream(Link& link) {
  ScopedWaveformLibraryFolder library(ZR_WAVEFORM_LIBRARY_DIR);
  // A failed bind returns kBrokenPromise instead of a transport status, so a row aimed at the
  // stream cannot pass because of a fault that struck the bind.
  if (mod_open(&link.device, nullptr) != ZR_OK) return kBrokenPromise;
  AmParams params{};
  mod_init_am(&link.device, &params);
  params.mod_frequency = 1e5;
  params.depth = 50;
  // The same struct is passed as both the input and the output of the configuration.
  std::int32_t status = mod_config_am(&link.device, &params, &params);
  std::uint64_t pairs = 0;
  double rate = 0.0;
  // The first call has a null buffer and only reports the number of sample pairs and the rate. A
  // failed configuration skips it and leaves pairs at 0.
  if (status == ZR_OK) status = mod_generate_stream(&link.device, 0, nullptr, &pairs, &rate);
  // There are two int16 values per pair; while pairs is still 0 the vector is empty.
  std::vector<std::int16_t> samples(2 * pairs);
  if (status == ZR_OK) {
    status = mod_generate_stream(&link.device, 0, samples.data(), &pairs, &rate);
  }
  (void)mod_close(&link.device);
  // The context is closed before the stream goes out, so the stream travels over the channel
  // alone. Fewer than two pairs counts as a failed setup, not as a stream result.
  if (status != ZR_OK || pairs < 2) return kBrokenPromise;
  return tx_send_stream(&link.channel, samples.data(), pairs);
}

class ModulationFaults : public ::testing::TestWithParam<Scenario> {};
TEST_P(ModulationFaults, ReturnsItsStatusAndLeavesTheContextAsSpecified) {
  run_on_link(GetParam());
}

// Each row gives its name, transport, fault plan, call, expected status and the state of the link
// afterwards. A dropped link leaves it failing. A refused, late or stalled reply, or a cancelled
// or timed-out frame, leaves it usable.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ModulationFaults,
    ::testing::Values(
        Scenario{"BindIdentityRefused", kEth, {"rule first=2 count=1 status=-5"}, bind,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"BindIdentityLate", kEth, {std::string("rule first=2 count=1 ") + kLate}, bind,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"BindAfterTheLinkDropped", kEth, {"close-after 1"}, bind, ZR_TRANSPORT_FAILED,
                 Afterwards::kFailing},
        Scenario{"StreamFrameCancelled", kEth, {"rule opcode=8 status=-303"}, am_stream,
                 ZR_TRANSFER_CANCELLED, Afterwards::kUsable},
        Scenario{"StreamDroppedInsideItsFrame", kEth, {"drop-in-payload 3 4096"}, am_stream,
                 ZR_TRANSPORT_FAILED, Afterwards::kFailing},
        Scenario{"BindIdentityStalled", kUsb,
                 {"", {control_fault(usb_request::kQuerySend, Kind::kStall)}}, bind,
                 ZR_TRANSPORT_FAILED, Afterwards::kUsable},
        Scenario{"StreamFrameTimedOut", kUsb, {"", {bulk_fault(sim::kSimBulkOut, Kind::kHang)}},
                 am_stream, ZR_TRANSFER_CANCELLED, Afterwards::kUsable}),
    row_name<Scenario>);

}  // namespace
}  // namespace zr::faults
