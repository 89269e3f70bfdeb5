// A cinema modifier with the user's settings, the framing-shutter gate and
// soft light banks.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture_optics/capture_optics.hpp"
#include "capture_optics/cinema_presets.hpp"
#include "capture_optics/optics_math.hpp"

namespace vntcore::capture_optics {
namespace {

// Solid angle of a cone of full angle `full_deg` degrees.
float cone_solid_angle(float full_deg) noexcept {
  // A non-finite angle falls back to a 15 degree half angle and finite ones stay within 0.5 to 89
  // degrees, so a full angle of 40 degrees gives half 20 and about 0.379 steradians.
  const float half = clamp_or(full_deg / 2.0f, 0.5f, 89.0f, 15.0f);
  return std::max(2.0f * kPi * (1.0f - std::cos(deg_to_rad(half))), 0.000001f);
}

// Tangent of half the full angle `full_deg` degrees.
float half_angle_tangent(float full_deg) noexcept {
  // The bounds are 0.5 and 89 degrees in radians. They keep the tangent off zero, since callers
  // divide by it, and off the pole at 90 degrees.
  const float half = clampf(deg_to_rad(full_deg / 2.0f), 0.008726646f, 1.553343f);
  return std::max(std::tan(half), 0.0001f);
}

// The two values are repaired separately. A non-finite insertion becomes 0, a withdrawn blade,
// while a finite 2.0 is clamped to 1.0, a fully closed one.
CuCinemaShutterBlade normalize_blade(const CuCinemaShutterBlade& b) noexcept {
  return {clamp_or(b.insertion, 0.0f, 1.0f, 0.0f), clamp_or(b.angle_deg, -45.0f, 45.0f, 0.0f)};
}

// A rotation in degrees brought into (-180, 180].
float wrap_rotation(float deg) noexcept {
  if (!std::isfinite(deg)) return 0.0f;
  // fmod keeps the sign of its input, so r lies between -360 and 360 and negative turns still need
  // lifting: -190 becomes 170 on the next step.
  float r = std::fmod(deg, 360.0f);
  if (r < 0.0f) r += 360.0f;
  // The strict comparison keeps exactly 180 positive: 540 reduces to 180 and stays there, while
  // 190 becomes -170.
  if (r > 180.0f) r -= 360.0f;
  return r;
}

}  // namespace

CuCinemaShutterGate normalize_shutter_gate(const CuCinemaShutterGate& gate) noexcept {
  CuCinemaShutterGate g;
  g.top = normalize_blade(gate.top);
  g.bottom = normalize_blade(gate.bottom);
  g.left = normalize_blade(gate.left);
  g.right = normalize_blade(gate.right);
  g.barrel_rotation_deg = wrap_rotation(gate.barrel_rotation_deg);
  g.focus_softness = clamp_or(gate.focus_softness, 0.0f, 1.0f, 0.0f);
  return g;
}

// Looks up the preset, repairs the user's settings, derives the angles and then the intensity, and
// finally copies the fixed preset data. An identifier the lookup does not find yields an empty
// optional, and a setting the preset does not support is replaced by its neutral value instead of
// failing the call.
std::optional<CuEvaluatedCinemaModifier> cu_cinema_evaluate_modifier(
    std::string_view preset_id, const CuCinemaModifierParams& params) {
  const std::uint32_t slot = std::min<std::uint32_t>(params.gobo_slot, 255);
  const CinemaPresetRow* row = cinema_preset_lookup(preset_id);
  if (row == nullptr) return std::nullopt;

  // Focus 0 is the spot end and 1 the flood end; a non-finite value lands midway.
  const float t = clamp_or(params.focus, 0.0f, 1.0f, 0.5f);
  // k scales the cone like a diameter ratio. An unsupported or non-finite iris counts as fully
  // open, and the 0.05 floor stops a finite one from closing entirely.
  const float k = (!row->supports_iris || !std::isfinite(params.iris))
                      ? 1.0f
                      : clampf(params.iris, 0.05f, 1.0f);
  const CuCinemaShutterGate gate =
      row->supports_shutters ? normalize_shutter_gate(params.shutter_gate) : CuCinemaShutterGate{};

  float beam = row->spot_beam_angle_deg;
  float field = row->spot_field_angle_deg;
  // Without focus travel the spot angles stand and the flood angles are not used for the beam.
  if (row->supports_focus) {
    beam = row->spot_beam_angle_deg + (row->flood_beam_angle_deg - row->spot_beam_angle_deg) * t;
    field =
        row->spot_field_angle_deg + (row->flood_field_angle_deg - row->spot_field_angle_deg) * t;
  }
  const float field1 = max_or(field, beam, field);

  CuEvaluatedCinemaModifier out;
  // The beam has a 1 degree floor: a 19 degree beam at k = 0.05 would be 0.95 and is raised to 1.
  out.beam_angle_deg = max_or(k * beam, 1.0f, 1.0f);
  // A projection attachment's iris stops the light down without moving the
  // point its beam cone converges to.
  const float apex_angle =
      row->kind == CuCinemaModifierKind::Projection ? beam : out.beam_angle_deg;
  // This is the distance behind the lens at which a cone of the apex angle spans the lens radius.
  // A 0.25 m lens at 15 degrees gives 0.125 / tan(7.5), about 0.949 m.
  out.virtual_apex_offset_m = 0.5f * row->lens_diameter_m / half_angle_tangent(apex_angle);

  out.axial_candela_multiplier = row->base_axial_candela_multiplier;
  out.chromatic_fringe = row->chromatic_fringe;
  if (row->kind == CuCinemaModifierKind::Fresnel ||
      row->kind == CuCinemaModifierKind::MaxReflector) {
    // Focusing to spot concentrates the flood beam's light into a smaller cone.
    const float p = row->kind == CuCinemaModifierKind::Fresnel ? 0.8f : 0.85f;
    // The ratio compares the flood cone with the current one, and its floor of 1 keeps focusing
    // from dropping the gain below the preset's base. From 40 down to 15 degrees it is about 7.05,
    // which to the power 0.8 gives a factor near 4.77.
    const float ratio = std::max(
        cone_solid_angle(row->flood_beam_angle_deg) / cone_solid_angle(out.beam_angle_deg), 1.0f);
    out.axial_candela_multiplier = row->base_axial_candela_multiplier * std::pow(ratio, p);
  } else if (row->kind == CuCinemaModifierKind::Projection) {
    // The iris barely dims the axis: k = 0.5 costs 5 percent. The loss of total light is reported
    // separately in iris_flux_factor.
    out.axial_candela_multiplier = row->base_axial_candela_multiplier * (0.9f + 0.1f * k);
    out.chromatic_fringe = row->chromatic_fringe * (1.0f + 0.65f * gate.focus_softness);
  }

  // The field is compared with the floored beam, because raising a tiny beam to 1 degree could
  // otherwise leave it wider than its field.
  out.field_angle_deg = max_or(field1 * k, out.beam_angle_deg, field1 * k);
  // Flux follows the open area, so half the diameter passes a quarter of the light.
  out.iris_flux_factor = k * k;
  out.iris_ratio = k;
  // The user's switch counts only when the preset has leaves of some reach.
  out.barndoors_active = params.barndoors_active && row->barndoor_leaf_reach_m > 0.0001f;
  if (row->supports_gobo) {
    out.gobo_slot = slot;
    out.gobo_rotation_deg = finite_or(params.gobo_rotation_deg, 0.0f);
  }
  out.preset_id = std::string(row->id);
  out.kind = row->kind;
  out.mount = row->mount;
  out.lens_diameter_m = row->lens_diameter_m;
  out.optical_transmission = row->optical_transmission;
  out.spill_factor = row->spill_factor;
  out.aperture_shape = cinema_preset_aperture(*row);
  out.barndoor_leaf_reach_m = row->barndoor_leaf_reach_m;
  out.shutter_gate = gate;
  return out;
}

// Returns the share of light, 0 to 1, that passes the gate at (u, v), where the rim lies at
// distance 1 from the centre. It normalises the gate itself, so raw settings may be passed. Each
// inserted blade contributes a factor and the factors are multiplied.
float cu_cinema_shutter_transmission(const CuCinemaShutterGate& raw, float u, float v) noexcept {
  const CuCinemaShutterGate gate = normalize_shutter_gate(raw);
  // This test precedes the open-gate shortcut, so a non-finite point is dark even when no blade is
  // inserted.
  if (!std::isfinite(u) || !std::isfinite(v)) return 0.0f;
  // The order must match the normals below, since the loop pairs both arrays by index.
  const std::array<const CuCinemaShutterBlade*, 4> blades{&gate.top, &gate.bottom, &gate.left,
                                                          &gate.right};
  // Outward normals of the blades' sides of the rim.
  constexpr std::array<std::array<float, 2>, 4> normals{
      {{0.0f, 1.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}}};
  if (std::all_of(blades.begin(), blades.end(),
                  [](const CuCinemaShutterBlade* b) { return b->insertion <= 0.0001f; })) {
    return 1.0f;
  }
  const float theta = deg_to_rad(gate.barrel_rotation_deg);
  // Instead of turning four blades, the point is turned the opposite way into the gate's own
  // frame.
  const float ur = u * std::cos(theta) + v * std::sin(theta);
  const float vr = v * std::cos(theta) - u * std::sin(theta);
  // The half width of the edge runs from 0.004 at sharp focus to 0.22 at full softness, and it is
  // never zero.
  const float w = 0.004f + 0.216f * gate.focus_softness * gate.focus_softness;

  float a = 1.0f;
  for (std::size_t i = 0; i < blades.size(); ++i) {
    const float b = blades[i]->insertion;
    if (b <= 0.0001f) continue;
    // A fully inserted blade needs its own exit: its edge sits at the far rim, where a soft ramp
    // would still let some light through.
    if (b >= 0.9999f) return 0.0f;
    const float alpha = deg_to_rad(blades[i]->angle_deg);
    const float nx = normals[i][0] * std::cos(alpha) - normals[i][1] * std::sin(alpha);
    const float ny = normals[i][0] * std::sin(alpha) + normals[i][1] * std::cos(alpha);
    const float d = nx * ur + ny * vr;
    // Insertion moves the edge along the normal from the rim at 1 through the centre at b = 0.5 to
    // the opposite rim at -1.
    const float e = 1.0f - 2.0f * b;
    // Smooth ramp across the blade edge, from e - w (open) to e + w (closed).
    const float ramp = (d - (e - w)) / std::max((w + e) - (e - w), 0.000001f);
    // A point so far out that turning it overflowed has no place on the
    // edge: like a non-finite point it passes no light.
    if (std::isnan(ramp)) return 0.0f;
    const float s = clampf(ramp, 0.0f, 1.0f);
    a *= 1.0f - smoothstep_unit(s);
    // Further factors cannot raise the product, so a negligible value ends the loop as plain zero.
    if (a <= 0.000001f) return 0.0f;
  }
  return std::min(a, 1.0f);
}

namespace {

struct ClothRow {
  // In stops, negative for a loss, and roughly log2 of transmission: 0.57 goes with -0.8. Both are
  // stored, so they must be edited together.
  float stop_loss;
  float transmission;
  float aperture_factor;
  float angle_factor;
  float uniformity;
  // The baffled columns are stored, not computed. This one closes 55 percent of the gap to 1 (0.55
  // becomes 0.7975), with MagicCloth held at 0.995; the baffled edge softness adds 0.05.
  float uniformity_baffled;
  float edge_softness;
  float edge_softness_baffled;
  float spill;
};

// By CuSoftboxDiffusionCloth: Bare, QuarterGrid, HalfGrid, FullGrid,
// MagicCloth, UnbleachedMuslin.
constexpr std::array<ClothRow, 6> kCloths{{
    {0.0f, 1.0f, 0.38f, 0.72f, 0.55f, 0.7975f, 0.14f, 0.19f, 0.22f},
    {-0.4f, 0.76f, 0.78f, 0.92f, 0.76f, 0.892f, 0.26f, 0.31f, 0.34f},
    {-0.8f, 0.57f, 0.92f, 1.0f, 0.88f, 0.946f, 0.36f, 0.41f, 0.44f},
    {-1.25f, 0.42f, 0.98f, 1.08f, 0.95f, 0.9775f, 0.48f, 0.53f, 0.54f},
    {-1.7f, 0.31f, 1.0f, 1.18f, 0.99f, 0.995f, 0.62f, 0.67f, 0.64f},
    {-2.1f, 0.23f, 1.0f, 1.15f, 0.97f, 0.9865f, 0.65f, 0.70f, 0.62f},
}};

bool is_round(CuSoftboxChimeraKind kind) noexcept {
  return kind == CuSoftboxChimeraKind::LightDome || kind == CuSoftboxChimeraKind::Octa ||
         kind == CuSoftboxChimeraKind::Pancake;
}

}  // namespace

CuEvaluatedSoftboxChimera cu_softbox_fault_answer() {
  CuEvaluatedSoftboxChimera r;
  r.kind = CuSoftboxChimeraKind::Chimera;
  r.front_cloth = CuSoftboxDiffusionCloth::HalfGrid;
  r.aperture_shape.value = CuCinemaApertureShape::Round{0.0f};
  return r;
}

// Size and base angle come first, then the cloth row with its baffle variant, then the eggcrate,
// which narrows what those produced. The gain and apex offset are computed last because they need
// the final beam.
CuEvaluatedSoftboxChimera cu_cinema_evaluate_softbox(const CuSoftboxChimeraParams& params) {
  const bool round = is_round(params.kind);
  const float width = clamp_or(params.width_m, 0.15f, 6.0f, 1.2f);
  const float height = round ? width : clamp_or(params.height_m, 0.15f, 6.0f, 0.9f);
  const float nominal = params.nominal_beam_angle_deg;
  const float default_angle = params.kind == CuSoftboxChimeraKind::Pancake ? 140.0f : 105.0f;
  // A nominal angle of 10 or less counts as not given: 8 takes the default, while 12 is accepted
  // and then raised to 30.
  const float a0 =
      clampf(std::isfinite(nominal) && nominal > 10.0f ? nominal : default_angle, 30.0f, 165.0f);

  // at() throws std::out_of_range for a cloth value outside the table, so this function can throw.
  const ClothRow& cloth = kCloths.at(static_cast<std::size_t>(params.front_cloth));
  const bool baffle = params.inner_baffle_enabled;
  const float baffle_transmission = baffle ? 0.71f : 1.0f;
  const float baffle_stop = baffle ? -0.5f : 0.0f;
  const float angle_gain = baffle ? 1.05f : 1.0f;
  const float aperture =
      baffle ? std::min(cloth.aperture_factor + 0.2f * (1.0f - cloth.aperture_factor), 1.0f)
             : cloth.aperture_factor;
  const float uniformity = baffle ? cloth.uniformity_baffled : cloth.uniformity;
  float edge = baffle ? cloth.edge_softness_baffled : cloth.edge_softness;
  float spill = cloth.spill;

  float beam = clampf(a0 * cloth.angle_factor * angle_gain, 20.0f, 168.0f);
  // The 8 degree margin rules for beams under 25 degrees and the 1.32 factor above that.
  float field = std::min(std::max(beam + 8.0f, 1.32f * beam), 176.0f);

  CuEvaluatedSoftboxChimera out;
  float grid = 1.0f;
  float grid_stop = 0.0f;
  if (params.eggcrate_angle_deg && std::isfinite(*params.eggcrate_angle_deg)) {
    const float c = clampf(*params.eggcrate_angle_deg, 15.0f, 60.0f);
    // A 40 degree grid passes 0.78. From about 47 degrees upwards the 0.86 cap applies.
    grid = clampf(0.0115f * c + 0.32f, 0.45f, 0.86f);
    grid_stop = std::log2(grid);
    beam = std::min(beam, c);
    // This uses the beam already narrowed above. The grid limits the field to 1.35 times its
    // angle, yet leaves it at least 4 degrees wider than the beam.
    field = std::max(beam + 4.0f, std::min({field, 1.35f * c, 165.0f}));
    edge = std::min(edge, 0.14f);
    spill *= 0.22f;
    out.eggcrate_angle_deg = c;
  }

  out.kind = params.kind;
  out.front_cloth = params.front_cloth;
  out.inner_baffle_enabled = baffle;
  out.total_transmission = clampf(baffle_transmission * cloth.transmission * grid, 0.01f, 1.0f);
  out.total_stop_loss = baffle_stop + cloth.stop_loss + grid_stop;
  out.effective_aperture_factor = aperture;
  out.effective_width_m = width * aperture;
  out.effective_height_m = height * aperture;
  if (round) {
    out.aperture_shape.value = CuCinemaApertureShape::Round{out.effective_width_m};
  } else {
    out.aperture_shape.value =
        CuCinemaApertureShape::Rectangular{out.effective_width_m, out.effective_height_m};
  }
  // The reference of pi steradians is a 120 degree cone, where the gain is 1; narrower beams gain
  // and wider ones lose.
  const float gain = clampf(std::pow(kPi / cone_solid_angle(beam), 0.65f), 0.45f, 6.0f);
  out.axial_candela_multiplier =
      (1.0f + 0.65f * (1.0f - uniformity)) * gain * out.total_transmission;
  // The geometric mean of the sides stands in for a diameter, and for a round bank it equals the
  // diameter.
  out.virtual_apex_offset_m =
      0.5f * std::sqrt(out.effective_width_m * out.effective_height_m) / half_angle_tangent(beam);
  out.cct_shift_k =
      params.front_cloth == CuSoftboxDiffusionCloth::UnbleachedMuslin ? -180.0f : 0.0f;
  out.beam_angle_deg = beam;
  out.field_angle_deg = field;
  out.edge_softness = edge;
  out.uniformity = uniformity;
  out.spill_factor = spill;
  return out;
}

bool cu_cinema_supports_softbox_diffusion(std::string_view accessory_name) {
  // The words below are lower case and are searched as plain substrings, so the name must be
  // normalised first, and a word inside a longer one also matches.
  const std::string text = normalize_fixture_text({}, accessory_name);
  constexpr std::string_view kWords[] = {"chimera",    "softbox",   "snapbag",  "snapbox",
                                         "light dome", "lightdome", "octadome", "dome",
                                         "octa",       "strip",     "pancake"};
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

}  // namespace vntcore::capture_optics
