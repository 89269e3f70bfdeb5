// Beam optics of moving lights: prism facets, dichroic split, dual frost,
// dual gobo focus and the virtual apex of a beam.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "capture_optics/capture_optics.hpp"
#include "capture_optics/optics_math.hpp"

namespace vntcore::capture_optics {
namespace {

// Also the size of the fixed ray array, so the facet count has to be cut to it before the loop
// writes.
constexpr std::uint32_t kMaxFacets = 16;
// Keeps directions in front of the exit: cos of this limit is about 0.078, so z stays positive.
constexpr float kMaxPolar = 1.4922565f;   // 85.5 degrees
constexpr float kMinHalf = 0.002617994f;  // 0.15 degrees
constexpr float kMaxHalf = 1.5620697f;    // 89.5 degrees

// Unit direction at polar angle `theta` from +z and azimuth `phi`.
CuVec3 polar_direction(float theta, float phi) noexcept {
  // A negative theta is valid and gives the direction mirrored through the axis; linear prisms use
  // it for half of their facets.
  const float t = clampf(theta, -kMaxPolar, kMaxPolar);
  const float x = std::sin(t) * std::cos(phi);
  const float y = std::sin(t) * std::sin(phi);
  const float z = std::cos(t);
  const float len2 = x * x + y * y + z * z;
  // For finite angles len2 is close to 1, so the fallback to the axis serves non-finite ones.
  // isfinite is needed besides the comparison, because a NaN compares false with 1e-12.
  if (!std::isfinite(len2) || len2 <= 1e-12f) return {0.0f, 0.0f, 1.0f};
  const float len = std::sqrt(len2);
  return {x / len, y / len, z / len};
}

}  // namespace

// Radial facets share one polar angle and are spread evenly in azimuth; linear facets share the
// azimuth and are spread evenly from -deflection to +deflection.
std::vector<CuPrismFacetRay> cu_evaluate_prism_rays(const CuPrismSpec& spec) {
  CuPrismFacetRay straight;
  straight.direction = straight.direction_red = straight.direction_blue = {0.0f, 0.0f, 1.0f};
  straight.energy_weight = 1.0f;
  // Leaving here for fewer than two facets also keeps c in the linear branch above 0, where a
  // single facet would divide by it.
  if (spec.topology == CuPrismTopology::None || spec.facets < 2) return {straight};

  const std::uint32_t n = std::min(spec.facets, kMaxFacets);
  const float fn = static_cast<float>(n);
  const float deflection = clamp_or(spec.deflection_rad, 0.0f, 0.65f, 0.0f);
  const float rotation = finite_or(spec.rotation_rad, 0.0f);
  const float dispersion = clamp_or(spec.dispersion_strength, 0.0f, 2.0f, 0.0f);
  // Red is bent less than the facet angle and blue more: strength 1 gives 0.955 and 1.065, the
  // largest strength 2 gives 0.91 and 1.13.
  const float k_red = 1.0f - 0.045f * dispersion;
  const float k_blue = 1.0f + 0.065f * dispersion;

  std::array<CuPrismFacetRay, kMaxFacets> rays{};
  for (std::uint32_t j = 0; j < n; ++j) {
    const float fj = static_cast<float>(j);
    float theta = deflection;
    float phi = rotation;
    if (spec.topology == CuPrismTopology::Linear) {
      // c is the middle index: three facets have c = 1 and sit at -1, 0 and +1 times the
      // deflection, two have c = 0.5 and sit at -1 and +1.
      const float c = (fn - 1.0f) * 0.5f;
      theta = deflection * (fj - c) / c;
    } else {
      phi = rotation + fj * 2.0f * kPi / fn;
    }
    CuPrismFacetRay& ray = rays[j];
    ray.direction = polar_direction(theta, phi);
    ray.direction_red = polar_direction(k_red * theta, phi);
    ray.direction_blue = polar_direction(k_blue * theta, phi);
    // These offsets agree with the directions above because no angle reaches the clamp in
    // polar_direction: the largest is 1.13 * 0.65 = 0.7345.
    ray.rgb_dispersion_rad = {k_red * theta - theta, 0.0f, k_blue * theta - theta};
    ray.energy_weight = 0.92f / fn;  // the facets together pass 92 % of the light
  }
  // Copies the n filled slots and leaves out the unused rest of the array.
  return {rays.begin(), rays.begin() + n};
}

CuDichroicSplitResult cu_evaluate_dichroic_split(const CuRgb& rgb_a, const CuRgb& rgb_b,
                                                 float split_fraction, float split_axis_rad,
                                                 float transition_softness, float pupil_u,
                                                 float pupil_v) noexcept {
  const float f = clamp_or(split_fraction, 0.0f, 1.0f, 0.0f);
  // Full width of the transition, twice the softness. The lower bound of 0.01 keeps the division
  // below defined.
  const float width =
      std::isfinite(transition_softness) ? 2.0f * clampf(transition_softness, 0.005f, 1.0f) : 0.16f;
  const float u = clamp_or(pupil_u, -1.0f, 1.0f, 0.0f);
  const float v = clamp_or(pupil_v, -1.0f, 1.0f, 0.0f);
  const float axis = finite_or(split_axis_rad, 0.0f);

  float w = 0.0f;
  // The two ends skip the seam formula, since half of the transition would still reach into the
  // pupil: at f = 0 the seam touches the rim, where the ramp would give w = 0.5.
  if (f >= 0.99999f) {
    w = 1.0f;
  } else if (f > 0.00001f) {
    // The seam is the line u cos a + v sin a = 1 - 2f; B lies on the side the
    // axis points to.
    const float x = clampf(
        ((u * std::cos(axis) + v * std::sin(axis)) - (1.0f - 2.0f * f)) / width + 0.5f, 0.0f, 1.0f);
    w = smoothstep_unit(x);
  }
  // The loss peaks in the middle of the seam, 0.24 * 0.25 = 0.06, and is 0 where one colour stands
  // alone.
  const float seam = 1.0f - 0.24f * w * (1.0f - w);
  // std::max(0, x) also turns a NaN channel into 0.
  auto mix = [](float a, float b, float t) { return std::max(0.0f, t * b + (1.0f - t) * a); };

  CuDichroicSplitResult out;
  out.sample_rgb = {mix(rgb_a.r, rgb_b.r, w) * seam, mix(rgb_a.g, rgb_b.g, w) * seam,
                    mix(rgb_a.b, rgb_b.b, w) * seam};
  // The colour of the whole beam mixes by the fraction itself, so it depends on neither the pupil
  // point nor the axis and carries no seam loss.
  out.integrated_rgb = {mix(rgb_a.r, rgb_b.r, f), mix(rgb_a.g, rgb_b.g, f),
                        mix(rgb_a.b, rgb_b.b, f)};
  out.mix_weight_b = w;
  out.seam_transmission = seam;
  return out;
}

CuDualFrostResult cu_evaluate_dual_frost(float base_beam_half_rad, float base_field_half_rad,
                                         float frost_light, float frost_heavy) noexcept {
  const float beam0 = clamp_or(base_beam_half_rad, kMinHalf, kMaxHalf, 0.15f);
  // beam0 has to be settled first: it is the lower bound of the field angle and the base of its
  // default.
  const float field0 = clamp_or(base_field_half_rad, beam0, kMaxHalf, 1.2f * beam0);
  const float l = clamp_or(frost_light, 0.0f, 1.0f, 0.0f);
  const float h = clamp_or(frost_heavy, 0.0f, 1.0f, 0.0f);

  // At full strength the light frost widens the half angle by 5.5 degrees and
  // the heavy frost by 22, combined in quadrature.
  const float spread_l = 0.0959931f * l;
  const float spread_h = 0.3839725f * h;
  const float spread2 = spread_l * spread_l + spread_h * spread_h;

  CuDualFrostResult out;
  const float beam = clampf(std::sqrt(beam0 * beam0 + spread2), kMinHalf, kMaxHalf);
  // The field takes 1.35 times the squared spread of the beam, and the lower clamp keeps it at
  // least as wide as the beam.
  const float field = clampf(std::sqrt(1.35f * spread2 + field0 * field0), beam, kMaxHalf);
  const float transmission = (1.0f - 0.08f * l) * (1.0f - 0.16f * h);
  // 1 - cos of the half angle is proportional to the solid angle of the cone, so the peak below
  // falls by the ratio of the base cone to the widened one, times the transmission. Using q0 as
  // the least denominator keeps that ratio at 1 or less.
  const float q0 = std::max(1.0f - std::cos(beam0), 1e-7f);
  out.beam_half_angle_rad = beam;
  out.field_half_angle_rad = field;
  out.transmission = transmission;
  out.peak_candela_scale =
      clampf(q0 / std::max(1.0f - std::cos(beam), q0) * transmission, 0.0f, 1.0f);
  const float e1 = clampf(0.85f * h + 0.35f * l, 0.0f, 1.0f);
  // Relative gap between field and beam: 0.3 against 0.2 gives 1/3.
  const float e2 = clampf((field - beam) / std::max(field, 0.00001f), 0.0f, 1.0f);
  out.edge_softness = clampf(0.35f * e1 + 0.65f * e2, 0.0f, 1.0f);
  return out;
}

CuDualGoboFocusState cu_evaluate_dual_gobo_focus(const CuDualGoboFocusInput& input) noexcept {
  const float p = clamp_or(input.focus_plane, 0.0f, 1.0f, 0.0f);
  const float g = clamp_or(input.global_defocus, 0.0f, 1.0f, 0.0f);
  // The lower bound keeps radius / c below from dividing by 0.
  const float c = clamp_or(input.max_coc_uv, 0.001f, 0.5f, 0.06f);

  CuDualGoboFocusState out;
  out.focus_plane = p;
  // Each wheel blurs with its distance from the focus plane and the defocus.
  auto blur = [&](float distance, float& radius, float& sharpness) {
    // Distance and defocus add in quadrature: 0.5 and 0.3 with c = 0.1 give 0.0583. Both at 1 give
    // 1.41 times c, which is why the sharpness limits the ratio to 1.
    radius = c * std::sqrt(distance * distance + g * g);
    sharpness = smoothstep_unit(1.0f - std::min(radius / c, 1.0f));
  };
  // A wheel that is not active keeps radius 0 and sharpness 0, so its sharpness says nothing about
  // blur.
  if (input.wheel1_active) blur(p, out.blur_radius_wheel1_uv, out.sharpness_wheel1);
  if (input.wheel2_active) blur(1.0f - p, out.blur_radius_wheel2_uv, out.sharpness_wheel2);
  if (input.wheel1_active && input.wheel2_active) {
    // Symmetric in the focus plane: 0.58 with either wheel in focus and 0.52 halfway between them.
    out.combined_transmission = 0.58f - 0.24f * p * (1.0f - p);
  } else if (input.wheel1_active || input.wheel2_active) {
    out.combined_transmission = 0.72f;
  } else {
    out.combined_transmission = 1.0f;
  }
  return out;
}

CuVirtualApexGeometry cu_compute_virtual_apex(float lens_diameter_m,
                                              float half_angle_rad) noexcept {
  const float r = clamp_or(lens_diameter_m, 0.0f, 2.0f, 0.0f) / 2.0f;
  const float theta = clamp_or(half_angle_rad, kMinHalf, kMaxHalf, 0.15f);
  // The beam edge is at height z * t after a distance z, so the apex lies r / t behind the exit:
  // 0.125 m at 0.15 rad gives about 0.83 m.
  const float t = std::max(std::tan(theta), 0.0001f);
  return {r, r / t, t, kPi * r * r};
}

}  // namespace vntcore::capture_optics
