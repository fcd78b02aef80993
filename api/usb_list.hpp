#pragma once
// The listing of attached USB instruments into the caller's array.
#include <cstdint>

#include "zr_api.h"

namespace zr {

// *count is in/out: the entries the array holds, then the instruments attached. Nothing is written
// past the array; a null count lists nothing. ZR_OK.
std::int32_t list_usb_instruments(DeviceListEntry* entries, std::uint32_t* count);

}  // namespace zr
