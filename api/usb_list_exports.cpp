// Exports of the USB instrument list section of zr_api.h.
#include "api/boundary.hpp"
#include "api/usb_list.hpp"

extern "C" ZR_API int32_t device_list_usb(DeviceListEntry* entries, uint32_t* count) {
  return zr::api::call_without_context([&] { return zr::list_usb_instruments(entries, count); });
}
