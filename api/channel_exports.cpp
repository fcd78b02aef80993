// Exports of the channel control, waveform download and streaming section of zr_api.h.
#include "api/boundary.hpp"
#include "signal/channel_control.hpp"
#include "signal/channel_queries.hpp"
#include "signal/waveform_calls.hpp"

using zr::DeviceContext;

// The channel array is both the handle and the service's argument. Only its first element's device
// field is read to find the context.
extern "C" ZR_API int32_t channel_start(ChannelHandle* channels) {
  return zr::api::call(channels, [&](DeviceContext& c) { return zr::channel_start(c, channels); });
}

extern "C" ZR_API int32_t channel_stop(ChannelHandle* channels) {
  return zr::api::call(channels, [&](DeviceContext& c) { return zr::channel_stop(c, channels); });
}

extern "C" ZR_API int32_t channel_trigger_bus(ChannelHandle* channels) {
  return zr::api::call(channels,
                       [&](DeviceContext& c) { return zr::channel_trigger_bus(c, channels); });
}

extern "C" ZR_API int32_t channel_preset(ChannelHandle* channels) {
  return zr::api::call(channels, [&](DeviceContext& c) { return zr::channel_preset(c, channels); });
}

// mode is a raw byte; this layer does no range check on it.
extern "C" ZR_API int32_t channel_config_lo_mode(ChannelHandle* channels, uint8_t mode) {
  return zr::api::call(
      channels, [&](DeviceContext& c) { return zr::channel_config_lo_mode(c, channels, mode); });
}

// count is int16_t and is forwarded without a sign check, so the service decides how a zero or
// negative count is treated.
extern "C" ZR_API int32_t channel_config_data_block(ChannelHandle* channels, const uint8_t* values,
                                                    int16_t count) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::channel_config_data_block(c, channels, values, count);
  });
}

// A null trigger_out still reaches the service; only a missing handle or context is rejected here.
extern "C" ZR_API int32_t channel_config_trigger_out(ChannelHandle* channels,
                                                     const TriggerOutput* trigger_out) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::channel_config_trigger_out(c, channels, trigger_out);
  });
}

extern "C" ZR_API int32_t channel_config_port(ChannelHandle* channels, const int16_t* values,
                                              int16_t count) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::channel_config_port(c, channels, values, count);
  });
}

// The TriggerConfig goes in by pointer, and channel_query_trigger fills the same structure type.
extern "C" ZR_API int32_t channel_config_trigger(ChannelHandle* channels,
                                                 const TriggerConfig* trigger) {
  return zr::api::call(
      channels, [&](DeviceContext& c) { return zr::channel_config_trigger(c, channels, trigger); });
}

extern "C" ZR_API int32_t tx_config_cw(ChannelHandle* channels) {
  return zr::api::call(channels, [&](DeviceContext& c) { return zr::tx_config_cw(c, channels); });
}

// The two flags are separate bytes passed unchanged; cal_config_output takes the same pair on a
// device handle instead of channels.
extern "C" ZR_API int32_t tx_config_output(ChannelHandle* channels, uint8_t output_enable,
                                           uint8_t modulation_enable) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::tx_config_output(c, channels, output_enable, modulation_enable);
  });
}

// Output pointers go to the service as given. Unlike the device-level exports, no null check is
// made at this layer.
extern "C" ZR_API int32_t channel_query_lo_mode(ChannelHandle* channels, uint8_t* mode) {
  return zr::api::call(
      channels, [&](DeviceContext& c) { return zr::channel_query_lo_mode(c, channels, mode); });
}

// count is passed alongside the caller's buffer without being compared to any size known here.
extern "C" ZR_API int32_t channel_query_data_block(ChannelHandle* channels, uint8_t* values,
                                                   int16_t count) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::channel_query_data_block(c, channels, values, count);
  });
}

extern "C" ZR_API int32_t channel_query_trigger_out(ChannelHandle* channels,
                                                    TriggerOutput* trigger_out) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::channel_query_trigger_out(c, channels, trigger_out);
  });
}

extern "C" ZR_API int32_t channel_query_port(ChannelHandle* channels, int16_t* values,
                                             int16_t count) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::channel_query_port(c, channels, values, count);
  });
}

extern "C" ZR_API int32_t channel_query_trigger(ChannelHandle* channels, TriggerConfig* trigger) {
  return zr::api::call(
      channels, [&](DeviceContext& c) { return zr::channel_query_trigger(c, channels, trigger); });
}

extern "C" ZR_API int32_t tx_query_output(ChannelHandle* channels, uint8_t* output_enable,
                                          uint8_t* modulation_enable) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::tx_query_output(c, channels, output_enable, modulation_enable);
  });
}

// Takes the device handle rather than channels, and the service receives only the context.
extern "C" ZR_API int32_t tx_clear_waveform(DeviceContext** device) {
  return zr::api::call(device, [&](DeviceContext& c) { return zr::tx_clear_waveform(c); });
}

// *segment is filled by the service; samples, count and segment are all forwarded without checks
// here.
extern "C" ZR_API int32_t tx_download_waveform(DeviceContext** device, const int16_t* samples,
                                               size_t count, uint16_t* segment) {
  return zr::api::call(device, [&](DeviceContext& c) {
    return zr::tx_download_waveform(c, samples, count, segment);
  });
}

// The channels only locate the context, and the service receives just the samples, so this layer
// ties the stream to no particular channel.
extern "C" ZR_API int32_t tx_send_stream(ChannelHandle* channels, const int16_t* samples,
                                         size_t count) {
  return zr::api::call(channels,
                       [&](DeviceContext& c) { return zr::tx_send_stream(c, samples, count); });
}

// Unlike the stream send, the rate configuration passes the channels on to the service.
extern "C" ZR_API int32_t tx_config_stream(ChannelHandle* channels, double rate) {
  return zr::api::call(channels,
                       [&](DeviceContext& c) { return zr::tx_config_stream(c, channels, rate); });
}

// The three arrays share one count and are forwarded as given; a mismatch in their lengths is not
// detected here.
extern "C" ZR_API int32_t tx_config_playback(ChannelHandle* channels, const uint16_t* segments,
                                             const uint32_t* repeats, const double* values,
                                             int16_t count) {
  return zr::api::call(channels, [&](DeviceContext& c) {
    return zr::tx_config_playback(c, channels, segments, repeats, values, count);
  });
}
