/*
 * Turns a phase into movement for lighting fixtures, either as a flat offset or as pan and tilt
 * offsets that follow a figure laid out on the stage. The flat path scales, mirrors, rotates and
 * fans a unit figure. The stage path starts from a base aim or a timed walk over stops, adds the
 * figure in lateral and depth degrees, clamps the sum, converts it to a direction and solves that
 * for pan and tilt. Parsing fills the spec which the stage path reads. No mutable state is kept
 * between calls, so equal arguments give equal results.
 */
#include "fx_mover/fx_mover_shapes.hpp"

#include <array>
#include <cmath>

#include "fx_generator/fx_values.hpp"
#include "fx_math/numeric.hpp"

namespace vntcore::fx_mover {

using fx_math::fx_clamp;
using fx_math::fx_wrap;
using fx_math::kPi;
using fx_math::kTwoPi;
using json::JsonObject;
using json::JsonValue;

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// Indexed by the numeric value of FxMoverShape, so the order here must follow the enum. Entries
// are a figure's point at phase 0: the 0.8995 is Ballyhoo's y there, 0.75 * sin(pi/3) + 0.25, and
// the last pair is Drift's start.
constexpr std::array<FxPoint2, 9> kAnchors = {{{1.0, 0.0},
                                               {1.0, 0.0},
                                               {0.0, 0.0},
                                               {0.0, 0.0},
                                               {-1.0, -1.0},
                                               {0.0, 0.0},
                                               {0.0, -1.0},
                                               {0.0, 0.899519052838329},
                                               {0.3024867599502593, 0.5378366706718825}}};

// Only a JSON true counts; a missing key, a number or the string "true" reads as false.
bool json_true(const JsonObject& o, std::string_view key) {
  const JsonValue* v = json::json_object_get(o, key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

double number_or(const JsonObject& o, std::string_view key, double fallback) {
  return fx_generator::json_object_number(o, key).value_or(fallback);
}

FxPoint2 rotate(FxPoint2 p, double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  return {c * p.x - s * p.y, c * p.y + s * p.x};
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// The pan moved by whole turns to the one nearest `previous`.
double nearest_turn(double pan, double previous) {
  // With no finite previous pan there is nothing to be near, so the angle passes through.
  // Otherwise pan 350 with previous 5 rounds -0.96 to -1 turn and gives -10.
  if (!std::isfinite(previous)) return pan;
  return pan + 360.0 * std::round((previous - pan) / 360.0);
}

// A stage pair (lateral, depth degrees) as a unit direction.
std::optional<FxVec3> stage_direction(const FxMoverSpec& spec, bool hung, double lateral,
                                      double depth) {
  // The tangents place the aim on a plane one unit above the fixture, or below it when hung, where
  // lateral and depth simply add along their stage axes. Lateral 45 with depth 0 on the x axis,
  // hung, gives (1, -1, 0), then (0.707, -0.707, 0). Tangents blow up near 90 degrees, so callers
  // bound the angles first.
  const double tl = std::tan(lateral * kDegToRad);
  const double td = std::tan(depth * kDegToRad);
  const FxVec3 v{tl * spec.lateral_x + td * spec.depth_x, hung ? -1.0 : 1.0,
                 tl * spec.lateral_z + td * spec.depth_z};
  const double norm = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Written as a negated comparison so that a NaN length is rejected too.
  if (!(norm > 1e-12) || !std::isfinite(norm)) return std::nullopt;
  return FxVec3{v.x / norm, v.y / norm, v.z / norm};
}

// Negative or non-finite durations count as zero, so a bad entry cannot make the cycle total
// shrink or turn NaN.
double clean_time(double v) { return std::isfinite(v) && v >= 0.0 ? v : 0.0; }

}  // namespace

// Only a value that is not an object fails. A missing or mistyped field keeps its default, so a
// partial object still yields a usable spec.
std::optional<FxMoverSpec> fx_mover_spec_parse(const JsonValue& value) {
  const JsonObject* o = value.if_object();
  if (o == nullptr) return std::nullopt;
  FxMoverSpec s;
  if (const JsonValue* entries = json::json_object_get(*o, "entries");
      entries != nullptr && entries->is_array())
    s.entries = fx_generator::fx_mover_fixtures_read(entries->as_array());
  if (const JsonValue* seq = json::json_object_get(*o, "sequence");
      seq != nullptr && seq->is_array()) {
    std::vector<std::pair<double, double>> pairs;
    pairs.reserve(seq->as_array().size());
    // One item that is not an object discards the whole sequence. Dropping just that item would
    // shift later timings onto the wrong stops, since pairs are matched to stops by index.
    bool ok = true;
    for (const JsonValue& item : seq->as_array()) {
      const JsonObject* p = item.if_object();
      if (p == nullptr) {
        ok = false;
        break;
      }
      pairs.emplace_back(number_or(*p, "transition", 0.0), number_or(*p, "hold", 0.0));
    }
    if (ok) s.sequence = std::move(pairs);
  }
  if (const JsonValue* figure = json::json_object_get(*o, "figure");
      figure != nullptr && figure->is_string())
    s.figure = fx_mover_shape_from_name(figure->as_string());
  s.breathing = json_true(*o, "breathing");
  s.halves_opposed = json_true(*o, "halvesOpposed");
  s.phase_opposed_halves = json_true(*o, "phaseOpposedHalves");
  s.ping_pong = json_true(*o, "pingPong");
  if (const JsonValue* anchor = json::json_object_get(*o, "anchor");
      anchor != nullptr && anchor->is_string())
    s.anchored = anchor->as_string() == "fromBase";
  // Stored without a fallback, so an absent tempo stays distinct from any number.
  s.tempo_beats = fx_generator::json_object_number(*o, "tempoBeats");
  s.direction_degrees = number_or(*o, "directionDegrees", 0.0);
  s.lateral_amplitude = number_or(*o, "lateralAmplitude", 0.0);
  s.depth_amplitude = number_or(*o, "depthAmplitude", 0.0);
  s.audience_limit = number_or(*o, "audienceLimit", 45.0);
  s.lateral_x = number_or(*o, "lateralX", 1.0);
  s.lateral_z = number_or(*o, "lateralZ", 0.0);
  s.depth_x = number_or(*o, "depthX", 0.0);
  s.depth_z = number_or(*o, "depthZ", 1.0);
  return s;
}

FxPoint2 fx_mover_anchor_offset(FxMoverShape shape) noexcept {
  const auto i = static_cast<std::size_t>(shape);
  return i < kAnchors.size() ? kAnchors[i] : FxPoint2{};
}

FxPoint2 fx_mover_shape_point(FxMoverShape shape, double phase, double second) noexcept {
  const double u = fx_wrap(phase);
  const double t = kTwoPi * u;
  switch (shape) {
    case FxMoverShape::Ellipse: return {std::cos(t), 0.5 * std::sin(t)};
    case FxMoverShape::Line: return {std::sin(t), 0.0};
    case FxMoverShape::Figure8: return {std::sin(t), std::sin(2.0 * t)};
    case FxMoverShape::Square: {
      const double q = 4.0 * u;
      // Each quarter of the cycle walks one side, starting at corner (-1, -1). Phase 0.125 gives q
      // = 0.5 and the point (0, -1).
      if (q < 1.0) return {2.0 * q - 1.0, -1.0};
      if (q < 2.0) return {1.0, 2.0 * (q - 1.0) - 1.0};
      if (q < 3.0) return {1.0 - 2.0 * (q - 2.0), 1.0};
      return {-1.0, 1.0 - 2.0 * (q - 3.0)};
    }
    // Triangle wave with constant speed: -1 at phase 0, 0 at 0.25, 1 at 0.5, then back.
    case FxMoverShape::Sweep: return {4.0 * std::fabs(u - std::floor(u + 0.5)) - 1.0, 0.0};
    // The y value depends only on `second`, running from -1 at 0 to 1 at 1, and stays fixed
    // through the cycle.
    case FxMoverShape::Fan: return {std::sin(t), 2.0 * second - 1.0};
    case FxMoverShape::Ballyhoo:
      return {0.75 * std::sin(t) + 0.25 * std::sin(3.0 * t),
              0.75 * std::sin(2.0 * t + kPi / 3.0) + 0.25 * std::cos(5.0 * t)};
    case FxMoverShape::Drift:
      return {
          0.6 * std::sin(t + 0.3) + 0.25 * std::sin(2.0 * t + 1.7) + 0.15 * std::sin(3.0 * t + 4.1),
          0.55 * std::sin(t + 2.2) + 0.3 * std::sin(2.0 * t + 0.4) +
              0.15 * std::sin(4.0 * t + 3.3)};
    // An unknown shape draws a circle here, whereas fx_mover_figure_offset replaces it with a line
    // before calling.
    case FxMoverShape::Circle:
    case FxMoverShape::Unknown:
    default: return {std::cos(t), std::sin(t)};
  }
}

FxPoint2 fx_mover_shape_position(const FxShapeMovement& m, double phase, double place, bool mirror,
                                 bool special, std::int64_t count) noexcept {
  // A lone fixture has no neighbours to spread against, so it gets a moving figure of eight in
  // place of Fan and no fan offset below.
  const bool single_fan = special && count < 2;
  FxPoint2 hg;
  if (m.shape == FxMoverShape::Fan && single_fan) {
    const double t = kTwoPi * fx_wrap(phase);
    hg = {std::sin(t), 0.5 * std::sin(2.0 * t)};
  } else {
    hg = fx_mover_shape_point(m.shape, phase, place);
  }
  // Mirroring and scaling come before rotation. Rotating first would stretch the turned figure
  // along the wrong axes when the amplitudes differ.
  FxPoint2 r{(mirror ? -hg.x : hg.x) * m.x_amplitude, hg.y * m.y_amplitude};
  const double rho = finite_or_zero(m.rotation);
  // Rotation is given in turns, so 0.25 is 90 degrees.
  if (rho != 0.0) r = rotate(r, kTwoPi * rho);
  // A NaN fan value does not equal zero and passes this test; the final return drops it per axis.
  if (m.fan_x == 0.0 && m.fan_y == 0.0) return r;
  double v = 0.0;
  if (!single_fan) {
    double c = 1.0;
    const double d = fx_clamp(m.breathing_depth, 0.0, 1.0);
    if (std::isfinite(m.breathing_depth) && d != 0.0) {
      // Breathing narrows the fan most at phase 0 and leaves it full at 0.5. Place 0.75, depth 1
      // and phase 0.25 give c = 0.5 and v = 0.25. A non-finite phase uses the narrowest width.
      const double e = std::isfinite(phase) ? 0.5 + 0.5 * std::cos(kTwoPi * fx_wrap(phase)) : 1.0;
      c = 1.0 - d * e;
    }
    v = (2.0 * fx_clamp(finite_or_zero(place), 0.0, 1.0) - 1.0) * c;
  }
  return {std::isfinite(m.fan_x) ? r.x + m.fan_x * v : r.x,
          std::isfinite(m.fan_y) ? r.y + m.fan_y * v : r.y};
}

// Returns a fan position from -1 to 1 together with the time to use. Without breathing the time
// comes back unchanged; with it, the motion moves into the position and a finite time is replaced
// by the constant 0.5. Place 1 with depth 1 gives 0 at time 0 and 1 at time 0.5.
std::pair<double, double> fx_mover_fan_breathe(double place, double time, double depth) noexcept {
  const double w = 2.0 * fx_clamp(finite_or_zero(place), 0.0, 1.0) - 1.0;
  const double k = fx_clamp(depth, 0.0, 1.0);
  if (!std::isfinite(depth) || k == 0.0) return {w, time};
  if (!std::isfinite(time)) return {w * (1.0 - k), time};
  return {w * (1.0 - k * (0.5 + 0.5 * std::cos(kTwoPi * fx_wrap(time)))), 0.5};
}

// Gives the figure in stage degrees as lateral and depth. The sign of `side` tells the halves
// apart, with a tolerance of 1e-9 so that rounding noise counts as the centre.
FxPoint2 fx_mover_figure_offset(const FxMoverSpec& spec, double side, double phase) noexcept {
  const bool positive = side > 1e-9;
  // Half a cycle of delay applies to the positive half only; the centre stays with the negative
  // half.
  const double g = finite_or_zero(phase) + (spec.phase_opposed_halves && positive ? 0.5 : 0.0);
  const double f = fx_wrap(g);
  const double lateral = finite_or_zero(spec.lateral_amplitude);
  const double depth = finite_or_zero(spec.depth_amplitude);
  // Breathing replaces the figure altogether: fixtures move outward in proportion to `side`, from
  // 0 at phase 0 to lateral * side at 0.5. It returns before the rotation, so direction has no
  // effect on it.
  if (spec.breathing)
    return {(1.0 - std::cos(kTwoPi * f)) * lateral *
                (std::isfinite(side) ? fx_clamp(side, -1.0, 1.0) : 0.0) * 0.5,
            0.0};
  const FxMoverShape figure =
      spec.figure == FxMoverShape::Unknown ? FxMoverShape::Line : spec.figure;
  FxPoint2 ed;
  if (spec.anchored && figure == FxMoverShape::Line) {
    ed = {(std::sin(kTwoPi * fx_wrap(f - 0.25)) + 1.0) / 2.0, 0.0};
  } else if (spec.anchored && figure == FxMoverShape::Sweep) {
    const double u = fx_wrap(f);
    ed = {(4.0 * std::fabs(u - std::floor(u + 0.5)) - 1.0 + 1.0) / 2.0, 0.0};
  } else {
    ed = fx_mover_shape_point(figure, f, 0.0);
    // Other anchored figures are moved so that phase 0 falls on the base aim.
    if (spec.anchored) {
      const FxPoint2 a = fx_mover_anchor_offset(figure);
      ed = {ed.x - a.x, ed.y - a.y};
    }
  }
  double factor = ed.x;
  // Only the lateral part is opposed, and before rotation, so depth motion stays common to both
  // halves. A centre fixture, or one with a NaN side, gets no lateral part.
  if (spec.halves_opposed) factor = ed.x * (positive ? -1.0 : side < -1e-9 ? 1.0 : 0.0);
  const double dir = finite_or_zero(spec.direction_degrees) * kDegToRad;
  return rotate({lateral * factor, depth * ed.y}, dir);
}

// Solves a direction for pan and tilt in degrees. Pan is measured from `reference` and may lie
// beyond one turn to stay near `previous`. A zero or non-finite vector returns with `present`
// false.
FxPanTilt fx_mover_pan_tilt_from_vector(const FxVec3& v, double reference, double sign,
                                        double tilt_offset, bool invert, double previous,
                                        bool prefer, double preference) noexcept {
  const double r = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(r > 1e-12) || !std::isfinite(r)) return {false, 0.0, 0.0, r};
  const double u = std::hypot(v.x, v.z) / r;
  // Hung fixtures measure tilt from straight down, matching the -1 height that stage_direction
  // gives them.
  double c = v.y / r;
  if (invert) c = -c;
  const double t_rad = std::atan2(u, c);
  const double t = t_rad * kRadToDeg;
  FxPanTilt out{true, previous, -tilt_offset, t_rad};
  // Along the vertical axis pan is undefined, so the previous pan is kept rather than jumping to
  // an arbitrary angle.
  if (u > 1e-9) {
    const double p = std::atan2(v.x / r, -v.z / r) * kRadToDeg;
    const double pan1 = nearest_turn((p - reference) * sign, previous);
    const double pan2 = nearest_turn((p + 180.0 - reference) * sign, previous);
    // Two poses reach the same direction: one pan and tilt, or the pan half a turn on with the
    // tilt negated. A preferred tilt more than 0.5 degrees off the axis decides by its sign.
    // Otherwise the shorter pan move wins: with candidates 90 and 270 and previous 200, the second
    // is 70 away against 110. Ties within 1e-9 keep the first, which avoids flicker.
    bool second = false;
    if (prefer && std::isfinite(preference) && std::fabs(tilt_offset + preference) > 0.5)
      second = !(tilt_offset + preference > 0.0);
    else
      second = std::fabs(pan1 - previous) - std::fabs(pan2 - previous) > 1e-9;
    out.pan = second ? pan2 : pan1;
    out.tilt = second ? -t - tilt_offset : t - tilt_offset;
  }
  return out;
}

std::optional<std::pair<double, double>> fx_mover_world_evaluate(const FxMoverSpec& spec,
                                                                 const FxMoverFixture& e,
                                                                 double pan, double tilt,
                                                                 double x) noexcept {
  // The pan and tilt ranges only decide whether the fixture is usable; the returned offsets are
  // not clamped to them.
  const bool usable =
      std::isfinite(e.heading) && std::isfinite(e.tilt_offset) && std::isfinite(e.pan_zero) &&
      std::isfinite(e.tilt_zero) && std::isfinite(e.pan_min) && std::isfinite(e.pan_max) &&
      std::isfinite(e.tilt_min) && std::isfinite(e.tilt_max) && std::isfinite(e.rank) &&
      e.pan_min < e.pan_max && e.tilt_min < e.tilt_max && std::isfinite(pan) && std::isfinite(tilt);
  if (!usable) return std::nullopt;

  // Base aim and its stage angles.
  const double dp = pan - e.pan_zero;
  const double dt = tilt - e.tilt_zero;
  const double phi = (e.pan_sign * dp + e.heading) * kDegToRad;
  const double tau = (dt + e.tilt_offset) * kDegToRad;
  const FxVec3 dir{-std::sin(tau) * std::cos(phi), std::cos(tau), std::sin(tau) * std::sin(phi)};
  const double base_lateral =
      std::atan2(dir.x * spec.lateral_x + dir.z * spec.lateral_z, std::cos(tau)) * kRadToDeg;
  const double base_depth =
      std::atan2(dir.x * spec.depth_x + dir.z * spec.depth_z, std::cos(tau)) * kRadToDeg;

  // Stage point: along the stops when the sequence gives one pair per stop.
  const bool stop_path = spec.sequence && e.stops && !spec.sequence->empty() &&
                         spec.sequence->size() == e.stops->size();
  FxPoint2 stage{base_lateral, base_depth};
  std::size_t from = 0;
  std::size_t to = 0;
  double fraction = 0.0;
  if (stop_path) {
    const std::vector<std::pair<double, double>>& seq = *spec.sequence;
    const std::size_t n = seq.size();
    // Ping-pong appends the inner stops in reverse without repeating either end. Four stops are
    // visited as 0, 1, 2, 3, 2, 1, so len is 6. Fewer than three stops have no inner ones to add.
    const std::size_t len = n + (spec.ping_pong && n >= 3 ? n - 2 : 0);
    const auto at = [n](std::size_t k) { return k < n ? k : n - 2 - (k - n); };
    double total = 0.0;
    for (std::size_t k = 0; k < len; ++k)
      total += clean_time(seq[at(k)].first) + clean_time(seq[at(k)].second);
    from = to = at(0);
    // With no usable duration or a single stop, the fixture rests at the first stop.
    if (total > 0.0 && len > 1) {
      double time = fx_wrap(x) * total;
      for (std::size_t k = 0; k < len; ++k) {
        const double tr = clean_time(seq[at(k)].first);
        const double h = clean_time(seq[at(k)].second);
        // Each step is its transition followed by its hold, and step 0 arrives from the last step
        // to close the loop. Three ping-pong stops with 1 and 1 each total 8; phase 0.3125 is time
        // 2.5, halfway from stop 0 to stop 1. A zero transition never enters this branch, so the
        // division below is sound.
        if (time < tr) {
          from = at(k == 0 ? len - 1 : k - 1);
          to = at(k);
          // Cosine easing starts and ends each transition at zero speed.
          fraction = (1.0 - std::cos(kPi * time / tr)) / 2.0;
          break;
        }
        time -= tr;
        if (time < h) {
          from = to = at(k);
          break;
        }
        time -= h;
        if (k + 1 == len) from = to = at(0);
      }
    }
    const auto& stops = *e.stops;
    stage = {stops[from].first + fraction * (stops[to].first - stops[from].first),
             stops[from].second + fraction * (stops[to].second - stops[from].second)};
  } else if (!(std::fabs(base_lateral) < 85.0) || !(std::fabs(base_depth) < 85.0)) {
    // Without stops the figure is added to the base angles, which lose meaning near the horizon.
    // The negated tests catch NaN as well.
    return std::nullopt;
  }

  const FxPoint2 figure = fx_mover_figure_offset(spec, e.rank, x);

  bool prefer = true;
  const double direction = spec.direction_degrees;
  // Purely lateral motion with almost no depth passes close to the vertical. Holding the tilt sign
  // there would force half a turn of pan, so the preference is dropped and tilt may cross zero. A
  // base depth, or any stop's depth, of at least 1 degree keeps it.
  if ((spec.depth_amplitude == 0.0 || spec.breathing) &&
      (!std::isfinite(direction) || std::fabs(std::sin(direction * kDegToRad)) < 1e-6)) {
    if (!stop_path) {
      prefer = std::fabs(base_depth) >= 1.0;
    } else {
      prefer = false;
      for (const auto& s : *e.stops)
        if (std::fabs(s.second) >= 1.0) prefer = true;
    }
  }

  // Continuity pan: the stops' own pans, blended as the stage point is.
  double continuity = dp;
  if (stop_path) {
    double previous = dp;
    double pan_from = 0.0;
    double pan_to = 0.0;
    bool ok = true;
    // Every stop is solved in order, not just the two in use, so the chain of turns is the same at
    // any phase. Pans 170 and -170 become 170 and 190, and blend through 180. One unusable stop
    // falls back to the base pan.
    for (std::size_t i = 0; ok && i < e.stops->size(); ++i) {
      const auto [lateral, depth] = (*e.stops)[i];
      if (!std::isfinite(lateral) || !std::isfinite(depth) || std::fabs(lateral) >= 89.9 ||
          std::fabs(depth) >= 89.9) {
        ok = false;
        break;
      }
      const auto d = stage_direction(spec, e.hung, lateral, depth);
      if (!d) {
        ok = false;
        break;
      }
      const FxPanTilt pt = fx_mover_pan_tilt_from_vector(*d, e.heading, e.pan_sign, e.tilt_offset,
                                                         e.hung, previous, prefer, dt);
      if (!pt.present) {
        ok = false;
        break;
      }
      previous = pt.pan;
      if (i == from) pan_from = pt.pan;
      if (i == to) pan_to = pt.pan;
    }
    if (ok) continuity = pan_from + fraction * (pan_to - pan_from);
  }

  double lambda = stage.x + figure.x;
  double delta = stage.y + figure.y;
  if (!std::isfinite(lambda) || !std::isfinite(delta)) return std::nullopt;
  lambda = fx_clamp(lambda, -80.0, 80.0);
  // The audience limit caps positive depth only and cannot exceed 80, so 120 acts as 80. A
  // non-finite limit becomes 45, the parser's default.
  const double limit =
      std::isfinite(spec.audience_limit) ? std::fmin(spec.audience_limit, 80.0) : 45.0;
  delta = fx_clamp(delta, -80.0, limit);
  if (std::fabs(lambda) >= 89.9 || std::fabs(delta) >= 89.9) return std::nullopt;

  const auto d = stage_direction(spec, e.hung, lambda, delta);
  if (!d) return std::nullopt;
  const FxPanTilt pt = fx_mover_pan_tilt_from_vector(*d, e.heading, e.pan_sign, e.tilt_offset,
                                                     e.hung, continuity, prefer, dt);
  if (!pt.present) return std::nullopt;
  // The result is relative to the base aim, so the caller adds it to the pan and tilt it passed
  // in.
  const double pan_offset = pt.pan - dp;
  const double tilt_offset = pt.tilt - dt;
  if (!std::isfinite(pan_offset) || !std::isfinite(tilt_offset)) return std::nullopt;
  return std::pair{pan_offset, tilt_offset};
}

}  // namespace vntcore::fx_mover
