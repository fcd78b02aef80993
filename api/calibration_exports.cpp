// Exports of the calibration section of zr_api.h.
#include "api/boundary.hpp"
#include "api/cal_open_procedure.hpp"
#include "calibration/cal_download.hpp"
#include "calibration/cal_mode.hpp"

using zr::DeviceContext;

// The direction byte is passed on unchecked. A null handle or context yields ZR_INVALID_HANDLE
// before any transfer is attempted.
extern "C" ZR_API int32_t device_download_caldata(DeviceContext** device, uint8_t direction) {
  return zr::api::call(device, [&](DeviceContext& c) {
    return zr::download_caldata(c, direction, zr::CalDownload::kAll);
  });
}

// Restricted to CalDownload::kRf; the IQ export below differs only in selecting kIq.
extern "C" ZR_API int32_t device_download_caldata_rf(DeviceContext** device, uint8_t direction) {
  return zr::api::call(device, [&](DeviceContext& c) {
    return zr::download_caldata(c, direction, zr::CalDownload::kRf);
  });
}

extern "C" ZR_API int32_t device_download_caldata_iq(DeviceContext** device, uint8_t direction) {
  return zr::api::call(device, [&](DeviceContext& c) {
    return zr::download_caldata(c, direction, zr::CalDownload::kIq);
  });
}

// An open: the handle is checked by the procedure, after *api_version is written.
extern "C" ZR_API int32_t cal_device_open(DeviceContext** device, DeviceInfo* info,
                                          uint32_t* api_version) {
  // Runs without a context because none exists yet, so a failure is kept for the calling thread.
  // Later calls on the returned handle keep theirs in its context.
  return zr::api::call_without_context(
      [&] { return zr::cal_device_open(device, info, api_version); });
}

extern "C" ZR_API int32_t cal_config_tx(DeviceContext** device, double frequency, uint8_t first,
                                        uint8_t second) {
  return zr::api::call(device, [&](DeviceContext& c) {
    // Both the found context and the raw handle are passed on, so the service can reach the
    // caller's handle as well as the instrument.
    return zr::cal_config_tx(c, device, frequency, first, second);
  });
}

extern "C" ZR_API int32_t cal_config_IQ(DeviceContext** device, const int16_t* samples,
                                        size_t count, double value) {
  return zr::api::call(device, [&](DeviceContext& c) {
    // samples and count go to the service as given; this layer checks neither.
    return zr::cal_config_iq(c, device, samples, count, value);
  });
}

extern "C" ZR_API int32_t cal_config_playback(DeviceContext** device, double frequency,
                                              float level) {
  return zr::api::call(device, [&](DeviceContext& c) {
    return zr::cal_config_playback(c, device, frequency, level);
  });
}

extern "C" ZR_API int32_t cal_config_ffm(DeviceContext** device, double frequency, float level) {
  return zr::api::call(
      device, [&](DeviceContext& c) { return zr::cal_config_ffm(c, device, frequency, level); });
}

extern "C" ZR_API int32_t cal_config_output(DeviceContext** device, uint8_t output_enable,
                                            uint8_t modulation_enable) {
  return zr::api::call(device, [&](DeviceContext& c) {
    return zr::cal_config_output(c, device, output_enable, modulation_enable);
  });
}

// Unlike the cal_config calls, the crystal voltage call and the GNSS query receive only the
// context, not the handle itself.
extern "C" ZR_API int32_t cal_set_xtal_voltage(DeviceContext** device, double voltage) {
  return zr::api::call(device,
                       [&](DeviceContext& c) { return zr::cal_set_xtal_voltage(c, voltage); });
}

// fix is forwarded as given, so a null pointer is left for the service to deal with.
extern "C" ZR_API int32_t cal_query_gnss_info(DeviceContext** device, uint8_t* fix) {
  return zr::api::call(device, [&](DeviceContext& c) { return zr::cal_query_gnss_info(c, fix); });
}
