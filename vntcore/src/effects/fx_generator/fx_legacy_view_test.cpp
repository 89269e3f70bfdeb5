/*
 * Follows legacy programs from JSON text to output bytes. The first tests read profiles and check
 * refusals, defaults and track building. The next ones compile a small generator, wrap its fixture
 * records in the parameter view and check how unit values are scaled and stored. The last
 * evaluates a whole frame for one source and decodes the records it wrote.
 */
#include "fx_generator/fx_legacy_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fx_generator/fx_evaluate.hpp"
#include "fx_generator/fx_generator.hpp"
#include "json_testing.hpp"

namespace vntcore::fx_generator {
namespace {

using fx_legacy::FxLegacyProfile;

using json_testing::parse;

// Strips the program wrapper so that the tests can look at the profile directly; a refused state
// stays empty.
std::optional<FxLegacyProfile> read(const std::string& state) {
  auto p = fx_legacy_profile_compile(parse(state));
  if (!p) return std::nullopt;
  return std::move(p->profile);
}

TEST(FxLegacyProfileRead, RefusalsAndGeneratorCases) {
  // A known kind isn't enough by itself: a state without a keyframes list is refused, and so is
  // one where that member is an object or an entry has only a time.
  const std::string refused[] = {
      "{}",
      "[]",
      R"({"kind":"cop car"})",
      R"({"kind":"Pulse","generator":{"chase":{"heads":2}}})",
      R"({"kind":"Pulse","generator":{"whatever":3}})",
      R"({"kind":"Pulse","generator":{"stochastic":{"kind":1}}})",
      R"({"kind":"Pulse"})",
      R"({"kind":"Pulse","keyframes":{}})",
      R"({"kind":"Pulse","keyframes":[{"time":1}]})",
      R"({"kind":"Pulse","keyframesV2":[{"values":[]}]})",
  };
  for (const std::string& s : refused) EXPECT_FALSE(read(s).has_value()) << s;

  const auto chase = read(
      R"({"kind":"Pulse","keyframes":[],"generator":{"chase":{"heads":2.9,"spread":1,"tail":0}}})");
  ASSERT_TRUE(chase);
  EXPECT_EQ(chase->generator.code, 1);
  // Fractional head counts are cut off, not rounded: 2.9 gives 2.
  EXPECT_EQ(chase->generator.heads, 2);
  // An unknown generator name with an object as its value is accepted and reads as code 0.
  const auto unknown = read(R"({"kind":"Pulse","keyframes":[],"generator":{"whatever":{}}})");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->generator.code, 0);
  const auto storm =
      read(R"({"kind":"Pulse","keyframes":[],"generator":{"stochastic":{"kind":"storm"}}})");
  ASSERT_TRUE(storm);
  EXPECT_EQ(storm->generator.code, 2);
  EXPECT_EQ(storm->generator.sub, 1);
  EXPECT_FALSE(storm->generator.interp);
  // Kind words match by exact case, so "Storm" gets sub 3 where "storm" got 1.
  const auto other =
      read(R"({"kind":"Pulse","keyframes":[],"generator":{"stochastic":{"kind":"Storm"}}})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->generator.sub, 3);
  const auto mover =
      read(R"({"kind":"Pulse","keyframes":[],"generator":{"mover":{"shape":"fan"}}})");
  ASSERT_TRUE(mover);
  EXPECT_EQ(mover->generator.code, 4);
  EXPECT_EQ(mover->generator.sub, 3);
  const auto copcar =
      read(R"({"kind":"Cop Car","keyframes":[],"generator":{"copcar":{"split":true}}})");
  ASSERT_TRUE(copcar);
  EXPECT_EQ(copcar->kind, fx_legacy::FxLegacyKind::CopCar);
  EXPECT_EQ(copcar->generator.sub, 1);
}

TEST(FxLegacyProfileRead, FlatKeysAndTracks) {
  // With nothing but a kind and an empty list, the remaining fields show their defaults.
  const auto d = read(R"({"kind":"Keyframes","keyframes":[]})");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->mover_guard_home);
  EXPECT_EQ(d->chase_repeat, 1);
  EXPECT_DOUBLE_EQ(d->strobe_cycles, 12.0);
  EXPECT_FALSE(d->curve_envelope.has_value());
  EXPECT_TRUE(d->keyframes.empty());

  // Mixes valid, fractional, textual and out-of-range members to show that a bad one falls back
  // alone and doesn't refuse the profile.
  const auto p = read(R"({"kind":"Fire","chaseRepeat":2.5,"gridColumns":"3","fireDensity":"inf",
      "moverGuardHome":false,"chaseAxis":"diagonal","moverShape":"ballyhoo",
      "moverLinkMode":"invertedTilt","curveEnvelope":[{"time":0,"value":50}],
      "keyframes":[{"time":10,"value":20,"holdLeaving":true}],
      "keyframesV2":[{"time":0.5,"values":["intensity",1.7,"red",0.2]},
                     {"time":0.5,"values":["intensity",0.3],"bg":["red"]},
                     {"time":-2,"values":["intensity","nan"]}]})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, fx_legacy::FxLegacyKind::Fire);
  EXPECT_EQ(p->chase_repeat, 2);
  // The text "3" doesn't count as an integer here, whereas the text "inf" is accepted for the
  // floating-point density.
  EXPECT_EQ(p->grid_columns, 0);
  EXPECT_TRUE(std::isinf(p->fire_density));
  EXPECT_FALSE(p->mover_guard_home);
  EXPECT_EQ(p->chase_axis, 3);
  EXPECT_EQ(p->mover_shape, 4);
  EXPECT_EQ(p->mover_link_mode, 2);
  ASSERT_TRUE(p->curve_envelope);
  EXPECT_EQ(p->curve_envelope->size(), 1u);
  ASSERT_EQ(p->keyframes.size(), 1u);
  EXPECT_TRUE(p->keyframes[0].hold_leaving);
  // Values clamped, equal positions in keyframe order, the bad time at 0.
  const auto& intensity = p->tracks[fx_legacy::kCodeIntensity];
  // Time -2 moves to 0, so the last keyframe sorts first, and its "nan" value becomes 0. The two
  // at 0.5 stay in keyframe order, with 1.7 clamped to 1.
  ASSERT_EQ(intensity.size(), 3u);
  EXPECT_EQ(intensity[0].position, 0.0);
  EXPECT_EQ(intensity[0].value, 0.0);
  EXPECT_EQ(intensity[0].keyframe, 2u);
  EXPECT_EQ(intensity[1].value, 1.0);
  EXPECT_EQ(intensity[1].keyframe, 0u);
  EXPECT_EQ(intensity[2].value, 0.3);
  const auto& red = p->tracks[fx_legacy::kCodeRed];
  // The second red entry comes from the "bg" list of the second keyframe, which names the
  // parameter without giving a value.
  ASSERT_EQ(red.size(), 2u);
  EXPECT_EQ(red[1].value, 0.0);  // follows the base
  // Parameter names are case-sensitive: these two spellings have different codes.
  EXPECT_EQ(fx_legacy::fx_legacy_parameter_code("focus"), 11);
  EXPECT_EQ(fx_legacy::fx_legacy_parameter_code("Focus"), 12);
}

// A legacy program over sources whose fixtures carry the given parameters.
FxGenerator legacy_program(const std::string& state, const std::string& fixture, int sources) {
  // Builds both lists without their closing brackets, which the text below adds. Two sources give
  // the ids f0 and f1, each with the same fixture.
  std::string ids = "[", fixtures = "{";
  for (int i = 0; i < sources; ++i) {
    const std::string id = "f" + std::to_string(i);
    ids += (i ? ",\"" : "\"") + id + "\"";
    fixtures += (i ? ",\"" : "\"") + id + "\":" + fixture;
  }
  const std::string text = R"({"profile":"legacy","family":"chase","seed":"1","state":)" + state +
                           R"(,"ids":)" + ids + R"(],"fixtures":)" + fixtures +
                           R"(},"cycleSeconds":2})";
  auto g = fx_generator_compile_program(parse(text).as_object());
  EXPECT_TRUE(g.has_value()) << text;
  // After a failed compile an empty generator is returned, so the expectation above reports the
  // text and the caller goes on.
  return g ? std::move(*g) : FxGenerator{};
}

// The name must belong to the generator, since the lookup result is dereferenced unchecked.
std::uint32_t index_of(const FxGenerator& g, const std::string& name) {
  return *fx_generator_parameter(g, name);
}

TEST(FxLegacyParams, ScalingByEncodingAndUpserts) {
  // The parameters are chosen to reach the different scaling branches: physical, normalized and
  // raw byte by name, and for red, green and hue the rules that go by range. Pan has equal bounds,
  // for the zero-width case.
  const FxGenerator g =
      legacy_program(R"({"kind":"Keyframes","keyframes":[]})",
                     R"({"parameters":{"intensity":{"lower":10,"upper":20,"encoding":"physical"},)"
                     R"("red":{"lower":0,"upper":255},"green":{"lower":1,"upper":-1},)"
                     R"("blue":{"lower":0,"upper":1,"encoding":"normalized"},)"
                     R"("white":{"lower":0,"upper":100,"encoding":"rawByte"},)"
                     R"("hue":{"lower":0,"upper":360},"pan":{"lower":0.5,"upper":0.5}}})",
                     1);
  std::vector<FxIntention> list;
  std::vector<double> base(g.lower_base.size(), 0.0);
  // Lower-base values are stored by slot, not by parameter index, so the position has to go
  // through lower_base_slot.
  base[g.lower_base_slot[index_of(g, "intensity")]] = 17.5;
  base[g.lower_base_slot[index_of(g, "red")]] = std::nan("");
  std::vector<std::uint8_t> bytes;
  // The view reads its base from little-endian bytes and only refers to them, so this buffer and
  // the list must outlive it.
  fx_le_f64_append(bytes, base);
  ASSERT_TRUE(g.fixtures[0]);
  FxLegacyParams view(g, g.fixtures[0]->parameters, bytes, list, 0);
  using namespace fx_legacy;
  EXPECT_TRUE(view.fx_params_has(kCodeIntensity));
  EXPECT_FALSE(view.fx_params_has(kCodeAmber));
  // The base 17.5 lies three quarters of the way through 10 to 20: (17.5 - 10) / 10 = 0.75.
  EXPECT_DOUBLE_EQ(view.fx_params_unit_value(kCodeIntensity), 0.75);
  EXPECT_DOUBLE_EQ(view.fx_params_raw_value(kCodeIntensity), 17.5);
  EXPECT_DOUBLE_EQ(view.fx_params_raw_value(kCodeRed), 0.0);   // NaN base
  EXPECT_DOUBLE_EQ(view.fx_params_unit_value(kCodePan), 0.0);  // equal bounds
  EXPECT_DOUBLE_EQ(view.fx_params_unit_value(kCodeAmber), 0.0);

  // Writes through the view and then finds the result in the list by parameter index. The -1 for a
  // missing entry is a value none of the expectations below use.
  const auto value_of = [&](std::uint8_t code, double unit) {
    view.fx_params_set_unit_value(code, unit);
    const std::uint32_t p = static_cast<std::uint32_t>(g.channel_indices[code]);
    for (const FxIntention& i : list)
      if (i.parameter == p) return i.value;
    return -1.0;
  };
  EXPECT_DOUBLE_EQ(value_of(kCodeIntensity, 0.5), 15.0);  // physical: into the range
  EXPECT_DOUBLE_EQ(value_of(kCodeRed, 0.5), 127.5);       // 0..255 bytes
  EXPECT_DOUBLE_EQ(value_of(kCodeGreen, 0.5), 0.5);       // -1..1 clamped
  // Unit values above 1 are capped and NaN is written as 0, so a shape can't push a parameter out
  // of its range.
  EXPECT_DOUBLE_EQ(value_of(kCodeBlue, 1.5), 1.0);
  EXPECT_DOUBLE_EQ(value_of(kCodeBlue, std::nan("")), 0.0);
  EXPECT_DOUBLE_EQ(value_of(kCodeWhite, 0.2), 51.0);  // raw byte
  EXPECT_DOUBLE_EQ(value_of(kCodeHue, 0.5), 180.0);   // wide range
  const std::size_t before = list.size();
  EXPECT_DOUBLE_EQ(value_of(kCodeHue, 0.25), 90.0);
  EXPECT_EQ(list.size(), before);  // the second write replaced the first
  // The fixture has no amber, so the write is dropped and the list doesn't grow.
  view.fx_params_set_unit_value(kCodeAmber, 0.5);
  EXPECT_EQ(list.size(), before);
}

TEST(FxLegacyParams, GoboNamesTakeBytes) {
  // The bounds 0 to 1000 tell the two rules apart: stretching over the range would give 500, while
  // byte scaling gives 127.5.
  FxGenerator g = legacy_program(R"({"kind":"Keyframes","keyframes":[]})",
                                 R"({"parameters":{"gobo":{"lower":0,"upper":1000}}})", 1);
  // Point the intensity code at the gobo to see its byte scaling.
  g.channel_indices[fx_legacy::kCodeIntensity] = static_cast<std::int32_t>(index_of(g, "gobo"));
  std::vector<FxIntention> list;
  // Eight zero bytes per value make a lower base of 0.0 throughout.
  std::vector<std::uint8_t> bytes(8 * g.lower_base.size(), 0);
  FxLegacyParams view(g, g.fixtures[0]->parameters, bytes, list, 0);
  view.fx_params_set_unit_value(fx_legacy::kCodeIntensity, 0.5);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_DOUBLE_EQ(list[0].value, 127.5);
}

TEST(FxLegacyEvaluate, ShapesReachTheOutput) {
  const std::string rgb =
      R"({"parameters":{"intensity":{"lower":0,"upper":1},"red":{"lower":0,"upper":1},)"
      R"("green":{"lower":0,"upper":1},"blue":{"lower":0,"upper":1}}})";
  // With no phase spread, the distance between the two sources comes from the shape itself. The
  // fixture also has an intensity, but the shape writes only the three colours.
  const FxGenerator g =
      legacy_program(R"({"kind":"Rainbow","keyframes":[],"phaseSpread":0})", rgb, 2);
  // Holds the lower-base values of both sources, eight bytes each, even though only source 1 is
  // evaluated.
  std::vector<std::uint8_t> lower(8 * 2 * g.lower_base.size(), 0);
  FxGeneratorFrameInput input;
  input.lower_base = lower;
  input.phase = 1.25;  // no cell timing: taken as it came, then wrapped by the shape
  std::vector<FxIntention> list;
  std::vector<std::uint8_t> out;
  fx_generator_evaluate_frame(g, 1, input, list, out);
  // Source 1 of 2: hue 0.25 + 0.5 = 0.75, a violet; red, green, blue ascending.
  ASSERT_EQ(out.size(), 3 * kFxIntentionRecordBytes);
  std::vector<double> values;
  std::uint32_t last = 0;
  // Each record is 16 bytes: source, parameter word, then the value. Counted in doubles, the value
  // of record r is at 2 * r + 1, so the third one is at index 5, byte 40.
  for (std::size_t r = 0; r < 3; ++r) {
    std::uint32_t source = 0, parameter = 0;
    std::memcpy(&source, &out[16 * r], 4);
    std::memcpy(&parameter, &out[16 * r + 4], 4);
    EXPECT_EQ(source, 1u);
    // Records must come out in ascending parameter order, whatever order the shape wrote them in.
    EXPECT_GE(parameter, last);
    last = parameter;
    values.push_back(fx_le_f64_at(out, 2 * r + 1));
  }
  // Pins the index order as blue, green, red, which the three values below rely on.
  const std::vector<std::uint32_t> order = {index_of(g, "blue"), index_of(g, "green"),
                                            index_of(g, "red")};
  EXPECT_EQ(last, order.back());
  // Hue 0.75 is 4.5 sixths round the circle, half way from pure blue at 4 to magenta at 5: blue is
  // full, green is out and red is at 0.5.
  EXPECT_NEAR(values[0], 1.0, 1e-12);  // blue
  EXPECT_NEAR(values[1], 0.0, 1e-12);  // green
  EXPECT_NEAR(values[2], 0.5, 1e-12);  // red
}

}  // namespace
}  // namespace vntcore::fx_generator
