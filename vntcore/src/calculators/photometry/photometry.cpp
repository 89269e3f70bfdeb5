// Lux grid and false colour.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

#include "photometry/photometry.hpp"

namespace vntcore::photometry {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kMinHalf = 0.002617994f;  // 0.15 degrees
constexpr float kMaxCutoff = 1.5620697f;  // 89.5 degrees
constexpr float kLuxPerFootCandle = 10.76391f;

// x clamped to lo..hi; NaN counts as lo.
float clamp_nan_lo(float x, float lo, float hi) noexcept {
  // std::clamp would hand a NaN straight back, because both of its comparisons are false. An
  // infinite x is still clamped to the nearer bound here, unlike in clamp_or.
  if (std::isnan(x)) return lo;
  return std::clamp(x, lo, hi);
}

// x clamped to lo..hi, or `fallback` when x is not finite.
float clamp_or(float x, float lo, float hi, float fallback) noexcept {
  return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

float dot(const CuVec3& a, const CuVec3& b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Everything about a fixture that does not depend on the sensor.
struct Beam {
  CuVec3 position;
  CuVec3 axis;  // unit length
  float cos_beam = 0.0f;
  float cos_cutoff = 0.0f;
  float inner_span = 0.0f;  // 1 - cos(beam), at least 1e-6
  float outer_span = 0.0f;  // cos(beam) - cos(cutoff), at least 1e-6
  float apex = 0.0f;        // distance of the virtual apex behind the lens
  float intensity = 0.0f;   // axial intensity
  float mired = 0.0f;
  float cri = 0.0f;
  float tlci = 0.0f;
  // Grey at 0.5 has luminance 0.5 and so gets weights of 1, 1, 1. The brightness of the colour
  // goes into `intensity` instead.
  CuRgb weights;  // colour over its luminance
};

// The beam of a fixture, or false when it gives no light.
bool prepare(const CuPhotometricFixture& f, Beam& out) noexcept {
  // On a false return `out` may be partly written, so the caller must skip the beam rather than
  // use it.
  if (!std::isfinite(f.luminous_flux_lm) || !(f.luminous_flux_lm > 0.0f)) return false;
  const float dimmer = clamp_nan_lo(f.dimmer, 0.0f, 1.0f);
  const float shutter = clamp_nan_lo(f.shutter_transmission, 0.0f, 1.0f);
  // A NaN dimmer or shutter has been turned into 0 above and therefore ends here as well.
  if (dimmer <= 1e-6f || shutter <= 1e-6f) return false;
  const float gobo = clamp_nan_lo(f.gobo_transmission, 0.0f, 1.0f);
  if (gobo <= 1e-6f) return false;
  const float len2 = dot(f.direction, f.direction);
  // Rejects a direction without usable length, which also keeps the division by its root further
  // down defined.
  if (!std::isfinite(len2) || len2 <= 1e-12f) return false;

  const capture_optics::CuDualFrostResult frost = capture_optics::cu_evaluate_dual_frost(
      f.beam_half_angle_rad, f.field_half_angle_rad, f.frost_light, f.frost_heavy);
  const float beam = frost.beam_half_angle_rad;
  // Holds the field edge at least 0.002 rad outside the beam edge, so that the falloff between
  // them has some width.
  const float field = std::max(frost.field_half_angle_rad, beam + 0.002f);
  // The cut-off lies beyond the field edge but never past 89.5 degrees; for a
  // field edge within 0.002 rad of that the upper bound wins.
  const float cutoff_lo = std::min(field + 0.002f, kMaxCutoff);
  // With a beam of 0.2 and a field of 0.3 rad the cut-off is 0.3 + 0.35 * 0.1 = 0.335 rad, above
  // the lower bound of 0.302.
  const float cutoff = std::clamp(field + 0.35f * (field - beam), cutoff_lo, kMaxCutoff);
  const float radius =
      std::isfinite(f.lens_diameter_m) ? std::clamp(f.lens_diameter_m, 0.0f, 2.0f) * 0.5f : 0.0f;
  // The point behind the lens from which a cone of the beam angle just fills the lens. A radius of
  // 0.1 m at 45 degrees puts it 0.1 m back. The clamp keeps the tangent positive and finite.
  out.apex = radius / std::max(std::tan(std::clamp(beam, kMinHalf, kMaxCutoff)), 1e-4f);
  out.cos_beam = std::cos(beam);
  out.cos_cutoff = std::cos(cutoff);
  // The solid angle of a cone is 2 pi (1 - cos). The inner cone and the ring out to the cut-off
  // enter with different weights, and the lower limits keep the later division by omega from
  // reaching zero.
  const float solid = kTwoPi * 0.75f * std::max(1.0f - out.cos_beam, 1e-6f) +
                      kTwoPi * 0.22f * std::max(out.cos_beam - out.cos_cutoff, 0.0f);
  const float omega = std::max(solid, 1e-5f);
  out.inner_span = std::max(1.0f - out.cos_beam, 1e-6f);
  out.outer_span = std::max(out.cos_beam - out.cos_cutoff, 1e-6f);

  const float r = clamp_nan_lo(f.color_rgb.r, 0.0f, 1.0f);
  const float g = clamp_nan_lo(f.color_rgb.g, 0.0f, 1.0f);
  const float b = clamp_nan_lo(f.color_rgb.b, 0.0f, 1.0f);
  const float y = std::max(0.2126f * r + 0.7152f * g + 0.0722f * b, 0.0f);
  if (y <= 1e-6f) return false;
  out.weights = {r / y, g / y, b / y};
  // Colour temperature is carried as its reciprocal, so that it can be averaged by illuminance:
  // 5000 K becomes 200. The clamp excludes a zero divisor.
  out.mired = 1000000.0f / clamp_or(f.cct_kelvin, 1500.0f, 20000.0f, 5600.0f);
  out.cri = clamp_or(f.cri, 0.0f, 100.0f, 80.0f);
  out.tlci = clamp_or(f.tlci, 0.0f, 100.0f, 80.0f);

  out.intensity = f.luminous_flux_lm * dimmer * shutter * gobo * frost.transmission * y / omega;
  const float inv = 1.0f / std::sqrt(len2);
  out.axis = {f.direction.x * inv, f.direction.y * inv, f.direction.z * inv};
  out.position = f.position_m;
  return true;
}

// Adds the light of one beam to one sensor's sums. While the grid runs, the
// colour-temperature, CRI and TLCI fields hold their illuminance-weighted sums.
void light(const Beam& beam, const CuLuxSensor& sensor, CuLuxProbeSample& s) noexcept {
  const CuVec3 v{sensor.position_m.x - beam.position.x, sensor.position_m.y - beam.position.y,
                 sensor.position_m.z - beam.position.z};
  const float d2 = dot(v, v);
  if (!(d2 > 1e-8f)) return;  // at the fixture, or not a finite position
  const float d = std::sqrt(d2);
  const CuVec3 u{v.x / d, v.y / d, v.z / d};
  const float c = dot(beam.axis, u);
  // A larger cosine means closer to the axis. The negated comparison also turns away a NaN.
  if (!(c > beam.cos_cutoff)) return;
  float k = 1.0f;
  const float n2 = dot(sensor.normal, sensor.normal);
  if (n2 > 1e-10f) {
    // `u` points from the fixture to the sensor, so a sensor facing the light has a negative dot
    // product, hence the sign. A sensor with a near-zero normal keeps k = 1 and takes light from
    // every direction.
    k = -dot(sensor.normal, u) / std::sqrt(n2);
    if (!(k > 0.0f)) return;  // faces away
  }
  float profile;
  if (c >= beam.cos_beam) {
    const float t = std::clamp((1.0f - c) / beam.inner_span, 0.0f, 1.0f);
    // Falls from 1 on the axis to 0.5 at the beam edge. The other branch starts at 0.5 there and
    // eases to 0 at the cut-off, so the two meet without a step.
    profile = 1.0f - 0.5f * t * t;
  } else {
    const float e = 1.0f - std::clamp((beam.cos_beam - c) / beam.outer_span, 0.0f, 1.0f);
    profile = 0.5f * e * e * (3.0f - 2.0f * e);
  }
  const float reach = d + beam.apex;
  // Inverse square law measured from the virtual apex: an intensity of 1000 at 1.9 m with the apex
  // 0.1 m back gives 1000 / 2² = 250 lux on the axis, facing the light.
  const float lux = k * (profile * beam.intensity) / (reach * reach);
  if (!(lux > 1e-6f)) return;
  s.lux += lux;
  s.blended_cct_kelvin += lux * beam.mired;
  s.blended_cri += lux * beam.cri;
  s.blended_tlci += lux * beam.tlci;
  s.irradiance_rgb.r += lux * beam.weights.r;
  s.irradiance_rgb.g += lux * beam.weights.g;
  s.irradiance_rgb.b += lux * beam.weights.b;
  s.contributing_fixtures += 1;
}

// Must run once per sample, after the last fixture, because it overwrites the weighted sums with
// averages. Equal light at 200 and 400 mired averages to 300, which is about 3333 K and not the
// 3750 K midpoint.
void finish(CuLuxProbeSample& s) noexcept {
  if (s.lux > 1e-6f) {
    const float mired = s.blended_cct_kelvin / s.lux;
    s.blended_cct_kelvin = mired > 1.0f ? std::clamp(1000000.0f / mired, 1500.0f, 20000.0f) : 0.0f;
    s.blended_cri /= s.lux;
    s.blended_tlci /= s.lux;
    s.foot_candles = s.lux / kLuxPerFootCandle;
  } else {
    s.lux = 0.0f;
    s.foot_candles = 0.0f;
    s.blended_cct_kelvin = 0.0f;
    s.blended_cri = 0.0f;
    s.blended_tlci = 0.0f;
  }
}

// A colour anchored at an illuminance. Within a table the lux values must rise, since the search
// and the interpolation both rely on it.
struct Stop {
  float lux;
  float r, g, b;
};

constexpr std::array<Stop, 10> kStageLog{{
    {0.0f, 0.02f, 0.02f, 0.06f},
    {5.0f, 0.09f, 0.08f, 0.38f},
    {25.0f, 0.05f, 0.28f, 0.78f},
    {100.0f, 0.00f, 0.68f, 0.85f},
    {300.0f, 0.10f, 0.82f, 0.35f},
    {750.0f, 0.65f, 0.92f, 0.15f},
    {1500.0f, 1.00f, 0.90f, 0.08f},
    {3500.0f, 1.00f, 0.48f, 0.04f},
    {7500.0f, 0.95f, 0.10f, 0.10f},
    {15000.0f, 1.00f, 0.85f, 1.00f},
}};

constexpr std::array<Stop, 8> kBroadcastStudio{{
    {0.0f, 0.02f, 0.02f, 0.06f},
    {50.0f, 0.08f, 0.22f, 0.72f},
    {200.0f, 0.00f, 0.72f, 0.88f},
    {500.0f, 0.12f, 0.86f, 0.34f},
    {800.0f, 0.45f, 0.92f, 0.20f},
    {1200.0f, 1.00f, 0.88f, 0.10f},
    {2000.0f, 0.98f, 0.36f, 0.05f},
    {3500.0f, 0.96f, 0.08f, 0.52f},
}};

std::span<const Stop> stops(CuFalseColorScale scale) noexcept {
  // A scale value other than BroadcastStudio gets the stage table.
  if (scale == CuFalseColorScale::BroadcastStudio) return kBroadcastStudio;
  return kStageLog;
}

std::uint32_t to8(float c) noexcept {
  // Adding 0.5 before the truncating cast rounds to nearest: 0.02 * 255 + 0.5 = 5.6 becomes 5. The
  // outer clamp brings the 255.5 of a full channel back to 255.
  const float v = std::clamp(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f, 0.0f, 255.0f);
  return static_cast<std::uint32_t>(v);
}

CuRgb8 to8(float r, float g, float b) noexcept { return {to8(r), to8(g), to8(b)}; }

}  // namespace

std::vector<CuLuxProbeSample> cu_photometry_evaluate_lux_grid(
    const std::vector<CuPhotometricFixture>& fixtures, const std::vector<CuLuxSensor>& sensors) {
  std::vector<CuLuxProbeSample> out(sensors.size());
  Beam beam;
  // Fixtures form the outer loop, so the trigonometry in prepare runs once per fixture and not
  // once per sensor. `beam` is reused between turns.
  for (const CuPhotometricFixture& f : fixtures) {
    if (!prepare(f, beam)) continue;
    for (std::size_t i = 0; i < sensors.size(); ++i) light(beam, sensors[i], out[i]);
  }
  for (CuLuxProbeSample& s : out) finish(s);
  return out;
}

CuRgb8 cu_photometry_false_color_rgb8(float lux, CuFalseColorScale scale) noexcept {
  const std::span<const Stop> table = stops(scale);
  const Stop& first = table.front();
  const Stop& last = table.back();
  // Infinity counts as not finite, so it gets the darkest colour and not that of the last stop.
  if (!std::isfinite(lux) || lux <= first.lux) return to8(first.r, first.g, first.b);
  if (lux >= last.lux) return to8(last.r, last.g, last.b);
  std::size_t i = 1;
  while (table[i].lux < lux) ++i;  // stops before the last one; the last stop's lux exceeds lux
  const Stop& lo = table[i - 1];
  const Stop& hi = table[i];
  // The first stop lies at 0 lux, where the logarithm itself is undefined, so 1 is added
  // throughout.
  const float base = std::log(lo.lux + 1.0f);
  // On the stage scale 10 lux lies between the stops at 5 and 25: (ln 11 - ln 6) / (ln 26 - ln 6)
  // is about 0.41, where a linear blend would give 0.25.
  const float t = std::clamp(
      (std::log(lux + 1.0f) - base) / std::max(std::log(hi.lux + 1.0f) - base, 1e-6f), 0.0f, 1.0f);
  return to8(lo.r + t * (hi.r - lo.r), lo.g + t * (hi.g - lo.g), lo.b + t * (hi.b - lo.b));
}

// The result is one flat run of red, green and blue bytes, so the colour of value i starts at
// index 3 * i. An empty input gives an empty result.
std::vector<std::uint8_t> cu_photometry_false_color_batch_rgb8(const std::vector<float>& lux_values,
                                                               CuFalseColorScale scale) {
  std::vector<std::uint8_t> out;
  out.reserve(lux_values.size() * 3);
  for (float lux : lux_values) {
    const CuRgb8 c = cu_photometry_false_color_rgb8(lux, scale);
    out.push_back(static_cast<std::uint8_t>(c.r));
    out.push_back(static_cast<std::uint8_t>(c.g));
    out.push_back(static_cast<std::uint8_t>(c.b));
  }
  return out;
}

}  // namespace vntcore::photometry
