/*
 * Looks up optional min and max bounds for a named limit in the limits file and clamps a double or
 * float into them in place. It returns ZR_CLAMPED when the value moved and ZR_OK otherwise. For
 * float callers, the double bounds are first narrowed through to_float_bound.
 */
#include "device/limit_clamp.hpp"

#include <locale.h>

#include <array>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "calfile/limits_file.hpp"
#include "zr_api.h"

namespace zr {
namespace {

// The limits file uses '.' whatever locale the host program has set.
locale_t c_locale() {
  // Created once on first use and kept for the life of the process.
  static const locale_t kLocale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  return kLocale;
}

std::optional<double> lookup(const char* section, const char* key) {
  std::array<char, kIniValueSize> text{};
  if (ini_get(section, key, text) != kIniFound) return std::nullopt;
  // Text that does not parse as a number converts to 0.0 instead of failing the lookup.
  return ::strtod_l(text.data(), nullptr, c_locale());
}

// A double bound outside the float range becomes an infinity rather than an undefined conversion.
float to_float_bound(double bound) {
  if (bound > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (bound < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(bound);
}

template <typename T>
std::int32_t clamp(T& value, std::optional<T> min, std::optional<T> max) {
  // NaN compares false with both bounds, so it passes unchanged with ZR_OK.
  if (std::isnan(value)) return ZR_OK;
  // The minimum is tested first, so a value below it never reaches the maximum test.
  if (min && value < *min) {
    value = *min;
    return ZR_CLAMPED;
  }
  if (max && value > *max) {
    value = *max;
    return ZR_CLAMPED;
  }
  return ZR_OK;
}

}  // namespace

// The key names an ini section whose min and max entries supply the bounds; an absent entry leaves
// that side unbounded.
LimitBounds read_limit(const char* key) { return {lookup(key, "min"), lookup(key, "max")}; }

std::int32_t clamp_to_limit(const char* key, double& value) {
  const LimitBounds bounds = read_limit(key);
  return clamp(value, bounds.min, bounds.max);
}

std::int32_t clamp_to_limit(const char* key, float& value) {
  const LimitBounds bounds = read_limit(key);
  std::optional<float> min;
  std::optional<float> max;
  if (bounds.min) min = to_float_bound(*bounds.min);
  if (bounds.max) max = to_float_bound(*bounds.max);
  return clamp(value, min, max);
}

}  // namespace zr
