// The updater program as a child process against a USB instrument emulated with umockdev in this
// process. The child runs with umockdev's preload library and this process's testbed, so that its
// libusb finds the emulated device by the built-in ID table and its URBs reach the simulated
// instrument here; the testbed replaces /sys and the USB nodes of /dev for the child, which
// therefore sees no real USB device of the host. The four components' run, FPGA image included,
// takes about half a minute, most of it the FPGA's 19961 packets as emulated URBs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "protocol/opcodes.hpp"
#include "sim/instrument_model.hpp"
#include "sim/usb/virtual_usb_device.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/updater/e2e/child_process.hpp"
#include "tests/updater/e2e/transcript_pieces.hpp"
#include "tests/usb/emulated_usb_device.hpp"

using namespace std::chrono_literals;

namespace zr::updater {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kRunLimit = 100s;  // below the test time-out of 120 s
constexpr std::size_t kFpgaFlash = 3932160;
constexpr std::size_t kFpgaContainerOffset = 4194464;  // where a .jic container holds the image

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

class UpdaterProgramOverUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_shared<sim::VirtualUsbDevice>(model_);
    emulated_ = std::make_unique<test::EmulatedUsbDevice>(device_);
    ASSERT_TRUE(emulated_->ready()) << emulated_->error();
    program_ = folder_.file("updater");
    std::filesystem::copy_file(ZR_UPDATER_PROGRAM, program_);
    std::filesystem::create_directories(folder_.file("data/Firmware"));
  }

  Bytes add_image(const std::string& name, const std::string& bytes) {
    folder_.write("data/Firmware/" + name, bytes);
    return bytes_of(bytes);
  }

  // The child loads umockdev's preload library and uses this process's testbed, named explicitly
  // although umockdev has also set it in this process's environment. A sanitizer's runtime must
  // come first among the loaded libraries, so it is preloaded before umockdev's.
  std::vector<std::string> environment() const {
    std::string preload = ZR_UMOCKDEV_PRELOAD;
    if (std::string(ZR_SANITIZER_RUNTIME) != "") preload = ZR_SANITIZER_RUNTIME ":" + preload;
    return {"LD_PRELOAD=" + preload, "UMOCKDEV_DIR=" + emulated_->root_dir()};
  }

  std::unique_ptr<ChildProcess> start_updater(const std::vector<std::string>& args) {
    return std::make_unique<ChildProcess>(program_, args, folder_.file("updater.err"),
                                          environment());
  }

  // Without settings the updater probes the built-in instrument address when it finds no USB
  // instrument, so should the emulated one be missed that address is never reached: the updater
  // runs in a network namespace of its own whose only device, loopback, is down.
  std::unique_ptr<ChildProcess> start_updater_without_network(
      const std::vector<std::string>& args) {
    std::vector<std::string> command = {"--net", "--", "env"};
    for (const std::string& entry : environment()) command.push_back(entry);
    command.push_back(program_);
    command.insert(command.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(ZR_UNSHARE_PROGRAM, command, folder_.file("updater.err"));
  }

  std::shared_ptr<sim::InstrumentModel> model_ = std::make_shared<sim::InstrumentModel>();
  std::shared_ptr<sim::VirtualUsbDevice> device_;
  std::unique_ptr<test::EmulatedUsbDevice> emulated_;
  zr::testing::TempFolder folder_;
  std::string program_;
};

TEST_F(UpdaterProgramOverUsb, NoSettingsWithAUsbInstrumentRunsTheFourComponentsOverUsb) {
  if (std::string(ZR_UNSHARE_PROGRAM).empty() ||
      std::system("unshare --net true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "cannot create a private network namespace here (unshare --net)";
  }
  const Bytes node = add_image("node_mcu_1.3.0.bin", image_bytes(32768 + 500));
  add_image("root_mcu_1.2.0.bin", image_bytes(16384 + 500));
  const Bytes fpga = add_image("fpga_2.4.0.jic", image_bytes(kFpgaContainerOffset + kFpgaFlash));
  const Bytes bus = add_image("bus_1.3.0.img", "CY" + image_bytes(3000));

  const auto updater = start_updater_without_network({"-y"});
  const auto code = updater->finish(kRunLimit);
  ASSERT_TRUE(code) << "the updater did not end:\n" << updater->output();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(rendered(updater->output()), kBanner + kNoSettingsNotice + kInformation + "\n" +
                                             mcu_updated("Node_MCU", "1.3.0") +
                                             no_update_required("Root_MCU", "1.2.0") +
                                             fpga_updated("2.4.0") + bus_updated("1.3.0") + "\n");
  EXPECT_EQ(updater->errors(), "");

  // The node MCU got the file after its 32768-byte skip (MCU 1.2.0), in 192-byte pieces.
  const sim::McuUpdateRecord node_record = model_->mcu_update(kMcuNode);
  EXPECT_TRUE(node_record.finished);
  Bytes expected_node(node.begin() + 32768, node.end());
  expected_node.resize((expected_node.size() + 191) / 192 * 192, 0);
  EXPECT_TRUE(node_record.image == expected_node) << "node MCU image differs";
  EXPECT_FALSE(model_->mcu_update(kMcuRoot).finished);
  // The FPGA flash got the image of the container.
  const sim::FpgaUpdateRecord fpga_record = model_->fpga_update();
  EXPECT_TRUE(fpga_record.finished);
  EXPECT_TRUE(fpga_record.errors.empty());
  EXPECT_TRUE(fpga_record.image == Bytes(fpga.begin() + kFpgaContainerOffset, fpga.end()))
      << "FPGA image differs";
  // The bus controller keeps the image in its first 64 KiB bank.
  const Bytes bank = device_->firmware_bank(0);
  ASSERT_GE(bank.size(), bus.size());
  EXPECT_TRUE(std::equal(bus.begin(), bus.end(), bank.begin()));
}

TEST_F(UpdaterProgramOverUsb, UsbFromTheCommandLineIgnoresTheEthernetValues) {
  // With USB the address, port and time-out are never converted, so their texts do no harm.
  const Bytes root = add_image("ROOT_1.2.1.bin", image_bytes(16384 + 200));
  const auto updater =
      start_updater({"-y", "interface=USB", "devicenum=0", "ip=none", "port=none", "timeout=none"});
  const auto code = updater->finish(kRunLimit);
  ASSERT_TRUE(code) << "the updater did not end:\n" << updater->output();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(rendered(updater->output()), kBanner + kInformation + "\n" +
                                             none_available("Node_MCU") +
                                             mcu_updated("Root_MCU", "1.2.1") +
                                             none_available("FPGA") + none_available("BUS") + "\n");
  EXPECT_EQ(updater->errors(), "");
  EXPECT_TRUE(model_->mcu_update(kMcuRoot).finished);
  EXPECT_FALSE(model_->mcu_update(kMcuNode).finished);
}

}  // namespace
}  // namespace zr::updater
