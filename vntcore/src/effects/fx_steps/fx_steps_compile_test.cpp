/*
 * Compiles small JSON step programs and checks the result: the parameter table and its slots,
 * texts that are refused, parts that are skipped without refusing the program, cycle length and
 * scale, group numbers and step order. Apart from the seed test, which calls the seed reader
 * directly, the tests fill a RecipeParts with pieces of raw JSON, turn it into a recipe, wrap that
 * with ids and capabilities through program, and pass the text to compile. A refused text gives an
 * empty result, so the result is tested before it is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fx_steps/fx_steps.hpp"
#include "fx_steps/testing/fx_steps_testing.hpp"

namespace vntcore::fx_steps {
namespace {

using namespace testing;

// The single capability makes dimmer parameter 0 in programs that name nothing else.
const std::string kCaps = R"({"dimmer": {"minimum": 0, "maximum": 1}})";

// The two default steps add up to 4 units of time, which the scale test relies on: a cycle of 2
// seconds gives a scale of 2 / 4 = 0.5.
std::string two_steps() {
  return step(abs_value("dimmer", 0.2)) + ", " + step(abs_value("dimmer", 0.8));
}

TEST(FxStepsCompile, ParameterTableTakesEveryNamedParameter) {
  RecipeParts r;
  // pan stands at value positions 0 and 2 with dimmer between them, so the first and last
  // positions of a repeated name can be told apart.
  r.steps = step(abs_value("pan", 0) + ", " + abs_value("dimmer", 1) + ", " + abs_value("pan", 1)) +
            ", " + step("", 1, 1);
  // The text starts with a comma because it is spliced in behind members that are already there.
  r.distribution = R"(, "perParameterIndexOffsets": {"zoom": [0.1, 0.2]},
      "sourceParameterTransforms": {"s0": {"tilt": {"phaseOffset": 0, "valueScale": 1, "valueOffset": 0}}})";
  // The first modulation has schemaVersion 2 and is skipped as a modulation, yet iris still enters
  // the name table; the 3 beside it is no name and adds nothing.
  r.extra = R"(, "trackSettings": {"focus": {"amplitude": 0.5}},
      "stochasticModulations": [{"schemaVersion": 2, "parameterIDs": ["iris", 3]},
                                {"schemaVersion": 1, "parameterIDs": ["gobo"], "kind": "impulse", "seed": 1, "rateHz": 2}])";
  const auto p = compile(program(
      2, recipe(r),
      R"({"color": {"minimum": 0, "maximum": 1}, "dimmer": {"minimum": 0, "maximum": 1}})"));
  ASSERT_TRUE(p);
  // Names are sorted, and the position in this list is the number used everywhere else: dimmer is
  // 1, gobo 3, pan 5 and tilt 6.
  EXPECT_EQ(p->parameter_names, (std::vector<std::string>{"color", "dimmer", "focus", "gobo",
                                                          "iris", "pan", "tilt", "zoom"}));
  // This list keeps the order of first appearance in the steps, pan before dimmer, and is not
  // sorted by number.
  EXPECT_EQ(p->main.parameters, (std::vector<std::uint32_t>{5, 1}));
  // The step names pan twice: first and last value positions are kept.
  ASSERT_EQ(p->main.steps[0].entries.size(), 2u);
  // Entries are sorted by parameter number, so dimmer (1) comes before pan (5) although pan was
  // written first; the evaluation's binary search depends on it.
  EXPECT_EQ(p->main.steps[0].entries[0].parameter, 1u);
  EXPECT_EQ(p->main.steps[0].entries[1].first, 0u);
  EXPECT_EQ(p->main.steps[0].entries[1].last, 2u);
  // Lower base: step parameters, transform and modulation parameters; not the capability-only names.
  EXPECT_EQ(p->lower_base, (std::vector<std::uint32_t>{1, 3, 5, 6}));
  // The slot table is the inverse of lower_base: pan is number 5 and stands third there, so
  // slot[5] is 2. Parameters without a lower value hold kFxNoSlot.
  EXPECT_EQ(p->slot,
            (std::vector<std::uint32_t>{kFxNoSlot, 0, kFxNoSlot, 1, kFxNoSlot, 2, 3, kFxNoSlot}));
  EXPECT_EQ(p->main.modulations.size(), 1u);
  // Gate and value draw from differently named streams, so whether a target is open does not
  // follow from its level.
  EXPECT_EQ(p->main.modulations[0].targets[0].gate_stream, "gobo.gate");
  EXPECT_EQ(p->main.modulations[0].targets[0].value_stream, "gobo");
  EXPECT_TRUE(p->main.has_track_settings);
  EXPECT_EQ(p->capabilities[0].size(), 2u);
}

TEST(FxStepsCompile, RefusedPrograms) {
  const std::string good = program(1, recipe({two_steps()}), kCaps);
  // Guards the list below: if the base program were refused too, the cases built on it would pass
  // for the wrong reason.
  ASSERT_TRUE(compile(good));
  auto with_recipe = [](RecipeParts r) { return program(1, recipe(r), kCaps); };
  RecipeParts bad_mode{step(R"({"parameterID": "dimmer", "mode": {"fixed": {"_0": 1}}})")};
  // The mode name is known here but its value is a string, whereas bad_mode above has a proper
  // number under an unknown mode name.
  RecipeParts no_value{step(R"({"parameterID": "dimmer", "mode": {"absolute": {"_0": "x"}}})")};
  RecipeParts empty_mode{step(R"({"parameterID": "dimmer", "mode": {}})")};
  RecipeParts no_id{step(R"({"mode": {"tracked": {}}})")};
  RecipeParts empty_step{"{}"};
  RecipeParts no_dwell{R"({"values": [], "time": 1})"};
  RecipeParts bounce_bad{two_steps()};
  // A bounce has to name its starting direction as a string, so a number refuses the program.
  bounce_bad.direction = R"({"bounce": {"_0": 1}})";
  RecipeParts random_bad{two_steps()};
  // A seed string must be digits to its end; 12a is not read as 12.
  random_bad.direction = R"({"random": {"seed": "12a"}})";
  RecipeParts sideways{two_steps()};
  sideways.direction = R"({"sideways": {}})";
  RecipeParts bad_kind{two_steps()};
  bad_kind.extra =
      R"(, "stochasticModulations": [{"schemaVersion": 1, "kind": "storm", "seed": 1, "rateHz": 1}])";
  RecipeParts no_rate{two_steps()};
  no_rate.extra =
      R"(, "stochasticModulations": [{"schemaVersion": 1, "kind": "impulse", "seed": 1}])";
  RecipeParts mod_not_object{two_steps()};
  mod_not_object.extra = R"(, "stochasticModulations": [3])";
  RecipeParts bad_transform{two_steps()};
  // valueScale is absent. The same transform with all three numbers is accepted in the parameter
  // table test.
  bad_transform.distribution =
      R"(, "sourceParameterTransforms": {"s0": {"dimmer": {"phaseOffset": 0, "valueOffset": 0}}})";
  RecipeParts bad_offsets{two_steps()};
  bad_offsets.distribution = R"(, "perParameterIndexOffsets": {"dimmer": [1, "a"]})";
  RecipeParts bad_track{two_steps()};
  bad_track.extra = R"(, "trackSettings": {"dimmer": true})";
  // The texts written out in full break the outer structure: root kind, ids, a missing recipe,
  // capabilities, timing or randomization. A linked recipe is checked even when its id, here
  // other, is not among the sources.
  const std::string cases[] = {
      "[]",
      "{",
      R"({"ids": ["s0", 1], "recipe": )" + recipe({two_steps()}) + R"(, "capabilities": {}})",
      R"({"ids": ["s0"], "capabilities": {}})",
      R"({"ids": ["s0"], "recipe": )" + recipe({two_steps()}) + "}",
      program(1, recipe({two_steps()}), R"({"dimmer": {"minimum": 0}})"),
      program(1, recipe({two_steps()}), R"({"dimmer": 1})"),
      program(1, recipe({two_steps()}), "[]"),
      program(1, recipe({two_steps()}), kCaps, R"(, "linked": {"other": {"steps": []}})"),
      program(1, recipe({two_steps()}), kCaps, R"(, "linked": {"s0": 5})"),
      R"({"ids": [], "recipe": {"steps": [], "distribution": {"direction": {"forward": {}}, "randomization": {}}}, "capabilities": {}})",
      R"({"ids": [], "recipe": {"steps": [], "distribution": {"direction": {"forward": {}}}, "timing": {}}, "capabilities": {}})",
      with_recipe(bad_mode),
      with_recipe(no_value),
      with_recipe(empty_mode),
      with_recipe(no_id),
      with_recipe(empty_step),
      with_recipe(no_dwell),
      with_recipe(bounce_bad),
      with_recipe(random_bad),
      with_recipe(sideways),
      with_recipe(bad_kind),
      with_recipe(no_rate),
      with_recipe(mod_not_object),
      with_recipe(bad_transform),
      with_recipe(bad_offsets),
      with_recipe(bad_track),
  };
  for (const std::string& c : cases) EXPECT_FALSE(compile(c)) << c;
}

TEST(FxStepsCompile, SkippedParts) {
  RecipeParts r{two_steps()};
  // The string nan is read as a number and kept, x is dropped, and Solo with a capital does not
  // turn solo on.
  r.distribution = R"(, "sourceOffsets": {"s0": "nan", "s1": "x", "s2": 0.25}, "trail": "Solo")";
  // A schemaVersion of 1.7 truncates to 1, so this modulation counts. Those with version 2 or none
  // are skipped before their kind matters, which is why storm does no harm there.
  r.extra =
      R"(, "stochasticModulations": [{"schemaVersion": 1.7, "parameterIDs": ["dimmer"], "kind": "dropout",
      "seed": "+18446744073709551615", "rateHz": 1, "boundsByParameter": {"dimmer": {"lower": 0.1}}},
      {"schemaVersion": 2, "kind": "storm"}, {"kind": "storm"}, {"schemaVersion": 1.0e0, "kind": "storm"}])";
  // The last modulation has the decimal schemaVersion 1.0e0 (an F64): it counts as 1 and refuses the program.
  EXPECT_FALSE(compile(program(3, recipe(r), kCaps)));
  // The cut runs to the end of the text and takes the closing bracket with it, so the next line
  // puts the bracket back.
  r.extra.erase(r.extra.rfind(R"(, {"schemaVersion": 1.0e0)"), std::string::npos);
  r.extra += "]";
  // A linked or manualGroups member of the wrong JSON kind is ignored as a whole, unlike a bad
  // entry inside a linked object, which refuses the program.
  const auto p = compile(program(3, recipe(r), kCaps, R"(, "linked": 4, "manualGroups": [1])"));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->main.solo);
  EXPECT_EQ(p->main.source_offsets.size(), 2u);
  EXPECT_TRUE(std::isnan(p->main.source_offsets.at("s0")));
  ASSERT_EQ(p->main.modulations.size(), 1u);
  EXPECT_EQ(p->main.modulations[0].seed, 18446744073709551615u);
  // Bounds with a lower end but no upper end are dropped, and the target keeps its full range.
  EXPECT_FALSE(p->main.modulations[0].targets[0].bounds);
  EXPECT_EQ(p->groups, (std::vector<std::int64_t>{0, 0, 0}));
}

TEST(FxStepsCompile, SeedsReadAsUnsigned64) {
  struct Case {
    const char* json;
    std::optional<std::uint64_t> seed;
  };
  const Case cases[] = {
      {"-1", 18446744073709551615u},
      {"18446744073709551615", 18446744073709551615u},
      {"\"42\"", 42u},
      {"\"+7\"", 7u},
      {"\"18446744073709551616\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"+\"", std::nullopt},
      {"\"-3\"", std::nullopt},
      {"\"4 \"", std::nullopt},
      {"1e30", 18446744073709551615u},
      {"-2.5", 0u},
      {"3.9", 3u},
      {"\"inf\"", std::nullopt},
      {"true", std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = json::json_parse(std::string_view(c.json));
    // Parsing has to succeed first, so that an empty seed comes from the seed reader and not from
    // broken JSON.
    ASSERT_TRUE(v.ok()) << c.json;
    EXPECT_EQ(fx_steps_seed_read(v.value()), c.seed) << c.json;
  }
}

TEST(FxStepsCompile, CycleTimingAndScale) {
  struct Case {
    std::string timing;
    std::string steps;
    std::string distribution;
    double cycle, scale;
  };
  // Neither step has a positive length, so there is no total to divide by and the scale stays 1.
  const std::string zero =
      step(abs_value("dimmer", 0), 0, 0) + ", " + step(abs_value("dimmer", 1), -1, 0);
  // A quarter at 120 bpm lasts 60 / 120 = 0.5 seconds and wins over cycleSeconds; triplet without
  // a bpm falls back to it. The scale is the cycle over the summed step lengths, where a
  // repeatCount of 2 doubles the sum: 4 / 8 = 0.5.
  const Case cases[] = {
      {R"("beatDivision": "quarter", "bpm": 120, "cycleSeconds": 9)", two_steps(), "", 0.5, 0.125},
      {R"("beatDivision": "whole", "bpm": 60)", two_steps(), "", 4.0, 1.0},
      {R"("beatDivision": "triplet", "cycleSeconds": 3)", two_steps(), "", 3.0, 0.75},
      {R"("cycleSeconds": 2)", two_steps(), "", 2.0, 0.5},
      {R"("cycleSeconds": 2)", zero, "", 2.0, 1.0},
      {R"("cycleSeconds": 4)", two_steps(), R"(, "repeatCount": 2)", 4.0, 0.5},
  };
  for (const Case& c : cases) {
    RecipeParts r{c.steps};
    r.timing = c.timing;
    r.distribution = c.distribution;
    const auto p = compile(program(1, recipe(r), kCaps));
    ASSERT_TRUE(p) << c.timing;
    EXPECT_DOUBLE_EQ(p->cycle, c.cycle) << c.timing;
    EXPECT_DOUBLE_EQ(p->segment_scale, c.scale) << c.timing;
  }
}

TEST(FxStepsCompile, Groups) {
  auto groups = [](std::size_t n, const std::string& distribution, const std::string& extra = "") {
    RecipeParts r{two_steps()};
    r.distribution = distribution;
    const auto p = compile(program(n, recipe(r), kCaps, extra));
    EXPECT_TRUE(p);
    // A refused program yields a count of -1, which no expectation below uses, so the test goes on
    // without reading an empty result.
    return p ? std::make_pair(p->groups, p->group_count)
             : std::make_pair(std::vector<std::int64_t>{}, std::int64_t{-1});
  };
  // When the sources do not divide evenly the earlier group takes the extra one: five sources in
  // two groups split 3 and 2.
  EXPECT_EQ(groups(5, R"(, "groupCount": 2)").first, (std::vector<std::int64_t>{0, 0, 0, 1, 1}));
  // The count is limited to 32 even when there are more sources, and in the next case to the
  // number of sources.
  EXPECT_EQ(groups(40, R"(, "groupCount": 100)").second, 32);
  EXPECT_EQ(groups(3, R"(, "groupCount": 7)").first, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(groups(3, R"(, "groupCount": -4)").second, 1);
  // With no sources the count is still 1, never 0, so it can serve as a divisor.
  EXPECT_EQ(groups(0, "").second, 1);
  // a 10, b -3, c unlisted (11): dense ranks 1, 0, 2.
  const std::string text = R"({"ids": ["a", "b", "c"], "recipe": )" + recipe({two_steps()}) +
                           R"(, "capabilities": {}, "manualGroups": {"a": 10, "b": -3}})";
  const auto p = compile(text);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->groups, (std::vector<std::int64_t>{1, 0, 2}));
  EXPECT_EQ(p->group_count, 3);
  // Floats truncate, other kinds are ignored; equal numbers share a group.
  EXPECT_EQ(groups(4, "", R"(, "manualGroups": {"s0": 2.9, "s1": "1", "s2": 2, "s3": -1})").first,
            (std::vector<std::int64_t>{1, 2, 1, 0}));
}

TEST(FxStepsCompile, StepOrder) {
  auto order = [](std::size_t steps, const std::string& direction,
                  const std::string& distribution = "", const std::string& randomization = "",
                  std::uint64_t c = 0) {
    RecipeParts r;
    for (std::size_t i = 0; i < steps; ++i)
      r.steps += (i ? ", " : "") + step(abs_value("dimmer", 0));
    r.direction = direction;
    r.distribution = distribution;
    r.randomization = randomization;
    const auto p = compile(program(1, recipe(r), kCaps));
    EXPECT_TRUE(p) << direction;
    return p ? fx_steps_cycle_order(p->main, c) : std::vector<std::uint32_t>{};
  };
  using V = std::vector<std::uint32_t>;
  // The way back leaves out both end steps, so four steps give six entries and a repeated cycle
  // does not play an end twice in a row.
  EXPECT_EQ(order(4, R"({"bounce": {"_0": "forward"}})"), (V{0, 1, 2, 3, 2, 1}));
  EXPECT_EQ(order(4, R"({"bounce": {"_0": "backward"}})"), (V{3, 2, 1, 0, 1, 2}));
  EXPECT_EQ(order(2, R"({"bounce": {"_0": "forward"}})"), (V{0, 1}));
  EXPECT_EQ(order(1, R"({"bounce": {"_0": "forward"}})"), (V{0}));
  // The key alone selects the direction here; its value need not be an object.
  EXPECT_EQ(order(3, R"({"reverse": 0})"), (V{2, 1, 0}));
  EXPECT_EQ(order(0, R"({"forward": {}})"), V{});
  EXPECT_EQ(order(2, R"({"forward": {}})", R"(, "repeatCount": 0)"), (V{0, 1}));
  EXPECT_EQ(order(2, R"({"forward": {}})", R"(, "repeatCount": -5)"), (V{0, 1}));
  // The repeat count is capped at 64, and 64 passes over two steps make 128 entries.
  EXPECT_EQ(order(2, R"({"forward": {}})", R"(, "repeatCount": 1000)").size(), 128u);
  EXPECT_EQ(order(2, R"({"forward": {}})", R"(, "repeatCount": 2)"), (V{0, 1, 0, 1}));

  // Random orders are permutations, fixed for a seed and cycle, and vary with the cycle.
  const V a = order(8, R"({"random": {"seed": 5}})");
  // The same seed written as a number or as a string gives the same order.
  EXPECT_EQ(a, order(8, R"({"random": {"seed": "5"}})"));
  V sorted = a;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (V{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_NE(a, order(8, R"({"random": {"seed": 5}})", "", "", 1));
  // randomStep shuffles although the direction is forward, with the seed taken from the
  // randomization part.
  const V b = order(8, R"({"forward": {}})", "", R"("randomStep": true, "seed": 9)");
  V bs = b;
  std::sort(bs.begin(), bs.end());
  EXPECT_EQ(bs, sorted);
  EXPECT_NE(b, (V{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace vntcore::fx_steps
