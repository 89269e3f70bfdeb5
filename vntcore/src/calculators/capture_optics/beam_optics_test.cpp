/*
 * Checks prism rays, dichroic split, dual frost, gobo focus and virtual apex against expected
 * values, for ordinary settings as well as clamped and non-finite ones. Calculated numbers go
 * through expect_close, and directions through expect_dir, which rebuilds the wanted vector from
 * its two angles. Exact comparison serves where the arithmetic leaves no rounding in doubt, as
 * with defaults, clamp limits and saturated weights. The tests share just these helpers and
 * constants, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "capture_optics/capture_optics.hpp"

namespace vntcore::capture_optics {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Reference values are computed in double precision; the single-precision
// results agree to 2e-6 absolute (directions, weights) or 2e-5 relative.
void expect_close(float got, double want) {
  // The two tolerances add up: for a wanted 0 the absolute 2e-6 decides, for the apex near 382 m
  // the relative part allows about 0.008.
  EXPECT_NEAR(got, want, 2e-5 * std::fabs(want) + 2e-6) << "want " << want;
}

// A negative theta means the opposite side of the axis, the same direction as -theta at phi plus
// half a turn.
void expect_dir(const CuVec3& d, double theta, double phi) {
  expect_close(d.x, std::sin(theta) * std::cos(phi));
  expect_close(d.y, std::sin(theta) * std::sin(phi));
  expect_close(d.z, std::cos(theta));
}

// Exact comparison works because sin(0) is 0 and cos(0) is 1; a -0.0 from a negative cosine or
// sine still equals 0.
void expect_straight(const CuPrismFacetRay& r, float weight) {
  for (const CuVec3& d : {r.direction, r.direction_red, r.direction_blue}) {
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(d.z, 1.0f);
  }
  EXPECT_EQ(r.rgb_dispersion_rad.x, 0.0f);
  EXPECT_EQ(r.rgb_dispersion_rad.z, 0.0f);
  EXPECT_FLOAT_EQ(r.energy_weight, weight);
}

// The first prism has no topology and the others have fewer than two facets. Their deflection and
// dispersion are set on purpose and must leave no trace, and the weight is 1, not 0.92.
TEST(PrismRays, SingleStraightRay) {
  for (const CuPrismSpec spec : {CuPrismSpec{CuPrismTopology::None, 8, 0.3f, 0.0f, 1.0f},
                                 CuPrismSpec{CuPrismTopology::Radial, 1, 0.3f, 0.0f, 1.0f},
                                 CuPrismSpec{CuPrismTopology::Linear, 0, 0.3f, 0.0f, 1.0f}}) {
    const auto rays = cu_evaluate_prism_rays(spec);
    ASSERT_EQ(rays.size(), 1u);
    expect_straight(rays[0], 1.0f);
  }
}

// The light is shared among the sixteen facets that exist, not the number asked for, so the
// weights still add up to 0.92.
TEST(PrismRays, FacetCountIsCappedAtSixteen) {
  for (std::uint32_t facets : {16u, 100u, 300u, 0xFFFFFFFFu}) {
    const auto rays = cu_evaluate_prism_rays({CuPrismTopology::Radial, facets, 0.2f, 0.0f, 0.0f});
    ASSERT_EQ(rays.size(), 16u);
    for (const auto& r : rays) EXPECT_FLOAT_EQ(r.energy_weight, 0.92f / 16.0f);
  }
}

TEST(PrismRays, LinearFacets) {
  const auto rays = cu_evaluate_prism_rays({CuPrismTopology::Linear, 3, 0.2f, 0.0f, 0.0f});
  ASSERT_EQ(rays.size(), 3u);
  const double polar[] = {-0.2, 0.0, 0.2};
  for (std::size_t j = 0; j < 3; ++j) {
    expect_dir(rays[j].direction, polar[j], 0.0);
    expect_dir(rays[j].direction_red, polar[j], 0.0);
    expect_dir(rays[j].direction_blue, polar[j], 0.0);
    // Exactly 0: at strength 0 both colour factors are 1 and the facet angle cancels.
    EXPECT_EQ(rays[j].rgb_dispersion_rad.x, 0.0f);
    EXPECT_EQ(rays[j].rgb_dispersion_rad.y, 0.0f);
    EXPECT_EQ(rays[j].rgb_dispersion_rad.z, 0.0f);
    EXPECT_FLOAT_EQ(rays[j].energy_weight, 0.92f / 3.0f);
  }
  // Rotation turns the line; two facets sit at -D and +D.
  const auto turned = cu_evaluate_prism_rays({CuPrismTopology::Linear, 2, 0.1f, 0.5f, 0.0f});
  // ASSERT on the size, as the indexing below would run past a shorter vector.
  ASSERT_EQ(turned.size(), 2u);
  expect_dir(turned[0].direction, -0.1, 0.5);
  expect_dir(turned[1].direction, 0.1, 0.5);
}

TEST(PrismRays, RadialFacetsWithDispersion) {
  const auto rays = cu_evaluate_prism_rays({CuPrismTopology::Radial, 4, 0.3f, 0.0f, 1.0f});
  ASSERT_EQ(rays.size(), 4u);
  for (std::size_t j = 0; j < 4; ++j) {
    // Four facets lie a quarter turn apart, starting at the rotation, here 0.
    const double phi = static_cast<double>(j) * std::numbers::pi / 2.0;
    expect_dir(rays[j].direction, 0.3, phi);
    expect_dir(rays[j].direction_blue, 1.065 * 0.3, phi);
    expect_dir(rays[j].direction_red, 0.955 * 0.3, phi);
    expect_close(rays[j].rgb_dispersion_rad.x, -0.045 * 0.3);
    EXPECT_EQ(rays[j].rgb_dispersion_rad.y, 0.0f);
    expect_close(rays[j].rgb_dispersion_rad.z, 0.065 * 0.3);
    EXPECT_FLOAT_EQ(rays[j].energy_weight, 0.23f);
  }
  // Dispersion strength is clamped to 2 and a rotation turns every facet.
  const auto strong = cu_evaluate_prism_rays({CuPrismTopology::Radial, 3, 0.3f, 1.0f, 50.0f});
  // Strength 50 counts as 2, so the blue offset is 2 * 0.065 = 0.13 of the facet angle.
  expect_close(strong[0].rgb_dispersion_rad.z, 0.13 * 0.3);
  expect_dir(strong[1].direction, 0.3, 1.0 + 2.0 * std::numbers::pi / 3.0);
}

TEST(PrismRays, DeflectionClampsAndNonFiniteInputs) {
  const auto wide = cu_evaluate_prism_rays({CuPrismTopology::Radial, 2, 1.0f, 0.0f, 0.0f});
  // A deflection of 1 rad is cut to the limit of 0.65.
  expect_dir(wide[0].direction, 0.65, 0.0);
  // The bad value goes into deflection, rotation and dispersion at once. Infinity has to take the
  // default 0 and not the upper limit, or the rays would leave the axis. With no deflection the
  // rotation has no effect, so -0.5 is harmless there.
  for (float bad : {-0.5f, kNaN, kInf}) {
    const auto rays = cu_evaluate_prism_rays({CuPrismTopology::Radial, 5, bad, bad, bad});
    ASSERT_EQ(rays.size(), 5u);
    // The prism is still evaluated with five facets, hence a fifth of 0.92 each and not the 1 of
    // the single straight ray.
    for (const auto& r : rays) expect_straight(r, 0.92f / 5.0f);
  }
}

TEST(DichroicSplit, FractionsAndSeam) {
  const CuRgb a{1.0f, 0.0f, 0.0f};
  const CuRgb b{0.0f, 0.0f, 1.0f};
  // At fraction 0 the colour is pure A even at u = 0.9, on the side where B would enter; the next
  // case mirrors this for fraction 1.
  const auto none = cu_evaluate_dichroic_split(a, b, 0.0f, 0.0f, 0.1f, 0.9f, 0.0f);
  EXPECT_EQ(none.mix_weight_b, 0.0f);
  EXPECT_EQ(none.seam_transmission, 1.0f);
  EXPECT_EQ(none.sample_rgb.r, 1.0f);
  EXPECT_EQ(none.sample_rgb.b, 0.0f);
  EXPECT_EQ(none.integrated_rgb.r, 1.0f);

  const auto all = cu_evaluate_dichroic_split(a, b, 1.0f, 0.0f, 0.1f, -0.9f, 0.0f);
  EXPECT_EQ(all.mix_weight_b, 1.0f);
  EXPECT_EQ(all.sample_rgb.b, 1.0f);
  EXPECT_EQ(all.integrated_rgb.b, 1.0f);

  // The seam runs through the centre, as 1 - 2 * 0.5 = 0, so w is 0.5, the loss 0.06 and each
  // channel 0.5 * 0.94 = 0.47.
  const auto seam = cu_evaluate_dichroic_split(a, b, 0.5f, 0.0f, 0.1f, 0.0f, 0.0f);
  EXPECT_EQ(seam.mix_weight_b, 0.5f);
  expect_close(seam.seam_transmission, 0.94);
  expect_close(seam.sample_rgb.r, 0.47);
  expect_close(seam.sample_rgb.b, 0.47);
  // The whole-beam colour leaves out the seam loss: 0.5, not 0.47.
  EXPECT_EQ(seam.integrated_rgb.r, 0.5f);
  // B lies on the side the axis points to, here +u; a quarter turn makes it +v.
  EXPECT_EQ(cu_evaluate_dichroic_split(a, b, 0.5f, 0.0f, 0.1f, 0.5f, 0.0f).mix_weight_b, 1.0f);
  // The ramp gives -0.5 / 0.2 + 0.5 = -2, clamped to 0, so the weight can be compared exactly.
  EXPECT_EQ(cu_evaluate_dichroic_split(a, b, 0.5f, 0.0f, 0.1f, -0.5f, 0.0f).mix_weight_b, 0.0f);
  EXPECT_EQ(cu_evaluate_dichroic_split(a, b, 0.5f, 1.5707964f, 0.1f, 0.0f, 0.5f).mix_weight_b,
            1.0f);
  // Within the transition the weight follows the smooth step: x = 0.05 / 0.2 + 0.5.
  expect_close(cu_evaluate_dichroic_split(a, b, 0.5f, 0.0f, 0.1f, 0.05f, 0.0f).mix_weight_b,
               0.84375);
}

TEST(DichroicSplit, DefaultsAndFloors) {
  const CuRgb a{-1.0f, 0.5f, kNaN};
  const CuRgb b{0.2f, -3.0f, 0.5f};
  // Non-finite fraction 0, softness 0.16 wide, pupil at the centre, axis 0.
  const auto r = cu_evaluate_dichroic_split(a, b, kNaN, kInf, kNaN, kNaN, -kInf);
  EXPECT_EQ(r.mix_weight_b, 0.0f);
  // With weight 0 the sample is A alone after the floor: -1 and NaN become 0 while 0.5 passes
  // unchanged.
  EXPECT_EQ(r.sample_rgb.r, 0.0f);
  EXPECT_EQ(r.sample_rgb.g, 0.5f);
  EXPECT_EQ(r.sample_rgb.b, 0.0f);
  const auto half = cu_evaluate_dichroic_split(a, b, 0.5f, kNaN, kNaN, 0.04f, 0.0f);
  expect_close(half.mix_weight_b, 0.84375);  // width 0.16: x = 0.04 / 0.16 + 0.5
  // The floor acts on the mixed value: 0.5 * 0.2 - 0.5 * 1 = -0.4 becomes 0, whereas flooring each
  // colour first would give 0.1.
  expect_close(half.integrated_rgb.r, 0.0);
  EXPECT_EQ(half.integrated_rgb.g, 0.0f);
  // Out-of-range pupil points are clamped to the rim.
  EXPECT_EQ(cu_evaluate_dichroic_split(a, b, 0.3f, 0.0f, 0.01f, 9.0f, 0.0f).mix_weight_b, 1.0f);
}

TEST(DualFrost, NoFrostKeepsTheBaseBeam) {
  const auto r = cu_evaluate_dual_frost(0.2f, 0.3f, 0.0f, 0.0f);
  EXPECT_EQ(r.beam_half_angle_rad, 0.2f);
  EXPECT_EQ(r.field_half_angle_rad, 0.3f);
  EXPECT_EQ(r.transmission, 1.0f);
  EXPECT_EQ(r.peak_candela_scale, 1.0f);
  // Without frost just the gap between field and beam softens the edge, here about 0.217.
  expect_close(r.edge_softness, 0.65 * (0.3 - 0.2) / 0.3);

  const auto dflt = cu_evaluate_dual_frost(kNaN, kNaN, kNaN, -kInf);
  EXPECT_EQ(dflt.beam_half_angle_rad, 0.15f);
  // The default field is 1.2 times the beam in use, 1.2 * 0.15.
  expect_close(dflt.field_half_angle_rad, 0.18);
  EXPECT_EQ(dflt.peak_candela_scale, 1.0f);
  // A field narrower than the beam is raised to it; angles stay in 0.15..89.5 degrees.
  const auto narrow = cu_evaluate_dual_frost(0.0f, -1.0f, 0.0f, 0.0f);
  // Finite angles out of range are clamped and do not take the 0.15 default: the beam of 0 rises
  // to the lower limit and the field of -1 to the beam.
  EXPECT_EQ(narrow.beam_half_angle_rad, 0.002617994f);
  EXPECT_EQ(narrow.field_half_angle_rad, 0.002617994f);
  EXPECT_EQ(narrow.edge_softness, 0.0f);
  EXPECT_EQ(cu_evaluate_dual_frost(3.0f, 9.0f, 0.0f, 0.0f).beam_half_angle_rad, 1.5620697f);
}

TEST(DualFrost, BothFrostsAtFull) {
  // A heavy frost of 5 counts as 1.
  const auto r = cu_evaluate_dual_frost(0.2f, 0.3f, 1.0f, 5.0f);
  // Both spreads squared, 0.00921 + 0.14743, plus 0.2 squared make 0.19665, whose root is the
  // wanted angle.
  expect_close(r.beam_half_angle_rad, 0.443451864);
  // Root of 1.35 * 0.15665 + 0.09.
  expect_close(r.field_half_angle_rad, 0.549069122);
  expect_close(r.transmission, 0.92 * 0.84);
  expect_close(r.peak_candela_scale, 0.159262925);
  // The frost term 0.85 + 0.35 is capped at 1 and adds 0.35; the gap term adds 0.65 * 0.19236.
  expect_close(r.edge_softness, 0.475032013);
}

TEST(DualGoboFocus, WheelsAndPlane) {
  // Halfway between the wheels both are 0.5 from the focus plane and blur alike.
  const auto both = cu_evaluate_dual_gobo_focus({0.5f, 0.3f, 0.1f, true, true});
  expect_close(both.blur_radius_wheel1_uv, 0.058309519);
  expect_close(both.blur_radius_wheel2_uv, 0.058309519);
  // The ratio 0.58310 leaves 0.41690, which the smooth step turns into 0.3765.
  expect_close(both.sharpness_wheel1, 0.376504729);
  expect_close(both.combined_transmission, 0.52);
  EXPECT_EQ(both.focus_plane, 0.5f);

  // With the plane on wheel 1 and no defocus, that wheel is perfectly sharp and the other blurs by
  // the full circle.
  const auto first = cu_evaluate_dual_gobo_focus({0.0f, 0.0f, 0.1f, true, true});
  EXPECT_EQ(first.blur_radius_wheel1_uv, 0.0f);
  EXPECT_EQ(first.sharpness_wheel1, 1.0f);
  expect_close(first.blur_radius_wheel2_uv, 0.1);
  EXPECT_EQ(first.sharpness_wheel2, 0.0f);
  expect_close(first.combined_transmission, 0.58);

  // NaN settings give plane 0, defocus 0 and circle 0.06. Wheel 2 is then at distance 1 and gets
  // the whole circle.
  const auto one = cu_evaluate_dual_gobo_focus({kNaN, kNaN, kNaN, false, true});
  EXPECT_EQ(one.focus_plane, 0.0f);
  EXPECT_EQ(one.blur_radius_wheel1_uv, 0.0f);
  // 0 because the wheel is not active, although the focus plane lies on it.
  EXPECT_EQ(one.sharpness_wheel1, 0.0f);
  expect_close(one.blur_radius_wheel2_uv, 0.06);
  EXPECT_EQ(one.combined_transmission, 0.72f);

  const auto off = cu_evaluate_dual_gobo_focus({7.0f, -2.0f, 9.0f, false, false});
  EXPECT_EQ(off.focus_plane, 1.0f);
  EXPECT_EQ(off.combined_transmission, 1.0f);
  // The blur circle is clamped to 0.001..0.5.
  expect_close(cu_evaluate_dual_gobo_focus({1.0f, 0.0f, 9.0f, true, false}).blur_radius_wheel1_uv,
               0.5);
  expect_close(cu_evaluate_dual_gobo_focus({1.0f, 0.0f, 0.0f, true, false}).blur_radius_wheel1_uv,
               0.001);
}

TEST(VirtualApex, GeometryAndClamps) {
  const auto r = cu_compute_virtual_apex(0.25f, 0.15f);
  EXPECT_EQ(r.exit_radius_m, 0.125f);
  expect_close(r.tan_half_angle, std::tan(0.15));
  expect_close(r.z_apex_m, 0.125 / std::tan(0.15));
  expect_close(r.exit_area_m2, std::numbers::pi * 0.125 * 0.125);

  const auto big = cu_compute_virtual_apex(3.0f, 0.0f);
  // Diameter 3 is cut to 2. The half angle 0 is raised to 0.15 degrees, so the apex stays at a
  // finite 382 m or so.
  EXPECT_EQ(big.exit_radius_m, 1.0f);
  expect_close(big.tan_half_angle, std::tan(0.002617994));
  expect_close(big.z_apex_m, 1.0 / std::tan(0.002617994));

  // The missing diameter becomes 0 and puts the apex in the exit itself; the infinite angle takes
  // the default 0.15, not the upper limit.
  const auto bad = cu_compute_virtual_apex(kNaN, kInf);
  EXPECT_EQ(bad.exit_radius_m, 0.0f);
  EXPECT_EQ(bad.z_apex_m, 0.0f);
  expect_close(bad.tan_half_angle, std::tan(0.15));
  EXPECT_EQ(bad.exit_area_m2, 0.0f);
  // 2 rad lies beyond a quarter turn, where the tangent is negative; the clamp to 89.5 degrees
  // keeps it positive.
  expect_close(cu_compute_virtual_apex(0.1f, 2.0f).tan_half_angle, std::tan(1.5620697));
}

}  // namespace
}  // namespace vntcore::capture_optics
