/*
 * Calls the field readers, group helpers and hue rotation directly on small literal inputs and
 * checks mostly their edges: misses, empty lists, wrong types, infinities and whole turns. JSON
 * inputs go through the shared parse helper. The tests share no state, so they can run in any
 * order.
 */
#include "fx_generator/fx_fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json_testing.hpp"

namespace vntcore::fx_generator {
namespace {

using json_testing::parse;

TEST(FxSortedIds, FindsOrGivesTheInsertionPoint) {
  const std::vector<std::string> ids = {"blue", "red"};
  const FxSortedFind red = fx_sorted_ids_find(ids, "red");
  EXPECT_TRUE(red.found);
  EXPECT_EQ(red.index, 1u);
  const FxSortedFind green = fx_sorted_ids_find(ids, "green");
  EXPECT_FALSE(green.found);
  EXPECT_EQ(green.index, 1u);
  // Shorter first on a common prefix; bytes compare unsigned.
  const std::vector<std::string> more = {"a", "ab", "b", "\xC3\xA9"};
  // "aa" falls between "a" and "ab", hence insertion point 1.
  EXPECT_EQ(fx_sorted_ids_find(more, "aa").index, 1u);
  EXPECT_EQ(fx_sorted_ids_find(more, "\xC3\xA9").index, 3u);
  // The byte of "z" is 0x7A, below 0xC3 only when bytes compare unsigned; a signed comparison
  // would put the last id out of order.
  EXPECT_EQ(fx_sorted_ids_find(more, "z").index, 3u);
  // With no ids the search ends at once at position 0, and nothing may be dereferenced.
  const FxSortedFind none = fx_sorted_ids_find({}, "x");
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.index, 0u);
}

TEST(FxUnitHasK, LowerCasesBeforeLooking) {
  // The last text is three bytes but one code point that lowers to a plain "k", so lowering only
  // ASCII bytes would fail here.
  for (const char* yes : {"K", "kelvin", "Kelvin", "\xE2\x84\xAA"})  // the last: KELVIN SIGN
    EXPECT_TRUE(fx_unit_has_k(yes)) << yes;
  for (const char* no : {"", "%", "deg"}) EXPECT_FALSE(fx_unit_has_k(no)) << no;
}

TEST(FxNumberLists, ArrayAndPairReaders) {
  // An empty array is a valid empty list, distinct from the missing result of the next two cases.
  EXPECT_EQ(*json_array_as_f64_list(parse("[]")), std::vector<double>{});
  EXPECT_FALSE(json_array_as_f64_list(parse(R"([0.5, "x"])")).has_value());
  EXPECT_FALSE(json_array_as_f64_list(parse("3")).has_value());
  // The texts "inf" and "-inf" read as numbers, unlike the "x" above.
  const auto with_texts = json_array_as_f64_list(parse(R"([1, "inf", "-inf"])"));
  ASSERT_TRUE(with_texts.has_value());
  EXPECT_EQ((*with_texts)[2], -std::numeric_limits<double>::infinity());

  const json::JsonValue o =
      parse(R"({"p": [[1, 2, 3], [4, 5]], "bad": [[1]], "s": "x", "e": [[1, "y"]]})");
  const auto pairs = fx_json_pair_list(o.as_object(), "p");
  ASSERT_TRUE(pairs.has_value());
  // The third number of [1, 2, 3] is ignored.
  EXPECT_EQ(*pairs, (std::vector<std::pair<double, double>>{{1, 2}, {4, 5}}));
  // The two rejections differ: "bad" holds an element with one number, "e" one of the right length
  // with an unreadable item.
  EXPECT_FALSE(fx_json_pair_list(o.as_object(), "bad").has_value());
  EXPECT_FALSE(fx_json_pair_list(o.as_object(), "e").has_value());
  EXPECT_TRUE(fx_json_pair_list(o.as_object(), "s")->empty());
  EXPECT_TRUE(fx_json_pair_list(o.as_object(), "missing")->empty());
}

TEST(FxGroups, ManualPositionsAndLayout) {
  // Three groups give a span of 2, so index 1 lands at 1 / 2 = 0.5.
  EXPECT_EQ(fx_manual_group_positions({{0, 1, 2, 1}, 3}), (std::vector<double>{0, 0.5, 1, 0.5}));
  EXPECT_EQ(fx_manual_group_positions({{0, 0, 0}, 1}), (std::vector<double>{0, 0, 0}));
  // The result is as long as the index list, whatever the group count says.
  EXPECT_TRUE(fx_manual_group_positions({{}, 4}).empty());

  EXPECT_FALSE(fx_group_layout_build(1, 8, fx_math::FxGroupArrangement::Plain).has_value());
  EXPECT_FALSE(fx_group_layout_build(3, 1, fx_math::FxGroupArrangement::Plain).has_value());
  const auto layout = fx_group_layout_build(3, 6, fx_math::FxGroupArrangement::Plain);
  ASSERT_TRUE(layout.has_value());
  // Six fixtures over three groups make runs of two.
  EXPECT_EQ(layout->group_index, (std::vector<std::int64_t>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(layout->groups_used, 3);
  // More groups than fixtures: the kernel caps the groups at the fixtures.
  EXPECT_EQ(fx_group_layout_build(10, 2, fx_math::FxGroupArrangement::Plain)->groups_used, 2);
}

TEST(FxRgbColor, NeedsAllThreeNumbers) {
  EXPECT_EQ(json_rgb_color(parse(R"({"red": 2, "green": -1, "blue": "inf"})")),
            (ColorRgb{2, -1, std::numeric_limits<double>::infinity()}));
  EXPECT_FALSE(json_rgb_color(parse(R"({"red": 1, "green": 1})")).has_value());
  // A boolean does not pass as a number.
  EXPECT_FALSE(json_rgb_color(parse(R"({"red": 1, "green": 1, "blue": true})")).has_value());
  EXPECT_FALSE(json_rgb_color(parse("[1, 1, 1]")).has_value());
}

TEST(FxHueRotation, TurnsTheHue) {
  struct Case {
    ColorRgb in;
    double degrees;
    ColorRgb out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Orange shows the arithmetic: (1, 0.5, 0) has hue 1/12, half a turn makes it 7/12, and that is
  // sector 3.5, giving (0, 0.5, 1).
  const Case cases[] = {
      {{1, 0, 0}, 120, {0, 1, 0}},
      {{1, 0, 0}, -120, {0, 0, 1}},
      {{1, 0, 0}, 480, {0, 1, 0}},
      {{0, 0, 1}, 60, {1, 0, 1}},
      {{1, 0.5, 0}, 180, {0, 0.5, 1}},
      {{0.5, 0.5, 0.5}, 90, {0.5, 0.5, 0.5}},  // no chroma: only the value stays
      {{2, -1, 0}, 120, {0, 1, 0}},            // clamped before turning
      {{2, -1, 0}, 360, {2, -1, 0}},           // whole turns: unchanged, unclamped
      {{2, -1, 0}, -720, {2, -1, 0}},
      {{2, -1, 0}, nan, {2, -1, 0}},
      {{2, -1, 0}, std::numeric_limits<double>::infinity(), {2, -1, 0}},
  };
  for (const Case& c : cases) {
    const ColorRgb out = fx_color_rotate_hue(c.in, c.degrees);
    // The tolerance absorbs rounding from dividing the hue by 6 and scaling it back.
    EXPECT_NEAR(out.r, c.out.r, 1e-12) << c.degrees;
    EXPECT_NEAR(out.g, c.out.g, 1e-12) << c.degrees;
    EXPECT_NEAR(out.b, c.out.b, 1e-12) << c.degrees;
  }
}

}  // namespace
}  // namespace vntcore::fx_generator
