// The exported calibration download and calibration-mode calls: thin shims over cal_download and
// cal_mode.
#include "calibration/cal_download.hpp"
#include "calibration/cal_mode.hpp"
#include "device/api_boundary.hpp"

using zr::DeviceContext;
using zr::guarded;

namespace {

// Runs call inside guarded with the context that the handle names. A handle naming no context
// gives ZR_INVALID_HANDLE without running call. Every export but the open goes through here.
template <typename Call>
std::int32_t on_device(DeviceContext** device, Call&& call) noexcept {
  return guarded([&]() -> std::int32_t {
    DeviceContext* context = zr::context_of(device);
    if (context == nullptr) return ZR_INVALID_HANDLE;
    return call(*context);
  });
}

}  // namespace

// The three download exports differ only in the CalDownload part they pass. direction is passed on
// unchanged, so any non-zero value selects RAM.
extern "C" ZR_API int32_t device_download_caldata(DeviceContext** device, uint8_t direction) {
  return on_device(device, [&](DeviceContext& c) {
    return zr::download_caldata(c, direction, zr::CalDownload::kAll);
  });
}

extern "C" ZR_API int32_t device_download_caldata_rf(DeviceContext** device, uint8_t direction) {
  return on_device(device, [&](DeviceContext& c) {
    return zr::download_caldata(c, direction, zr::CalDownload::kRf);
  });
}

extern "C" ZR_API int32_t device_download_caldata_iq(DeviceContext** device, uint8_t direction) {
  return on_device(device, [&](DeviceContext& c) {
    return zr::download_caldata(c, direction, zr::CalDownload::kIq);
  });
}

// The open does not go through on_device. The handle is passed on unresolved, and no
// ZR_INVALID_HANDLE check is made here.
extern "C" ZR_API int32_t cal_device_open(DeviceContext** device, DeviceInfo* info,
                                          uint32_t* api_version) {
  return guarded([&]() { return zr::cal_device_open(device, info, api_version); });
}

// The set-ups get both the resolved context and the raw handle; the raw handle goes into the
// channel-0 ChannelHandle that the channel calls take.
extern "C" ZR_API int32_t cal_config_tx(DeviceContext** device, double frequency, uint8_t first,
                                        uint8_t second) {
  return on_device(device, [&](DeviceContext& c) {
    return zr::cal_config_tx(c, device, frequency, first, second);
  });
}

// The pointer and count are passed on as given; nothing here checks samples against count.
extern "C" ZR_API int32_t cal_config_IQ(DeviceContext** device, const int16_t* samples,
                                        size_t count, double value) {
  return on_device(device, [&](DeviceContext& c) {
    return zr::cal_config_iq(c, device, samples, count, value);
  });
}

extern "C" ZR_API int32_t cal_config_playback(DeviceContext** device, double frequency,
                                              float level) {
  return on_device(device, [&](DeviceContext& c) {
    return zr::cal_config_playback(c, device, frequency, level);
  });
}

extern "C" ZR_API int32_t cal_config_ffm(DeviceContext** device, double frequency, float level) {
  return on_device(
      device, [&](DeviceContext& c) { return zr::cal_config_ffm(c, device, frequency, level); });
}

extern "C" ZR_API int32_t cal_config_output(DeviceContext** device, uint8_t output_enable,
                                            uint8_t modulation_enable) {
  return on_device(device, [&](DeviceContext& c) {
    return zr::cal_config_output(c, device, output_enable, modulation_enable);
  });
}

// The crystal voltage and the GNSS query need only the context, so the raw handle is not passed
// on.
extern "C" ZR_API int32_t cal_set_xtal_voltage(DeviceContext** device, double voltage) {
  return on_device(device, [&](DeviceContext& c) { return zr::cal_set_xtal_voltage(c, voltage); });
}

// fix may be null; the query is still sent and its status returned.
extern "C" ZR_API int32_t cal_query_gnss_info(DeviceContext** device, uint8_t* fix) {
  return on_device(device, [&](DeviceContext& c) { return zr::cal_query_gnss_info(c, fix); });
}
