#include "api/usb_list.hpp"

#include <algorithm>
#include <limits>

#include "bus/bus_usb.hpp"

namespace zr {

std::int32_t list_usb_instruments(DeviceListEntry* entries, std::uint32_t* count) {
  if (count == nullptr) return ZR_OK;
  // The bus takes the room in bytes, as a 32-bit number.
  constexpr std::uint32_t kMaxEntries =
      std::numeric_limits<std::uint32_t>::max() / sizeof(DeviceListEntry);
  const std::uint32_t room = entries != nullptr ? std::min(*count, kMaxEntries) : 0;
  bus_usb bus(0);
  bus.list_devices(entries, room * static_cast<std::uint32_t>(sizeof(DeviceListEntry)), count);
  return ZR_OK;
}

}  // namespace zr
