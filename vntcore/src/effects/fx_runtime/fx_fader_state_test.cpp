/*
 * Checks the carry-over of a running fader, its flat batch record, the spread positions and the
 * tagged batch state against fixed numbers. The carry-over tests build a runtime with plan and
 * running, move it once with fx_fader_state_update, then read the stored fields or evaluate phase
 * and scaled time at a later moment. The times are plain seconds passed in by the tests, so no
 * clock is involved.
 */
#include "fx_runtime/fx_fader_state.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vntcore::fx_runtime {
namespace {

using fx_math::FxFaderPlan;
using fx_math::FxFaderWaveType;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

FxFaderPlan plan(FxFaderWaveType type, double speed, double gap = 0.0, double offset = 0.0) {
  FxFaderPlan p;
  p.wave_type = type;
  p.speed = speed;
  p.pulse_gap = gap;
  p.phase_offset = offset;
  return p;
}

// The other fields keep their defaults, speed factor 1 and zeros, so before an update the scaled
// time at t is t itself for t from 0 on.
FxFaderRuntime running(const FxFaderPlan& p) {
  FxFaderRuntime r;
  r.plan = p;
  return r;
}

TEST(FxFaderState, UnchangedTimingOnlyReplacesThePlan) {
  FxFaderRuntime r = running(plan(FxFaderWaveType::Sine, 1.5, 0.25));
  r.speed_factor = 2.0;
  r.last_time = 1.0;
  r.scaled_time = 3.0;
  r.phase = 2.0;
  // Times before, at and after last_time must leave the clock fields alone. Were the elapsed time
  // added at t = 50, the scaled time would be 3 + 49 * 2 = 101.
  for (double t : {0.0, 1.0, 50.0}) {
    FxFaderRuntime copy = r;
    // Wave type and phase offset differ here while speed, gap and factor do not, so this must
    // still count as unchanged timing.
    fx_fader_state_update(copy, plan(FxFaderWaveType::Pulse, 1.5, 0.25, 0.5), 2.0, t);
    EXPECT_EQ(copy.scaled_time, 3.0);
    EXPECT_EQ(copy.phase, 2.0);
    EXPECT_EQ(copy.last_time, 1.0);
    EXPECT_EQ(copy.plan.wave_type, FxFaderWaveType::Pulse);
    EXPECT_EQ(copy.plan.phase_offset, 0.5);
  }
}

TEST(FxFaderState, SineCarryOverKeepsTheCyclesAndThePhase) {
  FxFaderRuntime r = running(plan(FxFaderWaveType::Sine, 1.0));
  const double before = fx_fader_phase_at(r, 3.0);
  fx_fader_state_update(r, plan(FxFaderWaveType::Sine, 2.0), 1.0, 3.0);
  // The 3 cycles run at speed 1 take 3 / 2 = 1.5 s at speed 2.
  EXPECT_EQ(r.scaled_time, 1.5);
  EXPECT_EQ(r.last_time, 3.0);
  EXPECT_EQ(fx_fader_phase_at(r, 3.0), before);
  // One second later the phase is 3 + 1 * 2 = 5, while the scaled time grows with the speed factor
  // only: 1.5 + 1 = 2.5.
  EXPECT_EQ(fx_fader_phase_at(r, 4.0), 5.0);  // on at the new speed
  EXPECT_EQ(fx_fader_scaled_time_at(r, 4.0), 2.5);
}

TEST(FxFaderState, PulseCarryOverKeepsThePlaceInPulseOrGap) {
  struct Case {
    FxFaderPlan from, to;
    double at, scaled;
  };
  // In the first case two whole pulses plus a quarter become 2 * 0.5 + 0.25 * 0.5 = 1.125. In the
  // second, half of the new gap follows the 1 s pulse: 1 + 0.5 * 3 = 2.5. The last one has run 2
  // cycles, which take 2 / 4 = 0.5 s at speed 4.
  const Case cases[] = {
      // No gaps: 0.25 into the third pulse of 1 s, now pulses of 0.5 s.
      {plan(FxFaderWaveType::Pulse, 1, 0), plan(FxFaderWaveType::Pulse, 2, 0), 2.25, 1.125},
      // Half-way through a gap of 1 s that becomes 3 s.
      {plan(FxFaderWaveType::Pulse, 1, 1), plan(FxFaderWaveType::Pulse, 1, 3), 1.5, 2.5},
      // A gap that goes away leaves the place at the end of the pulse.
      {plan(FxFaderWaveType::Pulse, 1, 1), plan(FxFaderWaveType::Pulse, 1, 0), 1.5, 1.0},
      // The phase offset shifts the cycle on both sides.
      {plan(FxFaderWaveType::Pulse, 1, 0, 0.25), plan(FxFaderWaveType::Pulse, 2, 0, 0.25), 1.0,
       0.5},
      // A pulse wave to a sine counts cycles.
      {plan(FxFaderWaveType::Pulse, 1, 1), plan(FxFaderWaveType::Sine, 4, 1), 2.0, 0.5},
  };
  for (const Case& c : cases) {
    FxFaderRuntime r = running(c.from);
    fx_fader_state_update(r, c.to, 1.0, c.at);
    EXPECT_DOUBLE_EQ(r.scaled_time, c.scaled) << c.at;
    // Every starting plan has speed 1, so the stored phase equals the time of the change. The
    // phase offset is not part of it: the case with offset 0.25 stores 1.0.
    EXPECT_EQ(r.phase, c.at);
  }
}

TEST(FxFaderState, SpeedFactorLimits) {
  // Infinity falls back to 1 like NaN, while finite values that are too small are raised to the
  // lower limit.
  const std::pair<double, double> cases[] = {
      {0.0, 0.001}, {-4.0, 0.001}, {kInf, 1.0}, {kNaN, 1.0}, {0.5, 0.5}};
  for (const auto& [given, used] : cases) {
    FxFaderRuntime r = running(plan(FxFaderWaveType::Sine, 1.0));
    // The old factor 3 differs from every factor used below, so no case takes the unchanged path.
    // It also has to be the one applied to the second already run, hence a scaled time of 3.
    r.speed_factor = 3.0;
    fx_fader_state_update(r, plan(FxFaderWaveType::Sine, 1.0), given, 1.0);
    EXPECT_EQ(r.speed_factor, used) << given;
    EXPECT_EQ(r.scaled_time, 3.0);
  }
}

TEST(FxFaderState, BatchRecord) {
  using Record = std::array<double, 11>;
  // The first record is the first pulse case above in flat form and must give the same 1.125.
  const std::pair<Record, std::array<double, 2>> cases[] = {
      {{1, 1, 0, 0, 0, 1, 0, 2, 1, 2.25, 2.25}, {1.125, 2.25}},
      // Sine from factor 2 at t = 1, to speed 2 and factor 0.5 at t = 3, read at t = 5.
      {{0, 1, 0.5, 0, 0, 2, 1, 2, 0.5, 3, 5}, {4, 8.5}},
      // A start factor that is not finite is 1, a start time that is not finite 0.
      {{0, 1, 0, 0, 0, kNaN, kInf, 1, 1, 2, 2}, {2, 2}},
  };
  for (const auto& [record, expect] : cases) {
    const auto out = fx_fader_state_record(record);
    EXPECT_DOUBLE_EQ(out[0], expect[0]);
    EXPECT_DOUBLE_EQ(out[1], expect[1]);
  }
}

TEST(FxSpreadPositions, EvenlyOverTheRange) {
  EXPECT_EQ(fx_spread_positions(5, 0, 5), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  // Positions belong to the whole set and not to the requested part: index 3 of 5 is 3 / 4 = 0.75,
  // so separately computed parts fit together.
  EXPECT_EQ(fx_spread_positions(5, 3, 5), (std::vector<double>{0.75, 1}));
  EXPECT_EQ(fx_spread_positions(1, 0, 1), (std::vector<double>{0}));
  // The length follows the index range even when the count is 0.
  EXPECT_EQ(fx_spread_positions(0, 0, 2), (std::vector<double>{0, 0}));
  EXPECT_TRUE(fx_spread_positions(5, 4, 2).empty());
  EXPECT_EQ(fx_spread_position(std::numeric_limits<std::int64_t>::max(), 0), 0.0);
}

TEST(FxBatchState, KindsAndTheirFields) {
  // Truncation toward zero makes -0.5 kind 0 but leaves -1 outside the known kinds, so it reads as
  // 4. A NaN third number sets the flag of kind 2, because NaN compares unequal to 0.
  const std::pair<std::array<double, 3>, FxBatchState> cases[] = {
      {{0, 1.5, 2.5}, {0, 1.5, 2.5, false}}, {{-0.5, 1, 2}, {0, 1, 2, false}},
      {{kNaN, 1, 2}, {0, 1, 2, false}},      {{1.99, 7, 8}, {1, 7, 0, false}},
      {{2.9, 7, 3}, {2, 7, 0, true}},        {{2, 7, 0}, {2, 7, 0, false}},
      {{2, 7, kNaN}, {2, 7, 0, true}},       {{3, 7, 8}, {3, 0, 0, false}},
      {{-1, 7, 8}, {4, 0, 0, false}},        {{7, 7, 8}, {4, 0, 0, false}},
      {{1e300, 7, 8}, {4, 0, 0, false}},     {{-kInf, 7, 8}, {4, 0, 0, false}},
  };
  for (const auto& [in, expect] : cases)
    EXPECT_EQ(fx_batch_state_decode(in[0], in[1], in[2]), expect) << in[0];
}

}  // namespace
}  // namespace vntcore::fx_runtime
