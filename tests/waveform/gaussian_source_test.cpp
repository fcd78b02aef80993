// The noise kind's normal values: the time samples of band-limited noise are Gaussian whatever the
// bins hold (each is a sum of many bins), so the source is checked on its own, against the
// normal distribution function.
#include "waveform/gaussian_source.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zr::wave {
namespace {

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(GaussianSource, FollowsTheNormalDistributionIncludingWedgesAndTail) {
  constexpr int kDraws = 4'000'000;
  constexpr double kLow = -4.5, kWidth = 0.125;
  constexpr int kBins = 72;  // -4.5 .. 4.5
  std::vector<double> counts(kBins, 0.0);
  double m1 = 0, m2 = 0, m4 = 0, beyond_base = 0;
  GaussianSource source(0x1234'5678'9ABC'DEF0ull);
  for (int i = 0; i < kDraws; ++i) {
    const double x = source.next();
    m1 += x;
    m2 += x * x;
    m4 += x * x * x * x;
    beyond_base += std::fabs(x) > 3.442619855899;
    const int b = static_cast<int>(std::floor((x - kLow) / kWidth));
    if (b >= 0 && b < kBins) counts[static_cast<std::size_t>(b)] += 1;
  }
  m1 /= kDraws;
  m2 /= kDraws;
  m4 /= kDraws;
  EXPECT_NEAR(m1, 0.0, 0.003);
  EXPECT_NEAR(m2, 1.0, 0.003);
  EXPECT_NEAR(m4 / (m2 * m2), 3.0, 0.02);
  // The tail beyond the base layer comes from its own path.
  const double tail = 2.0 * (1.0 - normal_cdf(3.442619855899));
  EXPECT_NEAR(beyond_base / kDraws / tail, 1.0, 0.06);
  // Every bin with enough expected draws within 4 standard errors of its expectation: a wrong
  // layer table shows as a step in the histogram.
  for (int b = 0; b < kBins; ++b) {
    const double lo = kLow + b * kWidth;
    const double expected = kDraws * (normal_cdf(lo + kWidth) - normal_cdf(lo));
    if (expected < 100) continue;
    EXPECT_NEAR(counts[static_cast<std::size_t>(b)], expected, 4.0 * std::sqrt(expected))
        << "bin starting at " << lo;
  }
}

TEST(GaussianSource, SameSeedSameValuesOtherSeedOtherValues) {
  GaussianSource a(7), b(7), c(8);
  int differing = 0;
  for (int i = 0; i < 1000; ++i) {
    const float va = a.next();
    EXPECT_EQ(va, b.next());
    differing += va != c.next();
  }
  EXPECT_GT(differing, 990);
}

}  // namespace
}  // namespace zr::wave
