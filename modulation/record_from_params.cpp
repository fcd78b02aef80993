/*
 * Turns each kind's corrected caller record into the waveform library's record, field by field in
 * the order the library record declares them. Most fields are copied as they are. Signed counts
 * and options are reinterpreted as unsigned 32-bit values, the step sweep's center and span become
 * its two edges, and the OFDM flags become booleans.
 */
#include "modulation/record_from_params.hpp"

namespace zr {
namespace {

// Signed caller fields travel as their 32-bit pattern.
std::uint32_t as_u32(std::int32_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

DigitalRecord library_record(const DigitalModParams& p) {
  // The option, span and oversampling fields are signed in the caller record and go in as their
  // unsigned bit pattern.
  return {p.modulation,          p.symbol_rate,          p.deviation,
          as_u32(p.option_a),    as_u32(p.option_b),     p.filter_type,
          as_u32(p.filter_span), as_u32(p.oversampling), p.filter_factor};
}
AmRecord library_record(const AmParams& p) { return {p.mod_frequency, p.depth, p.am_option}; }
FmRecord library_record(const FmParams& p) { return {p.mod_frequency, p.deviation, p.fm_option}; }
DsssRecord library_record(const DsssParams& p) {
  return {p.symbol_rate,
          p.modulation,
          as_u32(p.spread_order),
          as_u32(p.filter_span),
          as_u32(p.samples_per_chip),
          p.filter_factor,
          as_u32(p.option_b),
          p.filter_type};
}
PulseRecord library_record(const PulseParams& p) { return {p.width, p.period}; }
MultitoneRecord library_record(const MultitoneParams& p) {
  return {p.phase, as_u32(p.tones), p.spacing};
}
StepSweepRecord library_record(const StepSweepParams& p) {
  // The span is split evenly around the center, so center 1e6 with span 2e5 gives a start of 9e5
  // and a stop of 1.1e6.
  return {p.center - p.span / 2.0, p.center + p.span / 2.0, as_u32(p.points), p.dwell};
}
RampSweepRecord library_record(const RampSweepParams& p) {
  return {p.span, p.sub_time, p.sweep_time};
}
OfdmRecord library_record(const OfdmParams& p) {
  // Any nonzero flag value becomes true, so 1 and -1 both mean set.
  return {p.ofdm_value,        as_u32(p.size),      as_u32(p.symbols),
          as_u32(p.edge_low),  as_u32(p.edge_high), as_u32(p.percent_a),
          as_u32(p.percent_b), p.flag_a != 0,       p.option,
          p.flag_b != 0};
}
AwgnRecord library_record(const AwgnParams& p) { return {p.bandwidth, p.duration}; }

}  // namespace zr
