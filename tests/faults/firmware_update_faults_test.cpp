// The firmware update exports under transport faults. Each export opens a connection of its own,
// so the fault applies from that connection's start (request 1 is its bus open) and nothing is
// left to look at afterwards but the status and the time taken. Waits that the MCU update raises
// to 25 s are not faulted with silence here: only refusals and dropped connections, which fail at
// once.
#include <string>
#include <vector>

#include "bus/bus_usb.hpp"
#include "tests/faults/fault_harness.hpp"
#include "tests/support/pattern_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace zr::faults {
namespace {

using Kind = sim::UsbFaultKind;
namespace rq = usb_request;
const Transport kEth = Transport::kEth;
const Transport kUsb = Transport::kUsb;

struct Images {
  Images() {
    fpga = folder.write("image.rpd", testing::pattern_bytes(1000, 1));
    root_mcu = folder.write("root_mcu.bin", testing::pattern_bytes(16384 + 1000, 2));
    node_mcu = folder.write("node_mcu.bin", testing::pattern_bytes(32768 + 1000, 4));
    std::vector<std::uint8_t> bus_image = testing::pattern_bytes(5000, 3);
    bus_image[0] = 'C';
    bus_image[1] = 'Y';
    bus = folder.write("bus.img", bus_image);
  }
  testing::TempFolder folder{"zr-fw"};
  std::string fpga;
  std::string root_mcu;
  std::string node_mcu;
  std::string bus;
};

const Images& images() {
  static const Images kMade;
  return kMade;
}

using Update = std::int32_t (*)(const char*, std::uint8_t, const ConnectionParams*);

template <Update update, std::string Images::*path>
std::int32_t run_update(Instrument& instrument, DeviceContext*&) {
  const ConnectionParams params = instrument.connection();
  return update((images().*path).c_str(), 0, &params);
}

constexpr auto kFpga = run_update<device_update_fpga_firmware, &Images::fpga>;
constexpr auto kRootMcu = run_update<device_update_rootmcu_firmware, &Images::root_mcu>;
constexpr auto kNodeMcu = run_update<device_update_nodemcu_firmware, &Images::node_mcu>;
constexpr auto kBus = run_update<device_update_bus_firmware, &Images::bus>;

class FirmwareFaults : public ::testing::TestWithParam<OpenScenario> {};
TEST_P(FirmwareFaults, ReturnsItsStatusWithinItsTimeOuts) { run_open(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FirmwareFaults,
    ::testing::Values(
        OpenScenario{"FpgaStartRefused", kEth, {"rule first=2 count=1 status=-5"}, kFpga,
                     ZR_FW_NOT_STARTED, Afterwards::kNone},
        OpenScenario{"FpgaStartUnanswered", kEth, {"rule first=2 count=1 no-reply"}, kFpga,
                     ZR_FW_NOT_STARTED, Afterwards::kNone},
        OpenScenario{"FpgaDroppedAfterTheStart", kEth, {"close-after 2"}, kFpga, ZR_FW_NOT_STARTED,
                     Afterwards::kNone},
        OpenScenario{"FpgaGreetingNeverAnswered", kEth, {"ignore-greeting"}, kFpga, ZR_NO_BUS,
                     Afterwards::kNone},
        // The begin is acknowledged, but by a reply whose status is an error.
        OpenScenario{"RootMcuBeginAnsweredWithAnError", kEth, {"rule first=2 count=1 status=-5"},
                     kRootMcu, ZR_TRANSPORT_FAILED, Afterwards::kNone},
        // The node MCU's skip depends on its version: without the identity nothing is sent.
        OpenScenario{"NodeMcuIdentityRefused", kEth, {"rule first=2 count=1 status=-5"}, kNodeMcu,
                     ZR_TRANSPORT_FAILED, Afterwards::kNone},
        OpenScenario{"RootMcuDroppedBeforeItsBegin", kEth, {"close-after 2"}, kRootMcu,
                     ZR_FW_NOT_STARTED, Afterwards::kNone},
        OpenScenario{"BusFirmwareRefused", kEth, {"rule opcode=12 status=-7"}, kBus, -7,
                     Afterwards::kNone},
        OpenScenario{"BusFirmwareDroppedBeforeTheImage", kEth, {"close-after 1"}, kBus,
                     ZR_BUS_ETH_NO_REPLY, Afterwards::kNone},
        OpenScenario{"FpgaStartStalled", kUsb, {"", {control_fault(rq::kWrite, Kind::kStall)}},
                     kFpga, ZR_FW_NOT_STARTED, Afterwards::kNone},
        OpenScenario{"RootMcuBeginStalled", kUsb,
                     {"", {control_fault(rq::kQuerySend, Kind::kStall)}}, kRootMcu,
                     ZR_FW_NOT_STARTED, Afterwards::kNone},
        OpenScenario{"NodeMcuIdentityStalled", kUsb,
                     {"", {control_fault(rq::kQuerySend, Kind::kStall)}}, kNodeMcu,
                     ZR_TRANSPORT_FAILED, Afterwards::kNone},
        OpenScenario{"BusFirmwareChunkStalled", kUsb,
                     {"", {control_fault(rq::kWriteData, Kind::kStall)}}, kBus,
                     ZR_BUS_USB_TRANSFER_FAILED, Afterwards::kNone},
        OpenScenario{"BusFirmwareChunkNeverCompletes", kUsb,
                     {"", {control_fault(rq::kWriteData, Kind::kHang)}}, kBus,
                     ZR_BUS_USB_TRANSFER_FAILED, Afterwards::kNone}),
    row_name<OpenScenario>);

}  // namespace
}  // namespace zr::faults
