/*
 * Checks the palette readers, the gradient stop builders and the small value helpers by calling
 * them with literal inputs and comparing the results exactly. Inputs that are JSON go through
 * parse, and where a values map is needed fx_values_read builds it, so those cases also rest on
 * the member shapes that reader accepts. The tests share no state and can run in any order.
 */
#include "fx_generator/fx_palette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fx_generator/fx_values.hpp"
#include "json_testing.hpp"

namespace vntcore::fx_generator {
namespace {

using json_testing::parse;

TEST(FxPalettes, LibraryReader) {
  const json::JsonValue o = parse(R"({
    "a": [[1, 0, 0, 1], [0, "inf", 1]],
    "short": [[1, 0, 0], [1, 0]],
    "empty": [],
    "skip": "x",
    "b": [[0, 0, 1]]
  })");
  // Five members go in and three come out. "short" is dropped whole because its second colour has
  // two numbers, and "skip" because it is no array, while "empty" stays as a palette without
  // colours. Code that looks up a palette must therefore handle one that is found but empty.
  const FxPaletteMap m = fx_palette_map_read(o.as_object());
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m.at("a").size(), 2u);
  // The text "inf" counts as a number here, so library colours can hold infinities and are not
  // held to 0 to 1.
  EXPECT_EQ(m.at("a")[1].g, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(m.at("empty").empty());
  EXPECT_EQ(m.count("short"), 0u);
  EXPECT_EQ(m.at("b"), (FxPalette{{0, 0, 1}}));
}

TEST(FxPalettes, BuiltinsRainbowAndHueRanges) {
  EXPECT_EQ(fx_builtin_palette("oCeAn"),
            (FxPalette{{0.0, 0.2, 1.0}, {0.0, 0.6, 1.0}, {0.0, 0.95, 0.8}}));
  // Case is ignored but spaces are not: the trailing space makes this another id.
  EXPECT_FALSE(fx_builtin_palette("ocean ").has_value());
  EXPECT_EQ(fx_builtin_palette("RAINBOW")->size(), 6u);
  EXPECT_EQ(fx_builtin_palette("WarmWhites")->size(), 3u);

  EXPECT_EQ(fx_palette_or_rainbow(std::nullopt, "Rainbow")->size(), 6u);
  // Unlike the built-in lookup, this fallback compares the id exactly.
  EXPECT_FALSE(fx_palette_or_rainbow(std::nullopt, "rainbow").has_value());
  // A found palette wins even when the id is "Rainbow".
  EXPECT_EQ(fx_palette_or_rainbow(FxPalette{{1, 1, 1}}, "Rainbow"), (FxPalette{{1, 1, 1}}));

  // 4602678819172646912 is the bit pattern of 0.5.
  EXPECT_EQ(fx_legacy_hue_range_palette("legacy-hue-range:0:4602678819172646912"),
            (FxPalette{{1, 0, 0}, {0, 1, 1}}));
  // A plus sign is accepted, and zero bits are the double 0, so both hues come out red.
  EXPECT_EQ(fx_legacy_hue_range_palette("legacy-hue-range:+0:0"),
            (FxPalette{{1, 0, 0}, {1, 0, 0}}));
  // Refused in turn: one number, a minus sign even before zero, three numbers, an empty second
  // number, 2 to the power 64 (one more than 64 bits can hold), and another prefix.
  for (const char* bad :
       {"legacy-hue-range:0", "legacy-hue-range:-0:0", "legacy-hue-range:0:0:0",
        "legacy-hue-range:0:", "legacy-hue-range:0:18446744073709551616", "hue-range:0:0"})
    EXPECT_FALSE(fx_legacy_hue_range_palette(bad).has_value()) << bad;
}

TEST(FxStops, FromColors) {
  const std::vector<ColorRgb> four = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  // With four colours the looping step is 1/4, so the last stop sits at 0.75; the open step is
  // 1/3, so the last stop reaches 1.
  const auto loop = fx_stops_from_colors(four, true);
  const auto open = fx_stops_from_colors(four, false);
  const double loop_at[] = {0, 0.25, 0.5, 0.75};
  const double open_at[] = {0, 1.0 / 3.0, 2.0 / 3.0, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(loop[i].position, loop_at[i]);
    EXPECT_EQ(open[i].position, open_at[i]);
    EXPECT_EQ(open[i].last, 1.0);
  }
  // A single colour would make i / (n - 1) a division of 0 by 0, so the position must come out as
  // 0 without it.
  EXPECT_EQ(fx_stops_from_colors({{1, 0, 0}}, false)[0].position, 0.0);
  EXPECT_TRUE(fx_stops_from_colors({}, true).empty());
}

TEST(FxStops, FromHexTexts) {
  // The hash is optional, digits may be in either case, and a text with bad digits is dropped
  // without spoiling the rest, so four texts give three stops.
  const auto s = fx_stops_from_hex_list({"#FF0000", "00ff00@0.25", "zz0000", "#0000FF@ 1"});
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->size(), 3u);
  EXPECT_EQ((*s)[0], (FxGradientStop{0, 1, 0, 0, 1}));
  EXPECT_EQ((*s)[1], (FxGradientStop{0.25, 0, 1, 0, 1}));
  EXPECT_EQ((*s)[2], (FxGradientStop{1, 0, 0, 1, 1}));

  struct Case {
    const char* position;
    std::optional<double> expect;  // nothing: the stop is dropped
  };
  // Two texts, so the default position of the second is 1.
  const Case cases[] = {
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"1e400", std::nullopt},
      {"NaN", std::nullopt},
      {"nan(1)", std::nullopt},
      {"-2", 0.0},
      {"0.5", 0.5},
      {"5E-1", 0.5},
      {"+.5", 0.5},
      {"1e-400", 0.0},
      {"abc", 1.0},
      {"0.5x", 1.0},
      {"1e", 1.0},
      {"+-1", 1.0},
      {"", 1.0},
      {"0.5\xC2\xA0", 1.0},
  };
  // Three outcomes are told apart. A position that reads as NaN or infinite, such as 1e400 by
  // overflow, drops the stop. A finite one is used, with -2 raised to 0 and 1e-400 read as 0. Text
  // that is not a number to its end, such as "0.5x", keeps the stop at its default position.
  for (const Case& c : cases) {
    // The plain first text always gives a stop, so the result has a value even when the second is
    // dropped.
    const auto out = fx_stops_from_hex_list({"000000", std::string("ffffff@") + c.position});
    ASSERT_TRUE(out.has_value());
    if (!c.expect) {
      EXPECT_EQ(out->size(), 1u) << c.position;
    } else {
      ASSERT_EQ(out->size(), 2u) << c.position;
      EXPECT_EQ((*out)[1].position, *c.expect) << c.position;
    }
  }

  std::vector<std::string> ten(10, "123456");
  EXPECT_EQ(fx_stops_from_hex_list(ten)->size(), 8u);
  // With no usable text the result is nothing, not an empty list, so a caller can tell that it
  // must fall back.
  EXPECT_FALSE(fx_stops_from_hex_list({"nothing", "#12345"}).has_value());
  EXPECT_FALSE(fx_stops_from_hex_list({}).has_value());
}

TEST(FxStops, ColorPairAndJson) {
  const json::JsonValue v = parse(R"({"gradientColors": {"colorPair": {"_0": {
      "first": {"red": 1, "green": 0, "blue": 0}, "second": {"red": 0, "green": 0, "blue": 1}}}}})");
  const FxParamMap m = *fx_values_read(&v);
  const std::vector<FxGradientStop> fallback = {{0, 1, 1, 1, 1}};
  // 0 and 0.5 are also the looping positions of two colours, 0 / 2 and 1 / 2.
  EXPECT_EQ(fx_stops_from_color_pair(m, fallback),
            (std::vector<FxGradientStop>{{0, 1, 0, 0, 1}, {0.5, 0, 0, 1, 1}}));
  EXPECT_EQ(fx_stops_from_color_pair(FxParamMap{}, fallback), fallback);

  std::string text;
  json::json_write(text,
                   fx_stops_to_json({{0.1, std::nan(""), std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(), 1}}),
                   false);
  // JSON has no number form for NaN or the infinities, hence the texts. Seventeen significant
  // digits let 0.1 read back as the same double.
  EXPECT_EQ(text, R"([[0.10000000000000001,"nan","inf","-inf",1]])");
}

TEST(FxRecipeSettings, LayoutWordAndCycleGap) {
  EXPECT_EQ(fx_gradient_layout_from_name("PlanRadial"), "PlanRadial");
  EXPECT_FALSE(fx_gradient_layout_from_name("planradial").has_value());
  EXPECT_FALSE(fx_gradient_layout_from_name(std::nullopt).has_value());

  const json::JsonValue v = parse(R"({"a": {"number": {"_0": 12.5}}, "b": {"integer": {"_0": 3}},
      "c": {"choice": {"_0": "x"}}, "d": {"number": {"_0": "inf"}}, "e": {"number": {"_0": -1}}})");
  const FxParamMap m = *fx_values_read(&v);
  const std::pair<const char*, double> cases[] = {
      {"a", 10}, {"b", 3}, {"c", 0}, {"d", 0}, {"e", 0}};
  // Each value is filed again under the real key. 12.5 is cut to 10 and -1 raised to 0, an integer
  // is accepted, and a choice gives 0. Infinity also gives 0, not the upper limit of 10.
  for (const auto& [key, expect] : cases) {
    FxParamMap one;
    one.emplace("cycleGapSeconds", m.at(key));
    EXPECT_EQ(fx_cycle_gap_seconds(one), expect) << key;
  }
  EXPECT_EQ(fx_cycle_gap_seconds(FxParamMap{}), 0.0);
}

}  // namespace
}  // namespace vntcore::fx_generator
