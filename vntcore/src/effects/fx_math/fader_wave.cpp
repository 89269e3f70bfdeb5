/*
 * Turns a plan, a base level and a time into one output level. Evaluation may shift the time for
 * humanisation, hands it to the one helper chosen by wave_type, then adds level humanisation,
 * inverts, offsets, mixes with the base and fits the result to the output range, in that order.
 * The helpers keep no state: their randomness is hashed from bucket numbers or read from seeded
 * noise, so equal arguments give equal levels.
 */
#include "fx_math/fader_wave.hpp"

#include <cmath>

#include "fx_math/noise.hpp"
#include "fx_math/numeric.hpp"
#include "fx_math/random.hpp"
#include "fx_math/waves.hpp"

namespace vntcore::fx_math {
namespace {

// Indexed by FxFaderWaveType: the lookup casts the array index to the enum, so the order here must
// match the enumerators.
constexpr std::string_view kTypeWords[] = {
    "sine", "pulse", "strobe", "random", "storm", "fire", "copcar", "chase", "flash", "sparkle",
};

constexpr std::uint64_t kK = 2654435761ULL;

// 16-bit hash of a 64-bit word, in [0, 1].
double hash16(std::uint64_t x) noexcept {
  const auto m = static_cast<std::uint32_t>((x ^ (x >> 13)) * 1284865837ULL);
  return static_cast<double>((m ^ (m >> 7)) & 0xFFFFu) / 65535.0;
}

// k * K for a bucket number k (wrapping).
std::uint64_t bucket_key(std::int64_t k) noexcept { return static_cast<std::uint64_t>(k) * kK; }

// Works in time, not cycles: s is the speed floored by the caller, so the pulse lasts 1/s and the
// period o adds the gap. The offset g counts whole periods, gap included. With s = 1 and a gap of
// 1, time -0.5 leaves a remainder of -0.5, becomes 1.5 and falls in the gap.
double pulse_wave(const FxFaderPlan& plan, double s, double u, double g) {
  const double o = std::fmax(plan.pulse_gap, 0.0) + 1.0 / s;
  double l = std::fmod(g * o + u, o);
  if (l < 0.0) l += o;
  if (l >= 1.0 / s) return 0.0;
  l = l * s;
  if (std::isfinite(plan.duty)) {
    const double d = fx_clamp(plan.duty, 0.02, 0.98);
    // Bends the position so that d lands on the pulse's middle: with d = 0.25, 0.125 becomes 0.25
    // and 0.25 becomes 0.5. The clamp above keeps both divisors nonzero.
    if (d != 0.5) l = l < d ? 0.5 * l / d : 0.5 + 0.5 * (l - d) / (1.0 - d);
  }
  double f = (0.06 < l && l < 0.94) ? 1.0 : 0.0;
  if (plan.soft_edges) {
    const double w = fx_unit(plan.softness, 0.6);
    if (w > 0.001) {
      const double h = w / 2.0;
      const bool smooth = plan.curve == FxFaderWaveCurve::Smooth;
      const auto rise = [&](double x) {
        return smooth ? 0.5 - 0.5 * std::cos(kPi * x) : fx_ease_shape(plan.curve, x, plan.handles);
      };
      const auto fall = [&](double x) {
        return smooth ? 0.5 + 0.5 * std::cos(kPi * x)
                      : 1.0 - fx_ease_shape(plan.curve, x, plan.handles);
      };
      if (l < h)
        f = rise(l / h);
      else if (l <= 1.0 - h)
        f = 1.0;
      else
        f = fall((l - (1.0 - h)) / h);
    }
  }
  return f;
}

// Gives each whole number of y a hashed level and glides from this bucket's level a to the next
// one's b. The next bucket starts from that same b, so a glide that ends at b continues without a
// jump.
double random_wave(const FxFaderPlan& plan, double y) {
  const double kf = std::floor(y);
  const std::int64_t k = fx_saturating_i64(kf);
  const double a = hash16(bucket_key(k));
  const double b = hash16(bucket_key(fx_wrap_add(k, 1)));
  if (!plan.soft_edges || plan.curve == FxFaderWaveCurve::Sharp) return a;
  double u = fx_clamp(y - kf, 0.0, 1.0);
  if (plan.curve == FxFaderWaveCurve::Smooth) {
    const double t = fx_clamp(plan.random_hold, 0.0, 0.95, 0.0);
    if (t > 0.0) u = t >= u ? 0.0 : (u - t) / (1.0 - t);
    return a + (b - a) * ((fx_smooth(u) - u) * fx_unit(plan.random_linearity, 1.0) + u);
  }
  const double r = fx_unit(plan.random_hold, 0.0);
  if (u > r)
    return a +
           (b - a) * fx_ease_shape(plan.curve, r >= 1.0 ? 0.0 : (u - r) / (1.0 - r), plan.handles);
  return a;
}

// Splits y into unit buckets and hashes each bucket number three ways, so whether it flashes, for
// how long (0.25 to 0.7 of the bucket) and how brightly are drawn separately.
double storm_wave(const FxFaderPlan& plan, double y) {
  const double ef = std::floor(y);
  const std::int64_t e = fx_saturating_i64(ef);
  const auto key = [&](std::int64_t m, std::int64_t c) {
    return bucket_key(fx_wrap_add(fx_wrap_mul(m, e), c));
  };
  if (!(hash16(key(7, 3)) > 1.0 - fx_unit(plan.storm_density, 0.55))) return 0.0;
  const double length = 0.25 + 0.45 * hash16(key(5, 1));
  if (!(y - ef < length)) return 0.0;
  double f = plan.storm_level + hash16(key(13, 9)) * plan.storm_level_range;
  if (plan.soft_edges) {
    const double w = fx_unit(plan.softness, 0.6);
    if (w > 0.001) {
      const auto ease = [&](double v) {
        return plan.curve == FxFaderWaveCurve::Smooth ? fx_smooth(fx_clamp(v, 0.0, 1.0))
                                                      : fx_ease_shape(plan.curve, v, plan.handles);
      };
      const double z = (y - ef) / length;
      const double a = 1.0 - 0.8 * w;
      if (z < 0.2 * w)
        f = f * ease(z / (0.2 * w));
      else if (z > a)
        f = f * (1.0 - ease((z - a) / (1.0 - a)));
    }
  }
  return f;
}

// Blends the crackle with a noise flame. The two humanise amounts double as the flame's share: the
// larger one, capped at 1, is the weight, and negative or non-finite amounts count as 0, leaving
// just the crackle.
double fire_wave(const FxFaderPlan& plan, double y) {
  const auto amount = [](double v) { return std::isfinite(v) && v > 0.0 ? v : 0.0; };
  const double v = amount(plan.humanize_phase);
  const double w = amount(plan.humanize_level);
  if (v == 0.0 && w == 0.0) return fx_fader_sparkle(plan, y);
  const double z = fx_out01(plan.crackle_divisions);
  const double density = fx_unit(plan.crackle_density, 1.0);
  const double soft = fx_unit(plan.softness, 0.6);
  const double c1 = fx_out01(plan.crackle_low);
  const double c2 = fx_unit(plan.crackle_high, 1.0);
  const double lo = std::fmin(c1, c2);
  const double hi = std::fmax(c1, c2);
  const double q = (2.2 * z + 1.0) * y;
  const double p1 = fx_noise_layered(0.85 * q + 3.17, kFaderHumanizeSeed + kFaderFireNoiseSeed1);
  const double p2 = fx_noise_layered(2.41 * q + 9.73, kFaderHumanizeSeed + kFaderFireNoiseSeed2);
  // The weights of the slow and the fast noise sum to 1, and softness moves weight to the slow
  // one: 0.55 and 0.45 at soft = 0, 0.9 and 0.1 at soft = 1.
  double e = (0.5 * p1 + 0.5) * (0.55 + 0.35 * soft) + (0.45 - 0.35 * soft) * (0.5 + 0.5 * p2);
  if (density < 0.999) e = (0.75 * density + 0.25) * e;
  double f = lo + (hi - lo) * fx_out01(e);
  const double m = std::fmin(std::fmax(v, w), 1.0);
  if (m < 1.0) {
    const double c = fx_fader_sparkle(plan, y);
    f = c + m * (f - c);
  }
  return f;
}

double copcar_wave(const FxFaderPlan& plan, double y) {
  const double d = plan.copcar_duty;
  const double duty = (std::isfinite(d) && d < 0.999) ? fx_clamp(d, 0.05, 0.95) : 0.5;
  return fx_duty_chase_step(0, 2, y, plan.copcar_repeats, true, duty, plan.copcar_dropout).lit
             ? 1.0
             : 0.0;
}

// Least distance behind the heads: the minimum over i < n of a(wrap(i/n + s)),
// a being the gap warp, which never decreases. Small head counts run the
// loop; beyond that the minimum is taken in closed form, wrap(n s) / n.
double chase_nearest(double n, double s, double gap) {
  const auto warp = [gap](double a) {
    if (!(gap > 0.0)) return a;
    return a <= gap ? 0.0 : (a - gap) / (1.0 - gap);
  };
  constexpr double kLoopLimit = 1024.0;
  // With n = 4 and s = 0.3 both ways give a distance of 0.05 before the warp. Only counts up to
  // the limit reach the int conversion below, which larger ones could overflow.
  if (n > kLoopLimit) return warp(fx_wrap(n * s) / n);
  double best = 0.0;
  const auto heads = static_cast<int>(n);
  for (int i = 0; i < heads; ++i) {
    const double a = warp(fx_wrap(static_cast<double>(i) / n + s));
    if (i == 0 || a < best) best = a;
  }
  return best;
}

double chase_wave(const FxFaderPlan& plan, double y) {
  double n =
      std::isfinite(plan.chase_count) ? fx_clamp(std::round(plan.chase_count), 1.0, 8.0) : 1.0;
  n = std::ldexp(n, plan.chase_shift % 64);
  const double gap = fx_clamp(plan.chase_gap, 0.0, 0.95, 0.0);
  const double width =
      std::isfinite(plan.chase_width) ? std::fmin(std::fmax(plan.chase_width, 0.0), 2.0) : 0.0;
  const double size = std::fmin(0.07 * fx_unit(plan.chase_extra, 0.0) +
                                    0.35 * fx_unit(plan.chase_head, 0.0) + 0.25 + 0.125 * width,
                                0.92);
  const double f_min = chase_nearest(n, fx_wrap(y), gap);
  if (!(f_min < size)) return 0.0;
  const double z = 1.0 - f_min / size;
  double f = z + std::fmax(0.5, fx_unit(plan.chase_tail, 0.0)) *
                     (0.5 * std::cos(kPi * f_min / size) + 0.5 - z);
  if (!std::isfinite(f) || f < 0.0) f = 0.0;
  return std::fmin(f, 1.0);
}

// Cuts each cycle into r / 2 slots, at least one, lit for the first d of each. At rate 12 and duty
// 0.5, phase 0.05 is 0.3 into its slot and lit, while 0.12 is 0.72 in and dark.
double gate_wave(double rate, double duty, double dropout, double y) {
  const double r = fx_clamp(rate, 1.0, 60.0, 12.0);
  const double d = fx_clamp(duty, 0.05, 0.95, 0.5);
  const double a = std::fmax(r / 2.0, 1.0) * fx_wrap(y);
  const double m = std::floor(a);
  if (!(d > a - m)) return 0.0;
  if (!(std::isfinite(dropout) && dropout > 0.0)) return 1.0;
  // The slot number restarts with each cycle, so the same slots drop out in every cycle.
  const std::int64_t key = fx_wrap_add(fx_wrap_mul(static_cast<std::int64_t>(m), 977), 17);
  return fx_sine_hash(key) >= dropout ? 1.0 : 0.0;
}

}  // namespace

std::optional<FxFaderWaveType> fx_fader_wave_type_from_name(std::string_view word) noexcept {
  for (std::size_t i = 0; i < std::size(kTypeWords); ++i)
    if (kTypeWords[i] == word) return static_cast<FxFaderWaveType>(i);
  return std::nullopt;
}

double fx_fader_wave_eval(const FxFaderPlan& plan, double base, double time, bool humanize_present,
                          double humanize_time) noexcept {
  // Used as a divisor, so it is kept at 0.1 or more, and a NaN speed becomes 0.1. The phase y
  // below uses the raw speed instead, so speed 0 freezes the phase-driven waves.
  const double s = std::fmax(plan.speed, 0.1);
  double u = time;
  if (plan.humanize_phase > 0.0) {
    const double h = humanize_present ? humanize_time : time * s + plan.phase_offset;
    u = fx_humanize_offset(h, plan.humanize_phase, kFaderHumanizeSeed, "faderPhase") / s + time;
  }
  const double y = u * plan.speed;
  const double g = plan.phase_offset;
  double f;
  switch (plan.wave_type) {
    case FxFaderWaveType::Pulse: f = pulse_wave(plan, s, u, g); break;
    case FxFaderWaveType::Strobe: f = std::sin(4.0 * kPi * (y + g)) >= 0.6 ? 1.0 : 0.0; break;
    case FxFaderWaveType::Random: f = random_wave(plan, y + g); break;
    case FxFaderWaveType::Storm: f = storm_wave(plan, y + g); break;
    case FxFaderWaveType::Fire: f = fire_wave(plan, y + g); break;
    case FxFaderWaveType::Copcar: f = copcar_wave(plan, y + g); break;
    case FxFaderWaveType::Chase: f = chase_wave(plan, y + g); break;
    case FxFaderWaveType::Flash:
      f = gate_wave(plan.flash_rate, plan.flash_duty, plan.flash_dropout, y + g);
      break;
    case FxFaderWaveType::Sparkle:
      f = gate_wave(plan.gate_rate, plan.gate_duty, plan.gate_dropout, y + g);
      break;
    default: f = fx_waveform_duty(y + g, plan.sine_type, plan.duty); break;
  }
  if (plan.humanize_level > 0.0) {
    const double t = s * (humanize_present ? u - time : u) + (humanize_present ? humanize_time : g);
    f += fx_humanize_offset(t, plan.humanize_level, kFaderHumanizeSeed, "faderLevel");
  }
  if (plan.invert) f = 1.0 - f;
  // A zero offset also skips the clamp, so a humanised 1.2 at mix 0.5 over base 0 gives 0.6,
  // whereas a nonzero offset clips the sum before mixing.
  const double r = plan.level_offset == 0.0 ? f : fx_out01(f + plan.level_offset);
  const double mix = fx_out01(plan.mix);
  const double b = fx_out01(base);
  // With no wave weight the base passes whatever the wave value is (even NaN).
  const double p = mix == 0.0 ? b : fx_out01(r * mix + b * (1.0 - mix));
  const double lo = fx_out01(std::fmin(plan.range_low, plan.range_high));
  const double hi = fx_out01(std::fmax(plan.range_low, plan.range_high));
  if (lo > 0.0 || hi < 1.0) return fx_out01(lo + (hi - lo) * p);
  return p;
}

double fx_fader_sparkle(const FxFaderPlan& plan, double phase) noexcept {
  const auto level_at = [&](double x) {
    return fx_divided_cycle(0, x, plan.crackle_divisions, plan.crackle_density, plan.crackle_low,
                            plan.crackle_high, plan.crackle_size_low, plan.crackle_size_high)
        .level;
  };
  const double c = level_at(phase);
  if (!plan.soft_edges || plan.curve == FxFaderWaveCurve::Sharp) return c;
  // Between 24 and 48 divisions, not always a whole number, so the last can be shorter.
  double m = 24.0 * fx_unit(plan.crackle_divisions, 0.0) + 24.0;
  if (!(m >= 1.0)) m = 1.0;
  const double y = fx_wrap(phase) * m;
  const double r = std::floor(y);
  const double j = r + 1.0 >= m ? 0.0 : r + 1.0;
  // Samples the middle of the next division, or of what is left of a short last one. With m = 26.4
  // and j = 26 the plain middle, 26.5 / 26.4, would pass the end of the cycle, so about 0.992 is
  // used.
  const double n = level_at(std::fmin((j / m + 1.0) * 0.5, (j + 0.5) / m));
  double u = fx_clamp((y - r) / std::fmax(std::fmin(m - r, 1.0), 1e-9), 0.0, 1.0);
  const double k = std::fmax(1.0 - fx_unit(plan.softness, 0.0), 0.0);
  if (plan.curve == FxFaderWaveCurve::Smooth) {
    // Here the hold is limited to 0.95, so even softness 0 eases over the last 5 percent; the
    // other curves hold c for the whole division at k = 1.
    if (k >= 0.95)
      u = u <= 0.95 ? 0.0 : (u - 0.95) / (1.0 - 0.95);
    else if (k > 0.0)
      u = u <= k ? 0.0 : (u - k) / (1.0 - k);
    return c + (n - c) * ((fx_smooth(u) - u) + u);
  }
  if (u > k)
    return c +
           (n - c) * fx_ease_shape(plan.curve, k >= 1.0 ? 0.0 : (u - k) / (1.0 - k), plan.handles);
  return c;
}

}  // namespace vntcore::fx_math
