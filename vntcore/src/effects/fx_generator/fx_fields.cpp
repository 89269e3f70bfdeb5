/*
 * Stateless helpers that turn JSON members, parameter names, group indices and colours into the
 * plain values the generator computes with. The JSON readers are all-or-nothing: one unreadable
 * item discards the whole result, so a caller never gets a partly filled list. Hue rotation goes
 * from RGB to HSV and back through the two conversions beside it, which clamp, while the colour
 * reader passes values on as read.
 */
#include "fx_generator/fx_fields.hpp"

#include <algorithm>
#include <cmath>

#include "fx_generator/fx_values.hpp"
#include "fx_math/numeric.hpp"
#include "fx_math/waves.hpp"
#include "unicode/utf8.hpp"
#include "unicode/unicode.hpp"

namespace vntcore::fx_generator {

using json::JsonValue;

// lower_bound stops at the first id not below the name, so a single equality test settles whether
// it is present. On a list not sorted in this same byte order the search can miss an id that is
// there.
FxSortedFind fx_sorted_ids_find(std::span<const std::string> ids, std::string_view name) {
  const auto it = std::lower_bound(
      ids.begin(), ids.end(), name,
      [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  const auto index = static_cast<std::uint32_t>(it - ids.begin());
  // The end test has to come first: a name past the last id leaves no element to read.
  return FxSortedFind{it != ids.end() && std::string_view(*it) == name, index};
}

std::u32string fx_lowered_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unicode::Utf8Decoded d = unicode::utf8_decode(text, i);
    i += d.len;
    if (d.cp >= unicode::kInvalidByte) {
      out.push_back(d.cp);  // a stray byte stays itself and matches nothing
      continue;
    }
    // One code point may lower to several, so the mapping fills a small buffer and n says how much
    // of it counts.
    char32_t low[3];
    const std::size_t n = unicode::unicode_lower_full(d.cp, low);
    out.append(low, n);
  }
  return out;
}

bool fx_unit_has_k(std::string_view text) {
  return fx_lowered_code_points(text).find(U'k') != std::u32string::npos;
}

std::optional<std::vector<double>> json_array_as_f64_list(const JsonValue& value) {
  const json::JsonArray* a = value.if_array();
  if (a == nullptr) return std::nullopt;
  std::vector<double> out;
  out.reserve(a->size());
  for (const JsonValue& item : *a) {
    const auto n = json_number_as_f64(item);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

std::optional<std::vector<std::pair<double, double>>> fx_json_pair_list(
    const json::JsonObject& object, std::string_view key) {
  std::vector<std::pair<double, double>> out;
  const JsonValue* v = json::json_object_get(object, key);
  // A member of the wrong type counts as absent here, whereas a malformed element further down
  // rejects the whole list.
  if (v == nullptr || !v->is_array()) return out;
  out.reserve(v->as_array().size());
  for (const JsonValue& item : v->as_array()) {
    const auto numbers = json_array_as_f64_list(item);
    // Items after the second are dropped but must still read as numbers, so [1, 2, "y"] fails.
    if (!numbers || numbers->size() < 2) return std::nullopt;
    out.emplace_back((*numbers)[0], (*numbers)[1]);
  }
  return out;
}

std::vector<double> fx_manual_group_positions(const FxManualGroups& groups) {
  std::vector<double> out(groups.group_of.size(), 0.0);
  // One group would make the span 0, so this return also prevents a division by zero.
  if (groups.group_count <= 1) return out;
  const double span = static_cast<double>(groups.group_count - 1);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<double>(groups.group_of[i]) / span;
  return out;
}

std::optional<FxGroupLayout> fx_group_layout_build(std::int64_t group_count,
                                                   std::int64_t fixture_count,
                                                   fx_math::FxGroupArrangement arrangement) {
  if (group_count < 2 || fixture_count < 2) return std::nullopt;
  FxGroupLayout layout;
  layout.group_index = fx_math::fx_group_indices(fixture_count, group_count, arrangement);
  // An empty index list has no largest element to read; groups_used then keeps its default of 1.
  if (!layout.group_index.empty())
    layout.groups_used =
        *std::max_element(layout.group_index.begin(), layout.group_index.end()) + 1;
  return layout;
}

std::optional<ColorRgb> json_rgb_color(const JsonValue& value) {
  const json::JsonObject* o = value.if_object();
  if (o == nullptr) return std::nullopt;
  const auto r = json_object_number(*o, "red");
  const auto g = json_object_number(*o, "green");
  const auto b = json_object_number(*o, "blue");
  if (!r || !g || !b) return std::nullopt;
  return ColorRgb{*r, *g, *b};
}

FxHsv fx_color_hsv(const ColorRgb& c) {
  const double r = fx_math::fx_out01(c.r), g = fx_math::fx_out01(c.g), b = fx_math::fx_out01(c.b);
  const double vmax = std::max({r, g, b});
  const double chroma = vmax - std::min({r, g, b});
  FxHsv out;
  out.value = std::min(vmax, 1.0);
  // Black and grey have no hue; skipping them leaves hue and saturation at 0 and avoids dividing
  // by zero.
  if (vmax > 0.0 && chroma > 0.0) {
    double h;
    // Exact comparison works because vmax is a copy of one component. For (1, 0, 0.5) the red
    // branch gives -0.5, raised to 5.5, so the hue is 5.5 / 6, about 0.917.
    if (r == vmax) {
      h = (g - b) / chroma;
      if (h < 0.0) h += 6.0;
    } else if (g == vmax) {
      h = (b - r) / chroma + 2.0;
    } else {
      h = (r - g) / chroma + 4.0;
    }
    out.hue = fx_math::fx_wrap(h / 6.0);
    const double s = chroma / vmax;
    out.saturation = std::isfinite(s) ? std::min(s, 1.0) : 0.0;
  }
  return out;
}

ColorRgb fx_hsv_color(double hue, double saturation, double value) {
  const fx_math::FxRgb c = fx_math::fx_hsv_sector(hue, saturation, value);
  return ColorRgb{fx_math::fx_out01(c.r), fx_math::fx_out01(c.g), fx_math::fx_out01(c.b)};
}

ColorRgb fx_color_rotate_hue(const ColorRgb& c, double degrees) {
  // The finite test comes first because fmod of an infinity is NaN, which would fail the zero test
  // and spread into the hue.
  if (!std::isfinite(degrees) || std::fmod(degrees, 360.0) == 0.0) return c;
  const FxHsv hsv = fx_color_hsv(c);
  // Wrapping the sum handles negative turns: red at -120 degrees gives -1/3, which wraps to 2/3,
  // blue.
  return fx_hsv_color(fx_math::fx_wrap(degrees / 360.0 + hsv.hue), hsv.saturation, hsv.value);
}

}  // namespace vntcore::fx_generator
