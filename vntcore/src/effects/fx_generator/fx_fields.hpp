// Small readers of generator fields shared by the compiler and the per-source
// evaluation: the sorted parameter-id search, the unit flag, number lists and
// number-pair lists, manual-group positions, the group layout, the RGB colour
// reader and the hue rotation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "fx_math/grouping.hpp"
#include "json/json.hpp"

namespace vntcore::fx_generator {

using color::ColorRgb;

struct FxSortedFind {
  bool found = false;
  std::uint32_t index = 0;  // the element's index, or the insertion point
};

// Binary search in a list sorted by bytes (shorter first on a common prefix)
// without duplicates.
FxSortedFind fx_sorted_ids_find(std::span<const std::string> ids, std::string_view name);

// Whether the text, lower-cased (full Unicode mapping), contains "k".
bool fx_unit_has_k(std::string_view text);

// An array whose items all read as numbers; nothing otherwise.
std::optional<std::vector<double>> json_array_as_f64_list(const json::JsonValue& value);

// The member `key` as a list of number pairs: absent or not an array gives an
// empty list; every element must be a number list of at least two (the first
// two taken), else nothing.
std::optional<std::vector<std::pair<double, double>>> fx_json_pair_list(
    const json::JsonObject& object, std::string_view key);

// Manual groups: one group index per fixture and the group count.
struct FxManualGroups {
  std::vector<std::int64_t> group_of;
  std::int64_t group_count = 0;
};

// index / (g - 1) per fixture, all 0 when g <= 1.
std::vector<double> fx_manual_group_positions(const FxManualGroups& groups);

struct FxGroupLayout {
  std::vector<std::int64_t> group_index;  // per fixture
  std::int64_t groups_used = 1;           // largest index + 1
};

// Nothing below two groups or two fixtures; else the arranged group indices.
std::optional<FxGroupLayout> fx_group_layout_build(std::int64_t group_count,
                                                   std::int64_t fixture_count,
                                                   fx_math::FxGroupArrangement arrangement);

// An object with numbers "red", "green" and "blue" (first members), unclamped.
std::optional<ColorRgb> json_rgb_color(const json::JsonValue& value);

// Hue, saturation and value of a colour first clamped to [0, 1] (non-finite
// components 0); hue in turns [0, 1).
struct FxHsv {
  double hue = 0.0;
  double saturation = 0.0;
  double value = 0.0;
};
FxHsv fx_color_hsv(const ColorRgb& c);

// The six-sector HSV colour of a hue in turns, each component clamped to
// [0, 1] (non-finite or negative 0).
ColorRgb fx_hsv_color(double hue, double saturation, double value);

// The colour with its hue turned by `degrees`; unchanged (not even clamped)
// when the turn is whole or not finite.
ColorRgb fx_color_rotate_hue(const ColorRgb& c, double degrees);

// The text lower-cased code point by code point (full Unicode mapping).
std::u32string fx_lowered_code_points(std::string_view text);

}  // namespace vntcore::fx_generator
