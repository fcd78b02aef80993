// Delivery into the caller's buffer: the vectorised scaling must round exactly as lrint does, on
// every length (the tail after the last full block included), and a render that produced an
// infinite or NaN value must be refused rather than scaled into garbage.
#include "waveform/iq_output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace zr::wave {
namespace {

TEST(IqOutput, ScalesToFullRangeRoundingLikeLrintOnEveryLength) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  for (const std::size_t length : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 1000u, 1003u}) {
    SCOPED_TRACE(length);
    std::vector<Iq> wave(length);
    for (Iq& v : wave) v = Iq(value(random), value(random));
    wave[length / 2] = Iq(-3.5f, 0.25f);  // the peak, negative
    std::vector<std::int16_t> out(2 * length + 2, 0x5A5A);
    write_full_scale(wave, out.data());
    const float scale = static_cast<float>(32767.0 / 3.5f);
    for (std::size_t i = 0; i < length; ++i) {
      ASSERT_EQ(out[2 * i], std::lrint(wave[i].real() * scale)) << i;
      ASSERT_EQ(out[2 * i + 1], std::lrint(wave[i].imag() * scale)) << i;
    }
    EXPECT_EQ(out[2 * (length / 2)], -32767);
    EXPECT_EQ(out[2 * length], 0x5A5A);  // nothing written past the samples
    EXPECT_EQ(out[2 * length + 1], 0x5A5A);
  }
}

TEST(IqOutput, SilenceStaysZero) {
  std::vector<Iq> wave(9, Iq(0.0f, -0.0f));
  std::vector<std::int16_t> out(18, 7);
  write_full_scale(wave, out.data());
  for (const std::int16_t v : out) EXPECT_EQ(v, 0);
}

TEST(IqOutput, NonFiniteRenderIsRefusedAndTheBufferLeftAlone) {
  for (const float bad :
       {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN()}) {
    for (const std::size_t where : {0u, 5u, 10u}) {
      const Waveform wave{GSW_OK, 11, [=](std::span<Iq> out) {
                            for (Iq& v : out) v = Iq(0.5f, 0.5f);
                            out[where] = Iq(0.5f, bad);
                          }};
      std::vector<std::int16_t> out(22, 3);
      std::uint64_t count = 11;
      EXPECT_EQ(deliver(wave, out.data(), &count), GSW_INVALID) << where;
      for (const std::int16_t v : out) EXPECT_EQ(v, 3);
    }
  }
}

}  // namespace
}  // namespace zr::wave
