// The tick: clocks, envelopes, blends, stomp, flash limiter, smoothing and
// the serial and parallel paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "fx_soa/testing/fx_soa_testing.hpp"

namespace vntcore::fx_soa {
namespace {

using testing::default_masters;
using testing::Engine;
using testing::make_effect;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A gate effect that holds its output at `high` for the whole cycle (duty
// 0.98 at phase 0, speed 0 so the phase stays at 0).
FxSoaEffect holding(std::uint32_t id, float high, std::uint16_t target = 0) {
  // With the waveform out of the way, a test reads the envelope, level, stomp or blend straight
  // from the output.
  FxSoaEffect e = make_effect(id, 9);
  e.duty = 1.0f;
  e.speed = 0.0f;
  e.high = high;
  e.target = target;
  return e;
}

TEST(FxSoaTick, PhaseAccumulation) {
  // The arguments are the fixture count and the values per fixture; at(f, v) reads one value of
  // one fixture.
  Engine e(2, 1);
  std::vector<FxSoaEffect> t = {make_effect(1)};
  ASSERT_EQ(e.effects(t), 0u);
  // 0.25 has an exact binary form, so four ticks add up to exactly 1.0 and the phase can be
  // compared with 0.0 without a tolerance.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(e.tick(0.25), 0u);
  EXPECT_EQ(e.clock(0).cycles, 1u);
  EXPECT_EQ(e.clock(0).phase, 0.0);
  EXPECT_DOUBLE_EQ(e.clock(0).elapsed, 1.0);
  Engine g(2, 1);
  ASSERT_EQ(g.effects(t), 0u);
  // One tick may span several cycles: 2.5 has to count both whole cycles and leave 0.5 as the
  // phase.
  ASSERT_EQ(g.tick(2.5), 0u);
  EXPECT_EQ(g.clock(0).cycles, 2u);
  EXPECT_DOUBLE_EQ(g.clock(0).phase, 0.5);
  // Many small steps: the compensated sum keeps the phase on the cycle grid.
  Engine h(2, 1);
  ASSERT_EQ(h.effects(t), 0u);
  for (int i = 0; i < 1000; ++i) h.tick(0.01);
  EXPECT_EQ(h.clock(0).cycles, 10u);
  // The distance to the nearest cycle boundary, measured round the cycle, so a phase just under 1
  // counts as being as close as one just above 0.
  EXPECT_LT(std::min(h.clock(0).phase, 1.0 - h.clock(0).phase), 1e-9);
}

TEST(FxSoaTick, SpeedPeriodAndMasters) {
  Engine e(1, 1);
  FxSoaEffect a = make_effect(1);
  a.period = 2.0f;
  a.speed = 3.0f;
  a.speed_group = 2;
  FxSoaEffect b = make_effect(2);
  b.period = 0.0f;  // not above 0.0001: 1
  b.speed = -1.0f;  // negative: 1
  std::vector<FxSoaEffect> t = {a, b};
  ASSERT_EQ(e.effects(t), 0u);
  FxSoaMasters m = default_masters();
  m.speed_master_2 = 0.5f;
  m.speed_master = 2.0f;
  ASSERT_EQ(vnt_fx_soa_set_masters(e.h(), &m), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);
  // The global master, the group 2 master and the effect's own speed multiply, and the period
  // divides: 2 x 0.5 x 3 x 0.1 / 2 = 0.15.
  EXPECT_NEAR(e.clock(0).phase, 2.0 * 0.5 * 3.0 * 0.1 / 2.0, 1e-12);
  // The beat takes the same speed product but is not divided by the period: 2 x 0.5 x 3 x 0.1 =
  // 0.3.
  EXPECT_NEAR(e.clock(0).beat, 0.3, 1e-12);
  // Effect b is not in group 2, so only the global master scales it: with speed and period both
  // replaced by 1, 2 x 0.1 = 0.2.
  EXPECT_NEAR(e.clock(1).phase, 0.2, 1e-12);
}

TEST(FxSoaTick, BeatWrapsAt256) {
  Engine e(1, 1);
  FxSoaEffect a = make_effect(1);
  a.speed = 100.0f;
  std::vector<FxSoaEffect> t = {a};
  ASSERT_EQ(e.effects(t), 0u);
  ASSERT_EQ(e.tick(3.0), 0u);
  // 100 x 3 = 300 beats, and 300 - 256 = 44. The cycle count below does not wrap with the beat and
  // keeps the full 300.
  EXPECT_NEAR(e.clock(0).beat, 44.0, 1e-9);
  EXPECT_EQ(e.clock(0).cycles, 300u);
}

TEST(FxSoaTick, AdvanceTooLargeToRepresentKeepsTheClockFinite) {
  Engine e(1, 1);
  FxSoaEffect a = make_effect(1);
  a.speed = 3e38f;
  std::vector<FxSoaEffect> t = {a};
  ASSERT_EQ(e.effects(t), 0u);
  FxSoaMasters m = default_masters();
  // Both factors are finite floats on their own; only the product with dt, about 9e376, is beyond
  // the range of a double.
  m.speed_master = 3e38f;
  ASSERT_EQ(vnt_fx_soa_set_masters(e.h(), &m), 0u);
  ASSERT_EQ(e.tick(1e300), 0u);  // speed x dt overflows to infinity
  // The count stops at the largest 64-bit value instead of wrapping or converting an infinity to
  // an integer, and phase and beat fall back to 0.
  EXPECT_EQ(e.clock(0).cycles, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(e.clock(0).phase, 0.0);
  EXPECT_EQ(e.clock(0).beat, 0.0);
  EXPECT_TRUE(std::isfinite(e.at(0, 0)));
  // This advance is finite, about 2.25e76 cycles, but still far above the 64-bit range. A double
  // that large has no fractional part, so the phase stays at 0.
  ASSERT_EQ(e.tick(0.25), 0u);  // and the cycle count stays saturated
  EXPECT_EQ(e.clock(0).cycles, std::numeric_limits<std::uint64_t>::max());
  EXPECT_NEAR(e.clock(0).phase, 0.0, 1e-9);
}

TEST(FxSoaTick, NonFiniteOrNegativeDtEvaluatesWithoutMovingClocks) {
  for (double dt : {kNaN, -1.0, kInf, -kInf, 0.0}) {
    Engine e(2, 1);
    FxSoaEffect a = make_effect(1, 0);
    a.shape = 3;  // ramp: the output shows the phase
    std::vector<FxSoaEffect> t = {a};
    ASSERT_EQ(e.effects(t), 0u);
    FxSoaMasters m = default_masters();
    // Smoothing and the flash limiter both depend on dt, so they are switched on to show that a dt
    // of no use does not reach their state or the output.
    m.smoothing_time = 1.0f;
    m.flash_rate_limit = 2.0f;
    ASSERT_EQ(vnt_fx_soa_set_masters(e.h(), &m), 0u);
    ASSERT_EQ(e.tick(0.25), 0u);
    ASSERT_FLOAT_EQ(e.at(0, 0), 0.25f);  // first output: unsmoothed
    const FxSoaClock before = e.clock(0);
    // A value outside the ramp's range marks the buffer, so a tick that returned 0 without writing
    // would be caught.
    e.out().assign(2, -1.0f);
    ASSERT_EQ(e.tick(dt), 0u) << dt;
    EXPECT_EQ(e.clock(0).phase, before.phase);
    EXPECT_EQ(e.clock(0).elapsed, before.elapsed);
    EXPECT_EQ(e.clock(0).beat, before.beat);
    EXPECT_FLOAT_EQ(e.at(0, 0), 0.25f) << dt;  // written, and unsmoothed (alpha 1)
  }
}

TEST(FxSoaTick, NoEffectsGivesClampedBaseValues) {
  Engine e(2, 8);
  // Two fixtures of eight values. Position 4 is held to 1500..10000, which is why 0 becomes 1500
  // and 20000 becomes 10000. Positions 5 and 6 accept negative values: -0.5 stays and -3 becomes
  // -1. The others are held to 0..1.
  const std::vector<float> base = {2.0f, -1.0f, 0.5f, 1.0f, 0.0f,     3.0f,  -3.0f, 0.7f,
                                   0.3f, 0.4f,  0.5f, 0.6f, 20000.0f, -0.5f, 0.5f,  1.5f};
  ASSERT_EQ(vnt_fx_soa_set_base_values(e.h(), base.data(), base.size()), 0u);
  ASSERT_EQ(e.tick(0.02), 0u);
  const std::vector<float> want = {1.0f, 0.0f, 0.5f, 1.0f, 1500.0f,  1.0f,  -1.0f, 0.7f,
                                   0.3f, 0.4f, 0.5f, 0.6f, 10000.0f, -0.5f, 0.5f,  1.0f};
  EXPECT_EQ(e.out(), want);
}

TEST(FxSoaTick, DisabledEffectStandsStill) {
  Engine e(1, 1);
  FxSoaEffect a = holding(1, 1.0f);
  a.flags = 0;
  // holding() sets speed 0, which would keep the phase at 0 anyway; with speed 1 the still clock
  // can only come from the cleared flags.
  a.speed = 1.0f;
  std::vector<FxSoaEffect> t = {a};
  ASSERT_EQ(e.effects(t), 0u);
  ASSERT_EQ(e.tick(0.3), 0u);
  EXPECT_EQ(e.at(0, 0), 0.0f);
  EXPECT_EQ(e.clock(0).phase, 0.0);
  EXPECT_EQ(e.clock(0).elapsed, 0.0);
}

TEST(FxSoaTick, FadeInEnvelope) {
  // Both easings pass through 0.5 at the middle of the fade, so one expected value serves for 1 s
  // of a 2 s fade. The second tick brings the elapsed time to 2.5 s, past the end.
  for (std::uint8_t easing : {std::uint8_t{0}, std::uint8_t{2}}) {
    Engine e(1, 1);
    FxSoaEffect a = holding(1, 1.0f);
    a.fade_in = 2.0f;
    a.easing = easing;
    std::vector<FxSoaEffect> t = {a};
    ASSERT_EQ(e.effects(t), 0u);
    ASSERT_EQ(e.tick(1.0), 0u);
    EXPECT_NEAR(e.at(0, 0), 0.5f, 1e-6) << int(easing);
    ASSERT_EQ(e.tick(1.5), 0u);
    EXPECT_FLOAT_EQ(e.at(0, 0), 1.0f);
  }
  // The easings of the fade at u = 0.25.
  const FxSoaTables& t = fx_soa_tables();
  // At u = 0.25, easing 1 gives 3u^2 - 2u^3 = 0.15625, easing 2 gives (1 - cos(pi u)) / 2, easing
  // 3 gives u^2 and easing 4 gives 1 - (1 - u)^2. Easing 9 is out of range and gives the linear
  // value.
  struct Case {
    std::uint8_t easing;
    float want;
  } cases[] = {{0, 0.25f},   {1, 0.15625f}, {2, 0.1464466f}, {3, 0.0625f},
               {4, 0.4375f}, {5, 1.0f},     {6, 0.0f},       {9, 0.25f}};
  for (const Case& c : cases)
    EXPECT_NEAR(fx_soa_ease(t, c.easing, 0.25f), c.want, 1e-5) << int(c.easing);
  // Easings 5 and 6 are steps: 5 is 0 only at the start and already 1 at 0.25, while 6 is still 0
  // at 0.25 and reaches 1 at the end.
  EXPECT_EQ(fx_soa_ease(t, 5, 0.0f), 0.0f);
  EXPECT_EQ(fx_soa_ease(t, 6, 1.0f), 1.0f);
  EXPECT_EQ(fx_soa_ease(t, 1, std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(FxSoaTick, ReleaseAndFadeOut) {
  Engine e(1, 1);
  FxSoaEffect a = holding(1, 1.0f);
  FxSoaEffect b = holding(2, 1.0f);
  b.fade_out = 1.0f;
  b.target = 0;
  std::vector<FxSoaEffect> t = {a};
  ASSERT_EQ(e.effects(t), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);
  EXPECT_EQ(e.at(0, 0), 1.0f);
  ASSERT_EQ(vnt_fx_soa_release_effect(e.h(), 1), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);
  EXPECT_EQ(e.at(0, 0), 0.0f);  // fade-out 0: gone from the next tick on
  std::vector<FxSoaEffect> t2 = {b};
  ASSERT_EQ(e.effects(t2), 0u);
  // The release comes before the effect's first tick, so the fade runs from full level: 0.25 s of
  // a 1 s fade leaves 0.75.
  ASSERT_EQ(vnt_fx_soa_release_effect(e.h(), 2), 0u);
  ASSERT_EQ(e.tick(0.25), 0u);
  EXPECT_NEAR(e.at(0, 0), 0.75f, 1e-6);
  ASSERT_EQ(e.tick(1.0), 0u);
  EXPECT_EQ(e.at(0, 0), 0.0f);
  // A released effect at envelope 0 stays in the table and its clock runs.
  EXPECT_EQ(e.inner().slots().size(), 1u);
  EXPECT_DOUBLE_EQ(e.clock(0).since_release, 1.25);
  // A record entering released fades out at once.
  FxSoaEffect c = holding(3, 1.0f);
  c.fade_out = 1.0f;
  // Here the record itself carries the released flag, with no release call; half of the 1 s fade
  // gives 0.5.
  c.flags |= VNT_FX_SOA_RELEASED;
  std::vector<FxSoaEffect> t3 = {c};
  ASSERT_EQ(e.effects(t3), 0u);
  ASSERT_EQ(e.tick(0.5), 0u);
  EXPECT_NEAR(e.at(0, 0), 0.5f, 1e-6);
}

TEST(FxSoaTick, LevelSizeAndGroups) {
  Engine e(1, 2);
  FxSoaEffect a = holding(1, 1.0f);
  a.level = 0.5f;
  FxSoaEffect b = holding(2, 1.0f, 1);
  b.level = std::numeric_limits<float>::quiet_NaN();  // level 0: inactive
  std::vector<FxSoaEffect> t = {a, b};
  ASSERT_EQ(e.effects(t), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);
  EXPECT_FLOAT_EQ(e.at(0, 0), 0.5f);
  EXPECT_EQ(e.at(0, 1), 0.0f);
  // Size: group master x live size x global size master.
  FxSoaEffect c = holding(3, 1.0f);
  c.size = 0.5f;
  c.size_group = 3;
  std::vector<FxSoaEffect> t2 = {c};
  ASSERT_EQ(e.effects(t2), 0u);
  FxSoaMasters m = default_masters();
  m.size_master_3 = 0.5f;
  // 0.5 (group 3) x 0.5 (the effect) x 2 (global) = 0.5, so each of the three factors has to be
  // applied for the result to fit.
  m.size_master = 2.0f;
  ASSERT_EQ(vnt_fx_soa_set_masters(e.h(), &m), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);
  EXPECT_FLOAT_EQ(e.at(0, 0), 0.5f);  // map(1) = 1 x 0.5 size
}

TEST(FxSoaApply, BlendModes) {
  // v is the value so far, x the contribution and w its weight. For an absolute effect, w moves v
  // towards the blended result: blend 1 with v 0.5, x 0.9, w 0.5 takes the higher, 0.9, and goes
  // half way, 0.7. A relative blend 4 scales v by 1 + x: 0.5 x 1.5 = 0.75. Blend 9 is out of range
  // and acts as blend 0.
  struct Case {
    std::uint8_t blend;
    bool relative;
    float v, x, w, want;
  } cases[] = {
      {0, false, 0.2f, 0.6f, 0.5f, 0.4f},   {0, true, 0.2f, 0.4f, 0.5f, 0.4f},
      {0, false, 0.2f, 0.6f, 3.0f, 0.6f},  // weight above 1 counts as 1
      {1, false, 0.5f, 0.3f, 1.0f, 0.5f},   {1, false, 0.5f, 0.9f, 0.5f, 0.7f},
      {1, true, 0.5f, 0.2f, 1.0f, 0.7f},    {2, false, 0.5f, 0.3f, 1.0f, 0.3f},
      {2, false, 0.5f, 0.9f, 1.0f, 0.5f},   {3, false, 0.5f, 0.25f, 1.0f, 0.75f},
      {3, true, 0.5f, 0.25f, 0.5f, 0.625f}, {4, false, 0.5f, 0.5f, 1.0f, 0.25f},
      {4, true, 0.5f, 0.5f, 1.0f, 0.75f},   {4, false, 0.5f, 0.5f, 0.5f, 0.375f},
      {5, false, 0.0f, 1.0f, 0.3f, 0.3f},   {5, false, 0.5f, 0.5f, 1.0f, 0.75f},
      {6, false, 0.5f, -0.2f, 1.0f, 0.3f},  {6, true, 0.5f, 0.2f, 0.5f, 0.4f},
      {9, false, 0.2f, 0.6f, 0.5f, 0.4f},   {0, false, 0.5f, 7.0f, 1.0f, 1.0f},  // clamped
      {3, false, 0.5f, -7.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // The arguments run: value, family bit, range minimum and maximum, stomp mask, override,
    // relative, blend, contribution, weight.
    EXPECT_NEAR(fx_soa_apply(c.v, 1, 0.0f, 1.0f, 0, false, c.relative, c.blend, c.x, c.w), c.want,
                1e-6)
        << int(c.blend) << " rel " << c.relative << " v " << c.v << " x " << c.x;
  }
  // Screen over the colour-temperature range: r times the span above the minimum.
  EXPECT_NEAR(fx_soa_apply(1500.0f, 2, 1500.0f, 10000.0f, 0, false, false, 5, 10000.0f, 0.3f),
              1500.0f + 8500.0f * 0.3f, 1e-2);
  // Non-finite values and weights that are not above 0 change nothing.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Exact comparisons: a contribution that is turned away must return the value itself, not a
  // result that went through the arithmetic.
  EXPECT_EQ(fx_soa_apply(0.5f, 1, 0, 1, 0, false, false, 0, nan, 1.0f), 0.5f);
  EXPECT_EQ(fx_soa_apply(0.5f, 1, 0, 1, 0, false, false, 0, inf, 1.0f), 0.5f);
  EXPECT_EQ(fx_soa_apply(0.5f, 1, 0, 1, 0, false, false, 0, 0.9f, 0.0f), 0.5f);
  EXPECT_EQ(fx_soa_apply(0.5f, 1, 0, 1, 0, false, false, 0, 0.9f, nan), 0.5f);
  // Stomp: the family's bit holds the value unless an override meets no bit 7.
  EXPECT_EQ(fx_soa_apply(0.5f, 1, 0, 1, 1, false, false, 0, 0.9f, 1.0f), 0.5f);
  // Mask 2 shares no bit with family 1, so the blend goes through.
  EXPECT_EQ(fx_soa_apply(0.5f, 1, 0, 1, 2, false, false, 0, 0.9f, 1.0f), 0.9f);
  EXPECT_EQ(fx_soa_apply(0.5f, 1, 0, 1, 1, true, false, 0, 0.9f, 1.0f), 0.9f);
  // 129 is 128 + 1: the family's bit together with bit 7, which holds even against an override.
  EXPECT_EQ(fx_soa_apply(0.5f, 1, 0, 1, 129, true, false, 0, 0.9f, 1.0f), 0.5f);
}

TEST(FxSoaTick, StompThroughTheEngine) {
  Engine e(3, 1);
  FxSoaEffect a = holding(1, 1.0f);
  std::vector<FxSoaEffect> t = {a};
  ASSERT_EQ(e.effects(t), 0u);
  const std::vector<float> base = {0.2f, 0.2f, 0.2f};
  ASSERT_EQ(vnt_fx_soa_set_base_values(e.h(), base.data(), 3), 0u);
  // One case per fixture: free, held by the family's bit, and held with bit 7 set as well.
  const std::uint8_t masks[3] = {0, 1, 0x81};
  ASSERT_EQ(vnt_fx_soa_set_stomp_all(e.h(), masks, 3), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);
  EXPECT_EQ(e.out(), (std::vector<float>{1.0f, 0.2f, 0.2f}));
  // Priority 4 makes the effect an override, which opens fixture 1 but not fixture 2. The base
  // values and masks set earlier must survive the table update, as they are not set again.
  a.priority = 4;
  t = {a};
  ASSERT_EQ(e.effects(t), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);
  EXPECT_EQ(e.out(), (std::vector<float>{1.0f, 1.0f, 0.2f}));
}

TEST(FxSoaTick, LaterSlotsBlendOverEarlierOnes) {
  Engine e(1, 1);
  FxSoaEffect low = holding(1, 0.2f), high = holding(2, 0.8f);
  high.order = 1;
  // The later effect is listed first on purpose: the order field decides who blends last, not the
  // place in the table.
  std::vector<FxSoaEffect> t = {high, low};
  ASSERT_EQ(e.effects(t), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);
  EXPECT_FLOAT_EQ(e.at(0, 0), 0.8f);
  high.blend = 2;  // lowest: keeps 0.2
  t = {high, low};
  ASSERT_EQ(e.effects(t), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);
  EXPECT_FLOAT_EQ(e.at(0, 0), 0.2f);
}

TEST(FxSoaTick, FlashRateLimit) {
  // A 10 Hz intensity square wave sampled every 25 ms for 3 s.
  Engine e(1, 1);
  FxSoaEffect sq = make_effect(1, 0);
  sq.shape = 5;
  sq.period = 0.1f;
  std::vector<FxSoaEffect> t = {sq};
  ASSERT_EQ(e.effects(t), 0u);
  FxSoaMasters m = default_masters();
  m.flash_rate_limit = 2.0f;
  ASSERT_EQ(vnt_fx_soa_set_masters(e.h(), &m), 0u);
  // The same wave without the limit. It proves that the input really flashes; otherwise an output
  // that stayed dark could seem to be limited.
  Engine free_run(1, 1);
  ASSERT_EQ(free_run.effects(t), 0u);
  const double dt = 0.025;
  std::vector<double> accepted;
  int free_flashes = 0;
  float prev = 0.0f, prev_free = 0.0f;
  for (int i = 1; i <= 120; ++i) {
    ASSERT_EQ(e.tick(dt), 0u);
    ASSERT_EQ(free_run.tick(dt), 0u);
    const float y = e.at(0, 0), yf = free_run.at(0, 0);
    // A flash is counted where the value rises through 0.5. Starting prev at 0 makes a lit first
    // sample count too.
    if (y > 0.5f && prev <= 0.5f) accepted.push_back(i * dt);
    if (yf > 0.5f && prev_free <= 0.5f) ++free_flashes;
    // The limiter may hold the output back but must not invent levels between the two that the
    // wave has.
    EXPECT_TRUE(y == 0.0f || y == 1.0f) << i;
    prev = y;
    prev_free = yf;
  }
  // 3 s at 10 Hz hold 30 cycles; one may be lost at the ends of the run.
  EXPECT_GE(free_flashes, 29);
  ASSERT_GE(accepted.size(), 4u);
  // Two flashes a second means at least 0.5 s between rises, so 3 s have room for at most 3 / 0.5
  // + 1 = 7.
  EXPECT_LE(accepted.size(), 7u);
  for (std::size_t i = 1; i < accepted.size(); ++i) {
    // The margin covers the rounding of i x dt and of the clock.
    EXPECT_GE(accepted[i] - accepted[i - 1], 0.5 - 1e-6) << i;
  }
}

TEST(FxSoaTick, OutputSmoothing) {
  Engine e(1, 13);
  FxSoaMasters m = default_masters();
  m.smoothing_time = 0.1f;
  ASSERT_EQ(vnt_fx_soa_set_masters(e.h(), &m), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);  // first output, all 0 (colour temperature 5600)
  std::vector<float> base(13, 1.0f);
  // The temperature keeps the value it had after the first tick, so smoothing has nothing to move
  // there.
  base[4] = 5600.0f;
  ASSERT_EQ(vnt_fx_soa_set_base_values(e.h(), base.data(), 13), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);
  // Each tick covers the share 1 - exp(-dt / smoothing_time) of the remaining distance. With both
  // at 0.1 that is 0.632, and after a second tick 1 - exp(-2), about 0.865.
  EXPECT_NEAR(e.at(0, 0), 1.0f - std::exp(-1.0f), 1e-6);
  EXPECT_NEAR(e.at(0, 0), 0.632f, 1e-3);
  EXPECT_EQ(e.at(0, 12), 1.0f);  // the snap value jumps at once
  EXPECT_EQ(e.at(0, 4), 5600.0f);
  ASSERT_EQ(e.tick(0.1), 0u);
  EXPECT_NEAR(e.at(0, 0), 1.0f - std::exp(-2.0f), 1e-5);
  // A fixture-table update restarts the smoothing: the next tick is exact.
  const FxSoaFixture fx{};
  ASSERT_EQ(vnt_fx_soa_set_fixtures(e.h(), &fx, 1, nullptr, 0), 0u);
  ASSERT_EQ(e.tick(0.1), 0u);
  EXPECT_EQ(e.at(0, 0), 1.0f);
}

// Effects of every kind over a mapped range, for comparing paths.
std::vector<FxSoaEffect> busy_table(std::uint32_t end) {
  std::vector<FxSoaEffect> t;
  // One effect for each kind from 0 to 10; the other fields cycle with different periods so that
  // the settings mix.
  for (std::uint32_t k = 0; k <= 10; ++k) {
    FxSoaEffect e = make_effect(100 + k, static_cast<std::uint8_t>(k));
    e.end_fixture = end;
    e.shape = static_cast<std::uint8_t>(k % 10);
    // Every third effect drives value 0 and the rest 13 to 16. In a table of 16 values, target 16
    // (k = 7) lies past the last one, so that case runs too.
    e.target = static_cast<std::uint16_t>(k % 3 == 0 ? 0 : 13 + k % 4);
    e.flags |= VNT_FX_SOA_WITH_COLOUR | VNT_FX_SOA_WITH_TEMPERATURE_COLOUR;
    e.blend = static_cast<std::uint8_t>(k % 7);
    e.relative = k % 2;
    e.level = 0.8f;
    e.duty = 0.4f;
    e.seed = 77 * k + 1;
    // Speeds from 0.7 to 1.7 let the clocks drift apart, so the effects do not stay in step.
    e.speed = 0.7f + 0.1f * static_cast<float>(k);
    e.mapping.order_mode = k % 4;
    e.mapping.spatial = static_cast<std::uint8_t>(k % 3 == 1 ? 1 + k % 6 : 0);
    e.mapping.phase_end = 360.0f;
    e.mapping.wings = k % 3;
    e.mapping.mirror = 1;
    e.mapping.shuffle_seed = k % 2 ? 99 : 0;
    t.push_back(e);
  }
  return t;
}

std::vector<FxSoaFixture> grid(std::size_t n) {
  std::vector<FxSoaFixture> fx(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Rows of 40 positions and blocks of 8: fixture 50 stands at x 10, y 1 and is number 2 in
    // block 6.
    fx[i] = FxSoaFixture{static_cast<float>(i % 40),        static_cast<float>(i / 40),        0.0f,
                         static_cast<std::uint32_t>(i / 8), static_cast<std::uint16_t>(i % 8), 8};
  }
  return fx;
}

// An engine over grid(n) running busy_table(0) under the masters m, or null.
std::unique_ptr<FxSoaEngine> busy_engine(std::uint32_t n, std::uint16_t v, const FxSoaMasters& m) {
  auto e = FxSoaEngine::create(n, v);
  // The checks stop at the first failure, so value() is not used on a failed create.
  if (!e.ok() || !e.value()->set_fixtures(grid(n), nullptr, 0).ok() ||
      !e.value()->set_effects(busy_table(0)).ok())
    return nullptr;
  e.value()->set_masters(m);
  // The engine is moved out of the local result, and the caller becomes its owner.
  return std::move(e.value());
}

TEST(FxSoaTickPaths, SerialAndParallelGiveIdenticalOutput) {
  const std::uint32_t n = 3000;
  const std::uint16_t v = 16;
  FxSoaMasters m = default_masters();
  m.smoothing_time = 0.05f;
  m.flash_rate_limit = 4.0f;
  // Two engines are needed because a tick changes the clocks, the smoothing and the limiter; one
  // engine run twice would not start from the same state.
  const auto a = busy_engine(n, v, m);
  const auto b = busy_engine(n, v, m);
  ASSERT_TRUE(a && b);
  std::vector<float> oa(n * v), ob(n * v);
  // Several ticks, so that a difference in the state carried over would show as well as one in a
  // single evaluation.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(a->tick(0.037, oa, FxSoaTickPath::Serial).ok());
    ASSERT_TRUE(b->tick(0.037, ob, FxSoaTickPath::Parallel).ok());
    // A comparison of bytes, stricter than ==: it tells 0.0 from -0.0 and accepts a NaN only with
    // the same bits.
    ASSERT_EQ(std::memcmp(oa.data(), ob.data(), oa.size() * sizeof(float)), 0) << "tick " << i;
  }
}

TEST(FxSoaTickPaths, OutputBufferContentsAndStaleStateDoNotLeakIn) {
  // The tick works in the caller's buffer: whatever it held before must not
  // show, on either path; and a new fixture table starts unsmoothed, like a
  // fresh engine.
  const std::uint32_t n = 700;
  const std::uint16_t v = 16;
  FxSoaMasters m = default_masters();
  m.smoothing_time = 0.05f;
  const auto a = busy_engine(n, v, m);
  const auto b = busy_engine(n, v, m);
  ASSERT_TRUE(a && b);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> oa(n * v), ob(n * v);
  for (int i = 0; i < 4; ++i) {
    const FxSoaTickPath path = i % 2 ? FxSoaTickPath::Parallel : FxSoaTickPath::Serial;
    std::fill(oa.begin(), oa.end(), 0.0f);
    // NaN spreads through arithmetic, so a sum or blend that read the old contents would differ
    // from the engine that was given zeros.
    std::fill(ob.begin(), ob.end(), nan);
    ASSERT_TRUE(a->tick(0.037, oa, path).ok());
    ASSERT_TRUE(b->tick(0.037, ob, path).ok());
    ASSERT_EQ(std::memcmp(oa.data(), ob.data(), oa.size() * sizeof(float)), 0) << "tick " << i;
  }
  // An engine without smoothing, its clocks where a's are: a's first tick
  // after a new fixture table has nothing to smooth from and matches it.
  FxSoaMasters unsmoothed = m;
  unsmoothed.smoothing_time = 0.0f;
  const auto plain = busy_engine(n, v, unsmoothed);
  ASSERT_TRUE(plain);
  // Brings the clocks to where a's are after its four ticks. Replacing the fixtures below must
  // leave a's clocks running, or the fifth tick would not match.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(plain->tick(0.037, ob).ok());
  ASSERT_TRUE(a->set_fixtures(grid(n), nullptr, 0).ok());
  ASSERT_TRUE(a->tick(0.037, oa).ok());
  ASSERT_TRUE(plain->tick(0.037, ob).ok());
  EXPECT_EQ(std::memcmp(oa.data(), ob.data(), oa.size() * sizeof(float)), 0);
}

TEST(FxSoaTickPaths, ThresholdAt128FixturesKeepsTheOutput) {
  // 127 fixtures run on the calling thread, 128 in chunks on the pool; the
  // first 127 fixtures see the same effects and give the same values.
  Engine small(127, 14), big(128, 14);
  const std::vector<FxSoaFixture> fx = grid(128);
  // Both engines take their fixtures from one list, so the first 127 have the same positions and
  // blocks.
  ASSERT_EQ(vnt_fx_soa_set_fixtures(small.h(), fx.data(), 127, nullptr, 0), 0u);
  ASSERT_EQ(vnt_fx_soa_set_fixtures(big.h(), fx.data(), 128, nullptr, 0), 0u);
  // The range ends at 127 for both engines. Without that, the extra fixture in the larger one
  // could change how phases are spread over the range.
  const std::vector<FxSoaEffect> t = busy_table(127);
  ASSERT_EQ(small.effects(t), 0u);
  ASSERT_EQ(big.effects(t), 0u);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(small.tick(0.05), 0u);
    ASSERT_EQ(big.tick(0.05), 0u);
    // The values lie fixture by fixture, 14 each, so the first 127 x 14 floats are exactly the
    // fixtures that both engines share.
    ASSERT_EQ(std::memcmp(small.out().data(), big.out().data(), 127 * 14 * sizeof(float)), 0);
  }
}

}  // namespace
}  // namespace vntcore::fx_soa
