// The libusb driver against a USB device emulated with umockdev: the code path real instruments
// take, from enumeration by the ID table through control and bulk transfers to a cancelled
// time-out. Time-outs are short because libusb polls the emulated node while it waits.
#include "bus/usb/libusb_driver.hpp"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bus/bus_usb.hpp"
#include "bus/usb/usb_device.hpp"
#include "bus/usb/usb_text.hpp"
#include "device/device_context.hpp"
#include "emulated_usb_device.hpp"
#include "platform/diagnostics.hpp"
#include "sim/usb/virtual_usb_device.hpp"
#include "zr_api.h"

namespace zr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The emulated device is created before the driver, since libusb scans the devices when it starts.
class LibusbDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::UsbIdentity identity = sim::identity_of(*model_);
    identity.serial = "131_0000abcd0123456789abcdef";
    device_ = std::make_shared<sim::VirtualUsbDevice>(model_, sim::instrument_descriptors(identity));
    emulated_ = std::make_unique<test::EmulatedUsbDevice>(device_);
    // Stops the test with umockdev's message if the testbed couldn't be set up.
    ASSERT_TRUE(emulated_->ready()) << emulated_->error();
    driver_ = std::make_unique<usb::LibusbDriver>(usb::builtin_instrument_ids());
  }

  // The model is kept so tests can queue replies and inspect the frames and blocks it received.
  std::shared_ptr<sim::InstrumentModel> model_ = std::make_shared<sim::InstrumentModel>();
  std::shared_ptr<sim::VirtualUsbDevice> device_;
  std::unique_ptr<test::EmulatedUsbDevice> emulated_;
  std::unique_ptr<usb::LibusbDriver> driver_;
};

TEST_F(LibusbDriverTest, FindsTheInstrumentByItsIdsAndReadsItsDescriptorsFromTheDevice) {
  // Only the instrument class matches the ID table; no bus controller is present.
  EXPECT_EQ(driver_->enumerate(usb::DeviceClass::kInstrument).size(), 1u);
  EXPECT_TRUE(driver_->enumerate(usb::DeviceClass::kBusController).empty());

  // With an empty ID table nothing matches, though the node is present.
  usb::LibusbDriver unknown({});
  EXPECT_TRUE(unknown.enumerate(usb::DeviceClass::kInstrument).empty());

  usb::UsbDevice usb_device(usb::DeviceClass::kInstrument, *driver_);
  ASSERT_TRUE(usb_device.open(0));
  // These values come from the descriptors libusb read through the emulated node.
  EXPECT_EQ(usb_device.vendor_id(), 0x5A52);
  EXPECT_EQ(usb_device.product(), u"Signal Generator");
  EXPECT_EQ(usb_device.serial_number(), u"131_0000abcd0123456789abcdef");
  EXPECT_EQ(usb_device.language_id(), 0x0409);
  EXPECT_NE(usb_device.bulk_in(), nullptr);
  EXPECT_NE(usb_device.bulk_out(), nullptr);
  EXPECT_TRUE(usb_device.close());
}

TEST_F(LibusbDriverTest, BusOperationsReachTheInstrumentThroughLibusb) {
  bus_usb bus(0, *driver_);
  ASSERT_EQ(bus.open(), ZR_OK);
  EXPECT_EQ(bus.info().firmware_version, model_->config().bus_info.firmware_version);

  Bytes frame(256, 0x4A);
  std::uint32_t length = 256;
  EXPECT_EQ(bus.write(frame.data(), &length), ZR_OK);
  ASSERT_EQ(model_->frames().size(), 1u);
  EXPECT_EQ(model_->frames()[0], frame);

  model_->queue_read_data({0xF0});
  Bytes reply(256, 0);
  length = 256;
  // One byte queued against a 256-byte read: the test expects a cancelled status with length 1.
  EXPECT_EQ(bus.read(reply.data(), &length), ZR_BUS_USB_CANCELLED);
  EXPECT_EQ(length, 1u);

  model_->queue_query_reply(Bytes(128, 0x21));
  std::uint32_t out = 256;
  std::uint32_t in = 128;
  // Sends 256 bytes and expects the 128-byte reply within 1000 ms.
  EXPECT_EQ(bus.query(frame.data(), &out, reply.data(), &in, 1000), ZR_OK);
  EXPECT_EQ(in, 128u);
  EXPECT_EQ(reply[127], 0x21);

  Bytes samples(65536);
  // A pattern that repeats every 256 bytes, e.g. i = 37 gives 259 mod 256 = 3; the blocks the
  // model received, joined, must equal it.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
  length = 65536;
  EXPECT_EQ(bus.stream_write(samples.data(), &length), ZR_OK);
  EXPECT_EQ(length, 65536u);
  Bytes received;
  for (const auto& block : model_->stream_blocks()) {
    received.insert(received.end(), block.begin(), block.end());
  }
  EXPECT_EQ(received, samples);

  Bytes image(5000, 0x11);
  image[0] = 'C';
  image[1] = 'Y';
  EXPECT_EQ(bus.write_bus_firmware(image.data(), 5000), ZR_OK);
  // The image's last byte lands in bank 0, so the whole image was written.
  EXPECT_EQ(device_->firmware_bank(0)[4999], 0x11);

  EXPECT_EQ(bus.stream_stop(), ZR_OK);
  // stream_stop is expected to cause exactly one CLEAR_HALT.
  EXPECT_EQ(emulated_->clear_halts(), 1u);
  EXPECT_EQ(bus.close(), ZR_OK);
}

TEST_F(LibusbDriverTest, ListingAndBusSelectionThroughTheActiveDriverSeeTheEmulatedInstrument) {
  // Makes the libusb driver the active one, so bus selection and the exported listing both reach
  // the emulated node.
  usb::ScopedUsbDriver scoped(*driver_);
  DeviceContext context;
  ConnectionParams record{};
  record.interface = ZR_INTERFACE_USB;
  EXPECT_EQ(context.open_bus(record, 0), ZR_OK);
  EXPECT_EQ(context.bus->info().device_release, 0x0100);
  // Destroys the bus, closing the device, before the listing runs.
  context.bus.reset();

  std::vector<DeviceListEntry> entries(2);
  std::uint32_t count = 2;
  EXPECT_EQ(device_list_usb(entries.data(), &count), ZR_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(entries[0].model, 131);
  EXPECT_EQ(entries[0].uid_low, 0x0123456789ABCDEFull);
}

TEST_F(LibusbDriverTest, BulkTransferPastItsTimeoutIsCancelled) {
  usb::UsbDevice usb_device(usb::DeviceClass::kInstrument, *driver_);
  ASSERT_TRUE(usb_device.open(0));
  // Makes the bulk-out transfer hang, so it can only end by the time-out's cancellation.
  device_->add_fault({sim::kSimBulkOut, std::nullopt, sim::UsbFaultKind::kHang, 0});
  usb::UsbEndpoint* out = usb_device.bulk_out();
  out->set_timeout_ms(100);
  Bytes data(512, 3);
  std::uint32_t length = 512;
  EXPECT_FALSE(out->transfer(data.data(), length));
  // On time-out the transfer is discarded once, reported as cancelled, with nothing moved.
  EXPECT_EQ(out->nt_status(), usb::kNtCancelled);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(emulated_->discarded(), 1u);

  // The endpoint works again afterwards.
  length = 512;
  // The test expects the hang not to return, so the same endpoint completes a full transfer.
  EXPECT_TRUE(out->transfer(data.data(), length));
  EXPECT_EQ(length, 512u);
}

// Takes the file-permission overrides out of the calling thread's effective capabilities, so that
// a test run as root meets permissions as a normal user does; other threads keep theirs.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride() {
    // If the capabilities can't be read, nothing changes and active_ stays false, so the
    // destructor restores nothing.
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    // Both capabilities are below 32, so only the first capability word needs clearing.
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutPermissionOverride() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

 private:
  // Version 3 uses two data words; pid 0 means the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

TEST_F(LibusbDriverTest, PresentButNotPermittedInstrumentIsReportedInOneLine) {
  // Mode 0 removes every permission bit from the node.
  ASSERT_EQ(chmod(emulated_->node_file().c_str(), 0), 0);
  usb::UsbDevice usb_device(usb::DeviceClass::kInstrument, *driver_);
  std::string err;
  {
    WithoutPermissionOverride as_user;
    std::ostringstream log;
    {
      // Captures only what open logs.
      ScopedLogCapture capture(log);
      EXPECT_FALSE(usb_device.open(0));
    }
    err = log.str();
  }
  EXPECT_EQ(usb_device.last_error(), usb::DriverError::kAccessDenied);
  // The report is one line that starts with the not-permitted text and names the vendor and
  // product IDs in lowercase hex.
  EXPECT_EQ(err.find(usb::kNotPermittedText), 0u) << err;
  EXPECT_NE(err.find("5a52:0001"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
}  // namespace zr
