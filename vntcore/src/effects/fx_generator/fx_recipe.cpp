// Recipe expansion: a generator recipe (the generator JSON without a cycle
// length and resolved palettes, with a tempo and the host's palette library)
// into generator JSON the compiler reads.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "fx_generator/fx_fields.hpp"
#include "fx_generator/fx_generator.hpp"
#include "fx_generator/fx_palette.hpp"
#include "fx_math/numeric.hpp"

namespace vntcore::fx_generator {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

namespace {

// One of these keys in the values map is enough for a "colorCycle" recipe to get a "gradient"
// member. "gradientColors" and "paletteID" are not in the list, so a colour pair or the "Gradient"
// palette alone does not bring one.
constexpr std::array<std::string_view, 7> kGradientKeys = {
    "gradientStops",  "gradientCompanion", "gradientWrap",    "gradientRepeats",
    "gradientLayout", "gradientMotion",    "gradientHueShift"};

bool has_any(const FxParamMap& values, std::span<const std::string_view> keys) {
  return std::any_of(keys.begin(), keys.end(),
                     [&](std::string_view k) { return fx_values_has(values, k); });
}

// Null covers both a missing key and a value that holds no colour pair, so callers need only one
// test.
const FxColorPair* color_pair(const FxParamMap& values, std::string_view key) {
  const FxParamValue* v = fx_values_get(values, key);
  return v != nullptr ? v->get<FxColorPair>() : nullptr;
}

// The order of the lookups is the precedence, with the host's library last. Built-in ids ignore
// case, so a library entry "NEON" is never reached: the built-in palette answers first. Nothing as
// a result makes fx_recipe_expand refuse the recipe.
std::optional<FxPalette> resolve_palette(std::string_view id, const FxParamMap& values,
                                         const FxPaletteMap& library) {
  if (id == "Gradient") {
    if (const FxColorPair* pair = color_pair(values, "gradientColors"))
      return FxPalette{pair->first, pair->second};
    return FxPalette{ColorRgb{1.0, 0.1, 0.0}, ColorRgb{0.0, 0.2, 1.0}};
  }
  if (auto builtin = fx_builtin_palette(id)) return builtin;
  if (auto hue = fx_legacy_hue_range_palette(id)) return hue;
  const auto it = library.find(id);
  // An empty library palette counts as missing, so a palette from the library has at least one
  // colour.
  if (it != library.end() && !it->second.empty()) return it->second;
  return std::nullopt;
}

// Beats of a "beatDivision" word, compared lower-cased.
std::optional<double> division_beats(std::string_view word) {
  const std::u32string w = fx_lowered_code_points(word);
  // A quarter note is one beat, so a whole note is 4 beats and a sixteenth 0.25.
  if (w == U"1" || w == U"whole") return 4.0;
  if (w == U"1/2" || w == U"half") return 2.0;
  if (w == U"1/4" || w == U"quarter") return 1.0;
  if (w == U"1/8" || w == U"eighth") return 0.5;
  if (w == U"1/16" || w == U"sixteenth") return 0.25;
  // An unknown word such as "triplet" must not turn into a default here, because having a value is
  // what marks the cycle as synced.
  return std::nullopt;
}

// Unlike division_beats this always answers and compares the text exactly. "1/4", an unknown text,
// a value that is no string and a missing member all give one beat.
double legacy_beats(const JsonValue* division) {
  const auto* s = division != nullptr ? division->if_string() : nullptr;
  if (s == nullptr) return 1.0;
  if (*s == "1") return 4.0;
  if (*s == "1/2") return 2.0;
  if (*s == "1/8") return 0.5;
  if (*s == "1/16") return 0.25;
  return 1.0;
}

// The fourth number is always 1, so a fourth number in a host colour does not reach the output.
JsonValue color_json(const ColorRgb& c) {
  return JsonValue(JsonArray{fx_number_to_json(c.r), fx_number_to_json(c.g), fx_number_to_json(c.b),
                             fx_number_to_json(1.0)});
}

// Missing or unknown words fall back to defaults, so this step cannot refuse a recipe. `resolved`
// must be filled first, since a named palette is looked up there.
JsonValue gradient_json(const FxParamMap& values,
                        const std::map<std::string, FxPalette>& resolved) {
  const auto choice = [&](std::string_view key) { return fx_values_choice(values, key); };
  const auto wrap_word = choice("gradientWrap");
  const std::string_view wrap = wrap_word == "Cut"      ? "cut"
                                : wrap_word == "Mirror" ? "mirror"
                                                        : "loop";
  const bool loops = wrap == "loop";
  // Three looping stops, at 0, 1/3 and 2/3. They keep this spacing whatever the wrap is.
  const std::vector<FxGradientStop> defaults = fx_stops_from_colors(
      {ColorRgb{1.0, 0.35, 0.0}, ColorRgb{0.9, 0.0, 0.55}, ColorRgb{0.1, 0.2, 1.0}}, true);
  std::vector<FxGradientStop> stops;
  // Texts come first, then the colour pair, then the defaults. The "Gradient" entry in `resolved`
  // is not used here, so without texts or a pair the stops are the three defaults, not the two
  // colours that resolve_palette gives.
  if (choice("paletteID") == "Gradient") {
    const FxParamValue* listed = fx_values_get(values, "gradientStops");
    const auto* texts = listed != nullptr ? listed->get<std::vector<std::string>>() : nullptr;
    std::optional<std::vector<FxGradientStop>> from_texts;
    if (texts != nullptr) from_texts = fx_stops_from_hex_list(*texts);
    stops = from_texts ? std::move(*from_texts) : fx_stops_from_color_pair(values, defaults);
  } else {
    const std::string id(choice("paletteID").value_or("Rainbow"));
    std::optional<FxPalette> colors;
    // Without a "paletteID" the id is "Rainbow", which is usually not in `resolved`, so the next
    // call supplies the built-in one.
    if (const auto it = resolved.find(id); it != resolved.end()) colors = it->second;
    colors = fx_palette_or_rainbow(std::move(colors), id);
    // The wrap sets the spacing: six rainbow colours step by 1/6 when looping and by 1/5 when cut
    // or mirrored.
    stops = colors && !colors->empty() ? fx_stops_from_colors(*colors, loops) : defaults;
  }

  const auto model = choice("colorModel");
  const std::string_view path = model == "xy"        ? "xy"
                                : model == "HSBLong" ? "hsiLong"
                                : model == "HSB"     ? "hsiShort"
                                                     : "rgb";
  const auto companion_word = choice("gradientCompanion");
  const std::string_view companion = companion_word == "Complement" ? "complement"
                                     : companion_word == "White"    ? "white"
                                     : companion_word == "Shade"    ? "shade"
                                                                    : "black";
  const double interpolation = fx_values_number_or(values, "colorInterpolation", 1.0);
  // A missing value gives 1 but NaN gives 0, so NaN is handled before the clamp.
  const double softness =
      std::isnan(interpolation) ? 0.0 : fx_math::fx_clamp(interpolation, 0.0, 1.0);
  const double repeats =
      fx_math::fx_clamp(fx_values_number_or(values, "gradientRepeats", 1.0), 0.25, 16.0, 1.0);
  const auto layout = fx_gradient_layout_from_name(choice("gradientLayout"));
  const std::string_view motion = choice("gradientMotion") == "Still" ? "Still" : "Scroll";

  JsonObject g;
  json::json_object_insert(g, "stops", fx_stops_to_json(stops));
  json::json_object_insert(g, "path", JsonValue(path));
  json::json_object_insert(g, "companion", JsonValue(companion));
  json::json_object_insert(g, "softness", fx_number_to_json(softness));
  json::json_object_insert(g, "wrap", JsonValue(wrap));
  json::json_object_insert(g, "repeats", fx_number_to_json(repeats));
  json::json_object_insert(g, "layout",
                           JsonValue(layout ? std::string_view(*layout) : "Selection"));
  json::json_object_insert(g, "motion", JsonValue(motion));
  // The hue shift is not clamped, so an infinite one is written as text.
  json::json_object_insert(g, "hueDegrees",
                           fx_number_to_json(fx_values_number_or(values, "gradientHueShift", 0.0)));
  return JsonValue(std::move(g));
}

}  // namespace

// Works in stages: check the members, resolve the palettes, clone the recipe, then set the
// gradient, timing and palettes in the clone. Every refusal comes before the clone, and the recipe
// itself is left unchanged.
std::optional<JsonValue> fx_recipe_expand(const JsonValue& recipe) {
  const JsonObject* root = recipe.if_object();
  if (root == nullptr || root->empty()) return std::nullopt;
  const JsonValue* bpm_value = json::json_object_get(*root, "bpm");
  const auto bpm = bpm_value != nullptr ? json_number_as_f64(*bpm_value) : std::nullopt;
  // The tempo is a divisor below, so zero, negative and non-finite values are refused here.
  if (!bpm || !std::isfinite(*bpm) || !(*bpm > 0.0)) return std::nullopt;
  const auto values = fx_values_read(json::json_object_get(*root, "values"));
  if (!values) return std::nullopt;
  const JsonValue* family_value = json::json_object_get(*root, "family");
  if (family_value == nullptr || !family_value->is_string()) return std::nullopt;
  const std::string_view family = family_value->as_string();
  // A missing or malformed library is left empty and is no refusal by itself; it matters only when
  // an id is found nowhere else.
  FxPaletteMap library;
  if (const JsonValue* lib = json::json_object_get(*root, "palettesByID");
      lib != nullptr && lib->is_object())
    library = fx_palette_map_read(lib->as_object());

  // Palettes the effect needs.
  std::vector<std::string> ids;
  const auto palette_id = fx_values_choice(*values, "paletteID");
  // The sparkle palette is resolved for every family, so a bad id here refuses a "chase" recipe
  // too.
  const auto sparkle_id = fx_values_choice(*values, "sparklePaletteID");
  if (palette_id) ids.emplace_back(*palette_id);
  if (sparkle_id) ids.emplace_back(*sparkle_id);
  if (family == "sparkle" && fx_values_choice(*values, "colorOutput") == "Palette" && !palette_id &&
      !sparkle_id)
    ids.emplace_back("Rainbow");
  // Both members may name the same palette. std::unique removes only neighbours, so the ids are
  // sorted first.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::map<std::string, FxPalette> resolved;
  for (const std::string& id : ids) {
    auto palette = resolve_palette(id, *values, library);
    if (!palette) return std::nullopt;
    resolved.emplace(id, std::move(*palette));
  }

  // Starting from a clone carries over members this code does not know. Inserting replaces an
  // existing member in its place and appends a new one.
  JsonObject out = json::json_object_clone(*root);
  if (family == "colorCycle" && has_any(*values, kGradientKeys))
    json::json_object_insert(out, "gradient", gradient_json(*values, resolved));

  // Timing.
  std::optional<double> synced_beats;
  if (const auto division = fx_values_choice(*values, "beatDivision"))
    synced_beats = division_beats(*division);
  const JsonValue* state_value = json::json_object_get(*root, "state");
  const JsonObject* state = state_value != nullptr ? state_value->if_object() : nullptr;
  const JsonValue* profile = json::json_object_get(*root, "profile");
  // Without both the "legacy" profile and a "state" object, the state is ignored and the values
  // map sets the cycle.
  const bool legacy = profile != nullptr && profile->is_string() &&
                      profile->as_string() == "legacy" && state != nullptr;
  bool bpm_sync = false;
  double beats = 0.0;
  double seconds = 2.5;
  if (legacy) {
    const JsonValue* sync = json::json_object_get(*state, "bpmSync");
    bpm_sync = sync != nullptr && sync->is_bool() && sync->as_bool();
    beats = legacy_beats(json::json_object_get(*state, "division"));
    if (const auto s = json_object_number(*state, "cycleSeconds")) {
      seconds = *s;
    } else {
      const double rate = json_object_number(*state, "rate").value_or(1.0);
      // The floor of 0.05 avoids dividing by zero and limits the cycle to 2.5 / 0.05 = 50 seconds,
      // which is also the result for NaN.
      seconds = 2.5 / (std::isnan(rate) ? 0.05 : std::fmax(rate, 0.05));
    }
  } else {
    seconds = fx_values_number_or(*values, "cycleSeconds", 2.5);
  }
  // "beatDivision" wins over the legacy division and syncs the cycle even when "bpmSync" is off.
  if (synced_beats) beats = *synced_beats;
  const bool synced = synced_beats.has_value() || bpm_sync;
  const double beat_seconds = 60.0 / *bpm;
  // At 120 beats a minute a beat lasts 0.5 s, so "half" gives 0.5 * 2 = 1 s. Only a free-running
  // cycle gets the floor of 0.001.
  double cycle =
      synced ? beat_seconds * beats : (std::isnan(seconds) ? 0.001 : std::fmax(seconds, 0.001));
  // A positive "tempoBeats" replaces the cycle whether or not it is synced, but tempo_scale below
  // still follows `beats`.
  if (family == "mover") {
    if (const JsonValue* world = json::json_object_get(*root, "moverWorld");
        world != nullptr && world->is_object()) {
      const auto tempo_beats = json_object_number(world->as_object(), "tempoBeats");
      if (tempo_beats && std::isfinite(*tempo_beats) && *tempo_beats > 0.0)
        cycle = beat_seconds * *tempo_beats;
    }
  }
  // The gap is added last, so it lengthens synced and free cycles alike and leaves the tempo scale
  // alone.
  if (family == "chase") cycle += fx_cycle_gap_seconds(*values);
  // The scale is 1 for one beat at 120. Four beats at 60 give 60 / 120 / 4 = 0.125.
  const double tempo_scale =
      synced ? *bpm / 120.0 / (std::isnan(beats) ? 0.001 : std::fmax(beats, 0.001)) : 1.0;
  json::json_object_insert(out, "cycleSeconds", fx_number_to_json(cycle));
  json::json_object_insert(out, "tempoScale", fx_number_to_json(tempo_scale));

  JsonObject palettes;
  // The map holds each id once and in sorted order, so plain appending makes no duplicates and the
  // output order is stable.
  for (const auto& [id, colors] : resolved) {
    JsonArray list;
    list.reserve(colors.size());
    for (const ColorRgb& c : colors) list.push_back(color_json(c));
    palettes.push_back(json::JsonMember{id, JsonValue(std::move(list))});
  }
  json::json_object_insert(out, "palettes", JsonValue(std::move(palettes)));
  return JsonValue(std::move(out));
}

}  // namespace vntcore::fx_generator
