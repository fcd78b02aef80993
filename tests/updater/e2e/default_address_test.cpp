// The updater without settings and without a USB instrument probes the built-in instrument
// address 192.168.1.100:5000. That address must never be reached on the host network, so each
// test re-runs this program inside a private network namespace of its own, where the address
// exists (if at all) only on the namespace's loopback device, and the simulator listens there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/temp_folder.hpp"
#include "tests/updater/e2e/child_process.hpp"

using namespace std::chrono_literals;

namespace zr::updater {
namespace {

using testing::ChildProcess;
using testing::rendered;

constexpr const char* kInsideMark = "ZR_UPDATER_IN_PRIVATE_NETNS";
const std::string kBanner = "Updater: 2.0.18.1\n\n";
const std::string kNoSettingsNotice =
    "Please note that there is currently no Settings.ini file, so please do not update multiple "
    "devices simultaneously.\n\n";

// True only in a namespace whose one network device is loopback.
bool only_loopback_present() {
  std::ifstream devices("/proc/net/dev");
  std::string line;
  int count = 0;
  while (std::getline(devices, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (name != "lo") return false;
    ++count;
  }
  return count == 1;
}

bool inside_private_namespace() {
  return std::getenv(kInsideMark) != nullptr && only_loopback_present();
}

// A copy of the updater in a folder without Settings.ini.
struct UpdaterCopy {
  UpdaterCopy() {
    program = folder.file("updater");
    std::filesystem::copy_file(ZR_UPDATER_PROGRAM, program);
    std::filesystem::create_directories(folder.file("data/Firmware"));
  }
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args) const {
    return std::make_unique<ChildProcess>(program, args, folder.file("updater.err"));
  }
  zr::testing::TempFolder folder;
  std::string program;
};

// Loopback is up, 192.168.1.100 exists nowhere: both probes fail.
TEST(DefaultAddress, DISABLED_BothProbesFailInsidePrivateNamespace) {
  ASSERT_TRUE(inside_private_namespace()) << "refusing to use the default address here";
  UpdaterCopy copy;
  // No -y, and standard input open but silent: this path must not prompt.
  const auto updater = copy.start({});
  const auto code = updater->finish(60s);
  ASSERT_TRUE(code) << "the updater waited:\n" << updater->output();
  // The connect status of the Ethernet probe: the address is unreachable (ENETUNREACH).
  EXPECT_EQ(*code, 101);
  EXPECT_EQ(updater->output(),
            kBanner + kNoSettingsNotice +
                "Status: 101. Device failed to open. Please check if the device connection is "
                "normal.\n\n");
}

// 192.168.1.100 is on the namespace's loopback and the simulator listens on port 5000 there.
TEST(DefaultAddress, DISABLED_EthernetFallbackInsidePrivateNamespace) {
  ASSERT_TRUE(inside_private_namespace()) << "refusing to use the default address here";
  UpdaterCopy copy;
  ChildProcess sim(ZR_SIM_PROGRAM, {"--address", "192.168.1.100", "--port", "5000"},
                   copy.folder.file("sim.log"));
  ASSERT_TRUE(sim.read_until("listening on 192.168.1.100:5000\n", 10s)) << sim.errors();
  copy.folder.write("data/Firmware/node_1.0.0.bin", std::string(32768 + 300, 'n'));
  copy.folder.write("data/Firmware/bus_1.2.3.img", "CY" + std::string(1000, 'b'));

  const auto updater = copy.start({"-y"});
  const auto code = updater->finish(60s);
  sim.signal(SIGTERM);
  (void)sim.finish(10s);
  ASSERT_TRUE(code) << updater->output();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(rendered(updater->output()),
            kBanner + kNoSettingsNotice +
                "Current Device Information: \n"
                "UID H32: c0ffee\n"
                "UID L64: 123456789abcdef\n"
                "FPGA: 2.3.1\n"
                "MCU: 1.2.0\n"
                "BUS: 1.2.3\n"
                "\n"
                "New Node_MCU firmware version: 1.0.0\n"
                "Ready to update MCU firmware, please wait...\n"
                "Erase flash, please wait...\n"
                "Flash erase complete...\n"
                "Updating MCU Firmware...100.00%\n"
                "Node_MCU firmware update completed!\n\n"
                "No Root_MCU firmware is available.\n\n"
                "No FPGA firmware is available.\n\n"
                "Device BUS Firmware(1.2.3) = File BUS Firmware(1.2.3), So no update required.\n\n"
                "\n");
}

// Runs one of the tests above in a fresh private network namespace.
void run_in_private_namespace(const std::string& test, bool add_default_address) {
  if (std::system("unshare --net true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "cannot create a private network namespace here (unshare --net)";
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string address = add_default_address ? " && ip addr add 192.168.1.100/32 dev lo" : "";
  const std::string command = "unshare --net sh -c 'ip link set lo up" + address + " && " +
                              kInsideMark + "=1 exec \"$0\" --gtest_also_run_disabled_tests " +
                              "--gtest_filter=DefaultAddress.DISABLED_" + test + "' '" + self + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the run inside the namespace failed; see its output";
}

TEST(DefaultAddress, BothProbesFailWithoutSettingsAndWithoutAnInstrument) {
  run_in_private_namespace("BothProbesFailInsidePrivateNamespace", false);
}

TEST(DefaultAddress, NoSettingsAndNoUsbFallBackToTheBuiltInAddress) {
  run_in_private_namespace("EthernetFallbackInsidePrivateNamespace", true);
}

}  // namespace
}  // namespace zr::updater
