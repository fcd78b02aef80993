// The USB access layer's descriptor walk: a virtual device answers the device, configuration,
// string and BOS requests with descriptors from the input, and UsbDevice opens it through the
// simulated driver, builds its configuration, interfaces and endpoints and closes it again.
#include <cstdint>
#include <memory>

#include "bus/usb/usb_device.hpp"
#include "fuzz/usb_descriptor_input.hpp"
#include "platform/diagnostics.hpp"
#include "sim/usb/sim_usb_driver.hpp"
#include "sim/usb/virtual_usb_device.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto kModel = std::make_shared<zr::sim::InstrumentModel>();
  // A rejected device is a diagnostic line; keep the run's output readable.
  zr::set_log_handler([](zr::LogLevel, const char*, void*) {}, zr::LogLevel::kDebug, nullptr);

  zr::fuzz::InputCursor input(data, size);
  const std::uint8_t alt_setting = input.u8();
  zr::sim::UsbDescriptorSet set = zr::fuzz::decode_descriptor_set(input);

  zr::sim::SimUsbDriver driver;
  auto device = std::make_shared<zr::sim::VirtualUsbDevice>(kModel, std::move(set));
  device->set_alt_setting(alt_setting);
  driver.attach(zr::usb::DeviceClass::kInstrument, device);

  zr::usb::UsbDevice usb(zr::usb::DeviceClass::kInstrument, driver);
  if (usb.open(0)) {
    (void)usb.count_endpoints();
    for (std::size_t i = 0; i < zr::usb::kMaxConfigurations; ++i) {
      if (usb.config(i) != nullptr) usb.select_configuration(static_cast<std::uint8_t>(i));
    }
    usb.select_alt_setting(alt_setting);
    (void)usb.count_endpoints();
  }
  (void)usb.close();
  return 0;
}
