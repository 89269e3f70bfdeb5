/*
 * Checks the lux grid and the false colours against answers worked out by hand, with the grid
 * formulas evaluated in double precision. The grid tests start from the same white downlight,
 * change the fields under test, place sensors by distance and off-axis angle, and compare the
 * returned samples within a relative tolerance. Light that must be absent is compared exactly, as
 * zero or as the result of a run without the fixture. The colour tests compare single values with
 * a table first, and then the packed batch with the single-value function. The tests share no
 * mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "photometry/photometry.hpp"

namespace vntcore::photometry {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A white fixture at the origin pointing down -z, no frost, no lens.
CuPhotometricFixture downlight() {
  CuPhotometricFixture f;
  f.position_m = {0, 0, 0};
  // Length 2 rather than 1: the expected values below hold only if the direction is normalised.
  f.direction = {0, 0, -2};
  f.luminous_flux_lm = 10000.0f;
  f.dimmer = 1.0f;
  f.beam_half_angle_rad = 0.2f;
  f.field_half_angle_rad = 0.3f;
  f.shutter_transmission = 1.0f;
  f.gobo_transmission = 1.0f;
  f.cct_kelvin = 3200.0f;
  f.cri = 90.0f;
  f.tlci = 85.0f;
  f.color_rgb = {1, 1, 1};
  return f;
}

// A sensor at distance d from the origin, at angle theta (radians) off the
// -z axis, facing the origin.
CuLuxSensor sensor_at(double d, double theta) {
  // The normal is the negated position, so it has length d and points back at the origin. The
  // incidence cosine therefore stays 1 at every theta, and lux differences between angles come
  // from the beam profile alone. A d near 0 would give a zero normal, which means a sensor without
  // orientation.
  const auto x = static_cast<float>(d * std::sin(theta));
  const auto z = static_cast<float>(-d * std::cos(theta));
  return {{x, 0, z}, {-x, 0, -z}};
}

CuLuxProbeSample one(const CuPhotometricFixture& f, const CuLuxSensor& s) {
  // EXPECT_EQ does not stop the helper, so at(0) is used: on an empty result it throws instead of
  // reading out of range.
  const auto out = cu_photometry_evaluate_lux_grid({f}, {s});
  EXPECT_EQ(out.size(), 1u);
  return out.at(0);
}

void expect_rel(float got, double want, double rel = 2e-5) {
  // The tolerance scales with the expected value, so a want of 0 demands an exact match.
  EXPECT_NEAR(got, want, rel * std::fabs(want));
}

TEST(LuxGrid, OneSamplePerSensorAndEmptyInputs) {
  // Without sensors there is nothing to sample, whatever the fixtures. Without fixtures each
  // sensor still gets a sample, filled with zeros.
  EXPECT_TRUE(cu_photometry_evaluate_lux_grid({downlight()}, {}).empty());
  const auto dark = cu_photometry_evaluate_lux_grid({}, {sensor_at(3, 0), sensor_at(4, 0.1)});
  ASSERT_EQ(dark.size(), 2u);
  for (const auto& s : dark) {
    EXPECT_EQ(s.lux, 0.0f);
    EXPECT_EQ(s.blended_cct_kelvin, 0.0f);
    EXPECT_EQ(s.irradiance_rgb.r, 0.0f);
    EXPECT_EQ(s.contributing_fixtures, 0u);
  }
}

TEST(LuxGrid, AxialIlluminanceKnownAnswer) {
  // Without frost the beam keeps 0.2 / 0.3 rad, the cut-off is 0.335 rad,
  // and on the axis E = I / D^2 with the intensity over the effective solid
  // angle. A lens of 0.1 m moves the virtual apex back by 0.05 / tan 0.2.
  const double cb = std::cos(0.2), cg = std::cos(0.335);
  // The cone inside the beam edge weighs 0.75 and the ring from there to the cut-off 0.22, which
  // gives about 0.1432 sr. The 10000 * 0.5 * 0.8 = 4000 lm that remain then make about 27930 cd,
  // or 1117 lux at 5 m.
  const double omega = 2 * std::numbers::pi * (0.75 * (1 - cb) + 0.22 * (cb - cg));
  const double intensity = 10000.0 * 0.5 * 0.8 / omega;
  CuPhotometricFixture f = downlight();
  f.dimmer = 0.5f;
  f.gobo_transmission = 0.8f;
  const CuLuxProbeSample s = one(f, sensor_at(5, 0));
  expect_rel(s.lux, intensity / 25.0);
  expect_rel(s.foot_candles, intensity / 25.0 / 10.76391);
  expect_rel(s.blended_cct_kelvin, 3200.0);
  expect_rel(s.blended_cri, 90.0);
  expect_rel(s.blended_tlci, 85.0);
  expect_rel(s.irradiance_rgb.g, intensity / 25.0);
  EXPECT_EQ(s.contributing_fixtures, 1u);

  f.lens_diameter_m = 0.1f;
  // The apex lies about 0.247 m behind the lens, so the distance becomes 5.247 m and the axial
  // value drops from 1117 to about 1015 lux. The intensity itself does not depend on the lens.
  const double apex = 0.05 / std::tan(0.2);
  expect_rel(one(f, sensor_at(5, 0)).lux, intensity / ((5 + apex) * (5 + apex)));
}

TEST(LuxGrid, ProfileAndIncidence) {
  const CuPhotometricFixture f = downlight();
  const double axial = one(f, sensor_at(4, 0)).lux;
  // Half the axial light at the beam edge, none at or beyond the cut-off.
  expect_rel(one(f, sensor_at(4, 0.2)).lux, axial * 0.5, 1e-4);
  // 0.33 and 0.34 rad straddle the cut-off at 0.335 rad. Beyond it the fixture is not even
  // counted, rather than counted with zero lux.
  EXPECT_GT(one(f, sensor_at(4, 0.33)).lux, 0.0f);
  EXPECT_EQ(one(f, sensor_at(4, 0.34)).contributing_fixtures, 0u);
  // A sensor tilted by 60 degrees gets half; a zero normal counts as facing.
  CuLuxSensor tilted{{0, 0, -4}, {std::sin(1.0471976f), 0, std::cos(1.0471976f)}};
  expect_rel(one(f, tilted).lux, axial * 0.5, 1e-4);
  expect_rel(one(f, {{0, 0, -4}, {0, 0, 0}}).lux, axial);
}

TEST(LuxGrid, FixturesAndSensorsThatGetNoLight) {
  // Each row spoils one property of a lit pair through a captureless lambda, which converts to the
  // plain function pointer; kNaN and kInf are namespace constants and need no capture.
  struct Case {
    const char* what;
    void (*change)(CuPhotometricFixture&, CuLuxSensor&);
  };
  const Case cases[] = {
      {"zero flux", [](CuPhotometricFixture& f, CuLuxSensor&) { f.luminous_flux_lm = 0; }},
      {"NaN flux", [](CuPhotometricFixture& f, CuLuxSensor&) { f.luminous_flux_lm = kNaN; }},
      {"infinite flux", [](CuPhotometricFixture& f, CuLuxSensor&) { f.luminous_flux_lm = kInf; }},
      {"dimmer 0", [](CuPhotometricFixture& f, CuLuxSensor&) { f.dimmer = 0; }},
      {"NaN dimmer", [](CuPhotometricFixture& f, CuLuxSensor&) { f.dimmer = kNaN; }},
      {"shutter 0", [](CuPhotometricFixture& f, CuLuxSensor&) { f.shutter_transmission = -1; }},
      {"gobo 0", [](CuPhotometricFixture& f, CuLuxSensor&) { f.gobo_transmission = 0; }},
      {"zero direction",
       [](CuPhotometricFixture& f, CuLuxSensor&) {
         f.direction = {0, 0, 0};
       }},
      {"NaN direction",
       [](CuPhotometricFixture& f, CuLuxSensor&) {
         f.direction = {kNaN, 0, -1};
       }},
      {"black",
       [](CuPhotometricFixture& f, CuLuxSensor&) {
         // Zero, negative and NaN channels must each count as no light, otherwise the luminance
         // would turn negative or NaN.
         f.color_rgb = {0, -1, kNaN};
       }},
      {"at the fixture",
       [](CuPhotometricFixture&, CuLuxSensor& s) {
         // 0.05 mm from the first fixture, where an inverse-square law would explode. The second
         // fixture is about half a metre away and still lights the point.
         s.position_m = {0, 0, 0.00005f};
       }},
      {"behind",
       [](CuPhotometricFixture&, CuLuxSensor& s) {
         // This sensor lies behind both fixtures, so both runs must give zero. The same holds for
         // the two rows after it, whose changes also cut off the second fixture.
         s = {{0, 0, 3}, {0, 0, 0}};
       }},
      {"facing away",
       [](CuPhotometricFixture&, CuLuxSensor& s) {
         s.normal = {0, 0, -1};
       }},
      {"NaN position", [](CuPhotometricFixture&, CuLuxSensor& s) { s.position_m.x = kNaN; }},
  };
  for (const Case& c : cases) {
    CuPhotometricFixture f = downlight();
    CuLuxSensor s = sensor_at(3, 0.05);
    c.change(f, s);
    // A working second fixture shows the first one is left out of the sum.
    CuPhotometricFixture other = downlight();
    // Half a metre higher on the same axis, so the unchanged sensor lies about 0.043 rad off its
    // axis, well inside the beam of 0.2 rad.
    other.position_m = {0, 0, 0.5f};
    other.direction = {0, 0, -1};
    const auto out = cu_photometry_evaluate_lux_grid({f, other}, {s});
    const auto alone = cu_photometry_evaluate_lux_grid({other}, {s});
    // Exact equality is intended: a left-out fixture must not add even a rounding error. A NaN
    // that leaked into the sum would also fail here, since NaN never equals itself.
    EXPECT_EQ(out[0].lux, alone[0].lux) << c.what;
    EXPECT_EQ(out[0].contributing_fixtures, alone[0].contributing_fixtures) << c.what;
  }
}

TEST(LuxGrid, ColourWeightsAndMiredBlending) {
  CuPhotometricFixture red = downlight();
  red.color_rgb = {1, 0, 0};
  const CuLuxProbeSample white = one(downlight(), sensor_at(3, 0));
  const CuLuxProbeSample r = one(red, sensor_at(3, 0));
  // Lux carries the luminance weight of red, 0.2126, while the red irradiance is lux / 0.2126, so
  // it equals the lux of the white fixture. That keeps the luminance of irradiance_rgb equal to
  // lux.
  expect_rel(r.lux, white.lux * 0.2126);
  expect_rel(r.irradiance_rgb.r, r.lux / 0.2126);
  EXPECT_EQ(r.irradiance_rgb.g, 0.0f);
  EXPECT_EQ(r.irradiance_rgb.b, 0.0f);

  // Equal light of 3200 K and 5600 K blends on the mired scale.
  CuPhotometricFixture daylight = downlight();
  daylight.cct_kelvin = 5600.0f;
  daylight.cri = 70.0f;
  daylight.tlci = kNaN;  // 80
  const CuLuxProbeSample mix =
      cu_photometry_evaluate_lux_grid({downlight(), daylight}, {sensor_at(3, 0)})[0];
  EXPECT_EQ(mix.contributing_fixtures, 2u);
  expect_rel(mix.lux, 2.0 * white.lux);
  // The mean is taken over reciprocals: 2 / (1/3200 + 1/5600) is about 4072.7 K, whereas averaging
  // the kelvins would give 4400 K.
  expect_rel(mix.blended_cct_kelvin, 2.0 / (1.0 / 3200 + 1.0 / 5600), 1e-5);
  EXPECT_NEAR(mix.blended_cct_kelvin, 4073.0f, 0.5f);
  expect_rel(mix.blended_cri, 80.0);
  // The NaN index reads as 80, so equal weights give (85 + 80) / 2 = 82.5.
  expect_rel(mix.blended_tlci, 82.5);

  // Colour temperatures are clamped to 1500..20000 K, NaN reads 5600 K.
  for (const auto& [given, used] :
       {std::pair{100.0f, 1500.0f}, {1e9f, 20000.0f}, {kNaN, 5600.0f}}) {
    CuPhotometricFixture f = downlight();
    f.cct_kelvin = given;
    // With a single fixture the weighted mean returns that fixture's own temperature, so the
    // clamped value shows directly.
    expect_rel(one(f, sensor_at(3, 0)).blended_cct_kelvin, used, 1e-5);
  }
}

TEST(LuxGrid, HeavilyFrostedWideBeamStopsAtTheCutOffBound) {
  // Frost pushes beam and field to 89.5 degrees; the field edge then lies
  // beyond the largest cut-off, which bounds the light at 89.5 degrees.
  CuPhotometricFixture f = downlight();
  f.beam_half_angle_rad = 1.55f;
  f.field_half_angle_rad = 1.56f;
  f.frost_heavy = 1.0f;
  // The angles are 0, 89, 89.6 and about 103 degrees. The third is just past the bound of 89.5
  // degrees (1.5621 rad), and the fourth lies behind the fixture's plane.
  const auto out = cu_photometry_evaluate_lux_grid(
      {f}, {sensor_at(2, 0), sensor_at(2, 1.5533430), sensor_at(2, 1.5638), sensor_at(2, 1.8)});
  EXPECT_TRUE(std::isfinite(out[0].lux));
  EXPECT_GT(out[0].lux, 0.0f);
  EXPECT_GT(out[1].lux, 0.0f);  // 89 degrees
  EXPECT_EQ(out[2].contributing_fixtures, 0u);
  EXPECT_EQ(out[3].contributing_fixtures, 0u);
}

// One input with its scale and the bytes expected for it.
struct Colour {
  float lux;
  CuFalseColorScale scale;
  std::uint32_t r, g, b;
};

TEST(FalseColour, StopsEndsAndInterpolation) {
  constexpr auto S = CuFalseColorScale::StageLog;
  constexpr auto B = CuFalseColorScale::BroadcastStudio;
  // Positive infinity takes the first stop because it is not finite, while the huge but finite 1e9
  // is held at the last one. In the half-way row x is about 1.449, and the colours at 0 and 5 lux
  // average to (14, 12.5, 56), with green rounding up to 13.
  const Colour cases[] = {
      {0.0f, S, 5, 5, 15},
      {-3.0f, S, 5, 5, 15},
      {kNaN, S, 5, 5, 15},
      {kInf, S, 5, 5, 15},
      {0.0f, B, 5, 5, 15},
      {kNaN, B, 5, 5, 15},
      {-kInf, B, 5, 5, 15},
      {5.0f, S, 23, 20, 97},
      {100.0f, S, 0, 173, 217},
      {15000.0f, S, 255, 217, 255},
      {1e9f, S, 255, 217, 255},
      {3500.0f, B, 245, 20, 133},
      {4000.0f, B, 245, 20, 133},
      {200.0f, B, 0, 184, 224},
      // Half way between stops 0 and 1 on the logarithmic axis: ln(x + 1) = ln(6) / 2.
      {std::sqrt(6.0f) - 1.0f, S, 14, 13, 56},
  };
  for (const Colour& c : cases) {
    const CuRgb8 got = cu_photometry_false_color_rgb8(c.lux, c.scale);
    EXPECT_EQ(got.r, c.r) << c.lux;
    EXPECT_EQ(got.g, c.g) << c.lux;
    EXPECT_EQ(got.b, c.b) << c.lux;
  }
}

TEST(FalseColour, BatchMatchesSingleValues) {
  // Covers NaN, a negative value, values between stops and one above the last stop, so the batch
  // must share the edge handling of the single call.
  std::vector<float> values{kNaN,  -1.0f,  0.0f,    1.0f,    7.5f,
                            99.0f, 640.0f, 2500.0f, 9000.0f, 20000.0f};
  for (auto scale : {CuFalseColorScale::StageLog, CuFalseColorScale::BroadcastStudio}) {
    const std::vector<std::uint8_t> packed = cu_photometry_false_color_batch_rgb8(values, scale);
    // Must stop the test on failure, because the loop indexes three bytes per value: value 4, for
    // example, occupies bytes 12 to 14.
    ASSERT_EQ(packed.size(), 3 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const CuRgb8 c = cu_photometry_false_color_rgb8(values[i], scale);
      EXPECT_EQ(packed[3 * i], c.r);
      EXPECT_EQ(packed[3 * i + 1], c.g);
      EXPECT_EQ(packed[3 * i + 2], c.b);
    }
  }
  EXPECT_TRUE(cu_photometry_false_color_batch_rgb8({}, CuFalseColorScale::StageLog).empty());
}

}  // namespace
}  // namespace vntcore::photometry
