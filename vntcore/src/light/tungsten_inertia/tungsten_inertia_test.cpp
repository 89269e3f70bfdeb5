/*
 * Compares single steps with the closed formulas and the batch form with single steps. The cases
 * cover held and disabled fixtures, heating and cooling rates, both snaps, the limits of the
 * temperature settings and the layout of the batch result. Exact comparison is used where a value
 * is passed through or snapped, a small tolerance where it is computed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tungsten_inertia/tungsten_inertia.hpp"

namespace {

using namespace vntcore::tungsten_inertia;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The time step comes before the two temperatures, unlike in the tested function, so that those
// can be left at their defaults.
TungstenStep step(double state, double target, std::uint8_t flags, double mass, double dt,
                  double base = 3200, double glow = 1850) {
  return tungsten_inertia_step(state, target, flags, mass, base, glow, dt);
}

TEST(TungstenInertia, NoTimeStepOrDisabled) {
  for (double dt : {0.0, kNaN, -0.1, kInf}) {
    EXPECT_EQ(step(0.4, 1.0, 1, 320, dt).level, 0.4);
    // The target of 0 is ignored without a time step; the state is merely limited to 1.
    EXPECT_EQ(step(1.7, 0.0, 1, 320, dt).level, 1.0);
    EXPECT_EQ(step(kNaN, 0.0, 1, 320, dt).level, 0.0);
    // Flags 0 disable the lag, so the target is reached although no time passes.
    EXPECT_EQ(step(0.4, 0.8, 0, 320, dt).level, 0.8);
  }
  // Flags 2 ask for warm shift without the enable bit, which gives no temperature either.
  for (std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{2}}) {
    const TungstenStep s = step(0.1, 1.5, flags, 320, 0.04);
    EXPECT_EQ(s.level, 1.0);
    EXPECT_TRUE(std::isnan(s.kelvin));
    EXPECT_EQ(step(0.9, -2.0, flags, 320, 0.04).level, 0.0);
  }
}

TEST(TungstenInertia, HeatingAndCooling) {
  EXPECT_NEAR(step(0, 1, 1, 320, 0.04).level, 1 - std::exp(-0.04 / 0.0896), 1e-15);
  EXPECT_NEAR(step(0, 1, 1, 320, 0.04).level, 0.360, 5e-4);
  // Cooling from full leaves the time constant at 0.32 s, and 0.04 / 0.32 = 0.125.
  EXPECT_NEAR(step(1, 0, 1, 320, 0.04).level, std::exp(-0.125), 1e-15);
  EXPECT_NEAR(step(1, 0, 1, 10, 0.04).level, std::exp(-1.0), 1e-15);           // raised to 40 ms
  EXPECT_NEAR(step(1, 0, 1, 5000, 0.04).level, std::exp(-0.04 / 1.5), 1e-15);  // lowered to 1500 ms
  EXPECT_NEAR(step(1, 0, 1, kNaN, 0.04).level, std::exp(-0.125), 1e-15);       // 320 ms default
  // A dim filament cools more slowly: tau x (1 + 0.35 x (1 - state)).
  EXPECT_NEAR(step(0.5, 0, 1, 320, 0.04).level, 0.5 * std::exp(-0.04 / (0.32 * 1.175)), 1e-15);
  // Fast heating floor: 0.28 x 40 ms is raised to 15 ms.
  EXPECT_NEAR(step(0, 1, 1, 40, 0.01).level, 1 - std::exp(-0.01 / 0.015), 1e-15);
}

TEST(TungstenInertia, Snaps) {
  // After 1 s at about 0.054 s the level is near 1e-11, far below the epsilon, so it becomes 0 and
  // loses its temperature.
  const TungstenStep dark = step(0.001, 0, 3, 40, 1.0);
  EXPECT_EQ(dark.level, 0.0);
  EXPECT_TRUE(std::isnan(dark.kelvin));
  // The gap of 5e-7 is under the 1e-6 tolerance, so the goal is taken from below and, on the next
  // line, from above.
  EXPECT_EQ(step(0.4999995, 0.5, 1, 320, 0.001).level, 0.5);
  EXPECT_EQ(step(0.5000005, 0.5, 1, 320, 0.001).level, 0.5);
}

TEST(TungstenInertia, WarmShift) {
  EXPECT_NEAR(step(1, 1, 3, 320, 0.04).kelvin, 3200.0, 1e-9);
  EXPECT_NEAR(step(0.5, 0.5, 3, 320, 0.04).kelvin, 1850 + 1350 * std::pow(0.5, 0.38), 1e-9);
  EXPECT_NEAR(step(0.5, 0.5, 3, 320, 0.04).kelvin, 2887.4, 0.05);
  EXPECT_TRUE(std::isnan(step(0.0004, 0.0004, 3, 320, 0).kelvin));
  EXPECT_TRUE(std::isnan(step(1, 1, 1, 320, 0.04).kelvin));  // warm shift off
  // Bounds and defaults of the two temperatures, at level 1 (base) and near 0.
  EXPECT_NEAR(step(1, 1, 3, 320, 0, 10000, 1850).kelvin, 6500, 1e-9);
  EXPECT_NEAR(step(1, 1, 3, 320, 0, 1000, 1850).kelvin, 2200, 1e-9);
  EXPECT_NEAR(step(1, 1, 3, 320, 0, kNaN, kNaN).kelvin, 3200, 1e-9);
  // Just above the cut-off of 0.0005, so a temperature exists; f is about 0.07, which leaves the
  // glow value dominant.
  const double low = 0.001;
  const double f = std::pow(low, 0.38);
  EXPECT_NEAR(step(low, low, 3, 320, 0, 3200, 1000).kelvin, 1500 + 1700 * f, 1e-9);
  // A glow above the base is lowered to it, and the curve is then flat at 3200 K.
  EXPECT_NEAR(step(low, low, 3, 320, 0, 3200, 5000).kelvin, 3200, 1e-9);
  EXPECT_NEAR(step(low, low, 3, 320, 0, kNaN, kNaN).kelvin, 1850 + 1350 * f, 1e-9);
  EXPECT_NEAR(step(low, low, 3, 320, 0, 2200, kNaN).kelvin, 1850 + 350 * f, 1e-9);
  // Flags 0xFF behave as 3.
  EXPECT_EQ(step(0, 1, 0xFF, 320, 0.04).level, step(0, 1, 3, 320, 0.04).level);
  EXPECT_EQ(step(0, 1, 0xFF, 320, 0.04).kelvin, step(0, 1, 3, 320, 0.04).kelvin);
}

TEST(TungstenInertia, BatchUsesTheShortestList) {
  // Two flags against three entries elsewhere: the third fixture is dropped, and the four results
  // are two levels, then two temperatures.
  const std::vector<std::uint8_t> flags = {3, 0};
  const std::vector<double> out =
      tungsten_inertia_step_batch({0, 0.2, 0.9}, {1, 0.7, 0}, flags, {320, 320, 320},
                                  {3200, 3200, 3200}, {1850, 1850, 1850}, 0.04);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], step(0, 1, 3, 320, 0.04).level);
  // The second fixture is disabled, so it stands at its target and its temperature in out[3] is
  // NaN.
  EXPECT_EQ(out[1], 0.7);
  EXPECT_EQ(out[2], step(0, 1, 3, 320, 0.04).kelvin);
  EXPECT_TRUE(std::isnan(out[3]));
  // One empty list is enough to make the whole result empty.
  EXPECT_TRUE(tungsten_inertia_step_batch({}, {1}, flags, {1}, {1}, {1}, 0.04).empty());
}

}  // namespace
