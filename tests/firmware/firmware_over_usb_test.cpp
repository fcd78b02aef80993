// The firmware update exports over USB, through the simulated USB driver to the same instrument
// model the Ethernet runs use: the images the instrument reassembled against the files.
#include <gtest/gtest.h>

#include <chrono>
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
#include "tests/firmware/firmware_test_support.hpp"
#include "zr_api.h"

using namespace std::chrono_literals;

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFlash = 3932160;
constexpr std::size_t kPiece = 192;
constexpr std::size_t kBank = 65536;

class FirmwareOverUsb : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the driver, clock and text stream exist before the
  // scoped installers that take them. Attaching the device as the instrument class is what lets
  // the update calls find it over USB.
  FirmwareOverUsb() : installed_driver_(driver_), installed_clock_(clock_), console_(text_) {
    model_ = std::make_shared<sim::InstrumentModel>();
    device_ = std::make_shared<sim::VirtualUsbDevice>(model_);
    driver_.attach(usb::DeviceClass::kInstrument, device_);
  }

  // Only the interface is set to USB and every other connection field stays zero-initialized. The
  // second argument is always 0 here.
  std::int32_t run(std::int32_t (*update)(const char*, std::uint8_t, const ConnectionParams*),
                   const std::string& path) {
    ConnectionParams usb{};
    usb.interface = ZR_INTERFACE_USB;
    return update(path.c_str(), 0, &usb);
  }

  sim::SimUsbDriver driver_;
  usb::ScopedUsbDriver installed_driver_;
  FakeClock clock_{1ms};  // the updates' pauses and polls pass at once
  ScopedClock installed_clock_;
  std::ostringstream text_;
  ScopedConsole console_;
  std::shared_ptr<sim::InstrumentModel> model_;
  std::shared_ptr<sim::VirtualUsbDevice> device_;
  testing::TempFolder folder_{"zr-fw"};
};

// A 5000-byte raw file fills the start of the flash image, and every byte after it must read 0xFF,
// as after an erase.
TEST_F(FirmwareOverUsb, FpgaRawImageIsInstalledWithTheRestOfTheFlashErased) {
  const Bytes file = testing::pattern_bytes(5000, 3);
  ASSERT_EQ(run(device_update_fpga_firmware, folder_.write("fpga/app.rpd", file)), ZR_OK);
  const sim::FpgaUpdateRecord record = model_->fpga_update();
  EXPECT_TRUE(record.finished);
  EXPECT_TRUE(record.errors.empty());
  Bytes expected(kFlash, 0xFF);
  std::copy(file.begin(), file.end(), expected.begin());
  EXPECT_TRUE(record.image == expected) << "image differs";
  EXPECT_NE(text_.str().find("Erase completed!"), std::string::npos);
}

TEST_F(FirmwareOverUsb, RootMcuImageIsInstalledAfterItsSkip) {
  // The file is 17384 bytes and its first 16384 are skipped, so 1000 bytes are expected to reach
  // the instrument.
  const Bytes file = testing::pattern_bytes(16384 + 1000, 5);
  ASSERT_EQ(run(device_update_rootmcu_firmware, folder_.write("root.bin", file)), ZR_OK);
  const sim::McuUpdateRecord record = model_->mcu_update(kMcuRoot);
  EXPECT_TRUE(record.finished);
  EXPECT_TRUE(record.errors.empty());
  Bytes expected(file.begin() + 16384, file.end());
  // The image is compared after rounding up to whole 192-byte pieces padded with zeros. For
  // example, 1000 bytes become 1152, which is 6 pieces.
  expected.resize((expected.size() + kPiece - 1) / kPiece * kPiece, 0);
  EXPECT_EQ(record.image, expected);
}

TEST_F(FirmwareOverUsb, BusFirmwareFillsTheControllersBanksInOrder) {
  Bytes image = testing::pattern_bytes(135000, 7);
  // The first two bytes must be "CY", otherwise the update is refused, as the next test shows.
  image[0] = 'C';
  image[1] = 'Y';
  ASSERT_EQ(run(device_update_bus_firmware, folder_.write("bus.img", image)), ZR_OK);
  // A 135000-byte image spans banks 0 and 1 in full and 3928 bytes of bank 2, so the loop checks
  // three banks.
  for (std::size_t bank = 0; bank * kBank < image.size(); ++bank) {
    SCOPED_TRACE(bank);
    const Bytes stored = device_->firmware_bank(bank);
    const std::size_t from = bank * kBank;
    const std::size_t length = std::min(kBank, image.size() - from);
    // A bank may hold more than the image part written to it, so only its leading `length` bytes
    // are compared.
    ASSERT_GE(stored.size(), length);
    EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(from),
                           image.begin() + static_cast<std::ptrdiff_t>(from + length),
                           stored.begin()))
        << "bank differs";
  }
}

TEST_F(FirmwareOverUsb, BusFirmwareWithoutItsSignatureIsRefused) {
  const Bytes image = testing::pattern_bytes(4096, 9);  // does not begin with "CY"
  ASSERT_NE(image[0], 'C');
  EXPECT_EQ(run(device_update_bus_firmware, folder_.write("bad.img", image)),
            ZR_BUS_USB_BAD_FIRMWARE);
}

}  // namespace
}  // namespace zr
