// The calibration download of cal_device_open (an instrument without calibration gets the files
// of the folder) when the instrument never acknowledges, or a transfer fails on the way.
#include <filesystem>

#include "bus/bus_usb.hpp"
#include "calfile/cal_folder.hpp"
#include "tests/faults/fault_harness.hpp"

namespace zr::faults {
namespace {

using Kind = sim::UsbFaultKind;

// The instrument reports no calibration loaded, so that the open returns -29 and the download
// runs; the folder gets the simulator's calibration files.
void uncalibrated(sim::InstrumentModel& model) {
  sim::ModelConfig config = model.config();
  config.instrument.rf_cal_loaded = false;
  model.set_config(config);
  const std::filesystem::path cal = std::filesystem::path(cal_base_folder()) / kCalFolderName;
  for (const auto& entry : std::filesystem::directory_iterator(ZR_SIM_CAL_DIR)) {
    std::filesystem::copy_file(entry.path(), cal / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

std::int32_t cal_open(Instrument&, DeviceContext*& context) {
  DeviceInfo info{};
  std::uint32_t api_version = 0;
  return cal_device_open(&context, &info, &api_version);
}

class CalibrationDownloadFaults : public ::testing::TestWithParam<OpenScenario> {};
TEST_P(CalibrationDownloadFaults, ReturnsItsStatusAndKeepsTheContext) { run_open(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Scenarios, CalibrationDownloadFaults,
    ::testing::Values(
        // The baseline: the download itself goes through.
        OpenScenario{"Unfaulted", Transport::kUsb, {"", {}, uncalibrated}, cal_open, ZR_OK,
                     Afterwards::kUsable},
        // Eleven acknowledgement windows of 1 s each pass on the fake clock, then -8.
        OpenScenario{"NeverAcknowledged", Transport::kUsb, {"never-ready", {}, uncalibrated},
                     cal_open, ZR_TRANSPORT_FAILED, Afterwards::kKept},
        OpenScenario{"ReadinessPollsUnanswered", Transport::kUsb,
                     {"unanswered-query 0x16", {}, uncalibrated}, cal_open, ZR_TRANSPORT_FAILED,
                     Afterwards::kKept}),
    row_name<OpenScenario>);

}  // namespace
}  // namespace zr::faults
