// Settings of the generator families read from the values map at compile
// time: the fader wave, the chase plan and the movement.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fx_generator/fx_fields.hpp"
#include "fx_generator/fx_values.hpp"
#include "fx_math/chase.hpp"
#include "fx_math/fader_wave.hpp"
#include "fx_mover/fx_mover_shapes.hpp"
#include "fx_mover/fx_mover_words.hpp"

namespace vntcore::fx_generator {

// The "fw." keys of a fader-wave generator.
struct FxFaderWaveSettings {
  bool has_tangent = false;
  double tan_out_w = 0.0;
  double tan_out_h = 0.0;
  double tan_in_w = 0.0;
  double tan_in_h = 0.0;
  double rate = 1.0;
  double depth = 0.6;
  double phase = 0.0;
  double pulse_delay = 0.0;
  double fire_vivacity = 0.0;
  double fire_density = 1.0;
  double fire_hue_low = 0.02;
  double fire_hue_high = 0.12;
  double copcar_speed = 0.0;
  double copcar_duty = 1.0;
  double chase_heads = 1.0;
  double chase_spread = 1.0;
  double chase_tail = 0.0;
  double chase_fade = 0.0;
  double chase_size = 0.0;
  double chase_dwell = 0.0;
  double strobe_cycles = 12.0;
  double strobe_duty = 0.5;
  double strobe_random = 0.0;
  double floor = 0.0;
  double ceil = 1.0;
  double bias = 0.0;
  double symmetry = 0.5;
  double fire_floor = 0.0;
  double fire_ceil = 1.0;
  double copcar_random = 0.0;
  double chase_slope = 0.0;
  double storm_density = 0.55;
  double storm_base = 0.6;
  double storm_range = 0.4;
  double sparkle_cycles = 24.0;
  double sparkle_duty = 0.3;
  double sparkle_random = 0.3;
  double random_hold = 0.0;
  double random_smooth = 1.0;
  double humanize_phase = 0.0;
  double humanize_level = 0.0;
  double fire_smooth = 0.6;
  bool interp = false;
  bool copcar_split = false;
  bool invert = false;
  bool chase_double = false;
  std::uint8_t wave_shape = 0;  // 0 sine, 1 triangle, 2 rampUp, 3 rampDown, 4 square
  std::uint8_t type = 0;        // FxFaderWaveType code
  std::uint8_t curve = 2;       // FxFaderWaveCurve code
  bool target_found = false;
  std::uint32_t target_index = 0;  // of the "fw.target" word (or "intensity") in the table
  std::uint32_t target_slot = 0;   // the pan, tilt, strobe or intensity index it selects
};

// Reads the fader-wave keys; the four indices are those of "intensity",
// "pan", "tilt" and "strobe" in the sorted parameter table.
FxFaderWaveSettings fx_fader_wave_settings_read(const FxParamMap& values,
                                                std::span<const std::string> parameters,
                                                std::uint32_t intensity, std::uint32_t pan,
                                                std::uint32_t tilt, std::uint32_t strobe);

// The fader-wave plan the evaluation runs: the wave fields of the settings,
// the target parameter and the bounds that normalise it (the target's own).
// Nothing when the target is not in the parameter table.
std::optional<fx_math::FxFaderPlan> fx_fader_plan_compile(const FxFaderWaveSettings& settings);

// The chase of a "chase" generator: each source's step and the chase's
// timing and shape.
struct FxChasePlan {
  std::vector<std::int64_t> step_index;  // one per source
  double dwell = 0.0;                    // fraction of the cycle, [0, 0.95]
  std::int64_t grid_width = 0;           // 0: no grid
  std::int64_t group_count = 1;
  double edge = 0.5;  // 0 hard, 1 soft
  double head_width = 0.1;
  double crossfade_in = 0.5;
  double crossfade_out = 0.5;
  std::int64_t repeat = 1;  // 1..16
  double attack = 0.0;      // fraction of the cycle, [0, 1]
  double release = 0.0;     // fraction of the cycle, [0, 1]
  double stretch = 1.0;     // 1..10001
  std::uint8_t axis = 0;    // 0 none, 1 rows, 2 columns, 3 diagonal
  bool double_chase = false;
  std::int64_t steps = 1;
  double start = 0.0;
  std::int64_t direction = 0;  // 0 forward, 1 reverse, 2 bounce
  std::int64_t head_count = 1;
  double propagation_delay = 1.0;
  double tail_span = 0.0;
  double stretch_copy = 1.0;

  // The record handed to the chase level, built from the fields above.
  fx_math::FxChaseSettings level;
  // The level's set-up over steps, head_count, propagation_delay, tail_span
  // and level, made with them.
  fx_math::FxChaseSetup level_setup;
};

// What the compiler hands to the chase reader.
struct FxChaseInputs {
  std::int64_t sources = 0;
  const FxManualGroups* manual = nullptr;  // none without manual groups
  std::int64_t grouping = 1;               // S, at least 1
  std::int64_t cells = 1;                  // max(ceil(n / S), 1)
  const std::vector<std::int64_t>* arrangement_order = nullptr;
  std::uint64_t seed = 0;
  double cycle_seconds = 0.0;
  bool spatial_offsets = false;
  std::int64_t group_count = 1;  // "groupCount", at least 1
};

FxChasePlan fx_chase_plan_read(const FxParamMap& values, const FxChaseInputs& in);

// The movement of a moving generator.
struct FxMovementBounds {
  std::optional<FxBounds> pan;
  std::optional<FxBounds> tilt;
};

struct FxMovementSettings {
  std::optional<FxMovementBounds> bounds;
  double pan_size = 0.4;
  double tilt_size = 0.4;
  double rotation = 0.0;  // turns
  double fan_pan = 0.0;
  double fan_tilt = 0.0;
  double fan_breath = 0.0;
  fx_mover::FxMoverShape shape = fx_mover::FxMoverShape::Circle;
  FxPoint centre;
  double transition = 0.0;    // fraction of the cycle, [0, 1]
  double acceleration = 0.0;  // [0, 1]
  double zoom_center = 0.5;
  double zoom_size = 0.0;
  double focus_center = 0.5;
  double focus_size = 0.0;
  std::int64_t wheel_steps_per_cycle = 4;
  double wheel_prism_duty = 0.5;
  bool mirror = false;
  bool home_guard = false;
  bool beam_scaled = true;
  bool wheel_color_steps = false;
  bool wheel_gobo_steps = false;
  bool wheel_prism_toggle = false;
};

FxMovementSettings fx_movement_settings_read(const FxParamMap& values, double cycle_seconds);

// The movement as the evaluation runs it: windows, the placed figure, its
// offsets and phase shaping, the auxiliary channels and the stepped wheels.
struct FxMovementPlan {
  std::optional<FxBounds> pan_window;
  std::optional<FxBounds> tilt_window;
  fx_mover::FxShapeMovement shape;
  double pan_offset = 0.0;
  double tilt_offset = 0.0;
  double wobble = 0.0;     // phase distortion
  double smoothing = 0.0;  // blend toward the smoothstep of the phase
  double zoom_base = 0.5;
  double zoom_amplitude = 0.0;
  double focus_base = 0.5;
  double focus_amplitude = 0.0;
  std::int64_t step_count = 4;  // wheel steps per cycle; below 1 the number of stops
  double prism_duty = 0.5;
  bool mirror_odd_groups = false;
  bool keep_out_of_zones = false;
  bool scale_auxiliaries = true;
  bool color_wheel_steps = false;
  bool gobo_steps = false;
  bool prism_flash = false;
};

FxMovementPlan fx_movement_plan_compile(const FxMovementSettings& settings);

// The movement phase of each of n sources; `positions` are the unit
// positions of manual or arranged groups, when there are any.
std::vector<double> fx_movement_spread_phases_read(const FxParamMap& values, std::size_t sources,
                                                   const std::vector<double>* positions,
                                                   std::uint64_t seed);

}  // namespace vntcore::fx_generator
