// Easing curves (a unit position to a unit progress), custom cubic Bezier
// curves with optional handles, and level stops: a level envelope over one
// cycle as sorted (position, level) points joined by curved segments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vntcore::fx_math {

// Curve of generator and step programs and of level-stop segments (u8 codes).
enum class FxCurve : std::uint8_t {
  Linear,      // "linear"
  EaseIn,      // "easeIn"
  EaseOut,     // "easeOut"
  EaseInOut,   // "easeInOut"
  ExpoIn,      // "expoIn"
  ExpoOut,     // "expoOut"
  Anticipate,  // "anticipate"
  Overshoot,   // "overshoot"
  Hold,        // "hold"
  Custom,      // "custom"
};

// Curve of the fader wave (u8 codes); adds a hard edge and a smoothstep.
enum class FxFaderWaveCurve : std::uint8_t {
  Sharp,       // "sharp"
  Linear,      // "linear"
  Smooth,      // "smooth"
  EaseIn,      // "easeIn"
  EaseOut,     // "easeOut"
  EaseInOut,   // "easeInOut"
  ExpoIn,      // "expoIn"
  ExpoOut,     // "expoOut"
  Anticipate,  // "anticipate"
  Overshoot,   // "overshoot"
  Custom,      // "custom"
};

// Handles of a custom curve. Without `present` the defaults are used and the
// four numbers are ignored.
struct FxCurveHandles {
  bool present = false;
  double first_x = 1.0 / 3.0;        // x of the first control point, [0, 1]
  double first_y = 0.0;              // y of the first control point, [-1, 2]
  double second_x_back = 1.0 / 3.0;  // second control point x = 1 - this, [0, 1]
  double second_y_offset = 0.0;      // second control point y = 1 + this, [-1, 1]
};

// One stop of a level envelope; `curve` shapes the segment from this stop to
// the next one.
struct FxLevelStop {
  FxCurveHandles handles;
  double position = 0.0;
  double level = 0.0;
  FxCurve curve = FxCurve::Linear;
};

// The ten curve words, case-sensitive; any other word gives nothing.
std::optional<FxCurve> fx_curve_from_name(std::string_view word) noexcept;

// The eleven fader-wave curve words, case-sensitive; any other word gives nothing.
std::optional<FxFaderWaveCurve> fx_fader_wave_curve_from_name(std::string_view word) noexcept;

// The cubic Bezier from (0, 0) to (1, 1) with the handles' control points.
double fx_custom_curve_eval(double x, const FxCurveHandles& handles) noexcept;

// A curve at x; x is used as given (no clamp).
double fx_curve_eval(double x, FxCurve curve, const FxCurveHandles& handles) noexcept;

// A fader-wave curve at x, with x first made 0 when not finite and clamped to [0, 1].
double fx_ease_shape(FxFaderWaveCurve curve, double x, const FxCurveHandles& handles) noexcept;

// start until position passes threshold, then eased from start toward end over
// the rest of the unit range.
double fx_ease_past_threshold(FxFaderWaveCurve curve, double start, double end, double position,
                              double threshold, const FxCurveHandles& handles) noexcept;

// The stops with finite position and level, stably sorted by position (-0 before +0).
std::vector<FxLevelStop> fx_stops_normalize(std::span<const FxLevelStop> stops);

// The envelope of sorted stops at x (wrapped into one cycle), in [0, 1].
double fx_stops_sample(std::span<const FxLevelStop> stops, double x) noexcept;

}  // namespace vntcore::fx_math
