/*
 * Feeds recipe texts to fx_recipe_expand and checks what it refuses and the timing, palettes and
 * gradient it writes. Small builders put the recipe text together, expand parses and expands it,
 * and get, number and expect_json compare members of the result. The last test hands an expanded
 * recipe to fx_generator_compile_program, so a change to the written members can also show up
 * there. Each test builds its own recipes, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fx_generator/fx_generator.hpp"

namespace vntcore::fx_generator {
namespace {

// A text that is not valid JSON fails the test here, so an empty result is meant to show a refused
// recipe and not a typing slip.
std::optional<json::JsonValue> expand(const std::string& text) {
  auto v = json::json_parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return fx_recipe_expand(v.value());
}

// A missing key is reported, then answered with a shared null value so that the remaining checks
// can run. The reference otherwise points into `o`, which must outlive it.
const json::JsonValue& get(const json::JsonValue& o, std::string_view key) {
  const json::JsonValue* v = json::json_object_get(o.as_object(), key);
  EXPECT_NE(v, nullptr) << key;
  static const json::JsonValue null;
  return v != nullptr ? *v : null;
}

// -999 stands for a member that is no number; no case expects that value.
double number(const json::JsonValue& o, std::string_view key) {
  return json_number_as_f64(get(o, key)).value_or(-999);
}

// Gives a bare member without outer braces, so several can be joined with commas inside "values".
// The word is not escaped and must not contain quotes.
std::string choice(const char* key, const char* word) {
  return std::string("\"") + key + R"(":{"choice":{"_0":")" + word + "\"}}";
}

// `extra` goes in after "values" and must bring its own leading comma. `bpm` is pasted as raw
// JSON, which lets a case pass a quoted text.
std::string recipe(const std::string& family, const std::string& values,
                   const std::string& extra = "", const std::string& bpm = "120") {
  return R"({"family":")" + family + R"(","bpm":)" + bpm + R"(,"values":{)" + values + "}" + extra +
         "}";
}

// Same values in the same order, numbers compared as doubles (so the
// expected text may spell them shortest).
bool same(const json::JsonValue& a, const json::JsonValue& b) {
  // Numbers are handled before the kinds are compared, so 1 and 1.0 match even if the parser
  // stores them as different kinds.
  if (a.is_number() || b.is_number()) return json_number_as_f64(a) == json_number_as_f64(b);
  if (a.kind() != b.kind()) return false;
  if (a.is_string()) return a.as_string() == b.as_string();
  if (a.is_array()) {
    const auto& x = a.as_array();
    const auto& y = b.as_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!same(x[i], y[i])) return false;
    return true;
  }
  if (a.is_object()) {
    const auto& x = a.as_object();
    const auto& y = b.as_object();
    if (x.size() != y.size()) return false;
    // Members are compared by position, so the same members in another order count as different.
    // The tests rely on this to check order.
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].key != y[i].key || !same(x[i].value, y[i].value)) return false;
    return true;
  }
  // The kinds are equal by now and only null and booleans are left, so as_bool runs just for two
  // booleans.
  return a.is_null() || a.as_bool() == b.as_bool();
}

std::string write(const json::JsonValue& v) {
  std::string out;
  json::json_write(out, v, false);
  return out;
}

// ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not the
// calling test.
void expect_json(const json::JsonValue& value, std::string_view text) {
  const auto want = json::json_parse(text);
  ASSERT_TRUE(want.ok()) << text;
  EXPECT_TRUE(same(value, want.value())) << write(value);
}

TEST(FxRecipe, Refusals) {
  // After the wrong shapes come unusable tempos, where even the quoted "120" is refused because a
  // tempo must be a JSON number. Then "family" is missing or no text, and "values" is an array.
  // The last cases have ids that do not resolve: an empty host palette and one dropped for a
  // two-number colour both count as missing, and a trailing space keeps "neon " from matching the
  // built-in.
  const std::string cases[] = {
      "[]",
      "{}",
      R"({"family":"chase"})",
      recipe("chase", "", "", "0"),
      recipe("chase", "", "", "-1"),
      recipe("chase", "", "", "\"nan\""),
      recipe("chase", "", "", "\"inf\""),
      recipe("chase", "", "", "\"120\""),
      R"({"bpm":120,"values":{}})",
      R"({"bpm":120,"family":3})",
      R"({"bpm":120,"family":"chase","values":[]})",
      recipe("chase", choice("paletteID", "missing")),
      recipe("chase", choice("paletteID", "empty"), R"(,"palettesByID":{"empty":[]})"),
      recipe("chase", choice("sparklePaletteID", "bad"), R"(,"palettesByID":{"bad":[[1,0]]})"),
      recipe("chase", choice("paletteID", "neon "))};
  for (const std::string& text : cases) EXPECT_FALSE(expand(text)) << text;
}

TEST(FxRecipe, Timing) {
  struct Case {
    std::string text;
    double cycle;
    double tempo_scale;
  };
  // At 120 beats a minute a sixteenth lasts 0.5 * 0.25 = 0.125 s and scales by 1 / 0.25 = 4. The
  // unknown "triplet" leaves the cycle at its free default of 2.5. An integer "cycleSeconds" is
  // not taken as a number, so 7 also gives 2.5, although the cycle gap does accept integers. In
  // the legacy state, "cycleSeconds" wins over "rate", and "division" counts only when the cycle
  // is synced without a "beatDivision".
  const Case cases[] = {
      {recipe("pulse", choice("beatDivision", "Quarter")), 0.5, 1.0},
      {recipe("pulse", choice("beatDivision", "1/16")), 0.125, 4.0},
      {recipe("pulse", choice("beatDivision", "WHOLE"), "", "60"), 4.0, 0.125},
      {recipe("pulse", choice("beatDivision", "triplet")), 2.5, 1.0},
      {recipe("pulse", R"("cycleSeconds":{"number":{"_0":0}})"), 0.001, 1.0},
      {recipe("pulse", R"("cycleSeconds":{"number":{"_0":"nan"}})"), 0.001, 1.0},
      {recipe("pulse", R"("cycleSeconds":{"integer":{"_0":7}})"), 2.5, 1.0},
      {recipe("pulse", "", R"(,"profile":"legacy","state":{"rate":0})"), 50.0, 1.0},
      {recipe("pulse", "", R"(,"profile":"legacy","state":{"rate":"nan"})"), 50.0, 1.0},
      {recipe("pulse", "", R"(,"profile":"legacy","state":{"cycleSeconds":3,"rate":9})"), 3.0, 1.0},
      {recipe("pulse", "", R"(,"profile":"legacy","state":{"bpmSync":true,"division":"1/2"})",
              "60"),
       2.0, 0.25},
      {recipe("pulse", "", R"(,"profile":"legacy","state":{"bpmSync":true,"division":"1/4"})",
              "60"),
       1.0, 0.5},
      {recipe("pulse", choice("beatDivision", "half"),
              R"(,"profile":"legacy","state":{"division":"1"})"),
       1.0, 0.5},
      {recipe("pulse", "", R"(,"profile":"current","state":{"cycleSeconds":3})"), 2.5, 1.0},
      {recipe("chase", R"("cycleGapSeconds":{"number":{"_0":20}})"), 12.5, 1.0},
      {recipe("chase", R"("cycleGapSeconds":{"number":{"_0":-3}})"), 2.5, 1.0},
      {recipe("pulse", R"("cycleGapSeconds":{"number":{"_0":5}})"), 2.5, 1.0},
      {recipe("mover", choice("beatDivision", "1/4"), R"(,"moverWorld":{"tempoBeats":8})"), 4.0,
       1.0},
      {recipe("mover", "", R"(,"moverWorld":{"tempoBeats":0})"), 2.5, 1.0},
  };
  // The chase gap of 20 is cut to 10, giving 2.5 + 10 = 12.5, and a pulse ignores the gap. For the
  // mover, 8 beats at 120 give 4 s while the scale stays at 1 from "1/4". A "tempoBeats" of 0 is
  // passed over.
  for (const Case& c : cases) {
    const auto out = expand(c.text);
    ASSERT_TRUE(out) << c.text;
    EXPECT_DOUBLE_EQ(number(*out, "cycleSeconds"), c.cycle) << c.text;
    EXPECT_DOUBLE_EQ(number(*out, "tempoScale"), c.tempo_scale) << c.text;
  }
  // A tiny tempo gives an infinite synced cycle, written as text.
  const auto slow = expand(recipe("pulse", choice("beatDivision", "1"), "", "5e-324"));
  ASSERT_TRUE(slow);
  // 5e-324 is the smallest positive double, so it passes the tempo check, but 60 divided by it
  // overflows to infinity.
  EXPECT_EQ(get(*slow, "cycleSeconds").as_string(), "inf");
}

TEST(FxRecipe, PalettePrecedence) {
  const auto neon = expand(
      recipe("chase", choice("paletteID", "NEON"), R"(,"palettesByID":{"NEON":[[0.5,0.5,0.5]]})"));
  ASSERT_TRUE(neon);
  // The host's grey loses to the built-in palette, yet the entry keeps the id as the recipe spells
  // it.
  expect_json(get(*neon, "palettes"), R"({"NEON":[[0,0.9,1,1],[0.55,0,1,1],[1,0,0.75,1]]})");

  const auto sparkle = expand(recipe("sparkle", choice("colorOutput", "Palette")));
  ASSERT_TRUE(sparkle);
  // No palette id is given, so the rainbow comes from the sparkle family's "Palette" colour output
  // alone.
  expect_json(get(*sparkle, "palettes"),
              R"({"Rainbow":[[1,0,0,1],[1,1,0,1],[0,1,0,1],[0,1,1,1],[0,0,1,1],[1,0,1,1]]})");

  const auto gradient = expand(recipe("chase", choice("paletteID", "Gradient")));
  ASSERT_TRUE(gradient);
  // Without a "gradientColors" pair, "Gradient" falls back to its two fixed colours.
  expect_json(get(*gradient, "palettes"), R"({"Gradient":[[1,0.1,0,1],[0,0.2,1,1]]})");

  const auto mixed =
      expand(recipe("chase",
                    choice("paletteID", "host") + "," +
                        choice("sparklePaletteID", "legacy-hue-range:0:4602678819172646912"),
                    R"(,"palettesByID":{"host":[[0.1,0.2,0.3,0.4]]})"));
  ASSERT_TRUE(mixed);
  // The fourth number of the host colour, 0.4, is replaced by 1. The entries follow the sorted
  // ids, and the comparison checks that order.
  expect_json(
      get(*mixed, "palettes"),
      R"({"host":[[0.1,0.2,0.3,1]],"legacy-hue-range:0:4602678819172646912":[[1,0,0,1],[0,1,1,1]]})");
  EXPECT_FALSE(
      expand(recipe("chase", choice("paletteID", "gradient"))));  // "Gradient" only as written
}

TEST(FxRecipe, MembersKeepTheirPlaces) {
  // "cycleSeconds" and "palettes" are already there and are overwritten in place, while
  // "tempoScale" is new and goes to the end. The given cycle of 1 has no effect: the default 2.5
  // replaces it. A recipe without "values" is accepted.
  const auto out =
      expand(R"({"cycleSeconds":1,"family":"pulse","palettes":null,"bpm":120,"x":[1]})");
  ASSERT_TRUE(out);
  expect_json(
      *out,
      R"({"cycleSeconds":2.5,"family":"pulse","palettes":{},"bpm":120,"x":[1],"tempoScale":1})");
}

TEST(FxRecipe, Gradient) {
  // "paletteID" is not one of the gradient keys, so even "Gradient" brings no "gradient" member by
  // itself.
  EXPECT_EQ(
      json::json_object_get(
          expand(recipe("colorCycle", choice("paletteID", "Gradient")))->as_object(), "gradient"),
      nullptr);
  // One gradient key is enough for the whole member, with every other setting at its default. The
  // repeats are cut from 100 to 16, and the missing palette id gives the rainbow in steps of 1/6.
  const auto plain = expand(recipe("colorCycle", R"("gradientRepeats":{"number":{"_0":100}})"));
  ASSERT_TRUE(plain);
  expect_json(
      get(*plain, "gradient"),
      R"({"stops":[[0,1,0,0,1],[0.16666666666666666,1,1,0,1],[0.3333333333333333,0,1,0,1],[0.5,0,1,1,1],)"
      R"([0.6666666666666666,0,0,1,1],[0.8333333333333334,1,0,1,1]],"path":"rgb","companion":"black",)"
      R"("softness":1,"wrap":"loop","repeats":16,"layout":"Selection","motion":"Scroll","hueDegrees":0})");

  // Usable texts set the stops, and their own positions are kept, so 0.25 stays. NaN interpolation
  // gives softness 0, not the default 1, and the infinite hue shift goes out as text.
  const auto hex = expand(recipe(
      "colorCycle",
      choice("paletteID", "Gradient") + "," + choice("gradientWrap", "Cut") + "," +
          choice("colorModel", "HSBLong") + "," + choice("gradientCompanion", "Shade") + "," +
          choice("gradientLayout", "PlanAround") + "," + choice("gradientMotion", "Still") +
          R"(,"gradientStops":{"identifiers":{"_0":["#ff0000","0000ff@0.25"]}},)"
          R"("colorInterpolation":{"number":{"_0":"nan"}},)"
          R"("gradientHueShift":{"number":{"_0":"-inf"}})"));
  ASSERT_TRUE(hex);
  expect_json(
      get(*hex, "gradient"),
      R"({"stops":[[0,1,0,0,1],[0.25,0,0,1,1]],"path":"hsiLong","companion":"shade","softness":0,)"
      R"("wrap":"cut","repeats":1,"layout":"PlanAround","motion":"Still","hueDegrees":"-inf"})");

  // "zz" is no colour, so the list yields no stops and the pair is used instead, at 0 and 0.5.
  const auto pair = expand(recipe(
      "colorCycle",
      choice("paletteID", "Gradient") +
          R"(,"gradientColors":{"colorPair":{"_0":{"first":{"red":0,"green":0,"blue":0},"second":{"red":1,"green":1,"blue":1}}}},)"
          R"("gradientStops":{"identifiers":{"_0":["zz"]}})"));
  ASSERT_TRUE(pair);
  expect_json(get(get(*pair, "gradient"), "stops"), R"([[0,0,0,0,1],[0.5,1,1,1,1]])");

  // Mirroring does not loop, so the six rainbow colours step by 1/5 and the last one reaches 1.
  const auto unresolved = expand(recipe("colorCycle", choice("gradientWrap", "Mirror")));
  ASSERT_TRUE(unresolved);
  expect_json(
      get(get(*unresolved, "gradient"), "stops"),
      R"([[0,1,0,0,1],[0.2,1,1,0,1],[0.4,0,1,0,1],[0.6,0,1,1,1],[0.8,0,0,1,1],[1,1,0,1,1]])");
}

TEST(FxRecipe, ExpandedRecipeCompiles) {
  const auto out =
      expand(R"({"profile":"current","family":"colorCycle","seed":"3","bpm":120,"ids":["a","b"],
      "fixtures":{},"values":{"paletteID":{"choice":{"_0":"ocean"}},"beatDivision":{"choice":{"_0":"1/2"}}}})");
  ASSERT_TRUE(out);
  const auto g = fx_generator_compile_program(out->as_object());
  ASSERT_TRUE(g);
  // "1/2" is two beats, so at 120 the cycle is 0.5 * 2 = 1 s and the scale is 120 / 120 / 2 = 0.5.
  EXPECT_EQ(g->cycle_seconds, 1.0);
  EXPECT_EQ(g->tempo_scale, 0.5);
  ASSERT_TRUE(g->palette);
  // The built-in ocean palette has three colours, and all of them reach the compiled program.
  EXPECT_EQ(g->palette->size(), 3u);
  EXPECT_EQ(g->color_tracks.size(), 3u);
}

}  // namespace
}  // namespace vntcore::fx_generator
