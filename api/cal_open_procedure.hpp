#pragma once
// The calibration station's open: a full USB open followed by the calibration download. Above
// both services, as it needs the open and calibration/.
#include <cstdint>

#include "device/device_context.hpp"
#include "zr_api.h"

namespace zr {

// Opens USB instrument 0; when it opened (also without calibration, -29 / -43) runs the full
// download into RAM and returns its status, otherwise the open's. *api_version (when not null)
// receives ZR_INTERFACE_VERSION first.
std::int32_t cal_device_open(DeviceContext** handle, DeviceInfo* info, std::uint32_t* api_version);

}  // namespace zr
