// The gradient of a colour-cycle generator: its selection read from the
// generator JSON, the fixtures' places along it from their plan points, and
// the colour at a phase.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fx_generator/fx_values.hpp"
#include "json/json.hpp"

namespace vntcore::fx_generator {

// Wrap modes of a gradient phase.
inline constexpr std::uint8_t kFxGradientLoop = 0;
inline constexpr std::uint8_t kFxGradientMirror = 1;
inline constexpr std::uint8_t kFxGradientCut = 2;

struct FxGradientSelection {
  std::vector<FxGradientStop> stops;  // normalised: sorted, at least two
  std::string layout = "Selection";
  double softness = 1.0;  // [0, 1]
  double repeats = 1.0;
  double hue_degrees = 0.0;
  bool still = false;
  std::uint8_t wrap = kFxGradientLoop;
  std::uint8_t path = 0;  // fade path: 0 RGB, 1 short hue, 2 long hue, 3 xy, 4 OKLab
};

// The "gradient" object; nothing when it is not a non-empty object, has no
// "stops" array, an empty one, or a stop that is not five numbers.
std::optional<FxGradientSelection> fx_gradient_selection_read(const json::JsonValue& value);

// Plan points: fixture id -> (x, y).
using FxPlanPoints = FxNameMap<std::pair<double, double>>;

// One place along the gradient per fixture from its plan point, by layout;
// nothing for "Selection", fewer than two usable points, or points that all
// but coincide.
std::optional<std::vector<double>> fx_gradient_plan_positions(std::span<const std::string> ids,
                                                              const FxPlanPoints& points,
                                                              std::string_view layout);

// What sampling needs of a gradient.
struct FxGradientSampler {
  bool fixed_transition = false;  // transition mode 1
  double transition_width = 0.0;
  std::span<const FxGradientStop> stops;  // sorted by position
  double softness = 1.0;
  std::uint8_t wrap = kFxGradientLoop;
  std::uint8_t path = 0;
};

struct FxGradientSegment {
  std::size_t from = 0;
  std::size_t to = 0;
  double fraction = 0.0;  // shaped by softness or the fixed transition
};

// The segment of the stops that holds x (x inside the stops' range).
FxGradientSegment fx_gradient_segment_at(const FxGradientSampler& g, double x);

// The colour at a phase; black for a gradient without stops.
ColorRgb fx_gradient_sample_color(const FxGradientSampler& g, double phase);

}  // namespace vntcore::fx_generator
