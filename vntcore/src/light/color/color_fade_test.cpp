#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color/color.hpp"

namespace vntcore::color {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr ColorRgb kRed{1.0, 0.0, 0.0};
constexpr ColorRgb kBlue{0.0, 0.0, 1.0};
constexpr ColorRgb kCyan{0.0, 1.0, 1.0};
constexpr ColorRgb kBlack{0.0, 0.0, 0.0};
constexpr ColorRgb kWhite{1.0, 1.0, 1.0};
constexpr ColorRgb kGrey{0.5, 0.5, 0.5};

void ExpectRgbNear(const std::optional<ColorRgb>& got, const ColorRgb& want, double tol) {
  ASSERT_TRUE(got);
  EXPECT_NEAR(got->r, want.r, tol);
  EXPECT_NEAR(got->g, want.g, tol);
  EXPECT_NEAR(got->b, want.b, tol);
}

ColorXy Chromaticity(const ColorRgb& c) {
  const ColorXyz xyz =
      color_linear_to_xyz({color_srgb_decode(c.r), color_srgb_decode(c.g), color_srgb_decode(c.b)});
  const double s = xyz.X + xyz.Y + xyz.Z;
  return {xyz.X / s, xyz.Y / s};
}

TEST(ColorFadeByPath, HalfWayTable) {
  struct Case {
    ColorRgb from, to;
    std::uint8_t path;
    ColorRgb want;
    double tol;
  };
  const Case cases[] = {
      {kRed, kBlue, 0, {0.5, 0.0, 0.5}, 1e-15},
      {kRed, kBlue, 1, {1.0, 0.0, 1.0}, 1e-12},  // magenta
      {kRed, kBlue, 2, {0.0, 1.0, 0.0}, 1e-12},  // green
      {kRed, kBlue, 3, {0.5297, 0.00005, 0.3958}, 5e-5},
      // Half a turn apart: forwards on the short arc, backwards on the long.
      {kRed, kCyan, 1, {0.5, 1.0, 0.0}, 1e-12},
      {kRed, kCyan, 2, {0.5, 0.0, 1.0}, 1e-12},
      // From black only the value changes.
      {kBlack, kRed, 1, {0.5, 0.0, 0.0}, 1e-15},
      {kBlack, kRed, 2, {0.5, 0.0, 0.0}, 1e-15},
      // From grey the saturation grows.
      {kGrey, kRed, 1, {0.75, 0.375, 0.375}, 1e-15},
      {kGrey, kRed, 2, {0.75, 0.375, 0.375}, 1e-15},
      // Neither end has a hue: the plain blend.
      {kWhite, kBlack, 1, {0.5, 0.5, 0.5}, 0.0},
      {kWhite, kBlack, 2, {0.5, 0.5, 0.5}, 0.0},
      // Equal hues do not turn a full circle on the long arc.
      {kRed, {0.5, 0.0, 0.0}, 2, {0.75, 0.0, 0.0}, 1e-15},
      // Both ends black on the xy path: the plain blend.
      {kBlack, kBlack, 3, {0.0, 0.0, 0.0}, 0.0},
      {kWhite, kWhite, 4, {1.0, 1.0, 1.0}, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "path " << int(c.path) << " from " << c.from.r << c.from.g
                                    << c.from.b << " to " << c.to.r << c.to.g << c.to.b);
    ExpectRgbNear(color_fade_by_path(c.from, c.to, 0.5, c.path), c.want, c.tol);
  }
}

TEST(ColorFadeByPath, EndsAreClampedAndFractionIsNotClampedInside) {
  const ColorRgb wild{1.5, -0.2, 0.5};
  for (std::uint8_t path = 0; path <= 4; ++path) {
    EXPECT_EQ(*color_fade_by_path(wild, kBlue, -3.0, path), (ColorRgb{1.0, 0.0, 0.5}));
    EXPECT_EQ(*color_fade_by_path(wild, kBlue, 0.0, path), (ColorRgb{1.0, 0.0, 0.5}));
    EXPECT_EQ(*color_fade_by_path(kBlue, wild, 1.0, path), (ColorRgb{1.0, 0.0, 0.5}));
    EXPECT_EQ(*color_fade_by_path(kBlue, wild, 7.0, path), (ColorRgb{1.0, 0.0, 0.5}));
  }
  ExpectRgbNear(color_fade_by_path(wild, kBlue, 0.25, 0), {0.75, 0.0, 0.625}, 1e-15);
}

TEST(ColorFadeByPath, NonFiniteInputOrUnknownPathIsAbsent) {
  for (std::uint8_t path = 0; path <= 4; ++path) {
    EXPECT_FALSE(color_fade_by_path(kRed, kBlue, kNaN, path));
    EXPECT_FALSE(color_fade_by_path(kRed, kBlue, kInf, path));
    EXPECT_FALSE(color_fade_by_path(kRed, kBlue, -kInf, path));
    EXPECT_FALSE(color_fade_by_path({kInf, 0.0, 0.0}, kBlue, 0.5, path));
    EXPECT_FALSE(color_fade_by_path(kRed, {0.0, kNaN, 0.0}, 0.5, path));
    EXPECT_FALSE(color_fade_by_path(kRed, {0.0, 0.0, -kInf}, 0.0, path));
  }
  EXPECT_FALSE(color_fade_by_path(kRed, kBlue, 0.5, 5));
  EXPECT_FALSE(color_fade_by_path(kRed, kBlue, 0.5, 255));
}

TEST(ColorFadeByPath, EveryPathStaysInRangeAndMeetsItsEnds) {
  const ColorRgb colours[] = {kRed,   kBlue, kCyan,           kBlack,
                              kWhite, kGrey, {0.2, 0.7, 0.1}, {0.9, 0.8, 0.05}};
  for (std::uint8_t path = 0; path <= 4; ++path) {
    for (const ColorRgb& a : colours) {
      for (const ColorRgb& b : colours) {
        for (double t = 0.05; t < 1.0; t += 0.1) {
          const auto c = color_fade_by_path(a, b, t, path);
          ASSERT_TRUE(c);
          for (double v : {c->r, c->g, c->b}) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
          }
        }
        // Close to the ends the fade is close to the end colours; the xy path
        // goes through the rounded four-digit matrices and the Oklab path
        // through rounded coefficients, so they return slightly off.
        const double tol = path == kFadeXyLine ? 1e-3 : path == kFadeOklab ? 1e-5 : 1e-6;
        ExpectRgbNear(color_fade_by_path(a, b, 1e-9, path), a, tol);
        ExpectRgbNear(color_fade_by_path(a, b, 1.0 - 1e-9, path), b, tol);
      }
    }
  }
}

TEST(ColorFadeXyLine, BlackEndKeepsTheOtherChromaticity) {
  const ColorRgb orange{1.0, 0.5, 0.1};
  const ColorXy target = Chromaticity(orange);
  for (double t : {0.2, 0.5, 0.8}) {
    for (bool black_first : {false, true}) {
      const ColorRgb c = black_first ? color_fade_xy_line(kBlack, orange, t)
                                     : color_fade_xy_line(orange, kBlack, t);
      const ColorXy xy = Chromaticity(c);
      EXPECT_NEAR(xy.x, target.x, 2e-3) << t;
      EXPECT_NEAR(xy.y, target.y, 2e-3) << t;
    }
  }
  // Brightness follows the plain blend of the encoded values.
  const ColorRgb mid = color_fade_xy_line(kBlack, kWhite, 0.5);
  EXPECT_NEAR(mid.g, 0.5, 1e-3);
  // A blend too dark to carry a luminance falls back to it.
  const ColorRgb dim{1e-9, 0.0, 0.0};
  const ColorRgb dark = color_fade_xy_line(dim, kBlack, 0.5);
  EXPECT_NEAR(dark.r, 0.5e-9, 1e-24);
  EXPECT_EQ(dark.g, 0.0);
  EXPECT_EQ(dark.b, 0.0);
}

TEST(ColorFadeXyLine, ChromaticityRunsStraight) {
  const ColorRgb green{0.0, 1.0, 0.0};
  const ColorXy a = Chromaticity(kRed);
  const ColorXy b = Chromaticity(green);
  for (double t : {0.25, 0.5, 0.75}) {
    const ColorXy m = Chromaticity(color_fade_xy_line(kRed, green, t));
    // The point lies on the segment from a to b, up to the channel clamp.
    const double cross = (b.x - a.x) * (m.y - a.y) - (b.y - a.y) * (m.x - a.x);
    EXPECT_NEAR(cross, 0.0, 1e-3) << t;
  }
}

TEST(ColorFadeOklab, MidpointOfGreyIsPerceptualMiddle) {
  const ColorRgb mid = color_fade_oklab(kBlack, kWhite, 0.5);
  EXPECT_NEAR(mid.r, mid.g, 1e-6);
  EXPECT_NEAR(mid.g, mid.b, 1e-6);
  const ColorOklab lab = color_srgb_to_oklab(mid);
  EXPECT_NEAR(lab.L, 0.5, 1e-6);
}

TEST(ColorFadeHueSat, TableOfCases) {
  struct Case {
    double h0, s0, h1, s1, t;
    std::uint8_t path;
    ColorHueSat want;
  };
  const Case cases[] = {
      {0.0, 1.0, 2.0 / 3.0, 1.0, 0.5, 1, {5.0 / 6.0, 1.0}},
      {0.0, 1.0, 2.0 / 3.0, 1.0, 0.5, 2, {1.0 / 3.0, 1.0}},
      {0.0, 1.0, 2.0 / 3.0, 1.0, 0.5, 0, {1.0 / 3.0, 1.0}},
      {0.2, 0.0, 0.6, 1.0, 0.5, 1, {0.6, 0.5}},  // the grey end takes the other hue
      {0.9, 1.0, 1.3, 1.0, 0.5, 0, {1.1, 1.0}},  // path 0 does not reduce
      {0.9, 1.0, 1.3, 1.0, 0.5, 1, {0.1, 1.0}},  // short arc across 0
      {0.2, 0.0, 0.6, 0.0, 0.5, 1, {0.4, 0.0}},  // both grey: hues trade places
      {0.2, 0.0, 0.6, 0.0, 0.25, 2, {0.75, 0.0}},
      {0.25, 1.0, 1.25, 0.5, 0.5, 2, {0.25, 0.75}},  // equal hues: no turn on the long arc
      {1.25, 2.0, 0.5, -1.0, -1.0, 1, {0.25, 1.0}},  // t below 0: start, reduced and clamped
      {1.25, 2.0, -0.5, -1.0, 3.0, 1, {0.5, 0.0}},   // t above 1: end, reduced and clamped
  };
  for (const Case& c : cases) {
    const auto got = color_fade_hue_sat(c.h0, c.s0, c.h1, c.s1, c.t, c.path);
    ASSERT_TRUE(got) << c.h0 << " " << c.h1 << " " << int(c.path);
    EXPECT_NEAR(got->hue, c.want.hue, 1e-15) << c.h0 << " " << c.h1 << " " << int(c.path);
    EXPECT_NEAR(got->saturation, c.want.saturation, 1e-15) << c.h0 << " " << c.h1;
  }
}

TEST(ColorFadeHueSat, ColourPathsGoThroughRgb) {
  // Red to blue at full saturation: the xy and Oklab paths pass through a
  // purple, and the result is a hue between blue and red.
  for (std::uint8_t path : {std::uint8_t{3}, std::uint8_t{4}}) {
    const auto hs = color_fade_hue_sat(0.0, 1.0, 2.0 / 3.0, 1.0, 0.5, path);
    ASSERT_TRUE(hs);
    const ColorRgb faded =
        path == 3 ? color_fade_xy_line(kRed, kBlue, 0.5) : color_fade_oklab(kRed, kBlue, 0.5);
    const ColorHsv want = color_rgb_to_hsv(faded);
    EXPECT_EQ(hs->hue, want.hue);
    EXPECT_EQ(hs->saturation, want.saturation);
    EXPECT_GT(hs->hue, 2.0 / 3.0);
  }
  // Two greys give a grey: no hue.
  const auto grey = color_fade_hue_sat(0.3, 0.0, 0.7, 0.0, 0.5, 3);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->hue, 0.0);
  EXPECT_EQ(grey->saturation, 0.0);
}

TEST(ColorFadeHueSat, NonFiniteOrUnknownPathIsAbsent) {
  const double bad[] = {kNaN, kInf, -kInf};
  for (double v : bad) {
    EXPECT_FALSE(color_fade_hue_sat(v, 1.0, 0.5, 1.0, 0.5, 1));
    EXPECT_FALSE(color_fade_hue_sat(0.0, v, 0.5, 1.0, 0.5, 1));
    EXPECT_FALSE(color_fade_hue_sat(0.0, 1.0, v, 1.0, 0.5, 1));
    EXPECT_FALSE(color_fade_hue_sat(0.0, 1.0, 0.5, v, 0.5, 1));
    EXPECT_FALSE(color_fade_hue_sat(0.0, 1.0, 0.5, 1.0, v, 1));
  }
  EXPECT_FALSE(color_fade_hue_sat(0.0, 1.0, 0.5, 1.0, 0.5, 5));
}

TEST(ColorFadeCctLevel, TableOfCases) {
  struct Case {
    double l0, l1, t;
    bool mired;
    double kmin, kmax;
    std::optional<double> want;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.5, true, 2000.0, 6000.0, 0.25},
      {0.0, 1.0, 0.5, false, 2000.0, 6000.0, 0.5},
      {0.0, 1.0, 0.5, true, 2000.0, 2000.00005, 0.5},  // range too narrow
      {0.0, 1.0, 1.2, true, 2000.0, 6000.0, 1.0},
      {-0.5, 2.0, 0.0, true, 2000.0, 6000.0, 0.0},    // start clamped
      {-0.5, 2.0, 1.0, true, 2000.0, 6000.0, 1.0},    // end clamped
      {-0.5, 2.0, 0.5, false, 2000.0, 6000.0, 0.75},  // inside: not clamped
      {0.0, 1.0, 0.5, true, kNaN, 6000.0, 0.5},
      {0.0, 1.0, 0.5, true, 0.0, 6000.0, 0.5},
      {0.0, 1.0, 0.5, true, 2000.0, kInf, 0.5},
      {0.0, 1.0, 0.5, true, 2000.0, -6000.0, 0.5},
      {1.0, 0.0, 0.5, true, 6000.0, 2000.0, 0.75},  // a reversed range
      {0.0, 1.0, kNaN, true, 2000.0, 6000.0, std::nullopt},
      {kInf, 1.0, 0.5, true, 2000.0, 6000.0, std::nullopt},
      {0.0, -kInf, 0.5, false, 2000.0, 6000.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = color_fade_cct_level(c.l0, c.l1, c.t, c.mired, c.kmin, c.kmax);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.l0 << " " << c.l1 << " " << c.t;
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-12)
          << c.l0 << " " << c.l1 << " " << c.t << " " << c.kmin << " " << c.kmax;
    }
  }
}

}  // namespace
}  // namespace vntcore::color
