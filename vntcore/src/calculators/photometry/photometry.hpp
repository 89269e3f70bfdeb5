// Photometry of the visualiser: the illuminance that a set of fixtures casts
// on a set of sensor points (the lux grid), and the false colour of a lux
// value on the stage and broadcast scales, for one value or a packed batch.
//
// Pure functions in single-precision arithmetic. No number is an error: a
// fixture that cannot give light is left out, and numbers that are not
// finite take their documented defaults.
#pragma once

#include <cstdint>
#include <vector>

#include "capture_optics/capture_optics.hpp"

namespace vntcore::photometry {

using capture_optics::CuRgb;
using capture_optics::CuVec3;

// A fixture as the photometry sees it; angles are half angles in radians,
// before frost.
struct CuPhotometricFixture {
  CuVec3 position_m;
  CuVec3 direction;  // any length, normalised here
  float luminous_flux_lm = 0.0f;
  float dimmer = 0.0f;  // 0..1
  float beam_half_angle_rad = 0.0f;
  float field_half_angle_rad = 0.0f;
  float lens_diameter_m = 0.0f;
  float shutter_transmission = 0.0f;  // 0..1
  float gobo_transmission = 0.0f;     // 0..1
  float frost_light = 0.0f;
  float frost_heavy = 0.0f;
  float cct_kelvin = 0.0f;
  float cri = 0.0f;   // 0..100
  float tlci = 0.0f;  // 0..100
  CuRgb color_rgb;    // linear, 0..1 per channel
};

// A sensor point; a normal of squared length at most 1e-10 means a sensor
// without orientation, lit as if it faced every fixture.
struct CuLuxSensor {
  CuVec3 position_m;
  CuVec3 normal;
};

// The light arriving at one sensor.
struct CuLuxProbeSample {
  float lux = 0.0f;
  float foot_candles = 0.0f;
  float blended_cct_kelvin = 0.0f;  // from the illuminance-weighted mired mean
  float blended_cri = 0.0f;
  float blended_tlci = 0.0f;
  CuRgb irradiance_rgb;  // lux-weighted linear RGB; its luminance equals lux
  std::uint32_t contributing_fixtures = 0;
};

enum class CuFalseColorScale : std::uint32_t { StageLog, BroadcastStudio };

// An 8-bit colour carried in 32-bit fields.
struct CuRgb8 {
  std::uint32_t r = 0;
  std::uint32_t g = 0;
  std::uint32_t b = 0;
};

// One sample per sensor, in the order of `sensors`.
std::vector<CuLuxProbeSample> cu_photometry_evaluate_lux_grid(
    const std::vector<CuPhotometricFixture>& fixtures, const std::vector<CuLuxSensor>& sensors);

// The false colour of `lux` on `scale`; a value that is not finite takes the
// colour of the first stop.
CuRgb8 cu_photometry_false_color_rgb8(float lux, CuFalseColorScale scale) noexcept;

// The false colours of all values as r, g, b bytes, three per value, in order.
std::vector<std::uint8_t> cu_photometry_false_color_batch_rgb8(const std::vector<float>& lux_values,
                                                               CuFalseColorScale scale);

}  // namespace vntcore::photometry
