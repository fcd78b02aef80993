// The main flow in-process over the simulated USB driver: no command line and no Settings.ini,
// so the USB probe decides, the instrument is opened over USB and every update goes over USB.
// The images the instrument received are compared with the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bus/usb/usb_driver.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "protocol/opcodes.hpp"
#include "sim/instrument_model.hpp"
#include "sim/usb/sim_usb_driver.hpp"
#include "sim/usb/virtual_usb_device.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/updater/e2e/child_process.hpp"
#include "updater/updater_flow.hpp"

using namespace std::chrono_literals;

namespace zr::updater {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte i is (i * 13 + seed) mod 256, e.g. seed 1 gives 1, 14, 27 for i = 0, 1, 2; different seeds
// keep the images apart.
Bytes pattern(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return bytes;
}

class UpdaterFlowOverUsb : public ::testing::Test {
 protected:
  // One virtual instrument is attached before each test, so the USB probe finds it; the firmware
  // folder starts empty and each test adds only the images it needs.
  UpdaterFlowOverUsb() : installed_driver_(driver_), installed_clock_(clock_), console_(text_) {
    model_ = std::make_shared<sim::InstrumentModel>();
    device_ = std::make_shared<sim::VirtualUsbDevice>(model_);
    driver_.attach(usb::DeviceClass::kInstrument, device_);
    std::filesystem::create_directories(folder_.file("data/Firmware"));
  }

  // Returns the bytes so the test can later compare them with what the instrument received.
  Bytes add_image(const std::string& name, const Bytes& bytes) {
    folder_.write("data/Firmware/" + name,
                  std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return bytes;
  }

  // Any text on the error stream fails the test, whatever the exit code.
  int run(const std::vector<std::string>& args, const std::string& input) {
    std::istringstream in(input);
    std::ostringstream errors;
    const int code =
        run_updater(args, {.program_folder = folder_.path(), .input = &in, .errors = &errors});
    EXPECT_EQ(errors.str(), "");
    return code;
  }

  sim::SimUsbDriver driver_;
  usb::ScopedUsbDriver installed_driver_;
  FakeClock clock_{1ms};
  ScopedClock installed_clock_;
  std::ostringstream text_;
  ScopedConsole console_;
  std::shared_ptr<sim::InstrumentModel> model_;
  std::shared_ptr<sim::VirtualUsbDevice> device_;
  zr::testing::TempFolder folder_;
};

TEST_F(UpdaterFlowOverUsb, NoSettingsWithAUsbInstrumentUpdatesItOverUsb) {
  // The first 32768 bytes are skipped for MCU 1.2.0, so only the last 1000 bytes reach the node
  // MCU.
  const Bytes node = add_image("node_2.0.0.bin", pattern(32768 + 1000, 1));
  // The image starts with 'C' and 'Y', as in the bus test, where an image without them is refused
  // as bad firmware.
  const Bytes bus = add_image("Bus_1.4.0.img", [] {
    Bytes image = pattern(5000, 2);
    image[0] = 'C';
    image[1] = 'Y';
    return image;
  }());
  // The root file's version equals the device's MCU 1.2.0, so the flow skips it.
  add_image("root_mcu_1.2.0.bin", pattern(16384 + 10, 3));

  // The two newlines answer the two "Press Enter" prompts.
  EXPECT_EQ(run({}, "\n\n"), 0);
  EXPECT_EQ(testing::rendered(text_.str()),
            "Updater: 2.0.18.1\n\n"
            "Please note that there is currently no Settings.ini file, so please do not update "
            "multiple devices simultaneously.\n\n"
            "Current Device Information: \n"
            "UID H32: c0ffee\n"
            "UID L64: 123456789abcdef\n"
            "FPGA: 2.3.1\n"
            "MCU: 1.2.0\n"
            "BUS: 1.2.3\n"
            "\n"
            "Press Enter to update\n"
            "New Node_MCU firmware version: 2.0.0\n"
            "Ready to update MCU firmware, please wait...\n"
            "Erase flash, please wait...\n"
            "Flash erase complete...\n"
            "Updating MCU Firmware...100.00%\n"
            "Node_MCU firmware update completed!\n\n"
            "Device Root_MCU Firmware(1.2.0) = File Root_MCU Firmware(1.2.0), So no update "
            "required.\n\n"
            "No FPGA firmware is available.\n\n"
            "New BUS firmware version: 1.4.0\n"
            "Updating BUS Firmware... 100%   \n"
            "BUS firmware update completed!\n\n"
            "\n"
            "Press Enter to end");

  // The node MCU got the file after its 32768-byte skip (MCU 1.2.0), in 192-byte pieces.
  const sim::McuUpdateRecord node_record = model_->mcu_update(kMcuNode);
  EXPECT_TRUE(node_record.finished);
  Bytes expected_node(node.begin() + 32768, node.end());
  // Worked size: the 1000 bytes round up to 6 pieces of 192, i.e. 1152, so 152 zero bytes pad the
  // last piece.
  expected_node.resize((expected_node.size() + 191) / 192 * 192, 0);
  EXPECT_EQ(node_record.image, expected_node);
  // Root MCU stays untouched because its file matched the device version.
  EXPECT_FALSE(model_->mcu_update(kMcuRoot).finished);
  // The bus controller keeps the image in its first 64 KiB bank.
  const Bytes bank = device_->firmware_bank(0);
  ASSERT_GE(bank.size(), bus.size());
  EXPECT_TRUE(std::equal(bus.begin(), bus.end(), bank.begin()));
}

TEST_F(UpdaterFlowOverUsb, UsbFromTheCommandLineIgnoresTheEthernetValues) {
  // With USB the address, port and time-out are never converted, so their texts do no harm.
  add_image("ROOT_1.2.1.bin", pattern(16384 + 200, 4));
  // Settings from the command line suppress the no-file notice, and with -y the transcript holds
  // no Enter prompts, so empty input is enough.
  EXPECT_EQ(run({"-y", "interface=USB", "devicenum=0", "ip=none", "port=none", "timeout=none"}, ""),
            0);
  EXPECT_EQ(testing::rendered(text_.str()),
            "Updater: 2.0.18.1\n\n"
            "Current Device Information: \n"
            "UID H32: c0ffee\n"
            "UID L64: 123456789abcdef\n"
            "FPGA: 2.3.1\n"
            "MCU: 1.2.0\n"
            "BUS: 1.2.3\n"
            "\n"
            "No Node_MCU firmware is available.\n\n"
            "New Root_MCU firmware version: 1.2.1\n"
            "Ready to update MCU firmware, please wait...\n"
            "Erase flash, please wait...\n"
            "Flash erase complete...\n"
            "Updating MCU Firmware...100.00%\n"
            "Root_MCU firmware update completed!\n\n"
            "No FPGA firmware is available.\n\n"
            "No BUS firmware is available.\n\n"
            "\n");
  EXPECT_TRUE(model_->mcu_update(kMcuRoot).finished);
}

TEST(VersionText, WordsPrintAsThreeDecimalNumbers) {
  struct Case {
    std::uint32_t word;
    const char* text;
  };
  // The word splits into its top 16 bits and then two single bytes: 0x01020205 gives 0x0102 = 258,
  // then 2 and 5.
  const Case cases[] = {{0x00010005, "1.0.5"},
                        {0, "0.0.0"},
                        {0x01020205, "258.2.5"},
                        {0xFFFFFFFF, "65535.255.255"},
                        {0x00010203, "1.2.3"}};
  for (const Case& c : cases) EXPECT_EQ(version_text(c.word), c.text) << c.word;
}

}  // namespace
}  // namespace zr::updater
