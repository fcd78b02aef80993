/*
 * Picks the sample rate for each waveform kind and estimates how many samples that rate will
 * produce, so a request can be checked against the budget before the library is called. Several
 * kinds search for a rate that is a whole multiple of a step, so that each period of the signal
 * spans a whole number of samples. The step comes from the record's frequencies, or from rational
 * approximations of its times and widths. The search takes the largest such multiple that is at
 * most the maximum rate and falls back to the maximum when none fits. The per-kind budget
 * estimates combine the rate with the record's durations, periods or symbol counts.
 */
#include "modulation/sample_rate.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "modulation/mod_config.hpp"
#include "waveform/gen_signal_wave.h"

namespace zr {
namespace {

// Absolute tolerance when a fitted multiple is compared against a lower bound, so rounding error
// does not reject a multiple that lands exactly on it.
constexpr double kFitSlack = 1e-9;
constexpr double kRationalTolerance = 1e-12;
constexpr double kMaxDenominator = 1e9;
constexpr double kLongPeriod = 0.25;   // pulse periods above this play at kLongPeriodRate
constexpr double kLongPeriodRate = 1e7;
constexpr double kSingleToneRate = 1e8;
// The searches below accept at their first or second try for any corrected record; the cap only
// ends them for values where subtracting a step no longer changes a huge multiplier.
constexpr int kMaxFitTries = 64;

// Clamps into the closed range from the minimum to the maximum sample rate; a NaN fails both tests
// and is returned unchanged.
double limited_rate(double rate) {
  if (rate < kMinSampleRate) return kMinSampleRate;
  if (rate > kMaxSampleRate) return kMaxSampleRate;
  return rate;
}

// The largest whole multiple of step that is at most the maximum rate, if it reaches low.
std::optional<double> fit_step(std::uint64_t step, double low) {
  // A zero step has no multiples to offer.
  if (step == 0) return std::nullopt;
  const double multiple = std::floor(kMaxSampleRate / static_cast<double>(step)) *
                          static_cast<double>(step);
  // The floor is zero when the step alone exceeds the maximum rate, and the result is refused when
  // the multiple falls below low.
  if (multiple <= 0.0 || multiple < low - kFitSlack) return std::nullopt;
  return multiple;
}

// A zero input gives 0 rather than a failure. Dividing a by the gcd before multiplying means only
// a true lcm above 64 bits overflows; lcm(4, 6) is 4/2*6 = 12.
std::optional<std::uint64_t> checked_lcm(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return std::uint64_t{0};
  std::uint64_t result = 0;
  if (__builtin_mul_overflow(a / std::gcd(a, b), b, &result)) return std::nullopt;
  return result;
}

// Truncated toward zero; NaN fails both comparisons and so is over budget.
bool below_budget(double estimate) { return std::trunc(estimate) < kSampleBudget; }
// The pulse, sweep, OFDM and AWGN estimates may equal the budget; the other kinds must stay
// strictly below it.
bool at_most_budget(double estimate) { return std::trunc(estimate) <= kSampleBudget; }

// The order is capped at 1023 so that 2 to that power stays a finite double; order 5 gives 31
// chips.
double chips_per_symbol(std::uint32_t spread_order) {
  return std::ldexp(1.0, static_cast<int>(std::min<std::uint32_t>(spread_order, 1023))) - 1.0;
}

}  // namespace

// NaN and magnitudes of 1e15 or more give 0/1.
Fraction rational_approximation(double value) {
  // Far outside what the rates need; keeps the integer conversions defined.
  if (!(std::fabs(value) < 1e15)) return {0, 1};
  const double whole = std::trunc(value);
  // Values within 1e-12 of a whole number return it over 1 without running the expansion.
  if (std::fabs(value - whole) < kRationalTolerance) {
    return {static_cast<std::int64_t>(whole), 1};
  }
  // Convergents h/k of the continued fraction of value.
  double h_prev = 1.0, h_prev2 = 0.0, k_prev = 0.0, k_prev2 = 1.0;
  std::optional<Fraction> best;
  double x = value;
  for (int term = 0; term < 64; ++term) {
    const double a = std::floor(x);
    const double h = a * h_prev + h_prev2;
    const double k = a * k_prev + k_prev2;
    // The last convergent whose denominator is within the limit is the one that is kept.
    if (k > kMaxDenominator) break;
    best = Fraction{static_cast<std::int64_t>(h), static_cast<std::int64_t>(k)};
    h_prev2 = h_prev;
    h_prev = h;
    k_prev2 = k_prev;
    k_prev = k;
    const double remainder = x - a;
    if (remainder < kRationalTolerance || std::fabs(value - h / k) < kRationalTolerance) break;
    x = 1.0 / remainder;
  }
  Fraction result = best.value_or(
      Fraction{static_cast<std::int64_t>(std::llround(value * kMaxDenominator)),
               static_cast<std::int64_t>(kMaxDenominator)});
  // Keeps the invariant that the sign sits in the numerator.
  if (result.denominator < 0) {
    result.numerator = -result.numerator;
    result.denominator = -result.denominator;
  }
  // std::gcd uses magnitudes, so a negative numerator reduces too.
  const std::int64_t divisor = std::gcd(result.numerator, result.denominator);
  if (divisor > 1) {
    result.numerator /= divisor;
    result.denominator /= divisor;
  }
  return result;
}

// Binary codes and any code not listed count as 2 symbols.
std::uint32_t symbol_alphabet(std::uint32_t modulation) {
  switch (modulation) {
    case kModulationQpsk:
    case kModulationDqpsk:
    case kModulationPi4Dqpsk:
    case kModulationQam4:
    case kModulationFsk4:
    case kModulationAsk4:
      return 4;
    case kModulationPsk8:
    case kModulationD8psk:
    case kModulationFsk8:
    case kModulationAsk8:
    case kModulationApsk8:
      return 8;
    case kModulationQam16:
    case kModulationApsk16:
    case kModulationFsk16:
    case kModulationAsk16:
      return 16;
    case kModulationQam64:
      return 64;
    case kModulationQam256:
      return 256;
    case kModulationQam1024:
      return 1024;
    default: return 2;
  }
}

// Kinds with a deviation use the symbol rate and deviation after adjust_deviation_rate has changed
// them. If both are left as 1e5 and 5e4 with oversampling 8, the result is max(4*(5e4+1e5), 8e5) =
// 8e5. Results at or below the threshold constant, and NaN, give the minimum rate; larger ones are
// only capped from above.
double sample_rate(const DigitalRecord& r) {
  if (carries_deviation(r.modulation)) {
    double rate = r.symbol_rate;
    double deviation = r.deviation;
    adjust_deviation_rate(rate, deviation);
    const double wanted = std::max(4.0 * (std::min(15.0 * rate, deviation) + rate),
                                   static_cast<double>(r.oversampling) * rate);
    if (!(wanted > 195312.500000001)) return kMinSampleRate;
    return std::min(wanted, kMaxSampleRate);
  }
  return limited_rate(static_cast<double>(r.oversampling) * r.symbol_rate);
}

// The rate is a multiple of four times the modulation frequency. A non-positive or NaN frequency,
// or no multiple within range after the tries, gives the maximum rate.
double sample_rate(const AmRecord& r) {
  if (!(r.mod_frequency > 0.0)) return kMaxSampleRate;
  const double step = 4.0 * r.mod_frequency;
  double n = std::floor(kMaxSampleRate / step);
  for (int tries = 0; n > 0.0 && tries < kMaxFitTries; ++tries, n -= 1.0) {
    const double rate = n * step;
    if (rate + kFitSlack < kMinSampleRate) break;
    if (rate >= kMinSampleRate && rate <= kMaxSampleRate) return rate;
  }
  return kMaxSampleRate;
}

// The rate is an even multiple of the modulation frequency, at least 6 times that frequency and
// above Carson's bandwidth 2(f + deviation). The search stops once the rate drops under the
// minimum or under that bandwidth, and then falls back to the clamped bandwidth.
double sample_rate(const FmRecord& r) {
  const double f = r.mod_frequency;
  if (!(f > 0.0)) return kMaxSampleRate;
  const double carson = 2.0 * (f + r.deviation);
  double n = std::floor(kMaxSampleRate / f);
  // Makes the starting multiplier even so that the steps of 2 keep it even.
  if (std::fmod(n, 2.0) != 0.0) n -= 1.0;
  for (int tries = 0; n >= 6.0 && tries < kMaxFitTries; ++tries, n -= 2.0) {
    const double rate = n * f;
    if (rate + kFitSlack < kMinSampleRate || rate <= carson) break;
    if (rate >= kMinSampleRate && rate <= kMaxSampleRate) return rate;
  }
  return limited_rate(carson);
}

// The result is not clamped; 4 samples per chip at 1e3 symbols with order 5 gives 4*1e3*31 =
// 124000.
double sample_rate(const DsssRecord& r) {
  return static_cast<double>(r.samples_per_chip) * r.symbol_rate *
         chips_per_symbol(r.spread_order);
}

double sample_rate(const PulseRecord& r) {
  if (!(r.width > 0.0) || !(r.period > 0.0)) return kMaxSampleRate;
  // Long periods skip the fitting.
  if (r.period > kLongPeriod) return kLongPeriodRate;
  const Fraction width = rational_approximation(r.width);
  const Fraction period = rational_approximation(r.period);
  const auto qw = static_cast<std::uint64_t>(width.denominator);
  const auto qt = static_cast<std::uint64_t>(period.denominator);
  const auto pt = static_cast<std::uint64_t>(std::llabs(period.numerator));
  // A step of 8*qt/gcd(pt, 8) makes rate*period = m*8*pt/gcd, a whole multiple of 8 samples per
  // period; qw in the lcm makes the width whole too. For width 1e-6 and period 1e-5 the step is
  // lcm(1e6, 1e5, 8e5) = 4e6.
  const std::uint64_t eighths = 8 * qt / std::gcd(pt, std::uint64_t{8});
  const auto both = checked_lcm(qw, qt);
  // An lcm that overflows 64 bits falls back to the maximum rate.
  if (!both) return kMaxSampleRate;
  const auto step = checked_lcm(*both, eighths);
  if (!step) return kMaxSampleRate;
  return fit_step(*step, kMinSampleRate).value_or(kMaxSampleRate);
}

// Five tones spaced 1e3 apart give 8*4*1e3 = 32000. With one tone or none the product is not
// positive, and the fixed single-tone rate is used.
double sample_rate(const MultitoneRecord& r) {
  const double rate = 8.0 * (static_cast<double>(r.tones) - 1.0) * r.spacing;
  return rate > 0.0 ? rate : kSingleToneRate;
}

// The rate is eight times the swept width, not clamped.
double sample_rate(const StepSweepRecord& r) { return 8.0 * (r.stop - r.start); }

double sample_rate(const RampSweepRecord& r) {
  if (!(r.span > 0.0) || !(r.sweep_time > 0.0)) return kMaxSampleRate;
  const Fraction time = rational_approximation(r.sweep_time);
  const auto p = static_cast<std::uint64_t>(std::llabs(time.numerator));
  const auto q = static_cast<std::uint64_t>(time.denominator);
  // The reduced denominator of the sweep time makes rate*sweep_time whole; 0.001 gives 1/1000 and
  // a step of 1000.
  const std::uint64_t step = std::max<std::uint64_t>(q / std::gcd(p, q), 1);
  // The rate must be at least 1.25 times the span. When that exceeds the maximum, the maximum is
  // returned unfitted.
  const double low = std::max(1.25 * r.span, kMinSampleRate);
  if (low > kMaxSampleRate) return kMaxSampleRate;
  return fit_step(step, low).value_or(kMaxSampleRate);
}

double sample_rate(const AwgnRecord& r) { return limited_rate(1.25 * r.bandwidth); }

// For QPSK (2 bits), count 1000, rate 8e5 and symbol rate 1e5 the estimate is 2*1000*8 = 16000.
bool within_budget(const DigitalRecord& r, double rate, std::int32_t count) {
  const double bits = std::log2(static_cast<double>(symbol_alphabet(r.modulation)));
  return below_budget(bits * count * rate / r.symbol_rate);
}
bool within_budget(const AmRecord& r, double rate) {
  // The estimate covers 1000 periods of the modulation frequency.
  return below_budget(rate * 1000.0 / r.mod_frequency);
}
bool within_budget(const FmRecord& r, double rate) {
  return below_budget(rate / r.mod_frequency);
}
bool within_budget(const DsssRecord& r, double rate, std::int32_t count) {
  const double bits = std::log2(static_cast<double>(symbol_alphabet(r.modulation)));
  return below_budget(bits * count * rate / r.symbol_rate * chips_per_symbol(r.spread_order));
}
bool within_budget(const PulseRecord& r, double rate) { return at_most_budget(rate * r.period); }
bool within_budget(const MultitoneRecord& r, double rate) {
  // With an even tone count the spacing is halved, which doubles the estimate.
  const double spacing = r.tones % 2 != 0 ? r.spacing : r.spacing / 2.0;
  return below_budget(rate / spacing * static_cast<double>(r.tones));
}
bool within_budget(const StepSweepRecord& r, double rate) {
  return at_most_budget(r.dwell * rate * static_cast<double>(r.points));
}
bool within_budget(const RampSweepRecord& r, double rate) {
  return at_most_budget(rate * r.sweep_time);
}
// The rate plays no part; only size times symbols is counted.
bool within_budget(const OfdmRecord& r) {
  return at_most_budget(static_cast<double>(r.size) * static_cast<double>(r.symbols));
}
bool within_budget(const AwgnRecord& r, double rate) { return at_most_budget(r.duration * rate); }

}  // namespace zr
