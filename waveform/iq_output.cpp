#include "waveform/iq_output.hpp"

#include <bit>
#include <cmath>

#include "waveform/aligned_buffer.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zr::wave {
namespace {

constexpr double kFullScale = 32767.0;
constexpr std::int32_t kMagnitudeMask = 0x7FFF'FFFF;
constexpr std::int32_t kInfinityBits = 0x7F80'0000;

// The largest |I| or |Q| as float bits. Finite non-negative floats order like their bit
// patterns, so the reduction runs on integers (sign bit cleared) and a value at or above the bits
// of infinity reveals an infinite or NaN sample in the same pass.
std::int32_t peak_magnitude_bits(std::span<const Iq> waveform) {
  const auto* values = reinterpret_cast<const float*>(waveform.data());
  const std::size_t count = 2 * waveform.size();
  std::int32_t peak = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(kMagnitudeMask);
  __m128i peaks = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    const __m128i bits = _mm_and_si128(_mm_castps_si128(_mm_loadu_ps(values + i)), mask);
    const __m128i greater = _mm_cmpgt_epi32(bits, peaks);
    peaks = _mm_or_si128(_mm_and_si128(greater, bits), _mm_andnot_si128(greater, peaks));
  }
  alignas(16) std::int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), peaks);
  for (const std::int32_t lane : lanes) peak = lane > peak ? lane : peak;
#endif
  for (; i < count; ++i) {
    const std::int32_t bits = std::bit_cast<std::int32_t>(values[i]) & kMagnitudeMask;
    peak = bits > peak ? bits : peak;
  }
  return peak;
}

// Writes waveform scaled by 32767 / peak, where peak is its largest |I| or |Q| as float bits.
void write_scaled(std::span<const Iq> waveform, std::int32_t peak_bits, std::int16_t* out) {
  const float peak = std::bit_cast<float>(peak_bits);
  // In float the product may land a hair above 32767 but never reaches 32767.5.
  const float scale = peak > 0.0f ? static_cast<float>(kFullScale / peak) : 0.0f;
  const auto* values = reinterpret_cast<const float*>(waveform.data());
  const std::size_t count = 2 * waveform.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Round to nearest even, as lrint does in the default rounding mode; the pack saturates,
  // which the bound above never needs.
  const __m128 factor = _mm_set1_ps(scale);
  for (; i + 8 <= count; i += 8) {
    const __m128i low = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(values + i), factor));
    const __m128i high = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(values + i + 4), factor));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(low, high));
  }
#endif
  for (; i < count; ++i) out[i] = static_cast<std::int16_t>(std::lrint(values[i] * scale));
}

}  // namespace

void write_full_scale(std::span<const Iq> waveform, std::int16_t* out) {
  write_scaled(waveform, peak_magnitude_bits(waveform), out);
}

std::int32_t deliver(const Waveform& waveform, void* samples, void* sample_count) {
  if (waveform.status != GSW_OK) return waveform.status;
  if (waveform.length == 0 || waveform.length > GSW_MAX_SAMPLES) return GSW_INVALID;
  auto* count = static_cast<std::uint64_t*>(sample_count);
  if (samples == nullptr) {
    *count = waveform.length;
    return GSW_OK;
  }
  if (*count < waveform.length) {
    *count = waveform.length;
    return GSW_TOO_SMALL;
  }
  // Every renderer writes each of its `length` samples, so the buffer needs no clearing.
  AlignedIqBuffer buffer(waveform.length, AlignedIqBuffer::Fill::kLeave);
  waveform.render(buffer.span());
  const std::int32_t peak_bits = peak_magnitude_bits(buffer.span());
  if (peak_bits >= kInfinityBits) return GSW_INVALID;
  write_scaled(buffer.span(), peak_bits, static_cast<std::int16_t*>(samples));
  *count = waveform.length;
  return GSW_OK;
}

}  // namespace zr::wave
