/*
 * Turns a loosely typed map of named values into the typed records that effect evaluation runs on.
 * The fader wave and the movement go through two stages: a reader resolves keys, fallbacks and
 * ranges into a settings record, then a compile step copies that record into a plan without seeing
 * the map again. The chase does both in one pass, because its step indices depend on group,
 * arrangement and cycle inputs as well as on the map. No state is kept between calls, so the same
 * inputs can be read again at any time.
 */
#include "fx_generator/fx_settings.hpp"

#include <cmath>
#include <limits>

#include "fx_generator/fx_palette.hpp"
#include "fx_math/curves.hpp"
#include "fx_math/fader_wave.hpp"
#include "fx_math/numeric.hpp"
#include "fx_math/random.hpp"

namespace vntcore::fx_generator {

namespace {

// Null stands both for a name that is not in the map and for a value that get does not deliver as
// a T, so callers treat the two cases alike and keep their fallback.
template <class T>
const T* entry(const FxParamMap& values, std::string_view name) {
  const FxParamValue* v = fx_values_get(values, name);
  return v != nullptr ? v->get<T>() : nullptr;
}

std::int64_t integer_or(const FxParamMap& values, std::string_view name, std::int64_t fallback) {
  const std::int64_t* v = entry<std::int64_t>(values, name);
  return v != nullptr ? *v : fallback;
}

// An empty optional compares unequal to every literal, so a missing word and an unknown one both
// end at 0, the sine.
std::uint8_t wave_shape_code(std::optional<std::string_view> word) {
  if (word == "triangle") return 1;
  if (word == "rampUp") return 2;
  if (word == "rampDown") return 3;
  if (word == "square") return 4;
  return 0;
}

// A fraction of the cycle: 0 for a negative, NaN or infinite value, at most 1.
double cycle_fraction(double v) { return fx_math::fx_out01(v); }

}  // namespace

FxFaderWaveSettings fx_fader_wave_settings_read(const FxParamMap& values,
                                                std::span<const std::string> parameters,
                                                std::uint32_t intensity, std::uint32_t pan,
                                                std::uint32_t tilt, std::uint32_t strobe) {
  // Starts from the member defaults of the record, which double as the fallbacks for the numeric
  // keys below.
  FxFaderWaveSettings s;
  const std::optional<std::string_view> target = fx_values_choice(values, "fw.target");
  const bool* has_tangent = entry<bool>(values, "fw.hasTangent");
  s.has_tangent = has_tangent != nullptr && *has_tangent;
  // The handle keys are consulted only under the flag. With it set, a missing width falls back to
  // one third instead of the member default 0; without it all four handle values stay 0.
  if (s.has_tangent) {
    s.tan_out_w = fx_values_number_or(values, "fw.tanOutW", 1.0 / 3.0);
    s.tan_out_h = fx_values_number_or(values, "fw.tanOutH", 0.0);
    s.tan_in_w = fx_values_number_or(values, "fw.tanInW", 1.0 / 3.0);
    s.tan_in_h = fx_values_number_or(values, "fw.tanInH", 0.0);
  }
  // A missing word keeps the default code and an unrecognised one is set to 0, which is the same
  // code.
  if (const auto type = fx_values_choice(values, "fw.type")) {
    const auto code = fx_math::fx_fader_wave_type_from_name(*type);
    s.type = code ? static_cast<std::uint8_t>(*code) : 0;
  }
  // The field's current value is passed as the fallback, so each default lives only in the struct:
  // without "fw.depth" the depth stays 0.6. Values are taken as they come, with no range check
  // here.
  const auto number = [&](std::string_view key, double& field) {
    field = fx_values_number_or(values, key, field);
  };
  number("fw.rate", s.rate);
  number("fw.depth", s.depth);
  number("fw.phase", s.phase);
  s.interp = fx_values_flag(values, "fw.interp");
  // Code 2 is both the member default and the result for an unknown word, so the two must be
  // changed together.
  if (const auto curve = fx_values_choice(values, "fw.curve")) {
    const auto code = fx_math::fx_fader_wave_curve_from_name(*curve);
    s.curve = code ? static_cast<std::uint8_t>(*code) : 2;
  }
  number("fw.pulseDelay", s.pulse_delay);
  number("fw.fireVivacity", s.fire_vivacity);
  number("fw.fireDensity", s.fire_density);
  number("fw.fireHueLow", s.fire_hue_low);
  number("fw.fireHueHigh", s.fire_hue_high);
  number("fw.copcarSpeed", s.copcar_speed);
  number("fw.copcarDuty", s.copcar_duty);
  s.copcar_split = fx_values_flag(values, "fw.copcarSplit");
  number("fw.chaseHeads", s.chase_heads);
  number("fw.chaseSpread", s.chase_spread);
  number("fw.chaseTail", s.chase_tail);
  number("fw.chaseFade", s.chase_fade);
  number("fw.chaseSize", s.chase_size);
  number("fw.chaseDwell", s.chase_dwell);
  number("fw.strobeCycles", s.strobe_cycles);
  number("fw.strobeDuty", s.strobe_duty);
  number("fw.strobeRandom", s.strobe_random);
  number("fw.floor", s.floor);
  number("fw.ceil", s.ceil);
  s.invert = fx_values_flag(values, "fw.invert");
  number("fw.bias", s.bias);
  s.wave_shape = wave_shape_code(fx_values_choice(values, "fw.waveShape"));
  number("fw.symmetry", s.symmetry);
  number("fw.fireFloor", s.fire_floor);
  number("fw.fireCeil", s.fire_ceil);
  number("fw.copcarRandom", s.copcar_random);
  number("fw.chaseSlope", s.chase_slope);
  number("fw.stormDensity", s.storm_density);
  number("fw.stormBase", s.storm_base);
  number("fw.stormRange", s.storm_range);
  number("fw.sparkleCycles", s.sparkle_cycles);
  number("fw.sparkleDuty", s.sparkle_duty);
  number("fw.sparkleRandom", s.sparkle_random);
  number("fw.randomHold", s.random_hold);
  number("fw.randomSmooth", s.random_smooth);
  s.chase_double = fx_values_flag(values, "fw.chaseDouble");
  number("fw.humanizePhase", s.humanize_phase);
  number("fw.humanizeLevel", s.humanize_level);
  number("fw.fireSmooth", s.fire_smooth);

  // Without a target word the lookup is for "intensity". A word that is given but not in the table
  // leaves found unset, and fx_fader_plan_compile then yields no plan. The table must be sorted
  // for the search.
  const FxSortedFind found = fx_sorted_ids_find(parameters, target.value_or("intensity"));
  s.target_found = found.found;
  s.target_index = found.index;
  // Any word other than pan, tilt and strobe selects the intensity slot, so slot and index can
  // differ: the index follows the word itself, the slot one of the four fixed parameters.
  if (target == "pan")
    s.target_slot = pan;
  else if (target == "tilt")
    s.target_slot = tilt;
  else if (target == "strobe")
    s.target_slot = strobe;
  else
    s.target_slot = intensity;
  return s;
}

// Maps the settings names onto those of the wave evaluation, value for value. An empty result
// means there is nothing to drive, so callers have to test it before using the plan.
std::optional<fx_math::FxFaderPlan> fx_fader_plan_compile(const FxFaderWaveSettings& s) {
  if (!s.target_found) return std::nullopt;
  fx_math::FxFaderPlan p;
  p.handles.present = s.has_tangent;
  if (s.has_tangent) {
    p.handles.first_x = s.tan_out_w;
    p.handles.first_y = s.tan_out_h;
    p.handles.second_x_back = s.tan_in_w;
    p.handles.second_y_offset = s.tan_in_h;
  }
  p.speed = s.rate;
  p.mix = s.depth;
  p.phase_offset = s.phase;
  p.pulse_gap = s.pulse_delay;
  p.crackle_divisions = s.fire_vivacity;
  p.crackle_density = s.fire_density;
  p.crackle_size_low = s.fire_hue_low;
  p.crackle_size_high = s.fire_hue_high;
  p.copcar_repeats = s.copcar_speed;
  p.copcar_duty = s.copcar_duty;
  p.chase_count = s.chase_heads;
  p.chase_width = s.chase_spread;
  p.chase_tail = s.chase_tail;
  p.chase_head = s.chase_size;
  p.chase_gap = s.chase_dwell;
  p.flash_rate = s.strobe_cycles;
  p.flash_duty = s.strobe_duty;
  p.flash_dropout = s.strobe_random;
  p.range_low = s.floor;
  p.range_high = s.ceil;
  p.level_offset = s.bias;
  p.duty = s.symmetry;
  p.crackle_low = s.fire_floor;
  p.crackle_high = s.fire_ceil;
  p.copcar_dropout = s.copcar_random;
  p.chase_extra = s.chase_slope;
  p.storm_density = s.storm_density;
  p.storm_level = s.storm_base;
  p.storm_level_range = s.storm_range;
  p.gate_rate = s.sparkle_cycles;
  p.gate_duty = s.sparkle_duty;
  p.gate_dropout = s.sparkle_random;
  p.random_hold = s.random_hold;
  p.random_linearity = s.random_smooth;
  p.humanize_phase = s.humanize_phase;
  p.humanize_level = s.humanize_level;
  p.softness = s.fire_smooth;
  p.soft_edges = s.interp;
  p.invert = s.invert;
  p.chase_shift = s.chase_double ? 1 : 0;
  p.sine_type = s.wave_shape;
  // The casts reverse those in fx_fader_wave_settings_read, which stores only codes from the name
  // lookups or the defaults 0 and 2. A settings record filled in any other way must keep to valid
  // codes too.
  p.wave_type = static_cast<fx_math::FxFaderWaveType>(s.type);
  p.curve = static_cast<fx_math::FxFaderWaveCurve>(s.curve);
  p.target_parameter = s.target_index;
  // The target is rescaled by its own bounds: the slot the word selects
  // differs from the target only for parameters other than pan, tilt,
  // strobe and intensity, whose values the intensity bounds do not describe.
  p.normalize = 1;
  p.normalize_parameter = s.target_index;
  return p;
}

// Gives every source a step by sending its index through a fixed chain: manual group, arrangement,
// clamp, pixel order, grouping, random order. Each stage works on the output of the one before, so
// changing their order changes the chase.
FxChasePlan fx_chase_plan_read(const FxParamMap& values, const FxChaseInputs& in) {
  FxChasePlan p;
  const bool manual = in.manual != nullptr;
  // Manual groups already say which sources belong together, so grouping is switched off for them.
  // Otherwise the divisor is at least 1, which keeps the division in the loop defined.
  const std::int64_t divisor = manual ? 1 : std::max<std::int64_t>(in.grouping, 1);
  // The random order permutes steps, not sources, so its size is the number of cells after
  // grouping. The span is the number of positions before grouping.
  const std::int64_t order_size = manual ? in.manual->group_count : in.cells;
  const std::int64_t span = manual ? in.manual->group_count : in.sources;

  const double order_random = fx_values_number_or(values, "orderRandom", 0.0);
  const auto order = fx_math::fx_random_order(order_size, order_random, in.seed);
  const std::optional<std::string_view> pixel_order = fx_values_choice(values, "pixelOrder");

  // At least 1, so that the clamp to 0..h-1 below keeps a valid range even when there are no
  // positions.
  const std::int64_t h = std::max<std::int64_t>(span, 1);
  // A negative count would turn into a huge size in the cast, hence the floor at 0; the loop then
  // adds nothing.
  p.step_index.reserve(static_cast<std::size_t>(std::max<std::int64_t>(in.sources, 0)));
  for (std::int64_t i = 0; i < in.sources; ++i) {
    const auto at = static_cast<std::size_t>(i);
    std::int64_t f = i;
    if (manual) {
      // A source the group list does not reach counts as unlisted: after
      // every listed group.
      f = at < in.manual->group_of.size() ? in.manual->group_of[at] : in.manual->group_count;
    }
    // The sign is tested before the cast, since a negative index would become a huge unsigned one.
    // An index outside the arrangement passes through unchanged.
    if (in.arrangement_order != nullptr && f >= 0 &&
        static_cast<std::size_t>(f) < in.arrangement_order->size())
      f = (*in.arrangement_order)[static_cast<std::size_t>(f)];
    // The reordering formulas below hold only for 0..h-1; an index past the end lands on the last
    // position.
    f = std::clamp<std::int64_t>(f, 0, h - 1);
    // The rank of the position among those of its own parity.
    const std::int64_t t = f / 2;
    const bool odd = f % 2 != 0;
    // Evenness is meant for positions counted from 1, so "Evens First" puts the odd zero-based
    // indices in front. With h = 5, indices 1 and 3 go to 0 and 1, and 0, 2, 4 go to 2, 3, 4.
    // "Odds First" sends 0, 2, 4 to 0, 1, 2 and 1, 3 to 3, 4. The halves round down in one case
    // and up in the other so that no two positions collide when h is odd.
    if (pixel_order == "Evens First")
      f = odd ? t : h / 2 + t;
    else if (pixel_order == "Odds First")
      f = odd ? (h + 1) / 2 + t : t;
    else if (pixel_order == "Reverse")
      f = h - 1 - f;
    // Grouping comes after the reordering, so it bundles neighbours of the new sequence: with h =
    // 4, "Reverse" and a divisor of 2, source 0 goes to 3 and then to step 1.
    f /= divisor;
    if (order && f >= 0 && static_cast<std::size_t>(f) < order->size())
      f = static_cast<std::int64_t>((*order)[static_cast<std::size_t>(f)]);
    p.step_index.push_back(f);
  }

  // Rounded up so that a partly filled last group still gets a step: 10 sources in groups of 4
  // make 3 steps. An empty span is raised to 1 step.
  const double steps = std::ceil(static_cast<double>(span) / static_cast<double>(divisor));
  p.steps = std::max<std::int64_t>(fx_math::fx_saturating_i64(steps), 1);
  p.repeat = std::clamp<std::int64_t>(integer_or(values, "repeatCount", 1), 1, 16);
  const double gap = fx_cycle_gap_seconds(values);
  const double c = in.cycle_seconds;
  // The gap is taken out of the cycle, and the stretch is the factor by which the rest must be
  // sped up: a 2 s cycle with a 0.5 s gap gives 2 / 1.5, about 1.33. Requiring c > gap keeps the
  // divisor positive; a gap as long as the cycle leaves the stretch at 1.
  if (gap > 0.0 && std::isfinite(c) && c > gap)
    p.stretch = fx_math::fx_clamp(c / (c - gap), 1.0, 10001.0);
  p.stretch_copy = p.stretch;

  const std::optional<std::string_view> axis = fx_values_choice(values, "axis");
  if (axis == "Rows" || axis == "Columns" || axis == "Diagonal") {
    p.axis = axis == "Rows" ? 1 : axis == "Columns" ? 2 : 3;
    // The narrowest square grid that holds all positions: 10 positions give a width of 4. The
    // minimum is 2, even for a single position.
    const double width = std::ceil(std::sqrt(static_cast<double>(h)));
    p.grid_width = std::max<std::int64_t>(fx_math::fx_saturating_i64(width), 2);
  }
  // Spatial offsets take precedence over the axis word, so this has to come after the grid is set
  // up.
  if (in.spatial_offsets) {
    p.axis = 0;
    p.grid_width = 0;
  }

  // The moving part of the cycle, 1.5 s in the example above. The floor of 0.05 s keeps the
  // divisions below away from zero.
  double effective = p.stretch > 1.0 ? c - gap : c;
  effective = std::isnan(effective) ? 0.05 : std::fmax(effective, 0.05);
  const double dwell = fx_values_number_or(values, "dwellSeconds", 0.0) / effective;
  p.dwell = (std::isnan(dwell) || dwell < 0.0) ? 0.0 : std::fmin(dwell, 0.95);
  const auto repeat = static_cast<double>(p.repeat);
  // Multiplying by the repeats measures the time against one repeat instead of the whole moving
  // part: 0.15 s with 2 repeats over 1.5 s gives 0.2.
  p.attack = cycle_fraction(fx_values_number_or(values, "attackSeconds", 0.0) * repeat / effective);
  p.release =
      cycle_fraction(fx_values_number_or(values, "releaseSeconds", 0.0) * repeat / effective);
  // Needs the final stretch, so it must stay below the gap handling.
  p.start = fx_values_number_or(values, "startPosition", 0.0) / p.stretch;

  p.group_count = manual ? 1 : std::max<std::int64_t>(in.group_count, 1);
  const std::optional<std::string_view> edge = fx_values_choice(values, "edgeShape");
  // A missing or unknown word gives 0.5, halfway between the hard and the soft edge.
  p.edge = edge == "Hard" ? 0.0 : edge == "Soft" ? 1.0 : 0.5;
  p.head_width = fx_values_number_or(values, "headWidth", 0.1);
  p.crossfade_in = fx_values_number_or(values, "crossfade", 0.5);
  p.crossfade_out = fx_values_number_or(values, "crossfade", 0.5);
  const std::optional<std::string_view> direction = fx_values_choice(values, "direction");
  p.direction = direction == "Reverse" ? 1 : direction == "Bounce" ? 2 : 0;
  p.head_count = std::max<std::int64_t>(integer_or(values, "headCount", 1), 1);
  p.propagation_delay = fx_values_number_or(values, "propagationDelay", 1.0);
  p.tail_span = fx_values_number_or(values, "tailSpan", 0.0);
  p.double_chase = fx_values_flag(values, "doubleChase");

  // The level record, field for field in storage order: the edge shape
  // mixes the cosine fade, the head width lengthens it, the two crossfades
  // widen it and blend in the second fade, the repeats step the sequence,
  // attack and release light ahead of and behind the head, and the stretch
  // divides the cycle. Nothing of the plan glides the head between steps.
  fx_math::FxChaseSettings& l = p.level;
  l.hold = p.dwell;
  l.grid_width = p.grid_width;
  l.groups = p.group_count;
  l.fade_mix = p.edge;
  l.tail = p.head_width;
  l.edge = p.crossfade_in;
  l.second_tail = p.crossfade_out;
  l.smoothing = 0.0;
  // These steps are the repeats; the number of chase steps goes to fx_chase_setup separately.
  l.steps = p.repeat;
  l.lead = p.attack;
  l.lag = p.release;
  l.divisions = p.stretch;
  l.grid_mode = p.axis;
  l.doubled = p.double_chase;
  // The set-up is computed from the finished level record, so it comes last. A later change to the
  // plan's fields would reach neither the level nor its set-up.
  p.level_setup =
      fx_math::fx_chase_setup(p.steps, p.head_count, p.propagation_delay, p.tail_span, p.level);
  return p;
}

FxMovementSettings fx_movement_settings_read(const FxParamMap& values, double cycle_seconds) {
  FxMovementSettings m;
  // Bounds need the flag and at least one of the two keys. An axis whose value cannot be read as
  // FxBounds stays without a window while the other one still applies.
  if (fx_values_flag(values, "movementBoundsEnforced") &&
      (fx_values_has(values, "panBounds") || fx_values_has(values, "tiltBounds"))) {
    FxMovementBounds b;
    if (const FxBounds* pan = entry<FxBounds>(values, "panBounds")) b.pan = *pan;
    if (const FxBounds* tilt = entry<FxBounds>(values, "tiltBounds")) b.tilt = *tilt;
    m.bounds = b;
  }
  // The common size serves only as the fallback of each axis: a size of 0.7 with a pan size of 0.2
  // gives pan 0.2 and tilt 0.7.
  const double size = fx_values_number_or(values, "movementSize", 0.4);
  m.pan_size = fx_values_number_or(values, "movementPanSize", size);
  m.tilt_size = fx_values_number_or(values, "movementTiltSize", size);
  m.rotation = fx_values_number_or(values, "movementRotationDegrees", 0.0) / 360.0;
  m.fan_pan = fx_values_number_or(values, "movementFanPan", 0.0);
  m.fan_tilt = fx_values_number_or(values, "movementFanTilt", 0.0);
  m.fan_breath = fx_values_number_or(values, "movementFanBreath", 0.0);

  using fx_mover::FxMoverShape;
  FxMoverShape shape =
      fx_mover::fx_mover_shape_from_text(fx_values_choice(values, "movementFigure"));
  // The figure key wins. The shape key is tried when the figure is missing or not recognised, and
  // a circle is used when neither names a known shape.
  if (shape == FxMoverShape::Unknown)
    shape = fx_mover::fx_mover_shape_from_text(fx_values_choice(values, "movementShape"));
  m.shape = shape == FxMoverShape::Unknown ? FxMoverShape::Circle : shape;
  if (const FxPoint* centre = entry<FxPoint>(values, "movementCenter")) m.centre = *centre;

  const double seconds = fx_values_number_or(values, "movementTransitionSeconds", 0.0);
  // The floor of 0.001 s prevents a division by zero. A transition of 0.5 s in a 2 s cycle becomes
  // 0.25, and one longer than the cycle is capped at 1.
  const double cycle = std::isnan(cycle_seconds) ? 0.001 : std::fmax(cycle_seconds, 0.001);
  const double transition = (std::isnan(seconds) ? 0.0 : std::fmax(seconds, 0.0)) / cycle;
  m.transition = std::fmin(transition, 1.0);
  const double acceleration = fx_values_number_or(values, "acceleration", 0.0);
  m.acceleration = std::isnan(acceleration) ? 0.0 : fx_math::fx_clamp(acceleration, 0.0, 1.0);

  m.zoom_center = fx_values_number_or(values, "zoomCenter", 0.5);
  m.zoom_size = fx_values_number_or(values, "zoomSize", 0.0);
  m.focus_center = fx_values_number_or(values, "focusCenter", 0.5);
  m.focus_size = fx_values_number_or(values, "focusSize", 0.0);
  // Not clamped, because a count below 1 has its own meaning for the wheels, as the plan's
  // step_count notes.
  m.wheel_steps_per_cycle = integer_or(values, "wheelStepsPerCycle", 4);
  m.wheel_prism_duty = fx_values_number_or(values, "wheelPrismDuty", 0.5);
  m.mirror = fx_values_flag(values, "mirror");
  m.home_guard = fx_values_flag(values, "homeGuard");
  // Written only when the key holds a bool, so that the default of true survives a missing key.
  if (const bool* scaled = entry<bool>(values, "movementBeamScaled")) m.beam_scaled = *scaled;
  m.wheel_color_steps = fx_values_flag(values, "wheelColorSteps");
  m.wheel_gobo_steps = fx_values_flag(values, "wheelGoboSteps");
  m.wheel_prism_toggle = fx_values_flag(values, "wheelPrismToggle");
  return m;
}

// A pure copy: defaults and limits were settled in fx_movement_settings_read. Without bounds both
// windows stay empty.
FxMovementPlan fx_movement_plan_compile(const FxMovementSettings& m) {
  FxMovementPlan p;
  if (m.bounds) {
    p.pan_window = m.bounds->pan;
    p.tilt_window = m.bounds->tilt;
  }
  // The values are matched by position, and six of them are doubles, so a swapped pair would still
  // compile. Their order must follow the members of FxShapeMovement.
  p.shape = fx_mover::FxShapeMovement{m.pan_size, m.tilt_size,  m.rotation, m.fan_pan,
                                      m.fan_tilt, m.fan_breath, m.shape};
  p.pan_offset = m.centre.x;
  p.tilt_offset = m.centre.y;
  p.wobble = m.transition;
  p.smoothing = m.acceleration;
  p.zoom_base = m.zoom_center;
  p.zoom_amplitude = m.zoom_size;
  p.focus_base = m.focus_center;
  p.focus_amplitude = m.focus_size;
  p.step_count = m.wheel_steps_per_cycle;
  p.prism_duty = m.wheel_prism_duty;
  p.mirror_odd_groups = m.mirror;
  p.keep_out_of_zones = m.home_guard;
  p.scale_auxiliaries = m.beam_scaled;
  p.color_wheel_steps = m.wheel_color_steps;
  p.gobo_steps = m.wheel_gobo_steps;
  p.prism_flash = m.wheel_prism_toggle;
  return p;
}

std::vector<double> fx_movement_spread_phases_read(const FxParamMap& values, std::size_t sources,
                                                   const std::vector<double>* positions,
                                                   std::uint64_t seed) {
  std::vector<double> units;
  // Given positions replace the even spread and are used as they are; sources is then not
  // consulted, so the caller must supply one position per source.
  if (positions != nullptr) {
    units = *positions;
  } else {
    units.assign(sources, 0.0);
    // Spaces the sources evenly from 0 to 1: five of them get 0, 0.25, 0.5, 0.75 and 1. A single
    // source stays at 0, which avoids dividing by zero.
    if (sources >= 2)
      for (std::size_t i = 0; i < sources; ++i)
        units[i] = static_cast<double>(i) / static_cast<double>(sources - 1);
  }
  // The movement's own spread comes first, then the general phase spread, then none. The value is
  // in degrees and is passed on in turns, 180 becoming 0.5.
  const double degrees = fx_values_number_or(
      values, "movementSpreadDegrees", fx_values_number_or(values, "phaseSpreadDegrees", 0.0));
  const double offset = fx_values_number_or(values, "movementPhaseDegrees", 0.0) / 360.0;
  const fx_mover::FxSpreadMode mode =
      fx_mover::fx_spread_mode_from_text(fx_values_choice(values, "movementSpreadMode"));
  std::vector<double> phases = fx_mover::fx_mover_spread_phases(units, degrees / 360.0, mode, seed);
  // Shifts all sources alike after the spread, so their spacing is kept. The sum is not wrapped
  // here, so a phase may go past a full turn.
  if (offset != 0.0)
    for (double& p : phases) p += offset;
  return phases;
}

}  // namespace vntcore::fx_generator
