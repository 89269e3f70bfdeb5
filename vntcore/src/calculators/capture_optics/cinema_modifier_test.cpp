/*
 * Pins the modifier evaluation, the shutter gate and the soft light banks to reference numbers and
 * to their handling of out-of-range and non-finite input. Two small builders make baseline
 * parameters, and the tests then change single fields and evaluate again, so the order of
 * statements inside a test matters. Values that come through unchanged or from exact arithmetic
 * are compared for equality, while rounded results go through a relative tolerance. The expected
 * modifier values depend on the catalogue rows of the named presets, so changing such a row
 * changes what these tests must expect. The tests share only constants and helpers and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "capture_optics/capture_optics.hpp"

namespace vntcore::capture_optics {
namespace {

// Used only as an input: NaN compares unequal to itself, so it could not serve as an expected
// value in an equality check.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Reference values are computed in double precision; the single-precision
// results agree to a relative 2e-5.
void expect_close(float got, double want) {
  // The small absolute term keeps the tolerance above zero when the wanted value is 0. For a value
  // near 11.92 the allowed difference is about 0.00024.
  EXPECT_NEAR(got, want, 2e-5 * std::fabs(want) + 1e-7) << "want " << want;
}

// Sets only focus and iris. Shutters, gobo and barn doors keep their defaults until a test assigns
// them.
CuCinemaModifierParams settings(float focus, float iris) {
  CuCinemaModifierParams p;
  p.focus = focus;
  p.iris = iris;
  return p;
}

TEST(CinemaModifier, FresnelFocusTravel) {
  const auto spot = cu_cinema_evaluate_modifier("fresnel.aputure.cf10", settings(0.0f, 1.0f));
  // The check must stop the test here, because reading through an empty optional is undefined
  // behaviour.
  ASSERT_TRUE(spot.has_value());
  EXPECT_EQ(spot->beam_angle_deg, 15.0f);
  EXPECT_EQ(spot->field_angle_deg, 25.0f);
  // 2.5 x (solid angle of 40 degrees / solid angle of 15 degrees)^0.8
  expect_close(spot->axial_candela_multiplier, 11.924899628);
  // Half the 0.25 m lens divided by the tangent of 7.5 degrees.
  expect_close(spot->virtual_apex_offset_m, 0.949469264);
  EXPECT_EQ(spot->preset_id, "fresnel.aputure.cf10");
  EXPECT_EQ(spot->kind, CuCinemaModifierKind::Fresnel);
  EXPECT_EQ(spot->mount, CuCinemaOpticalMount::AputureProLockBowens);
  EXPECT_EQ(spot->lens_diameter_m, 0.25f);
  EXPECT_EQ(spot->optical_transmission, 0.75f);
  EXPECT_EQ(spot->spill_factor, 0.14f);
  EXPECT_EQ(spot->chromatic_fringe, 0.005f);
  EXPECT_EQ(spot->barndoor_leaf_reach_m, 0.28f);
  // std::get throws if another shape is held, so this line checks the shape as well as the
  // diameter.
  EXPECT_EQ(std::get<CuCinemaApertureShape::Round>(spot->aperture_shape.value).diameter_m, 0.25f);

  const auto flood = cu_cinema_evaluate_modifier("fresnel.aputure.cf10", settings(1.0f, 1.0f));
  EXPECT_EQ(flood->beam_angle_deg, 40.0f);
  EXPECT_EQ(flood->field_angle_deg, 58.0f);
  // At full flood both solid angles are the same, so the ratio is 1 and the base multiplier comes
  // back exactly.
  EXPECT_EQ(flood->axial_candela_multiplier, 2.5f);
  expect_close(flood->virtual_apex_offset_m, 0.343434677);

  // Infinities take the midpoint just like NaN instead of being clamped to an end: 15 + 25 x 0.5 =
  // 27.5 and 25 + 33 x 0.5 = 41.5.
  for (float focus : {kNaN, kInf, -kInf}) {
    const auto mid = cu_cinema_evaluate_modifier("fresnel.aputure.cf10", settings(focus, 1.0f));
    EXPECT_EQ(mid->beam_angle_deg, 27.5f);
    EXPECT_EQ(mid->field_angle_deg, 41.5f);
    expect_close(mid->axial_candela_multiplier, 4.533571995);
  }
  // Out-of-range focus is clamped.
  EXPECT_EQ(
      cu_cinema_evaluate_modifier("fresnel.aputure.cf10", settings(7.0f, 1.0f))->beam_angle_deg,
      40.0f);
  EXPECT_EQ(
      cu_cinema_evaluate_modifier("fresnel.aputure.cf10", settings(-3.0f, 1.0f))->beam_angle_deg,
      15.0f);

  // A reflector focuses with a steeper gain.
  expect_close(cu_cinema_evaluate_modifier("maxreflector.arri.m18", settings(0.0f, 1.0f))
                   ->axial_candela_multiplier,
               13.360098883);
}

TEST(CinemaModifier, IrisActsOnProjectionOnly) {
  // The focus of 0.3 leaves the projection beam at 26 degrees, so the 13 below comes from the iris
  // alone. The same focus matters for the Fresnel at the end.
  CuCinemaModifierParams p = settings(0.3f, 0.5f);
  const auto proj = cu_cinema_evaluate_modifier("projection.aputure.mount2_26deg", p);
  EXPECT_EQ(proj->iris_ratio, 0.5f);
  EXPECT_EQ(proj->iris_flux_factor, 0.25f);
  EXPECT_EQ(proj->beam_angle_deg, 13.0f);
  EXPECT_EQ(proj->field_angle_deg, 14.0f);
  expect_close(proj->axial_candela_multiplier, 6.2 * 0.95);
  // The apex follows the unirised 26-degree beam.
  expect_close(proj->virtual_apex_offset_m, 0.292374622);

  // Below the smallest opening, so it is raised to 0.05 and the beam becomes 26 x 0.05 = 1.3
  // degrees.
  p.iris = 0.01f;
  const auto tight = cu_cinema_evaluate_modifier("projection.aputure.mount2_26deg", p);
  EXPECT_EQ(tight->iris_ratio, 0.05f);
  expect_close(tight->beam_angle_deg, 26.0 * 0.05);
  // 19 degrees x 0.05 falls below the 1-degree floor; the field stays above it.
  EXPECT_EQ(cu_cinema_evaluate_modifier("projection.aputure.max_19deg", p)->beam_angle_deg, 1.0f);
  expect_close(cu_cinema_evaluate_modifier("projection.aputure.max_19deg", p)->field_angle_deg,
               20.5 * 0.05);
  // A non-finite iris reads as fully open, not as the smallest opening.
  p.iris = kNaN;
  EXPECT_EQ(cu_cinema_evaluate_modifier("projection.aputure.mount2_26deg", p)->iris_ratio, 1.0f);

  // The iris must be a real value again here: with NaN the ratio would be 1 for a projection
  // attachment too, and the Fresnel check would show nothing.
  p.iris = 0.5f;
  const auto fresnel = cu_cinema_evaluate_modifier("fresnel.aputure.cf10", p);
  EXPECT_EQ(fresnel->iris_ratio, 1.0f);
  EXPECT_EQ(fresnel->iris_flux_factor, 1.0f);
  // Focus still acts while the iris is ignored: 15 + 7.5 = 22.5 degrees.
  EXPECT_EQ(fresnel->beam_angle_deg, 15.0f + 25.0f * 0.3f);
}

// One set of mostly out-of-range settings goes to two presets. The Fresnel drops the gate and gobo
// but keeps its barn doors; the projection attachment does the reverse.
TEST(CinemaModifier, GateGoboAndBarnDoors) {
  CuCinemaModifierParams p = settings(0.0f, 1.0f);
  p.shutter_gate.top = {0.4f, 60.0f};
  // The bad insertion falls to 0 while the valid angle of -10 survives, which shows that the
  // fields of a blade are repaired independently.
  p.shutter_gate.left = {kNaN, -10.0f};
  p.shutter_gate.right = {2.0f, kInf};
  p.shutter_gate.barrel_rotation_deg = 540.0f;
  p.shutter_gate.focus_softness = 1.0f;
  p.gobo_slot = 300;
  p.gobo_rotation_deg = 45.0f;
  p.barndoors_active = true;

  const auto fresnel = cu_cinema_evaluate_modifier("fresnel.aputure.cf10", p);
  const CuCinemaShutterGate& zero = fresnel->shutter_gate;
  // Lists the gate's ten values one by one, so a field added to the gate has to be added here to
  // be covered.
  for (float v :
       {zero.top.insertion, zero.top.angle_deg, zero.bottom.insertion, zero.bottom.angle_deg,
        zero.left.insertion, zero.left.angle_deg, zero.right.insertion, zero.right.angle_deg,
        zero.barrel_rotation_deg, zero.focus_softness}) {
    EXPECT_EQ(v, 0.0f);
  }
  EXPECT_EQ(fresnel->gobo_slot, 0u);
  EXPECT_EQ(fresnel->gobo_rotation_deg, 0.0f);
  EXPECT_TRUE(fresnel->barndoors_active);

  const auto proj = cu_cinema_evaluate_modifier("projection.aputure.mount2_26deg", p);
  const CuCinemaShutterGate& g = proj->shutter_gate;
  EXPECT_EQ(g.top.insertion, 0.4f);
  EXPECT_EQ(g.top.angle_deg, 45.0f);
  EXPECT_EQ(g.left.insertion, 0.0f);
  EXPECT_EQ(g.left.angle_deg, -10.0f);
  EXPECT_EQ(g.right.insertion, 1.0f);
  EXPECT_EQ(g.right.angle_deg, 0.0f);
  EXPECT_EQ(g.barrel_rotation_deg, 180.0f);
  expect_close(proj->chromatic_fringe, 0.014 * 1.65);
  EXPECT_EQ(proj->gobo_slot, 255u);
  EXPECT_EQ(proj->gobo_rotation_deg, 45.0f);
  EXPECT_FALSE(proj->barndoors_active);  // no leaves on a projection attachment

  // With sharp focus the fringe factor is exactly 1, which allows the equality check on the
  // preset's own 0.014.
  p.shutter_gate.focus_softness = 0.0f;
  p.gobo_rotation_deg = kNaN;
  p.gobo_slot = 7;
  const auto sharp = cu_cinema_evaluate_modifier("projection.aputure.mount2_26deg", p);
  EXPECT_EQ(sharp->chromatic_fringe, 0.014f);
  EXPECT_EQ(sharp->gobo_slot, 7u);
  EXPECT_EQ(sharp->gobo_rotation_deg, 0.0f);
}

TEST(CinemaModifier, UnknownIdentifierIsAbsent) {
  // Identifiers match exactly: upper case or a trailing space is enough to miss the preset.
  for (const char* id : {"", "FRESNEL.APUTURE.CF10", "fresnel.aputure.cf10 ", "nope"}) {
    EXPECT_FALSE(cu_cinema_evaluate_modifier(id, settings(0.0f, 1.0f)).has_value()) << id;
  }
}

TEST(CinemaShutterGate, BarrelRotationWraps) {
  struct Case {
    float in;
    float out;
  };
  // The result range excludes -180 and includes 180, so -180 flips its sign. -720.5 goes through
  // -0.5 and 359.5 and back to -0.5, all of which a float holds exactly.
  for (const Case c : {Case{540.0f, 180.0f},
                       {-180.0f, 180.0f},
                       {-190.0f, 170.0f},
                       {190.0f, -170.0f},
                       {360.0f, 0.0f},
                       {-720.5f, -0.5f},
                       {kNaN, 0.0f},
                       {kInf, 0.0f}}) {
    CuCinemaShutterGate g;
    g.barrel_rotation_deg = c.in;
    EXPECT_EQ(normalize_shutter_gate(g).barrel_rotation_deg, c.out) << c.in;
  }
}

TEST(CinemaShutterGate, Transmission) {
  CuCinemaShutterGate open;
  // Exactly at the threshold, where a blade still counts as withdrawn. Softness is set to full to
  // show that it has no effect without an inserted blade.
  open.top.insertion = 0.0001f;
  open.focus_softness = 1.0f;
  // The point lies far outside the rim; with no blade inserted the position is not examined beyond
  // being finite.
  EXPECT_EQ(cu_cinema_shutter_transmission(open, 50.0f, -80.0f), 1.0f);
  EXPECT_EQ(cu_cinema_shutter_transmission(open, kNaN, 0.0f), 0.0f);

  CuCinemaShutterGate half;
  // Insertion 0.5 puts the edge at 1 - 2 x 0.5 = 0, through the centre. The default sharp edge is
  // only 0.004 wide to each side, so the centre gets half the light and points 0.5 away get all or
  // none.
  half.top.insertion = 0.5f;
  EXPECT_EQ(cu_cinema_shutter_transmission(half, 0.0f, 0.0f), 0.5f);
  EXPECT_EQ(cu_cinema_shutter_transmission(half, 0.0f, -0.5f), 1.0f);  // below the top blade's edge
  EXPECT_EQ(cu_cinema_shutter_transmission(half, 0.0f, 0.5f), 0.0f);   // behind it
  EXPECT_EQ(cu_cinema_shutter_transmission(half, 0.3f, kInf), 0.0f);

  // The barrel turns the whole gate: at 180 degrees the top blade covers the bottom.
  half.barrel_rotation_deg = 540.0f;
  EXPECT_EQ(cu_cinema_shutter_transmission(half, 0.0f, -0.5f), 0.0f);
  EXPECT_EQ(cu_cinema_shutter_transmission(half, 0.0f, 0.5f), 1.0f);

  // Turning far points overflows: a point the blade sums cannot place passes
  // no light (not NaN); one that lands clearly on the open side stays lit.
  CuCinemaShutterGate turned;
  turned.top.insertion = 0.5f;
  turned.barrel_rotation_deg = 45.0f;
  // The turned u overflows to infinity and is then multiplied by the top blade's zero x component,
  // which gives NaN. On the next line only v overflows, to minus infinity, which is a clear
  // position on the open side.
  EXPECT_EQ(cu_cinema_shutter_transmission(turned, 3e38f, 3e38f), 0.0f);
  EXPECT_EQ(cu_cinema_shutter_transmission(turned, 3e38f, -3e38f), 1.0f);

  CuCinemaShutterGate closed;
  // This is the threshold for fully closed. The second point lies on the side away from the left
  // blade and is dark as well.
  closed.left.insertion = 0.9999f;
  EXPECT_EQ(cu_cinema_shutter_transmission(closed, -0.9f, 0.0f), 0.0f);
  EXPECT_EQ(cu_cinema_shutter_transmission(closed, 0.9f, 0.0f), 0.0f);

  // A soft edge spreads over 2 x 0.22 around it; halfway in, the smooth
  // ramp passes 1 - smoothstep(0.25) = 0.84375.
  CuCinemaShutterGate soft;
  // The edge sits at 0.5 and the ramp starts at 0.28, so the point at 0.39 is (0.39 - 0.28) / 0.44
  // = 0.25 of the way along it.
  soft.right.insertion = 0.25f;
  soft.focus_softness = 1.0f;
  expect_close(cu_cinema_shutter_transmission(soft, 0.5f - 0.11f, 0.0f), 0.84375);
  // Two blades multiply.
  soft.top.insertion = 0.25f;
  expect_close(cu_cinema_shutter_transmission(soft, 0.5f - 0.11f, 0.5f - 0.11f), 0.84375 * 0.84375);
  // A tilted edge: the top blade at 45 degrees has its normal (-sin 45, cos 45).
  CuCinemaShutterGate tilted;
  tilted.top = {0.5f, 45.0f};
  // The distance along that normal is -0.354 here, short of the edge at 0 and so open; the
  // mirrored point gets +0.354 and is blocked.
  EXPECT_EQ(cu_cinema_shutter_transmission(tilted, 0.5f, 0.0f), 1.0f);
  EXPECT_EQ(cu_cinema_shutter_transmission(tilted, -0.5f, 0.0f), 0.0f);
}

// The NaN nominal angle makes the evaluation choose its default for the kind, so a test that wants
// another angle assigns it afterwards. Baffle and eggcrate stay off.
CuSoftboxChimeraParams softbox(CuSoftboxChimeraKind kind, float w, float h,
                               CuSoftboxDiffusionCloth cloth) {
  CuSoftboxChimeraParams p;
  p.kind = kind;
  p.width_m = w;
  p.height_m = h;
  p.nominal_beam_angle_deg = kNaN;
  p.front_cloth = cloth;
  return p;
}

TEST(Softbox, HalfGridBank) {
  const auto r = cu_cinema_evaluate_softbox(
      softbox(CuSoftboxChimeraKind::Softbox, 1.0f, 0.7f, CuSoftboxDiffusionCloth::HalfGrid));
  EXPECT_EQ(r.kind, CuSoftboxChimeraKind::Softbox);
  EXPECT_EQ(r.front_cloth, CuSoftboxDiffusionCloth::HalfGrid);
  EXPECT_FALSE(r.inner_baffle_enabled);
  EXPECT_FALSE(r.eggcrate_angle_deg.has_value());
  // The default of 105 passes unchanged because HalfGrid has an angle factor of 1.
  EXPECT_EQ(r.beam_angle_deg, 105.0f);
  expect_close(r.field_angle_deg, 138.6);
  EXPECT_EQ(r.total_transmission, 0.57f);
  EXPECT_EQ(r.total_stop_loss, -0.8f);
  EXPECT_EQ(r.effective_aperture_factor, 0.92f);
  expect_close(r.effective_width_m, 0.92);
  expect_close(r.effective_height_m, 0.644);
  const auto& rect = std::get<CuCinemaApertureShape::Rectangular>(r.aperture_shape.value);
  EXPECT_EQ(rect.width_m, r.effective_width_m);
  EXPECT_EQ(rect.height_m, r.effective_height_m);
  EXPECT_EQ(r.uniformity, 0.88f);
  EXPECT_EQ(r.edge_softness, 0.36f);
  EXPECT_EQ(r.spill_factor, 0.44f);
  EXPECT_EQ(r.cct_shift_k, 0.0f);
  // The product of the centre boost 1 + 0.65 x 0.12 = 1.078, the beam gain of about 1.173 and the
  // transmission 0.57.
  expect_close(r.axial_candela_multiplier, 0.720670986);
  expect_close(r.virtual_apex_offset_m, 0.295316236);
}

TEST(Softbox, ShapesAnglesAndDefaults) {
  auto dome = cu_cinema_evaluate_softbox(
      softbox(CuSoftboxChimeraKind::LightDome, 1.5f, 0.5f, CuSoftboxDiffusionCloth::Bare));
  // The height of 0.5 passed in is ignored for a round kind; both sides follow the width of 1.5.
  EXPECT_EQ(dome.effective_width_m, dome.effective_height_m);
  expect_close(dome.effective_width_m, 1.5 * 0.38);
  EXPECT_EQ(std::get<CuCinemaApertureShape::Round>(dome.aperture_shape.value).diameter_m,
            dome.effective_width_m);

  // Negative infinity takes the default height, unlike the finite out-of-range sizes further down,
  // which go to the nearest limit.
  auto p = softbox(CuSoftboxChimeraKind::Strip, kNaN, -kInf, CuSoftboxDiffusionCloth::HalfGrid);
  const auto dflt = cu_cinema_evaluate_softbox(p);
  expect_close(dflt.effective_width_m, 1.2 * 0.92);
  expect_close(dflt.effective_height_m, 0.9 * 0.92);
  p.width_m = 0.01f;
  p.height_m = 80.0f;
  const auto clamped = cu_cinema_evaluate_softbox(p);
  expect_close(clamped.effective_width_m, 0.15 * 0.92);
  expect_close(clamped.effective_height_m, 6.0 * 0.92);

  struct Case {
    CuSoftboxChimeraKind kind;
    float nominal;
    float beam;
  };
  for (const Case c : {Case{CuSoftboxChimeraKind::Chimera, 8.0f, 105.0f},
                       {CuSoftboxChimeraKind::Pancake, 8.0f, 140.0f},
                       {CuSoftboxChimeraKind::Pancake, kNaN, 140.0f},
                       {CuSoftboxChimeraKind::Octa, 200.0f, 165.0f},
                       {CuSoftboxChimeraKind::Snapbag, 12.0f, 30.0f},
                       {CuSoftboxChimeraKind::Snapbox, 90.0f, 90.0f}}) {
    // HalfGrid keeps the resulting beam equal to the chosen base angle; a cloth with another angle
    // factor would shift every expected value in the table.
    auto q = softbox(c.kind, 1.0f, 1.0f, CuSoftboxDiffusionCloth::HalfGrid);
    q.nominal_beam_angle_deg = c.nominal;
    EXPECT_EQ(cu_cinema_evaluate_softbox(q).beam_angle_deg, c.beam) << c.nominal;
  }
  // 165 degrees x 1.18 x 1.05 reaches the 168-degree cap, the field the 176 cap.
  auto wide =
      softbox(CuSoftboxChimeraKind::Chimera, 1.0f, 1.0f, CuSoftboxDiffusionCloth::MagicCloth);
  wide.nominal_beam_angle_deg = 165.0f;
  wide.inner_baffle_enabled = true;
  const auto w = cu_cinema_evaluate_softbox(wide);
  EXPECT_EQ(w.beam_angle_deg, 168.0f);
  EXPECT_EQ(w.field_angle_deg, 176.0f);
  expect_close(w.total_transmission, 0.71 * 0.31);
  // The baffle's -0.5 and the cloth's -1.7 stops add up, and there is no grid term.
  expect_close(w.total_stop_loss, -2.2);
  EXPECT_EQ(w.uniformity, 0.995f);
  EXPECT_EQ(w.edge_softness, 0.67f);
  EXPECT_EQ(w.effective_aperture_factor, 1.0f);
}

TEST(Softbox, BaffleEggcrateAndMuslin) {
  auto p = softbox(CuSoftboxChimeraKind::Softbox, 1.0f, 1.0f, CuSoftboxDiffusionCloth::Bare);
  p.inner_baffle_enabled = true;
  p.eggcrate_angle_deg = 40.0f;
  const auto r = cu_cinema_evaluate_softbox(p);
  // Bare cloth with baffle: aperture 0.38 + 0.2 x 0.62; beam 105 x 0.72 x 1.05
  // narrowed by the 40-degree grid, whose transmission is 0.0115 x 40 + 0.32.
  expect_close(r.effective_aperture_factor, 0.504);
  ASSERT_TRUE(r.eggcrate_angle_deg.has_value());
  EXPECT_EQ(*r.eggcrate_angle_deg, 40.0f);
  EXPECT_EQ(r.beam_angle_deg, 40.0f);
  // The grid limit of 1.35 x 40 = 54 wins over the bank's own field of about 104.8 and exceeds the
  // minimum of 40 + 4.
  expect_close(r.field_angle_deg, 54.0);
  expect_close(r.total_transmission, 0.71 * 0.78);
  expect_close(r.total_stop_loss, -0.5 + std::log2(0.78));
  // The baffle had raised the edge softness to 0.19, and the grid caps it at 0.14.
  EXPECT_EQ(r.edge_softness, 0.14f);
  // The two equal factors have separate sources: the spill of bare cloth and the share of it that
  // a grid leaves.
  expect_close(r.spill_factor, 0.22 * 0.22);
  EXPECT_EQ(r.uniformity, 0.7975f);

  p.eggcrate_angle_deg = 90.0f;
  EXPECT_EQ(*cu_cinema_evaluate_softbox(p).eggcrate_angle_deg, 60.0f);
  p.eggcrate_angle_deg = 5.0f;
  const auto tight = cu_cinema_evaluate_softbox(p);
  EXPECT_EQ(*tight.eggcrate_angle_deg, 15.0f);
  EXPECT_EQ(tight.beam_angle_deg, 15.0f);
  EXPECT_EQ(tight.field_angle_deg, 20.25f);  // 1.35 x 15, above 15 + 4
  expect_close(tight.total_transmission, 0.71 * (0.0115 * 15 + 0.32));
  // At 60 degrees the formula gives 1.01, so the cap of 0.86 applies.
  p.eggcrate_angle_deg = 60.0f;
  expect_close(cu_cinema_evaluate_softbox(p).total_transmission, 0.71 * 0.86);
  // The optional does hold a value here, but a NaN angle is treated as no grid: the result reports
  // none and the edge returns to the baffled 0.19.
  p.eggcrate_angle_deg = kNaN;
  const auto none = cu_cinema_evaluate_softbox(p);
  EXPECT_FALSE(none.eggcrate_angle_deg.has_value());
  EXPECT_EQ(none.edge_softness, 0.19f);

  auto muslin =
      softbox(CuSoftboxChimeraKind::Octa, 1.0f, 1.0f, CuSoftboxDiffusionCloth::UnbleachedMuslin);
  EXPECT_EQ(cu_cinema_evaluate_softbox(muslin).cct_shift_k, -180.0f);
}

TEST(Softbox, FaultAnswerIsTheNeutralRecord) {
  const CuEvaluatedSoftboxChimera r = cu_softbox_fault_answer();
  EXPECT_EQ(r.kind, CuSoftboxChimeraKind::Chimera);
  EXPECT_EQ(r.front_cloth, CuSoftboxDiffusionCloth::HalfGrid);
  EXPECT_FALSE(r.inner_baffle_enabled);
  EXPECT_FALSE(r.eggcrate_angle_deg.has_value());
  // Stops the test on another shape, so the std::get below cannot throw.
  ASSERT_TRUE(std::holds_alternative<CuCinemaApertureShape::Round>(r.aperture_shape.value));
  EXPECT_EQ(std::get<CuCinemaApertureShape::Round>(r.aperture_shape.value).diameter_m, 0.0f);
  // HalfGrid is only a label in this record; its usual 0.57 transmission is not applied, and the
  // record stands for no light.
  EXPECT_EQ(r.total_transmission, 0.0f);
  EXPECT_EQ(r.axial_candela_multiplier, 0.0f);
}

TEST(SoftboxDiffusion, AccessoryNames) {
  struct Case {
    const char* name;
    bool expected;
  };
  // Light-Dome matches because dome alone is enough, while Snap-Bag does not, since the hyphen is
  // not simply dropped to form snapbag. Snapgrid shares only its beginning with the accepted
  // words.
  for (const Case c : {Case{"D\u00F4me X21", true},
                       {"Diffusion Plate", false},
                       {"", false},
                       {"Light-Dome", true},
                       {"OCTADOME 5", true},
                       {"Strip bank", true},
                       {"Snap-Bag", false},
                       {"SNAPBAG", true},
                       {"Pancake Lantern", true},
                       {"Chimera", true},
                       {"Honeycomb / Snapgrid", false}}) {
    EXPECT_EQ(cu_cinema_supports_softbox_diffusion(c.name), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vntcore::capture_optics
