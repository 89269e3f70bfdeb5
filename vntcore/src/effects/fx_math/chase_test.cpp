#include "fx_math/chase.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vntcore::fx_math {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Level of a member with one head and every setting at rest.
double plain(std::int64_t index, std::int64_t count, double phase, const FxChaseSettings& s = {}) {
  return fx_chase_level(index, count, phase, 1, 1.0, 0.0, s);
}

TEST(FxChase, OneHeadLightsEachMemberForItsQuarter) {
  for (std::int64_t i = 0; i < 4; ++i) {
    for (double phase = 0.0; phase < 1.0; phase += 1.0 / 64.0) {
      const bool own =
          phase >= static_cast<double>(i) / 4.0 && phase < static_cast<double>(i + 1) / 4.0;
      EXPECT_EQ(plain(i, 4, phase), own ? 1.0 : 0.0) << "member " << i << " phase " << phase;
    }
  }
}

TEST(FxChase, NonFinitePhaseBehavesAsZero) {
  for (double phase : {kNaN, kInf, -kInf}) {
    for (std::int64_t i = 0; i < 4; ++i) EXPECT_EQ(plain(i, 4, phase), plain(i, 4, 0.0)) << i;
  }
  EXPECT_EQ(plain(0, 4, kNaN), 1.0);
}

TEST(FxChase, NonFiniteSettingsTakeTheirDefaults) {
  FxChaseSettings s;
  s.hold = kNaN;
  s.fade_mix = kNaN;
  s.tail = kInf;
  s.edge = -kInf;
  s.second_tail = kNaN;
  s.smoothing = kNaN;
  s.lead = kNaN;
  s.lag = kNaN;
  s.divisions = kNaN;
  for (std::int64_t i = 0; i < 4; ++i)
    for (double phase : {0.1, 0.3, 0.6, 0.9})
      EXPECT_EQ(plain(i, 4, phase, s), plain(i, 4, phase)) << i;
  // A non-finite spread reads 1, a non-finite width 0.
  for (double phase : {0.1, 0.6})
    EXPECT_EQ(fx_chase_level(2, 4, phase, 1, kNaN, kNaN, {}), plain(2, 4, phase));
}

TEST(FxChase, DoubledAddsASecondStepHalfACycleLater) {
  FxChaseSettings s;
  s.doubled = true;
  // Member 0 of 4 is lit in its own quarter and again half a cycle later.
  EXPECT_EQ(plain(0, 4, 0.1, s), 1.0);
  EXPECT_EQ(plain(0, 4, 0.3, s), 0.0);
  EXPECT_EQ(plain(0, 4, 0.6, s), 1.0);
  EXPECT_EQ(plain(0, 4, 0.8, s), 0.0);
  EXPECT_EQ(plain(0, 4, 0.6), 0.0);
}

TEST(FxChase, GroupsShareOnePositionAndTwoSteps) {
  FxChaseSettings s;
  s.groups = 2;
  for (std::int64_t i = 0; i < 6; ++i) {
    const bool first = i < 3;
    EXPECT_EQ(plain(i, 6, 0.25, s), first ? 1.0 : 0.0) << i;
    EXPECT_EQ(plain(i, 6, 0.75, s), first ? 0.0 : 1.0) << i;
  }
}

TEST(FxChase, HoldKeepsTheHeadOnItsStepForTheFirstHalf) {
  // With a hold and a trailing fade the head's travel shows in the level of
  // the next member: it stays dark while the head holds on its own step and
  // brightens as the head moves on over the second half of the step.
  FxChaseSettings held;
  held.hold = 0.5;
  held.lead = 1.0;
  FxChaseSettings free = held;
  free.hold = 0.0;
  // Member 1 of 4 ahead of the head in step 0: without hold it brightens
  // steadily, with hold it waits for the first half of the step.
  const double start_held = plain(1, 4, 0.0, held);
  EXPECT_EQ(plain(1, 4, 0.1, held), start_held);
  EXPECT_GT(plain(1, 4, 0.1, free), plain(1, 4, 0.0, free));
  EXPECT_GT(plain(1, 4, 0.2, held), start_held);
}

TEST(FxChase, DividedCycleRestsAfterTheActiveWindow) {
  FxChaseSettings s;
  s.divisions = 2.0;
  // The first half of the cycle runs the chase of 4 members, the second rests.
  EXPECT_EQ(plain(0, 4, 0.05, s), 1.0);
  EXPECT_EQ(plain(1, 4, 0.05, s), 0.0);
  EXPECT_EQ(plain(1, 4, 0.15, s), 1.0);
  EXPECT_EQ(plain(3, 4, 0.45, s), 1.0);
  for (std::int64_t i = 1; i < 4; ++i) EXPECT_EQ(plain(i, 4, 0.75, s), 0.0) << i;
}

TEST(FxChase, LevelsStayInTheUnitRange) {
  FxChaseSettings s;
  s.tail = 0.7;
  s.edge = 0.3;
  s.second_tail = 0.5;
  s.smoothing = 0.4;
  s.lead = 0.6;
  s.lag = 0.2;
  s.fade_mix = 0.5;
  s.divisions = 3.0;
  s.steps = 3;
  s.grid_width = 3;
  s.grid_mode = 3;
  s.doubled = true;
  for (std::int64_t i = -1; i < 10; ++i)
    for (double phase = -1.0; phase < 2.0; phase += 0.013) {
      const double v = fx_chase_level(i, 9, phase, 3, 1.5, 0.8, s);
      ASSERT_GE(v, 0.0) << i << " " << phase;
      ASSERT_LE(v, 1.0) << i << " " << phase;
    }
}

}  // namespace
}  // namespace vntcore::fx_math
