// The exported USB listing and the USB branch of bus selection, through the simulated driver.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bus/bus_usb.hpp"
#include "device/device_context.hpp"
#include "sim/usb/sim_usb_driver.hpp"
#include "zr_api.h"

namespace zr {
namespace {

using usb::DeviceClass;

// Fixture: each test gets a fresh simulated driver, installed for the test's lifetime by scoped_;
// members are built in declaration order and destroyed in reverse, so scoped_ is built after
// driver_ and destroyed before it.
class UsbExportTest : public ::testing::Test {
 protected:
  // Each call makes its own InstrumentModel, takes its USB identity, overrides serial, vendor and
  // product, and attaches the device under the given class.
  void attach(DeviceClass device_class, const char* serial, std::uint16_t vendor = 0x5A52,
              std::uint16_t product = 0x0001) {
    auto model = std::make_shared<sim::InstrumentModel>();
    sim::UsbIdentity identity = sim::identity_of(*model);
    identity.serial = serial;
    identity.vendor = vendor;
    identity.product = product;
    driver_.attach(device_class, std::make_shared<sim::VirtualUsbDevice>(
                                    model, sim::instrument_descriptors(identity)));
  }

  sim::SimUsbDriver driver_;
  usb::ScopedUsbDriver scoped_{driver_};
};

TEST_F(UsbExportTest, DeviceListUsbFillsEntriesUpToTheCountGiven) {
  // The test expects the serial split into the entry: "131_0000abcd0123456789abcdef" gives model
  // 131, uid_high 0xABCD and uid_low 0x0123456789ABCDEF.
  attach(DeviceClass::kInstrument, "131_0000abcd0123456789abcdef");
  attach(DeviceClass::kBusController, "132_000000010000000000000002", 0x04B4, 0x00F0);

  std::uint32_t count = 0;
  // A null entry array only asks for the count.
  EXPECT_EQ(device_list_usb(nullptr, &count), ZR_OK);
  EXPECT_EQ(count, 2u);

  std::vector<DeviceListEntry> entries(3);
  // A sentinel in the spare third slot shows that the call writes only as many entries as there
  // are devices.
  entries[2].model = 0x7777;
  count = 3;
  EXPECT_EQ(device_list_usb(entries.data(), &count), ZR_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(entries[0].model, 131);
  EXPECT_EQ(entries[0].uid_high, 0xABCDu);
  EXPECT_EQ(entries[0].uid_low, 0x0123456789ABCDEFull);
  EXPECT_EQ(entries[1].model, 132);
  EXPECT_EQ(entries[1].uid_low, 2u);
  EXPECT_EQ(entries[2].model, 0x7777);  // beyond the instruments: untouched

  std::vector<DeviceListEntry> one(1);
  count = 1;
  EXPECT_EQ(device_list_usb(one.data(), &count), ZR_OK);
  // With room for one, only one entry is written, but count still reports the total of 2, so a
  // caller can tell the list was cut short.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(one[0].model, 131);
  EXPECT_EQ(device_list_usb(one.data(), nullptr), ZR_OK);
}

TEST_F(UsbExportTest, OpenBusOnUsbOpensTheInstrumentOfTheIndex) {
  attach(DeviceClass::kInstrument, "131_0000abcd0123456789abcdef");
  DeviceContext context;
  ConnectionParams record{};
  record.interface = ZR_INTERFACE_USB;
  EXPECT_EQ(context.open_bus(record, 0), ZR_OK);
  auto* usb_bus = dynamic_cast<bus_usb*>(context.bus.get());
  ASSERT_NE(usb_bus, nullptr);
  EXPECT_TRUE(usb_bus->device()->is_open());
  EXPECT_EQ(context.bus->info().firmware_version, 0x00010203u);

  // Index 1 has no instrument: the call fails, yet the old bus is replaced by a new object that
  // stays installed, and the old one closes its device, leaving no open handles.
  EXPECT_EQ(context.open_bus(record, 1), ZR_BUS_USB_NO_DEVICE);
  EXPECT_NE(dynamic_cast<bus_usb*>(context.bus.get()), usb_bus);  // replaced, and left installed
  EXPECT_EQ(driver_.open_handles(), 0u);  // the first bus was destroyed with its device
}

}  // namespace
}  // namespace zr
