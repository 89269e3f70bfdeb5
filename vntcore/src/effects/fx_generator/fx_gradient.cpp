/*
 * Reads a gradient selection from JSON, places fixtures along it by their plan points, and samples
 * its colour at a phase. Sampling wraps the phase, finds the two stops around it, shapes the
 * fraction between them and blends along the chosen fade path. The stop list links reading and
 * sampling: it is normalised once when read, and the sampler then relies on its order without
 * checking it. Nothing is kept between calls.
 */
#include "fx_generator/fx_gradient.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "color/color.hpp"
#include "fx_generator/fx_fields.hpp"
#include "fx_math/numeric.hpp"

namespace vntcore::fx_generator {

using json::JsonValue;

namespace {

// Lengths up to this count as zero, which keeps coinciding stops or plan points out of the
// divisors.
constexpr double kTiny = 1e-9;

// A missing member, a non-string or an unknown word falls back to looping instead of refusing the
// gradient.
std::uint8_t wrap_code(const JsonValue* v) {
  const auto* s = v != nullptr ? v->if_string() : nullptr;
  if (s == nullptr) return kFxGradientLoop;
  if (*s == "mirror") return kFxGradientMirror;
  if (*s == "cut") return kFxGradientCut;
  return kFxGradientLoop;
}

std::uint8_t path_code(const JsonValue* v) {
  const auto* s = v != nullptr ? v->if_string() : nullptr;
  if (s == nullptr) return 0;
  if (*s == "hsiShort") return 1;
  if (*s == "hsiLong") return 2;
  if (*s == "xy") return 3;
  if (*s == "oklab") return 4;
  return 0;
}

std::optional<double> member_number(const json::JsonObject& o, std::string_view key) {
  return json_object_number(o, key);
}

// Shapes a segment fraction by the fixed transition or the softness.
double shaped_fraction(const FxGradientSampler& g, double length, double offset) {
  // A segment without length is a hard step: at offset 0 and length 0 the result is 1, the later
  // colour. The negated test sends a NaN length the same way.
  if (!(length > kTiny)) return offset < length ? 0.0 : 1.0;
  double f = fx_math::fx_clamp(offset / length, 0.0, 1.0);
  if (g.fixed_transition && g.transition_width > 0.0 && std::isfinite(g.transition_width)) {
    // The transition fills the end of the segment, with the earlier colour held before it. With
    // length 0.5 and width 0.2, offset 0.3 gives 0 and 0.4 gives 0.5. Capping the width at the
    // length keeps the start inside the segment. Softness plays no part here.
    const double w = std::fmin(g.transition_width, length);
    return fx_math::fx_clamp((offset - (length - w)) / w, 0.0, 1.0);
  }
  // Softness squeezes the fade into the last k of the segment: at k = 0.5, a fraction of 0.75
  // becomes (0.75 - 0.5) / 0.5 = 0.5, and anything below 0.5 stays at 0.
  const double k = g.softness;
  if (k >= 1.0) return f;
  // Zero or NaN softness holds the earlier colour for the whole segment, and never reaches the
  // division.
  if (!(k > 0.0)) return 0.0;
  f = (f - (1.0 - k)) / k;
  return (std::isnan(f) || f < 0.0) ? 0.0 : f;
}

ColorRgb stop_color(const FxGradientStop& s) { return ColorRgb{s.red, s.green, s.blue}; }

ColorRgb blend(const FxGradientSampler& g, const FxGradientStop& from, const FxGradientStop& to,
               double f) {
  // The ends return the stop's own colour, without a trip through the fade path's conversion.
  if (f <= 0.0) return stop_color(from);
  if (f >= 1.0) return stop_color(to);
  const auto c = color::color_fade_by_path(stop_color(from), stop_color(to), f, g.path);
  return c ? *c : stop_color(from);
}

}  // namespace

std::optional<FxGradientSelection> fx_gradient_selection_read(const JsonValue& value) {
  const json::JsonObject* o = value.if_object();
  if (o == nullptr || o->empty()) return std::nullopt;
  FxGradientSelection g;
  g.wrap = wrap_code(json::json_object_get(*o, "wrap"));
  const JsonValue* stops = json::json_object_get(*o, "stops");
  const json::JsonArray* items = stops != nullptr ? stops->if_array() : nullptr;
  // An empty array is read: the normaliser turns no stops into black at 0 and 1.
  if (items == nullptr) return std::nullopt;
  std::vector<FxGradientStop> raw;
  raw.reserve(items->size());
  for (const JsonValue& item : *items) {
    const auto numbers = json_array_as_f64_list(item);
    // One bad stop refuses the whole selection; numbers after the fifth are ignored.
    if (!numbers || numbers->size() < 5) return std::nullopt;
    const std::vector<double>& n = *numbers;
    raw.push_back(FxGradientStop{n[0], n[1], n[2], n[3], n[4]});
  }
  const JsonValue* companion = json::json_object_get(*o, "companion");
  const auto* companion_text = companion != nullptr ? companion->if_string() : nullptr;
  const std::optional<double> softness = member_number(*o, "softness");
  // A missing or non-finite softness leaves the default of 1, a plain linear fade.
  if (softness && std::isfinite(*softness)) g.softness = fx_math::fx_clamp(*softness, 0.0, 1.0);
  // Needs the wrap mode, so that has to be read before this point; `raw` is given up here.
  g.stops = fx_gradient_stops_normalize(
      std::move(raw), g.wrap,
      companion_text != nullptr ? std::string_view(*companion_text) : "black");
  g.path = path_code(json::json_object_get(*o, "path"));
  g.repeats = member_number(*o, "repeats").value_or(1.0);
  const JsonValue* layout = json::json_object_get(*o, "layout");
  if (layout != nullptr && layout->is_string()) g.layout = layout->as_string();
  const JsonValue* motion = json::json_object_get(*o, "motion");
  g.still = motion != nullptr && motion->is_string() && motion->as_string() == "Still";
  g.hue_degrees = member_number(*o, "hueDegrees").value_or(0.0);
  return g;
}

std::optional<std::vector<double>> fx_gradient_plan_positions(std::span<const std::string> ids,
                                                              const FxPlanPoints& points,
                                                              std::string_view layout) {
  if (layout == "Selection") return std::nullopt;
  std::vector<std::optional<std::pair<double, double>>> at;
  at.reserve(ids.size());
  // The bounds start inverted, so the first usable point sets all four.
  double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x;
  double min_y = min_x, max_y = -min_x;
  std::size_t present = 0;
  for (const std::string& id : ids) {
    const auto it = points.find(std::string_view(id));
    if (it == points.end() || !std::isfinite(it->second.first) ||
        !std::isfinite(it->second.second)) {
      // An empty place keeps the list parallel to `ids`; such a fixture ends up at 0.
      at.emplace_back();
      continue;
    }
    const auto [x, y] = it->second;
    at.emplace_back(it->second);
    ++present;
    min_x = std::fmin(min_x, x);
    max_x = std::fmax(max_x, x);
    min_y = std::fmin(min_y, y);
    max_y = std::fmax(max_y, y);
  }
  if (present < 2) return std::nullopt;
  const double w = max_x - min_x;
  const double h = max_y - min_y;
  // Only refused when both extents vanish. A single straight row passes, and the layout along its
  // flat axis then gives 0 for every fixture.
  if (std::fmax(w, h) <= kTiny) return std::nullopt;
  const double cx = (min_x + max_x) / 2.0;
  const double cy = (min_y + max_y) / 2.0;
  // Distance from the middle of the bounding box to the farthest point, so that point lands on 1
  // in the radial layout.
  double radius = 0.0;
  for (const auto& p : at)
    if (p) radius = std::fmax(radius, std::hypot(p->first - cx, p->second - cy));

  std::vector<double> out;
  out.reserve(ids.size());
  for (const auto& p : at) {
    // Also the result for an unknown layout word, or for a point in the very centre, which has no
    // angle.
    double v = 0.0;
    if (p) {
      const auto [x, y] = *p;
      if (layout == "PlanRadial") {
        v = radius > kTiny ? std::hypot(x - cx, y - cy) / radius : 0.0;
      } else if (layout == "PlanAround") {
        if (std::hypot(x - cx, y - cy) > kTiny) {
          // Turns counted from the smallest-y side towards larger x: a point straight towards
          // larger x gives 0.25. The opposite one gives -0.25, which the floor below lifts to
          // 0.75.
          const double a = std::atan2(x - cx, -(y - cy)) / fx_math::kTwoPi;
          v = a - std::floor(a);
        }
      } else if (layout == "PlanDiagonal") {
        // The sum can't be zero here, since one extent passed the check above. With w = 3 and h =
        // 1, the corner at largest x and smallest y gets 0.75.
        v = ((y - min_y) + (x - min_x)) / (w + h);
      } else if (layout == "PlanLeftRight") {
        v = w > kTiny ? (x - min_x) / w : 0.0;
      } else if (layout == "PlanTopBottom") {
        v = h > kTiny ? (y - min_y) / h : 0.0;
      }
    }
    out.push_back(v);
  }
  return out;
}

FxGradientSegment fx_gradient_segment_at(const FxGradientSampler& g, double x) {
  FxGradientSegment seg;
  // Needs at least one stop, as an empty list would wrap this around.
  const std::size_t m = g.stops.size() - 1;
  std::size_t i = 0;
  // The last match wins, so of stops sharing a position the later one starts the segment: for 0,
  // 0.5, 0.5, 1 and x = 0.5 it runs from index 2 to 3. The final stop is left out, so it can only
  // be an end.
  for (std::size_t k = 0; k < m; ++k)
    if (g.stops[k].position <= x) i = k;
  seg.from = i;
  seg.to = i + 1 <= m ? i + 1 : i;
  const double length = g.stops[seg.to].position - g.stops[i].position;
  seg.fraction = shaped_fraction(g, length, x - g.stops[i].position);
  return seg;
}

ColorRgb fx_gradient_sample_color(const FxGradientSampler& g, double phase) {
  if (g.stops.empty()) return ColorRgb{0.0, 0.0, 0.0};
  const FxGradientStop& first = g.stops.front();
  const FxGradientStop& last = g.stops.back();
  if (!std::isfinite(phase)) return stop_color(first);
  // The floor also wraps negative phases: -0.25 becomes 0.75.
  const double a = phase - std::floor(phase);
  if (g.wrap == kFxGradientMirror || g.wrap == kFxGradientCut) {
    // Mirror runs up and back within one turn, so 0.75 samples at 0.5. Cut ends a completed turn
    // on the last colour: phase 1.0 samples at 1, while phase 0 samples at 0.
    double p = a;
    if (g.wrap == kFxGradientMirror)
      p = a <= 0.5 ? 2.0 * a : 2.0 * (1.0 - a);
    else if (phase > 0.0 && a == 0.0)
      p = 1.0;
    if (p <= first.position) return stop_color(first);
    if (p >= last.position) return stop_color(last);
    const FxGradientSegment s = fx_gradient_segment_at(g, p);
    return blend(g, g.stops[s.from], g.stops[s.to], s.fraction);
  }
  if (a >= first.position && a < last.position) {
    const FxGradientSegment s = fx_gradient_segment_at(g, a);
    return blend(g, g.stops[s.from], g.stops[s.to], s.fraction);
  }
  // The loop's seam runs from the last stop over 1 to the first. With stops at 0.1 and 0.8 it is
  // 0.3 long; phase 0.05 counts as 1.05, so its offset is 0.25.
  const double span = first.position + 1.0 - last.position;
  const double offset = (a >= last.position ? a : a + 1.0) - last.position;
  return blend(g, last, first, shaped_fraction(g, span, offset));
}

}  // namespace vntcore::fx_generator
