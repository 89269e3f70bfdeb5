#include "fx_api/fx_batch.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "ffi_guard/fault.hpp"
#include "fx_math/fader_wave.hpp"
#include "fx_math/fx_math.hpp"
#include "fx_mover/fx_mover_words.hpp"

namespace vntcore::fx_api {

namespace {

using namespace fx_math;

constexpr std::uint64_t kOpMask = 0x7B37FFFFE1FFFFFFULL;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// (in, out) per operation code, 0 for codes that are not operations.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 64> kArity = [] {
  std::array<std::pair<std::uint8_t, std::uint8_t>, 64> t{};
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
std::int64_t to_code(double v, std::int64_t k) noexcept {
  const std::int64_t c = to_int(v);
  return c >= 0 && c <= k ? c : 0;
}
bool to_flag(double v) noexcept { return v != 0.0; }
double to_f64(bool b) noexcept { return b ? 1.0 : 0.0; }
double frac(double x) noexcept { return x - std::floor(x); }
// frac of a finite value, plus 1 when negative; 0 for NaN and infinities.
double frac_or_zero(double x) noexcept {
  if (!std::isfinite(x)) return 0.0;
  const double f = frac(x);
  return f < 0.0 ? f + 1.0 : f;
}
double unit_clamp(double v) noexcept { return std::isfinite(v) ? fx_clamp(v, 0.0, 1.0) : 0.0; }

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
  if (std::isnan(p[at])) return h;
  h.present = true;
  h.first_x = p[at];
  h.first_y = p[at + 1];
  h.second_x_back = p[at + 2];
  h.second_y_offset = p[at + 3];
  return h;
}

// ---------------------------------------------------------------------------
// Movement figures of the mover shape operations.

// Mover shape code of a field: 1..8 as given, anything else the circle.
std::int64_t shape_of(double v) noexcept {
  const std::int64_t c = to_int(v);
  return c >= 1 && c <= 8 ? c : 0;
}

std::pair<double, double> shape_point(std::int64_t shape, double phase, double second) noexcept {
  const double u = std::isfinite(phase) ? frac(phase) : 0.0;
  const double th = kTwoPi * u;
  switch (shape) {
    case 1: return {std::cos(th), 0.5 * std::sin(th)};
    case 2: return {std::sin(th), 0.0};
    case 3: return {std::sin(th), std::sin(2.0 * th)};
    case 4: {
      const double q = 4.0 * u;
      if (q < 1.0) return {2.0 * q - 1.0, -1.0};
      if (q < 2.0) return {1.0, 2.0 * (q - 1.0) - 1.0};
      if (q < 3.0) return {1.0 - 2.0 * (q - 2.0), 1.0};
      return {-1.0, 1.0 - 2.0 * (q - 3.0)};
    }
    case 5: return {4.0 * std::fabs(u - std::floor(u + 0.5)) - 1.0, 0.0};
    case 6: return {std::sin(th), 2.0 * second - 1.0};
    case 7:
      return {0.75 * std::sin(th) + 0.25 * std::sin(3.0 * th),
              0.75 * std::sin(2.0 * th + kPi / 3.0) + 0.25 * std::cos(5.0 * th)};
    case 8:
      return {0.6 * std::sin(th + 0.3) + 0.25 * std::sin(2.0 * th + 1.7) +
                  0.15 * std::sin(3.0 * th + 4.1),
              0.55 * std::sin(th + 2.2) + 0.3 * std::sin(2.0 * th + 0.4) +
                  0.15 * std::sin(4.0 * th + 3.3)};
    default: return {std::cos(th), std::sin(th)};
  }
}

struct ShapeMovement {
  double x_amplitude = 0.0;
  double y_amplitude = 0.0;
  double rotation = 0.0;  // turns
  double fan_x = 0.0;
  double fan_y = 0.0;
  double breathing = 0.0;
  std::int64_t shape = 0;
};

// The batch always passes the fan special off, so the single-source fan
// figure never applies here.
std::pair<double, double> shape_position(const ShapeMovement& m, double phase, double place,
                                         bool mirror) noexcept {
  auto [h, g] = shape_point(m.shape, phase, place);
  double x = (mirror ? -h : h) * m.x_amplitude;
  double y = g * m.y_amplitude;
  const double rho = std::isfinite(m.rotation) ? m.rotation : 0.0;
  if (rho != 0.0) {
    const double c = std::cos(kTwoPi * rho), s = std::sin(kTwoPi * rho);
    const double rx = c * x - s * y;
    const double ry = c * y + s * x;
    x = rx;
    y = ry;
  }
  if (m.fan_x == 0.0 && m.fan_y == 0.0) return {x, y};
  const double b = std::isfinite(place) ? place : 0.0;
  double breathe = 1.0;
  const double d = fx_clamp(m.breathing, 0.0, 1.0);
  if (std::isfinite(m.breathing) && d != 0.0) {
    const double e = std::isfinite(phase) ? 0.5 + 0.5 * std::cos(kTwoPi * frac(phase)) : 1.0;
    breathe = 1.0 - d * e;
  }
  const double v = (2.0 * fx_clamp(b, 0.0, 1.0) - 1.0) * breathe;
  return {std::isfinite(m.fan_x) ? x + m.fan_x * v : x,
          std::isfinite(m.fan_y) ? y + m.fan_y * v : y};
}

double fan_breathe(double place, double time, double depth) noexcept {
  const double w = 2.0 * fx_clamp(std::isfinite(place) ? place : 0.0, 0.0, 1.0) - 1.0;
  const double k = fx_clamp(depth, 0.0, 1.0);
  if (!std::isfinite(depth) || k == 0.0) return w;
  if (!std::isfinite(time)) return w * (1.0 - k);
  return w * (1.0 - k * (0.5 + 0.5 * std::cos(kTwoPi * frac(time))));
}

// ---------------------------------------------------------------------------
// Timer state machines: (tag, a, b) records.

struct Timer {
  std::int64_t tag = 4;  // 0 running, 1 paused, 2 suspended, 3 finished, 4 inactive
  double a = 0.0;
  double b = 0.0;
  bool paused_mark = false;
};

Timer timer_decode(double tag, double a, double b) noexcept {
  switch (to_int(tag)) {
    case 0: return {0, a, b, false};
    case 1: return {1, a, 0.0, false};
    case 2: return {2, a, 0.0, b != 0.0};
    case 3: return {3, 0.0, 0.0, false};
    default: return {4, 0.0, 0.0, false};
  }
}

void timer_write(const Timer& t, double fourth, std::span<double> o) noexcept {
  o[0] = static_cast<double>(t.tag);
  o[1] = t.tag <= 2 ? t.a : 0.0;
  o[2] = t.tag == 0 ? t.b : t.tag == 2 ? to_f64(t.paused_mark) : 0.0;
  o[3] = fourth;
}

double running_elapsed(const Timer& t, double now) noexcept {
  return std::fmax(now - t.a, 0.0) + t.b;
}

void timer_advance(std::span<const double> p, std::span<double> o) {
  const Timer t = timer_decode(p[0], p[1], p[2]);
  if (t.tag != 0) return timer_write(t, 0.0, o);
  const std::int64_t mode = to_int(p[4]);
  if (mode == 0) return timer_write(t, 0.0, o);
  const double duration = mode == 1 ? p[5] * p[6] : p[5];
  if (!std::isfinite(duration)) return timer_write(t, 0.0, o);
  const double elapsed = running_elapsed(t, p[3]);
  if (!(elapsed >= duration)) return timer_write(t, 0.0, o);
  if (p[7] == 0.0) return timer_write({3, 0.0, 0.0, false}, 1.0, o);
  timer_write({1, elapsed, 0.0, false}, 0.0, o);
}

void timer_command(std::span<const double> p, std::span<double> o) {
  const Timer t = timer_decode(p[0], p[1], p[2]);
  const double now = p[3];
  const std::int64_t command = to_int(p[4]);
  if (command == 4) {
    const double e = t.tag == 0 ? running_elapsed(t, now) : t.tag <= 2 ? t.a : 0.0;
    return timer_write(t, e, o);
  }
  Timer r = t;
  switch (t.tag) {
    case 0:
      if (command == 0) r = {1, running_elapsed(t, now), 0.0, false};
      if (command == 2) r = {2, running_elapsed(t, now), 0.0, false};
      break;
    case 1:
      if (command == 1) r = {0, now, t.a, false};
      if (command == 2) r = {2, t.a, 0.0, true};
      break;
    case 2:
      if (command == 0) r.paused_mark = true;
      if (command == 1) r.paused_mark = false;
      if (command == 3) r = t.paused_mark ? Timer{1, t.a, 0.0, false} : Timer{0, now, t.a, false};
      break;
    default: break;
  }
  timer_write(r, to_f64(r.tag == 0 || r.tag == 1), o);
}

// ---------------------------------------------------------------------------
// Fade scaling and fader re-timing.

double fade_scale(std::span<const double> p) noexcept {
  const double value = p[0], base = p[2], length = p[3], elapsed = p[4];
  if (!(std::isfinite(length) && length > 0.0) || elapsed == HUGE_VAL || !std::isfinite(base))
    return value;
  const double k = std::fmax(std::isfinite(elapsed) ? elapsed / length : 0.0, 0.0);
  if (!(k < 1.0)) return value;
  return to_flag(p[1]) ? value * k : base + (value - base) * k;
}

// The settings of a fader wave that its re-timing reads.
struct FaderSettings {
  bool pulse = false;
  double rate = 1.0;
  double phase = 0.0;
  double pulse_delay = 0.0;
  double humanize_phase = 0.0;
};

struct FaderState {
  FaderSettings settings;
  double speed = 1.0;
  double reference = 0.0;
  double effect_time = 0.0;
  double cycles = 0.0;
};

double speed_of(double v) noexcept {
  if (!std::isfinite(v)) return 1.0;
  return v < 0.001 ? 0.001 : v;
}

double humanized(double t, double amount) noexcept {
  return fx_humanize_offset(t, amount, kFaderHumanizeSeed, "faderPhase");
}

// Carries a running fader over to new settings without a jump of its phase.
void fader_update(FaderState& st, const FaderSettings& next, double speed, double now) {
  const double s = speed_of(speed);
  const FaderSettings& old = st.settings;
  if (old.rate == next.rate && old.pulse_delay == next.pulse_delay && s == st.speed) {
    st.settings = next;
    return;
  }
  const double e = std::fmax(now - st.reference, 0.0) * st.speed;
  const double c = std::fmax(old.rate, 0.1);
  st.cycles = e * c + st.cycles;
  const double f = st.effect_time + e;
  const double d = std::fmax(next.rate, 0.1);
  double t = c * f / d;
  if (old.pulse && next.pulse) {
    // Keep the position inside the pulse-and-gap period.
    const double u = 1.0 / c, r = std::fmax(old.pulse_delay, 0.0), v = u + r;
    double tf = f;
    if (old.humanize_phase > 0.0) tf += humanized(st.cycles + old.phase, old.humanize_phase) / c;
    const double x = old.phase * v + tf;
    const double w = std::floor(x / v);
    const double g = x - v * w;
    const double cn = 1.0 / d, o = std::fmax(next.pulse_delay, 0.0);
    const double place = g < u ? cn * g / u : (r > 0.0 ? cn + (g - u) / r * o : cn);
    t = w * (cn + o) + place - (cn + o) * next.phase;
    if (next.humanize_phase > 0.0) t -= humanized(st.cycles + next.phase, next.humanize_phase) / d;
  }
  st.effect_time = t;
  st.reference = now;
  st.speed = s;
  st.settings = next;
}

FaderSettings fader_settings(std::span<const double> p, double rate) noexcept {
  return {p[0] == 1.0, rate, p[2], p[3], p[4]};
}

void fader_retime(std::span<const double> p, std::span<double> o) {
  FaderState st;
  st.settings = fader_settings(p, p[1]);
  st.speed = speed_of(p[5]);
  st.reference = std::isfinite(p[6]) ? p[6] : 0.0;
  st.effect_time = st.reference * st.speed;
  st.cycles = st.effect_time * std::fmax(p[1], 0.1);
  fader_update(st, fader_settings(p, p[7]), p[8], p[9]);
  const double e = std::fmax(p[10] - st.reference, 0.0) * st.speed;
  o[0] = st.effect_time + e;
  o[1] = e * std::fmax(st.settings.rate, 0.1) + st.cycles + st.settings.phase;
}

// Element `at` of a list of `count` items, or NaN when outside.
bool inside(std::int64_t at, std::int64_t count) noexcept { return at >= 0 && at < count; }

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> fx_op_arity(std::uint32_t op) noexcept {
  if (op == 0 || op > 63 || ((kOpMask >> (op - 1)) & 1U) == 0) return std::nullopt;
  return std::pair<std::uint32_t, std::uint32_t>{kArity[op].first, kArity[op].second};
}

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
      o[0] = to_int(p[1]) < 2 ? 0.0
                              : fx_index_groups(to_int(p[0]), to_int(p[1]), to_int(p[3]),
                                                to_code(p[4], 3), to_int(p[5])) *
                                    p[2];
      return;
    case 7: {
      if (!(p[1] > 0.0)) {
        o[0] = 0.0;
        return;
      }
      const double h = fx_sine_hash(fx_wrap_add(fx_wrap_mul(to_int(p[0]), 1009), 71));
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
      const double steps =
          static_cast<double>(std::min<std::int64_t>(std::max<std::int64_t>(to_int(p[2]), 1), 16));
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
      if (p[0] == p[1]) {
        o[0] = p[2] < p[0] ? 0.0 : 1.0;
        return;
      }
      const double t = fx_clamp((p[2] - p[0]) / (p[1] - p[0]), 0.0, 1.0);
      o[0] = (3.0 - 2.0 * t) * t * t;
      return;
    }
    case 33: {
      const std::int64_t n = to_int(p[1]);
      o[0] = n < 2 ? 0.0 : static_cast<double>(to_int(p[0])) / static_cast<double>(n - 1);
      return;
    }
    case 34: o[0] = fx_wave_unit(to_code(p[0], 4), p[1]); return;
    case 35:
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
        o[0] = 2.0 * (f < 0.5 ? f : 1.0 - f);
      } else if (mode == 1) {
        const double g = std::isfinite(p[0]) ? frac(p[0]) : 0.0;
        o[0] = frac(1.0 - g);
      } else {
        o[0] = p[0];
      }
      return;
    }
    case 46:
      o[0] = p[1] > 0.0 && std::isfinite(p[0]) && p[0] > p[1]
                 ? fx_clamp(p[0] / (p[0] - p[1]), 1.0, 10001.0)
                 : 1.0;
      return;
    case 47: {
      const auto [x, y] = shape_point(shape_of(p[0]), p[1], p[2]);
      o[0] = x;
      o[1] = y;
      return;
    }
    case 48: {
      const ShapeMovement m{p[1], p[2], p[3], p[4], p[5], p[6], shape_of(p[0])};
      const auto [x, y] = shape_position(m, p[7], p[8], to_flag(p[9]));
      o[0] = x;
      o[1] = y;
      return;
    }
    case 49: {
      const std::int64_t n = to_int(p[0]), at = to_int(p[4]);
      if (!inside(at, n)) {
        o[0] = kNaN;
        return;
      }
      const double h = n < 2 ? 0.0 : static_cast<double>(at) / static_cast<double>(n - 1);
      o[0] = fx_mover::fx_mover_spread_phase_at(
          n, at, h, p[1], static_cast<fx_mover::FxSpreadMode>(to_code(p[2], 3)), to_uint(p[3]));
      return;
    }
    case 50: o[0] = fan_breathe(p[0], p[1], p[2]); return;
    case 51: {
      double v = (p[0] - 0.5) + p[1] * std::sin(kTwoPi * p[2]);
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
      const double d = std::fmax(p[4], 0.001);
      if (r.rate == 1.0) {
        o[0] = frac(p[2] + r.position);
        o[1] = p[3] + r.position * d;
      } else {
        const double s = r.position * d + r.rate * p[3];
        o[0] = frac(s / d);
        o[1] = s;
      }
      return;
    }
    case 57:
      o[0] =
          fx_humanize_offset(p[0], p[1], to_uint(p[2]), p[3] == 0.0 ? "faderPhase" : "faderLevel");
      return;
    case 58: o[0] = fx_stagger_ramps(p[0], p[1], p[2]); return;
    case 60: timer_advance(p, o); return;
    case 61: timer_command(p, o); return;
    case 62: o[0] = fade_scale(p); return;
    case 63: fader_retime(p, o); return;
    default: break;
  }
  fault("internal error: entered unreachable code: opération vérifiée par fx_op_arity");
}

Result<std::vector<std::uint8_t>> fx_batch_run(std::uint32_t op,
                                               std::span<const std::uint8_t> input) {
  const auto arity = fx_op_arity(op);
  if (!arity) return VntCoreError::FxInput;
  const std::size_t in = arity->first, out = arity->second;
  if (input.size() % (8 * in) != 0) return VntCoreError::FxInput;
  const std::size_t n = input.size() / (8 * in);
  // Host bytes need no alignment: they are copied into doubles first.
  std::vector<double> values(n * in);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t bits = 0;
    for (std::size_t b = 0; b < 8; ++b)
      bits |= static_cast<std::uint64_t>(input[8 * i + b]) << (8 * b);
    std::memcpy(&values[i], &bits, 8);
  }
  std::vector<double> results(n * out, 0.0);
  const std::span<const double> all_in(values);
  const std::span<double> all_out(results);
  for (std::size_t r = 0; r < n; ++r)
    fx_batch_apply(op, all_in.subspan(r * in, in), all_out.subspan(r * out, out));
  std::vector<std::uint8_t> bytes(results.size() * 8);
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
