/*
 * Checks the curve words, the curve formulas and the level stops against values worked out by
 * hand. Most tests run a table of inputs through one function and name the failing row in the
 * message. Comparisons are exact where both sides go through the same arithmetic or a clamp, and
 * use a wider tolerance for custom curves, whose bisection stops after a fixed number of halvings.
 */
#include "fx_math/curves.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vntcore::fx_math {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// present is false here, so custom curves fall back to their built-in control points.
const FxCurveHandles kDefault{};

// The closed form that a custom curve takes with control points at x = 1/3 and 2/3 and y = 0 and
// 1, because x(t) is then t itself.
double smoothstep(double x) { return 3 * x * x - 2 * x * x * x; }

TEST(FxCurves, Words) {
  const char* curve_words[] = {"linear",  "easeIn",     "easeOut",   "easeInOut", "expoIn",
                               "expoOut", "anticipate", "overshoot", "hold",      "custom"};
  for (int i = 0; i < 10; ++i) {
    auto c = fx_curve_from_name(curve_words[i]);
    ASSERT_TRUE(c) << curve_words[i];
    // Pins each word to its numeric code, so reordering the word table or the enum alone fails
    // here.
    EXPECT_EQ(static_cast<int>(*c), i);
  }
  const char* fader_words[] = {"sharp",      "linear",    "smooth", "easeIn",
                               "easeOut",    "easeInOut", "expoIn", "expoOut",
                               "anticipate", "overshoot", "custom"};
  for (int i = 0; i < 11; ++i) {
    auto c = fx_fader_wave_curve_from_name(fader_words[i]);
    ASSERT_TRUE(c) << fader_words[i];
    EXPECT_EQ(static_cast<int>(*c), i);
  }
  // Besides wrong case and a trailing space, this includes words that belong only to the
  // fader-wave set; the next loop does the reverse with "hold".
  for (const char* w : {"EaseIn", "easein", "", "linear ", "smooth", "sharp"})
    EXPECT_FALSE(fx_curve_from_name(w)) << w;
  for (const char* w : {"Sharp", "hold", "", "smoothstep"})
    EXPECT_FALSE(fx_fader_wave_curve_from_name(w)) << w;
}

TEST(FxCurves, CurveEvalTable) {
  struct Row {
    FxCurve curve;
    double x, expected;
  };
  // Holds the ends, where the exponential curves have exact special cases, and the middle, where
  // both halves of EaseInOut must meet at 0.5. Hold at NaN gives 1 because NaN < 1 is false.
  const Row rows[] = {
      {FxCurve::Linear, 0.3, 0.3},
      {FxCurve::Linear, 1.7, 1.7},  // not clamped
      {FxCurve::EaseIn, 0.5, 0.25},
      {FxCurve::EaseOut, 0.5, 0.75},
      {FxCurve::EaseInOut, 0.25, 0.125},
      {FxCurve::EaseInOut, 0.5, 0.5},
      {FxCurve::EaseInOut, 0.75, 0.875},
      {FxCurve::ExpoIn, 0.0, 0.0},
      {FxCurve::ExpoIn, 0.5, std::pow(2.0, -5.0)},
      {FxCurve::ExpoIn, 1.0, 1.0},
      {FxCurve::ExpoOut, 1.0, 1.0},
      {FxCurve::ExpoOut, 0.0, 0.0},
      {FxCurve::ExpoOut, 0.5, 1.0 - std::pow(2.0, -5.0)},
      {FxCurve::Anticipate, 0.3, (2.70158 * 0.3 - 1.70158) * 0.09},
      {FxCurve::Anticipate, 1.0, 1.0},
      {FxCurve::Overshoot, 0.7, (-0.027 * 2.70158 + 1.0) + 0.09 * 1.70158},
      {FxCurve::Overshoot, 0.0, 0.0},
      {FxCurve::Hold, 0.999, 0.0},
      {FxCurve::Hold, 1.0, 1.0},
      {FxCurve::Hold, kNaN, 1.0},
      {FxCurve::Hold, -kInf, 0.0},
      {FxCurve::Hold, kInf, 1.0},
  };
  for (const Row& r : rows)
    EXPECT_NEAR(fx_curve_eval(r.x, r.curve, kDefault), r.expected, 1e-12)
        << static_cast<int>(r.curve) << " at " << r.x;
  // The two curves that leave the unit range: about -0.08 here and about 1.08 on the next line.
  EXPECT_LT(fx_curve_eval(0.3, FxCurve::Anticipate, kDefault), 0.0);
  EXPECT_GT(fx_curve_eval(0.7, FxCurve::Overshoot, kDefault), 1.0);
  EXPECT_TRUE(std::isnan(fx_curve_eval(kNaN, FxCurve::EaseIn, kDefault)));
}

TEST(FxCurves, CustomCurveWithDefaultHandlesIsSmoothstep) {
  // At 0.25 the smoothstep is 3 * 0.0625 - 2 * 0.015625 = 0.15625. The search leaves t up to 2^-15
  // off, and with a slope of at most 1.5 that is under 0.00005, inside the tolerance.
  EXPECT_NEAR(fx_curve_eval(0.25, FxCurve::Custom, kDefault), 5.0 / 32.0, 1e-4);
  for (double x = 0.0; x <= 1.0; x += 0.01)
    EXPECT_NEAR(fx_curve_eval(x, FxCurve::Custom, kDefault), smoothstep(x), 1e-4) << x;
  // Present handles equal to the defaults give the same curve.
  const FxCurveHandles explicit_defaults{true, 1.0 / 3.0, 0.0, 1.0 / 3.0, 0.0};
  // Exact equality holds only if 1 - 1/3 and the built-in 2/3 give the same result through the
  // search.
  EXPECT_EQ(fx_curve_eval(0.4, FxCurve::Custom, explicit_defaults),
            fx_curve_eval(0.4, FxCurve::Custom, kDefault));
  // Absent handles ignore their numbers.
  const FxCurveHandles ignored{false, 0.9, 2.0, 0.9, -1.0};
  EXPECT_EQ(fx_curve_eval(0.4, FxCurve::Custom, ignored),
            fx_curve_eval(0.4, FxCurve::Custom, kDefault));
}

TEST(FxCurves, CustomHandleClamps) {
  // NaN x handles read 0, NaN y handles read -1; out-of-range values clamp.
  const FxCurveHandles nan_handles{true, kNaN, kNaN, kNaN, kNaN};
  const FxCurveHandles low{true, 0.0, -1.0, 0.0, -1.0};
  const FxCurveHandles wild{true, -5.0, -9.0, -kInf, -3.0};
  // Each number lies above its range, so the four clamp to 1, 2, 1 and 1, the values of
  // high_clamped.
  const FxCurveHandles high{true, kInf, 7.0, 4.0, 9.0};
  const FxCurveHandles high_clamped{true, 1.0, 2.0, 1.0, 1.0};
  for (double x : {0.1, 0.5, 0.9}) {
    EXPECT_EQ(fx_custom_curve_eval(x, nan_handles), fx_custom_curve_eval(x, low)) << x;
    EXPECT_EQ(fx_custom_curve_eval(x, wild), fx_custom_curve_eval(x, low)) << x;
    EXPECT_EQ(fx_custom_curve_eval(x, high), fx_custom_curve_eval(x, high_clamped)) << x;
  }
  // A steep first handle: control points (0, 1) and (1, 1) give y = 1 - (1 - t)^3
  // with x(t) = t^3 + 3(1-t)t^2 ... checked at the ends only.
  const FxCurveHandles steep{true, 0.0, 1.0, 0.0, 0.0};
  EXPECT_NEAR(fx_custom_curve_eval(1.0, steep), 1.0, 1e-3);
  // At x = 0 the search ends at t = 2^-15, where y is about 3t, or 0.00009; this steep start is
  // why the tolerance is 1e-3.
  EXPECT_NEAR(fx_custom_curve_eval(0.0, steep), 0.0, 1e-3);
  // A NaN x moves the bracket down to t near 0.
  EXPECT_NEAR(fx_custom_curve_eval(kNaN, kDefault), 0.0, 1e-8);
}

TEST(FxCurves, EaseShapeClampsItsInput) {
  struct Row {
    FxFaderWaveCurve curve;
    double x, expected;
  };
  // Infinity reads as 0 rather than clamping to 1, while a finite 1.5 does clamp to 1. Sharp at
  // NaN therefore gives 0, unlike Hold in the table above, which sees the raw NaN.
  const Row rows[] = {
      {FxFaderWaveCurve::Sharp, 0.999, 0.0},      {FxFaderWaveCurve::Sharp, 1.0, 1.0},
      {FxFaderWaveCurve::Sharp, 1.5, 1.0},        {FxFaderWaveCurve::Sharp, kNaN, 0.0},
      {FxFaderWaveCurve::Linear, 1.5, 1.0},       {FxFaderWaveCurve::Linear, -0.5, 0.0},
      {FxFaderWaveCurve::Linear, kNaN, 0.0},      {FxFaderWaveCurve::Linear, kInf, 0.0},
      {FxFaderWaveCurve::Linear, -kInf, 0.0},     {FxFaderWaveCurve::Smooth, 0.25, 0.15625},
      {FxFaderWaveCurve::EaseIn, 0.5, 0.25},      {FxFaderWaveCurve::EaseOut, 0.5, 0.75},
      {FxFaderWaveCurve::EaseInOut, 0.75, 0.875}, {FxFaderWaveCurve::ExpoIn, 0.0, 0.0},
      {FxFaderWaveCurve::ExpoOut, 1.0, 1.0},      {FxFaderWaveCurve::Anticipate, 2.0, 1.0},
      {FxFaderWaveCurve::Overshoot, 0.0, 0.0},
  };
  for (const Row& r : rows)
    EXPECT_NEAR(fx_ease_shape(r.curve, r.x, kDefault), r.expected, 1e-12)
        << static_cast<int>(r.curve) << " at " << r.x;
  EXPECT_NEAR(fx_ease_shape(FxFaderWaveCurve::Custom, 0.25, kDefault), 5.0 / 32.0, 1e-4);
}

TEST(FxCurves, EasePastThreshold) {
  const auto L = FxFaderWaveCurve::Linear;
  struct Row {
    double start, end, position, threshold, expected;
  };
  // The first row is halfway through the range above the threshold: (0.75 - 0.5) / 0.5 = 0.5, so
  // 0.2 + 0.5 * 0.6 = 0.5. An end that is not finite makes the level ease down to 0.
  const Row rows[] = {
      {0.2, 0.8, 0.75, 0.5, 0.5},  {0.2, 0.8, 0.5, 0.5, 0.2},   // at the threshold: start
      {0.2, 0.8, 0.3, 0.5, 0.2},   {0.2, 0.8, 1.0, 1.0, 0.2},   // p is not above h
      {0.2, 0.8, 1.0, 0.0, 0.8},   {0.2, 0.8, 3.0, 0.5, 0.8},   // position clamped to 1
      {kNaN, 0.8, 1.0, 0.0, 0.8},                               // start reads 0
      {0.2, kNaN, 1.0, 0.0, 0.0},                               // end reads 0
      {0.2, kInf, 1.0, 0.0, 0.0},  {0.2, 0.8, kNaN, 0.0, 0.2},  // position reads 0
      {0.2, 0.8, 0.5, kNaN, 0.5},                               // threshold reads 0
      {0.2, 0.8, 0.5, -kInf, 0.5},
  };
  for (const Row& r : rows)
    EXPECT_NEAR(fx_ease_past_threshold(L, r.start, r.end, r.position, r.threshold, kDefault),
                r.expected, 1e-12)
        << r.start << " " << r.end << " " << r.position << " " << r.threshold;
  // Sharp switches only at the very end: 0.9 is 0.8 of the way from threshold to 1, so the result
  // is still start.
  EXPECT_EQ(fx_ease_past_threshold(FxFaderWaveCurve::Sharp, 0.0, 1.0, 0.9, 0.5, kDefault), 0.0);
}

FxLevelStop stop(double position, double level, FxCurve curve = FxCurve::Linear) {
  FxLevelStop s;
  s.position = position;
  s.level = level;
  s.curve = curve;
  return s;
}

TEST(FxCurves, StopsNormalize) {
  // The levels are all different so that they identify the stops after sorting. Two stops must go,
  // one for its position and one for its level.
  const FxLevelStop in[] = {stop(0.5, 0.1),  stop(kNaN, 0.2), stop(0.0, 0.3),  stop(0.5, 0.4),
                            stop(0.2, kInf), stop(0.0, 0.5),  stop(-0.0, 0.6), stop(0.9, 0.7)};
  const auto out = fx_stops_normalize(in);
  ASSERT_EQ(out.size(), 6u);
  const double levels[] = {0.6, 0.3, 0.5, 0.1, 0.4, 0.7};  // -0 first, then stable order
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].level, levels[i]) << i;
  EXPECT_TRUE(fx_stops_normalize({}).empty());
}

TEST(FxCurves, StopsSample) {
  const FxLevelStop two[] = {stop(0.25, 0.2), stop(0.75, 0.8)};
  struct Row {
    double x, expected;
  };
  // 1.1 and -0.5 wrap to 0.1 and 0.5. Inputs that are not finite read as 0, which lies before the
  // first stop and so gives its level.
  const Row rows[] = {{0.1, 0.2},  {0.5, 0.5},  {0.9, 0.8},  {1.1, 0.2},  {-0.5, 0.5},
                      {0.25, 0.2}, {0.75, 0.8}, {kNaN, 0.2}, {kInf, 0.2}, {-kInf, 0.2}};
  for (const Row& r : rows) EXPECT_NEAR(fx_stops_sample(two, r.x), r.expected, 1e-12) << r.x;

  EXPECT_EQ(fx_stops_sample({}, 0.5), 0.0);
  const FxLevelStop one[] = {stop(0.3, 1.7)};
  // A single stop applies at every x, whatever its position, but its level is still clamped.
  EXPECT_EQ(fx_stops_sample(one, 0.9), 1.0);

  // The segment curve is the curve of the stop it starts at; the result is clamped.
  const FxLevelStop eased[] = {stop(0.0, 0.0, FxCurve::EaseIn), stop(1.0, 1.0)};
  EXPECT_NEAR(fx_stops_sample(eased, 0.5), 0.25, 1e-12);
  const FxLevelStop dip[] = {stop(0.0, 0.0, FxCurve::Anticipate), stop(0.99, 1.0)};
  // x is about 0.202 of the segment, where the curve is near -0.05, so the clamp gives exactly 0.
  EXPECT_EQ(fx_stops_sample(dip, 0.2), 0.0);

  // Two stops at one position: the left segment arrives at the first one's
  // level, then the level jumps.
  const FxLevelStop jump[] = {stop(0.0, 0.0), stop(0.5, 0.4), stop(0.5, 0.9), stop(1.0, 0.9)};
  // The segment from 0 to 0.5 contains x = 0.5 at its right end and is found first, so the pair of
  // equal positions is never used. Just past 0.5 only the last segment matches, and it is flat at
  // 0.9.
  EXPECT_NEAR(fx_stops_sample(jump, 0.5), 0.4, 1e-12);
  EXPECT_NEAR(fx_stops_sample(jump, 0.5000001), 0.9, 1e-12);
  EXPECT_NEAR(fx_stops_sample(jump, 0.25), 0.2, 1e-12);
}

}  // namespace
}  // namespace vntcore::fx_math
