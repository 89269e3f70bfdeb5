// The eleven effect kinds: which value indexes each writes, and known answers
// at chosen phases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

#include "fx_soa/fx_soa_lut.hpp"
#include "fx_soa/testing/fx_soa_testing.hpp"

namespace vntcore::fx_soa {
namespace {

using testing::Engine;
using testing::make_effect;

constexpr float kSentinel = 0.3141f;
constexpr float kSentinelKelvin = 3333.0f;
constexpr std::uint16_t kTarget = 13;

// Base values that no kind writes by accident.
std::vector<float> sentinel_base(std::size_t n, std::size_t v) {
  std::vector<float> b(n * v, kSentinel);
  if (v >= 5) {
    for (std::size_t f = 0; f < n; ++f) b[f * v + 4] = kSentinelKelvin;
  }
  return b;
}

// The output of one tick of dt seconds (speed 1, period 1: the effect phase
// becomes dt modulo 1) of a single effect over n fixtures.
std::vector<float> tick_once(const FxSoaEffect& fx, std::uint32_t n, std::uint16_t v,
                             const std::vector<float>& base, double dt) {
  Engine e(n, v);
  EXPECT_EQ(vnt_fx_soa_set_base_values(e.h(), base.data(), base.size()), 0u);
  std::vector<FxSoaEffect> t = {fx};
  EXPECT_EQ(e.effects(t), 0u);
  EXPECT_EQ(e.tick(dt), 0u);
  return e.out();
}

std::set<std::size_t> expected_writes(std::uint8_t kind, std::uint16_t flags, std::size_t v) {
  std::set<std::size_t> s;
  auto add = [&](std::size_t k) {
    if (k < v) s.insert(k);
  };
  const bool colour = (flags & VNT_FX_SOA_WITH_COLOUR) != 0;
  switch (kind) {
    case 2: add(1), add(2), add(3); break;
    case 3:
      add(0);
      if (colour && v >= 2) add(1), add(2), add(3);
      if (colour && v >= 5) add(4);
      break;
    case 4:
      add(kTarget);
      if (colour && v >= 4) add(1), add(2), add(3);
      break;
    case 5:
    case 8:
      add(kTarget);
      if (colour && v >= 5) add(4);
      break;
    case 6: add(5), add(6); break;
    case 10:
      if (v >= 5) {
        add(4);
        if ((flags & VNT_FX_SOA_WITH_TEMPERATURE_COLOUR) != 0) add(1), add(2), add(3);
      }
      break;
    default: add(kTarget); break;
  }
  return s;
}

TEST(FxSoaKinds, EachKindWritesItsValueIndexesOnly) {
  for (std::uint16_t v = 1; v <= 16; ++v) {
    const std::vector<float> base = sentinel_base(1, v);
    FxSoaEffect none = make_effect(1);
    none.flags = 0;
    const std::vector<float> plain = tick_once(none, 1, v, base, 0.03);
    for (std::uint8_t kind = 0; kind <= 11; ++kind) {  // 11 counts as the wave
      for (std::uint16_t extra :
           {std::uint16_t{0},
            std::uint16_t{VNT_FX_SOA_WITH_COLOUR | VNT_FX_SOA_WITH_TEMPERATURE_COLOUR}}) {
        FxSoaEffect fx = make_effect(1, kind);
        fx.flags = static_cast<std::uint16_t>(fx.flags | extra);
        fx.target = kTarget;
        fx.duty = 1.0f;  // sparkle and flash always fire
        fx.attack = 0.5f;
        const std::vector<float> out = tick_once(fx, 1, v, base, 0.03);
        std::set<std::size_t> changed;
        for (std::size_t k = 0; k < v; ++k) {
          if (out[k] != plain[k]) changed.insert(k);
        }
        EXPECT_EQ(changed, expected_writes(kind > 10 ? 0 : kind, extra, v))
            << "kind " << int(kind) << " flags " << extra << " V " << v;
      }
    }
  }
}

TEST(FxSoaKinds, PulseRunsOneWaveWithinItsDuty) {
  FxSoaEffect fx = make_effect(1, 1);
  fx.duty = 0.25f;
  const std::vector<float> base(1, 0.0f);
  // Raised cosine over phi / duty: at phi 0.1 the wave is at 0.4 of its cycle.
  EXPECT_NEAR(tick_once(fx, 1, 1, base, 0.1)[0], 0.5 - 0.5 * std::cos(0.8 * std::numbers::pi),
              1e-5);
  EXPECT_NEAR(tick_once(fx, 1, 1, base, 0.125)[0], 1.0f, 1e-5);
  EXPECT_EQ(tick_once(fx, 1, 1, base, 0.3)[0], 0.0f);
  EXPECT_EQ(tick_once(fx, 1, 1, base, 0.9)[0], 0.0f);
  fx.low = 0.2f;  // map(0) is the low end
  EXPECT_FLOAT_EQ(tick_once(fx, 1, 1, base, 0.6)[0], 0.2f);
}

TEST(FxSoaKinds, GateDutyIsClampedTo2And98Percent) {
  const std::vector<float> base(1, 0.5f);
  struct Case {
    float duty;
    double phase;
    float want;
  } cases[] = {{0.0f, 0.01, 1.0f}, {0.0f, 0.03, 0.0f}, {1.0f, 0.97, 1.0f},
               {1.0f, 0.99, 0.0f}, {0.5f, 0.49, 1.0f}, {0.5f, 0.5, 0.0f}};
  for (const Case& c : cases) {
    FxSoaEffect fx = make_effect(1, 9);
    fx.duty = c.duty;
    EXPECT_EQ(tick_once(fx, 1, 1, base, c.phase)[0], c.want) << c.duty << " at " << c.phase;
  }
}

TEST(FxSoaKinds, ColourWaveModesAndSize) {
  // Ramp shape at phase 0.25: the wave is 0.25, from red to blue.
  FxSoaEffect fx = make_effect(1, 2);
  fx.shape = 3;
  fx.color_mode = 2;
  fx.size = 0.5f;
  const std::vector<float> base = {0.0f, 0.2f, 0.2f, 0.2f};
  std::vector<float> out = tick_once(fx, 1, 4, base, 0.25);
  EXPECT_NEAR(out[1], 0.2f + (0.75f - 0.2f) * 0.5f, 1e-6);  // halfway to the wave's red
  EXPECT_NEAR(out[2], 0.1f, 1e-6);
  EXPECT_NEAR(out[3], 0.2f + (0.25f - 0.2f) * 0.5f, 1e-6);
  EXPECT_EQ(out[0], 0.0f);
  fx.relative = 1;
  out = tick_once(fx, 1, 4, base, 0.25);
  EXPECT_NEAR(out[1], 0.2f + (0.75f - 0.5f) * 2.0f * 0.5f, 1e-6);
  EXPECT_NEAR(out[2], 0.0f, 1e-6);  // 0.2 - 0.5, clamped
  // Linear light: decode, interpolate, encode.
  fx.relative = 0;
  fx.size = 1.0f;
  fx.color_mode = 1;
  out = tick_once(fx, 1, 4, base, 0.25);
  EXPECT_NEAR(out[1], std::pow(0.75, 1.0 / 2.2), 2e-4);
  EXPECT_NEAR(out[3], std::pow(0.25, 1.0 / 2.2), 2e-4);
  // OKLab (any other mode) between two equal colours gives that colour.
  fx.color_mode = 0;
  fx.color_a[0] = fx.color_b[0] = 0.8f;
  fx.color_a[1] = fx.color_b[1] = 0.4f;
  fx.color_a[2] = fx.color_b[2] = 0.1f;
  out = tick_once(fx, 1, 4, base, 0.6);
  EXPECT_NEAR(out[1], 0.8f, 2e-3);
  EXPECT_NEAR(out[2], 0.4f, 2e-3);
  EXPECT_NEAR(out[3], 0.1f, 2e-3);
}

TEST(FxSoaKinds, FireStaysWithinItsBodyAndFlameTemperature) {
  FxSoaEffect fx = make_effect(1, 3);
  fx.flags |= VNT_FX_SOA_WITH_COLOUR;
  fx.mapping.order_mode = 1;
  fx.mapping.phase_end = 360.0f;
  const std::uint32_t n = 64;
  Engine e(n, 5);
  std::vector<FxSoaEffect> t = {fx};
  ASSERT_EQ(e.effects(t), 0u);
  std::set<float> seen;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(e.tick(0.13), 0u);
    for (std::size_t f = 0; f < n; ++f) {
      const float y = e.at(f, 0);
      EXPECT_GE(y, 0.18f - 1e-6f);
      EXPECT_LE(y, 1.0f);
      EXPECT_GE(e.at(f, 4), 2700.0f - 0.5f);
      EXPECT_LE(e.at(f, 4), 6500.0f + 0.5f);
      seen.insert(y);
    }
  }
  EXPECT_GT(seen.size(), 100u);  // it flickers across fixtures and time
}

TEST(FxSoaKinds, RidgedNoiseColourIsNotScaledBySize) {
  FxSoaEffect fx = make_effect(1, 4);
  fx.flags |= VNT_FX_SOA_WITH_COLOUR;
  fx.target = 0;
  fx.size = 0.5f;
  fx.mapping.order_mode = 1;
  fx.mapping.phase_end = 360.0f;
  const std::vector<float> out = tick_once(fx, 16, 4, std::vector<float>(64, 0.0f), 0.4);
  const FxSoaRgb a{fx.color_a[0], fx.color_a[1], fx.color_a[2]};
  const FxSoaRgb b{fx.color_b[0], fx.color_b[1], fx.color_b[2]};
  for (std::size_t f = 0; f < 16; ++f) {
    const float w = out[f * 4] / 0.5f;  // intensity is map(w) = w x size
    ASSERT_LE(w, 1.0f + 1e-6f);
    const FxSoaRgb c = fx_soa_oklab_mix(a, b, w);
    EXPECT_NEAR(out[f * 4 + 1], c.r, 1e-5) << f;
    EXPECT_NEAR(out[f * 4 + 2], c.g, 1e-5) << f;
    EXPECT_NEAR(out[f * 4 + 3], c.b, 1e-5) << f;
  }
}

TEST(FxSoaKinds, CloudsTemperatureBetweenItsEnds) {
  FxSoaEffect fx = make_effect(1, 5);
  fx.flags |= VNT_FX_SOA_WITH_COLOUR;
  fx.target = kTarget;
  fx.mapping.order_mode = 1;
  fx.mapping.phase_end = 360.0f;
  const std::vector<float> out = tick_once(fx, 32, 14, std::vector<float>(32 * 14, 0.0f), 0.7);
  for (std::size_t f = 0; f < 32; ++f) {
    const float w = out[f * 14 + kTarget];
    EXPECT_GE(w, 0.0f);
    EXPECT_LE(w, 1.0f);
    // The temperature follows w in mired from kelvin_a to kelvin_b.
    const double m = 1e6 / 2700.0 + (1e6 / 6500.0 - 1e6 / 2700.0) * w;
    EXPECT_NEAR(out[f * 14 + 4], 1e6 / m, 0.5) << f;
  }
  // Relative: an offset of (L - 5600) x size around the current value.
  fx.relative = 1;
  fx.kelvin_a = fx.kelvin_b = 4000.0f;
  std::vector<float> base(14, 0.0f);
  base[4] = 6000.0f;
  EXPECT_NEAR(tick_once(fx, 1, 14, base, 0.7)[4], 6000.0f + (4000.0f - 5600.0f), 0.5f);
}

TEST(FxSoaKinds, FigureShapes) {
  const double r = std::sqrt(0.5);
  struct Case {
    std::uint8_t figure;
    double phase;
    double u, v;
  } cases[] = {
      {0, 0.0, 1.0, 0.0},
      {0, 0.25, 0.0, 1.0},
      {0, 0.125, r, r},
      {1, 0.125, r, 1.0},
      {2, 0.125, std::sqrt(r), std::sqrt(r)},
      {3, 0.125, r, 0.25 * r},
      {4, 0.125, r, 0.0},
      {5, 0.125, 0.0, r},
      {9, 0.125, r, r},  // above 5 is the circle
  };
  for (const Case& c : cases) {
    FxSoaEffect fx = make_effect(1, 6);
    fx.figure = c.figure;
    fx.pan_amplitude = 0.5f;
    fx.tilt_amplitude = 1.0f;
    const std::vector<float> out = tick_once(fx, 1, 7, std::vector<float>(7, 0.0f), c.phase);
    EXPECT_NEAR(out[5], 0.5 * c.u, 2e-3) << int(c.figure) << " at " << c.phase;
    EXPECT_NEAR(out[6], c.v, 2e-3) << int(c.figure) << " at " << c.phase;
  }
  // Mirrored wings turn the pan of the odd wing around, not the tilt.
  FxSoaEffect fx = make_effect(1, 6);
  fx.mapping.order_mode = 1;
  fx.mapping.wings = 2;
  fx.mapping.mirror = 1;
  const std::vector<float> out = tick_once(fx, 2, 7, std::vector<float>(14, 0.0f), 0.125);
  EXPECT_NEAR(out[5], r, 2e-3);
  EXPECT_NEAR(out[7 + 5], -r, 2e-3);
  EXPECT_EQ(out[6], out[7 + 6]);
}

// A sparkle whose firing fixtures all glow at phase 0.25 (attack 0.5, the
// start within the first hundredth of the cycle) and are dark otherwise.
FxSoaEffect glowing_sparkle(float duty) {
  FxSoaEffect fx = make_effect(1, 7);
  fx.duty = duty;
  fx.attack = 0.5f;
  fx.decay = 0.49f;
  return fx;
}

std::size_t lit(const std::vector<float>& out) {
  std::size_t n = 0;
  for (float y : out) n += y > 0.0f;
  return n;
}

TEST(FxSoaKinds, SparkleFiringProbability) {
  const std::uint32_t n = 4000;
  const std::vector<float> base(n, 0.0f);
  struct Case {
    float duty;
    double share;
  } cases[] = {{0.0f, 0.05}, {0.05f, 0.05}, {0.3f, 0.3}, {1.0f, 1.0}};
  for (const Case& c : cases) {
    const std::vector<float> out = tick_once(glowing_sparkle(c.duty), n, 1, base, 0.25);
    EXPECT_NEAR(static_cast<double>(lit(out)) / n, c.share, 0.015) << c.duty;
    for (float y : out) {
      if (y > 0.0f) {
        EXPECT_NEAR(y, 0.49f, 0.011f);
      }
    }
  }
}

TEST(FxSoaKinds, SparkleDrawFollowsTheCycle) {
  const std::uint32_t n = 2000;
  const std::vector<float> base(n, 0.0f);
  FxSoaEffect fx = glowing_sparkle(0.3f);
  const std::vector<float> cycle0 = tick_once(fx, n, 1, base, 0.25);
  const std::vector<float> cycle1 = tick_once(fx, n, 1, base, 1.25);
  EXPECT_NE(cycle0, cycle1);
  // A phase offset of half a cycle at effect phase 0.75 puts P + o past 1:
  // the fixture already uses the draw of cycle 1.
  fx.mapping.phase_start = fx.mapping.phase_end = 180.0f;
  EXPECT_EQ(tick_once(fx, n, 1, base, 0.75), cycle1);
  // An attack that is not a number lights nothing.
  fx.attack = std::numeric_limits<float>::quiet_NaN();
  fx.duty = 1.0f;
  EXPECT_EQ(lit(tick_once(fx, n, 1, base, 0.25)), 0u);
}

TEST(FxSoaKinds, FlashTemperatureIsAbsoluteWithWeightW) {
  const FxSoaTables& t = fx_soa_tables();
  FxSoaEffect fx = make_effect(1, 8);
  fx.flags |= VNT_FX_SOA_WITH_COLOUR;
  fx.relative = 1;
  fx.duty = 1.0f;
  std::vector<float> base(5, 0.0f);
  base[4] = 3000.0f;
  for (double phase : {0.02, 0.3, 0.6}) {
    const double w = lut_at(t.wave[kWaveFlashDecay], static_cast<float>(phase));
    const double kelvin = 1e6 / (153.84616 - 53.84616 * w);
    const std::vector<float> out = tick_once(fx, 1, 5, base, phase);
    EXPECT_NEAR(out[4], 3000.0 + (kelvin - 3000.0) * w, 0.5) << phase;
  }
  // At phase 0 the flash is dark: weight 0 leaves the temperature alone.
  EXPECT_EQ(tick_once(fx, 1, 5, base, 0.0)[4], 3000.0f);
}

TEST(FxSoaKinds, TemperatureWave) {
  FxSoaEffect fx = make_effect(1, 10);
  fx.shape = 3;  // ramp: w = 0.25 at phase 0.25
  const double ma = 1e6 / 2700.0, mb = 1e6 / 6500.0;
  const double wave_kelvin = 1e6 / (ma + (mb - ma) * 0.25);
  std::vector<float> base(5, 0.0f);
  base[4] = 4000.0f;
  EXPECT_NEAR(tick_once(fx, 1, 5, base, 0.25)[4], wave_kelvin, 0.5);
  fx.size = 0.0f;  // size 0: the base temperature, clamped to the range
  EXPECT_NEAR(tick_once(fx, 1, 5, base, 0.25)[4], 4000.0f, 0.5f);
  base[4] = 1200.0f;
  EXPECT_NEAR(tick_once(fx, 1, 5, base, 0.25)[4], 1500.0f, 0.5f);
  // Relative: (w - 0.5) of the mired span around the current value.
  fx.size = 1.0f;
  fx.relative = 1;
  base[4] = 4000.0f;
  EXPECT_NEAR(tick_once(fx, 1, 5, base, 0.25)[4], 1e6 / (250.0 - 0.25 * (ma - mb)), 0.5);
  // With flags bit 3 the colour of the written temperature follows.
  fx.relative = 0;
  fx.flags |= VNT_FX_SOA_WITH_TEMPERATURE_COLOUR;
  const std::vector<float> out = tick_once(fx, 1, 5, base, 0.25);
  const FxSoaRgb c = fx_soa_kelvin_rgb(out[4]);
  EXPECT_FLOAT_EQ(out[1], c.r);
  EXPECT_FLOAT_EQ(out[2], c.g);
  EXPECT_FLOAT_EQ(out[3], c.b);
  // Nothing at all below five values.
  EXPECT_EQ(tick_once(fx, 1, 4, std::vector<float>(4, 0.5f), 0.25), std::vector<float>(4, 0.5f));
}

TEST(FxSoaKinds, SmoothRandomWaveDiffersPerFixtureUnlikeThePulse) {
  const std::uint32_t n = 8;
  const std::vector<float> base(n, 0.0f);
  FxSoaEffect wave = make_effect(1, 0);
  wave.shape = 9;
  const std::vector<float> w = tick_once(wave, n, 1, base, 0.3);
  EXPECT_GE(std::set<float>(w.begin(), w.end()).size(), n - 1);
  // Kinds 1, 2 and 10 share one curve: without offsets every fixture is alike,
  // with offsets each fixture sits at its own phase of the same curve.
  for (std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{10}}) {
    FxSoaEffect fx = make_effect(1, kind);
    fx.shape = 9;
    fx.duty = 0.98f;
    const std::uint16_t v = 5;
    const std::vector<float> b(n * v, 0.0f);
    const std::vector<float> out = tick_once(fx, n, v, b, 0.3);
    for (std::size_t f = 1; f < n; ++f) {
      for (std::size_t k = 0; k < v; ++k) EXPECT_EQ(out[f * v + k], out[k]) << int(kind);
    }
  }
  FxSoaEffect pulse = make_effect(1, 1);
  pulse.shape = 9;
  pulse.duty = 0.98f;
  pulse.mapping.order_mode = 1;
  pulse.mapping.phase_end = 360.0f;
  const std::vector<float> out = tick_once(pulse, 4, 1, std::vector<float>(4, 0.0f), 0.1);
  for (std::size_t f = 0; f < 4; ++f) {
    float phi = 0.1f + 0.25f * static_cast<float>(f);
    EXPECT_NEAR(out[f], fx_soa_wave(9, phi / 0.98f, 0.5f, pulse.seed), 1e-6) << f;
  }
}

}  // namespace
}  // namespace vntcore::fx_soa
