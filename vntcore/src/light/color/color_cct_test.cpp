/*
 * Checks the colour-temperature kernels declared in color.hpp against pinned values, range edges
 * and inputs that have no answer. Exact comparisons are used where two routes run the same
 * arithmetic, tolerances where a search or an estimate is involved. Several tests build their
 * chromaticities with color_locus_xy or color_cct_to_xy, so a change to the locus formulas can
 * show up in more than one of them. The tests share only two constants and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color/color.hpp"

namespace vntcore::color {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ColorLocus, WhitePointTableHoldsTheLocusPoints) {
  // Codes 1 and 2 are the locus at their temperatures, to the bit.
  for (int code = 1; code <= 2; ++code) {
    const ColorXy p = color_locus_xy(kWhitePointKelvin[code - 1]);
    // The table stores five y values before five x values, so code 2 has its y at index 1 and its
    // x at index 6.
    EXPECT_EQ(p.x, kWhitePointYX[5 + code - 1]) << code;
    EXPECT_EQ(p.y, kWhitePointYX[code - 1]) << code;
  }
  EXPECT_EQ(color_locus_xy(6500.0), (ColorXy{0.3134941075102412, 0.32366253911989207}));
  EXPECT_EQ(color_locus_xy(1667.0), (ColorXy{0.5646383046146513, 0.40288714347586374}));
}

TEST(ColorLocus, ClampsTemperatureAndSwitchesSegmentsInclusively) {
  EXPECT_EQ(color_locus_xy(1000.0), color_locus_xy(1667.0));
  EXPECT_EQ(color_locus_xy(-5.0), color_locus_xy(1667.0));
  EXPECT_EQ(color_locus_xy(kInf), color_locus_xy(25000.0));
  EXPECT_EQ(color_locus_xy(40000.0), color_locus_xy(25000.0));
  const ColorXy hot = color_locus_xy(25000.0);
  EXPECT_NEAR(hot.x, 0.25247, 1e-5);
  EXPECT_NEAR(hot.y, 0.25225, 1e-5);
  // 2222 K and 4000 K belong to the lower segments: the point at the joint
  // follows the lower formula, the next double the upper one.
  for (double joint : {2222.0, 4000.0}) {
    const ColorXy at = color_locus_xy(joint);
    const ColorXy below = color_locus_xy(std::nextafter(joint, 0.0));
    const ColorXy above = color_locus_xy(std::nextafter(joint, kInf));
    EXPECT_NEAR(at.y, below.y, 1e-12) << joint;
    // The formulas do not meet exactly at a joint, and this small jump shows which side owns it;
    // with < in place of <= both checks would fail.
    EXPECT_GT(std::fabs(at.y - above.y), 1e-6) << joint;
  }
}

TEST(ColorLocus, NormalIsUnitAndPointsUp) {
  const auto n = color_locus_normal_uv(6500.0);
  ASSERT_TRUE(n);
  EXPECT_NEAR(n->u, -0.81116, 1e-5);
  EXPECT_NEAR(n->v, 0.58482, 1e-5);
  for (double k = 1667.0; k <= 25000.0; k *= 1.05) {
    const auto m = color_locus_normal_uv(k);
    ASSERT_TRUE(m) << k;
    EXPECT_NEAR(std::hypot(m->u, m->v), 1.0, 1e-12) << k;
    EXPECT_GE(m->v, 0.0) << k;
  }
  // The hotter neighbour clamps to 25000 K, but the cooler one, 40.5 mired or about 24691 K, is
  // still inside, so a chord exists.
  EXPECT_TRUE(color_locus_normal_uv(25000.0));
  // Both neighbours clamp to the same bound far outside the range.
  for (double k : {kNaN, kInf, -kInf, 0.0, -1.0, 1000.0, 1665.0, 30000.0}) {
    // The non-finite, zero and negative values are refused on entry. 1665 K is the close case: its
    // half-mired neighbours, about 1666.4 K and 1663.6 K, are both below 1667 K.
    EXPECT_FALSE(color_locus_normal_uv(k)) << k;
  }
}

TEST(ColorCctToXy, TableOfCases) {
  struct Case {
    double kelvin, duv;
    ColorXy want;
    double tol;
  };
  const ColorXy at1667{0.5646383046146513, 0.40288714347586374};
  const Case cases[] = {
      {3200.0, 0.0, {0.42318180676269535, 0.3990776851656569}, 0.0},
      {5600.0, 0.0, {0.33010500052387026, 0.3390879130976743}, 0.0},
      {6500.0, 0.0, {0.3134941075102412, 0.32366253911989207}, 0.0},
      // Below the range: clamped, and the tint is dropped (no normal).
      {1000.0, 0.0, at1667, 0.0},
      {1000.0, 0.02, at1667, 0.0},
      {1000.0, -0.05, at1667, 0.0},
      {40000.0, 0.01, color_locus_xy(25000.0), 0.0},
      {6500.0, -0.01, {0.31581, 0.30746}, 1e-5},
  };
  for (const Case& c : cases) {
    const auto got = color_cct_to_xy(c.kelvin, c.duv);
    ASSERT_TRUE(got) << c.kelvin << " " << c.duv;
    // A tolerance of 0 demands exact equality, which holds for zero tint and for the clamped rows
    // because color_cct_to_xy returns the locus point itself.
    EXPECT_NEAR(got->x, c.want.x, c.tol) << c.kelvin << " " << c.duv;
    EXPECT_NEAR(got->y, c.want.y, c.tol) << c.kelvin << " " << c.duv;
  }
  for (double k : {kNaN, kInf, -kInf}) EXPECT_FALSE(color_cct_to_xy(k, 0.0)) << k;
  for (double d : {kNaN, kInf, -kInf}) EXPECT_FALSE(color_cct_to_xy(5600.0, d)) << d;
}

TEST(ColorLocusDistance, ZeroOnTheLocusAndInfiniteWithoutOne) {
  const ColorXy p = color_locus_xy(4000.0);
  EXPECT_EQ(color_locus_distance_sq(color_xy_to_uv(p.x, p.y), 250.0), 0.0);
  EXPECT_GT(color_locus_distance_sq(color_xy_to_uv(p.x, p.y), 300.0), 0.0);
  EXPECT_EQ(color_locus_distance_sq({0.2, 0.3}, 0.0), kInf);  // 1e6 / 0 is not finite
  EXPECT_EQ(color_locus_distance_sq({0.2, 0.3}, kNaN), kInf);
  // A negative mired is a finite negative temperature: clamped to 1667 K.
  const ColorXy low = color_locus_xy(1667.0);
  EXPECT_EQ(color_locus_distance_sq(color_xy_to_uv(low.x, low.y), -10.0), 0.0);
}

TEST(ColorXyToCct, KnownPoints) {
  struct Case {
    ColorXy xy;
    double kelvin, ktol, duv, dtol;
  };
  // Tolerances are set per row. D65 lies slightly above the locus, hence its positive duv; (0.2,
  // 0.1) stops at the hot end of the range; the last row is about the temperature, its duv
  // tolerance of 1.0 being very wide.
  const Case cases[] = {
      {{0.42318180676269535, 0.3990776851656569}, 3200.0, 1e-9, 0.0, 1e-15},
      {{0.3127, 0.329}, 6501.7, 0.05, 0.00317, 0.000005},
      {{0.4476, 0.4074}, 2846.9, 0.05, -0.0001, 0.000005},
      {{0.2, 0.1}, 25000.0, 1e-6, -0.0614, 0.00005},  // far below the locus
      {{0.0, 0.0001}, 25000.0, 1e-6, 0.0, 1.0},       // x = 0 is usable
  };
  for (const Case& c : cases) {
    const auto got = color_xy_to_cct(c.xy.x, c.xy.y);
    ASSERT_TRUE(got) << c.xy.x << " " << c.xy.y;
    EXPECT_NEAR(got->kelvin, c.kelvin, c.ktol) << c.xy.x << " " << c.xy.y;
    EXPECT_NEAR(got->duv, c.duv, c.dtol) << c.xy.x << " " << c.xy.y;
  }
}

TEST(ColorXyToCct, UnusableChromaticitiesAreAbsent) {
  // Covers the separate limits of color_xy_is_usable: x below 0, y not above 0, a sum over 1.5
  // (0.9 + 0.9 = 1.8) and non-finite coordinates.
  const ColorXy cases[] = {{-0.1, 0.3}, {0.3, 0.0},  {0.9, 0.9},   {kNaN, 0.3},
                           {0.3, kNaN}, {kInf, 0.3}, {0.3, -kInf}, {0.3, -0.2}};
  for (const ColorXy& c : cases) EXPECT_FALSE(color_xy_to_cct(c.x, c.y)) << c.x << " " << c.y;
}

TEST(ColorXyToCct, RoundTripOnTheLocus) {
  for (int i = 0; i <= 200; ++i) {
    const double k = 1667.0 * std::pow(25000.0 / 1667.0, i / 200.0);
    const ColorXy xy = *color_cct_to_xy(k, 0.0);
    const auto cct = color_xy_to_cct(xy.x, xy.y);
    ASSERT_TRUE(cct) << k;
    // Tight because the distance falls to zero on the locus, where a small change in mired still
    // shows in its square. The bound is relative: 2.5e-5 K at 25000 K.
    EXPECT_NEAR(cct->kelvin, k, 1e-9 * k) << k;
    EXPECT_NEAR(cct->duv, 0.0, 1e-15) << k;
    const ColorXy back = *color_cct_to_xy(cct->kelvin, cct->duv);
    EXPECT_NEAR(back.x, xy.x, 1e-14) << k;
    EXPECT_NEAR(back.y, xy.y, 1e-14) << k;
  }
}

TEST(ColorXyToCct, RoundTripOffTheLocus) {
  // Off the locus the tint follows the chord normal while the search finds
  // the nearest point, so the round trip is close rather than exact. Near the
  // 4000 K joint of the approximation the normal straddles two segments and
  // is skipped here.
  for (int i = 0; i <= 100; ++i) {
    const double k = 1667.0 * std::pow(20000.0 / 1667.0, i / 100.0);
    if (k > 3900.0 && k < 4100.0) continue;
    for (double duv : {-0.02, -0.005, 0.005, 0.02}) {
      const ColorXy xy = *color_cct_to_xy(k, duv);
      const auto cct = color_xy_to_cct(xy.x, xy.y);
      ASSERT_TRUE(cct) << k << " " << duv;
      // Looser than on the locus also because the smallest distance is not zero here, and near a
      // nonzero minimum rounding hides small changes in mired.
      EXPECT_NEAR(cct->kelvin, k, 1e-4 * k) << k << " " << duv;
      EXPECT_NEAR(cct->duv, duv, 1e-8) << k << " " << duv;
      const ColorXy back = *color_cct_to_xy(cct->kelvin, cct->duv);
      EXPECT_NEAR(back.x, xy.x, 1e-5) << k << " " << duv;
      EXPECT_NEAR(back.y, xy.y, 1e-5) << k << " " << duv;
    }
  }
}

TEST(ColorXyToCctTens, RoundingAndHysteresis) {
  const ColorXy p = color_locus_xy(3200.0);
  struct Case {
    bool hysteresis;
    double previous, want;
  };
  // The temperature is 3200 K throughout. Previous values 3180 and 3224.9 lie within 25 K and are
  // held as given; 3170 and 3225.1 do not; a non-finite one is ignored.
  const Case cases[] = {
      {false, 3180.0, 3200.0}, {true, 3180.0, 3180.0}, {true, 3170.0, 3200.0}, {true, kNaN, 3200.0},
      {true, kInf, 3200.0},    {true, 3224.9, 3224.9}, {true, 3225.1, 3200.0},
  };
  for (const Case& c : cases) {
    const auto got = color_xy_to_cct_tens(p.x, p.y, c.hysteresis, c.previous);
    ASSERT_TRUE(got) << c.previous;
    EXPECT_EQ(*got, c.want) << c.hysteresis << " " << c.previous;
  }
  // Rounding to tens.
  for (double k : {3212.0, 3217.0, 5555.5, 1667.0}) {
    const ColorXy q = color_locus_xy(k);
    EXPECT_EQ(*color_xy_to_cct_tens(q.x, q.y, false, kNaN), std::round(k / 10.0) * 10.0) << k;
  }
  // A finite previous value is not held when the chromaticity itself is unusable.
  EXPECT_FALSE(color_xy_to_cct_tens(-0.1, 0.3, true, 3200.0));
}

TEST(ColorMiredShift, TableOfCases) {
  EXPECT_EQ(*color_mired_shift_to_xy(0.0, 1), color_locus_xy(3200.0));
  EXPECT_EQ(*color_mired_shift_to_xy(0.0, 2), color_locus_xy(5600.0));
  // 5600 K is 178.57 mired; adding 159 gives 337.57, or about 2962.3 K, so a positive shift is
  // warmer.
  const double warm = 1e6 / (1e6 / 5600.0 + 159.0);
  EXPECT_NEAR(warm, 2962.3, 0.05);
  EXPECT_EQ(*color_mired_shift_to_xy(159.0, 2), color_locus_xy(warm));
  // A shift to a tiny positive mired clamps to the hot end.
  EXPECT_EQ(*color_mired_shift_to_xy(-1e6 / 6504.0 + 1e-9, 5), color_locus_xy(25000.0));
  EXPECT_EQ(*color_mired_shift_to_xy(2000.0, 4), color_locus_xy(1667.0));
  for (std::uint8_t code = 1; code <= 5; ++code) {
    // The largest mired value in the table is 350.1, so -1000 leaves each white negative.
    // int(code) prints the code as a number, not as a character.
    EXPECT_FALSE(color_mired_shift_to_xy(-1000.0, code)) << int(code);
    EXPECT_FALSE(color_mired_shift_to_xy(kNaN, code)) << int(code);
    EXPECT_FALSE(color_mired_shift_to_xy(-kInf, code)) << int(code);
  }
  // Infinite mired means 0 K, which clamps to the warm end; minus infinity is refused above
  // because its mired is not positive.
  EXPECT_EQ(*color_mired_shift_to_xy(kInf, 3), color_locus_xy(1667.0));
  // Codes outside the table have no white.
  EXPECT_FALSE(color_mired_shift_to_xy(0.0, 0));
  EXPECT_FALSE(color_mired_shift_to_xy(0.0, 6));
}

TEST(ColorKelvinLerpMired, TableOfCases) {
  struct Case {
    double a, b, t;
    std::optional<double> want;
  };
  // 2000 K and 8000 K are 500 and 125 mired, whose mean 312.5 is 3200 K. Finite fractions outside
  // 0 to 1 give an end; infinite ones are absent.
  const Case cases[] = {
      {2000.0, 6000.0, 0.5, 3000.0},        {2000.0, 8000.0, 0.5, 3200.0},
      {2000.0, 6000.0, 1.5, 6000.0},        {2000.0, 6000.0, 1.0, 6000.0},
      {2000.0, 6000.0, -0.5, 2000.0},       {2000.0, 6000.0, 0.0, 2000.0},
      {0.0, 6000.0, 0.5, std::nullopt},     {2000.0, -1.0, 0.5, std::nullopt},
      {kNaN, 6000.0, 0.5, std::nullopt},    {2000.0, kInf, 0.5, std::nullopt},
      {2000.0, 6000.0, kNaN, std::nullopt}, {2000.0, 6000.0, kInf, std::nullopt},
      {5000.0, 5000.0, 0.3, 5000.0},
  };
  for (const Case& c : cases) {
    const auto got = color_kelvin_lerp_mired(c.a, c.b, c.t);
    // Presence is compared first and stops the test on a mismatch, so the value check below can
    // read both optionals.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.a << " " << c.b << " " << c.t;
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-9) << c.a << " " << c.b << " " << c.t;
    }
  }
}

TEST(ColorMcCamy, EstimateAndSingularity) {
  const auto d65 = color_mccamy_cct(0.3127, 0.329);
  ASSERT_TRUE(d65);
  EXPECT_NEAR(*d65, 6504.0, 10.0);  // a cubic estimate, a few kelvin off
  EXPECT_FALSE(color_mccamy_cct(0.3, 0.1858));
  EXPECT_FALSE(color_mccamy_cct(0.3, kNaN));
  // n is about 5.4e300 and its cube exceeds the double range, so the estimate is not finite.
  EXPECT_FALSE(color_mccamy_cct(1e300, 0.0));  // overflows
}

}  // namespace
}  // namespace vntcore::color
