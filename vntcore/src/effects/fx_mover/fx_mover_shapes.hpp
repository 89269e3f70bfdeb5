// Moving-head geometry shared by the generator programs and the batch
// kernels: the movement settings of a mover world, the unit figures,
// how a figure is placed for one source, the figure of a source in the stage
// plane, the conversion of a direction into pan and tilt with continuity, and
// the aim of one mover-world fixture.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fx_generator/fx_mover_fixture.hpp"
#include "fx_mover/fx_mover_words.hpp"
#include "json/json.hpp"

namespace vntcore::fx_mover {

using fx_generator::FxMoverFixture;

// The movement settings of a mover world ("moverWorld").
struct FxMoverSpec {
  std::optional<double> tempo_beats;    // "tempoBeats"
  std::vector<FxMoverFixture> entries;  // "entries"
  // "sequence": (transition, hold) per stop; absent when not an array of objects.
  std::optional<std::vector<std::pair<double, double>>> sequence;
  double direction_degrees = 0.0;  // "directionDegrees"
  double lateral_amplitude = 0.0;  // "lateralAmplitude"
  double depth_amplitude = 0.0;    // "depthAmplitude"
  double audience_limit = 45.0;    // "audienceLimit", degrees
  double lateral_x = 1.0;          // "lateralX"
  double lateral_z = 0.0;          // "lateralZ"
  double depth_x = 0.0;            // "depthX"
  double depth_z = 1.0;            // "depthZ"
  bool breathing = false;
  bool halves_opposed = false;
  bool anchored = false;  // "anchor" is "fromBase"
  bool phase_opposed_halves = false;
  bool ping_pong = false;
  FxMoverShape figure = FxMoverShape::Line;  // "figure", exact words
};

// Nothing when the value is not an object.
std::optional<FxMoverSpec> fx_mover_spec_parse(const json::JsonValue& value);

// A figure placed for one source: amplitudes, rotation (turns), fan amounts
// and breathing depth.
struct FxShapeMovement {
  double x_amplitude = 0.0;
  double y_amplitude = 0.0;
  double rotation = 0.0;
  double fan_x = 0.0;
  double fan_y = 0.0;
  double breathing_depth = 0.0;
  FxMoverShape shape = FxMoverShape::Circle;
};

struct FxPoint2 {
  double x = 0.0;
  double y = 0.0;
};

// The unit figure's point at phase 0 for shapes 0..8 (subtracted when a
// figure is anchored at its base); zero for any other code.
FxPoint2 fx_mover_anchor_offset(FxMoverShape shape) noexcept;

// The unit figure at a phase; `second` is the fan's spread place.
FxPoint2 fx_mover_shape_point(FxMoverShape shape, double phase, double second) noexcept;

// A source's offset on a placed figure; `place` is its spread place in
// [0, 1], `special` the fan special case for fewer than two groups.
FxPoint2 fx_mover_shape_position(const FxShapeMovement& m, double phase, double place, bool mirror,
                                 bool special, std::int64_t count) noexcept;

// The fan offset of a place, breathing with time by `depth`: (value, second).
std::pair<double, double> fx_mover_fan_breathe(double place, double time, double depth) noexcept;

// The figure of a source on `side` at a phase, in the stage plane:
// (lateral, depth) degrees.
FxPoint2 fx_mover_figure_offset(const FxMoverSpec& spec, double side, double phase) noexcept;

struct FxVec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct FxPanTilt {
  bool present = false;
  double pan = 0.0;    // degrees
  double tilt = 0.0;   // degrees
  double angle = 0.0;  // present: the tilt angle in radians; absent: the vector's length
};

// Pan and tilt of a direction for a fixture with a pan reference, sign and
// tilt offset (degrees); of the two aims the one nearer `previous` (or the
// preferred side) is taken.
FxPanTilt fx_mover_pan_tilt_from_vector(const FxVec3& v, double reference, double sign,
                                        double tilt_offset, bool invert, double previous,
                                        bool prefer, double preference) noexcept;

// The pan and tilt offsets (degrees) that aim one world fixture along the
// world's figure at phase x, from its base pan and tilt; nothing when the
// fixture cannot be aimed.
std::optional<std::pair<double, double>> fx_mover_world_evaluate(const FxMoverSpec& spec,
                                                                 const FxMoverFixture& entry,
                                                                 double pan, double tilt,
                                                                 double x) noexcept;

}  // namespace vntcore::fx_mover
