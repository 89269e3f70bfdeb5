/*
 * Runs one maths kernel over a batch of records held as little-endian doubles. fx_batch_run gets
 * the record widths from fx_op_arity, decodes the whole input, hands fx_batch_apply one
 * record-sized window at a time and encodes the results. The switch in fx_batch_apply converts the
 * fields that stand for integers, codes or flags, then calls a kernel or computes a short formula
 * in place. The mask, the arity table and the switch describe the same set of codes and have to
 * change together.
 */
#include "fx_api/fx_batch.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "ffi_guard/fault.hpp"
#include "fx_math/fader_wave.hpp"
#include "fx_math/fx_math.hpp"
#include "fx_mover/fx_mover_shapes.hpp"
#include "fx_mover/fx_mover_words.hpp"
#include "fx_runtime/fx_fader_state.hpp"

namespace vntcore::fx_api {

namespace {

using namespace fx_math;

// Bit op - 1 is set for a valid code: bit 0 stands for operation 1, and the clear bits 25 to 28
// rule out 26 to 29.
constexpr std::uint64_t kOpMask = 0x7B37FFFFE1FFFFFFULL;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// (in, out) per operation code, 0 for codes that are not operations.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 64> kArity = [] {
  std::array<std::pair<std::uint8_t, std::uint8_t>, 64> t{};
  // Rows are {code, doubles in, doubles out}. {4, 3, 2} makes t[4] = (3, 2), so two records of
  // operation 4 take 48 bytes and return 32. The widths must cover the highest index the matching
  // case uses, because the spans are cut to these sizes.
  const std::array<std::array<std::uint8_t, 3>, 55> rows = {{
      {1, 1, 1},   {2, 1, 1},   {3, 1, 1},  {4, 3, 2},  {5, 5, 1},  {6, 6, 1},   {7, 2, 1},
      {8, 3, 1},   {9, 2, 1},   {10, 6, 1}, {11, 3, 1}, {12, 4, 1}, {13, 3, 1},  {14, 2, 1},
      {15, 11, 3}, {16, 16, 3}, {17, 6, 1}, {18, 6, 1}, {19, 3, 1}, {20, 20, 1}, {21, 3, 1},
      {22, 5, 2},  {23, 7, 2},  {24, 5, 1}, {25, 8, 2}, {30, 1, 1}, {31, 3, 1},  {32, 3, 1},
      {33, 2, 1},  {34, 2, 1},  {35, 6, 1}, {36, 3, 2}, {37, 3, 3}, {38, 4, 1},  {39, 2, 1},
      {40, 6, 1},  {41, 9, 1},  {42, 4, 1}, {43, 4, 1}, {44, 3, 1}, {45, 2, 1},  {46, 2, 1},
      {47, 3, 2},  {48, 10, 2}, {49, 5, 1}, {50, 3, 1}, {51, 5, 1}, {53, 13, 1}, {54, 5, 2},
      {57, 4, 1},  {58, 3, 1},  {60, 8, 4}, {61, 5, 4}, {62, 5, 1}, {63, 11, 2},
  }};
  for (const auto& r : rows) t[r[0]] = {r[1], r[2]};
  return t;
}();

// Field conversions of the records.
std::int64_t to_int(double v) noexcept { return fx_saturating_i64(v); }
std::uint64_t to_uint(double v) noexcept { return fx_saturating_u64(v); }
// A code outside 0..k becomes 0 rather than the nearest end: with k = 4, both 7 and -1 give 0.
// This keeps the enum casts further down within their known values.
std::int64_t to_code(double v, std::int64_t k) noexcept {
  const std::int64_t c = to_int(v);
  return c >= 0 && c <= k ? c : 0;
}
// NaN compares unequal to zero and so reads as true; -0.0 reads as false.
bool to_flag(double v) noexcept { return v != 0.0; }
double to_f64(bool b) noexcept { return b ? 1.0 : 0.0; }
// Floor rounds downwards, so -0.25 gives -0.25 - (-1) = 0.75. An infinity gives NaN here, which is
// why callers that need a number test isfinite first.
double frac(double x) noexcept { return x - std::floor(x); }
// frac of a finite value, plus 1 when negative; 0 for NaN and infinities.
double frac_or_zero(double x) noexcept {
  if (!std::isfinite(x)) return 0.0;
  const double f = frac(x);
  return f < 0.0 ? f + 1.0 : f;
}
// Infinity gives 0, not 1, because the finite test comes before the clamp.
double unit_clamp(double v) noexcept { return std::isfinite(v) ? fx_clamp(v, 0.0, 1.0) : 0.0; }

// Codes other than 1 and 2, 0 among them, fall back to Plain, so no record is refused for its
// arrangement.
FxGroupArrangement arrangement_of(double v) noexcept {
  switch (to_int(v)) {
    case 1: return FxGroupArrangement::Columns;
    case 2: return FxGroupArrangement::Diagonal;
    default: return FxGroupArrangement::Plain;
  }
}

// Custom handles of four record fields; absent when the first is NaN.
FxCurveHandles handles_of(std::span<const double> p, std::size_t at) noexcept {
  FxCurveHandles h;
  // The first field alone decides; a NaN in one of the other three is passed on as it is.
  if (std::isnan(p[at])) return h;
  h.present = true;
  h.first_x = p[at];
  h.first_y = p[at + 1];
  h.second_x_back = p[at + 2];
  h.second_y_offset = p[at + 3];
  return h;
}

// Mover shape code of a field: 1..8 as given, anything else the circle.
fx_mover::FxMoverShape shape_of(double v) noexcept {
  const std::int64_t s = to_int(v);
  return static_cast<fx_mover::FxMoverShape>(s >= 1 && s <= 8 ? s : 0);
}

// ---------------------------------------------------------------------------
// Timer state machines: (tag, a, b) records.

// (tag, a, b) read as the runtime's small tagged state: 0 running (since a,
// b carried over), 1 paused (a elapsed), 2 suspended (a elapsed, b the pause
// mark), 3 finished, 4 inactive.
using Timer = fx_runtime::FxBatchState;

Timer timer_decode(double tag, double a, double b) noexcept {
  return fx_runtime::fx_batch_state_decode(tag, a, b);
}

// Clears the fields a state doesn't use, so equal states give equal records. The third slot has
// two meanings: carried time when running, pause mark when suspended. The fourth belongs to the
// calling operation and isn't part of the state.
void timer_write(const Timer& t, double fourth, std::span<double> o) noexcept {
  o[0] = static_cast<double>(t.kind);
  o[1] = t.kind <= 2 ? t.first : 0.0;
  o[2] = t.kind == 0 ? t.second : t.kind == 2 ? to_f64(t.flag) : 0.0;
  o[3] = fourth;
}

// Running since 10 with 1 carried over gives 4 + 1 = 5 at time 14. A clock reading before the
// start counts as 0, and fmax also turns a NaN difference into 0.
double running_elapsed(const Timer& t, double now) noexcept {
  return std::fmax(now - t.first, 0.0) + t.second;
}

// The record is the state in p[0..2], the current time, the mode, a length, a multiplier used by
// mode 1, and the choice of what happens at the end. Every path writes all four outputs through
// timer_write.
void timer_advance(std::span<const double> p, std::span<double> o) {
  const Timer t = timer_decode(p[0], p[1], p[2]);
  if (t.kind != 0) return timer_write(t, 0.0, o);
  const std::int64_t mode = to_int(p[4]);
  // Mode 0 has no time limit, so the timer keeps running.
  if (mode == 0) return timer_write(t, 0.0, o);
  // In mode 1 a length of 2.5 with a multiplier of 2 lasts 5; other non-zero modes take the length
  // as it is.
  const double duration = mode == 1 ? p[5] * p[6] : p[5];
  if (!std::isfinite(duration)) return timer_write(t, 0.0, o);
  const double elapsed = running_elapsed(t, p[3]);
  // Reaching the duration exactly counts as the end. The negated test also keeps the timer running
  // when the elapsed time is NaN.
  if (!(elapsed >= duration)) return timer_write(t, 0.0, o);
  // The fourth output is 1 just on the call that finishes the timer. When the finished state is
  // sent back, it leaves through the kind test above with 0, so the end is reported once.
  if (p[7] == 0.0) return timer_write({3, 0.0, 0.0, false}, 1.0, o);
  // Any other p[7], NaN included, pauses instead. The elapsed time is kept as measured, so a
  // duration of 3 noticed at 4 stores 4.
  timer_write({1, elapsed, 0.0, false}, 0.0, o);
}

// Commands are 0 pause, 1 resume, 2 suspend, 3 end the suspension and 4 read the elapsed time. A
// command that has no meaning in the current state leaves it as it was.
void timer_command(std::span<const double> p, std::span<double> o) {
  const Timer t = timer_decode(p[0], p[1], p[2]);
  const double now = p[3];
  const std::int64_t command = to_int(p[4]);
  // A read returns before the switch, so it can't alter the state, and the fourth output carries a
  // time instead of a flag. Finished and inactive timers report 0.
  if (command == 4) {
    const double e = t.kind == 0 ? running_elapsed(t, now) : t.kind <= 2 ? t.first : 0.0;
    return timer_write(t, e, o);
  }
  Timer r = t;
  switch (t.kind) {
    case 0:
      if (command == 0) r = {1, running_elapsed(t, now), 0.0, false};
      if (command == 2) r = {2, running_elapsed(t, now), 0.0, false};
      break;
    case 1:
      // Resuming moves the elapsed time into the carried part and restarts the clock: paused at 6
      // and resumed at 20 gives since 20 with 6 carried, hence 9 at time 23.
      if (command == 1) r = {0, now, t.first, false};
      // The mark remembers that the timer was already paused, so ending the suspension won't start
      // it.
      if (command == 2) r = {2, t.first, 0.0, true};
      break;
    case 2:
      // While suspended, pause and resume change just the mark; the elapsed time stays frozen and
      // the choice takes effect at command 3.
      if (command == 0) r.flag = true;
      if (command == 1) r.flag = false;
      if (command == 3) r = t.flag ? Timer{1, t.first, 0.0, false} : Timer{0, now, t.first, false};
      break;
    default: break;
  }
  // The fourth output is 1 when the resulting state is running or paused and 0 when it is
  // suspended, finished or inactive.
  timer_write(r, to_f64(r.kind == 0 || r.kind == 1), o);
}

// ---------------------------------------------------------------------------
// Fade scaling and fader re-timing.

double fade_scale(std::span<const double> p) noexcept {
  const double value = p[0], base = p[2], length = p[3], elapsed = p[4];
  // Without a usable length or base, or once the elapsed time is infinite, there is nothing to
  // fade and the value passes through. This also keeps the division below away from zero.
  if (!(std::isfinite(length) && length > 0.0) || elapsed == HUGE_VAL || !std::isfinite(base))
    return value;
  // NaN and minus infinity count as the very start of the fade, as does a negative time.
  const double k = std::fmax(std::isfinite(elapsed) ? elapsed / length : 0.0, 0.0);
  if (!(k < 1.0)) return value;
  // The flag fades from zero and ignores the base. With value 0.8, base 0.2 and k = 0.5, the
  // result is 0.4 with the flag and 0.2 + 0.6 * 0.5 = 0.5 without.
  return to_flag(p[1]) ? value * k : base + (value - base) * k;
}

// Element `at` of a list of `count` items, or NaN when outside.
bool inside(std::int64_t at, std::int64_t count) noexcept { return at >= 0 && at < count; }

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> fx_op_arity(std::uint32_t op) noexcept {
  // The range tests must come first: shifting a 64-bit value by op - 1 is defined only for 0 to
  // 63, and 0 - 1 would wrap around.
  if (op == 0 || op > 63 || ((kOpMask >> (op - 1)) & 1U) == 0) return std::nullopt;
  return std::pair<std::uint32_t, std::uint32_t>{kArity[op].first, kArity[op].second};
}

// Fields are read by position with no length check, so both spans must have the widths from
// kArity. Each case has to write all its outputs before it returns.
void fx_batch_apply(std::uint32_t op, std::span<const double> p, std::span<double> o) {
  switch (op) {
    case 1: o[0] = frac_or_zero(p[0]); return;
    case 2: o[0] = unit_clamp(p[0]); return;
    case 3: o[0] = fx_sine_hash(to_int(p[0])); return;
    case 4: {
      const FxIndexGroup g = fx_group_of_index(to_int(p[0]), to_int(p[1]), to_int(p[2]));
      o[0] = static_cast<double>(g.group);
      o[1] = static_cast<double>(g.size);
      return;
    }
    case 5:
      o[0] =
          fx_index_groups(to_int(p[0]), to_int(p[1]), to_int(p[2]), to_code(p[3], 3), to_int(p[4]));
      return;
    case 6:
      // Fewer than two items can't be spread, so they give 0. The multiplier sits in p[2], between
      // the count and the remaining grouping fields.
      o[0] = to_int(p[1]) < 2 ? 0.0
                              : fx_index_groups(to_int(p[0]), to_int(p[1]), to_int(p[3]),
                                                to_code(p[4], 3), to_int(p[5])) *
                                    p[2];
      return;
    case 7: {
      // The negated comparison sends NaN amounts to 0 along with zero and negative ones.
      if (!(p[1] > 0.0)) {
        o[0] = 0.0;
        return;
      }
      // Wrapping arithmetic keeps extreme indices from overflowing a signed integer. Index 3
      // hashes 3 * 1009 + 71 = 3098.
      const double h = fx_sine_hash(fx_wrap_add(fx_wrap_mul(to_int(p[0]), 1009), 71));
      // Recentres the hash around zero, so 0.5 gives no offset and 0.75 gives half the amount.
      o[0] = (h - 0.5) * 2.0 * p[1];
      return;
    }
    case 8: o[0] = fx_waveform_duty(p[0], to_code(p[1], 4), p[2]); return;
    case 9: o[0] = fx_wave_cos_family(to_code(p[0], 6), p[1]); return;
    case 10: o[0] = fx_hue_rotation(p[0], p[1], p[2], p[3], p[4], to_code(p[5], 6)); return;
    case 11: o[0] = fx_pulse_duty(p[0], p[1], p[2]); return;
    case 12: o[0] = fx_shape_profile(to_int(p[0]), p[1], p[2], p[3]); return;
    case 13: o[0] = fx_clamp_to_half_width(p[0], p[1], to_flag(p[2])); return;
    case 14: o[0] = to_f64(fx_near_edge(p[0], p[1])); return;
    case 15: {
      const FxOrbitPoint r = fx_orbit_position(to_code(p[0], 4), p[1], p[2], p[3], p[4], p[5], p[6],
                                               p[7], p[8], p[9], to_flag(p[10]));
      o[0] = r.x;
      o[1] = r.y;
      o[2] = r.z;
      return;
    }
    case 16: {
      const FxOrbitPoint r = fx_orbit_spread(to_code(p[0], 4), to_int(p[1]), to_int(p[2]), p[3],
                                             p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11],
                                             to_flag(p[12]), to_flag(p[13]), p[14], p[15]);
      o[0] = r.x;
      o[1] = r.y;
      o[2] = r.z;
      return;
    }
    case 17: o[0] = fx_threshold_mix(p[0], p[1], p[2], to_flag(p[3]), p[4], p[5]); return;
    case 18: o[0] = fx_random_range_value(p[0], to_int(p[1]), p[2], p[3], p[4], p[5]); return;
    case 19: o[0] = fx_quantize_steps(p[0], p[1], to_int(p[2])); return;
    case 20: {
      FxChaseSettings s;
      s.hold = p[6];
      s.doubled = to_flag(p[7]);
      s.grid_width = to_int(p[8]);
      s.grid_mode = static_cast<std::uint8_t>(to_code(p[9], 3));
      s.groups = to_int(p[10]);
      s.fade_mix = p[11];
      s.tail = p[12];
      s.edge = p[13];
      s.second_tail = p[14];
      s.smoothing = p[15];
      s.steps = to_int(p[16]);
      s.lead = p[17];
      s.lag = p[18];
      s.divisions = p[19];
      o[0] = fx_chase_level(to_int(p[0]), to_int(p[1]), p[2], to_int(p[3]), p[4], p[5], s);
      return;
    }
    case 21: {
      // The step count is held to 1..16, so 0 acts as one step.
      const double steps =
          static_cast<double>(std::min<std::int64_t>(std::max<std::int64_t>(to_int(p[2]), 1), 16));
      // The divisor is at least 0.05, and fmax picks 0.05 for NaN as well: 1 * 0.01 / 0.05 = 0.2.
      o[0] = unit_clamp(steps * p[0] / std::fmax(p[1], 0.05));
      return;
    }
    case 22: {
      const FxRepeatToggle t =
          fx_repeat_toggle(to_int(p[0]), to_int(p[1]), p[2], p[3], to_flag(p[4]));
      o[0] = to_f64(t.on);
      o[1] = to_f64(t.matches);
      return;
    }
    case 23: {
      const FxChaseStep t =
          fx_duty_chase_step(to_int(p[0]), to_int(p[1]), p[2], p[3], to_flag(p[4]), p[5], p[6]);
      o[0] = to_f64(t.on);
      o[1] = to_f64(t.lit);
      return;
    }
    case 24: o[0] = to_f64(fx_strobe_gate(to_int(p[0]), p[1], p[2], p[3], p[4])); return;
    case 25: {
      const FxDividedCycle d =
          fx_divided_cycle(to_int(p[0]), p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
      o[0] = d.size;
      o[1] = d.level;
      return;
    }
    case 30: o[0] = std::isfinite(p[0]) ? frac(p[0]) : 0.0; return;
    case 31: o[0] = p[0] + (p[1] - p[0]) * fx_clamp(p[2], 0.0, 1.0); return;
    case 32: {
      // Equal edges would divide by zero, so the ramp becomes a hard step that is already 1 at the
      // edge itself.
      if (p[0] == p[1]) {
        o[0] = p[2] < p[0] ? 0.0 : 1.0;
        return;
      }
      const double t = fx_clamp((p[2] - p[0]) / (p[1] - p[0]), 0.0, 1.0);
      // Smooth ramp with flat ends: t = 0.5 gives (3 - 1) * 0.25 = 0.5.
      o[0] = (3.0 - 2.0 * t) * t * t;
      return;
    }
    case 33: {
      const std::int64_t n = to_int(p[1]);
      // The last index maps to 1, so index 3 of 5 gives 3 / 4 = 0.75. A count below 2 would leave
      // no positive divisor. The index isn't checked against the count.
      o[0] = n < 2 ? 0.0 : static_cast<double>(to_int(p[0])) / static_cast<double>(n - 1);
      return;
    }
    case 34: o[0] = fx_wave_unit(to_code(p[0], 4), p[1]); return;
    case 35:
      // The four handle fields start at p[2] here and in operation 40, but at p[5] in operation
      // 41.
      o[0] = fx_curve_eval(p[0], static_cast<FxCurve>(to_code(p[1], 9)), handles_of(p, 2));
      return;
    case 36: {
      const FxWavePoint w = fx_wave_sin_family(to_code(p[0], 4), p[1], p[2]);
      o[0] = w.x;
      o[1] = w.y;
      return;
    }
    case 37: {
      const FxRgb c = fx_hsv_sector(p[0], p[1], p[2]);
      o[0] = c.r;
      o[1] = c.g;
      o[2] = c.b;
      return;
    }
    case 38: o[0] = fx_smooth_switch(to_flag(p[0]), to_flag(p[1]), p[2], p[3]); return;
    case 39: o[0] = fx_flash_decay(p[0], p[1]); return;
    case 40:
      o[0] =
          fx_ease_shape(static_cast<FxFaderWaveCurve>(to_code(p[0], 10)), p[1], handles_of(p, 2));
      return;
    case 41:
      o[0] = fx_ease_past_threshold(static_cast<FxFaderWaveCurve>(to_code(p[0], 10)), p[1], p[2],
                                    p[3], p[4], handles_of(p, 5));
      return;
    case 42: {
      const std::int64_t n = to_int(p[0]), at = to_int(p[3]);
      // An index outside the list answers NaN, which marks that record without refusing the batch.
      // Asking for one element avoids building a list whose size the host chooses.
      o[0] = inside(at, n) ? fx_group_phase_at(n, to_int(p[1]), arrangement_of(p[2]), at) : kNaN;
      return;
    }
    case 43: {
      const std::int64_t n = to_int(p[0]), at = to_int(p[3]);
      o[0] = inside(at, n)
                 ? static_cast<double>(fx_group_index_at(n, to_int(p[1]), arrangement_of(p[2]), at))
                 : kNaN;
      return;
    }
    case 44: {
      const std::int64_t n = to_int(p[0]), at = to_int(p[2]);
      o[0] = inside(at, n)
                 ? static_cast<double>(fx_arrangement_position(n, arrangement_of(p[1]), at))
                 : kNaN;
      return;
    }
    case 45: {
      const std::int64_t mode = to_int(p[1]);
      if (mode == 2) {
        const double f = std::isfinite(p[0]) ? frac(p[0]) : 0.0;
        // Triangle that rises to 1 at the half cycle and falls back: 0.75 gives 2 * 0.25 = 0.5.
        o[0] = 2.0 * (f < 0.5 ? f : 1.0 - f);
      } else if (mode == 1) {
        const double g = std::isfinite(p[0]) ? frac(p[0]) : 0.0;
        // Runs the cycle backwards, 0.25 becoming 0.75. The outer frac brings a phase of 0 back to
        // 0 instead of 1.
        o[0] = frac(1.0 - g);
      } else {
        // Other modes pass the value on unwrapped, so 7.5 stays 7.5.
        o[0] = p[0];
      }
      return;
    }
    case 46:
      // The ratio is computed only when p[0] exceeds p[1], so the divisor is positive. 4 and 2
      // give 4 / 2 = 2, while nearly equal inputs would grow without limit and stop at 10001.
      o[0] = p[1] > 0.0 && std::isfinite(p[0]) && p[0] > p[1]
                 ? fx_clamp(p[0] / (p[0] - p[1]), 1.0, 10001.0)
                 : 1.0;
      return;
    case 47: {
      const fx_mover::FxPoint2 pt = fx_mover::fx_mover_shape_point(shape_of(p[0]), p[1], p[2]);
      o[0] = pt.x;
      o[1] = pt.y;
      return;
    }
    case 48: {
      const fx_mover::FxShapeMovement m{p[1], p[2], p[3], p[4], p[5], p[6], shape_of(p[0])};
      const fx_mover::FxPoint2 pt =
          fx_mover::fx_mover_shape_position(m, p[7], p[8], to_flag(p[9]), false, 0);
      o[0] = pt.x;
      o[1] = pt.y;
      return;
    }
    case 49: {
      const std::int64_t n = to_int(p[0]), at = to_int(p[4]);
      if (!inside(at, n)) {
        o[0] = kNaN;
        return;
      }
      // Computes the place of this one item, again without building the list for all n.
      const double h = fx_runtime::fx_spread_position(n, at);
      o[0] = fx_mover::fx_mover_spread_phase_at(
          n, at, h, p[1], static_cast<fx_mover::FxSpreadMode>(to_code(p[2], 3)), to_uint(p[3]));
      return;
    }
    case 50: o[0] = fx_mover::fx_mover_fan_breathe(p[0], p[1], p[2]).first; return;
    case 51: {
      double v = (p[0] - 0.5) + p[1] * std::sin(kTwoPi * p[2]);
      // The scale applies only when flagged, and one that is not finite and positive counts as 1.
      // For {0.5, 1, 0.25, 3, 1} the sine is 1, so 0 + 1 becomes 3.
      if (to_flag(p[4])) v *= std::isfinite(p[3]) && p[3] > 0.0 ? p[3] : 1.0;
      o[0] = v;
      return;
    }
    case 53: {
      const FxWaveState st =
          fx_wave_state_init(static_cast<std::uint8_t>(to_code(p[0], 4)), p[1], p[2], p[3],
                             to_flag(p[4]), to_flag(p[5]), p[6], p[7], to_uint(p[8]), p[9], p[10]);
      o[0] = fx_wave_state_sample(st, p[11], to_int(p[12]));
      return;
    }
    case 54: {
      const FxRatePosition r = fx_rate_clamp(p[0], p[1]);
      // The floor of 0.001 keeps the division by d below away from zero; fmax also replaces a NaN.
      const double d = std::fmax(p[4], 0.001);
      if (r.rate == 1.0) {
        // At rate 1 the position is added to the phase and, times d, to the time: phase 0.9,
        // position 0.25, time 2 and d = 4 give 0.15 and 3.
        o[0] = frac(p[2] + r.position);
        o[1] = p[3] + r.position * d;
      } else {
        // At another rate the phase is derived from the rescaled time, not from p[2]: position
        // 0.5, rate 2, time 1 and d = 4 give s = 2 + 2 = 4 and phase 0.
        const double s = r.position * d + r.rate * p[3];
        o[0] = frac(s / d);
        o[1] = s;
      }
      return;
    }
    case 57:
      // The text selects between two humanizing offsets for the same inputs; any p[3] other than
      // zero, NaN included, takes the level one.
      o[0] =
          fx_humanize_offset(p[0], p[1], to_uint(p[2]), p[3] == 0.0 ? "faderPhase" : "faderLevel");
      return;
    case 58: o[0] = fx_stagger_ramps(p[0], p[1], p[2]); return;
    case 60: timer_advance(p, o); return;
    case 61: timer_command(p, o); return;
    case 62: o[0] = fade_scale(p); return;
    case 63: {
      const auto r = fx_runtime::fx_fader_state_record(p.first<11>());
      o[0] = r[0];
      o[1] = r[1];
      return;
    }
    default: break;
  }
  // Reached when a caller passes a code that fx_op_arity rejects, or when a code is added to the
  // tables without a case here.
  fault("internal error: entered unreachable code: opération vérifiée par fx_op_arity");
}

Result<std::vector<std::uint8_t>> fx_batch_run(std::uint32_t op,
                                               std::span<const std::uint8_t> input) {
  const auto arity = fx_op_arity(op);
  if (!arity) return VntCoreError::FxInput;
  const std::size_t in = arity->first, out = arity->second;
  // The divisor is never 0, since valid codes read at least one double. Empty input passes and
  // returns an empty result.
  if (input.size() % (8 * in) != 0) return VntCoreError::FxInput;
  const std::size_t n = input.size() / (8 * in);
  // Host bytes need no alignment: they are copied into doubles first.
  std::vector<double> values(n * in);
  // Assembling the bits by shifts gives the same value on any host byte order, and memcpy moves
  // the pattern into the double unchanged.
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t bits = 0;
    for (std::size_t b = 0; b < 8; ++b)
      bits |= static_cast<std::uint64_t>(input[8 * i + b]) << (8 * b);
    std::memcpy(&values[i], &bits, 8);
  }
  std::vector<double> results(n * out, 0.0);
  const std::span<const double> all_in(values);
  const std::span<double> all_out(results);
  // Each record sees only its own window, so records can't affect one another.
  for (std::size_t r = 0; r < n; ++r)
    fx_batch_apply(op, all_in.subspan(r * in, in), all_out.subspan(r * out, out));
  std::vector<std::uint8_t> bytes(results.size() * 8);
  // Mirrors the decoding, lowest byte first.
  for (std::size_t i = 0; i < results.size(); ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &results[i], 8);
    for (std::size_t b = 0; b < 8; ++b)
      bytes[8 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return bytes;
}

Result<std::vector<std::uint8_t>> fx_batch(std::uint32_t op, std::span<const std::uint8_t> input) {
  return fx_batch_run(op, input);
}

}  // namespace vntcore::fx_api
