/*
 * Evaluates easing curves and level envelopes, and maps curve words to their codes. fx_ease_shape
 * cleans its input and hands most curves to fx_curve_eval, which takes x as it is and passes
 * custom curves to fx_custom_curve_eval. Envelopes take two calls in order: fx_stops_normalize
 * filters and sorts the stops, and fx_stops_sample relies on that order when it looks for the
 * segment around x. No state is kept between calls.
 */
#include "fx_math/curves.hpp"

#include <algorithm>
#include <cmath>

#include "fx_math/numeric.hpp"

namespace vntcore::fx_math {
namespace {

// The index of a word is cast straight to FxCurve, so the order here must match the enum.
constexpr std::string_view kCurveWords[] = {
    "linear",  "easeIn",     "easeOut",   "easeInOut", "expoIn",
    "expoOut", "anticipate", "overshoot", "hold",      "custom",
};

// Tied by index to FxFaderWaveCurve in the same way; the codes differ from those of FxCurve.
constexpr std::string_view kFaderWaveCurveWords[] = {
    "sharp",  "linear",  "smooth",     "easeIn",    "easeOut", "easeInOut",
    "expoIn", "expoOut", "anticipate", "overshoot", "custom",
};

// One axis of a cubic from 0 to 1; the caller uses it once for x and once for y at the same t.
double bezier(double t, double p1, double p2) noexcept {
  const double s = 1.0 - t;
  return t * t * t + 3.0 * s * t * t * p2 + 3.0 * s * s * t * p1;
}

}  // namespace

std::optional<FxCurve> fx_curve_from_name(std::string_view word) noexcept {
  for (std::size_t i = 0; i < std::size(kCurveWords); ++i)
    if (kCurveWords[i] == word) return static_cast<FxCurve>(i);
  return std::nullopt;
}

std::optional<FxFaderWaveCurve> fx_fader_wave_curve_from_name(std::string_view word) noexcept {
  for (std::size_t i = 0; i < std::size(kFaderWaveCurveWords); ++i)
    if (kFaderWaveCurveWords[i] == word) return static_cast<FxFaderWaveCurve>(i);
  return std::nullopt;
}

// Finds t for the given x by bisection, then reads y at that t. Keeping both control x values in
// [0, 1] makes x(t) never fall, which the search needs. After 14 halvings t is within 2^-15 of the
// root, so the ends come out close to 0 and 1 but not exact.
double fx_custom_curve_eval(double x, const FxCurveHandles& handles) noexcept {
  double x1 = 1.0 / 3.0, y1 = 0.0, x2 = 2.0 / 3.0, y2 = 1.0;
  if (handles.present) {
    x1 = fx_clamp(handles.first_x, 0.0, 1.0);
    y1 = fx_clamp(handles.first_y, -1.0, 2.0);
    x2 = 1.0 - fx_clamp(handles.second_x_back, 0.0, 1.0);
    y2 = 1.0 + fx_clamp(handles.second_y_offset, -1.0, 1.0);
  }
  double lo = 0.0, hi = 1.0;
  for (int step = 0; step < 14; ++step) {
    const double t = (lo + hi) * 0.5;
    if (bezier(t, x1, x2) < x)
      lo = t;
    else
      hi = t;
  }
  return bezier((lo + hi) * 0.5, y1, y2);
}

double fx_curve_eval(double x, FxCurve curve, const FxCurveHandles& handles) noexcept {
  switch (curve) {
    case FxCurve::Linear: return x;
    case FxCurve::EaseIn: return x * x;
    case FxCurve::EaseOut: return 1.0 - (1.0 - x) * (1.0 - x);
    case FxCurve::EaseInOut: {
      if (x < 0.5) return 2.0 * x * x;
      const double m = 2.0 - 2.0 * x;
      return 1.0 - 0.5 * m * m;
    }
    // The power alone would give 2^-10, about 0.001, at x = 0, so the end point is set exactly;
    // ExpoOut does the same at x = 1.
    case FxCurve::ExpoIn: return x == 0.0 ? 0.0 : std::pow(2.0, 10.0 * x - 10.0);
    case FxCurve::ExpoOut: return x == 1.0 ? 1.0 : 1.0 - std::pow(2.0, -10.0 * x);
    case FxCurve::Anticipate: return (2.70158 * x - 1.70158) * x * x;
    case FxCurve::Overshoot: {
      const double m = x - 1.0;
      return (m * m * m * 2.70158 + 1.0) + m * m * 1.70158;
    }
    case FxCurve::Hold: return x < 1.0 ? 0.0 : 1.0;
    case FxCurve::Custom: return fx_custom_curve_eval(x, handles);
  }
  // Reached only by a code outside the enum, which then acts as linear.
  return x;
}

double fx_ease_shape(FxFaderWaveCurve curve, double x, const FxCurveHandles& handles) noexcept {
  x = fx_unit(x, 0.0);
  switch (curve) {
    case FxFaderWaveCurve::Sharp: return x < 1.0 ? 0.0 : 1.0;
    case FxFaderWaveCurve::Linear: return x;
    case FxFaderWaveCurve::Smooth: return fx_smooth(x);
    case FxFaderWaveCurve::EaseIn: return fx_curve_eval(x, FxCurve::EaseIn, handles);
    case FxFaderWaveCurve::EaseOut: return fx_curve_eval(x, FxCurve::EaseOut, handles);
    case FxFaderWaveCurve::EaseInOut: return fx_curve_eval(x, FxCurve::EaseInOut, handles);
    case FxFaderWaveCurve::ExpoIn: return fx_curve_eval(x, FxCurve::ExpoIn, handles);
    case FxFaderWaveCurve::ExpoOut: return fx_curve_eval(x, FxCurve::ExpoOut, handles);
    case FxFaderWaveCurve::Anticipate: return fx_curve_eval(x, FxCurve::Anticipate, handles);
    case FxFaderWaveCurve::Overshoot: return fx_curve_eval(x, FxCurve::Overshoot, handles);
    case FxFaderWaveCurve::Custom: return fx_custom_curve_eval(x, handles);
  }
  return x < 1.0 ? 0.0 : 1.0;
}

double fx_ease_past_threshold(FxFaderWaveCurve curve, double start, double end, double position,
                              double threshold, const FxCurveHandles& handles) noexcept {
  if (!std::isfinite(start)) start = 0.0;
  const double p = fx_unit(position, 0.0);
  const double h = fx_unit(threshold, 0.0);
  // Position equal to the threshold still gives start. Past it the rest is rescaled: position 0.6
  // over threshold 0.2 gives (0.6 - 0.2) / 0.8 = 0.5.
  if (!(p > h)) return start;
  const double u = h >= 1.0 ? 0.0 : (p - h) / (1.0 - h);
  if (!std::isfinite(end)) end = 0.0;
  return start + fx_ease_shape(curve, u, handles) * (end - start);
}

std::vector<FxLevelStop> fx_stops_normalize(std::span<const FxLevelStop> stops) {
  std::vector<FxLevelStop> kept;
  kept.reserve(stops.size());
  for (const FxLevelStop& s : stops)
    if (std::isfinite(s.position) && std::isfinite(s.level)) kept.push_back(s);
  // Total order on finite values: numeric order, with -0 before +0.
  std::stable_sort(kept.begin(), kept.end(), [](const FxLevelStop& a, const FxLevelStop& b) {
    if (a.position != b.position) return a.position < b.position;
    return std::signbit(a.position) && !std::signbit(b.position);
  });
  return kept;
}

// Expects stops sorted by position. Before the first and after the last stop the level is held,
// with no blend across the end of the cycle.
double fx_stops_sample(std::span<const FxLevelStop> stops, double x) noexcept {
  if (stops.empty()) return 0.0;
  if (stops.size() == 1) return fx_clamp(stops[0].level, 0.0, 1.0);
  x = fx_wrap(x);
  double value;
  if (x <= stops.front().position) {
    value = stops.front().level;
  } else if (x >= stops.back().position) {
    value = stops.back().level;
  } else {
    value = stops.back().level;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
      const FxLevelStop& a = stops[i];
      const FxLevelStop& b = stops[i + 1];
      // The first segment that contains x wins, so at a position shared by two stops the result is
      // the level of the earlier one.
      if (!(a.position <= x && x <= b.position)) continue;
      const double span = b.position - a.position;
      if (span > 1e-9)
        value = a.level +
                (b.level - a.level) * fx_curve_eval((x - a.position) / span, a.curve, a.handles);
      else
        value = b.level;
      break;
    }
  }
  // Anticipate and overshoot segments can leave the range of their two levels, so the result is
  // clamped here.
  return fx_clamp(value, 0.0, 1.0);
}

}  // namespace vntcore::fx_math
