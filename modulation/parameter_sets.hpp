#pragma once
// The init and config calls on a context's parameter sets: defaults made the accepted set, and a
// corrected copy of the caller's record made the pending one of the current kind.
#include <cstdint>

#include "device/device_context.hpp"
#include "modulation/record_from_params.hpp"
#include "modulation/mod_config.hpp"
#include "modulation/modulation_session.hpp"
#include "zr_api.h"

namespace zr {

template <typename Params, typename Record>
using SetsMember = ParameterSets<Params, Record> ModulationSession::*;

// defaults become the kind's accepted set with count, unless the binding has failed for good.
// ZR_OK or the permanent failure.
template <typename Params, typename Record>
std::int32_t accept_defaults(DeviceContext& context, SetsMember<Params, Record> member,
                             const Params& defaults, std::int32_t count) {
  ModulationSession& session = session_of(context);
  if (is_permanent_failure(session.status)) return session.status;
  (session.*member).accepted = library_record(defaults);
  (session.*member).accepted_count = count;
  return ZR_OK;
}

// The OFDM defaults around the accepted set's own ofdm_value, which is kept.
inline std::int32_t accept_ofdm_defaults(DeviceContext& context) {
  ModulationSession& session = session_of(context);
  if (is_permanent_failure(session.status)) return session.status;
  session.ofdm.accepted = library_record(default_ofdm(session.ofdm.accepted.ofdm_value));
  return ZR_OK;
}

// Copies *in to *out corrected, stores it as the kind's pending set and makes kind current.
// ZR_OK, the permanent failure, or ZR_MOD_NULL_ARGUMENT (nothing done).
template <typename Params, typename Record>
std::int32_t config_kind(DeviceContext& context, const Params* in, Params* out,
                         SetsMember<Params, Record> member, std::int16_t kind) {
  ModulationSession& session = session_of(context);
  if (is_permanent_failure(session.status)) return session.status;
  if (in == nullptr || out == nullptr) return ZR_MOD_NULL_ARGUMENT;
  Params corrected = *in;
  correct(corrected);
  session.kind = kind;
  session.status = ZR_OK;
  *out = corrected;
  (session.*member).pending = corrected;
  return ZR_OK;
}

}  // namespace zr
