/*
 * Keeps a fader's wave continuous when its speed, gap or speed factor changes while running. The
 * runtime stores scaled time and phase as they stood at the last re-base, and the readers
 * extrapolate from there. An update first carries both forward at the old rate, then converts the
 * scaled time so that the new plan continues from the same place. The rest replays one such change
 * from a flat record, spaces sources evenly and decodes batch states.
 */
#include "fx_runtime/fx_fader_state.hpp"

#include <cmath>
#include <limits>

#include "fx_math/random.hpp"

namespace vntcore::fx_runtime {

namespace {

using fx_math::FxFaderPlan;
using fx_math::FxFaderWaveType;

constexpr std::string_view kPhaseName = "faderPhase";

// The floor of 0.1 keeps the divisions by this rate finite; fmax also turns a NaN speed into 0.1.
double cycles_per_second(const FxFaderPlan& plan) noexcept { return std::fmax(plan.speed, 0.1); }

// A time before the last re-base counts as no time passed, so the readers never run backwards from
// the stored state.
double elapsed(const FxFaderRuntime& r, double time) noexcept {
  return std::fmax(time - r.last_time, 0.0);
}

double speed_factor_of(double a) noexcept {
  if (!std::isfinite(a)) return 1.0;
  return a < 0.001 ? 0.001 : a;
}

double humanized(double t, double amount) noexcept {
  return fx_math::fx_humanize_offset(t, amount, fx_math::kFaderHumanizeSeed, kPhaseName);
}

// Speed is passed separately so one record can describe the plan before and after the change, with
// the other fields shared.
FxFaderPlan record_plan(double type, double speed, std::span<const double, 11> r) noexcept {
  FxFaderPlan plan;
  plan.wave_type = type == 1.0 ? FxFaderWaveType::Pulse : FxFaderWaveType::Sine;
  plan.speed = speed;
  plan.phase_offset = r[2];
  plan.pulse_gap = r[3];
  plan.humanize_phase = r[4];
  return plan;
}

}  // namespace

double fx_fader_scaled_time_at(const FxFaderRuntime& runtime, double time) noexcept {
  return runtime.scaled_time + elapsed(runtime, time) * runtime.speed_factor;
}

// The stored phase leaves out the plan's offset, which is added only on reading, so a new offset
// takes effect without touching the stored value.
double fx_fader_phase_at(const FxFaderRuntime& runtime, double time) noexcept {
  return runtime.phase +
         elapsed(runtime, time) * runtime.speed_factor * cycles_per_second(runtime.plan) +
         runtime.plan.phase_offset;
}

void fx_fader_state_update(FxFaderRuntime& runtime, const FxFaderPlan& next, double speed_factor,
                           double time) noexcept {
  const double factor = speed_factor_of(speed_factor);
  const FxFaderPlan& old = runtime.plan;
  // With the rate and gap unchanged the stored base still extrapolates correctly, so only the plan
  // is swapped and last_time stays.
  if (old.speed == next.speed && old.pulse_gap == next.pulse_gap &&
      factor == runtime.speed_factor) {
    runtime.plan = next;
    return;
  }
  // The time since the last re-base ran at the old factor, so it is settled before the new one is
  // stored.
  const double h = elapsed(runtime, time) * runtime.speed_factor;
  double scaled = runtime.scaled_time + h;
  const double c = cycles_per_second(old);
  runtime.phase += h * c;
  const double d = cycles_per_second(next);
  double rebased;
  if (old.wave_type == FxFaderWaveType::Pulse && next.wave_type == FxFaderWaveType::Pulse) {
    // Re-base inside the pulse-and-gap cycle: the same place in the pulse,
    // or the same fraction of the gap.
    const double u = 1.0 / c;
    const double r = std::fmax(old.pulse_gap, 0.0);
    const double v = u + r;
    // The humanize shift is in cycles, hence the division by the rate. It is added under the old
    // plan and taken out again below under the new one.
    if (old.humanize_phase > 0.0)
      scaled += humanized(runtime.phase + old.phase_offset, old.humanize_phase) / c;
    const double x = old.phase_offset * v + scaled;
    const double w = std::floor(x / v);
    const double g = x - v * w;
    const double pulse = 1.0 / d;
    const double o = std::fmax(next.pulse_gap, 0.0);
    // Starting at the pulse's end covers a zero gap when rounding leaves g no smaller than u, and
    // avoids dividing by r.
    double place = pulse;
    if (g < u) {
      place = pulse * g / u;
    } else if (r > 0.0) {
      place = pulse + (g - u) / r * o;
    }
    // Example without offsets: speed 1 and gap 1 at scaled time 2.5 is one full cycle plus half a
    // pulse. At speed 2 and gap 0.5 that becomes 1 * 1 + 0.25 = 1.25.
    rebased = w * (pulse + o) + place - (pulse + o) * next.phase_offset;
    if (next.humanize_phase > 0.0)
      rebased -= humanized(runtime.phase + next.phase_offset, next.humanize_phase) / d;
  } else {
    // The same number of cycles at the new speed.
    rebased = c * scaled / d;
  }
  runtime.scaled_time = rebased;
  runtime.last_time = time;
  runtime.speed_factor = factor;
  // Comes last because old refers to this same plan.
  runtime.plan = next;
}

// Fields 1, 5 and 6 give the speed, factor and time before the change, 7 to 9 the same after it,
// and 10 the time to read at. The start state assumes the fader has run since time 0 at the first
// rate.
std::array<double, 2> fx_fader_state_record(std::span<const double, 11> record) noexcept {
  FxFaderRuntime runtime;
  runtime.plan = record_plan(record[0], record[1], record);
  const double s = speed_factor_of(record[5]);
  const double t0 = std::isfinite(record[6]) ? record[6] : 0.0;
  runtime.speed_factor = s;
  runtime.last_time = t0;
  runtime.scaled_time = t0 * s;
  runtime.phase = t0 * s * cycles_per_second(runtime.plan);
  fx_fader_state_update(runtime, record_plan(record[0], record[7], record), record[8], record[9]);
  return {fx_fader_scaled_time_at(runtime, record[10]), fx_fader_phase_at(runtime, record[10])};
}

double fx_spread_position(std::int64_t count, std::int64_t index) noexcept {
  if (count < 2) return 0.0;
  return static_cast<double>(index) / static_cast<double>(count - 1);
}

std::vector<double> fx_spread_positions(std::int64_t count, std::int64_t first, std::int64_t end) {
  std::vector<double> out;
  if (end <= first) return out;
  // Subtracting as unsigned avoids signed overflow when first is far below zero.
  out.reserve(static_cast<std::size_t>(static_cast<std::uint64_t>(end) -
                                       static_cast<std::uint64_t>(first)));
  for (std::int64_t i = first; i < end; ++i) out.push_back(fx_spread_position(count, i));
  return out;
}

FxBatchState fx_batch_state_decode(double a, double b, double c) noexcept {
  std::int64_t kind = 0;
  if (std::isnan(a)) {
    kind = 0;
  } else if (a >= 9223372036854775808.0) {
    kind = std::numeric_limits<std::int64_t>::max();
  } else if (a <= -9223372036854775808.0) {
    kind = std::numeric_limits<std::int64_t>::min();
  } else {
    kind = static_cast<std::int64_t>(a);
  }
  switch (kind) {
    case 0: return {0, b, c, false};
    case 1: return {1, b, 0.0, false};
    case 2: return {2, b, 0.0, c != 0.0};
    case 3: return {3, 0.0, 0.0, false};
    default: return {};
  }
}

}  // namespace vntcore::fx_runtime
