#include "fx_math/fader_wave.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fx_math/numeric.hpp"
#include "fx_math/waves.hpp"

namespace vntcore::fx_math {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

FxFaderPlan plan_of(FxFaderWaveType type) {
  FxFaderPlan p;
  p.wave_type = type;
  return p;
}

double eval(const FxFaderPlan& p, double time, double base = 0.0) {
  return fx_fader_wave_eval(p, base, time, false, 0.0);
}

constexpr FxFaderWaveType kAllTypes[] = {
    FxFaderWaveType::Sine,    FxFaderWaveType::Pulse, FxFaderWaveType::Strobe,
    FxFaderWaveType::Random,  FxFaderWaveType::Storm, FxFaderWaveType::Fire,
    FxFaderWaveType::Copcar,  FxFaderWaveType::Chase, FxFaderWaveType::Flash,
    FxFaderWaveType::Sparkle,
};

TEST(FxFaderWave, TypeWords) {
  const char* words[] = {"sine", "pulse",  "strobe", "random", "storm",
                         "fire", "copcar", "chase",  "flash",  "sparkle"};
  for (int i = 0; i < 10; ++i) {
    const auto t = fx_fader_wave_type_from_name(words[i]);
    ASSERT_TRUE(t) << words[i];
    EXPECT_EQ(static_cast<int>(*t), i);
  }
  for (const char* w : {"Sine", "", "pulses", "smooth"})
    EXPECT_FALSE(fx_fader_wave_type_from_name(w)) << w;
}

TEST(FxFaderWave, MixZeroPassesTheBaseAndRangeZeroGivesZero) {
  const double times[] = {0.0, 0.3, 1.7, -2.2, kNaN, kInf, -kInf};
  for (FxFaderWaveType type : kAllTypes) {
    FxFaderPlan p = plan_of(type);
    p.mix = 0.0;
    p.humanize_phase = 0.3;
    p.humanize_level = 0.2;
    p.soft_edges = true;
    p.curve = FxFaderWaveCurve::Smooth;
    for (double t : times) {
      EXPECT_EQ(fx_fader_wave_eval(p, 0.3, t, false, 0), 0.3) << int(type) << " " << t;
      EXPECT_EQ(fx_fader_wave_eval(p, 1.7, t, true, t), 1.0) << int(type) << " " << t;
      EXPECT_EQ(fx_fader_wave_eval(p, -0.5, t, false, 0), 0.0) << int(type) << " " << t;
      EXPECT_EQ(fx_fader_wave_eval(p, kNaN, t, false, 0), 0.0) << int(type) << " " << t;
    }
    p.mix = kNaN;  // reads 0
    EXPECT_EQ(fx_fader_wave_eval(p, 0.3, 0.4, false, 0), 0.3) << int(type);
    FxFaderPlan q = plan_of(type);
    q.range_low = 0.0;
    q.range_high = 0.0;
    for (double t : times) EXPECT_EQ(eval(q, t, 0.7), 0.0) << int(type) << " " << t;
  }
}

TEST(FxFaderWave, SineAloneAndOutputRange) {
  FxFaderPlan p = plan_of(FxFaderWaveType::Sine);
  EXPECT_NEAR(eval(p, 0.25), 1.0, 1e-12);
  EXPECT_NEAR(eval(p, 0.75), 0.0, 1e-12);
  EXPECT_NEAR(eval(p, 0.0), 0.5, 1e-12);
  p.phase_offset = 0.25;
  EXPECT_NEAR(eval(p, 0.0), 1.0, 1e-12);
  p.phase_offset = 0.0;
  p.speed = 2.0;
  EXPECT_NEAR(eval(p, 0.125), 1.0, 1e-12);
  // Non-finite times and speeds still give a value in range.
  for (double v : {kNaN, kInf, -kInf}) {
    FxFaderPlan s = plan_of(FxFaderWaveType::Sine);
    EXPECT_NEAR(eval(s, v), 0.5, 1e-12) << v;
    s.speed = v;
    EXPECT_NEAR(eval(s, 0.3), 0.5, 1e-12) << v;
  }

  FxFaderPlan r = plan_of(FxFaderWaveType::Sine);
  r.range_low = 0.2;
  r.range_high = 0.8;
  EXPECT_NEAR(eval(r, 0.25), 0.8, 1e-12);
  EXPECT_NEAR(eval(r, 0.75), 0.2, 1e-12);
  std::swap(r.range_low, r.range_high);
  EXPECT_NEAR(eval(r, 0.25), 0.8, 1e-12);
  EXPECT_NEAR(eval(r, 0.0), 0.5, 1e-12);

  // Half mix, level offset and inversion.
  FxFaderPlan m = plan_of(FxFaderWaveType::Sine);
  m.mix = 0.5;
  EXPECT_NEAR(fx_fader_wave_eval(m, 0.2, 0.25, false, 0), 0.6, 1e-12);
  m.level_offset = -0.5;
  EXPECT_NEAR(fx_fader_wave_eval(m, 0.2, 0.25, false, 0), 0.35, 1e-12);
  m.level_offset = 0.0;
  m.invert = true;
  EXPECT_NEAR(fx_fader_wave_eval(m, 0.2, 0.25, false, 0), 0.1, 1e-12);
}

TEST(FxFaderWave, PulseGapAndSoftEdges) {
  FxFaderPlan p = plan_of(FxFaderWaveType::Pulse);
  p.pulse_gap = 1.0;  // period 2: a pulse of length 1 then a gap of 1
  EXPECT_EQ(eval(p, 0.5), 1.0);
  EXPECT_EQ(eval(p, 0.03), 0.0);  // before the 0.06 edge
  EXPECT_EQ(eval(p, 1.5), 0.0);   // the gap
  EXPECT_EQ(eval(p, -0.5), 0.0);  // negative remainders wrap into the gap
  p.invert = true;
  EXPECT_EQ(eval(p, 1.5), 1.0);
  EXPECT_EQ(eval(p, 0.5), 0.0);

  FxFaderPlan s = plan_of(FxFaderWaveType::Pulse);
  s.soft_edges = true;
  s.softness = 0.5;  // edges a quarter of the pulse long
  s.curve = FxFaderWaveCurve::Smooth;
  EXPECT_NEAR(eval(s, 0.125), 0.5, 1e-12);  // cosine rise halfway
  EXPECT_NEAR(eval(s, 0.5), 1.0, 1e-12);
  EXPECT_NEAR(eval(s, 0.875), 0.5, 1e-12);
  s.curve = FxFaderWaveCurve::Linear;
  EXPECT_NEAR(eval(s, 0.0625), 0.25, 1e-12);
  EXPECT_NEAR(eval(s, 0.9375), 0.25, 1e-12);  // the fall mirrors the rise
  s.softness = kNaN;                          // 0.6
  EXPECT_NEAR(eval(s, 0.15), 0.5, 1e-12);

  // A duty warps the pulse position: duty 0.25 reaches the middle at a quarter.
  FxFaderPlan d = plan_of(FxFaderWaveType::Pulse);
  d.duty = 0.25;
  d.soft_edges = true;
  d.softness = 1.0;
  d.curve = FxFaderWaveCurve::Linear;
  EXPECT_NEAR(eval(d, 0.25), 1.0, 1e-12);
  EXPECT_NEAR(eval(d, 0.125), 0.5, 1e-12);
}

TEST(FxFaderWave, StrobeCopcarFlashAndSparkleGates) {
  FxFaderPlan s = plan_of(FxFaderWaveType::Strobe);
  EXPECT_EQ(eval(s, 0.125), 1.0);
  EXPECT_EQ(eval(s, 0.3), 0.0);

  FxFaderPlan c = plan_of(FxFaderWaveType::Copcar);
  c.copcar_duty = kNaN;
  EXPECT_EQ(eval(c, 0.1), 1.0);
  EXPECT_EQ(eval(c, 0.3), 0.0);
  EXPECT_EQ(eval(c, 0.6), 0.0);
  c.copcar_dropout = 2.0;
  EXPECT_EQ(eval(c, 0.1), 0.0);

  FxFaderPlan f = plan_of(FxFaderWaveType::Flash);
  f.flash_rate = 2.0;
  f.flash_duty = 0.5;
  EXPECT_EQ(eval(f, 0.25), 1.0);
  EXPECT_EQ(eval(f, 0.75), 0.0);
  f.flash_dropout = 1.5;
  EXPECT_EQ(eval(f, 0.25), 0.0);

  FxFaderPlan g = plan_of(FxFaderWaveType::Sparkle);
  g.gate_rate = kNaN;  // 12: six flashes per cycle
  g.gate_duty = kNaN;
  EXPECT_EQ(eval(g, 0.05), 1.0);
  EXPECT_EQ(eval(g, 0.12), 0.0);
  g.flash_dropout = 5.0;  // the flash settings do not apply to sparkle
  EXPECT_EQ(eval(g, 0.05), 1.0);
}

TEST(FxFaderWave, RandomWalk) {
  FxFaderPlan r = plan_of(FxFaderWaveType::Random);
  EXPECT_EQ(eval(r, 2.1), eval(r, 2.9));
  int changes = 0;
  for (int k = 0; k < 20; ++k) changes += eval(r, k + 0.5) != eval(r, k + 1.5);
  EXPECT_GT(changes, 15);
  // Soft edges with a linear curve glide to the next bucket's value.
  FxFaderPlan s = r;
  s.soft_edges = true;
  s.curve = FxFaderWaveCurve::Linear;
  EXPECT_EQ(eval(s, 3.0), eval(r, 3.5));
  EXPECT_NEAR(eval(s, 3.999999), eval(r, 4.5), 1e-5);
  EXPECT_NEAR(eval(s, 3.5), (eval(r, 3.5) + eval(r, 4.5)) / 2, 1e-12);
  s.random_hold = 0.5;  // held for the first half
  EXPECT_EQ(eval(s, 3.4), eval(r, 3.5));
  EXPECT_NEAR(eval(s, 3.75), (eval(r, 3.5) + eval(r, 4.5)) / 2, 1e-12);
  // The smooth curve uses smoothstep, mixed by the linearity.
  FxFaderPlan m = r;
  m.soft_edges = true;
  m.curve = FxFaderWaveCurve::Smooth;
  m.random_linearity = 1.0;
  const double a = eval(r, 5.5), b = eval(r, 6.5);
  EXPECT_NEAR(eval(m, 5.25), a + (b - a) * 0.15625, 1e-12);
  m.random_linearity = 0.0;
  EXPECT_NEAR(eval(m, 5.25), a + (b - a) * 0.25, 1e-12);
}

TEST(FxFaderWave, Storm) {
  FxFaderPlan s = plan_of(FxFaderWaveType::Storm);
  s.storm_level = 1.0;
  s.storm_density = 0.0;
  for (double t = 0.0; t < 100.0; t += 0.05) ASSERT_EQ(eval(s, t), 0.0) << t;
  s.storm_density = 1.0;
  int flashes = 0;
  for (int e = 0; e < 100; ++e) {
    flashes += eval(s, e + 0.1) == 1.0;     // every flash lasts at least a quarter bucket
    EXPECT_EQ(eval(s, e + 0.8), 0.0) << e;  // and at most 0.7 of it
  }
  EXPECT_GT(flashes, 95);
  // The default density 0.55 flashes in some buckets but not all.
  s.storm_density = kNaN;
  int some = 0;
  for (int e = 0; e < 100; ++e) some += eval(s, e + 0.1) > 0.0;
  EXPECT_GT(some, 20);
  EXPECT_LT(some, 80);
  // Soft edges start each flash from 0.
  FxFaderPlan soft = s;
  soft.storm_density = 1.0;
  soft.soft_edges = true;
  soft.softness = 1.0;
  soft.curve = FxFaderWaveCurve::Smooth;
  for (int e = 0; e < 10; ++e) EXPECT_NEAR(eval(soft, e + 1e-9), 0.0, 1e-6) << e;
}

TEST(FxFaderWave, FireAndSparkle) {
  FxFaderPlan f = plan_of(FxFaderWaveType::Fire);
  f.crackle_low = 0.3;
  f.crackle_high = 0.9;
  f.crackle_density = kNaN;
  // Without flicker amounts the fire is the crackle of the divided cycle.
  for (double t = 0.0; t < 2.0; t += 0.13) {
    const double c = fx_divided_cycle(0, t, 0.0, kNaN, 0.3, 0.9, 0.0, 0.0).level;
    EXPECT_EQ(fx_fader_sparkle(f, t), c) << t;
    EXPECT_EQ(eval(f, t), c) << t;
  }
  // Full flicker: the noise fire between the crackle bounds.
  f.humanize_phase = 1.0;
  double lo = 1.0, hi = 0.0;
  for (double t = 0.0; t < 20.0; t += 0.01) {
    const double v = eval(f, t);
    ASSERT_GE(v, 0.3 - 1e-12);
    ASSERT_LE(v, 0.9 + 1e-12);
    ASSERT_EQ(v, eval(f, t));
    lo = std::fmin(lo, v);
    hi = std::fmax(hi, v);
  }
  EXPECT_GT(hi - lo, 0.2);
  // Partial flicker blends the noise fire with the crackle.
  FxFaderPlan half = f;
  half.humanize_phase = 0.0;
  half.humanize_level = 0.5;
  for (double t = 0.0; t < 3.0; t += 0.37) {
    const double v = eval(half, t);
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }

  // Soft crackle eases toward the next division's level.
  FxFaderPlan s = plan_of(FxFaderWaveType::Fire);
  s.soft_edges = true;
  s.curve = FxFaderWaveCurve::Linear;
  s.softness = 1.0;  // k = 0: the whole division is the transition
  const double m = 24.0;
  const double c0 = fx_divided_cycle(0, 0.0, 0, 0, 0, 0, 0, 0).level;
  const double c1 = fx_divided_cycle(0, 1.5 / m, 0, 0, 0, 0, 0, 0).level;
  EXPECT_NEAR(fx_fader_sparkle(s, 0.5 / m), c0 + (c1 - c0) * 0.5, 1e-9);
  s.softness = 0.0;  // k = 1: no easing
  EXPECT_EQ(fx_fader_sparkle(s, 0.5 / m), c0);
  s.curve = FxFaderWaveCurve::Sharp;
  s.softness = 1.0;
  EXPECT_EQ(fx_fader_sparkle(s, 0.5 / m), c0);
}

TEST(FxFaderWave, ChaseHeads) {
  FxFaderPlan c = plan_of(FxFaderWaveType::Chase);
  c.chase_count = 3.0;
  c.chase_shift = 2;  // 12 heads: period 1/12
  for (double t = 0.01; t < 1.0; t += 0.037)
    EXPECT_NEAR(eval(c, t), eval(c, t + 1.0 / 12.0), 1e-9) << t;
  c.chase_shift = 0;  // 3 heads: period 1/3 but not 1/12
  int differ = 0;
  for (double t = 0.01; t < 1.0; t += 0.037) {
    EXPECT_NEAR(eval(c, t), eval(c, t + 1.0 / 3.0), 1e-9) << t;
    differ += std::fabs(eval(c, t) - eval(c, t + 1.0 / 12.0)) > 1e-6;
  }
  EXPECT_GT(differ, 5);
  // One head: full level on the head, a fade of size 0.25 behind it.
  FxFaderPlan one = plan_of(FxFaderWaveType::Chase);
  one.chase_count = kNaN;
  EXPECT_NEAR(eval(one, 0.0), 1.0, 1e-12);
  EXPECT_NEAR(eval(one, 0.125), 0.5 * (0.5 * std::cos(kPi * 0.5) + 0.5 - 0.5) + 0.5, 1e-12);
  EXPECT_EQ(eval(one, 0.5), 0.0);
  // Counts round half away from zero and clamp to 1..8.
  FxFaderPlan a = one, b = one;
  a.chase_count = 2.5;
  b.chase_count = 3.0;
  EXPECT_EQ(eval(a, 0.2), eval(b, 0.2));
  a.chase_count = 100.0;
  b.chase_count = 8.0;
  EXPECT_EQ(eval(a, 0.2), eval(b, 0.2));
  // Huge head counts stay bounded: 8 * 2^63 heads light everything.
  FxFaderPlan huge = plan_of(FxFaderWaveType::Chase);
  huge.chase_count = 8.0;
  huge.chase_shift = 63;
  for (double t : {0.0, 0.3, 0.77}) EXPECT_NEAR(eval(huge, t), 1.0, 1e-9) << t;
  huge.chase_shift = 64 + 2;  // low six bits: 2
  FxFaderPlan small = plan_of(FxFaderWaveType::Chase);
  small.chase_count = 8.0;
  small.chase_shift = 2;
  EXPECT_EQ(eval(huge, 0.3), eval(small, 0.3));
  // A gap keeps heads dark until they pass it.
  FxFaderPlan gap = one;
  gap.chase_gap = 0.5;
  EXPECT_NEAR(eval(gap, 0.3), 1.0, 1e-12);
  EXPECT_NEAR(eval(gap, 0.5), 1.0, 1e-12);
  EXPECT_EQ(eval(gap, 0.9), 0.0);
}

TEST(FxFaderWave, HumanisationIsDeterministic) {
  FxFaderPlan p = plan_of(FxFaderWaveType::Sine);
  p.humanize_phase = 0.4;
  p.humanize_level = 0.3;
  for (double t = 0.0; t < 5.0; t += 0.29) {
    const double a = fx_fader_wave_eval(p, 0.5, t, false, 0.0);
    EXPECT_EQ(a, fx_fader_wave_eval(p, 0.5, t, false, 0.0));
    EXPECT_GE(a, 0.0);
    EXPECT_LE(a, 1.0);
    EXPECT_EQ(fx_fader_wave_eval(p, 0.5, t, true, 7.25), fx_fader_wave_eval(p, 0.5, t, true, 7.25));
  }
  // The humanisation changes the wave.
  FxFaderPlan plain = plan_of(FxFaderWaveType::Sine);
  int differ = 0;
  for (double t = 0.0; t < 5.0; t += 0.29) differ += eval(p, t) != eval(plain, t);
  EXPECT_GT(differ, 10);
}

TEST(FxFaderWave, NonFiniteSettingsStayInRange) {
  const double odd[] = {kNaN, kInf, -kInf};
  for (FxFaderWaveType type : kAllTypes) {
    for (double v : odd) {
      FxFaderPlan p = plan_of(type);
      p.speed = p.pulse_gap = p.duty = p.softness = p.chase_count = p.chase_width = v;
      p.storm_density = p.storm_level = p.storm_level_range = p.crackle_divisions = v;
      p.crackle_low = p.crackle_high = p.crackle_density = p.gate_rate = p.flash_rate = v;
      p.random_hold = p.random_linearity = p.copcar_repeats = p.copcar_duty = v;
      p.soft_edges = true;
      p.curve = FxFaderWaveCurve::Custom;
      for (double t : {0.0, 0.37, 12.5, kNaN, kInf}) {
        const double r = fx_fader_wave_eval(p, 0.4, t, true, v);
        EXPECT_TRUE(r >= 0.0 && r <= 1.0) << int(type) << " " << v << " " << t << " " << r;
      }
    }
  }
}

}  // namespace
}  // namespace vntcore::fx_math
