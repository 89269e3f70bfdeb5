/*
 * Tests gel matching through the interface, and the emitter mix solver directly. Most fixtures
 * start from none() and gain only the capability under test, so the expected route follows from
 * that capability alone. Routes and reasons are compared as plain numbers, the reasons being sums
 * of bits. Values that are passed through or set to a limit are mostly compared exactly, while
 * computed ones get a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "color/color.hpp"
#include "color/gel.hpp"
#include "color_api/color_api.hpp"

namespace {

using namespace vntcore::color_api;
namespace c = vntcore::color;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Transmission is NaN, meaning absent, so tests that check transmission build their light by hand.
GelLight light(double x, double y) { return GelLight{x, y, kNaN, false}; }

// The bounds have to be NaN: zeros would count as a real range from 0 to 0 and open the xy and
// colour temperature routes.
GelFixtureCaps none() { return GelFixtureCaps{kNaN, kNaN, kNaN, kNaN, false, {}, false, false}; }
GelFixtureCaps xy_caps(double lo, double hi) {
  GelFixtureCaps caps = none();
  caps.xy_min = lo;
  caps.xy_max = hi;
  return caps;
}
GelFixtureCaps kelvin_caps(double lo, double hi, bool tint) {
  GelFixtureCaps caps = none();
  caps.kelvin_min = lo;
  caps.kelvin_max = hi;
  caps.has_green_magenta = tint;
  return caps;
}
GelFixtureCaps emitter_caps(std::vector<std::uint32_t> codes) {
  GelFixtureCaps caps = none();
  caps.emitters = std::move(codes);
  return caps;
}

// Checks both directions: a listed kind must have a number, and an unlisted one must be NaN. The
// size assertion protects the indexing below, but on failure it leaves only this helper and the
// calling test goes on.
void expect_levels_nan_except(const GelEquivalenceResult& r, std::vector<std::uint32_t> present) {
  ASSERT_EQ(r.emitter_levels.size(), 7u);
  for (std::uint32_t k = 0; k < 7; ++k) {
    const bool listed = std::find(present.begin(), present.end(), k) != present.end();
    EXPECT_EQ(std::isnan(r.emitter_levels[k]), !listed) << "kind " << k;
  }
}

TEST(GelEquivalence, XyRoute) {
  const GelEquivalenceResult in_range =
      gel_equivalence_for_fixture(light(0.3127, 0.329), xy_caps(0, 0.8));
  EXPECT_EQ(in_range.route, 0u);
  EXPECT_EQ(in_range.achieved_x, 0.3127);
  EXPECT_EQ(in_range.achieved_y, 0.329);
  EXPECT_EQ(in_range.delta_uv, 0.0);
  EXPECT_EQ(in_range.reasons, 0u);
  EXPECT_FALSE(in_range.approximate);
  expect_levels_nan_except(in_range, {});
  EXPECT_TRUE(in_range.cmy.empty());
  EXPECT_TRUE(std::isnan(in_range.kelvin) && std::isnan(in_range.hue) &&
              std::isnan(in_range.relative_output));

  // Clamped into the range, and outside the gamut of the six emitters.
  const GelEquivalenceResult clamped =
      gel_equivalence_for_fixture(light(0.7, 0.29), xy_caps(0.2, 0.6));
  EXPECT_EQ(clamped.route, 0u);
  EXPECT_EQ(clamped.achieved_x, 0.6);
  EXPECT_EQ(clamped.achieved_y, 0.29);
  // 3 is 1 + 2: x was clamped, and the target lies outside the emitter gamut.
  EXPECT_EQ(clamped.reasons, 3u);
  // In CIE 1960 uv the target (0.7, 0.29) is about (0.5512, 0.3425) and the clamped point (0.6,
  // 0.29) about (0.4545, 0.3295). The differences 0.0967 and 0.0130 give a distance of 0.0975.
  EXPECT_NEAR(clamped.delta_uv, 0.0975, 5e-4);
  EXPECT_TRUE(clamped.approximate);

  // An inverted range is not refused: both coordinates become xy_max.
  const GelEquivalenceResult inverted =
      gel_equivalence_for_fixture(light(0.3127, 0.329), xy_caps(0.5, 0.4));
  EXPECT_EQ(inverted.achieved_x, 0.4);
  EXPECT_EQ(inverted.achieved_y, 0.4);
  // The mask tests the clamp bit alone and leaves the gamut bit open.
  EXPECT_EQ(inverted.reasons & 1u, 1u);

  // A NaN light with an xy range still ends on route 0.
  const GelEquivalenceResult nan_light =
      gel_equivalence_for_fixture(light(kNaN, 0.3), xy_caps(0.1, 0.6));
  EXPECT_EQ(nan_light.route, 0u);
  // The NaN coordinate comes out as the lower bound, and the clamp bit reports the replacement.
  EXPECT_EQ(nan_light.achieved_x, 0.1);
  EXPECT_EQ(nan_light.reasons & 1u, 1u);
}

TEST(GelEquivalence, CctRoute) {
  // The light is taken from the locus function itself, so the search has to return the same
  // temperature with practically no tint.
  const c::ColorXy p3200 = c::color_locus_xy(3200.0);
  const GelEquivalenceResult on_locus =
      gel_equivalence_for_fixture(light(p3200.x, p3200.y), kelvin_caps(2700, 6500, false));
  EXPECT_EQ(on_locus.route, 1u);
  EXPECT_NEAR(on_locus.kelvin, 3200.0, 1e-6);
  EXPECT_NEAR(on_locus.duv, 0.0, 1e-12);
  EXPECT_EQ(on_locus.reasons, 0u);
  EXPECT_FALSE(on_locus.approximate);

  // Too warm for the fixture: the held-back candidate at 2700 K.
  const c::ColorXy p2000 = c::color_locus_xy(2000.0);
  const GelEquivalenceResult warm =
      gel_equivalence_for_fixture(light(p2000.x, p2000.y), kelvin_caps(2700, 6500, false));
  EXPECT_EQ(warm.route, 1u);
  EXPECT_EQ(warm.kelvin, 2700.0);
  EXPECT_EQ(warm.reasons, 8u);
  EXPECT_NEAR(warm.delta_uv, 0.0438, 5e-4);
  // The kelvin clamp bit (8) is not part of the 0xC0 mask, so the flag is set here by the
  // distance, which is above 0.003.
  EXPECT_TRUE(warm.approximate);

  // D65 with tint: kelvin clamped from about 6501.7, tint kept.
  const GelEquivalenceResult d65 =
      gel_equivalence_for_fixture(light(0.3127, 0.329), kelvin_caps(2700, 6500, true));
  EXPECT_EQ(d65.route, 1u);
  EXPECT_EQ(d65.kelvin, 6500.0);
  EXPECT_NEAR(d65.duv, 0.00317, 5e-5);
  EXPECT_NEAR(d65.delta_uv, 1.6e-5, 5e-6);
  EXPECT_EQ(d65.reasons, 8u);
  // The kelvin value was clamped, yet the distance stays far below 0.003, so the match does not
  // count as approximate.
  EXPECT_FALSE(d65.approximate);

  // Tint clipped to 0.02 by the fallback.
  const GelEquivalenceResult green =
      gel_equivalence_for_fixture(light(0.45, 0.5), kelvin_caps(2700, 6500, true));
  EXPECT_EQ(green.route, 1u);
  EXPECT_NEAR(green.kelvin, 3438.0, 1.0);
  // An exact comparison works because the tint is the clip limit itself and not a computed value.
  EXPECT_EQ(green.duv, 0.02);
  EXPECT_EQ(green.reasons, 16u);
  EXPECT_NEAR(green.delta_uv, 0.0124, 2e-4);

  // Far off the locus: the tint of more than 0.05 is clipped.
  const GelEquivalenceResult far_green =
      gel_equivalence_for_fixture(light(0.3, 0.6), kelvin_caps(2700, 6500, true));
  EXPECT_EQ(far_green.route, 1u);
  EXPECT_EQ(far_green.duv, 0.02);
  // 48 covers both tint bits, 16 and 32. Expecting 32 shows that the large clip is reported
  // without the small one, while other reasons stay open.
  EXPECT_EQ(far_green.reasons & 48u, 32u);
  EXPECT_TRUE(far_green.approximate);

  // An inverted kelvin range gives kelvin_max.
  const GelEquivalenceResult inverted =
      gel_equivalence_for_fixture(light(p3200.x, p3200.y), kelvin_caps(5000, 4000, false));
  EXPECT_EQ(inverted.route, 1u);
  EXPECT_EQ(inverted.kelvin, 4000.0);
}

TEST(GelEquivalence, EmitterRoute) {
  // The CCT candidate is 0.0032 away: the emitters win.
  GelFixtureCaps cct_rgb = kelvin_caps(2700, 6500, false);
  // Red, green and blue. This light is the white they make together at full, hence the three
  // levels of 1 and the relative output of 1 below.
  cct_rgb.emitters = {0, 3, 5};
  const GelEquivalenceResult d65 = gel_equivalence_for_fixture(light(0.3127, 0.329), cct_rgb);
  EXPECT_EQ(d65.route, 2u);
  expect_levels_nan_except(d65, {0, 3, 5});
  EXPECT_NEAR(d65.emitter_levels[0], 1.0, 1e-9);
  EXPECT_NEAR(d65.emitter_levels[3], 1.0, 1e-9);
  EXPECT_NEAR(d65.emitter_levels[5], 1.0, 1e-9);
  EXPECT_NEAR(d65.relative_output, 1.0, 1e-9);
  EXPECT_EQ(d65.reasons, 0u);
  EXPECT_NEAR(d65.delta_uv, 0.0, 1e-9);
  // The colour temperature candidate that was held back must leave no trace in the result of the
  // emitter route.
  EXPECT_TRUE(std::isnan(d65.kelvin));

  // Outside the triangle: aimed at the nearest point, next to green.
  for (const std::vector<std::uint32_t>& codes :
       {std::vector<std::uint32_t>{0, 3, 5}, std::vector<std::uint32_t>{0, 0, 3, 5, 9}}) {
    // The second list repeats red and adds the unknown code 9. Both lists must give the same
    // match, since such codes are ignored.
    const GelEquivalenceResult out =
        gel_equivalence_for_fixture(light(0.1, 0.8), emitter_caps(codes));
    EXPECT_EQ(out.route, 2u);
    EXPECT_EQ(out.reasons, 4u);
    EXPECT_NEAR(out.achieved_x, 0.18, 2e-3);
    EXPECT_NEAR(out.achieved_y, 0.71, 2e-3);
    EXPECT_NEAR(out.emitter_levels[3], 1.0, 1e-9);
    EXPECT_NEAR(out.emitter_levels[0], 0.0, 1e-3);
    EXPECT_NEAR(out.emitter_levels[5], 0.0, 1e-3);
    // Reason 4 alone does not set the flag; the distance to the nearest reachable point does.
    EXPECT_TRUE(out.approximate);
  }
  // Two kinds are too few for the solver, and the fixture has no other capability to fall back on.
  EXPECT_EQ(gel_equivalence_for_fixture(light(0.1, 0.8), emitter_caps({0, 3})).route, 5u);

  // All seven kinds.
  const GelEquivalenceResult seven =
      gel_equivalence_for_fixture(light(0.3127, 0.329), emitter_caps({0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(seven.route, 2u);
  for (std::uint32_t k : {0u, 4u, 5u, 6u}) EXPECT_NEAR(seven.emitter_levels[k], 1.0, 1e-9) << k;
  // Holding a chromaticity imposes two linear conditions on the levels, so a brightest mix needs
  // at most two levels strictly between 0 and 1. Here these are green and amber; four kinds run at
  // full and lime is off.
  EXPECT_NEAR(seven.emitter_levels[3], 0.63, 0.01);
  EXPECT_NEAR(seven.emitter_levels[1], 0.049, 0.002);
  EXPECT_NEAR(seven.emitter_levels[2], 0.0, 1e-9);
  // The reference is all seven listed emitters at full, including lime, which this mix leaves
  // dark.
  EXPECT_NEAR(seven.relative_output, 0.621, 0.001);
  EXPECT_NEAR(seven.delta_uv, 0.0, 1e-9);
}

TEST(GelEquivalence, HsiCmyAndNoRoute) {
  GelFixtureCaps hsi = none();
  hsi.has_hsi = true;
  const GelEquivalenceResult h = gel_equivalence_for_fixture(light(0.3127, 0.329), hsi);
  EXPECT_EQ(h.route, 3u);
  EXPECT_EQ(h.hue, 0.0);
  EXPECT_NEAR(h.saturation, 0.0, 1e-9);
  EXPECT_EQ(h.reasons, 64u);
  // The HSI reason forces the flag, even though a neutral light is an easy target.
  EXPECT_TRUE(h.approximate);
  expect_levels_nan_except(h, {});

  // A saturated red-blue light: hue between blue (2/3) and red (1).
  const GelEquivalenceResult magenta = gel_equivalence_for_fixture(light(0.35, 0.15), hsi);
  EXPECT_EQ(magenta.route, 3u);
  EXPECT_GT(magenta.hue, 2.0 / 3);
  EXPECT_LT(magenta.hue, 1.0);
  EXPECT_GT(magenta.saturation, 0.5);

  GelFixtureCaps cmy = none();
  cmy.has_cmy = true;
  const GelEquivalenceResult m = gel_equivalence_for_fixture(light(0.3127, 0.329), cmy);
  EXPECT_EQ(m.route, 4u);
  ASSERT_EQ(m.cmy.size(), 3u);
  EXPECT_NEAR(m.cmy[0], 0.0422, 1e-4);
  EXPECT_NEAR(m.cmy[1], 0.0, 1e-9);
  EXPECT_NEAR(m.cmy[2], 0.0368, 1e-4);
  EXPECT_EQ(m.reasons, 128u);
  EXPECT_TRUE(m.approximate);
  // Filters that cannot reach a deep red are more than 0.0001 away; an HSI
  // light outside the red-green-blue triangle is aimed at its edge.
  const GelEquivalenceResult deep = gel_equivalence_for_fixture(light(0.69, 0.3), cmy);
  EXPECT_EQ(deep.route, 4u);
  EXPECT_GT(deep.delta_uv, 0.0001);
  // Both bits are expected: 128 for the CMY route and 4 for a target outside what the mix can
  // reach.
  EXPECT_EQ(deep.reasons, 128u | 4u);
  const GelEquivalenceResult outside = gel_equivalence_for_fixture(light(0.1, 0.8), hsi);
  EXPECT_EQ(outside.route, 3u);
  EXPECT_EQ(outside.reasons, 64u | 4u);
  // An unusable chromaticity skips the CMY route.
  EXPECT_EQ(gel_equivalence_for_fixture(light(0.9, 0.9), cmy).route, 5u);

  // Transmission and the estimated mark are set here to show that they are carried through even
  // when no route is found.
  const GelLight lit{0.3127, 0.329, 0.42, true};
  const GelEquivalenceResult n = gel_equivalence_for_fixture(lit, none());
  EXPECT_EQ(n.route, 5u);
  EXPECT_EQ(n.achieved_x, 0.3127);
  EXPECT_EQ(n.achieved_y, 0.329);
  // Infinity marks that nothing was matched. It is above the 0.003 limit, so approximate is true
  // below although no reason bit is set.
  EXPECT_EQ(n.delta_uv, kInf);
  EXPECT_EQ(n.reasons, 0u);
  expect_levels_nan_except(n, {});
  EXPECT_TRUE(n.cmy.empty());
  EXPECT_TRUE(n.approximate);
  EXPECT_TRUE(n.estimated);
  EXPECT_EQ(n.transmission, 0.42);
}

TEST(GelEquivalence, OneResultPerFixtureInOrder) {
  EXPECT_TRUE(gel_equivalence(light(0.3, 0.3), {}).empty());
  const GelLight lit{0.3127, 0.329, kNaN, true};
  // The three fixtures lead to three different routes, so a swapped or dropped result would show
  // up in the checks below.
  const std::vector<GelEquivalenceResult> r =
      gel_equivalence(lit, {xy_caps(0, 0.8), none(), emitter_caps({0, 3, 5})});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].route, 0u);
  EXPECT_EQ(r[1].route, 5u);
  EXPECT_EQ(r[2].route, 2u);
  // Whatever the route, each result repeats the light's own values, including those of the fixture
  // without a match.
  for (const GelEquivalenceResult& e : r) {
    EXPECT_TRUE(e.estimated);
    EXPECT_TRUE(std::isnan(e.transmission));
    EXPECT_EQ(e.target_x, 0.3127);
    EXPECT_EQ(e.target_y, 0.329);
  }
}

TEST(GelEmitterMix, Solver) {
  // Red, green and blue at full make D65 at luminance 1.
  const std::uint64_t rgb[] = {0, 3, 5};
  const std::optional<c::GelEmitterMix> white = c::gel_emitter_mix_solve(0.3127, 0.329, rgb);
  ASSERT_TRUE(white.has_value());
  EXPECT_TRUE(white->inside);
  EXPECT_NEAR(white->x, 0.3127, 1e-6);
  EXPECT_NEAR(white->y, 0.329, 1e-6);
  // Fewer than three distinct kinds, or only codes above 6.
  const std::uint64_t two[] = {0, 3, 3, 0, 7, 8};
  // Six codes are given, but after dropping the repeats and the codes 7 and 8 only red and green
  // are left.
  EXPECT_FALSE(c::gel_emitter_mix_solve(0.3127, 0.329, two).has_value());
  // A target outside the triangle is reported as such.
  const std::optional<c::GelEmitterMix> far = c::gel_emitter_mix_solve(0.3, 0.0, rgb);
  ASSERT_TRUE(far.has_value());
  // The solver still returns a mix for an unreachable target, so callers have to read inside to
  // tell an exact match from the nearest one.
  EXPECT_FALSE(far->inside);
  // Amber, lime and white: a warm point inside their triangle.
  const std::uint64_t alw[] = {1, 2, 6};
  const std::optional<c::GelEmitterMix> warm = c::gel_emitter_mix_solve(0.45, 0.43, alw);
  ASSERT_TRUE(warm.has_value());
  EXPECT_TRUE(warm->inside);
  EXPECT_NEAR(warm->x, 0.45, 1e-9);
  EXPECT_NEAR(warm->y, 0.43, 1e-9);
  // Red is not listed, so its level is NaN and not 0; a level of 0 means a listed emitter that
  // stays off.
  EXPECT_TRUE(std::isnan(warm->levels[0]));
  // Both ends are allowed, since a brightest mix may drive an emitter at full or leave it off.
  for (std::uint64_t k : {1u, 2u, 6u}) {
    EXPECT_GE(warm->levels[k], 0.0);
    EXPECT_LE(warm->levels[k], 1.0);
  }
  EXPECT_GT(warm->relative_output, 0.0);
  EXPECT_LE(warm->relative_output, 1.0);
}

}  // namespace
