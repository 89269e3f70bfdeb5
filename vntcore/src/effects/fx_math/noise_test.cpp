#include "fx_math/noise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vntcore::fx_math {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FxNoise, NonFiniteZeroAndHugeInputsGiveZero) {
  // Beyond 2^62 / 1.618 every octave is clamped to a whole cell (f = 0) or
  // overflows to infinity, so nothing is left.
  const double xs[] = {kNaN, kInf, -kInf, 0.0, 1e308, -1e308, 1e300, -0x1p62, 0x1p63};
  for (std::uint64_t seed : {0ULL, 1ULL, 0xFFFFFFFFFFFFFFFFULL})
    for (double x : xs) EXPECT_EQ(fx_noise_layered(x, seed), 0.0) << x << " seed " << seed;
}

TEST(FxNoise, IntegerInputsLeaveOnlyTheScaledOctaves) {
  // At a whole x the first octave vanishes (f = 0); the octaves at 1.618 x and
  // 2.718 x sit between lattice points and still contribute.
  int nonzero = 0;
  for (double x = -50.0; x <= 50.0; x += 1.0) {
    const double v = fx_noise_layered(x, 99);
    EXPECT_LE(std::fabs(v), 0.28 + 0.14) << x;
    nonzero += v != 0.0;
  }
  EXPECT_GT(nonzero, 90);
}

TEST(FxNoise, BoundedDeterministicAndSmooth) {
  double prev = fx_noise_layered(-20.0, 42);
  double prev_slope = 0.0;
  double largest = 0.0;
  const double h = 1e-4;
  for (double x = -20.0 + h; x < 20.0; x += h) {
    const double v = fx_noise_layered(x, 42);
    ASSERT_GE(v, -1.0);
    ASSERT_LE(v, 1.0);
    ASSERT_EQ(v, fx_noise_layered(x, 42));
    const double slope = (v - prev) / h;
    // Continuous with a continuous first derivative: neighbouring difference
    // quotients stay close.
    if (x > -20.0 + 2 * h) {
      ASSERT_LT(std::fabs(slope - prev_slope), 0.05) << x;
    }
    largest = std::fmax(largest, std::fabs(v));
    prev = v;
    prev_slope = slope;
  }
  EXPECT_GT(largest, 0.2);  // not a flat line
}

TEST(FxNoise, SeedsDifferingInOneBitGiveUnrelatedCurves) {
  int differ = 0;
  double dot = 0.0, na = 0.0, nb = 0.0;
  for (double x = 0.05; x < 200.0; x += 0.37) {
    const double a = fx_noise_layered(x, 0x10);
    const double b = fx_noise_layered(x, 0x11);
    differ += a != b;
    dot += a * b;
    na += a * a;
    nb += b * b;
  }
  EXPECT_GT(differ, 500);
  EXPECT_LT(std::fabs(dot / std::sqrt(na * nb)), 0.3);
}

TEST(FxNoise, OnlyTheFirstOctaveSurvivesWhenTheOthersOverflow) {
  // 1.618 x and 2.718 x overflow to infinity; x itself is clamped to 2^62
  // where f is 0, so the first octave is 0 too.
  EXPECT_EQ(fx_noise_layered(1.7e308, 3), 0.0);
  // Below the clamp, a fractional x keeps every octave finite.
  EXPECT_NE(fx_noise_layered(12.345, 3), 0.0);
}

}  // namespace
}  // namespace vntcore::fx_math
