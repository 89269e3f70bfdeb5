// Palettes and value lists: the palette library of the host's JSON, the
// built-in palettes, legacy hue-range ids, gradient stops made from colours,
// colour texts or a colour pair, and the writing of stops and doubles as JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fx_generator/fx_values.hpp"
#include "json/json.hpp"

namespace vntcore::fx_generator {

using FxPalette = std::vector<ColorRgb>;
using FxPaletteMap = FxNameMap<FxPalette>;

// id -> palette for every member that is an array of colours (number lists of
// at least three); a member with one bad colour is left out, an empty array
// gives an empty palette, a later id replaces an earlier one.
FxPaletteMap fx_palette_map_read(const json::JsonObject& members);

// The built-in palette of an id, compared after Unicode lower-casing.
std::optional<FxPalette> fx_builtin_palette(std::string_view id);

// "legacy-hue-range:<bits>:<bits>": two full-saturation colours whose hues (in
// turns) are the doubles with those 64-bit patterns.
std::optional<FxPalette> fx_legacy_hue_range_palette(std::string_view id);

// The found palette, else the built-in rainbow for the exact id "Rainbow".
std::optional<FxPalette> fx_palette_or_rainbow(std::optional<FxPalette> found, std::string_view id);

// Evenly spaced stops (i / n when looping, i / (n - 1) otherwise).
std::vector<FxGradientStop> fx_stops_from_colors(const std::vector<ColorRgb>& colors, bool loops);

// Stops from "#RRGGBB@position" texts (at most eight); nothing without stops.
std::optional<std::vector<FxGradientStop>> fx_stops_from_hex_list(
    const std::vector<std::string>& texts);

// Two stops from the values map's colour pair "gradientColors" (at 0 and 0.5),
// else a copy of `fallback`.
std::vector<FxGradientStop> fx_stops_from_color_pair(const FxParamMap& values,
                                                     const std::vector<FxGradientStop>& fallback);

// Stops as arrays of five numbers.
json::JsonValue fx_stops_to_json(const std::vector<FxGradientStop>& stops);

// A finite double as a number; NaN and the infinities as "nan", "inf", "-inf".
json::JsonValue fx_number_to_json(double v);

// The text when it is one of the five gradient layout words.
std::optional<std::string> fx_gradient_layout_from_name(std::optional<std::string_view> name);

// The values map's "cycleGapSeconds" clamped to [0, 10]; 0 when absent.
double fx_cycle_gap_seconds(const FxParamMap& values);

}  // namespace vntcore::fx_generator
