/*
 * Pins down how JSON texts become effect values, curve handles, keyframes and gradient stops. Most
 * cases parse a literal, pass it to one reader and compare the result, so the literals double as a
 * description of the accepted format. Two outcomes are kept apart throughout: input that is
 * tolerated, by skipping a part or using a default, and input that makes a reader return nothing.
 * Objects with repeated keys are built by hand, because parsing keeps just the first of them. The
 * cases share no state and can run in any order.
 */
#include "fx_generator/fx_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json_testing.hpp"

namespace vntcore::fx_generator {
namespace {

using json_testing::parse;

// The parsed value is destroyed on return, so the map handed back must own whatever texts and
// lists the callers inspect later.
std::optional<FxParamMap> values_of(const std::string& text) {
  const json::JsonValue v = parse(text);
  return fx_values_read(&v);
}

TEST(FxJsonNumber, ReadsEveryNumberKindAndTheThreeTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(json_number_as_f64(parse("-7")), -7.0);
  // This is 2^64 - 1, too large for a signed 64-bit integer, so it exercises the unsigned kind.
  // Both sides round to the same double.
  EXPECT_EQ(json_number_as_f64(parse("18446744073709551615")), 18446744073709551615.0);
  EXPECT_EQ(json_number_as_f64(parse("0.25")), 0.25);
  // 18 counted digits: kept as a decimal and read through its text.
  EXPECT_EQ(json_number_as_f64(parse("-1.23456789012345678")), -1.23456789012345678);
  // Thirty digits fit no 64-bit integer; the reader must still give the nearest double instead of
  // nothing.
  EXPECT_EQ(json_number_as_f64(parse("123456789012345678901234567890")),
            123456789012345678901234567890.0);
  EXPECT_EQ(json_number_as_f64(parse("\"inf\"")), inf);
  EXPECT_EQ(json_number_as_f64(parse("\"-inf\"")), -inf);
  // NaN compares unequal even to itself, so equality cannot be used here.
  EXPECT_TRUE(std::isnan(*json_number_as_f64(parse("\"nan\""))));
  // The three texts match by exact case, and a quoted number such as "1" is still a text, not a
  // number.
  for (const char* other : {"\"NaN\"", "\"Inf\"", "true", "null", "[1]", "{}", "\"1\""})
    EXPECT_FALSE(json_number_as_f64(parse(other)).has_value()) << other;
}

TEST(FxJsonNumber, ObjectNumberTakesOnlyTheFirstMatch) {
  json::JsonObject o;
  o.push_back({"a", json::JsonValue("x")});
  o.push_back({"a", json::JsonValue::from_f64(2.0)});
  // The first "a" holds a text, so the lookup ends with nothing; it must not go on to the 2.0
  // behind it.
  EXPECT_FALSE(json_object_number(o, "a").has_value());
  EXPECT_FALSE(json_object_number(o, "b").has_value());
}

TEST(FxValues, ReadsEachKind) {
  // In each entry the inner key names the kind and its payload sits under "_0". The point is the
  // exception: "x" and "y" stand directly in the kind's object, and a "_0" beside them is ignored.
  const auto m = values_of(R"({
    "n": {"number": {"_0": "inf"}},
    "i": {"integer": {"_0": 2.9}},
    "j": {"integer": {"_0": -2.9}},
    "u": {"unsignedInteger": {"_0": -3.5}},
    "v": {"unsignedInteger": {"_0": -1}},
    "b": {"boolean": {"_0": 1}},
    "t": {"boolean": {"_0": true}},
    "c": {"choice": {"_0": "Bounce"}},
    "rgb": {"color": {"_0": {"red": 1, "green": 0.5, "blue": 2}}},
    "pair": {"colorPair": {"_0": {"first": {"red": 1, "green": 0, "blue": 0},
                                   "second": {"red": 0, "green": 0, "blue": 1}}}},
    "p": {"point": {"x": 0.25, "y": "-inf", "_0": "ignored"}},
    "bo": {"bounds": {"_0": {"lower": -1, "upper": 1}}},
    "cu": {"curve": {"_0": [{"time": 0.5, "value": 1, "easing": "nope"}, {"time": 0, "value": 0.5}]}},
    "ids": {"identifiers": {"_0": ["a", 1, "b"]}},
    "ppb": {"perParameterBounds": {"_0": {"pan": {"lower": -90, "upper": 90}}}},
    "z": {"somethingNew": {"whatever": 1}}
  })");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(fx_values_number_or(*m, "n", 0), std::numeric_limits<double>::infinity());
  // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2, where rounding down would give
  // -3.
  EXPECT_EQ(fx_values_integer_or_one(*m, "i"), 2);
  EXPECT_EQ(fx_values_integer_or_one(*m, "j"), -2);
  // A negative double saturates at 0, while the negative integer in "v" wraps, so -1 becomes 2^64
  // - 1. The two paths differ on purpose of the check: -3.5 and -1 must not give the same result.
  EXPECT_EQ(*fx_values_get(*m, "u")->get<std::uint64_t>(), 0u);
  EXPECT_EQ(*fx_values_get(*m, "v")->get<std::uint64_t>(),
            std::numeric_limits<std::uint64_t>::max());
  // A payload that is present but not a JSON boolean is accepted and reads as false; a missing
  // payload refuses the read, as the broken entries below show.
  EXPECT_FALSE(fx_values_flag(*m, "b"));
  EXPECT_TRUE(fx_values_flag(*m, "t"));
  EXPECT_EQ(fx_values_choice(*m, "c"), "Bounce");
  // Colour parts are not limited to 1 at this stage: blue stays 2.
  EXPECT_EQ(*fx_values_get(*m, "rgb")->get<ColorRgb>(), (ColorRgb{1, 0.5, 2}));
  EXPECT_EQ(fx_values_get(*m, "pair")->get<FxColorPair>()->second, (ColorRgb{0, 0, 1}));
  const FxPoint* p = fx_values_get(*m, "p")->get<FxPoint>();
  EXPECT_EQ(p->x, 0.25);
  EXPECT_EQ(p->y, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(*fx_values_get(*m, "bo")->get<FxBounds>(), (FxBounds{-1, 1}));
  // The stop at time 0 comes second in the text but first in the result. The unknown easing "nope"
  // falls back to linear instead of refusing the curve.
  const auto* curve = fx_values_get(*m, "cu")->get<std::vector<FxLevelStop>>();
  ASSERT_EQ(curve->size(), 2u);
  EXPECT_EQ((*curve)[0].position, 0.0);  // sorted
  EXPECT_EQ((*curve)[1].curve, fx_math::FxCurve::Linear);
  EXPECT_EQ(*fx_values_get(*m, "ids")->get<std::vector<std::string>>(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(fx_values_get(*m, "ppb")->get<FxBoundsMap>()->at("pan"), (FxBounds{-90, 90}));
  // An unknown kind word is kept as an entry of kind Other, so it does not cost the rest of the
  // map.
  EXPECT_EQ(fx_values_get(*m, "z")->kind(), FxValueKind::Other);
  // Readers of one kind ignore entries of another.
  EXPECT_EQ(fx_values_number_or(*m, "i", 7.5), 7.5);
  EXPECT_EQ(fx_values_integer_or_one(*m, "n"), 1);
  EXPECT_EQ(fx_values_integer_or_one(*m, "absent"), 1);
  EXPECT_FALSE(fx_values_choice(*m, "n").has_value());
}

TEST(FxValues, BrokenEntryRefusesTheWholeRead) {
  // Each text holds one fault, and a single one must empty the whole result. The integer
  // 1.00000000000000000001 has too many digits to be held as a double, so it is refused although
  // 2.9 is truncated.
  for (const char* bad : {
           R"({"n": {"number": {}}})",
           R"({"n": {"number": {"_0": "x"}}})",
           R"({"i": {"integer": {"_0": "inf"}}})",
           R"({"i": {"integer": {"_0": 1.00000000000000000001}}})",
           R"({"b": {"boolean": {}}})",
           R"({"c": {"choice": {"_0": 3}}})",
           R"({"k": {"color": {"_0": {"red": 1, "green": 1}}}})",
           R"({"k": {"colorPair": {"_0": {"first": {"red": 1, "green": 1, "blue": 1}}}}})",
           R"({"p": {"point": {}}})",
           R"({"p": {"point": {"x": 1}}})",
           R"({"b": {"bounds": {"_0": {"lower": 1}}}})",
           R"({"c": {"curve": {"_0": [{"time": 1}]}}})",
           R"({"d": {"identifiers": {"_0": "a"}}})",
           R"({"q": {"perParameterBounds": {"_0": {"pan": {"lower": 1}}}}})",
           R"({"e": {}})",
           R"({"e": 1})",
           R"({"e": {"number": 1}})",
           R"([])",
       }) {
    EXPECT_FALSE(values_of(bad).has_value()) << bad;
  }
  // A null pointer stands for absent values and gives an empty map, unlike the "[]" above, which
  // is present but of the wrong type and gives nothing.
  EXPECT_TRUE(fx_values_read(nullptr).has_value());
  EXPECT_TRUE(fx_values_read(nullptr)->empty());
}

TEST(FxValues, RepeatedNameKeepsTheLaterEntry) {
  // The reader keeps the first of repeated keys, so build the object by hand.
  json::JsonObject o;
  o.push_back({"a", parse(R"({"number": {"_0": 1}})")});
  o.push_back({"a", parse(R"({"number": {"_0": 2}})")});
  const json::JsonValue v(std::move(o));
  EXPECT_EQ(fx_values_number_or(*fx_values_read(&v), "a", 0), 2.0);
}

TEST(FxValues, NameHashIsFnv1aOverNameAndTerminator) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  // Bytes are taken as unsigned char so that the closing 0xFF enters the XOR as 255; a signed char
  // would be sign-extended and change the upper bits.
  for (unsigned char c : std::string("ab\xFF")) h = (h ^ c) * 0x100000001B3ULL;
  EXPECT_EQ(FxNameHash{}("ab"), static_cast<std::size_t>(h));
}

TEST(FxCurveHandles, DefaultsAndPresence) {
  // The text under "inHeight" is no number, so that one handle keeps its default of 0 while
  // "outWeight" is still taken. Missing weights default to one third.
  const FxCurveHandles h = fx_curve_handles_read(parse(R"({"outWeight": 0.5, "inHeight": "x"})"));
  EXPECT_TRUE(h.present);
  EXPECT_EQ(h.first_x, 0.5);
  EXPECT_EQ(h.first_y, 0.0);
  EXPECT_EQ(h.second_x_back, 1.0 / 3.0);
  EXPECT_EQ(h.second_y_offset, 0.0);
  EXPECT_FALSE(fx_curve_handles_read(parse("[1]")).present);
}

TEST(FxTextLists, SkipOrRefuseNonTexts) {
  // The same list goes through both readers: the identifier reader drops the 2 and keeps the rest,
  // the text reader gives nothing at all.
  const json::JsonValue a = parse(R"(["x", 2, "y"])");
  EXPECT_EQ(fx_identifier_list_read(a.as_array()), (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(fx_text_list_read(a.as_array()).has_value());
  EXPECT_EQ(*fx_text_list_read(parse(R"(["x"])").as_array()), (std::vector<std::string>{"x"}));
}

TEST(FxKeyframes, LegacyKeyframeReadsChannelPairs) {
  // "values", "easing" and "tangents" are flat lists that alternate channel name and payload,
  // while "bg" lists names alone. Unknown names are passed over with their payload, so "nope" and
  // 1 do not shift the pairs after them.
  const auto k = fx_legacy_keyframe_read(parse(R"({
    "time": 0.5,
    "values": ["red", 0.25, "nope", 1, "pan", "x", "focus"],
    "easing": ["red", "easeIn", "tilt", 3],
    "tangents": ["red", {"outWeight": 0.1}],
    "bg": ["hue", 7, "zzz"]
  })"));
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->time, 0.5);
  EXPECT_EQ(k->channels[1].value, 0.25);
  EXPECT_FALSE(k->channels[8].value.has_value());   // "x" is no number
  EXPECT_FALSE(k->channels[11].value.has_value());  // odd last element
  EXPECT_EQ(k->channels[1].easing, static_cast<std::uint8_t>(fx_math::FxCurve::EaseIn));
  // Tilt has a payload that is no text and intensity is not mentioned; both end with the same
  // unrecognised code.
  EXPECT_EQ(k->channels[9].easing, kFxEasingUnrecognised);
  EXPECT_EQ(k->channels[0].easing, kFxEasingUnrecognised);
  EXPECT_TRUE(k->channels[1].handles.present);
  EXPECT_TRUE(k->channels[7].background);
  EXPECT_FALSE(k->channels[1].background);
  // Only "time" is mandatory, and it must be a real number: the text "1" refuses the keyframe,
  // whereas a "values" that is no list is ignored.
  EXPECT_FALSE(fx_legacy_keyframe_read(parse("{}")).has_value());
  EXPECT_FALSE(fx_legacy_keyframe_read(parse(R"({"time": "1"})")).has_value());
  EXPECT_TRUE(fx_legacy_keyframe_read(parse(R"({"time": 1, "values": 3})")).has_value());
}

TEST(FxKeyframes, IntegerKeyframeNeedsIntegralTimeAndValue) {
  const auto k = fx_integer_keyframe_read(parse(R"({
    "time": 3.9, "value": -2, "outWeight": 0.5, "holdLeaving": true, "bgChannels": ["hue"]})"));
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->time, 3);
  EXPECT_EQ(k->value, -2);
  EXPECT_EQ(k->out_weight, 0.5);
  EXPECT_EQ(k->in_weight, 1.0 / 3.0);
  EXPECT_TRUE(k->hold_leaving);
  // Naming a colour channel sets the flag, whether in "bgChannels", as hue here, or as a key of
  // "channels", as blue below. Pan does not set it.
  EXPECT_TRUE(k->color);
  EXPECT_TRUE(fx_integer_keyframe_read(parse(R"({"time": 0, "value": 0, "channels": {"blue": 1}})"))
                  ->color);
  EXPECT_FALSE(
      fx_integer_keyframe_read(parse(R"({"time": 0, "value": 0, "channels": {"pan": 1}})"))->color);
  for (const char* bad : {R"({"time": 1})", R"({"time": "1", "value": 1})",
                          R"({"time": 1, "value": "inf"})", "{}", "[]"})
    EXPECT_FALSE(fx_integer_keyframe_read(parse(bad)).has_value()) << bad;
}

TEST(FxGradientStops, NormaliseClampsSortsAndCompletes) {
  // Position -3 becomes 0 and the last member 4 becomes 1. In the other stop red 2 becomes 1,
  // green -1 becomes 0, a NaN blue becomes 0, but a NaN last member becomes 1. Sorting then swaps
  // the two.
  auto s = fx_gradient_stops_normalize(
      {FxGradientStop{0.8, 2, -1, NAN, NAN}, FxGradientStop{-3, 0.5, 0.5, 0.5, 4}}, 0, "white");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], (FxGradientStop{0, 0.5, 0.5, 0.5, 1}));
  EXPECT_EQ(s[1], (FxGradientStop{0.8, 1, 0, 0, 1}));

  // Without stops the companion word plays no part: the result is black at both ends.
  EXPECT_EQ(fx_gradient_stops_normalize({}, 1, "white"),
            (std::vector<FxGradientStop>{{0, 0, 0, 0, 1}, {1, 0, 0, 0, 1}}));

  struct Case {
    const char* companion;
    std::uint8_t wrap;
    FxGradientStop only;
    FxGradientStop second;
  };
  // A lone stop gains a second one. Wrap 0 puts it at 0.5, wraps 1 and 2 at 1.0. "complement"
  // subtracts each part from 1, so 0.25 gives 0.75, and the last member is carried over from the
  // given stop.
  const Case cases[] = {
      {"white", 0, {0.3, 1, 0, 0, 0.5}, {0.5, 1, 1, 1, 0.5}},
      {"white", 2, {0.3, 1, 0, 0, 1}, {1.0, 1, 1, 1, 1}},
      {"complement", 0, {0.3, 1, 0, 0, 1}, {0.5, 0, 1, 1, 1}},
      {"complement", 0, {0.3, 0.25, 0.25, 0.25, 1}, {0.5, 0.75, 0.75, 0.75, 1}},
      {"shade", 1, {0, 1, 0, 0, 1}, {1.0, 0.35, 0.35 * 0.45, 0.35 * 0.45, 1}},
      {"other", 0, {0, 1, 1, 1, 1}, {0.5, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const auto out = fx_gradient_stops_normalize({c.only}, c.wrap, c.companion);
    ASSERT_EQ(out.size(), 2u);
    // The given stop moves to the start, even from 0.3.
    EXPECT_EQ(out[0].position, 0.0);
    EXPECT_EQ(out[0].red, c.only.red);
    EXPECT_EQ(out[1].position, c.second.position) << c.companion;
    // Derived colours may carry rounding, hence the tolerance; positions and the last member must
    // match exactly.
    EXPECT_NEAR(out[1].red, c.second.red, 1e-12) << c.companion;
    EXPECT_NEAR(out[1].green, c.second.green, 1e-12) << c.companion;
    EXPECT_NEAR(out[1].blue, c.second.blue, 1e-12) << c.companion;
    EXPECT_EQ(out[1].last, c.second.last) << c.companion;
  }
}

}  // namespace
}  // namespace vntcore::fx_generator
