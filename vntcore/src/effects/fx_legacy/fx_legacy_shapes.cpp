/*
 * Computes the light output of one fixture at one moment of an effect and writes it into that
 * fixture's parameter view. The evaluator at the end turns fixture index and phase into one
 * wrapped phase, then hands it to a shape routine chosen by the generator code or, failing that,
 * by the profile's kind. Nothing here keeps state between calls: random looks come from hashing
 * step and fixture numbers, so the same input gives the same light. Envelopes and keyframe tracks
 * share one segment method, which solves a cubic in time for its parameter and then evaluates the
 * cubic in value.
 */
#include <algorithm>
#include <cmath>

#include "fx_legacy/fx_legacy.hpp"
#include "fx_math/fx_math.hpp"

namespace vntcore::fx_legacy {

namespace {

using namespace fx_math;

// Uses floor, not truncation, so negative input also lands in the positive cycle: -0.25 gives
// 0.75.
double frac(double x) noexcept { return x - std::floor(x); }
// frac of a finite value, 0 otherwise.
double wrapped(double x) noexcept { return std::isfinite(x) ? frac(x) : 0.0; }
// [0, 1], with NaN, infinities and negatives giving 0.
double unit_out(double v) noexcept {
  if (!std::isfinite(v) || v < 0.0) return 0.0;
  return std::fmin(v, 1.0);
}
// The sine hash of a real key, wrapped to [0, 1).
double hash(double n) noexcept {
  const double f = frac(std::sin(n * 12.9898) * 43758.5453);
  // For a tiny negative product the subtraction in frac rounds up to exactly 1.0, which would
  // break the half-open range.
  return f >= 1.0 ? 0.0 : f;
}
double index_f(std::int64_t i) noexcept { return static_cast<double>(i); }

struct Rgb {
  double r = 0.0, g = 0.0, b = 0.0;
};

// The value is fixed at full because brightness travels separately through the intensity code.
Rgb sectors(double hue, double saturation) noexcept {
  const FxRgb c = fx_hsv_sector(hue, saturation, 1.0);
  return {c.r, c.g, c.b};
}

// A fixture with one or two of the three colours counts as not having RGB, so callers fall back to
// hue or write nothing.
bool has_rgb(FxFixtureParams& v) {
  return v.fx_params_has(kCodeRed) && v.fx_params_has(kCodeGreen) && v.fx_params_has(kCodeBlue);
}

void write_rgb(FxFixtureParams& v, const Rgb& c) {
  v.fx_params_set_unit_value(kCodeRed, c.r);
  v.fx_params_set_unit_value(kCodeGreen, c.g);
  v.fx_params_set_unit_value(kCodeBlue, c.b);
}

// A level with a colour: the shapes' usual result.
void write_level_rgb(FxFixtureParams& v, double level, const Rgb& c) {
  v.fx_params_set_unit_value(kCodeIntensity, level);
  write_rgb(v, c);
}

// The curve handles of a segment by curve code: time handles (p1, p2) and
// value offsets (d1, d2).
struct SegmentHandles {
  // Thirds with zero offsets put both control points on the chord at equal spacing, which makes
  // the cubic a straight line.
  double p1 = 1.0 / 3.0, p2 = 1.0 / 3.0, d1 = 0.0, d2 = 0.0;
};

// The offsets are added to the chord in absolute value units. For code 1 on a rise from 0 to 1 the
// first control value is 0 + 0.42 - 0.42 = 0, so the curve leaves flat and starts slowly.
SegmentHandles preset_handles(std::uint8_t code) noexcept {
  switch (code) {
    case 1: return {0.42, 0.0, -0.42, 0.0};
    case 2: return {0.0, 0.42, 0.0, 0.42};
    case 3: return {0.42, 0.42, -0.42, 0.42};
    case 4: return {0.7, 0.16, -0.7, -0.84};
    case 5: return {0.16, 0.7, 0.84, 0.7};
    case 6: return {0.6, 0.265, -0.88, -0.69};
    case 7: return {0.175, 0.68, 0.71, 0.955};
    // Codes without a preset get the straight line; the track code treats hold (8) and custom
    // handles (9) itself.
    default: return {};
  }
}

// The cubic Bezier in time and value between (b, left) and (c, right) at x.
double bezier_segment(double b, double c, double left, double right, const SegmentHandles& h,
                      double x) noexcept {
  const double x1 = b + h.p1 * (c - b);
  const double x2 = c - h.p2 * (c - b);
  const double y1 = left + h.p1 * (right - left) + h.d1;
  const double y2 = right - h.p2 * (right - left) + h.d2;
  // x is a time, not the curve parameter, so the time cubic is inverted first and the resulting t
  // is then used in the value cubic.
  const double t = fx_bezier_solve(b, x1, x2, c, x);
  const double u = 1.0 - t;
  // Handle offsets can push the cubic past its end values, hence the clamp to the unit range.
  return unit_out(u * u * u * left + 3.0 * u * u * t * y1 + 3.0 * u * t * t * y2 +
                  t * t * t * right);
}

// The easing of a curve code as the random and storm shapes use it.
double shape_ease(double f, std::uint8_t code, const FxCurveHandles& handles) noexcept {
  // The default code must be caught here: the call below passes smooth as false and would read it
  // as linear.
  if (code == kFxLegacyDefaultCurve) return fx_smooth(f);
  return fx_legacy_curve_eval(f, code, code == 9 ? handles : FxCurveHandles{}, false);
}

// The conversion saturates because a plain cast of a double outside the integer range is undefined
// behaviour.
std::int64_t step_of(double x) noexcept { return fx_saturating_i64(std::floor(x)); }

// The hue of the fixture's base colour, for keyframes that follow the base.
double base_hue(FxFixtureParams& v) {
  // Raw values suffice at any common scale, since hue depends on ratios alone. Red 100, green 0,
  // blue 200 gives (100 - 0) / 200 + 4 = 4.5, and 4.5 / 6 = 0.75.
  const double r = v.fx_params_raw_value(kCodeRed);
  const double g = v.fx_params_raw_value(kCodeGreen);
  const double b = v.fx_params_raw_value(kCodeBlue);
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double d = mx - mn;
  // Greys have no hue and give 0. The negated test also catches a NaN spread, which a plain d <=
  // 1e-4 would let through.
  if (!(d > 1e-4)) return 0.0;
  double h = 0.0;
  if (r == mx) {
    h = (g - b) / d;
    // With red strongest and blue above green the quotient is negative; adding a full turn of six
    // sectors keeps the hue positive.
    if (h < 0.0) h += 6.0;
  } else if (g == mx) {
    h = (b - r) / d + 2.0;
  } else {
    h = (r - g) / d + 4.0;
  }
  return h / 6.0;
}

// A key flagged as background ignores its stored value and reads the fixture's base at evaluation
// time, so it follows later changes of the base.
double base_value(const FxLegacyKeyframe& k, std::uint8_t code, double value, FxFixtureParams& v) {
  if (!k.channels[code].background) return value;
  const double b = code == kCodeHue ? base_hue(v) : v.fx_params_unit_value(code);
  return std::isfinite(b) ? fx_clamp(b, 0.0, 1.0) : 0.0;
}

// A missing envelope is the neutral factor 1, whereas one that is present but has no points gives
// 0.
double envelope_at(const std::optional<std::vector<FxEnvelopePoint>>& env, double x) {
  return env ? fx_legacy_envelope_value(*env, x, kFxLegacyDefaultCurve) : 1.0;
}

// --- single kinds ---------------------------------------------------------

void legacy_fire(const FxLegacyProfile& p, std::int64_t i, std::int64_t n, double phase,
                 std::uint8_t code, const FxCurveHandles& handles, FxFixtureParams& v) {
  const auto cycle = [&](double at) {
    return fx_divided_cycle(i, at, p.fire_vivacity, p.fire_density, 0.45, 1.0, p.fire_hue_low,
                            p.fire_hue_high);
  };
  const FxDividedCycle d = cycle(phase);
  double hue = d.size, level = d.level;
  // With the default curve the fire jumps from division to division; any other code blends towards
  // the next one.
  if (code != kFxLegacyDefaultCurve) {
    const double viv = fx_clamp(p.fire_vivacity, 0.0, 1.0, 0.0);
    const double divisions = 24.0 + 24.0 * viv;
    // Finds the place inside the current division. Vivacity 0.5 gives 36 divisions, so phase 0.26
    // gives q = 9.36: the blend is 0.36 of the way from division 9 to the one sampled at 10/36.
    const double q = wrapped(phase) * divisions;
    const double fq = std::floor(q);
    // Wrapping lets the last division blend into the first one of the cycle.
    const FxDividedCycle next = cycle(wrapped((fq + 1.0) / divisions));
    // The cap keeps the cast within the curve codes up to 9, and the handles are passed for code 9
    // alone.
    const double f =
        fx_curve_eval(fx_clamp(q - fq, 0.0, 1.0), static_cast<FxCurve>(std::min<int>(code, 9)),
                      code == 9 ? handles : FxCurveHandles{});
    hue += f * (next.size - hue);
    level += f * (next.level - level);
  }
  // The envelope is read at the fixture's place along the row plus the phase, so its shape travels
  // across the fixtures. The max guards against dividing by a count of zero.
  const double factor =
      p.curve_envelope
          ? envelope_at(p.curve_envelope,
                        wrapped(phase + index_f(i) / index_f(std::max<std::int64_t>(n, 1))))
          : 1.0;
  write_level_rgb(v, level * factor, sectors(wrapped(hue), 1.0));
}

void legacy_copcar(const FxLegacyProfile& p, std::int64_t i, std::int64_t n, double phase,
                   std::uint8_t mode, FxFixtureParams& v) {
  // Zero, negative and NaN speeds all fail the comparison and fall back to 4 repeats.
  const double repeats = p.copcar_speed > 0.0 ? p.copcar_speed : 4.0;
  // Mode 2 defers to the profile's split setting; 0 forces it off and other values force it on.
  const bool split = mode == 2 ? p.copcar_split : mode != 0;
  const FxChaseStep s = fx_duty_chase_step(i, n, phase, repeats, split, p.copcar_duty, 0.0);
  const double at = wrapped(index_f(i) / index_f(std::max<std::int64_t>(n, 1)) + phase);
  const double level = (s.lit ? 1.0 : 0.0) * envelope_at(p.curve_envelope, at);
  // The hue is chosen even while the level is 0, so a dark fixture already holds its side's
  // colour.
  const double hue = wrapped(s.on ? p.hue_high : p.hue_low);
  write_level_rgb(v, level, sectors(hue, 1.0));
}

// Six sectors with the weakest component at 0.1.
Rgb soft_sectors(double hue) noexcept {
  // Hue 0.25 gives x = 1.5, sector 1 and f = 0.5, so falling is 0.55 and the colour is {0.55, 1.0,
  // 0.1}.
  const double h = wrapped(hue);
  const double x = 6.0 * h;
  const double s = std::floor(x);
  const double f = x - s;
  const double rising = 1.0 - 0.9 * (1.0 - f), falling = 1.0 - 0.9 * f;
  switch (static_cast<int>(s)) {
    case 1: return {falling, 1.0, 0.1};
    case 2: return {0.1, 1.0, rising};
    case 3: return {0.1, falling, 1.0};
    case 4: return {rising, 0.1, 1.0};
    case 5: return {1.0, 0.1, falling};
    default: return {1.0, rising, 0.1};
  }
}

void legacy_random(std::int64_t i, double phase, bool interp, std::uint8_t code,
                   const FxCurveHandles& handles, FxFixtureParams& v) {
  // A cycle has 14 steps; step number and fixture index together form the hash key, so each
  // fixture draws its own sequence.
  const double x = 14.0 * phase;
  const std::int64_t k = std::isnan(x) ? 0 : step_of(x);
  const double kf = index_f(k), fi = index_f(i);
  double h = hash(7.0 * kf + 41.0 * fi);
  // The different multipliers keep level and hue from sharing a key pattern. The level stays at
  // 0.25 or above, so no fixture goes dark.
  double a = 0.25 + 0.75 * hash(29.0 * kf + 13.0 * fi);
  if (interp || code != kFxLegacyDefaultCurve) {
    // These keys must use the same multipliers as the ones above: the target of this step is then
    // the starting value of the next, and the fade has no jump between them.
    const double h2 = hash(7.0 * (kf + 1.0) + 41.0 * fi);
    const double a2 = 0.25 + 0.75 * hash(29.0 * (kf + 1.0) + 13.0 * fi);
    const double e = shape_ease(fx_clamp(x - kf, 0.0, 1.0), code, handles);
    a += e * (a2 - a);
    h += e * (h2 - h);
  }
  write_level_rgb(v, a, soft_sectors(h));
}

void legacy_storm(std::int64_t i, double phase, bool interp, std::uint8_t code,
                  const FxCurveHandles& handles, FxFixtureParams& v) {
  const double x = 9.0 * phase;
  const std::int64_t k = std::isnan(x) ? 0 : step_of(x);
  const double kf = index_f(k), fi = index_f(i);
  // The length of the flash as a share of its step, from 0.25 to below 0.7.
  const double d = 0.25 + 0.45 * hash(5.0 * fi + 1.0 + 11.0 * kf);
  const double f = x - kf;
  double level = 0.0;
  // The threshold leaves roughly 45 percent of the steps with a flash, and the level drops to 0
  // once f reaches d.
  if (hash(23.0 * kf + 7.0 * fi + 3.0) > 0.55 && f < d) {
    const double amp = 0.6 + 0.4 * hash(13.0 * fi + 17.0 * kf + 9.0);
    if (!interp && code == kFxLegacyDefaultCurve) {
      level = amp;
    } else {
      const double u = f / d;
      // The first fifth of the flash rises and the rest decays. With d = 0.5 and f = 0.25, u is
      // 0.5 and the decay has run (0.5 - 0.2) / 0.8 = 0.375 of its course.
      level = u < 0.2
                  ? amp * shape_ease(fx_clamp(u / 0.2, 0.0, 1.0), code, handles)
                  : amp * (1.0 - shape_ease(fx_clamp((u - 0.2) / 0.8, 0.0, 1.0), code, handles));
    }
  }
  write_level_rgb(v, level, {0.86, 0.92, 1.0});
}

double sparkle_level(std::int64_t i, double phase) noexcept {
  const double h = hash(index_f(i) * 73.0 + std::floor(20.0 * phase) * 19.0);
  // The hash decides both whether the fixture lights and how brightly, so lit levels start just
  // above 0.6 + 0.4 * 0.72 = 0.888.
  return h > 0.72 ? 0.6 + 0.4 * h : 0.0;
}

// Heads, spread and tail are left out because a generator may override them; legacy_chase passes
// those itself.
FxChaseSettings chase_settings(const FxLegacyProfile& p) noexcept {
  FxChaseSettings s;
  s.hold = p.chase_dwell;
  s.grid_width = p.grid_columns;
  s.groups = p.subgroup_count;
  s.fade_mix = p.chase_fade;
  s.edge = p.chase_slope;
  s.smoothing = p.chase_crossfade;
  s.steps = p.chase_repeat;
  s.grid_mode = p.chase_axis;
  s.doubled = p.double_chase;
  return s;
}

// The piecewise-linear level of the intensity keyframes of schema 2.
std::optional<double> keyframe_level_v2(const FxLegacyProfile& p, double q) {
  std::vector<std::pair<double, double>> pts;
  for (const FxLegacyKeyframe& k : p.keyframe_records)
    if (k.channels[kCodeIntensity].value)
      pts.emplace_back(unit_out(k.time), unit_out(*k.channels[kCodeIntensity].value));
  // An empty result tells legacy_chase to compute the level itself. That happens with fewer than
  // two intensity keys, or when all of them sit at full and so carry no shape.
  if (pts.size() < 2) return std::nullopt;
  if (std::all_of(pts.begin(), pts.end(),
                  [](const auto& e) { return std::fabs(e.second - 1.0) <= 1e-6; }))
    return std::nullopt;
  // Records may come in any order. The stable sort keeps record order among equal times, which
  // decides the value at a jump.
  std::stable_sort(pts.begin(), pts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const double x = wrapped(q);
  if (x <= pts.front().first) return pts.front().second;
  if (x >= pts.back().first) return pts.back().second;
  for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
    const auto [a, la] = pts[j];
    const auto [b, lb] = pts[j + 1];
    if (a <= x && x <= b) {
      // Nearly coincident keys are a jump to the later value, which also avoids dividing by almost
      // zero. Otherwise keys (0.4, 1) and (0.8, 0) at x = 0.6 give 1 - 0.2 / 0.4 = 0.5.
      if (b - a <= 0.0001) return unit_out(lb);
      return unit_out(la + (lb - la) * (x - a) / (b - a));
    }
  }
  return pts.back().second;
}

void legacy_chase(const FxLegacyProfile& p, std::int64_t i, std::int64_t n, double phase,
                  FxFixtureParams& v) {
  // Under generator code 1 the generator supplies heads, spread and tail; otherwise the profile's
  // own chase fields do.
  const bool own = p.generator.code != 1;
  const std::int64_t heads = own ? p.chase_heads : p.generator.heads;
  const double spread = own ? p.chase_spread : p.generator.spread;
  const double tail = own ? p.chase_size : p.generator.tail;
  const double q = wrapped(index_f(i) / index_f(std::max<std::int64_t>(n, 1)) + phase);
  std::optional<double> level;
  // Older schemas keep the level keyframes as envelope points in percent, newer ones as intensity
  // channels of the keyframe records. Either replaces the computed chase when it holds a real
  // shape.
  if (p.schema_version < 2) {
    if (p.keyframes.size() >= 2 &&
        !std::all_of(p.keyframes.begin(), p.keyframes.end(), [](const FxEnvelopePoint& e) {
          return std::fabs(static_cast<double>(e.value) / 100.0 - 1.0) <= 1e-6;
        }))
      level = unit_out(fx_legacy_envelope_value(p.keyframes, q, kFxLegacyDefaultCurve));
  } else {
    level = keyframe_level_v2(p, q);
  }
  if (!level) {
    const double c = fx_chase_level(i, n, phase, heads, spread, tail, chase_settings(p));
    // The curve envelope scales the level only when a chase generator runs under a profile of
    // another kind.
    const double e = p.curve_envelope && p.kind != FxLegacyKind::Chase
                         ? fx_legacy_envelope_value(*p.curve_envelope, q, kFxLegacyDefaultCurve)
                         : 1.0;
    // Unlit members rest at 0.1 instead of going dark, but the envelope scales that floor too and
    // can bring it to 0.
    level = unit_out((0.9 * c + 0.1) * e);
  }
  write_level_rgb(v, *level, {1.0, 1.0, 1.0});
}

void legacy_mover(const FxLegacyProfile& p, std::uint8_t shape, std::int64_t i, std::int64_t n,
                  double phase, FxFixtureParams& v) {
  const FxOrbitPoint pt = fx_orbit_spread(
      shape, i, n, phase, p.mover_rate, p.mover_spread_deg, p.mover_pan_size, p.mover_tilt_size,
      p.mover_pan_centre, p.mover_tilt_centre, p.mover_zoom_size, p.mover_zoom_centre,
      p.mover_guard_home, p.mover_mirror, p.mover_transition, p.mover_accel);
  v.fx_params_set_unit_value(kCodePan, pt.x);
  v.fx_params_set_unit_value(kCodeTilt, pt.y);
  // A NaN z means there is no zoom to write, so the fixture's zoom is left as it was.
  if (!std::isnan(pt.z)) v.fx_params_set_unit_value(kCodeZoom, pt.z);
  if (p.mover_focus_size > 1e-4) {
    const double rate = std::isfinite(p.mover_rate) ? p.mover_rate : 1.0;
    // Dividing by n - 1 puts the last fixture at the full spread: three fixtures at 180 degrees
    // sit at 0, 90 and 180. A single fixture would divide by zero, so it takes 0.
    const double place = n < 2 ? 0.0 : index_f(i) / index_f(n - 1);
    const double a = wrapped(phase * rate + place * p.mover_spread_deg / 360.0);
    const double centre = std::isfinite(p.mover_focus_centre) ? p.mover_focus_centre : 0.5;
    // The size is the swing to either side of the centre, so the sum can leave the unit range and
    // is clamped below. Size and centre 0.5 at a quarter turn give 1.0.
    const double focus = std::sin(kTwoPi * a) * std::fmin(p.mover_focus_size, 1.0) + centre;
    v.fx_params_set_unit_value(kCodeFocus, fx_clamp(focus, 0.0, 1.0));
  }
}

void color_write(const FxLegacyProfile& p, double hue, FxFixtureParams& v) {
  if (has_rgb(v)) {
    double h = hue;
    // Maps the hue into the profile's range: low 0.2 and high 0.6 turn 0.5 into 0.4. The wrap
    // afterwards allows ranges that run past a full turn.
    if (!(p.hue_low == 0.0 && p.hue_high == 1.0)) h = p.hue_low + (p.hue_high - p.hue_low) * hue;
    write_rgb(v, sectors(wrapped(h), 1.0));
  } else if (v.fx_params_has(kCodeHue)) {
    v.fx_params_set_unit_value(kCodeHue, hue);
  }
}

// The keyframe tracks; `skip_intensity` leaves the intensity to the chase.
void write_tracks(const FxLegacyProfile& p, double phase, bool skip_intensity, FxFixtureParams& v) {
  const bool rgb = has_rgb(v);
  bool wrote_rgb = false;
  if (rgb) {
    for (std::uint8_t code : {kCodeRed, kCodeGreen, kCodeBlue})
      if (const auto value = fx_legacy_track_value(p, code, phase, v)) {
        v.fx_params_set_unit_value(code, *value);
        wrote_rgb = true;
      }
  }
  // The hue track is a fallback: one red, green or blue track with a value is enough to suppress
  // it, since both would write the same channels.
  if (!wrote_rgb)
    if (const auto hue = fx_legacy_track_value(p, kCodeHue, phase, v)) color_write(p, *hue, v);
  for (std::uint8_t code : {kCodeIntensity, kCodeWhite, kCodeAmber, kCodeStrobe, kCodePan,
                            kCodeTilt, kCodeZoom, kCodeFocus}) {
    // The chase has already written the level by now, and the intensity track would overwrite it.
    if (skip_intensity && code == kCodeIntensity) continue;
    if (const auto value = fx_legacy_track_value(p, code, phase, v))
      v.fx_params_set_unit_value(code, *value);
  }
}

}  // namespace

// Bisection needs a cubic that does not decrease over t. After 24 halvings t is within 2^-24 of
// the root; a target outside the ends drives t towards 0 or 1.
double fx_bezier_solve(double a, double b, double c, double d, double target) noexcept {
  double lo = 0.0, hi = 1.0, t = 0.5;
  for (int k = 0; k < 24; ++k) {
    t = 0.5 * (lo + hi);
    const double u = 1.0 - t;
    const double bt = u * u * u * a + 3.0 * u * u * t * b + 3.0 * u * t * t * c + t * t * t * d;
    if (target > bt)
      lo = t;
    else
      hi = t;
  }
  return t;
}

// The smooth flag matters for the default code alone, choosing between smoothstep and a straight
// line. Input outside [0, 1] is clamped, so 7.0 reads the end of the curve.
double fx_legacy_curve_eval(double x, std::uint8_t code, const FxCurveHandles& handles,
                            bool smooth) noexcept {
  const double u = fx_clamp(x, 0.0, 1.0);
  if (code == 9) return fx_curve_eval(u, FxCurve::Custom, handles);
  if (code == kFxLegacyDefaultCurve) return smooth ? fx_smooth(u) : u;
  // Codes past the named curves read as linear.
  const FxCurve curve = code < 9 ? static_cast<FxCurve>(code) : FxCurve::Linear;
  return fx_curve_eval(u, curve, FxCurveHandles{});
}

double fx_legacy_envelope_value(std::span<const FxEnvelopePoint> points, double x,
                                std::uint8_t curve) {
  if (points.empty()) return 0.0;
  const auto by_time = [](const FxEnvelopePoint& a, const FxEnvelopePoint& b) {
    return a.time < b.time;
  };
  // Declared outside the branch because the span may point into it for the rest of the function.
  // The caller's points are left untouched.
  std::vector<FxEnvelopePoint> sorted;
  if (!std::is_sorted(points.begin(), points.end(), by_time)) {
    sorted.assign(points.begin(), points.end());
    std::stable_sort(sorted.begin(), sorted.end(), by_time);
    points = sorted;
  }
  const double u = wrapped(x);
  const auto pos = [](const FxEnvelopePoint& e) { return static_cast<double>(e.time) / 100.0; };
  const auto val = [](const FxEnvelopePoint& e) { return static_cast<double>(e.value) / 100.0; };
  // The envelope does not join its end to its start: before the first point and after the last,
  // the nearest value holds.
  if (points.size() == 1 || u <= pos(points.front())) return val(points.front());
  if (u >= pos(points.back())) return val(points.back());
  for (std::size_t j = 0; j + 1 < points.size(); ++j) {
    const double c = pos(points[j]), d = pos(points[j + 1]);
    // A position shared by two segments belongs to the earlier one, so a held segment still gives
    // its left value at its right end.
    if (!(c <= u && u <= d)) continue;
    const double left = val(points[j]), right = val(points[j + 1]);
    if (d - c <= 1e-4) return right;
    if (curve == kFxLegacyDefaultCurve) {
      // Hold flags and point handles count under the default curve only; any other code shapes
      // every segment the same way.
      if (points[j].hold_leaving) return left;
      const SegmentHandles h{points[j].out_weight, points[j + 1].in_weight, points[j].out_height,
                             points[j + 1].in_height};
      return bezier_segment(c, d, left, right, h, u);
    }
    const double k = fx_legacy_curve_eval((u - c) / (d - c), curve, FxCurveHandles{}, false);
    const double v = left + (right - left) * k;
    if (!std::isfinite(v) || v < 0.0) return 0.0;
    return std::fmin(v, 1.0);
  }
  return val(points.back());
}

// An empty result means there is no track and the caller must leave the channel alone. Points must
// already be in order of position, as nothing is sorted here, and each must name a valid keyframe
// record.
std::optional<double> fx_legacy_track_value(const FxLegacyProfile& profile, std::uint8_t code,
                                            double phase, FxFixtureParams& view) {
  const std::vector<FxTrackPoint>& track = profile.tracks[code];
  if (track.empty()) return std::nullopt;
  const double x = wrapped(phase);
  const auto value = [&](const FxTrackPoint& pt) {
    return base_value(profile.keyframe_records[pt.keyframe], code, pt.value, view);
  };
  if (track.size() == 1 || x <= track.front().position) return value(track.front());
  if (x >= track.back().position) return value(track.back());
  for (std::size_t j = 0; j + 1 < track.size(); ++j) {
    const double b = track[j].position, c = track[j + 1].position;
    if (!(b <= x && x <= c)) continue;
    const double left = value(track[j]), right = value(track[j + 1]);
    const FxLegacyChannelKey& lk = profile.keyframe_records[track[j].keyframe].channels[code];
    const FxLegacyChannelKey& rk = profile.keyframe_records[track[j + 1].keyframe].channels[code];
    // Hold is tested before the gap check, so even a segment of almost no length returns its left
    // value.
    if (lk.easing == 8) return left;
    if (c - b <= 1e-4) return right;
    SegmentHandles h = preset_handles(lk.easing);
    // A custom segment takes its first handle from the left key and its second from the right key.
    // A side without handles keeps the default third, so it stays on the chord.
    if (lk.easing == 9) {
      h = SegmentHandles{};
      if (lk.handles.present) {
        h.p1 = lk.handles.first_x;
        h.d1 = lk.handles.first_y;
      }
      if (rk.handles.present) {
        h.p2 = rk.handles.second_x_back;
        h.d2 = rk.handles.second_y_offset;
      }
    }
    return bezier_segment(b, c, left, right, h, x);
  }
  return value(track.back());
}

void fx_legacy_evaluate_shape(const FxLegacyProfile& p, std::uint32_t index, std::uint32_t count,
                              double phase, double /*cycle_seconds*/, std::uint8_t easing,
                              const FxCurveHandles& handles, FxFixtureParams& v) {
  const auto i = static_cast<std::int64_t>(index);
  const auto n = static_cast<std::int64_t>(count);
  // The spread is measured between fixtures, so one on its own gets no shift.
  const double place =
      n > 1 ? fx_index_groups(i, n, p.grid_columns, p.chase_axis, p.subgroup_count) * p.phase_spread
            : 0.0;
  // The random shift depends on the index alone, so a fixture keeps the same shift throughout the
  // effect.
  const double offset =
      p.random_phase > 0.0
          ? 2.0 * (fx_sine_hash(fx_wrap_add(fx_wrap_mul(i, 1009), 71)) - 0.5) * p.random_phase
          : 0.0;
  const double x = wrapped(place + phase + offset);

  // A generator code from 1 to 4 takes precedence over the kind; other codes fall through to the
  // second switch.
  switch (p.generator.code) {
    case 1:
      // The chase must run first: it writes white, and colour tracks then replace that where they
      // have values.
      legacy_chase(p, i, n, x, v);
      write_tracks(p, x, true, v);
      return;
    case 2:
      switch (p.generator.sub) {
        case 0: return legacy_random(i, x, p.generator.interp, easing, handles, v);
        case 1: return legacy_storm(i, x, p.generator.interp, easing, handles, v);
        case 2: return v.fx_params_set_unit_value(kCodeIntensity, sparkle_level(i, x));
        default: return legacy_fire(p, i, n, x, easing, handles, v);
      }
    case 3: return legacy_copcar(p, i, n, x, p.generator.sub, v);
    case 4: return legacy_mover(p, p.generator.sub, i, n, x, v);
    default: break;
  }

  switch (p.kind) {
    case FxLegacyKind::Pulse: {
      const double d = p.pulse_delay;
      // The delay shortens the active part of the cycle: 0 leaves all of it, 1 leaves half, and
      // long delays stop at 0.15 because of the 0.85 cap.
      const double w = std::fmax(1.0 - std::fmin(d / (d + 1.0), 0.85), 0.05);
      // Dividing by w fits the whole envelope into the window. With w = 0.5, phase 0.25 reads the
      // envelope at 0.5; the rest of the cycle stays at 0.12.
      const double level =
          x < w ? 0.12 + 0.88 * fx_legacy_envelope_value(p.keyframes, x / w, easing) : 0.12;
      return v.fx_params_set_unit_value(kCodeIntensity, level);
    }
    case FxLegacyKind::Strobe: {
      // Without a curve envelope there are no points, and the level is 0.
      const std::span<const FxEnvelopePoint> env =
          p.curve_envelope ? std::span<const FxEnvelopePoint>(*p.curve_envelope)
                           : std::span<const FxEnvelopePoint>();
      return v.fx_params_set_unit_value(kCodeIntensity,
                                        fx_legacy_envelope_value(env, x, kFxLegacyDefaultCurve));
    }
    case FxLegacyKind::Chase: return legacy_chase(p, i, n, x, v);
    case FxLegacyKind::Sparkle:
      return v.fx_params_set_unit_value(kCodeIntensity, sparkle_level(i, x));
    case FxLegacyKind::Random: return legacy_random(i, x, p.random_interp, easing, handles, v);
    case FxLegacyKind::Storm: return legacy_storm(i, x, p.storm_interp, easing, handles, v);
    case FxLegacyKind::Fire: return legacy_fire(p, i, n, x, easing, handles, v);
    case FxLegacyKind::ColorLoop: {
      // Snaps to six fixed hues: x = 0.2 gives floor(1.2) / 6 = 1/6.
      const double hue = std::floor(6.0 * x) / 6.0;
      if (has_rgb(v)) return write_rgb(v, sectors(hue, 0.95));
      if (v.fx_params_has(kCodeHue)) v.fx_params_set_unit_value(kCodeHue, hue);
      return;
    }
    case FxLegacyKind::Rainbow:
      // The index share spreads one full turn of hue over the group: fixture 1 of 4 at phase 0.5
      // gets 0.75.
      return color_write(p, wrapped(x + index_f(i) / index_f(std::max<std::int64_t>(n, 1))), v);
    case FxLegacyKind::Keyframes: return write_tracks(p, x, false, v);
    case FxLegacyKind::CopCar: return legacy_copcar(p, i, n, x, 2, v);
    case FxLegacyKind::Mover: return legacy_mover(p, p.mover_shape, i, n, x, v);
  }
}

}  // namespace vntcore::fx_legacy
