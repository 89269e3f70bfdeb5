// Runtime state of a running fader wave and its carry-over to new settings,
// and two small helpers of the batch operations: the evenly spread positions
// of n sources and the tagged state read from three numbers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fx_math/fader_wave.hpp"

namespace vntcore::fx_runtime {

// One running fader wave. Its phase at time t is phase + max(t - last_time,
// 0) * speed_factor * max(plan speed, 0.1) + the plan's phase offset; its
// scaled time is scaled_time + max(t - last_time, 0) * speed_factor.
struct FxFaderRuntime {
  fx_math::FxFaderPlan plan;
  double speed_factor = 1.0;  // at least 0.001
  double last_time = 0.0;     // seconds
  double scaled_time = 0.0;   // elapsed seconds times the speed factor, summed
  double phase = 0.0;         // cycles, without the plan's phase offset
};

double fx_fader_scaled_time_at(const FxFaderRuntime& runtime, double time) noexcept;
double fx_fader_phase_at(const FxFaderRuntime& runtime, double time) noexcept;

// Moves the runtime to a new plan and speed factor at time t without a jump:
// the same number of cycles at the new speed, or, between two pulse waves,
// the same place inside the pulse or the gap. A speed factor that is not
// finite is 1, one below 0.001 is 0.001. When speed, pulse gap and speed
// factor are unchanged only the plan is replaced.
void fx_fader_state_update(FxFaderRuntime& runtime, const fx_math::FxFaderPlan& next,
                           double speed_factor, double time) noexcept;

// The carry-over on one batch record of 11 numbers: wave type (1 pulse),
// first speed, phase offset, pulse gap, phase humanisation, start speed
// factor, start time, second speed, new speed factor, time of the change,
// time of evaluation. Gives {scaled time, phase with offset} at the last.
std::array<double, 2> fx_fader_state_record(std::span<const double, 11> record) noexcept;

// Position i of n evenly spread sources: i / (n - 1), 0 when n < 2.
double fx_spread_position(std::int64_t count, std::int64_t index) noexcept;
// The positions of indexes first .. end - 1 (none when end <= first); the
// caller bounds the range, the list holds one double per index.
std::vector<double> fx_spread_positions(std::int64_t count, std::int64_t first, std::int64_t end);

// A small tagged state read from three numbers: the kind is the first one
// truncated toward zero (NaN 0, saturating). Kind 0 carries the second and
// third numbers, kind 1 the second, kind 2 the second and a flag (the third
// is not 0), kind 3 nothing; any other kind reads as kind 4 with nothing.
struct FxBatchState {
  std::uint8_t kind = 4;
  double first = 0.0;
  double second = 0.0;
  bool flag = false;
  friend bool operator==(const FxBatchState&, const FxBatchState&) = default;
};
FxBatchState fx_batch_state_decode(double a, double b, double c) noexcept;

}  // namespace vntcore::fx_runtime
