// Exports of the modulation section of zr_api.h.
#include "api/boundary.hpp"
#include "modulation/mod_config.hpp"
#include "modulation/modulation_session.hpp"
#include "modulation/parameter_sets.hpp"
#include "modulation/stream_generation.hpp"
#include "modulation/waveform_binding.hpp"

using zr::DeviceContext;
using zr::ModulationSession;

namespace {

// The init calls return nothing; the defaults reach the caller's record even without a context
// or with a binding that has failed for good.
template <typename Params, typename Record>
void init_kind(DeviceContext** device, Params* params, const Params& defaults,
               zr::SetsMember<Params, Record> member, std::int32_t count) noexcept {
  // The defaults are copied before the context is looked up, so a null or missing handle still
  // fills the caller's record. The status of accept_defaults is dropped.
  if (params != nullptr) *params = defaults;
  (void)zr::api::call(
      device, [&](DeviceContext& c) { return zr::accept_defaults(c, member, defaults, count); });
}

// member points to one of ModulationSession's parameter sets, and kind is the ZR_MOD_KIND constant
// passed alongside it to the service.
template <typename Params, typename Record>
std::int32_t config_kind(DeviceContext** device, const Params* in, Params* out,
                         zr::SetsMember<Params, Record> member, std::int16_t kind) noexcept {
  // in and out are passed as given, so a null in or out reaches the service.
  return zr::api::call(device,
                       [&](DeviceContext& c) { return zr::config_kind(c, in, out, member, kind); });
}

}  // namespace

extern "C" {

// version is an untyped pointer handed to open_waveform_library as is.
ZR_API int32_t mod_open(DeviceContext** device, void* version) {
  return zr::api::call(device,
                       [&](DeviceContext& c) { return zr::open_waveform_library(c, version); });
}

ZR_API int32_t mod_close(DeviceContext** device) {
  // The library is closed through the context, and an exception from the close is kept in that
  // context.
  return zr::api::call(device, [&](DeviceContext& c) { return zr::close_waveform_library(c); });
}

// Digital and DSSS pass their default symbol counts; every other kind except OFDM passes a count
// of 0.
ZR_API void mod_init_digitalmod(DeviceContext** device, DigitalModParams* params) {
  init_kind(device, params, zr::default_digitalmod(), &ModulationSession::digital,
            zr::kDefaultDigitalSymbols);
}
ZR_API void mod_init_am(DeviceContext** device, AmParams* params) {
  init_kind(device, params, zr::default_am(), &ModulationSession::am, 0);
}
ZR_API void mod_init_fm(DeviceContext** device, FmParams* params) {
  init_kind(device, params, zr::default_fm(), &ModulationSession::fm, 0);
}
ZR_API void mod_init_dsss(DeviceContext** device, DsssParams* params) {
  init_kind(device, params, zr::default_dsss(), &ModulationSession::dsss, zr::kDefaultDsssSymbols);
}
ZR_API void mod_init_pulse(DeviceContext** device, PulseParams* params) {
  init_kind(device, params, zr::default_pulse(), &ModulationSession::pulse, 0);
}
ZR_API void mod_init_multitone(DeviceContext** device, MultitoneParams* params) {
  init_kind(device, params, zr::default_multitone(), &ModulationSession::multitone, 0);
}
ZR_API void mod_init_stepsweep(DeviceContext** device, StepSweepParams* params) {
  init_kind(device, params, zr::default_stepsweep(), &ModulationSession::step_sweep, 0);
}
ZR_API void mod_init_rampsweep(DeviceContext** device, RampSweepParams* params) {
  init_kind(device, params, zr::default_rampsweep(), &ModulationSession::ramp_sweep, 0);
}
// The caller's ofdm_value is kept, and so is that of the accepted set.
ZR_API void mod_init_ofdm(DeviceContext** device, OfdmParams* params) {
  // params->ofdm_value is read before the assignment overwrites the record, so default_ofdm builds
  // on the caller's value. A null params skips both the read and the write.
  if (params != nullptr) *params = zr::default_ofdm(params->ofdm_value);
  (void)zr::api::call(device, [](DeviceContext& c) { return zr::accept_ofdm_defaults(c); });
}
ZR_API void mod_init_awgn(DeviceContext** device, AwgnParams* params) {
  init_kind(device, params, zr::default_awgn(), &ModulationSession::awgn, 0);
}

ZR_API int32_t mod_config_digitalmod(DeviceContext** device, const DigitalModParams* in,
                                     DigitalModParams* out) {
  // The member pointer and the ZR_MOD_KIND constant must name the same modulation; they are paired
  // by hand in each export below.
  return config_kind(device, in, out, &ModulationSession::digital, ZR_MOD_KIND_DIGITAL);
}
ZR_API int32_t mod_config_am(DeviceContext** device, const AmParams* in, AmParams* out) {
  return config_kind(device, in, out, &ModulationSession::am, ZR_MOD_KIND_AM);
}
ZR_API int32_t mod_config_fm(DeviceContext** device, const FmParams* in, FmParams* out) {
  return config_kind(device, in, out, &ModulationSession::fm, ZR_MOD_KIND_FM);
}
ZR_API int32_t mod_config_dsss(DeviceContext** device, const DsssParams* in, DsssParams* out) {
  return config_kind(device, in, out, &ModulationSession::dsss, ZR_MOD_KIND_DSSS);
}
ZR_API int32_t mod_config_pulse(DeviceContext** device, const PulseParams* in, PulseParams* out) {
  return config_kind(device, in, out, &ModulationSession::pulse, ZR_MOD_KIND_PULSE);
}
ZR_API int32_t mod_config_multitone(DeviceContext** device, const MultitoneParams* in,
                                    MultitoneParams* out) {
  return config_kind(device, in, out, &ModulationSession::multitone, ZR_MOD_KIND_MULTITONE);
}
ZR_API int32_t mod_config_stepsweep(DeviceContext** device, const StepSweepParams* in,
                                    StepSweepParams* out) {
  return config_kind(device, in, out, &ModulationSession::step_sweep, ZR_MOD_KIND_STEPSWEEP);
}
ZR_API int32_t mod_config_rampsweep(DeviceContext** device, const RampSweepParams* in,
                                    RampSweepParams* out) {
  return config_kind(device, in, out, &ModulationSession::ramp_sweep, ZR_MOD_KIND_RAMPSWEEP);
}
ZR_API int32_t mod_config_ofdm(DeviceContext** device, const OfdmParams* in, OfdmParams* out) {
  // OFDM's config goes through config_kind like the others, although its init takes the separate
  // accept_ofdm_defaults path.
  return config_kind(device, in, out, &ModulationSession::ofdm, ZR_MOD_KIND_OFDM);
}
ZR_API int32_t mod_config_awgn(DeviceContext** device, const AwgnParams* in, AwgnParams* out) {
  return config_kind(device, in, out, &ModulationSession::awgn, ZR_MOD_KIND_AWGN);
}

// output and output_size are untyped pointers forwarded unchanged; this layer checks neither them
// nor count.
ZR_API int32_t mod_generate_stream(DeviceContext** device, int32_t count, void* output,
                                   void* output_size, double* rate) {
  return zr::api::call(device, [&](DeviceContext& c) {
    return zr::generate_stream(c, count, output, output_size, rate);
  });
}

}  // extern "C"
