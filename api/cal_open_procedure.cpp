/*
 * Writes *api_version, opens USB instrument 0 through open_full with a one-slot channel buffer,
 * then downloads every calibration kind into RAM on the opened context and returns the download's
 * status.
 */
#include "api/cal_open_procedure.hpp"

#include <array>

#include "api/open_procedure.hpp"
#include "calibration/cal_download.hpp"

namespace zr {

std::int32_t cal_device_open(DeviceContext** handle, DeviceInfo* info, std::uint32_t* api_version) {
  if (api_version != nullptr) *api_version = ZR_INTERFACE_VERSION;
  if (handle == nullptr) return ZR_INVALID_HANDLE;
  std::array<ChannelHandle, 1> channels{};
  std::int16_t channel_count = 0;
  ConnectionParams usb{};
  usb.interface = ZR_INTERFACE_USB;
  const std::int32_t opened = open_full(
      handle, usb, 0,
      OpenOutputs{.channels = channels.data(), .channel_count = &channel_count, .info = info});
  // Missing RF or IQ calibration does not stop the download; any other failing status is returned
  // as the open's.
  if (opened != ZR_OK && opened != ZR_RF_CAL_MISSING && opened != ZR_IQ_CAL_MISSING) {
    return opened;
  }
  return download_caldata(**handle, kCalDirectionRam, CalDownload::kAll);
}

}  // namespace zr
