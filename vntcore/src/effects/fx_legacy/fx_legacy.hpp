// Effects saved in the older effect model (a kind such as Pulse, Chase or
// Fire, an optional generator case, keyframe tracks, envelopes and flat
// tuning numbers): the reader of their "state" object and the per-fixture
// shapes evaluated from it. The shapes write unit values (0 to 1) for the
// twelve legacy parameter codes through a parameter view that the program
// driving them provides.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fx_math/curves.hpp"
#include "json/json.hpp"

namespace vntcore::fx_legacy {

using fx_math::FxCurveHandles;

// Legacy parameter codes, in the channel order of the shapes.
enum FxLegacyCode : std::uint8_t {
  kCodeIntensity,
  kCodeRed,
  kCodeGreen,
  kCodeBlue,
  kCodeWhite,
  kCodeAmber,
  kCodeStrobe,
  kCodeHue,
  kCodePan,
  kCodeTilt,
  kCodeZoom,
  kCodeFocus,
};
inline constexpr std::size_t kFxLegacyCodes = 12;

// The curve code of a keyframe channel that names no curve.
inline constexpr std::uint8_t kFxLegacyDefaultCurve = 10;

// "intensity" 0 ... "focus" 11; anything else 12.
std::uint8_t fx_legacy_parameter_code(std::string_view name) noexcept;

// "figure8" 1, "line" 2, "fan" 3, "ballyhoo" 4; any other word or no text 0.
std::uint8_t fx_legacy_mover_shape_code(std::optional<std::string_view> word) noexcept;

// One channel of a keyframe: its value, curve code (1 ease in ... 8 hold,
// 9 custom handles, 10 default), handles and whether it follows the
// fixture's base value.
struct FxLegacyChannelKey {
  std::optional<double> value;
  std::uint8_t easing = kFxLegacyDefaultCurve;
  FxCurveHandles handles;
  bool background = false;
};

struct FxLegacyKeyframe {
  double time = 0.0;
  std::array<FxLegacyChannelKey, kFxLegacyCodes> channels{};
};

// A point of an integer envelope: time and value in hundredths, the curve
// handles of the segments leaving and reaching it, and whether the segment
// leaving it holds.
struct FxIntegerKeyframe {
  std::int64_t time = 0;
  std::int64_t value = 0;
  double out_weight = 1.0 / 3.0;
  double out_height = 0.0;
  double in_weight = 1.0 / 3.0;
  double in_height = 0.0;
  bool hold_leaving = false;
  bool color = false;
};
using FxEnvelopePoint = FxIntegerKeyframe;

// "kind" words "Pulse" 0 ... "Mover" 11.
enum class FxLegacyKind : std::uint8_t {
  Pulse,
  Strobe,
  Chase,
  Sparkle,
  Random,
  Storm,
  Fire,
  ColorLoop,
  Rainbow,
  Keyframes,
  CopCar,
  Mover,
};

// The "generator" case: 0 none, 1 chase, 2 stochastic, 3 copcar, 4 mover.
struct FxLegacyGenerator {
  std::uint8_t code = 0;
  std::uint8_t sub = 0;  // mover shape code, stochastic kind or copcar split flag
  bool interp = false;   // stochastic interpolation
  std::int64_t heads = 0;
  double spread = 0.0;
  double tail = 0.0;
};

// One point of a keyframe track.
struct FxTrackPoint {
  double position = 0.0;
  double value = 0.0;
  std::uint64_t keyframe = 0;
};

struct FxLegacyProfile {
  std::vector<FxEnvelopePoint> keyframes;
  std::vector<FxLegacyKeyframe> keyframe_records;
  std::array<std::vector<FxTrackPoint>, kFxLegacyCodes> tracks;
  std::optional<std::vector<FxEnvelopePoint>> curve_envelope;
  FxLegacyGenerator generator;

  double phase_spread = 1.0;
  std::int64_t chase_heads = 1;
  double chase_spread = 1.0;
  double chase_dwell = 0.0;
  std::int64_t grid_columns = 0;
  std::int64_t subgroup_count = 1;
  double random_phase = 0.0;
  double random_value = 0.0;
  double chase_fade = 0.6;
  double chase_size = 0.0;
  double chase_slope = 0.25;
  double chase_crossfade = 0.5;
  std::int64_t chase_repeat = 1;
  double attack_seconds = 0.0;
  double release_seconds = 0.0;
  double strobe_cycles = 12.0;
  double strobe_duty = 0.5;
  double strobe_random = 0.0;
  double fire_vivacity = 0.0;
  double fire_density = 1.0;
  double fire_hue_low = 0.02;
  double fire_hue_high = 0.12;
  double copcar_speed = 0.0;
  double copcar_duty = 1.0;
  double mover_rate = 1.0;
  double mover_pan_size = 0.4;
  double mover_tilt_size = 0.25;
  double mover_pan_centre = 0.5;
  double mover_tilt_centre = 0.5;
  double mover_zoom_size = 0.0;
  double mover_zoom_centre = 0.5;
  double mover_spread_deg = 0.0;
  double mover_transition = 0.0;
  double mover_accel = 0.0;
  std::uint8_t mover_link_mode = 0;  // 1 "panTiltSync", 2 "invertedTilt"
  double mover_focus_size = 0.0;
  double mover_focus_centre = 0.5;
  double pulse_delay = 0.0;
  double hue_low = 0.0;
  double hue_high = 1.0;
  double intensity_floor = 0.0;
  double intensity_ceil = 1.0;
  double per_cell_random = 0.0;
  std::int64_t schema_version = 1;

  bool double_chase = false;
  bool copcar_split = false;
  bool mover_guard_home = true;
  bool mover_mirror = false;
  bool mover_in_chase = false;
  bool random_interp = false;
  bool storm_interp = false;
  std::uint8_t chase_axis = 0;   // 1 "horizontal", 2 "vertical", 3 "diagonal"
  std::uint8_t mover_shape = 0;  // fx_legacy_mover_shape_code
  FxLegacyKind kind = FxLegacyKind::Pulse;
};

// The JSON readers the profile reader borrows from the program that embeds
// it: numbers (any kind, and the texts "nan", "inf", "-inf"), integral
// values (integers, or finite doubles truncated), and the keyframe and
// envelope-point collectors. Each gives nothing for a value it refuses.
struct FxLegacyReaders {
  std::optional<double> (*number)(const json::JsonValue&);
  std::optional<std::int64_t> (*integral)(const json::JsonValue&);
  std::optional<FxLegacyKeyframe> (*keyframe)(const json::JsonValue&);
  std::optional<FxEnvelopePoint> (*point)(const json::JsonValue&);
};

// Reads a legacy "state" object; nothing when it is not an object, names no
// kind, or holds an unreadable generator, keyframe or keyframe list.
std::optional<FxLegacyProfile> fx_legacy_profile_read(const json::JsonValue& state,
                                                      const FxLegacyReaders& readers);

// The envelope of "keyframes" or "curveEnvelope": nothing when absent, not an
// array, or holding a refused point.
std::optional<std::vector<FxEnvelopePoint>> fx_legacy_envelope_read(const json::JsonValue* value,
                                                                    const FxLegacyReaders& readers);

// What the shapes see of one fixture's parameters, by legacy code.
class FxFixtureParams {
 public:
  virtual ~FxFixtureParams() = default;
  // Whether the fixture has the code's parameter.
  virtual bool fx_params_has(std::uint8_t code) = 0;
  // The base value as a fraction of the parameter's range; 0 without one.
  virtual double fx_params_unit_value(std::uint8_t code) = 0;
  // The base value itself; 0 when there is none.
  virtual double fx_params_raw_value(std::uint8_t code) = 0;
  // Scales a unit value into the parameter and records it; nothing happens
  // when the fixture lacks the parameter.
  virtual void fx_params_set_unit_value(std::uint8_t code, double value) = 0;
};

// Evaluates the shape of fixture `index` of `count` at a phase (cycles) and
// writes its values through the view. `easing` and `handles` are the
// program's curve (code 10 for none).
void fx_legacy_evaluate_shape(const FxLegacyProfile& profile, std::uint32_t index,
                              std::uint32_t count, double phase, double cycle_seconds,
                              std::uint8_t easing, const FxCurveHandles& handles,
                              FxFixtureParams& view);

// The value of a code's keyframe track at a phase; nothing without points.
std::optional<double> fx_legacy_track_value(const FxLegacyProfile& profile, std::uint8_t code,
                                            double phase, FxFixtureParams& view);

// An envelope (hundredths) at x with a curve code for its segments.
double fx_legacy_envelope_value(std::span<const FxEnvelopePoint> points, double x,
                                std::uint8_t curve);

// Bisection (24 halvings) for the parameter t in [0, 1] where the cubic
// Bezier with controls a, b, c, d reaches the target.
double fx_bezier_solve(double a, double b, double c, double d, double target) noexcept;

// A curve code at x in [0, 1]: code 10 is smoothstep (or x itself when not
// smooth); 9 uses the handles; the rest the named curves.
double fx_legacy_curve_eval(double x, std::uint8_t code, const FxCurveHandles& handles,
                            bool smooth) noexcept;

}  // namespace vntcore::fx_legacy
