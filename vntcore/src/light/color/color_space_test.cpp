/*
 * Checks the colour conversions against fixed values, against their fallbacks for NaN, infinite
 * and out-of-range input, and by sending colours through a conversion and its inverse. Most tests
 * loop over a local table of cases and stream the input into the failure message. Exact comparison
 * is used where a branch returns a constant or repeats the same arithmetic; a tolerance covers
 * matrices, powers and rounded reference values. The tests share no mutable state of their own and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "color/color.hpp"

namespace vntcore::color {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// EXPECT_NEAR fails when the result is NaN, so this helper also catches NaN channels. Failures are
// reported at these lines, not at the caller's.
void ExpectRgbNear(const ColorRgb& got, const ColorRgb& want, double tol) {
  EXPECT_NEAR(got.r, want.r, tol);
  EXPECT_NEAR(got.g, want.g, tol);
  EXPECT_NEAR(got.b, want.b, tol);
}

struct Scalar {
  double in;
  double out;
};

TEST(ColorTransfer, UnitClampTable) {
  // Positive infinity is expected at 0 while 1.5 is expected at 1: non-finite input counts as
  // invalid, not as very large.
  const Scalar cases[] = {{kNaN, 0.0}, {kInf, 0.0},  {-kInf, 0.0}, {-0.5, 0.0},
                          {0.0, 0.0},  {0.25, 0.25}, {1.0, 1.0},   {1.5, 1.0}};
  for (const Scalar& c : cases) EXPECT_EQ(color_unit_clamp(c.in), c.out) << c.in;
}

TEST(ColorTransfer, EncodeTable) {
  // The expected values repeat the arithmetic of the encoder, which is why exact equality can hold
  // on both segments.
  const Scalar cases[] = {
      {kNaN, 0.0},
      {kInf, 0.0},
      {-kInf, 0.0},
      {-1.0, 0.0},
      {0.0, 0.0},
      {0.0031308, 12.92 * 0.0031308},  // last value of the linear segment
      {0.5, 1.055 * std::pow(0.5, 0.4166666666666667) - 0.055},
      {2.0, 1.0},  // clamped
  };
  for (const Scalar& c : cases) EXPECT_EQ(color_srgb_encode(c.in), c.out) << c.in;
  // 1.055 - 0.055 need not be exactly 1 in binary floating point, so this one gets a tolerance.
  EXPECT_NEAR(color_srgb_encode(1.0), 1.0, 1e-15);
}

TEST(ColorTransfer, DecodeTable) {
  const Scalar cases[] = {
      {kNaN, 0.0},
      {kInf, 0.0},
      {-kInf, 0.0},
      {-0.5, 0.0},
      {-0.0, 0.0},
      {0.0, 0.0},
      {0.04045, 0.04045 / 12.92},  // last value of the linear segment
      {1.0, 1.0},
  };
  for (const Scalar& c : cases) EXPECT_EQ(color_srgb_decode(c.in), c.out) << c.in;
  // ((0.5 + 0.055) / 1.055)^2.4 is about 0.526^2.4 = 0.214.
  EXPECT_NEAR(color_srgb_decode(0.5), 0.214, 1e-3);
  // Above 1 the kernel form follows the curve; the clamped form stops at 1.
  EXPECT_NEAR(color_srgb_decode(1.2), 1.517, 1e-3);
  EXPECT_EQ(color_srgb_decode_clamped(1.2), 1.0);
  // The clamp runs before the decoding and already maps infinity to 0.
  EXPECT_EQ(color_srgb_decode_clamped(kInf), 0.0);
  EXPECT_EQ(color_srgb_decode_clamped(0.5), color_srgb_decode(0.5));
}

TEST(ColorTransfer, EncodeInvertsDecode) {
  // The steps cover both segments of the curve: 0.040 decodes to about 0.0031 and returns through
  // the linear part, 0.041 through the power part.
  for (int i = 0; i <= 1000; ++i) {
    const double c = i / 1000.0;
    EXPECT_NEAR(color_srgb_encode(color_srgb_decode(c)), c, 1e-12) << c;
  }
}

TEST(ColorUvConversion, DegenerateDenominatorsFallBack) {
  // 12y - 2x + 3 = 0 at (1.5, 0).
  EXPECT_EQ(color_xy_to_uv(1.5, 0.0), (ColorUv{0.0, 0.0}));
  // A NaN or infinite x makes the denominator non-finite, so the fallback is chosen before any
  // division.
  EXPECT_EQ(color_xy_to_uv(kNaN, 0.3), (ColorUv{0.0, 0.0}));
  EXPECT_EQ(color_xy_to_uv(kInf, 0.3), (ColorUv{0.0, 0.0}));
  // 2u - 8v + 4 = 0 at (0, 0.5).
  EXPECT_EQ(color_uv_to_xy(0.0, 0.5), kD65Fallback);
  EXPECT_EQ(color_uv_to_xy(kNaN, 0.2), kD65Fallback);
  // v = -infinity turns the denominator into +infinity, which is refused just like NaN.
  EXPECT_EQ(color_uv_to_xy(0.2, -kInf), kD65Fallback);
}

TEST(ColorUvConversion, RoundTripsAndKnownPoint) {
  const ColorUv d65 = color_xy_to_uv(0.3127, 0.329);
  EXPECT_NEAR(d65.u, 0.19783, 1e-5);  // CIE 1960 uv of D65
  EXPECT_NEAR(d65.v, 0.31221, 1e-5);
  // The grid includes points with x + y above 1, since the formulas are plain algebra. The
  // denominator stays at about 2 or more here, far from the fallback.
  for (double x = 0.05; x < 0.8; x += 0.05) {
    for (double y = 0.05; y < 0.85; y += 0.05) {
      const ColorUv uv = color_xy_to_uv(x, y);
      const ColorXy back = color_uv_to_xy(uv.u, uv.v);
      EXPECT_NEAR(back.x, x, 1e-15);
      EXPECT_NEAR(back.y, y, 1e-15);
    }
  }
}

TEST(ColorMatrices, WhiteMapsToD65AndBack) {
  // White adds up each matrix row: 0.4124 + 0.3576 + 0.1805 = 0.9505 for X, 1 for Y and 1.089 for
  // Z.
  const ColorXyz w = color_linear_to_xyz({1.0, 1.0, 1.0});
  EXPECT_NEAR(w.X, 0.9505, 1e-12);
  EXPECT_NEAR(w.Y, 1.0, 1e-12);
  EXPECT_NEAR(w.Z, 1.089, 1e-12);
  // The inverse matrices are rounded separately from the forward one, so white returns only to
  // within a small error.
  ExpectRgbNear(color_xyz_to_linear(w), {1.0, 1.0, 1.0}, 1e-3);
  const ColorRgb p = color_xyz_to_linear_precise(w);
  ExpectRgbNear(p, {1.0, 1.0, 1.0}, 1e-3);
}

struct HsvCase {
  ColorRgb rgb;
  ColorHsv hsv;
};

TEST(ColorHsv, RgbToHsvTable) {
  const HsvCase cases[] = {
      {{0.5, 0.5, 0.5}, {0.0, 0.0, 0.5}},
      {{1.0, 1.0, 0.0}, {1.0 / 6.0, 1.0, 1.0}},
      {{0.0, 0.0, 1.0}, {2.0 / 3.0, 1.0, 1.0}},
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
      {{1.0, 0.5, 0.0}, {1.0 / 12.0, 1.0, 1.0}},
      {{1.0, 0.0, 0.5}, {11.0 / 12.0, 1.0, 1.0}},  // negative h plus 6
      {{-1.0, -2.0, -0.5}, {0.0, 0.0, -0.5}},      // value <= 0 has no hue
  };
  for (const HsvCase& c : cases) {
    const ColorHsv h = color_rgb_to_hsv(c.rgb);
    // The hue passes through divisions by the chroma and by 6 and gets a tolerance; saturation and
    // value are simple enough to match exactly.
    EXPECT_NEAR(h.hue, c.hsv.hue, 1e-15) << c.rgb.r << " " << c.rgb.g << " " << c.rgb.b;
    EXPECT_EQ(h.saturation, c.hsv.saturation);
    EXPECT_EQ(h.value, c.hsv.value);
  }
}

TEST(ColorHsv, RgbToHsvIgnoresNaNChannelWithoutHue) {
  // The NaN channel is skipped for the extremes; the hue formula then turns
  // NaN and falls back to 0.
  const ColorHsv h = color_rgb_to_hsv({kNaN, 0.5, 0.25});
  // The minimum skips NaN and is 0.25, so saturation is (0.5 - 0.25) / 0.5 = 0.5. Green is the
  // largest channel, and its hue formula reads the NaN red.
  EXPECT_EQ(h.hue, 0.0);
  EXPECT_EQ(h.value, 0.5);
  EXPECT_EQ(h.saturation, 0.5);
  const ColorHsv all = color_rgb_to_hsv({kNaN, kNaN, kNaN});
  // The value is not checked here because it is NaN, which never compares equal.
  EXPECT_EQ(all.hue, 0.0);
  EXPECT_EQ(all.saturation, 0.0);
}

TEST(ColorHsv, HsvToRgbSectorsAndReduction) {
  struct Case {
    double hue;
    ColorRgb rgb;
  };
  const Case cases[] = {
      {0.0, {1.0, 0.0, 0.0}},       {1.0 / 6.0, {1.0, 1.0, 0.0}}, {2.0 / 6.0, {0.0, 1.0, 0.0}},
      {3.0 / 6.0, {0.0, 1.0, 1.0}}, {4.0 / 6.0, {0.0, 0.0, 1.0}}, {5.0 / 6.0, {1.0, 0.0, 1.0}},
      {1.0, {1.0, 0.0, 0.0}},    // a whole turn is sector 0
      {-0.25, {0.5, 0.0, 1.0}},  // same as 0.75
      {0.75, {0.5, 0.0, 1.0}},      {kNaN, {1.0, 0.0, 0.0}},      {kInf, {1.0, 0.0, 0.0}},
      {-1e-20, {1.0, 0.0, 0.0}},  // rounds to a whole turn
  };
  for (const Case& c : cases) {
    // Rounding may put a hue such as 2/6 just on either side of a sector edge. Neighbouring
    // sectors meet in the same colour there, so a small tolerance is enough.
    ExpectRgbNear(color_hsv_to_rgb(c.hue, 1.0, 1.0), c.rgb, 1e-12);
  }
  // Saturation and value are not clamped on the way in, the channels are on
  // the way out.
  EXPECT_EQ(color_hsv_to_rgb(0.0, 0.5, 2.0), (ColorRgb{1.0, 1.0, 1.0}));
  // Saturation 2 makes the two lower channels (1 - 2) * 1 = -1, which the output clamp raises to
  // 0.
  EXPECT_EQ(color_hsv_to_rgb(0.0, 2.0, 1.0), (ColorRgb{1.0, 0.0, 0.0}));
  // A NaN saturation spoils the mixed channels only (sector 1 here).
  EXPECT_EQ(color_hsv_to_rgb(0.3, kNaN, 1.0), (ColorRgb{0.0, 1.0, 0.0}));
}

TEST(ColorHsv, WrapUnitStaysBelowOne) {
  const Scalar cases[] = {{0.25, 0.25},  {1.25, 0.25}, {-0.25, 0.75}, {1.0, 0.0},
                          {-1e-20, 0.0}, {kNaN, 0.0},  {-kInf, 0.0},  {-0.0, 0.0}};
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of a zero result is not tested.
  for (const Scalar& c : cases) EXPECT_EQ(color_wrap_unit(c.in), c.out) << c.in;
}

TEST(ColorHsv, RoundTrip) {
  for (int r = 0; r <= 10; ++r) {
    for (int g = 0; g <= 10; ++g) {
      for (int b = 0; b <= 10; ++b) {
        const ColorRgb c{r / 10.0, g / 10.0, b / 10.0};
        // The comparison is made on RGB, not HSV, because greys have no hue of their own and black
        // has no saturation either.
        const ColorHsv h = color_rgb_to_hsv(c);
        EXPECT_GE(h.hue, 0.0);
        EXPECT_LT(h.hue, 1.0);
        ExpectRgbNear(color_hsv_to_rgb(h.hue, h.saturation, h.value), c, 1e-12);
      }
    }
  }
}

TEST(ColorOklab, KnownValuesAndClamp) {
  // Published Oklab coordinates of sRGB red and white.
  const ColorOklab red = color_srgb_to_oklab({1.0, 0.0, 0.0});
  // Red has only one non-zero linear channel, so these values exercise the first column of
  // kOklabRgbToLms together with the whole second matrix.
  EXPECT_NEAR(red.L, 0.627955, 1e-6);
  EXPECT_NEAR(red.a, 0.224863, 1e-6);
  EXPECT_NEAR(red.b, 0.125846, 1e-6);
  const ColorOklab white = color_srgb_to_oklab({1.0, 1.0, 1.0});
  EXPECT_NEAR(white.L, 1.0, 1e-7);
  EXPECT_NEAR(white.a, 0.0, 1e-7);
  EXPECT_NEAR(white.b, 0.0, 1e-7);
  // Non-finite channels decode to 0.
  EXPECT_EQ(color_srgb_to_oklab({kNaN, -kInf, -1.0}), color_srgb_to_oklab({0.0, 0.0, 0.0}));
  // Out-of-gamut and non-finite Oklab values end within 0..1.
  EXPECT_EQ(color_oklab_to_srgb({2.0, 0.0, 0.0}), (ColorRgb{1.0, 1.0, 1.0}));
  // The cubes keep the sign, so a negative L yields negative linear channels, which encode to 0.
  EXPECT_EQ(color_oklab_to_srgb({-1.0, 0.0, 0.0}), (ColorRgb{0.0, 0.0, 0.0}));
  EXPECT_EQ(color_oklab_to_srgb({kNaN, 0.0, 0.0}), (ColorRgb{0.0, 0.0, 0.0}));
  // Infinite L leaves each channel infinite or NaN, and the encoder sends both to 0 rather than to
  // white.
  EXPECT_EQ(color_oklab_to_srgb({kInf, 0.0, 0.0}), (ColorRgb{0.0, 0.0, 0.0}));
}

TEST(ColorOklab, RoundTrip) {
  for (int r = 0; r <= 8; ++r) {
    for (int g = 0; g <= 8; ++g) {
      for (int b = 0; b <= 8; ++b) {
        const ColorRgb c{r / 8.0, g / 8.0, b / 8.0};
        // The tolerance is wider than for the transfer curve alone because the trip also crosses
        // two matrix pairs.
        ExpectRgbNear(color_oklab_to_srgb(color_srgb_to_oklab(c)), c, 1e-6);
      }
    }
  }
}

TEST(ColorXyY, BlackOnUnusableInput) {
  struct Case {
    double x, y, Y;
  };
  // y = 1e-7 is the boundary itself and still counts as unusable. Infinite luminance gives black
  // too, unlike a large finite one.
  const Case cases[] = {{kNaN, 0.3, 1.0}, {0.3, kInf, 1.0}, {0.3, 1e-7, 1.0}, {0.3, -0.3, 1.0},
                        {0.3, 0.3, 0.0},  {0.3, 0.3, -1.0}, {0.3, 0.3, kNaN}, {0.3, 0.3, kInf}};
  for (const Case& c : cases) {
    EXPECT_EQ(color_xyy_to_srgb(c.x, c.y, c.Y), (ColorRgb{0.0, 0.0, 0.0})) << c.x << c.y << c.Y;
  }
}

TEST(ColorXyY, D65AndGrey) {
  ExpectRgbNear(color_xyy_to_srgb(0.3127, 0.329, 1.0), {1.0, 1.0, 1.0}, 1e-3);
  // Neutral D65 light of luminance 0.2 has all linear channels near 0.2, which encode to about
  // 0.48.
  const ColorRgb grey = color_xyy_to_srgb(0.3127, 0.329, 0.2);
  EXPECT_NEAR(grey.g, color_srgb_encode(0.2), 1e-3);
  // Luminance above the gamut clamps each channel to 1.
  EXPECT_EQ(color_xyy_to_srgb(0.3127, 0.329, 50.0), (ColorRgb{1.0, 1.0, 1.0}));
}

TEST(ColorSwatch, WhiteOnUnusableInputAndNormalisedOtherwise) {
  const ColorRgb white{1.0, 1.0, 1.0};
  EXPECT_EQ(color_xy_to_rgb_swatch(0.3, 0.0), white);
  // The limit is inclusive and larger than the 1e-7 of color_xyy_to_srgb.
  EXPECT_EQ(color_xy_to_rgb_swatch(0.3, 1e-6), white);
  EXPECT_EQ(color_xy_to_rgb_swatch(kNaN, 0.3), white);
  EXPECT_EQ(color_xy_to_rgb_swatch(0.3, kInf), white);
  EXPECT_EQ(color_xy_to_rgb_swatch(-kInf, 0.3), white);
  // X overflows to infinity.
  EXPECT_EQ(color_xy_to_rgb_swatch(1e308, 1e-5), white);
  // Green is the largest channel for these rounded D65 coordinates, so it becomes exactly 1 and
  // red falls just short.
  ExpectRgbNear(color_xy_to_rgb_swatch(0.3127, 0.329), {0.99989, 1.0, 0.99999}, 1e-5);
  // A saturated red keeps red as its largest channel and loses the others.
  const ColorRgb red = color_xy_to_rgb_swatch(0.64, 0.33);
  EXPECT_NEAR(red.r, 1.0, 1e-12);
  EXPECT_LT(red.g, 0.05);
  EXPECT_LT(red.b, 0.05);
}

TEST(ColorCmy, XyToCmyTable) {
  struct Case {
    double x, y;
    ColorCmy cmy;
    double tol;
  };
  // A tolerance of 0 demands equality. The pair (0.8, 0.8) sums to 1.6 and is refused by the 1.5
  // limit, as (1.0, 0.6) is; (0.2, 0.9) sums to 1.1, keeps only green, and so closes cyan and
  // yellow.
  const Case cases[] = {
      {0.2, 0.9, {1.0, 0.0, 1.0}, 0.0},  // outside the spectral locus
      {0.8, 0.8, {0.0, 0.0, 0.0}, 0.0},  // no positive channel
      {0.3127, 0.329, {0.0422, 0.0, 0.0368}, 1e-4},
      {kNaN, 0.3, {0.0, 0.0, 0.0}, 0.0},
      {-0.1, 0.3, {0.0, 0.0, 0.0}, 0.0},
      {0.3, 1e-6, {0.0, 0.0, 0.0}, 0.0},
      {0.3, 0.0, {0.0, 0.0, 0.0}, 0.0},
      {1.0, 0.6, {0.0, 0.0, 0.0}, 0.0},  // x + y above 1.5
  };
  for (const Case& c : cases) {
    const ColorCmy got = color_xy_to_cmy(c.x, c.y);
    EXPECT_NEAR(got.cyan, c.cmy.cyan, c.tol) << c.x << " " << c.y;
    EXPECT_NEAR(got.magenta, c.cmy.magenta, c.tol) << c.x << " " << c.y;
    EXPECT_NEAR(got.yellow, c.cmy.yellow, c.tol) << c.x << " " << c.y;
  }
}

TEST(ColorCmy, CmyToXyFallbackAndOpenWhite) {
  // Copy of a constant local to color_space.cpp; a change there must be repeated here.
  const ColorXy locus6500{0.3134941075102412, 0.32366253911989207};
  EXPECT_EQ(color_cmy_to_xy(1.0, 1.0, 1.0), locus6500);
  // Levels above 1 act as fully closed, so no light passes and the fallback is returned.
  EXPECT_EQ(color_cmy_to_xy(2.0, 1.0, 5.0), locus6500);
  // With all filters open the light is (1, 0.9436, 0.9926). Its XYZ is about (0.9290, 0.9591,
  // 1.0752) with sum 2.9634, so x = 0.31349: the gains place open white at the fallback point.
  const ColorXy open = color_cmy_to_xy(0.0, 0.0, 0.0);
  EXPECT_NEAR(open.x, 0.31349, 1e-5);
  EXPECT_NEAR(open.y, 0.32366, 1e-5);
  // Non-finite and negative levels count as an open filter.
  EXPECT_EQ(color_cmy_to_xy(kNaN, -1.0, kInf), open);
}

TEST(ColorCmy, RoundTripInsideTheFilterGamut) {
  // The forward model uses the four-digit matrix, the inverse the seven-digit
  // one, so the round trip is close but not exact.
  const ColorXy targets[] = {{0.3127, 0.329}, {0.45, 0.41}, {0.35, 0.45}, {0.28, 0.27}};
  for (const ColorXy& t : targets) {
    // The first direction discards brightness and the second returns only a chromaticity, so the
    // scaling does not disturb the trip.
    const ColorCmy c = color_xy_to_cmy(t.x, t.y);
    const ColorXy back = color_cmy_to_xy(c.cyan, c.magenta, c.yellow);
    EXPECT_NEAR(back.x, t.x, 1e-4) << t.x << " " << t.y;
    EXPECT_NEAR(back.y, t.y, 1e-4) << t.x << " " << t.y;
  }
}

TEST(ColorAdapt, SameWhiteAndWhiteToWhite) {
  for (std::uint8_t code = 1; code <= 5; ++code) {
    // The luminance argument is ignored while the flag is false, and the result then carries no
    // luminance.
    const auto same = color_adapt_white_point(0.4, 0.35, false, 1.0, code, code);
    ASSERT_TRUE(same);
    EXPECT_NEAR(same->x, 0.4, 1e-14);
    EXPECT_NEAR(same->y, 0.35, 1e-14);
    EXPECT_FALSE(same->luminance);
  }
  // The source white maps onto the target white (D65 to illuminant A).
  const auto a = color_adapt_white_point(0.3127, 0.329, true, 1.0, 5, 4);
  ASSERT_TRUE(a);
  // These are the target white's own coordinates: scaling the source white by target over source
  // gives the target white's cone responses.
  EXPECT_NEAR(a->x, 0.4476, 1e-12);
  EXPECT_NEAR(a->y, 0.4074, 1e-12);
  ASSERT_TRUE(a->luminance);
  EXPECT_NEAR(*a->luminance, 1.0, 1e-12);
  // Tungsten to daylight moves a warm point towards blue.
  const auto d = color_adapt_white_point(0.45, 0.41, false, 0.0, 1, 2);
  ASSERT_TRUE(d);
  EXPECT_LT(d->x, 0.45);
}

TEST(ColorAdapt, LuminanceIsClampedAndRefusals) {
  // Equal codes leave the colour unchanged, so only the clamp can alter the luminance: 1.5 becomes
  // 1.
  const auto bright = color_adapt_white_point(0.3127, 0.329, true, 1.5, 5, 5);
  ASSERT_TRUE(bright && bright->luminance);
  EXPECT_EQ(*bright->luminance, 1.0);
  const auto half = color_adapt_white_point(0.3127, 0.329, true, 0.5, 5, 5);
  ASSERT_TRUE(half && half->luminance);
  EXPECT_NEAR(*half->luminance, 0.5, 1e-12);

  struct Case {
    double x, y;
    bool flag;
    double Y;
    std::uint8_t src, dst;
  };
  // Three kinds of refusal: luminances without a positive finite sum, unusable coordinates, and
  // codes outside 1..5. y = 1e-13 passes the coordinate test but is too small for the division, so
  // XYZ stays zero.
  const Case absent[] = {
      {0.3, 0.3, true, 0.0, 5, 4},  {0.3, 0.3, true, -1.0, 5, 4},  {0.3, 0.3, true, kInf, 5, 4},
      {0.3, 0.3, true, kNaN, 5, 4}, {kNaN, 0.3, false, 1.0, 5, 4}, {-0.1, 0.3, false, 1.0, 5, 4},
      {0.3, 0.0, false, 1.0, 5, 4}, {1.0, 0.6, false, 1.0, 5, 4},  {0.3, 1e-13, false, 1.0, 5, 4},
      {0.3, 0.3, false, 1.0, 0, 4}, {0.3, 0.3, false, 1.0, 5, 6},  {0.3, 0.3, false, 1.0, 255, 1},
  };
  for (const Case& c : absent) {
    // The codes are cast to int because a std::uint8_t would be streamed as a character.
    EXPECT_FALSE(color_adapt_white_point(c.x, c.y, c.flag, c.Y, c.src, c.dst))
        << c.x << " " << c.y << " " << c.Y << " " << int(c.src) << " " << int(c.dst);
  }
}

// Gives the points storage that a span can refer to. A temporary passed directly to a call lives
// until the end of that full expression.
std::vector<ColorXy> ToXy(std::initializer_list<ColorXy> l) { return l; }

TEST(ColorHull, SmallInputs) {
  EXPECT_TRUE(color_uv_convex_hull({}).empty());
  const auto one = color_uv_convex_hull(ToXy({{0.3, 0.3}}));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], color_xy_to_uv(0.3, 0.3));
  const auto two = color_uv_convex_hull(ToXy({{0.4, 0.3}, {0.2, 0.3}}));
  ASSERT_EQ(two.size(), 2u);
  // Two points skip the chain building but are still sorted: u is about 0.129 for (0.2, 0.3) and
  // 0.276 for (0.4, 0.3).
  EXPECT_EQ(two[0], color_xy_to_uv(0.2, 0.3));
  EXPECT_EQ(two[1], color_xy_to_uv(0.4, 0.3));
  // Points collinear in uv (all at u = 0) lose their middle point.
  const auto line = ToXy({{0.0, 0.3}, {0.0, 0.1}, {0.0, 0.2}});
  const auto hull = color_uv_convex_hull(line);
  ASSERT_EQ(hull.size(), 2u);
  EXPECT_EQ(hull[0], color_xy_to_uv(0.0, 0.1));
  EXPECT_EQ(hull[1], color_xy_to_uv(0.0, 0.3));
  // A hull of two points encloses no area, so even a point on the segment is reported outside.
  EXPECT_FALSE(color_uv_point_in_hull(line, 0.0, 0.2));
  // Repeated points collapse.
  EXPECT_EQ(color_uv_convex_hull(ToXy({{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}})).size(), 2u);
}

TEST(ColorHull, SquareWithCentreIsCounterClockwiseFromSmallestU) {
  const auto pts = ToXy({{0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}, {0.2, 0.4}, {0.3, 0.3}});
  const auto hull = color_uv_convex_hull(pts);
  ASSERT_EQ(hull.size(), 4u);
  // In uv the square becomes an uneven quadrilateral. Its smallest u, about 0.108, belongs to
  // (0.2, 0.4), ahead of 0.16 for (0.2, 0.2), so the outline starts there.
  EXPECT_EQ(hull[0], color_xy_to_uv(0.2, 0.4));
  EXPECT_EQ(hull[1], color_xy_to_uv(0.2, 0.2));
  EXPECT_EQ(hull[2], color_xy_to_uv(0.4, 0.2));
  EXPECT_EQ(hull[3], color_xy_to_uv(0.4, 0.4));

  EXPECT_TRUE(color_uv_point_in_hull(pts, 0.3, 0.3));
  EXPECT_TRUE(color_uv_point_in_hull(pts, 0.2, 0.2));  // a corner
  EXPECT_TRUE(color_uv_point_in_hull(pts, 0.3, 0.2));  // on an edge (a line in xy is a line in uv)
  EXPECT_FALSE(color_uv_point_in_hull(pts, 0.5, 0.3));
  EXPECT_FALSE(color_uv_point_in_hull(pts, 0.3, 0.45));
  EXPECT_FALSE(color_uv_point_in_hull(pts, kNaN, 0.3));  // uv (0, 0)
}

TEST(ColorHull, EmitterGamut) {
  EXPECT_TRUE(color_point_in_emitter_gamut(0.3127, 0.329));
  EXPECT_TRUE(color_point_in_emitter_gamut(0.7, 0.299));  // the red emitter itself
  EXPECT_TRUE(color_point_in_emitter_gamut(0.137, 0.05));
  EXPECT_FALSE(color_point_in_emitter_gamut(0.1, 0.9));
  EXPECT_FALSE(color_point_in_emitter_gamut(0.35, 0.02));
  EXPECT_FALSE(color_point_in_emitter_gamut(kNaN, kNaN));
  // Same answer as the general test over the emitter table.
  std::vector<ColorXy> emitters;
  // The y half is read from index 6, so this line holds only while kEmitterCount is 6.
  for (int i = 0; i < kEmitterCount; ++i) emitters.push_back({kEmitterXY[i], kEmitterXY[6 + i]});
  for (double x = 0.0; x <= 0.8; x += 0.05) {
    for (double y = 0.0; y <= 0.85; y += 0.05) {
      // Both sides use the same hull and edge test, one with the hull built once and one
      // rebuilding it per call, so they must agree even on the boundary.
      EXPECT_EQ(color_point_in_emitter_gamut(x, y), color_uv_point_in_hull(emitters, x, y));
    }
  }
}

}  // namespace
}  // namespace vntcore::color
