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
  static const auto model = std::make_shared<zr::sim::InstrumentModel>();
  // A rejected device is a diagnostic line; keep the run's output readable.
  zr::set_log_handler([](zr::LogLevel, const char*, void*) {}, zr::LogLevel::kDebug, nullptr);

  zr::fuzz::InputCursor input(data, size);
  const std::uint8_t alt_setting = input.u8();
  zr::sim::UsbDescriptorSet set = zr::fuzz::decode_descriptor_set(input);

  zr::sim::SimUsbDriver driver;
  auto device = std::make_shared<zr::sim::VirtualUsbDevice>(model, std::move(set));
  device->set_alt_setting(alt_setting);
  driver.attach(zr::usb::DeviceClass::instrument, device);

  zr::usb::UsbDevice usb(zr::usb::DeviceClass::instrument, driver);
  if (usb.Open(0)) {
    (void)usb.CountEndpoints();
    for (std::size_t i = 0; i < zr::usb::kMaxConfigurations; ++i) {
      if (usb.config(i) != nullptr) usb.SelectConfiguration(static_cast<std::uint8_t>(i));
    }
    usb.SelectAltSetting(alt_setting);
    (void)usb.CountEndpoints();
  }
  (void)usb.Close();
  return 0;
}
