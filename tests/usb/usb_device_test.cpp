/*
 * Exercises UsbDevice against the simulated driver by building a descriptor set, usually from
 * basic(), attaching it as an instrument-class VirtualUsbDevice and opening it. Each test then
 * checks what UsbDevice parsed: strings, language id, endpoint count and roles, the control packet
 * size, the alternate setting and the table limits. Table-driven cases create their own
 * SimUsbDriver and UsbDevice on every iteration, so each descriptor set meets a fresh object.
 * Failure cases capture the diagnostics log, look for a shared message constant and then confirm
 * that no driver handle stays open.
 */
#include "bus/usb/usb_device.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bus/usb/usb_text.hpp"
#include "platform/diagnostics.hpp"
#include "sim/usb/sim_usb_driver.hpp"

namespace zr::usb {
namespace {

using sim::companion_descriptor;
using sim::configuration;
using sim::endpoint_descriptor;
using sim::interface_descriptor;
using Bytes = std::vector<std::uint8_t>;

// Concatenates descriptor byte runs in the given order so that a configuration body can be
// assembled from pieces; an empty part adds nothing, which lets the USB 2 cases pass an empty
// companion.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A device presenting a hand-made descriptor set through the simulated driver.
class UsbDeviceTest : public ::testing::Test {
 protected:
  // Starts from the instrument descriptors for an identity of the given USB version, then replaces
  // the device descriptor so that its version and packet0 byte are the case's own. It uses the
  // vendor id 0x5A52 that the default-instrument test also expects and points the serial string at
  // sim::kSerialIndex.
  sim::UsbDescriptorSet basic(std::uint16_t usb_version = 0x0200, std::uint8_t packet0 = 64) {
    sim::UsbIdentity identity;
    identity.usb_version = usb_version;
    identity.serial = "SER";
    sim::UsbDescriptorSet set = sim::instrument_descriptors(identity);
    set.device =
        sim::device_descriptor(usb_version, packet0, 0x5A52, 0x0001, 0x0100, sim::kSerialIndex);
    return set;
  }
  // Shares model_ with the new VirtualUsbDevice and registers it with the fixture's driver; an
  // empty path is the default. The device is returned so a test can set its alternate setting or
  // close failure before opening.
  std::shared_ptr<sim::VirtualUsbDevice> attach(sim::UsbDescriptorSet set, std::string path = {}) {
    auto device = std::make_shared<sim::VirtualUsbDevice>(model_, std::move(set));
    driver_.attach(DeviceClass::kInstrument, device, std::move(path));
    return device;
  }

  std::shared_ptr<sim::InstrumentModel> model_ = std::make_shared<sim::InstrumentModel>();
  sim::SimUsbDriver driver_;
  // model_ and driver_ are declared above device_, so both are constructed before device_ takes
  // driver_ by reference.
  UsbDevice device_{DeviceClass::kInstrument, driver_};
};

// With nothing attached, no index is valid, so open(0) fails and no endpoint objects exist.
TEST_F(UsbDeviceTest, ClassWithoutDevicesCountsZeroAndDoesNotOpen) {
  EXPECT_EQ(device_.count_devices(), 0);
  EXPECT_FALSE(device_.open(0));
  EXPECT_EQ(device_.count_endpoints(), 0);
}

TEST_F(UsbDeviceTest, OpensTheDefaultInstrumentWithItsStringsAndBulkEndpoints) {
  // The identity comes from the model itself, so the expected product and serial strings are the
  // model's defaults.
  attach(sim::instrument_descriptors(sim::identity_of(*model_)));
  ASSERT_TRUE(device_.open(0));
  EXPECT_EQ(device_.vendor_id(), 0x5A52);
  EXPECT_EQ(device_.product(), u"Signal Generator");
  EXPECT_EQ(device_.serial_number(), u"ZRSIM-0000-0001");
  // Three endpoints means the control endpoint at slot 0 of the current interface plus bulk IN and
  // bulk OUT.
  EXPECT_EQ(device_.count_endpoints(), 3);
  ASSERT_NE(device_.bulk_in(), nullptr);
  ASSERT_NE(device_.bulk_out(), nullptr);
  EXPECT_TRUE(device_.bulk_in()->direct_mode());
  EXPECT_FALSE(device_.control_endpoint()->direct_mode());
  EXPECT_EQ(device_.current_interface()->endpoint(0), device_.control_endpoint());
  EXPECT_TRUE(device_.high_speed());
}

TEST_F(UsbDeviceTest, LanguageIdPrefersUsEnglishWhenListed) {
  struct Case {
    Bytes table;
    std::uint16_t expected;
  };
  // US English (0x0409) wins even when it is listed second. With only 0x0407 listed, that id is
  // used. An empty table gives 0, yet open still succeeds.
  const Case cases[] = {{sim::language_table({0x0407, 0x0409}), 0x0409},
                        {sim::language_table({0x0407}), 0x0407},
                        {sim::language_table({}), 0}};
  for (const Case& c : cases) {
    sim::SimUsbDriver own;
    sim::UsbDescriptorSet set = basic();
    // String index 0 is the language-id table under the USB standard, so replacing it changes only
    // the language list.
    set.strings[0] = c.table;
    own.attach(DeviceClass::kInstrument, std::make_shared<sim::VirtualUsbDevice>(model_, set));
    UsbDevice d(DeviceClass::kInstrument, own);
    ASSERT_TRUE(d.open(0));
    EXPECT_EQ(d.language_id(), c.expected);
  }
}

// From USB 3.0 on, the packet0 byte is an exponent: 9 gives 2^9 = 512 for both 0x0300 and 0x0320.
// On 2.0 and 1.1 the byte is the size itself (64, 8). The control endpoint must report the same
// value.
TEST_F(UsbDeviceTest, MaxPacketSize0IsAPowerOfTwoOnUsb3Only) {
  struct Case {
    std::uint16_t usb_version;
    std::uint8_t packet0;
    std::uint32_t expected;
  };
  for (const Case c :
       {Case{0x0300, 9, 512}, Case{0x0320, 9, 512}, Case{0x0200, 64, 64}, Case{0x0110, 8, 8}}) {
    sim::SimUsbDriver own;
    own.attach(DeviceClass::kInstrument,
               std::make_shared<sim::VirtualUsbDevice>(model_, basic(c.usb_version, c.packet0)));
    UsbDevice d(DeviceClass::kInstrument, own);
    ASSERT_TRUE(d.open(0)) << std::hex << c.usb_version;
    EXPECT_EQ(d.max_packet_size0(), c.expected) << std::hex << c.usb_version;
    EXPECT_EQ(d.control_endpoint()->max_packet_size(), c.expected);
  }
}

TEST_F(UsbDeviceTest, ClassSpecificDescriptorsBetweenEndpointsDoNotHideEndpoints) {
  const Bytes class_specific_a{5, 0x24, 1, 2, 3};
  const Bytes class_specific_b{4, 0x25, 1, 0};
  // Class-specific descriptors (types 0x24, 0x25) sit after the interface and between endpoints
  // and must be stepped over by their length. On USB 3 a companion follows each endpoint: 512
  // bytes with a burst field of 3 gives 512 × 4 = 2048.
  for (std::uint16_t usb_version : {std::uint16_t{0x0200}, std::uint16_t{0x0300}}) {
    const bool usb3 = usb_version >= 0x0300;
    const Bytes companion = usb3 ? companion_descriptor(3, 0) : Bytes{};
    sim::UsbDescriptorSet set = basic(usb_version, usb3 ? 9 : 64);
    set.configurations = {
        configuration(1, join({interface_descriptor(0, 0, 2), class_specific_a,
                               endpoint_descriptor(0x01, 0x02, 0x0200), companion, class_specific_b,
                               endpoint_descriptor(0x81, 0x02, 0x0200), companion}))};
    // The USB 3 pass is opened with no BOS bytes at all.
    set.bos.clear();
    sim::SimUsbDriver own;
    own.attach(DeviceClass::kInstrument, std::make_shared<sim::VirtualUsbDevice>(model_, set));
    UsbDevice d(DeviceClass::kInstrument, own);
    ASSERT_TRUE(d.open(0)) << std::hex << usb_version;
    EXPECT_EQ(d.count_endpoints(), 3);
    ASSERT_NE(d.bulk_out(), nullptr);
    ASSERT_NE(d.bulk_in(), nullptr);
    EXPECT_EQ(d.bulk_in()->address(), 0x81);
    EXPECT_EQ(d.bulk_in()->max_packet_size(), usb3 ? 2048u : 512u);
  }
}

// A real device may list isochronous and interrupt endpoints beside its bulk ones: they are read
// and described, take no role and carry no transfers.
TEST_F(UsbDeviceTest, IsochronousAndInterruptEndpointsAreAcceptedButCarryNoTransfers) {
  sim::UsbDescriptorSet set = basic();
  // The isochronous (0x05) and interrupt (0x03) endpoints come first, so the bulk pair is found
  // regardless of its position. The count of 5 includes the control endpoint at slot 0.
  set.configurations = {configuration(
      1, join({interface_descriptor(0, 0, 4), endpoint_descriptor(0x82, 0x05, 0x0400, 1),
               endpoint_descriptor(0x83, 0x03, 0x0040, 4), endpoint_descriptor(0x81, 0x02, 0x0200),
               endpoint_descriptor(0x01, 0x02, 0x0200)}))};
  attach(set);
  ASSERT_TRUE(device_.open(0));
  EXPECT_EQ(device_.count_endpoints(), 5);
  ASSERT_NE(device_.bulk_in(), nullptr);
  ASSERT_NE(device_.bulk_out(), nullptr);
  EXPECT_EQ(device_.bulk_in()->address(), 0x81);
  EXPECT_EQ(device_.bulk_out()->address(), 0x01);

  const struct {
    std::size_t slot;
    std::uint8_t address;
    TransferType type;
    std::uint32_t max_packet;
  } described[] = {{1, 0x82, TransferType::kIsochronous, 1024},
                   {2, 0x83, TransferType::kInterrupt, 64}};
  for (const auto& d : described) {
    SCOPED_TRACE(d.slot);
    UsbEndpoint* endpoint = device_.current_interface()->endpoint(d.slot);
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(endpoint->address(), d.address);
    EXPECT_EQ(endpoint->transfer_type(), d.type);
    EXPECT_EQ(endpoint->max_packet_size(), d.max_packet);
    std::vector<std::uint8_t> data(64, 0);
    std::uint32_t length = 64;
    // A transfer on an endpoint without a role fails and resets the caller's length to 0 rather
    // than leaving 64.
    EXPECT_FALSE(endpoint->transfer(data.data(), length));
    EXPECT_EQ(length, 0u);
  }
}

TEST_F(UsbDeviceTest, AlternateSettingReportedByTheDriverSelectsItsInterfaceObject) {
  sim::UsbDescriptorSet set = basic();
  set.configurations = {
      configuration(1, join({interface_descriptor(0, 0, 1), endpoint_descriptor(0x81, 0x02, 0x0200),
                             interface_descriptor(0, 1, 2), endpoint_descriptor(0x82, 0x02, 0x0200),
                             endpoint_descriptor(0x02, 0x02, 0x0200)}))};
  // The virtual device reports alternate setting 1, so the interface object for that setting must
  // become current, along with its 0x82/0x02 pair.
  attach(set)->set_alt_setting(1);
  ASSERT_TRUE(device_.open(0));
  EXPECT_EQ(device_.current_interface()->header().alt_setting, 1);
  EXPECT_EQ(device_.current_interface()->alternate_count(), 2);
  EXPECT_EQ(device_.bulk_in()->address(), 0x82);
  EXPECT_EQ(device_.bulk_out()->address(), 0x02);
}

TEST_F(UsbDeviceTest, SerialIndexZeroReadsTheLanguageTableAsText) {
  sim::UsbDescriptorSet set = basic();
  set.device = sim::device_descriptor(0x0200, 64, 0x5A52, 0x0001, 0x0100, 0);
  attach(set);
  ASSERT_TRUE(device_.open(0));
  // Index 0 fetches the language table as if it were text, so its single id 0x0409 comes back as
  // one UTF-16 unit.
  EXPECT_EQ(device_.serial_number(), std::u16string(1, char16_t{0x0409}));
}

TEST_F(UsbDeviceTest, MalformedConfigurationIsRejectedWithTheMessage) {
  const Bytes ep_in = endpoint_descriptor(0x81, 0x02, 0x0200);
  struct Case {
    const char* name;
    Bytes configuration;
  };
  Bytes past_total = configuration(1, join({interface_descriptor(0, 0, 1), ep_in}));
  // Offset 18 is the endpoint's length byte, after a 9-byte configuration header and a 9-byte
  // interface. The total is 9 + 9 + 7 = 25.
  past_total[9 + 9] = 40;  // endpoint claims 40 bytes, 7 remain
  Bytes short_interface = configuration(1, join({interface_descriptor(0, 0, 1), ep_in}));
  // Offset 9 is the interface's length byte, set below the 9 bytes its fields need.
  short_interface[9] = 5;
  Bytes short_endpoint = configuration(1, join({interface_descriptor(0, 0, 1), ep_in}));
  // An endpoint length of 4 is below the 7 bytes of an endpoint descriptor.
  short_endpoint[9 + 9] = 4;
  Bytes header_only = configuration(1, {});
  header_only[0] = 4;  // a configuration header shorter than its fields
  const Case cases[] = {
      {"zero length",
       configuration(1, join({interface_descriptor(0, 0, 1), Bytes{0, 0x24}, ep_in}))},
      {"length past the total", past_total},
      {"32 endpoints", configuration(1, join({interface_descriptor(0, 0, 32), ep_in}))},
      {"short interface descriptor", short_interface},
      {"short endpoint descriptor", short_endpoint},
      {"short configuration header", header_only},
  };
  // The log is captured only around open() by the inner scope. Each failure must leave the device
  // closed with the driver's handle count back at 0, so a handle opened for parsing is released
  // again.
  for (const Case& c : cases) {
    sim::SimUsbDriver own;
    sim::UsbDescriptorSet set = basic();
    set.configurations = {c.configuration};
    own.attach(DeviceClass::kInstrument, std::make_shared<sim::VirtualUsbDevice>(model_, set));
    UsbDevice d(DeviceClass::kInstrument, own);
    std::ostringstream log;
    {
      ScopedLogCapture capture(log);
      EXPECT_FALSE(d.open(0)) << c.name;
    }
    const std::string err = log.str();
    EXPECT_NE(err.find(kBadConfigText), std::string::npos) << c.name;
    EXPECT_FALSE(d.is_open()) << c.name;
    EXPECT_EQ(own.open_handles(), 0u) << c.name;
  }
}

TEST_F(UsbDeviceTest, MalformedBosIsRejectedWithItsOwnMessage) {
  sim::UsbDescriptorSet set = basic(0x0300, 9);
  // A BOS failure is logged with kBadBosText, a text apart from the configuration message.
  set.bos = {5, 0x0F, 10, 0, 1, 0, 0x10, 2, 0, 0};  // a capability of length 0
  attach(set);
  std::ostringstream log;
  ScopedLogCapture capture(log);
  EXPECT_FALSE(device_.open(0));
  EXPECT_NE(log.str().find(kBadBosText), std::string::npos);
}

TEST_F(UsbDeviceTest, TablesHoldTwoConfigurationsAnd255DevicesAndRefuseOverLongPaths) {
  sim::UsbDescriptorSet three = basic();
  // The final argument declares three configurations. The table keeps two, so config(1) exists and
  // config(2) is null.
  three.device = sim::device_descriptor(0x0200, 64, 0x5A52, 0x0001, 0x0100, sim::kSerialIndex, 3);
  three.configurations = {three.configurations[0], three.configurations[0],
                          three.configurations[0]};
  attach(three);
  ASSERT_TRUE(device_.open(0));
  EXPECT_NE(device_.config(1), nullptr);
  EXPECT_EQ(device_.config(2), nullptr);
  // The fixture device is closed here; the second half uses its own crowded driver.
  device_.close();

  sim::SimUsbDriver crowded;
  for (int i = 0; i < 256; ++i) {
    // 256 devices are attached but only 255 are counted. Device 1 carries a 300-character path and
    // cannot be opened, while index 254, the last counted, opens.
    crowded.attach(DeviceClass::kInstrument, std::make_shared<sim::VirtualUsbDevice>(model_, basic()),
                   i == 1 ? std::string(300, 'p') : std::string());
  }
  UsbDevice many(DeviceClass::kInstrument, crowded);
  EXPECT_EQ(many.count_devices(), 255);
  EXPECT_FALSE(many.open(1));
  EXPECT_TRUE(many.open(254));
}

TEST_F(UsbDeviceTest, FailedCloseIsReportedAndLeavesTheDeviceClosed) {
  // Even a failed close must log kCloseFailedText, return false and leave the device closed, with
  // its endpoints gone and last_error set to kFailed.
  attach(basic())->set_close_fails(true);
  ASSERT_TRUE(device_.open(0));
  std::ostringstream log;
  {
    ScopedLogCapture capture(log);
    EXPECT_FALSE(device_.close());
  }
  EXPECT_NE(log.str().find(kCloseFailedText), std::string::npos);
  EXPECT_FALSE(device_.is_open());
  EXPECT_EQ(device_.bulk_in(), nullptr);
  EXPECT_EQ(device_.last_error(), DriverError::kFailed);
}

}  // namespace
}  // namespace zr::usb
