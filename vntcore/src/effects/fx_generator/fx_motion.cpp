// The chase and fader-wave families, and the movement that the mover family
// runs and the chase and copcar families finish with: the movement plan and
// the mover world, both writing pan, tilt, zoom and focus as offsets to the
// source's lower-base values.
#include <algorithm>
#include <cmath>

#include "ffi_guard/fault.hpp"
#include "fx_generator/fx_evaluate.hpp"
#include "fx_generator/fx_families.hpp"
#include "fx_math/chase.hpp"
#include "fx_math/fader_wave.hpp"
#include "fx_math/numeric.hpp"
#include "fx_mover/fx_mover_shapes.hpp"

namespace vntcore::fx_generator {

using fx_math::fx_clamp;
using fx_math::fx_wrap;

namespace {

// Null when the fixture has no such parameter. Callers either test for that or go through
// range_of, which accepts it.
const FxParameterSpec* record(const FxSourceFrame& f, std::size_t standard) {
  return fx_fixture_parameter(f.fixture, f.g.standard_parameters[standard]);
}

// upper - lower when positive and finite, else 1 (also without a record).
double range_of(const FxParameterSpec* r) {
  if (r == nullptr) return 1.0;
  const double span = r->upper - r->lower;
  return span > 0.0 && std::isfinite(span) ? span : 1.0;
}

// The first excluded zone holding v moves it to its nearer edge (a tie to
// the upper edge); later zones are not consulted.
double zone_snap(const FxParameterSpec& r, double v) {
  // Both edges count as inside. For a zone 100..200, 140 goes to 100 while 150 and 160 go to 200.
  // NaN fails both comparisons and comes back unchanged.
  for (const auto& [a, b] : r.excluded_zones) {
    if (a <= v && v <= b) return std::fabs(v - a) < std::fabs(v - b) ? a : b;
  }
  return v;
}

// The true flag marks the value as a change from the lower base, so callers pass differences here
// and never a target position.
void relative(FxSourceFrame& f, std::size_t standard, double value) {
  fx_intention_upsert(f.list, {f.g.standard_parameters[standard], true, value});
}

// The false flag marks a value that stands by itself, as for wheel stops and the prism.
void absolute(FxSourceFrame& f, std::size_t standard, double value) {
  fx_intention_upsert(f.list, {f.g.standard_parameters[standard], false, value});
}

// A parameter without a lower-base value counts as 0, so an offset from it equals the target
// itself.
double lower_base(const FxSourceFrame& f, std::size_t standard) {
  return fx_lower_base_value(f.g, f.input.lower_base, f.s, f.g.standard_parameters[standard])
      .value_or(0.0);
}

// One axis of the movement plan: the figure's offset scaled by the record's
// range, added to the base, kept in the record's bounds, its zones and the
// plan's window; the intention is the change from the base.
double plan_axis(const FxSourceFrame& f, const FxMovementPlan& plan, std::size_t standard,
                 double offset, const std::optional<FxBounds>& window) {
  const FxParameterSpec* r = record(f, standard);
  const double base = lower_base(f, standard);
  // With a 0..540 record, base 270 and offset 0.25 this gives 0.25 * 540 + 270 = 405, returned as
  // 135. From base 500 the sum 635 is held at 540 and only 40 is returned.
  double a = offset * range_of(r) + base;
  if (r != nullptr) {
    a = fx_clamp(a, r->lower, r->upper);
    if (plan.keep_out_of_zones) a = zone_snap(*r, a);
  }
  // An empty or inverted window is ignored, so fx_clamp below gets ordered limits.
  if (window && window->upper > window->lower) {
    double lo = window->lower;
    double hi = window->upper;
    // A window lying within 0..1 (with 0.01 of tolerance) on a record wider than 2 is read as
    // fractions of that record: 0.25..0.75 on 0..540 becomes 135..405. Narrower records take the
    // window as it is, since there 0..1 can be real units.
    if (hi <= 1.01 && lo >= -0.01 && r != nullptr && r->upper - r->lower > 2.0) {
      const double span = r->upper - r->lower;
      lo = r->lower + lo * span;
      hi = r->lower + hi * span;
    }
    a = fx_clamp(a, lo, hi);
  }
  return a - base;
}

// A wheel stepped through its stops over the cycle.
void wheel_steps(FxSourceFrame& f, const FxMovementPlan& plan, std::size_t standard, double m) {
  const FxParameterSpec* r = record(f, standard);
  if (r == nullptr || !r->discrete_stops || r->discrete_stops->empty()) return;
  const std::vector<double>& stops = *r->discrete_stops;
  const auto count = static_cast<std::int64_t>(stops.size());
  // Without a positive step count every stop gets one step, up to the limit of 64 steps.
  std::int64_t n = plan.step_count >= 1 ? plan.step_count : count;
  n = std::min<std::int64_t>(n, 64);
  // The wrapped cycle is cut into n equal parts. With n = 4, m = 0.26 gives floor(1.04) = 1, the
  // second stop, even if the wheel has eight.
  std::int64_t i = fx_math::fx_saturating_i64(std::floor(static_cast<double>(n) * fx_wrap(m)));
  // Keeps the last step when the product reaches n itself.
  i = std::min(i, n - 1);
  // i is mostly below the stop count, where the remainder is i itself.
  const double value = stops[static_cast<std::size_t>(i >= 0 && i < count ? i : i % count)];
  // A stop that is not finite writes nothing, which leaves the wheel without an intention from
  // this step.
  if (!std::isfinite(value)) return;
  absolute(f, standard, fx_clamp(value, 0.0, 255.0));
}

}  // namespace

// Needs g.movement to be set. The phase is first distorted by the wobble, then eased into m, and m
// alone drives the figure, zoom, focus, wheels and prism, so they all stay in step with each
// other.
void fx_mover_plan_evaluate(FxSourceFrame& f, double x) {
  const FxGenerator& g = f.g;
  VNT_CHECK(g.movement.has_value(), "plan des lyres");
  const FxMovementPlan& plan = *g.movement;

  // Without wobble the distortion is nothing and its sine is not needed.
  const double y = plan.wobble != 0.0
                       ? fx_wrap(x - std::sin(fx_math::kTwoPi * x) * plan.wobble / fx_math::kTwoPi)
                       : fx_wrap(x);
  // Blends the plain phase with its smoothed form: smoothing 0 leaves y as it is, 1 takes
  // fx_smooth entirely, and values outside 0..1 are clamped.
  const double m =
      y + fx_clamp(plan.smoothing, 0.0, 1.0) * (fx_math::fx_smooth(fx_clamp(y, 0.0, 1.0)) - y);

  const std::int64_t group = g.source_group[f.s];
  // Odd groups run the figure mirrored: where group 0 gets a pan change of 135, group 1 gets -135.
  const bool mirrored = plan.mirror_odd_groups && group % 2 == 1;
  const fx_mover::FxPoint2 pos = fx_mover::fx_mover_shape_position(
      plan.shape, m, g.spread_fraction[f.s], mirrored, true, g.phase_groups);

  // The plan's offset is added before plan_axis scales by the range, so it is a fraction of the
  // travel: 0.1 on a 540 record shifts pan by 54.
  relative(f, kFxStdPan, plan_axis(f, plan, kFxStdPan, pos.x + plan.pan_offset, plan.pan_window));
  relative(f, kFxStdTilt,
           plan_axis(f, plan, kFxStdTilt, pos.y + plan.tilt_offset, plan.tilt_window));

  const double wave = std::sin(fx_math::kTwoPi * m);
  // A base of 0.5 centres the swing on the source's own value, because the result is written as a
  // change. With amplitude 0.2 and m = 0.25 the sine is 1 and zoom is 0.2.
  double zoom = plan.zoom_base - 0.5 + wave * plan.zoom_amplitude;
  double focus = plan.focus_base - 0.5 + wave * plan.focus_amplitude;
  // Turns the fractions into record units, so 0.2 on a 0..100 zoom becomes 20. With scaling off,
  // 0.2 itself is written.
  if (plan.scale_auxiliaries) {
    zoom *= range_of(record(f, kFxStdZoom));
    focus *= range_of(record(f, kFxStdFocus));
  }
  relative(f, kFxStdZoom, zoom);
  relative(f, kFxStdFocus, focus);

  if (plan.color_wheel_steps) wheel_steps(f, plan, kFxStdColorWheel, m);
  if (plan.gobo_steps) wheel_steps(f, plan, kFxStdGobo, m);
  if (plan.prism_flash) {
    const FxParameterSpec* r = record(f, kFxStdPrism);
    if (r != nullptr && r->discrete_stops && !r->discrete_stops->empty()) {
      double s = r->discrete_stops->front();
      if (std::isfinite(s)) {
        // The duty limits leave room in the cycle for both prism states; a duty that is not finite
        // counts as one half.
        const double duty =
            std::isfinite(plan.prism_duty) ? fx_clamp(plan.prism_duty, 0.05, 0.95) : 0.5;
        // The first stop shows while the wrapped m is below the duty, then the lower bound. With
        // duty 0.3, stop 50 and lower bound 3, m = 0.1 gives 50 and m = 0.5 gives 3. If m is not
        // finite the stop stays.
        if (std::isfinite(m) && fx_wrap(m) >= duty) s = std::isfinite(r->lower) ? r->lower : 0.0;
        absolute(f, kFxStdPrism, s);
      }
    }
  }
}

// Converts the current pan and tilt to the units of the fixture's ranges, asks the world for the
// change at phase x, and converts that change back to record units. Both axes are read before
// either is written.
void fx_mover_shapes_evaluate(FxSourceFrame& f, const FxMoverWorld& world,
                              const FxMoverFixture& fixture, double x) {
  const FxGenerator& g = f.g;
  const bool guard = fx_value_flag(g, "homeGuard");

  // lo and hi are the fixture's range in world units, while current stays in the record's own
  // units; world_units tells whether the two scales agree.
  struct Axis {
    const FxParameterSpec* r;
    bool world_units;
    double lo, hi, current;
  };
  const auto axis = [&](std::size_t standard, double lo, double hi, double home) {
    Axis a{record(f, standard), true, lo, hi, 0.0};
    if (a.r != nullptr) {
      const bool matches = std::fabs(a.r->lower - lo) <= 1e-6 && std::fabs(a.r->upper - hi) <= 1e-6;
      const bool unit = std::fabs(a.r->lower) <= 1e-9 && std::fabs(a.r->upper - 1.0) <= 1e-9;
      // Only a 0..1 record whose fixture range is not itself 0..1 counts as normalised. A 0..540
      // record against a -270..270 range is still taken as world units.
      a.world_units = matches || !unit;
    }
    // A missing or NaN current value stands at home (world units) or mid-way.
    const auto v = fx_lower_base_raw(g, f.input.lower_base, f.s, g.standard_parameters[standard]);
    a.current = v && !std::isnan(*v) ? *v : a.world_units ? home : 0.5;
    return a;
  };
  const Axis pan = axis(kFxStdPan, fixture.pan_min, fixture.pan_max, fixture.pan_zero);
  const Axis tilt = axis(kFxStdTilt, fixture.tilt_min, fixture.tilt_max, fixture.tilt_zero);
  const auto world_value = [](const Axis& a) {
    // A normalised 0.5 on a -270..270 range becomes -270 + 540 * 0.5 = 0.
    return a.world_units ? a.current : a.lo + (a.hi - a.lo) * a.current;
  };

  const auto aim = fx_mover::fx_mover_world_evaluate(world.spec, fixture, world_value(pan),
                                                     world_value(tilt), x);
  // Without an aim neither axis is written, so pan and tilt get no intention from this call.
  if (!aim) return;
  const auto write = [&](std::size_t standard, const Axis& a, double change) {
    if (a.r == nullptr) return;
    // A change of 90 on a normalised axis spanning 540 adds 90 / 540, about 0.167, to the current
    // value.
    double v = (a.world_units ? change : change / (a.hi - a.lo)) + a.current;
    v = fx_clamp(v, a.r->lower, a.r->upper);
    if (guard) v = zone_snap(*a.r, v);
    // The difference is taken after the limits and zones, so it holds just the part of the move
    // that they allow.
    relative(f, standard, v - a.current);
  };
  write(kFxStdPan, pan, aim->first);
  write(kFxStdTilt, tilt, aim->second);
}

void fx_family_mover(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  const std::optional<std::uint64_t>& entry = g.mover_entry[f.s];
  // Both the world and an entry for this source are needed. A source without an entry falls
  // through to the movement plan, which must then exist.
  if (g.mover_world && entry) {
    VNT_CHECK(*entry < g.mover_world->fixtures.size(), "entrée de lyre hors du monde");
    fx_mover_shapes_evaluate(f, *g.mover_world,
                             g.mover_world->fixtures[static_cast<std::size_t>(*entry)], f.phase);
    return;
  }
  fx_mover_plan_evaluate(f, f.phase);
}

void fx_family_chase(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  VNT_CHECK(g.chase.has_value(), "plan du chenillard");
  const FxChasePlan& c = *g.chase;
  const double n = c.stretch_copy;
  const double spatial = g.has_gradient_positions ? 0.0 : g.spatial_offset[f.s];
  // When the cycle is divided, the spatial, random and phase offsets shrink with it: a phase
  // offset of 0.25 with n = 2 moves the chase by 0.125. Otherwise f.chain is used as it is.
  double x =
      n > 1.0 ? fx_wrap(f.base + (spatial + (g.random_phase[f.s] + g.phase_offset)) / n) : f.chain;
  // Direction 2 runs there and back within one cycle, so 0.25 and 0.75 both give 0.5. Direction 1
  // runs backwards, turning 0.1 into 0.9.
  if (c.direction == 2)
    x = x < 0.5 ? 2.0 * x : 2.0 * (1.0 - x);
  else if (c.direction == 1)
    x = fx_wrap(1.0 - x);
  // With spatial offsets the sources are told apart by phase instead of by step, so they all share
  // position 0.
  const std::int64_t position = g.has_spatial_offsets ? 0 : c.step_index[f.s];
  // The start is added after the direction is applied, so reversing or folding the chase does not
  // alter it.
  const double s = fx_wrap(x + c.start);
  const double level = fx_math::fx_chase_level_at(c.level_setup, position, s);
  fx_intention_upsert(f.list,
                      {g.standard_parameters[kFxStdIntensity], false, fx_clamp(level, 0.0, 1.0)});
  // The movement follows f.phase and not x, so the chase's direction, start and division leave it
  // alone.
  if (g.movement) fx_mover_plan_evaluate(f, f.phase);
}

void fx_family_fader_wave(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  VNT_CHECK(g.fader_wave.has_value(), "plan de l'onde");
  const fx_math::FxFaderPlan& plan = *g.fader_wave;
  // The wave runs on top of this base and on f.elapsed, not on the cycle's phase.
  const double b =
      fx_lower_base_value(g, f.input.lower_base, f.s, plan.target_parameter).value_or(0.0);
  const FxParameterSpec* r =
      plan.normalize != 0 ? fx_fixture_parameter(f.fixture, plan.normalize_parameter) : nullptr;
  // Scaling needs finite, ordered bounds, which also keeps the span below from being zero. A
  // record of exactly 0..1 needs no scaling.
  const bool scaled = r != nullptr && std::isfinite(r->lower) && std::isfinite(r->upper) &&
                      r->lower < r->upper && !(r->lower == 0.0 && r->upper == 1.0);
  const bool present = f.input.humanization_present;
  const double h = f.input.humanization;
  double value = 0.0;
  if (scaled) {
    const double span = r->upper - r->lower;
    // The base enters the wave as a fraction and the result is scaled back: 127.5 in 0..255 is
    // seen as 0.5, and an unchanged 0.5 returns to 127.5.
    value = r->lower +
            span * fx_math::fx_fader_wave_eval(plan, (b - r->lower) / span, f.elapsed, present, h);
  } else {
    value = fx_math::fx_fader_wave_eval(plan, b, f.elapsed, present, h);
  }
  fx_intention_upsert(f.list, {plan.target_parameter, false, value});
}

}  // namespace vntcore::fx_generator
