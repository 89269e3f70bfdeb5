/*
 * Checks the waveform and chase kernels, mainly with tables of inputs and hand-worked results that
 * a loop feeds through one kernel. Where a hash makes the value impossible to work out by hand,
 * the tests check properties instead: range, constancy within a step, the number of flashes, the
 * share of steps kept. NaN and infinity appear throughout as inputs, because their replacement
 * values are part of what callers get. The values streamed after an expectation identify the
 * failing row, so a new row should differ in at least one of them.
 */
#include "fx_math/waves.hpp"

#include "fx_math/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vntcore::fx_math {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Absorbs rounding in sines and divisions. Exact comparison is kept for booleans, values passed
// through and results where both sides run the same arithmetic.
constexpr double kEps = 1e-12;
// A plain const may be computed at startup, so std::sqrt need not be constexpr.
const double kS45 = std::sqrt(0.5);  // sin(pi / 4)

TEST(FxWaves, WaveformDuty) {
  struct Row {
    double phase;
    std::int64_t type;
    double duty, expected;
  };
  // Duty 0 is raised to 0.02, so phase 0.01 on the ramp is half way up. On the falling side, phase
  // 0.6 with duty 0.2 is 1 - 0.4 / 0.8 = 0.5. Infinite duties of either sign read 0.5, not the
  // nearest limit, and an infinite phase reads 0, which lies inside the square's lit part.
  const Row rows[] = {
      {0.25, 0, 0.5, 1.0},
      {1.25, 0, kNaN, 1.0},
      {0.1, 0, 0.2, 1.0},
      {0.6, 0, 0.2, 0.0},
      {0.1, 1, 0.2, 0.5},
      {0.6, 1, 0.2, 0.5},
      {0.25, 1, kNaN, 0.5},
      {0.01, 1, 0.0, 0.5},
      {0.25, 2, 0.5, 0.25},
      {0.25, 2, 0.25, std::cbrt(0.25)},
      {0.25, 3, 0.25, 1.0 - std::cbrt(0.25)},
      {0.3, 4, 0.4, 1.0},
      {0.5, 4, 0.4, 0.0},
      {0.25, 7, 0.5, 1.0},  // unknown type reads 0
      {kNaN, 0, 0.5, 0.5},
      {kInf, 0, 0.5, 0.5},
      {-kInf, 0, kNaN, 0.5},
      {kNaN, 1, 0.2, 0.0},
      {-kInf, 4, 0.5, 1.0},
      {0.3, 4, kInf, 1.0},
      {0.3, 4, -kInf, 1.0},
      {0.6, 4, -kInf, 0.0},
      {1e308, 0, kNaN, 0.5},
      {-5e307, 0, 0.5, 0.5},  // 2 pi p overflows: a whole cycle
  };
  for (const Row& r : rows)
    EXPECT_NEAR(fx_waveform_duty(r.phase, r.type, r.duty), r.expected, kEps)
        << r.phase << " " << r.type << " " << r.duty;
  // Type 0 at duty 0.5 is the unit wave of type 0 a quarter cycle later.
  for (double p = -1.0; p < 1.0; p += 0.07)
    EXPECT_NEAR(fx_waveform_duty(p, 0, 0.5), fx_wave_unit(0, p + 0.25), 1e-12) << p;
}

TEST(FxWaves, WaveCosFamily) {
  struct Row {
    std::int64_t type;
    double phase, expected;
  };
  // A non-finite phase reads 0, so the expected value is where each type starts: -1 for saw up, 1
  // for saw down and cosine, 0 for sine. Phase 1.5 giving 2 shows that this kernel does not wrap.
  const Row rows[] = {
      {0, 0.25, 1.0},  {1, 0.5, -1.0},  {2, 0.75, 0.5},   {3, 0.75, -0.5}, {4, 0.25, 0.0},
      {4, 0.5, 1.0},   {4, 0.75, 0.0},  {5, 0.4, 1.0},    {5, 0.6, -1.0},  {2, 1.5, 2.0},
      {99, 0.25, 1.0}, {-1, 0.25, 1.0}, {0, kNaN, 0.0},   {2, kInf, -1.0}, {3, -kInf, 1.0},
      {1, kNaN, 1.0},  {1, 1e308, 1.0}, {0, -1e308, 0.0},  // 2 pi p overflows: a whole cycle
  };
  for (const Row& r : rows)
    EXPECT_NEAR(fx_wave_cos_family(r.type, r.phase), r.expected, kEps) << r.type << " " << r.phase;
  // Stepped hash noise: constant on each 1/977 of the phase, within [-1, 1].
  EXPECT_EQ(fx_wave_cos_family(6, 100.2 / 977.0), fx_wave_cos_family(6, 100.8 / 977.0));
  // Each increment of 0.013 moves almost 13 noise steps on, so consecutive samples come from
  // different steps.
  for (double p = 0.0; p < 1.0; p += 0.013) {
    const double v = fx_wave_cos_family(6, p);
    EXPECT_GE(v, -1.0);
    EXPECT_LE(v, 1.0);
  }
  // Both phases select step 0, so the values are identical.
  EXPECT_EQ(fx_wave_cos_family(6, kNaN), fx_wave_cos_family(6, 0.0));
}

TEST(FxWaves, HueRotation) {
  struct Row {
    double time, rate, offset, depth, centre;
    std::int64_t type;
    double expected;
  };
  // An offset of 90 degrees with depth 0.25 gives 0.5 + 0.25 = 0.75 at time 0. In the last row
  // phase 0.3 * 2 = 0.6 puts the saw at 0.2. A NaN time reads phase 0; the cosine type makes that
  // visible as 1, where a sine would give the centre. Results beyond 0..1 are cut off, not folded
  // back.
  const Row rows[] = {
      {0.25, 1, 0, 0.5, 0.5, 0, 1.0},    {0, 1, 90, 0.25, 0.5, 0, 0.75},
      {0.25, kNaN, 0, 0.5, 0.5, 0, 1.0}, {0.25, kInf, 0, 0.5, 0.5, 0, 1.0},
      {0.25, 1, 0, kNaN, 0.5, 0, 0.5},   {0.25, 1, 0, 0.5, kNaN, 0, 1.0},
      {kNaN, 1, 0, 0.5, 0.5, 1, 1.0},    {0.25, 1, kInf, 0.5, 0.5, 0, 0.5},
      {0.25, 1, 0, 2, 0.8, 0, 1.0},      {0.75, 1, 0, 1, 0.2, 0, 0.0},
      {0.25, 1, 0, 0.5, kInf, 0, 1.0},   {0.3, 2, 0, 0.5, 0.5, 2, 0.5 + 0.5 * 0.2},
  };
  for (const Row& r : rows)
    EXPECT_NEAR(fx_hue_rotation(r.time, r.rate, r.offset, r.depth, r.centre, r.type), r.expected,
                kEps)
        << r.time << " " << r.rate << " " << r.offset << " " << r.depth << " " << r.centre;
}

TEST(FxWaves, PulseDuty) {
  struct Row {
    double phase, duty, curvature, expected;
  };
  // Duty 0 becomes 0.02, so the ramp begins at 0.98 of the half cycle and phase 0.4, at 0.8 of it,
  // still rests at 0. Duty -inf takes the default 1 instead and gives 0.8. Finite curvatures of 5
  // and -5 act as 1 and -1, while infinite ones mean no curve: 0.36, 0.84 and 0.6.
  const Row rows[] = {
      {0.25, kNaN, kNaN, 0.5}, {0.75, 1.0, kNaN, 0.5}, {0.4, 1.0, kNaN, 0.8},
      {0.1, 0.5, kNaN, 0.0},   {0.4, 0.5, kNaN, 0.6},  {0.9, 0.5, kNaN, 0.4},
      {0.4, 0.5, 1.0, 0.36},   {0.4, 0.5, 5.0, 0.36},  {0.4, 0.5, 0.5, 0.48},
      {0.4, 0.5, -0.5, 0.72},  {0.4, 0.5, -5.0, 0.84}, {0.4, 0.5, kInf, 0.6},
      {0.4, 0.5, -kInf, 0.6},  {0.4, 0.0, kNaN, 0.0},  {0.4, -kInf, kNaN, 0.8},
      {kNaN, 0.5, kNaN, 0.0},  {kInf, 1.0, kNaN, 0.0}, {1.4, 0.5, kNaN, 0.6},
  };
  for (const Row& r : rows)
    EXPECT_NEAR(fx_pulse_duty(r.phase, r.duty, r.curvature), r.expected, kEps)
        << r.phase << " " << r.duty << " " << r.curvature;
}

TEST(FxWaves, ShapeProfileHalfWidthAndEdge) {
  struct Shape {
    std::int64_t type;
    double position, level, centre, expected;
  };
  // Type 1 at 0.7 is sqrt(0.5^2 - 0.2^2) + 0.5, and at 1.2, outside the radius, it is just the
  // centre. An infinite position reads as the centre. Centre 3 is cut to 1, so mirroring 0.3 gives
  // 1.7, which is clamped to 1. A non-finite level falls back to the centre.
  const Shape shapes[] = {
      {1, 0.5, 0, 0.5, 1.0},     {1, 0.7, 0, 0.5, std::sqrt(0.21) + 0.5},
      {1, 1.2, 0, 0.5, 0.5},     {1, kNaN, 0, 0.5, 1.0},
      {2, 0.3, 0, 0.5, 0.7},     {2, 0.3, 0, kNaN, 0.7},
      {2, kInf, 0, 0.5, 0.5},    {0, 0.3, 0.4, 0.5, 0.4},
      {0, 0.3, kNaN, 0.2, 0.2},  {0, 0.3, 2.0, 0.2, 1.0},
      {7, 0.3, -kInf, 0.2, 0.2}, {2, 0.3, 0, 3.0, 1.0},
  };
  for (const Shape& r : shapes)
    EXPECT_NEAR(fx_shape_profile(r.type, r.position, r.level, r.centre), r.expected, kEps)
        << r.type << " " << r.position << " " << r.level << " " << r.centre;

  struct Half {
    double value, width;
    bool limit;
    double expected;
  };
  // Without the limit the width has no effect. An infinite value gives 0 rather than 1, since it
  // counts as invalid and not as large; the finite 2.0 does clamp to 1.
  const Half halves[] = {{0.7, 0.4, false, 0.7},  {0.7, 0.4, true, 0.4},  {0.7, 0.8, true, 0.2},
                         {kNaN, 0.4, true, 0.0},  {0.7, kNaN, true, 0.5}, {kInf, 0.4, false, 0.0},
                         {-1.0, 0.4, false, 0.0}, {2.0, 0.3, false, 1.0}};
  for (const Half& r : halves)
    EXPECT_NEAR(fx_clamp_to_half_width(r.value, r.width, r.limit), r.expected, kEps)
        << r.value << " " << r.width;

  struct Edge {
    double position, width;
    bool expected;
  };
  // Half a unit around 0.5 touches the end exactly and must stay false. A non-finite width reads
  // 0.5, so 0.6 reaches 1.1 and is true. An infinite position reads 0.
  const Edge edges[] = {{0.6, 0.5, true},   {0.5, 0.5, false},  {0.2, 0.1, true},
                        {0.1, 0.1, false},  {kNaN, 0.5, false}, {0.6, kNaN, true},
                        {kInf, 0.5, false}, {0.3, -kInf, false}};
  for (const Edge& r : edges)
    EXPECT_EQ(fx_near_edge(r.position, r.width), r.expected) << r.position << " " << r.width;
}

TEST(FxWaves, OrbitPosition) {
  struct Row {
    std::int64_t figure;
    double time, rate, offset, ax, ay, cx, cy, az, cz;
    bool keep;
    double x, y, z;  // z NaN: not computed
  };
  // Sine of 45 degrees on centre 0.5 with amplitude 0.5, about 0.854.
  const double h = 0.5 + 0.5 * kS45;
  // Figure 3 at 0.125 has its triangle at -0.5, so x = 0.25. Figure 4 at 0.25 has y phase 0.125 +
  // 0.375 = 0.5, whose cosine is -1, and z = 0.4 + 0.5 = 0.9. At half a cycle around centre 0.8, x
  // is 0.8 - 0.2 = 0.6 when kept inside and 0.8 - 0.5 = 0.3 when not. A z amplitude of zero or NaN
  // leaves z uncomputed, an infinite one gives its centre.
  const Row rows[] = {
      {0, 0, 1, 0, 0.5, 0.5, 0.5, 0.5, 0, 0, false, 1.0, 0.5, kNaN},
      {1, 0.125, 1, 0, 0.5, 0.5, 0.5, 0.5, 0, 0, false, h, 1.0, kNaN},
      {2, 0.25, 1, 0, 0.5, 0.5, 0.5, 0.5, 0, 0, false, 1.0, 1.0, kNaN},
      {3, 0.125, 1, 0, 0.5, 0.5, 0.5, 0.5, 0, 0, false, 0.25, h, kNaN},
      {4, 0, 1, 0, 0.5, 0.5, 0.5, 0.5, 0.4, 0.5, false, 0.5, h, 0.5},
      {4, 0.25, 1, 0, 0.5, 0.5, 0.5, 0.5, 0.4, kNaN, false, 1.0,
       0.5 + 0.5 * std::cos(2 * kPi * 0.5), 0.9},
      {4, 0, 1, 0, 0.5, 0.5, 0.5, 0.5, kInf, 0.3, false, 0.5, h, 0.3},
      {4, 0, 1, 0, 0.5, 0.5, 0.5, 0.5, kNaN, 0.3, false, 0.5, h, kNaN},
      {4, 0, 1, 0, 0.5, 0.5, 0.5, 0.5, 0.0, 0.3, false, 0.5, h, kNaN},
      {0, 0, 1, 0, 0.5, 0.5, 0.8, 0.5, 0, 0, true, 1.0, 0.5, kNaN},
      {0, 0.5, 1, 0, 0.5, 0.5, 0.8, 0.5, 0, 0, true, 0.6, 0.5, kNaN},
      {0, 0.5, 1, 0, 0.5, 0.5, 0.8, 0.5, 0, 0, false, 0.3, 0.5, kNaN},
      {0, 0.25, kNaN, 0, 0.5, 0.5, 0.5, 0.5, 0, 0, false, 0.5, 1.0, kNaN},
      {0, kNaN, 1, 0, 0.5, 0.5, 0.5, 0.5, 0, 0, false, 0.5, 0.5, kNaN},
      {0, 0, 1, kInf, 0.5, 0.5, 0.5, 0.5, 0, 0, false, 0.5, 0.5, kNaN},
      {0, 0, 1, 0, kNaN, kInf, kNaN, -kInf, 0, 0, false, 0.5, 0.5, kNaN},
      {9, 0, 1, 0, 0.5, 0.5, 0.5, 0.5, 0, 0, false, 1.0, 0.5, kNaN},  // unknown: circle
  };
  for (const Row& r : rows) {
    const FxOrbitPoint p = fx_orbit_position(r.figure, r.time, r.rate, r.offset, r.ax, r.ay, r.cx,
                                             r.cy, r.az, r.cz, r.keep);
    EXPECT_NEAR(p.x, r.x, kEps) << r.figure << " " << r.time;
    EXPECT_NEAR(p.y, r.y, kEps) << r.figure << " " << r.time;
    // NaN is unequal to everything, itself included, so EXPECT_NEAR would fail on a z that is
    // rightly absent.
    if (std::isnan(r.z))
      EXPECT_TRUE(std::isnan(p.z)) << r.figure << " " << r.time;
    else
      EXPECT_NEAR(p.z, r.z, kEps) << r.figure << " " << r.time;
  }
}

TEST(FxWaves, OrbitSpread) {
  // Figure 2 moves x and y on the same sine, so x shows the member's phase directly: 0.5 + 0.5 *
  // sin. The curvature is NaN, which leaves the bounce uncurved.
  const auto spread = [](std::int64_t index, std::int64_t count, double time, double spread_deg,
                         bool mirror, double bounce) {
    return fx_orbit_spread(2, index, count, time, 1.0, spread_deg, 0.5, 0.5, 0.5, 0.5, 0, 0, false,
                           mirror, bounce, kNaN);
  };
  EXPECT_NEAR(spread(1, 3, 0, 180, false, 0).x, 1.0, kEps);  // offset 90 degrees
  EXPECT_NEAR(spread(2, 3, 0, 180, false, 0).x, 0.5, kEps);  // offset 180 degrees
  EXPECT_NEAR(spread(1, 1, 0, 180, false, 0).x, 0.5, kEps);  // no spread below 2 members
  // The member is at x = 1 before mirroring, and reflection about the centre 0.5 takes it to 0.
  EXPECT_NEAR(spread(1, 3, 0, 180, true, 0).x, 0.0, kEps);   // odd member mirrored
  EXPECT_NEAR(spread(2, 3, 0, 180, true, 0).x, 0.5, kEps);
  // A NaN spread makes the whole phase read 0, which is the centre of the sine.
  EXPECT_NEAR(spread(1, 3, 0, kNaN, false, 0).x, 0.5, kEps);
  // A bounce of duty 1 without curvature retraces the plain figure.
  for (double t = 0.0; t < 1.0; t += 0.09) {
    const FxOrbitPoint a = spread(1, 4, t, 90, false, 0);
    const FxOrbitPoint b = spread(1, 4, t, 90, false, 1.0);
    // The bounce path reaches the same phase through more arithmetic, hence the wider tolerance.
    EXPECT_NEAR(a.x, b.x, 1e-9) << t;
    EXPECT_NEAR(a.y, b.y, 1e-9) << t;
  }
  // NaN rate reads 1, infinite and NaN times keep the result in range.
  const FxOrbitPoint n =
      fx_orbit_spread(4, 2, 5, kInf, kNaN, 30, 1, 1, 0.5, 0.5, 0.5, 0.5, true, true, 0.3, 0.5);
  // Comparisons with NaN are false, so these range checks also fail if a NaN gets through. Figure
  // 4 with a positive z amplitude is used so that z is computed too.
  EXPECT_GE(n.x, 0.0);
  EXPECT_LE(n.x, 1.0);
  EXPECT_GE(n.z, 0.0);
}

TEST(FxWaves, ThresholdMixAndQuantize) {
  struct Mix {
    double a, b, level;
    bool enabled;
    double threshold, linearity, expected;
  };
  // Level 0.25 with linearity 1 follows 0.25^2 * (3 - 0.5) = 0.15625, and a NaN linearity reads 1.
  // Threshold 2 is cut to 0.95, so level 0.5 stays below it and gives a. An infinite level reads
  // 0, not full.
  const Mix mixes[] = {
      {0.2, 0.8, 0.5, false, 0, 1, 0.2},    {0.2, 0.8, 0.5, true, 0, 1, 0.5},
      {0, 1, 0.25, true, 0, 1, 0.15625},    {0, 1, 0.25, true, 0, 0, 0.25},
      {0, 1, 0.25, true, 0, kNaN, 0.15625}, {0, 1, 0.6, true, 0.2, 0, 0.5},
      {0, 1, 0.1, true, 0.2, 0, 0.0},       {0, 1, kNaN, true, 0, 0, 0.0},
      {0, 1, kInf, true, 0, 0, 0.0},        {0, 1, 0.5, true, kNaN, 0, 0.5},
      {0, 1, 0.5, true, 2, 0, 0.0},         {0, 1, 0.5, true, -kInf, 0, 0.5},
  };
  for (const Mix& r : mixes)
    EXPECT_NEAR(fx_threshold_mix(r.a, r.b, r.level, r.enabled, r.threshold, r.linearity),
                r.expected, kEps)
        << r.level << " " << r.threshold << " " << r.linearity;
  // The endpoints a and b are not replaced when invalid: a NaN comes out whether or not the mix is
  // enabled.
  EXPECT_TRUE(std::isnan(fx_threshold_mix(kNaN, 1, 0.5, true, 0, 0)));
  EXPECT_TRUE(std::isnan(fx_threshold_mix(kNaN, 1, 0.5, false, 0, 0)));

  struct Quant {
    double phase, hold;
    std::int64_t steps;
    double expected;
  };
  // Hold 2 is cut to 0.95: phase 0.45 is 1.8 steps, and the fraction 0.8 is still held at 1 / 4.
  // Zero steps count as one, where 0.45 is inside the hold of 0.5. Phase 1.3 holds at step 5 of 4,
  // which wraps to 0.25.
  const Quant quants[] = {
      {0.37, kNaN, 4, 0.37}, {0.37, 0.0, 4, 0.37}, {0.37, -1.0, 4, 0.37}, {0.37, kInf, 4, 0.37},
      {0.3, 0.5, 4, 0.25},   {0.45, 0.5, 4, 0.4},  {0.45, 2.0, 4, 0.25},  {0.45, 0.5, 0, 0.0},
      {1.3, 0.5, 4, 0.25},   {kNaN, 0.5, 4, 0.0},  {kInf, 0.5, 4, 0.0},
  };
  for (const Quant& r : quants)
    EXPECT_NEAR(fx_quantize_steps(r.phase, r.hold, r.steps), r.expected, kEps)
        << r.phase << " " << r.hold << " " << r.steps;
  // The hold is tested before the phase is used, so an unusable hold returns the phase as it came,
  // neither wrapped nor made finite.
  EXPECT_TRUE(std::isnan(fx_quantize_steps(kNaN, kNaN, 4)));  // passed through unchanged
}

TEST(FxWaves, RepeatToggleAndDutyChaseStep) {
  struct Toggle {
    std::int64_t index, count;
    double phase, repeats;
    bool split, on, matches;
  };
  // With count 4 the sides split at index 2. At phase 0.7 the step is 1, so in split mode member 3
  // matches and member 1 does not. Repeats of 100 are cut to 32: 0.3 * 64 = 19.2, step 19, odd.
  // With count 1 the half is 0, so even index 0 is on the true side.
  const Toggle toggles[] = {
      {0, 4, 0.3, 1, false, false, true},    {0, 4, 0.7, 1, false, true, true},
      {3, 4, 0.7, 1, true, true, true},      {1, 4, 0.7, 1, true, false, false},
      {1, 4, 0.3, 1, true, false, true},     {0, 4, 0.3, 100, false, true, true},  // 32 repeats
      {0, 4, 0.3, kNaN, false, false, true}, {0, 4, kNaN, 1, false, false, true},
      {0, 4, kInf, 1, false, false, true},   {0, 1, 0.7, 1, true, true, true},  // half is 0
  };
  for (const Toggle& r : toggles) {
    const FxRepeatToggle t = fx_repeat_toggle(r.index, r.count, r.phase, r.repeats, r.split);
    EXPECT_EQ(t.on, r.on) << r.index << " " << r.count << " " << r.phase << " " << r.repeats;
    EXPECT_EQ(t.matches, r.matches) << r.index << " " << r.count << " " << r.phase;
  }

  struct Step {
    std::int64_t index, count;
    double phase, repeats;
    bool split;
    double duty, dropout;
    bool on, lit;
  };
  // Phase 0.1 is 0.2 into step 0 and phase 0.3 is 0.6 into it, so duty 0.5 lights only the first.
  // In the row with index 5, step 0 is even while the member is on the true side, so it is unlit.
  // In the last row infinite repeats read 1, and 0.55 is 0.1 into step 1. A NaN or negative
  // infinite dropout drops nothing.
  const Step steps[] = {
      {0, 2, 0.7, 1, false, kNaN, 0, true, true},  // plain case
      {0, 2, 0.3, 1, false, kNaN, 0, false, true},
      {1, 2, 0.7, 1, true, 1.0, 0, true, true},
      {0, 2, 0.7, 1, true, 1.0, 0, false, false},
      {0, 2, 0.1, 1, false, 0.5, 0, false, true},  // duty window
      {0, 2, 0.3, 1, false, 0.5, 0, false, false},
      {0, 2, 0.1, 1, false, 0.01, 0, false, false},   // duty clamped to 0.05
      {0, 2, 0.1, 1, false, 0.5, 1.5, false, false},  // every lit step dropped
      {0, 2, 0.1, 1, false, kNaN, 1.5, false, false},
      {0, 2, 0.1, 1, false, 0.5, kInf, false, false},
      {0, 2, 0.1, 1, false, 0.5, kNaN, false, true},
      {0, 2, 0.1, 1, false, 0.5, -kInf, false, true},
      {0, 1, 0.7, 1, true, kNaN, 0, true, true},  // count 1: every member on the true side
      {5, 1, 0.2, 1, true, 0.5, 0, true, false},
      {0, 2, kNaN, 1, false, 0.5, 0, false, true},
      {1, 2, 0.55, kInf, true, 0.5, 0, true, true},
  };
  for (const Step& r : steps) {
    const FxChaseStep s =
        fx_duty_chase_step(r.index, r.count, r.phase, r.repeats, r.split, r.duty, r.dropout);
    EXPECT_EQ(s.on, r.on) << r.index << " " << r.phase << " " << r.duty << " " << r.dropout;
    EXPECT_EQ(s.lit, r.lit) << r.index << " " << r.phase << " " << r.duty << " " << r.dropout;
  }
  // A drop-out keeps a share of the steps close to 1 - dropout.
  int kept = 0, lit = 0;
  // Eight repeats make 16 steps, and a stride of 1/16 from 0.01 samples each once, 0.16 into it
  // and so within the duty. The two calls differ only in dropout, which makes their ratio the kept
  // share over 200 * 16 decisions.
  for (std::int64_t index = 0; index < 200; ++index)
    for (double p = 0.01; p < 1.0; p += 0.0625) {
      kept += fx_duty_chase_step(index, 400, p, 8, false, 0.95, 0.3).lit;
      lit += fx_duty_chase_step(index, 400, p, 8, false, 0.95, 0.0).lit;
    }
  // The hash only approximates an even spread, so the band is wide; a changed hash may shift the
  // share within it.
  EXPECT_NEAR(static_cast<double>(kept) / lit, 0.7, 0.07);
}

TEST(FxWaves, StrobeGate) {
  // Counts off-to-on changes over one cycle. Because prev starts false, a flash already lit at
  // phase 0 counts as well.
  const auto flashes = [](double rate) {
    int rising = 0;
    bool prev = false;
    for (int i = 0; i < 20000; ++i) {
      const bool on = fx_strobe_gate(0, i / 20000.0, rate, 0.5, 0);
      rising += on && !prev;
      prev = on;
    }
    return rising;
  };
  // The count is half the clamped rate, but at least one per cycle.
  EXPECT_EQ(flashes(2), 1);
  EXPECT_EQ(flashes(0.5), 1);  // clamped to 1, max(rate / 2, 1) = 1
  EXPECT_EQ(flashes(60), 30);
  EXPECT_EQ(flashes(500), 30);
  EXPECT_EQ(flashes(kNaN), 6);  // 12 by default
  EXPECT_EQ(flashes(kInf), 6);

  struct Row {
    double phase, rate, duty, dropout;
    bool expected;
  };
  // The default rate 12 gives 6 windows: phase 0.05 is 0.3 into the first and lit, 0.1 is 0.6 into
  // it and dark. Duty 2 is cut to 0.95, so 0.6 is lit. Dropout 2 exceeds each hash value and drops
  // the flash, but an infinite one is ignored.
  const Row rows[] = {
      {0.3, 2, 0.5, 0, true},      {0.6, 2, 0.5, 0, false},   {0.05, kNaN, kNaN, 0, true},
      {0.1, kNaN, kNaN, 0, false}, {0.3, 2, 0.5, 2.0, false}, {0.3, 2, 0.5, kNaN, true},
      {0.3, 2, 0.5, kInf, true},   {kNaN, 2, 0.5, 0, true},   {0.6, 2, 2.0, 0, true},
      {0.3, 2, -1.0, 0, false},    {0.01, 2, -1.0, 0, true},  // duty clamped to 0.05
  };
  for (const Row& r : rows) {
    EXPECT_EQ(fx_strobe_gate(0, r.phase, r.rate, r.duty, r.dropout), r.expected)
        << r.phase << " " << r.rate << " " << r.duty << " " << r.dropout;
  }
}

TEST(FxWaves, DividedCycle) {
  // Size and level share the per-division hash w: with size 0..1 the size is w.
  for (std::int64_t index : {0, 3, -8}) {
    // One increment is about 0.74 of a division, so none of the 24 is skipped.
    for (double p = 0.0; p < 1.0; p += 0.031) {
      const FxDividedCycle d = fx_divided_cycle(index, p, 0.0, kNaN, kNaN, kNaN, 0.0, 1.0);
      EXPECT_GE(d.size, 0.0);
      EXPECT_LE(d.size, 1.0);
      // The NaN limits take their defaults 0.45 and 1, whose difference is the 0.55 here. The NaN
      // density turns dropping off.
      EXPECT_NEAR(d.level, 0.45 + 0.55 * d.size, 1e-12);
      // Constant within a division of 1/24.
      const double start = std::floor(p * 24.0) / 24.0 + 1e-9;
      // The 1e-9 in start moves it past the boundary, since n / 24 * 24 may round to just below n
      // and fall into the division before.
      EXPECT_EQ(fx_divided_cycle(index, start, 0.0, kNaN, kNaN, kNaN, 0.0, 1.0).size, d.size);
    }
  }
  // Division 1 gives 48 divisions: 1/48 and 1.5/48 share one.
  EXPECT_EQ(fx_divided_cycle(2, 1.1 / 48, 1.0, kNaN, 0, 1, 0, 1).size,
            fx_divided_cycle(2, 1.9 / 48, 1.0, kNaN, 0, 1, 0, 1).size);
  // Density 1 never drops; density 0 drops to a quarter of low nearly always.
  const FxDividedCycle full = fx_divided_cycle(1, 0.3, 0, 1.0, 0.2, 0.9, 0, 1);
  EXPECT_NEAR(full.level, 0.2 + 0.7 * full.size, 1e-12);
  // A quarter of low: 0.2 * 0.25 = 0.05, whatever the level hash says. Density -5 acts as 0.
  EXPECT_NEAR(fx_divided_cycle(1, 0.3, 0, 0.0, 0.2, 0.9, 0, 1).level, 0.05, 1e-12);
  EXPECT_NEAR(fx_divided_cycle(1, 0.3, 0, -5.0, 0.2, 0.9, 0, 1).level, 0.05, 1e-12);
  // An infinite density skips the drop test altogether, so the level equals that of density 1.
  EXPECT_NEAR(fx_divided_cycle(1, 0.3, 0, kInf, 0.2, 0.9, 0, 1).level, full.level, 1e-12);
  // Non-finite sizes take 0.02 and 0.12; a NaN phase reads 0.
  const FxDividedCycle d = fx_divided_cycle(1, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kInf);
  // Spells out the defaults that the call above should pick for itself; both then run the same
  // arithmetic, so equality is exact.
  const FxDividedCycle z = fx_divided_cycle(1, 0.0, 0.0, kNaN, 0.45, 1.0, 0.02, 0.12);
  EXPECT_EQ(d.size, z.size);
  EXPECT_EQ(d.level, z.level);
  EXPECT_GE(d.size, 0.02);
  EXPECT_LE(d.size, 0.12);
}

TEST(FxWaves, WaveUnitAndSinFamily) {
  struct Unit {
    std::int64_t type;
    double phase, expected;
  };
  // Types 3 and 4 are the same saw. A non-finite phase reads 0, where these waves are at their
  // lowest, and type 9 reads as type 0 with its peak at half a cycle.
  const Unit units[] = {{0, 0.5, 1.0},  {0, 0.0, 0.0},  {1, 0.25, 0.5},  {1, 0.5, 1.0},
                        {2, 0.4, 1.0},  {2, 0.6, 0.0},  {3, 0.3, 0.3},   {4, 1.3, 0.3},
                        {0, kNaN, 0.0}, {1, kInf, 0.0}, {3, -kInf, 0.0}, {9, 0.5, 1.0}};
  for (const Unit& r : units)
    EXPECT_NEAR(fx_wave_unit(r.type, r.phase), r.expected, kEps) << r.type << " " << r.phase;

  struct Sin {
    std::int64_t shape;
    double phase, y, ex, ey;
  };
  // Shape 1 at 0.125 takes the sines of 45 and 90 degrees. Shape 3 replaces the second component
  // by 2 * 0.75 - 1 = 0.5. Shape 4 at phase 0 keeps sin(60 degrees) and cos(0) in y, while both
  // sines in x vanish.
  const Sin sins[] = {
      {0, 0.25, 0, 0.0, 1.0},
      {1, 0.125, 0, kS45, 1.0},
      {2, 0.25, 0, 1.0, 0.0},
      {3, 0.25, 0.75, 1.0, 0.5},
      {4, 0.0, 0, 0.0, 0.75 * std::sin(kPi / 3) + 0.25},
      {0, kNaN, 0, 1.0, 0.0},
      {0, kInf, 0, 1.0, 0.0},
      {9, 1.25, 0, 0.0, 1.0},
  };
  for (const Sin& r : sins) {
    const FxWavePoint p = fx_wave_sin_family(r.shape, r.phase, r.y);
    EXPECT_NEAR(p.x, r.ex, kEps) << r.shape << " " << r.phase;
    EXPECT_NEAR(p.y, r.ey, kEps) << r.shape << " " << r.phase;
  }
  // Only the phase is made finite; y reaches the result unchanged.
  EXPECT_TRUE(std::isnan(fx_wave_sin_family(3, 0.25, kNaN).y));
}

TEST(FxWaves, HsvSector) {
  struct Row {
    double hue, s, v, r, g, b;
  };
  // Hue -0.25 wraps to 0.75, which is 4.5 sectors: sector 4 with f = 0.5 gives (0.5, 0, 1).
  // Saturation 2 at hue 0.25 gives q = 1 - 2 * 0.5 = 0 and p = -1, so callers must clamp it
  // themselves if they need colours in range. With saturation 0 each channel equals the value.
  const Row rows[] = {
      {0.0, 1, 1, 1, 0, 0},          {1.0, 1, 1, 1, 0, 0},        {1.0 / 3, 1, 1, 0, 1, 0},
      {2.0 / 3, 1, 1, 0, 0, 1},      {1.0 / 12, 1, 1, 1, 0.5, 0}, {0.5, 0.5, 1, 0.5, 1, 1},
      {-0.25, 1, 1, 0.5, 0, 1},      {kNaN, 1, 1, 1, 0, 0},       {kInf, 1, 0.5, 0.5, 0, 0},
      {0.25, 0, 0.7, 0.7, 0.7, 0.7}, {0.25, 2, 1, 0, 1, -1},  // saturation unclamped
  };
  for (const Row& r : rows) {
    const FxRgb c = fx_hsv_sector(r.hue, r.s, r.v);
    EXPECT_NEAR(c.r, r.r, kEps) << r.hue << " " << r.s << " " << r.v;
    EXPECT_NEAR(c.g, r.g, kEps) << r.hue << " " << r.s << " " << r.v;
    EXPECT_NEAR(c.b, r.b, kEps) << r.hue << " " << r.s << " " << r.v;
  }
  const FxRgb n = fx_hsv_sector(0.0, kNaN, 1.0);
  // In sector 0 red is the value itself, untouched by saturation, while green and blue are
  // computed from it and turn NaN.
  EXPECT_EQ(n.r, 1.0);
  EXPECT_TRUE(std::isnan(n.g));
  EXPECT_TRUE(std::isnan(n.b));
  // A hue a hair below a whole turn rounds into sector 0, not past sector 5.
  const FxRgb edge = fx_hsv_sector(-1e-18, 1, 1);
  // Wrapping -1e-18 can round to a whole turn, giving d = 6; the remainder by 6 brings that back
  // to red.
  EXPECT_NEAR(edge.r, 1.0, kEps);
  EXPECT_NEAR(edge.b, 0.0, kEps);
}

TEST(FxWaves, SmoothSwitchFlashDecayRateClampStagger) {
  struct Switch {
    bool from, to;
    double progress, amount, expected;
  };
  // Progress 0.25 eases to 0.15625, and switching off mirrors it to 0.84375. Amount -3 acts as 0
  // and lets the blend through, but -inf is invalid and holds the starting state, as amount 1
  // does. NaN progress reads as the start and infinite progress as the end.
  const Switch switches[] = {
      {false, true, 0.5, 0, 0.5},      {false, true, 0.25, 0, 0.15625},
      {true, false, 0.25, 0, 0.84375}, {false, true, 0.5, 1, 0.0},
      {true, true, 0.5, 0.3, 1.0},     {false, true, 0.5, kNaN, 0.0},
      {false, true, 0.5, kInf, 0.0},   {false, true, 0.5, -kInf, 0.0},
      {false, true, 0.5, 0.5, 0.25},   {false, true, 2.0, 0, 1.0},
      {false, true, kNaN, 0, 0.0},     {false, true, kInf, 0, 1.0},
      {false, true, 0.5, -3.0, 0.5},
  };
  for (const Switch& r : switches)
    EXPECT_NEAR(fx_smooth_switch(r.from, r.to, r.progress, r.amount), r.expected, kEps)
        << r.from << r.to << " " << r.progress << " " << r.amount;

  // The hump at t = 0.1, about 0.138, which is what remains at amount 0.
  const double ripple = (1.0 - std::cos(0.4 * kPi)) * 0.2;
  struct Flash {
    double t, amount, expected;
  };
  // At t = 0.1 the straight decay is 0.5, so amount 0.5 lands midway between it and the hump. A
  // non-finite amount selects the decay alone, already 0 at t = 0.3. At 0.6 both parts are over.
  const Flash flashes[] = {
      {0.1, 1, 0.5},     {0.1, 3, 0.5},    {0.3, kNaN, 0.0},
      {0.1, kInf, 0.5},  {0.1, 0, ripple}, {0.1, 0.5, ripple + 0.5 * (0.5 - ripple)},
      {0.1, -1, ripple}, {0.6, 0, 0.0},    {kNaN, 0.5, 0.0},
      {kInf, 0.5, 0.0},
  };
  for (const Flash& r : flashes)
    EXPECT_NEAR(fx_flash_decay(r.t, r.amount), r.expected, kEps) << r.t << " " << r.amount;

  struct Rate {
    double position, rate, ep, er;
  };
  // Finite rates go to the nearer limit, 0.01 to 0.1 and 9 to 4, while non-finite ones of either
  // sign take 1. Position 1.0 is already outside and reads 0; 0.999 is kept.
  const Rate rates[] = {{0.5, 2, 0.5, 2},   {1.0, 0.01, 0, 0.1}, {-0.1, 9, 0, 4},
                        {kNaN, kNaN, 0, 1}, {kInf, kInf, 0, 1},  {0.999, -kInf, 0.999, 1}};
  for (const Rate& r : rates) {
    const FxRatePosition p = fx_rate_clamp(r.position, r.rate);
    // The results are selected rather than computed, so exact comparison holds.
    EXPECT_EQ(p.position, r.ep) << r.position;
    EXPECT_EQ(p.rate, r.er) << r.rate;
  }

  struct Stagger {
    double position, level, rate, expected;
  };
  // Without a usable level the result is a tenth of the position, cut to 0..1. A NaN rate reads
  // 0.05, so r is 16 and the ramps start 2 apart; at position 1 only the first, with weight 8, has
  // run: 8 / 36. An infinite rate removes the delay, so all ramps are complete at 1. At rate 0.8
  // the last ramp starts at 0.875 and is complete by position 2.
  const Stagger staggers[] = {
      {5, 0, 1, 0.5},    {20, 0, 1, 1.0},        {-1, 0, 1, 0.0},        {kNaN, kNaN, 1, 0.0},
      {3, kInf, 1, 0.3}, {3, -kInf, 1, 0.3},     {1, 1, 0.8, 25.5 / 36}, {2, 1, 0.8, 1.0},
      {0, 1, 0.8, 0.0},  {1, 1, kNaN, 8.0 / 36}, {1, 5, kInf, 1.0},      {kNaN, 1, 0.8, 0.0},
  };
  for (const Stagger& r : staggers)
    EXPECT_NEAR(fx_stagger_ramps(r.position, r.level, r.rate), r.expected, kEps)
        << r.position << " " << r.level << " " << r.rate;
}

}  // namespace
}  // namespace vntcore::fx_math
