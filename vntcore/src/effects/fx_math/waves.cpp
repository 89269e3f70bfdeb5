/*
 * Turns phases, times and member indices into levels, gates, positions and colours by plain
 * arithmetic. Inputs are generally made finite and bounded before they reach a division, a cast or
 * a sine. Some kernels build on others: fx_hue_rotation wraps a phase for fx_wave_cos_family, and
 * fx_orbit_spread works out a member's offset, may retime it through fx_pulse_duty, and hands it
 * to fx_orbit_position. Random-looking choices hash the member index with a step number, so
 * repeating a call repeats the choice and nothing is stored between calls.
 */
#include "fx_math/waves.hpp"

#include <algorithm>
#include <cmath>

#include "fx_math/numeric.hpp"

namespace vntcore::fx_math {
namespace {

// A phase used without wrapping still reads 0 when it is not finite.
double finite_or_zero(double v) noexcept { return std::isfinite(v) ? v : 0.0; }

// sin and cos of a phase in cycles used without wrapping. A phase so large
// that 2 pi times it overflows is a whole number of cycles; it reads as its
// wrapped value (0) instead of giving NaN.
double turn(double p) noexcept {
  // Returns the angle in radians; the caller applies sin or cos. The product overflows from a
  // phase of roughly 2.9e307.
  const double a = kTwoPi * p;
  return std::isfinite(a) ? a : kTwoPi * fx_wrap(p);
}

// The remainder of a negative odd number is -1 in C++, so a comparison with 1 would miss it.
bool is_odd(std::int64_t v) noexcept { return v % 2 != 0; }

// Half of the member count (count below 2 counts as 1), by integer halving.
std::int64_t half_count(std::int64_t count) noexcept { return (count >= 2 ? count : 1) >> 1; }

// Triangle 4p - 1 rising over the first half, 3 - 4p falling over the second.
double triangle(double p) noexcept { return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p; }

}  // namespace

double fx_waveform_duty(double phase, std::int64_t type, double duty) noexcept {
  if (type < 0 || type > 4) type = 0;
  // An even or non-finite duty needs no warping, so the plain sine is taken of the unwrapped
  // phase.
  if (type == 0 && (!std::isfinite(duty) || duty == 0.5))
    return std::sin(turn(finite_or_zero(phase))) * 0.5 + 0.5;
  const double p = fx_wrap(phase);
  // The limits keep e and 1 - e at 0.02 or more, which bounds both divisions and the exponent
  // below.
  const double e = fx_clamp(duty, 0.02, 0.98, 0.5);
  // Progress through the rest of the cycle after e, from 0 to 1; it is meaningful only where p >=
  // e.
  const double g = (p - e) / (1.0 - e);
  // Duty 0.25 gives exponent 1/3, so p = 0.25 reads about 0.63. As a lambda, pow runs only for
  // types 2 and 3.
  const auto power = [&] { return e == 0.5 ? p : std::pow(p, e / (1.0 - e)); };
  switch (type) {
    case 1: return p < e ? p / e : 1.0 - g;
    case 2: return power();
    case 3: return 1.0 - power();
    case 4: return p < e ? 1.0 : 0.0;
    default: {
      // Warps the phase so that the first half of the sine fills [0, e). With e = 0.2, p = 0.1
      // gives c = 0.25 and the peak; p = 0.6 gives g = 0.5, c = 0.75 and the trough.
      const double c = p < e ? 0.5 * p / e : 0.5 + 0.5 * g;
      return std::sin(kTwoPi * c) * 0.5 + 0.5;
    }
  }
}

// The phase is not wrapped here, so the straight-line types leave [-1, 1] outside one cycle: type
// 2 at 1.5 gives 2. Callers that need the range wrap first.
double fx_wave_cos_family(std::int64_t type, double phase) noexcept {
  const double p = finite_or_zero(phase);
  switch (type) {
    case 1: return std::cos(turn(p));
    case 2: return 2.0 * p - 1.0;
    case 3: return 1.0 - 2.0 * p;
    case 4: return triangle(p);
    case 5: return p < 0.5 ? 1.0 : -1.0;
    case 6: {
      // One cycle holds 977 steps. Casting a double beyond the int64 range is undefined, hence the
      // saturating conversion; the wrapping arithmetic below then accepts the extreme k.
      const std::int64_t k = fx_saturating_i64(std::floor(977.0 * p));
      return 2.0 * fx_sine_hash(fx_wrap_add(fx_wrap_mul(k, 131), 17)) - 1.0;
    }
    default: return std::sin(turn(p));
  }
}

double fx_hue_rotation(double time, double rate, double offset_degrees, double depth, double centre,
                       std::int64_t type) noexcept {
  if (!std::isfinite(rate)) rate = 1.0;
  // Wrapping here keeps the wave in its nominal range. An offset of 90 degrees adds a quarter
  // cycle.
  const double p = fx_wrap(offset_degrees / 360.0 + time * rate);
  const double w = fx_wave_cos_family(type, p);
  const double c = std::isfinite(centre) ? centre : 0.5;
  return fx_out01(c + fx_unit(depth, 0.0) * w);
}

double fx_pulse_duty(double phase, double duty, double curvature) noexcept {
  const double p = fx_wrap(phase);
  const double d = fx_clamp(duty, 0.02, 1.0, 1.0);
  const double e = p < 0.5 ? p : p - 0.5;
  // Each half cycle rests for the first 1 - d of its length, then ramps to 1. For p = 0.4 and d =
  // 0.5, 2e is 0.8 and f = (0.8 - 0.5) / 0.5 = 0.6.
  double f = (1.0 - d >= 2.0 * e) ? 0.0 : (2.0 * e - (1.0 - d)) / d;
  if (std::isfinite(curvature)) {
    // Positive curvature bends f toward f squared, negative toward 1 - (1 - f)^2. From f = 0.6,
    // curvature 0.5 gives 0.48 and -0.5 gives 0.72. Magnitudes above 1 act as 1.
    const double c = std::fmax(curvature, -1.0);
    if (c >= 1.0)
      f = f * f;
    else if (c >= 0.0)
      f = f + c * (f * f - f);
    else
      f = f - c * (1.0 - (1.0 - f) * (1.0 - f) - f);
  }
  // The second half runs the same ramp downward, so it rests at 1 before falling.
  return fx_out01(p < 0.5 ? f : 1.0 - f);
}

double fx_shape_profile(std::int64_t type, double position, double level, double centre) noexcept {
  const double d = fx_unit(centre, 0.5);
  const double x = (std::isfinite(position) ? position : d) - d;
  if (type == 1) {
    // The radius reaches the nearer end of 0..1, so the arc stays inside. Outside the radius fmax
    // stops sqrt from returning NaN, and the profile is flat at the centre.
    const double e = std::fmin(d, 1.0 - d);
    return std::fmin(std::sqrt(std::fmax(e * e - x * x, 0.0)) + d, 1.0);
  }
  if (type == 2) return fx_out01(d - x);
  return fx_out01(std::isfinite(level) ? level : d);
}

double fx_clamp_to_half_width(double value, double width, bool limit) noexcept {
  double v = fx_unit(value, 0.0);
  if (limit) {
    const double w = fx_unit(width, 0.5);
    // The cap is symmetric about 0.5: a width of 0.8 limits the value to 0.2, as a width of 0.2
    // does.
    v = std::fmin(v, std::fmin(w, 1.0 - w));
  }
  return v;
}

bool fx_near_edge(double position, double width) noexcept {
  const double x = fx_unit(position, 0.0);
  const double w = fx_unit(width, 0.5);
  // The slack of 0.0001 keeps rounding from turning exact contact, such as 0.5 + 0.5, into a hit.
  return x + w > 1.0001 || w - x < -0.0001;
}

FxOrbitPoint fx_orbit_position(std::int64_t figure, double time, double rate, double offset_degrees,
                               double x_amplitude, double y_amplitude, double x_centre,
                               double y_centre, double z_amplitude, double z_centre,
                               bool keep_inside) noexcept {
  if (!std::isfinite(rate)) rate = 1.0;
  double ax = fx_unit(x_amplitude, 0.0);
  double ay = fx_unit(y_amplitude, 0.0);
  // Shrinks the amplitude to the distance from the centre to the nearer border. With centre 0.8
  // and amplitude 0.5, x then swings over 0.6..1.0; without it the figure would be cut flat at 1.
  if (keep_inside) {
    const double cx = fx_unit(x_centre, 0.5);
    const double cy = fx_unit(y_centre, 0.5);
    ax = std::fmin(ax, std::fmin(cx, 1.0 - cx));
    ay = std::fmin(ay, std::fmin(cy, 1.0 - cy));
  }
  // These centres are deliberately separate from the clamped pair above: one outside 0..1 is kept,
  // and only the final point is clamped.
  const double cx = std::isfinite(x_centre) ? x_centre : 0.5;
  const double cy = std::isfinite(y_centre) ? y_centre : 0.5;
  // k scales the time but not the offset, so a member's phase shift stays the same in degrees at
  // each speed.
  const auto P = [&](double k, double degrees) {
    return fx_wrap(degrees / 360.0 + time * rate * k);
  };
  const auto wave = [](double p) { return std::sin(kTwoPi * p); };
  double wx, wy;
  double z = std::nan("");
  switch (figure) {
    case 1:
      wx = wave(P(1.0, offset_degrees));
      wy = wave(P(2.0, offset_degrees));
      break;
    case 2: wx = wy = wave(P(1.0, offset_degrees)); break;
    case 3:
      wx = triangle(P(1.0, offset_degrees));
      wy = wave(P(1.0, offset_degrees));
      break;
    case 4: {
      wx = wave(P(1.0, offset_degrees));
      // y runs at 1.5 times the speed of x, so the path closes only after two cycles of x.
      wy = std::cos(kTwoPi * P(1.5, offset_degrees + 45.0));
      // A NaN amplitude fails this comparison and leaves z as NaN. An infinite one passes but
      // counts as 0, which puts z at its centre.
      if (z_amplitude > 0.0001) {
        const double az = std::isinf(z_amplitude) ? 0.0 : std::fmin(z_amplitude, 1.0);
        const double zc = std::isfinite(z_centre) ? z_centre : 0.5;
        z = fx_out01(wave(P(1.0, offset_degrees)) * az + zc);
      }
      break;
    }
    default:
      // The quarter-cycle lead makes x a cosine, so the circle starts at its greatest x.
      wx = wave(P(1.0, offset_degrees + 90.0));
      wy = wave(P(1.0, offset_degrees));
      break;
  }
  return {fx_out01(wx * ax + cx), fx_out01(wy * ay + cy), z};
}

FxOrbitPoint fx_orbit_spread(std::int64_t figure, std::int64_t index, std::int64_t count,
                             double time, double rate, double spread_degrees, double x_amplitude,
                             double y_amplitude, double x_centre, double y_centre,
                             double z_amplitude, double z_centre, bool keep_inside, bool mirror_odd,
                             double bounce_duty, double bounce_curvature) noexcept {
  // Dividing by count - 1 gives the last member the full spread: index 1 of 3 at 180 degrees gets
  // 90. Below two members the division would be by zero.
  const double o =
      count < 2 ? 0.0
                : spread_degrees * static_cast<double>(index) / static_cast<double>(count - 1);
  if (!std::isfinite(rate)) rate = 1.0;
  FxOrbitPoint pt;
  if (std::isfinite(bounce_duty) && bounce_duty > 0.0001) {
    const double d = fx_wrap(fx_wrap(o / 360.0 + time * rate));
    const double j = fx_pulse_duty(d, fx_clamp(bounce_duty, 0.02, 1.0), bounce_curvature);
    // Retimes the cycle: t goes from 0 to 0.5 as the pulse rises and on to 1 as it falls. Duty 1
    // without curvature makes j = 2d and t = d; a smaller duty dwells at 0 and at 0.5.
    const double t = d < 0.5 ? 0.5 * j : 0.5 + 0.5 * (1.0 - j);
    // Rate 1 and offset 0, because d already contains both.
    pt = fx_orbit_position(figure, t, 1.0, 0.0, x_amplitude, y_amplitude, x_centre, y_centre,
                           z_amplitude, z_centre, keep_inside);
  } else {
    pt = fx_orbit_position(figure, time, rate, o, x_amplitude, y_amplitude, x_centre, y_centre,
                           z_amplitude, z_centre, keep_inside);
  }
  if (mirror_odd && is_odd(index)) {
    const double cx = std::isfinite(x_centre) ? x_centre : 0.5;
    pt.x = fx_out01(2.0 * cx - pt.x);
  }
  return pt;
}

double fx_threshold_mix(double a, double b, double level, bool enabled, double threshold,
                        double linearity) noexcept {
  if (!enabled) return a;
  double h = fx_unit(level, 0.0);
  const double g = fx_clamp(threshold, 0.0, 0.95, 0.0);
  // Stretches the part above the threshold back to 0..1: level 0.6 over 0.2 gives 0.5. The cap of
  // 0.95 keeps the divisor from reaching zero.
  if (g > 0.0) h = g >= h ? 0.0 : (h - g) / (1.0 - g);
  const double l = fx_unit(linearity, 1.0);
  // Linearity 1 applies the whole smooth curve and 0 the straight line. Level 0.25 reads 0.15625
  // or 0.25.
  return a + (b - a) * ((fx_smooth(h) - h) * l + h);
}

double fx_quantize_steps(double phase, double hold, std::int64_t steps) noexcept {
  if (!std::isfinite(hold)) return phase;
  const double h = fx_clamp(hold, 0.0, 0.95);
  if (!(h > 0.0)) return phase;
  const double n = static_cast<double>(std::max<std::int64_t>(steps, 1));
  double s = std::floor(phase * n);
  const double r = phase * n - s;
  // Phase 0.45 in 4 steps is 1.8, so s = 1 and r = 0.8. With hold 0.5 the move is (0.8 - 0.5) /
  // 0.5 = 0.6 of a step, giving 1.6 / 4 = 0.4.
  s += h >= r ? 0.0 : (r - h) / (1.0 - h);
  return fx_wrap(s / n);
}

FxRepeatToggle fx_repeat_toggle(std::int64_t index, std::int64_t count, double phase,
                                double repeats, bool split) noexcept {
  const double rep = fx_clamp(repeats, 1.0, 32.0, 1.0);
  // Each repeat has two steps, and the parity of the step is the toggle.
  const bool odd = is_odd(static_cast<std::int64_t>(std::floor(rep * fx_wrap(phase) * 2.0)));
  const bool side = index >= half_count(count);
  // In split mode the member's half fixes on, and only the match alternates with the steps.
  if (split) return {side, odd == side};
  return {odd, true};
}

FxChaseStep fx_duty_chase_step(std::int64_t index, std::int64_t count, double phase, double repeats,
                               bool split, double duty, double dropout) noexcept {
  const std::int64_t half = half_count(count);
  const double rep = fx_clamp(repeats, 1.0, 32.0, 1.0);
  const double d = fx_clamp(duty, 0.05, 0.95, 0.5);
  const double p = fx_wrap(phase);
  const double position = rep * p * 2.0;
  const double s = std::floor(position);
  const auto step = static_cast<std::int64_t>(s);
  const bool odd = is_odd(step);
  const bool side = index >= half;
  const bool dropout_active = std::isfinite(dropout) && dropout > 0.0;
  const bool on = split ? side : odd;
  // Full duty has to return early, since the window below is capped at 0.95 and would leave a gap
  // at the end of each step.
  if ((!std::isfinite(duty) || duty >= 0.999) && !dropout_active)
    return {on, split ? odd == side : true};
  bool lit = d > position - s;
  // NaN fails the comparison and drops nothing. Infinity passes and drops each lit step that gets
  // this far.
  if (dropout > 0.0 && lit) {
    // The key joins member and step, so each member decides separately and keeps its decision for
    // the whole step.
    const std::int64_t key =
        fx_wrap_add(fx_wrap_add(fx_wrap_mul(index, 131), fx_wrap_mul(step, 977)), 17);
    lit = fx_sine_hash(key) >= dropout;
  }
  return {on, split ? (lit && odd == side) : lit};
}

bool fx_strobe_gate(std::int64_t index, double phase, double rate, double duty,
                    double dropout) noexcept {
  const double r = fx_clamp(rate, 1.0, 60.0, 12.0);
  const double d = fx_clamp(duty, 0.05, 0.95, 0.5);
  // Flashes per cycle are half the rate but at least one: rate 60 gives 30.
  const double h = std::fmax(r * 0.5, 1.0) * fx_wrap(phase);
  const double m = std::floor(h);
  if (!(d > h - m)) return false;
  // An infinite dropout is ignored here, unlike in fx_duty_chase_step.
  if (!(std::isfinite(dropout) && dropout > 0.0)) return true;
  const std::int64_t key = fx_wrap_add(
      fx_wrap_add(fx_wrap_mul(index, 131), fx_wrap_mul(static_cast<std::int64_t>(m), 977)), 17);
  return fx_sine_hash(key) >= dropout;
}

FxDividedCycle fx_divided_cycle(std::int64_t index, double phase, double division, double density,
                                double low, double high, double size_low,
                                double size_high) noexcept {
  const double divisions = 24.0 * fx_unit(division, 0.0) + 24.0;
  const auto s = static_cast<std::int64_t>(std::floor(divisions * fx_wrap(phase)));
  // The same hash w drives level and size, so with low below high in both pairs a larger member is
  // also brighter.
  const double w = fx_sine_hash(fx_wrap_add(fx_wrap_mul(index, 57), fx_wrap_mul(s, 11)));
  const double lo = fx_unit(low, 0.45);
  const double hi = fx_unit(high, 1.0);
  double level = lo + (hi - lo) * w;
  if (std::isfinite(density)) {
    const double dens = std::fmax(density, 0.0);
    // A second key keeps the drop from following w. A dropped division shows a quarter of low but
    // keeps its size.
    const std::int64_t key =
        fx_wrap_add(fx_wrap_add(fx_wrap_mul(index, 311), fx_wrap_mul(s, 53)), 7);
    if (dens < 1.0 && dens < fx_sine_hash(key)) level = lo * 0.25;
  }
  level = fx_out01(level);
  const double sl = std::isfinite(size_low) ? size_low : 0.02;
  const double sh = std::isfinite(size_high) ? size_high : 0.12;
  return {sl + (sh - sl) * w, level};
}

double fx_wave_unit(std::int64_t type, double phase) noexcept {
  const double p = fx_wrap(phase);
  switch (type) {
    case 1: return 1.0 - std::fabs(2.0 * p - 1.0);
    case 2: return p < 0.5 ? 1.0 : 0.0;
    case 3:
    case 4: return p;
    default: return 0.5 - 0.5 * std::cos(kTwoPi * p);
  }
}

FxWavePoint fx_wave_sin_family(std::int64_t shape, double phase, double y) noexcept {
  const double t = kTwoPi * fx_wrap(phase);
  switch (shape) {
    case 1: return {std::sin(t), std::sin(2.0 * t)};
    case 2: return {std::sin(t), 0.0};
    // y matters only for this shape; it is not clamped, and a NaN passes through.
    case 3: return {std::sin(t), 2.0 * y - 1.0};
    case 4:
      // The weights sum to 1, which keeps both components within [-1, 1].
      return {0.75 * std::sin(t) + 0.25 * std::sin(3.0 * t),
              0.75 * std::sin(2.0 * t + kPi / 3.0) + 0.25 * std::cos(5.0 * t)};
    default: return {std::cos(t), std::sin(t)};
  }
}

FxRgb fx_hsv_sector(double hue, double saturation, double value) noexcept {
  const double d = 6.0 * fx_wrap(hue);
  const double k = std::floor(d);
  const double f = d - k;
  const double s = saturation, v = value;
  // Within a sector p is the lowest channel, q falls and t rises. Hue 1/12 gives f = 0.5 in sector
  // 0, so full colour is (1, 0.5, 0).
  const double p = (1.0 - s) * v;
  const double q = (1.0 - s * f) * v;
  const double t = (1.0 - s * (1.0 - f)) * v;
  // d is below 6 but for a hue just under a whole turn; that sector is 0.
  switch (static_cast<int>(k) % 6) {
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    case 5: return {v, p, q};
    default: return {v, t, p};
  }
}

double fx_smooth_switch(bool from, bool to, double progress, double amount) noexcept {
  const double e = from ? 1.0 : 0.0;
  const double target = to ? 1.0 : 0.0;
  const double blend =
      e + (target - e) * fx_clamp(fx_smooth(fx_clamp(progress, 0.0, 1.0)), 0.0, 1.0);
  if (!std::isfinite(amount) || amount >= 1.0) return e;
  // Amount pulls the blend back toward the starting state: a switch on at progress 0.5 with amount
  // 0.5 gives 0.25. At 1 the start is held throughout.
  return blend + std::fmax(amount, 0.0) * (e - blend);
}

double fx_flash_decay(double t, double amount) noexcept {
  // Falls from 1 at t = 0 to 0 at t = 0.2. fmax returns its other argument for NaN, so a NaN t
  // reads 0.
  const double base = std::fmax(1.0 - 5.0 * t, 0.0);
  if (!std::isfinite(amount) || amount >= 1.0) return base;
  // A single hump over the first half, peaking at 0.4 for t = 0.25.
  const double c = t < 0.5 ? (1.0 - std::cos(4.0 * kPi * t)) * 0.2 : 0.0;
  return c + fx_unit(amount, 0.0) * (base - c);
}

FxRatePosition fx_rate_clamp(double position, double rate) noexcept {
  // A position outside [0, 1) restarts at 0 instead of wrapping.
  const double p = (!std::isfinite(position) || position < 0.0 || position >= 1.0) ? 0.0 : position;
  return {p, fx_clamp(rate, 0.1, 4.0, 1.0)};
}

double fx_stagger_ramps(double position, double level, double rate) noexcept {
  if (!(std::isfinite(level) && level > 0.0)) return fx_unit(0.1 * position, 0.0);
  // r is the delay spread over the ramps. fmax prevents a division by zero and also turns a NaN
  // rate into 0.05.
  const double r = std::fmin(level, 1.0) * 0.8 / std::fmax(rate, 0.05);
  double sum = 0.0;
  // Ramp k starts k * r / 8 late with weight 8 - k; the weights sum to 36. With r = 1 and position
  // 1 the sum is 204 / 8 = 25.5.
  for (int k = 0; k < 8; ++k)
    sum += static_cast<double>(8 - k) *
           fx_clamp(position - static_cast<double>(k) * r / 8.0, 0.0, 1.0);
  return fx_out01(sum / 36.0);
}

}  // namespace vntcore::fx_math
