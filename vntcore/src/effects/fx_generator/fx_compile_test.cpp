/*
 * Compiles small JSON programs and checks which ones are refused and what the accepted ones
 * contain, so the expected numbers also pin the readers, the layout and the plan builders that the
 * compiler calls. Text from program() and the entry helpers goes through compile(), which parses
 * it and hands over the object; a few tests call the group and gradient helpers directly.
 * Per-source results are listed in the order of the ids. Parameter indices follow the sorted name
 * table, so a new standard name can shift the literal indices expected here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fx_generator/fx_generator.hpp"
#include "fx_generator/fx_layout.hpp"
#include "json_testing.hpp"

namespace vntcore::fx_generator {
namespace {

using json_testing::parse;

// A program of the family with the ids, fixtures and further members (a
// comma-led list of members, or empty).
std::string program(const std::string& family, const std::string& ids,
                    const std::string& extra = "", const std::string& values = "{}",
                    const std::string& fixtures = "{}") {
  // The seed and cycle are fixed, so random phases come out the same on each run. The extra text
  // is pasted directly after a number, which is why it has to bring its own leading comma.
  return R"({"profile":"current","family":")" + family + R"(","seed":"7","values":)" + values +
         R"(,"ids":)" + ids + R"(,"fixtures":)" + fixtures + R"(,"cycleSeconds":2)" + extra + "}";
}

std::optional<FxGenerator> compile(const std::string& text) {
  // The parsed value is destroyed on return while the generator lives on, so the result must not
  // keep pointers or views into the JSON.
  const json::JsonValue v = parse(text);
  return fx_generator_compile_program(v.as_object());
}

std::string number_entry(const std::string& name, const std::string& v) {
  // Values are wrapped by kind, as in "grouping":{"integer":{"_0":3}}. The number text is pasted
  // in as it is, so a word would need its own quotes.
  return "\"" + name + R"(":{"number":{"_0":)" + v + "}}";
}
std::string choice_entry(const std::string& name, const std::string& v) {
  // Here the quotes are added, so the caller passes the bare word; nothing is escaped.
  return "\"" + name + R"(":{"choice":{"_0":")" + v + "\"}}";
}
std::string integer_entry(const std::string& name, const std::string& v) {
  return "\"" + name + R"(":{"integer":{"_0":)" + v + "}}";
}
std::string flag_entry(const std::string& name, bool v) {
  return "\"" + name + R"(":{"boolean":{"_0":)" + (v ? "true" : "false") + "}}";
}

const std::string kSpec = R"({"lower":0,"upper":1})";

// Each text breaks one requirement and is otherwise acceptable, so a case that compiles points at
// the check that went missing. They run roughly in reading order: profile, family, seed, values,
// ids, fixtures and cycle.
TEST(FxCompile, RefusesEveryUnreadableRequiredMember) {
  const std::string ok = R"("values":{},"ids":[],"fixtures":{},"cycleSeconds":1)";
  // The valid remainder for the profile, family and seed cases; the later cases spell out their
  // members or use program().
  const std::string cases[] = {
      R"({"family":"chase","seed":"1",)" + ok + "}",
      R"({"profile":"Current","family":"chase","seed":"1",)" + ok + "}",
      R"({"profile":"legacy","family":"chase","seed":"1",)" + ok + "}",
      R"({"profile":"current","family":"ColorCycle","seed":"1",)" + ok + "}",
      R"({"profile":"current","family":"chase","seed":1,)" + ok + "}",
      R"({"profile":"current","family":"chase","seed":"",)" + ok + "}",
      R"({"profile":"current","family":"chase","seed":"+",)" + ok + "}",
      R"({"profile":"current","family":"chase","seed":"-1",)" + ok + "}",
      R"({"profile":"current","family":"chase","seed":"1 ",)" + ok + "}",
      R"({"profile":"current","family":"chase","seed":"18446744073709551616",)" + ok + "}",
      R"({"profile":"current","family":"chase","seed":"1","values":[],"ids":[],"fixtures":{},"cycleSeconds":1})",
      R"({"profile":"current","family":"chase","seed":"1","values":{"x":{"number":{}}},"ids":[],"fixtures":{},"cycleSeconds":1})",
      program("chase", R"({"a":1})"),
      program("chase", R"(["a",2])"),
      R"({"profile":"current","family":"chase","seed":"1","ids":[],"cycleSeconds":1})",
      program("chase", "[]", "", "{}", R"({"unused":3})"),
      program("chase", "[]", "", "{}", R"({"unused":{"name":"x"}})"),
      program("chase", R"(["a"])", "", "{}", R"({"a":{"parameters":{"dim":{"lower":0}}}})"),
      program("chase", R"(["a"])", "", "{}",
              R"({"a":{"parameters":{"dim":{"lower":0,"upper":"1"}}}})"),
      program("chase", R"(["a"])", "", "{}", R"({"a":{"parameters":{"dim":5}}})"),
      program(
          "chase", R"(["a"])", "", "{}",
          R"({"a":{"parameters":{"dim":{"lower":0,"upper":1,"rawFrequencyPoints":[[1,2],[3]]}}}})"),
      program("chase", R"(["a"])", "", "{}",
              R"({"a":{"parameters":{"dim":{"lower":0,"upper":1,"excludedZones":[5]}}}})"),
      R"({"profile":"current","family":"chase","seed":"1","values":{},"ids":[],"fixtures":{}})",
      R"({"profile":"current","family":"chase","seed":"1","values":{},"ids":[],"fixtures":{},"cycleSeconds":"10"})",
  };
  // The failing text is printed because the loop gives no other hint about which case it was.
  for (const std::string& text : cases) EXPECT_FALSE(compile(text).has_value()) << text;
}

TEST(FxCompile, EmptyProgramHasTheStandardTable) {
  const auto g = compile(program("chase", "[]"));
  ASSERT_TRUE(g);
  // The standard names in byte order, without any from fixtures or values. This order is what the
  // indices below count in.
  EXPECT_EQ(g->parameter_names,
            (std::vector<std::string>{"blue", "cct", "colorSource", "colorWheel", "focus", "gobo",
                                      "green", "intensity", "pan", "prism", "red", "strobe", "tilt",
                                      "zoom"}));
  EXPECT_EQ(g->standard_parameters[0], 7u);   // intensity
  EXPECT_EQ(g->standard_parameters[13], 9u);  // prism
  // -1 marks a channel whose name is not in the table; these three have no standard parameter.
  EXPECT_EQ(g->channel_indices[4], -1);       // white
  EXPECT_EQ(g->channel_indices[5], -1);       // amber
  EXPECT_EQ(g->channel_indices[7], -1);       // hue
  EXPECT_TRUE(g->lower_base.empty());
  EXPECT_EQ(g->source_count(), 0u);
  // One cell even without sources.
  EXPECT_EQ(g->cell_count, 1);
  EXPECT_EQ(g->seed, 7u);
  EXPECT_EQ(g->tempo_scale, 1.0);
  // The program names no easing, so this is the default code.
  EXPECT_EQ(g->easing, 10);
}

TEST(FxCompile, SeedsAndCycles) {
  // The values member is left out, which is allowed, unlike values of the wrong type. The cycle is
  // given as text, since JSON has no literal for infinity.
  const auto plus = compile(
      R"({"profile":"current","family":"pulse","seed":"+42","ids":[],"fixtures":{},"cycleSeconds":"inf"})");
  ASSERT_TRUE(plus);
  EXPECT_EQ(plus->seed, 42u);
  EXPECT_TRUE(std::isinf(plus->cycle_seconds));
  // The largest seed that fits; one more is among the refused cases above.
  const auto max = compile(
      R"({"profile":"current","family":"pulse","seed":"18446744073709551615","ids":[],"fixtures":{},"cycleSeconds":1})");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->seed, 18446744073709551615ull);
}

TEST(FxCompile, FixtureRecords) {
  const std::string fixtures = R"({
    "a":{"parameters":{"zoom":{"lower":10,"upper":60,"unit":"DEG"},
                       "dim":{"lower":0,"upper":1,"encoding":"RawByte","colorModels":["rgb","xy","cmy"],
                              "rawFrequencyPoints":[[1,2,3],["inf",4]],"discreteStops":[0,0.5]}},
         "automaticColorCrossfade":false},
    "b":{"parameters":{"dim":{"lower":0,"upper":255,"encoding":"rawByte","unit":"kHz","discreteStops":[0,"x"]}},
         "automaticColorCrossfade":true},
    "spare":{"parameters":{"fog":{"lower":0,"upper":1}}}})";
  // Source "c" has no fixture and "spare" has no source, so both kinds of mismatch are covered by
  // one program.
  const auto g = compile(program("pulse", R"(["a","b","c"])", "", "{}", fixtures));
  ASSERT_TRUE(g);
  // Names of every fixture join once, also those no source names.
  EXPECT_EQ(std::count(g->parameter_names.begin(), g->parameter_names.end(), "dim"), 1);
  EXPECT_TRUE(fx_generator_parameter(*g, "fog").has_value());
  ASSERT_EQ(g->fixtures.size(), 3u);
  ASSERT_TRUE(g->fixtures[0] && g->fixtures[1]);
  EXPECT_FALSE(g->fixtures[2].has_value());
  const FxGeneratorFixture& a = *g->fixtures[0];
  ASSERT_EQ(a.parameters.size(), 2u);
  // The JSON lists "zoom" first, so this holds only if the records are sorted by table index.
  EXPECT_LT(a.parameters[0].parameter, a.parameters[1].parameter);  // "dim" before "zoom"
  const FxParameterSpec& dim = a.parameters[0];
  // "RawByte" differs from "rawByte" only in its capital letter, and that is enough to make it
  // another encoding.
  EXPECT_EQ(dim.encoding, FxParameterEncoding::Other);
  // The three-element entry is accepted as a pair, and "inf" as text is a valid number in it.
  EXPECT_EQ(dim.raw_frequency_points.size(), 2u);
  EXPECT_TRUE(std::isinf(dim.raw_frequency_points[1].first));
  EXPECT_EQ(dim.discrete_stops, (std::vector<double>{0, 0.5}));
  // "cmy" is no known model and adds no bit, without refusing the fixture.
  EXPECT_EQ(a.color_models, kFxColorModelRgb | kFxColorModelXy);
  EXPECT_TRUE(a.auto_crossfade_off);
  EXPECT_FALSE(a.auto_crossfade_on);
  EXPECT_FALSE(a.parameters[1].unit_has_k);
  const FxParameterSpec& b_dim = g->fixtures[1]->parameters[0];
  EXPECT_EQ(b_dim.encoding, FxParameterEncoding::RawByte);
  EXPECT_TRUE(b_dim.unit_has_k);
  // One entry that is not a number drops the whole list of stops, not just that entry.
  EXPECT_FALSE(b_dim.discrete_stops.has_value());
  EXPECT_EQ(b_dim.upper, 255.0);
  EXPECT_TRUE(g->fixtures[1]->auto_crossfade_on);
}

TEST(FxCompile, RandomTargetsAndTableAdditions) {
  // Without a target list, a random program falls back to intensity alone.
  const auto plain = compile(program("random", R"(["a"])"));
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->random_rates.size(), 1u);
  EXPECT_EQ(plain->random_rates[0].rate_key, "intensity-rate");
  EXPECT_EQ(plain->random_rates[0].parameter, plain->standard_parameters[0]);

  const std::string values =
      R"({"targetParameterIDs":{"identifiers":{"_0":["hue","zoom",3,"hue"]}}})";
  const auto listed = compile(program("random", R"(["a"])", "", values));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->random_rates.size(), 3u);
  EXPECT_EQ(listed->random_rates[0].id, "hue");
  EXPECT_EQ(listed->random_rates[2].rate_key, "hue-rate");
  EXPECT_GE(listed->channel_indices[7], 0);  // "hue" joined the table
  // 14 standard names plus "hue", added once although listed twice; "zoom" was already there.
  EXPECT_EQ(listed->parameter_names.size(), 15u);
}

TEST(FxCompile, LegacyProfileTakesEveryParameterAsLowerBase) {
  const auto g = compile(
      R"({"profile":"legacy","state":{"kind":"Pulse","keyframes":[]},"family":"chase","seed":"1","ids":["a"],"fixtures":{},"cycleSeconds":1})");
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->legacy.has_value());
  // The legacy channels bring three names beyond the 14 standard ones, among them the one behind
  // channel 4, which is -1 in an ordinary program.
  EXPECT_EQ(g->parameter_names.size(), 17u);
  EXPECT_GE(g->channel_indices[4], 0);
  ASSERT_EQ(g->lower_base.size(), 17u);
  // When every parameter is in the lower base, slot and index are the same number.
  for (std::uint32_t i = 0; i < 17; ++i) EXPECT_EQ(g->lower_base_slot[i], i);
}

// Shows which family and flag pairs add parameters. Pulse ignores the movement flag and strobe the
// background flag, while a mover needs no flag. "haze" is no standard name and reaches the table
// only through fw.target.
TEST(FxCompile, LowerBaseOfPlans) {
  struct Case {
    std::string family;
    std::string values;
    std::vector<std::string> lower_base;
  };
  const Case cases[] = {
      {"chase", "{}", {}},
      {"chase", "{" + flag_entry("movementEnabled", true) + "}", {"pan", "tilt"}},
      {"copcar", "{" + flag_entry("movementEnabled", true) + "}", {"pan", "tilt"}},
      {"pulse", "{" + flag_entry("movementEnabled", true) + "}", {}},
      {"mover", "{}", {"pan", "tilt"}},
      {"fire",
       "{" + flag_entry("effectStateEnabled", true) + "}",
       {"blue", "cct", "green", "intensity", "red"}},
      {"strobe", "{" + flag_entry("backgroundEnabled", true) + "}", {}},
      {"faderWave", "{}", {"intensity"}},
      {"faderWave", "{" + choice_entry("fw.target", "haze") + "}", {"haze"}},
  };
  for (const Case& c : cases) {
    const auto g = compile(program(c.family, R"(["a","b"])", "", c.values));
    ASSERT_TRUE(g) << c.family;
    std::vector<std::string> names;
    // Compared by name, so the cases do not depend on index values.
    for (std::uint32_t p : g->lower_base) names.push_back(g->parameter_names[p]);
    EXPECT_EQ(names, c.lower_base) << c.family << " " << c.values;
    // The slot table must be the inverse of the list: looking up the parameter at position k gives
    // k again.
    for (std::size_t k = 0; k < g->lower_base.size(); ++k)
      EXPECT_EQ(g->lower_base_slot[g->lower_base[k]], k);
  }
}

TEST(FxCompile, ManualGroupsGiveDenseRanks) {
  // "c" has no rank and sorts after the ranked sources, and "z" is no source, so the ranks 5 and 2
  // become 1 and 0 and "c" gets 2. Grouping is set to 2 to show that manual groups override it.
  const auto g =
      compile(program("chase", R"(["a","b","c"])", R"(,"manualGroups":{"a":5,"b":2,"z":"9"})",
                      "{" + integer_entry("grouping", "2") + "}"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->group_index, (std::vector<std::int64_t>{1, 0, 2}));
  EXPECT_EQ(g->source_group, g->group_index);
  EXPECT_EQ(g->group_count, 3);
  EXPECT_EQ(g->phase_groups, 3);
  // Rank over the number of groups less one: 1/2, 0/2 and 2/2.
  EXPECT_EQ(g->spread_fraction, (std::vector<double>{0.5, 0.0, 1.0}));

  // The rank "3" is text and not a number, so no source has a usable one and all share a single
  // group. Its fractions are 0 and not a division by zero.
  const auto one = compile(program("chase", R"(["a","b","c"])", R"(,"manualGroups":{"a":"3"})"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->group_count, 1);
  EXPECT_EQ(one->spread_fraction, (std::vector<double>{0, 0, 0}));

  // A source without a rank goes to the last place, and a rank of the largest 64-bit value already
  // sits there, so "a" and "c" share a group and three sources make two groups.
  FxManualGroups big =
      fx_manual_group_ranks(parse(R"({"a":9223372036854775807,"b":-2.9})").as_object(),
                            std::vector<std::string>{"a", "b", "c"});
  EXPECT_EQ(big.group_of, (std::vector<std::int64_t>{1, 0, 1}));  // c joins the largest
  EXPECT_EQ(big.group_count, 2);
  EXPECT_EQ(fx_manual_group_ranks(json::JsonObject{}, {}).group_count, 0);
}

TEST(FxCompile, GroupingCutsCells) {
  // Seven sources in cells of three give three cells, the last holding only "g".
  const auto g = compile(program("pulse", R"(["a","b","c","d","e","f","g"])", "",
                                 "{" + integer_entry("grouping", "3") + "," +
                                     number_entry("phaseRandom", "1") + "," +
                                     number_entry("phaseSpreadDegrees", "180") + "}"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->cell_count, 3);
  EXPECT_EQ(g->source_cell, (std::vector<std::int64_t>{0, 0, 0, 1, 1, 1, 2}));
  // Each source points to the first source of its cell, so the leaders are 0, 3 and 6.
  EXPECT_EQ(g->cell_leader, (std::vector<std::int64_t>{0, 0, 0, 3, 3, 3, 6}));
  // The spread steps per cell and not per source: cell 1 of 0 to 2 gives 1/2.
  EXPECT_EQ(g->spread_fraction, (std::vector<double>{0, 0, 0, 0.5, 0.5, 0.5, 1}));
  EXPECT_EQ(g->spread_offset[3], 0.25);
  EXPECT_EQ(g->group_index, g->source_cell);
  // Members of a cell share one random phase, and different cells draw their own. The fixed seed
  // keeps the inequality below stable.
  EXPECT_EQ(g->random_phase[1], g->random_phase[0]);
  EXPECT_EQ(g->random_phase[5], g->random_phase[3]);
  EXPECT_NE(g->random_phase[3], g->random_phase[0]);
  // The range is half open: -0.5 can occur and 0.5 cannot.
  for (double p : g->random_phase) EXPECT_TRUE(p >= -0.5 && p < 0.5);

  // A single source has no span to spread over and must get 0, not the result of 0/0.
  const auto single = compile(program("pulse", R"(["a"])"));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->spread_fraction, std::vector<double>{0.0});
  EXPECT_EQ(single->cell_count, 1);

  const auto plain = compile(program("pulse", R"(["a","b","c"])"));
  EXPECT_EQ(plain->spread_fraction, (std::vector<double>{0, 0.5, 1}));
}

TEST(FxCompile, ArrangedGroups) {
  // The arrangement word "x" is expected to behave like Plain, so four sources in two groups fall
  // into the halves 0, 0, 1, 1.
  const auto g = compile(program(
      "pulse", R"(["a","b","c","d"])", "",
      "{" + integer_entry("groupCount", "2") + "," + choice_entry("groupArrangement", "x") + "}"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->group_index, (std::vector<std::int64_t>{0, 0, 1, 1}));
  EXPECT_EQ(g->group_count, 2);
  // Phases are counted over the four sources here, although there are only two groups.
  EXPECT_EQ(g->phase_groups, 4);
  EXPECT_EQ(g->spread_fraction, fx_math::fx_group_phases(4, 2, fx_math::FxGroupArrangement::Plain));
}

TEST(FxCompile, IdKeyedMaps) {
  // Odd entries must not refuse the compile: an unreadable offset counts as 0, a timing with one
  // number is dropped, and out-of-range numbers are brought into range.
  const auto g = compile(program(
      "pulse", R"(["a","b","c"])",
      R"(,"spatialPhaseOffsets":{"a":"inf","b":"x"},"cellTimings":{"a":[1.0,0.05],"b":[0.25],"c":[-1,"nan",7]})"));
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->has_spatial_offsets);
  EXPECT_TRUE(std::isinf(g->spatial_offset[0]));
  EXPECT_EQ(g->spatial_offset[1], 0.0);
  ASSERT_TRUE(g->cell_timing[0]);
  // Start 1.0 comes out as 0.0, and a length of 0.05 is raised to 0.1.
  EXPECT_EQ(g->cell_timing[0]->start, 0.0);
  EXPECT_EQ(g->cell_timing[0]->length, 0.1);
  EXPECT_FALSE(g->cell_timing[1]);
  ASSERT_TRUE(g->cell_timing[2]);
  // A length given as "nan" becomes the full 1.0, and the third element is ignored.
  EXPECT_EQ(g->cell_timing[2]->length, 1.0);
  EXPECT_TRUE(g->has_cell_timings);
}

TEST(FxCompile, ScalarsAndFlags) {
  // The crossfade entry holds no known kind of value, because its presence alone has to set the
  // flag.
  const std::string values = "{" + number_entry("phaseDegrees", "90") + "," +
                             choice_entry("direction", "Bounce") +
                             R"(,"colorCrossfade":{"whatever":{}}})";
  const auto g = compile(program(
      "faderWave", "[]",
      R"(,"tempoScale":2,"effectSource":"console","backgroundSource":"Console","easing":"linear","tangent":{"outWeight":0.5},"backgroundParameterIDs":["pan",1,"nope","pan"])",
      values));
  ASSERT_TRUE(g);
  // 90 of 360 degrees is a quarter of a cycle.
  EXPECT_EQ(g->phase_offset, 0.25);
  EXPECT_EQ(g->direction, 2);
  EXPECT_TRUE(g->color_crossfade);
  EXPECT_EQ(g->tempo_scale, 2.0);
  EXPECT_TRUE(g->effect_from_console);
  // "Console" with a capital letter is not the console source.
  EXPECT_FALSE(g->background_from_console);
  EXPECT_EQ(g->easing, static_cast<std::uint8_t>(*fx_math::fx_curve_from_name("linear")));
  EXPECT_TRUE(g->curve_handles.present);
  EXPECT_FALSE(g->not_fader_wave);
  // "pan" is index 8 of the standard table. It stays twice, while the number and the unknown name
  // are skipped.
  EXPECT_EQ(g->background_parameters, (std::vector<std::uint32_t>{8, 8}));
}

TEST(FxCompile, ColourCycleTracksAndPalettes) {
  const std::string palettes = R"(,"palettes":{"one":[[1,0,0,1]],"none":[],"Rainbow":[[0,1,0]]})";
  const auto g = compile(
      program("colorCycle", R"(["a"])", palettes, "{" + choice_entry("paletteID", "one") + "}"));
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->palette);
  // No model is chosen, and the palette's single colour still gives three tracks.
  ASSERT_EQ(g->color_tracks.size(), 3u);
  EXPECT_EQ(g->color_tracks[0].model, "RGB");
  EXPECT_EQ(g->color_tracks[1].path, 1);
  EXPECT_EQ(g->color_tracks[2].path, 3);
  ASSERT_EQ(g->color_tracks[0].stops.size(), 2u);
  // The position comes first, then the colour: the only palette colour at 0, followed by black at
  // 0.5.
  EXPECT_EQ(g->color_tracks[0].stops[0], (FxGradientStop{0, 1, 0, 0, 1}));
  EXPECT_EQ(g->color_tracks[0].stops[1], (FxGradientStop{0.5, 0, 0, 0, 1}));
  // With no sparkle id set, the sparkle palette follows paletteID before "Rainbow" is considered.
  EXPECT_EQ(g->sparkle_palette, g->palette);

  const auto empty = compile(program(
      "colorCycle", R"(["a"])", palettes,
      "{" + choice_entry("paletteID", "none") + "," + choice_entry("colorModel", "OKLab") + "}"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->palette);
  EXPECT_TRUE(empty->color_tracks.empty());
  EXPECT_FALSE(empty->sparkle_palette);  // the id is "none", whose palette is empty

  const auto fallback = compile(program("sparkle", R"(["a"])", palettes));
  ASSERT_TRUE(fallback && fallback->sparkle_palette);
  EXPECT_EQ(*fallback->sparkle_palette, (FxPalette{{0, 1, 0}}));  // "Rainbow" of the map
  // The "Rainbow" fallback belongs to the sparkle palette alone; the main palette stays unset
  // without an id.
  EXPECT_FALSE(fallback->palette);
}

TEST(FxCompile, GradientAndItsPositions) {
  const std::string stops = R"([[0,1,0,0,1],[0.5,0,0,1,1]])";
  const auto looped = compile(
      program("colorCycle", R"(["a","b","c","d"])", R"(,"gradient":{"stops":)" + stops + "}"));
  ASSERT_TRUE(looped && looped->gradient);
  // In a loop the positions 0 and 1 coincide, so source i of 4 sits at i/4 and the last stops at
  // 0.75.
  EXPECT_EQ(looped->gradient_positions, (std::vector<double>{0, 0.25, 0.5, 0.75}));
  EXPECT_TRUE(looped->has_gradient_positions);
  // A gradient replaces the palette tracks.
  EXPECT_TRUE(looped->color_tracks.empty());

  const auto cut = compile(
      program("colorCycle", R"(["a","b"])", R"(,"gradient":{"wrap":"cut","stops":)" + stops + "}"));
  ASSERT_TRUE(cut && cut->gradient);
  // With wrap "cut" and no plan layout, sources get no positions of their own.
  EXPECT_FALSE(cut->gradient_positions);

  const auto plan = compile(program(
      "colorCycle", R"(["a","b","c"])",
      R"(,"planPoints":{"a":[0,0],"b":[4,0],"c":[1,9]},"gradient":{"wrap":"mirror","layout":"PlanLeftRight","stops":)" +
          stops + "}"));
  ASSERT_TRUE(plan && plan->gradient_positions);
  // Left to right uses only the first coordinate: 0, 4 and 1 over a width of 4 give 0, 1 and 0.25.
  // The 9 of "c" has no effect.
  EXPECT_EQ(*plan->gradient_positions, (std::vector<double>{0, 1, 0.25}));

  const auto none = compile(program("colorCycle", R"(["a","b"])", R"(,"gradient":{"stops":[]})"));
  ASSERT_TRUE(none && none->gradient);
  // An empty stop list is readable and is replaced by two stops, unlike the malformed gradients
  // below.
  EXPECT_EQ(none->gradient->stops.size(), 2u);
  EXPECT_EQ(none->gradient_positions, (std::vector<double>{0, 0.5}));

  // A stop with too few numbers, a missing stop list and a non-object each leave the gradient
  // unset, while the program itself still compiles.
  for (const char* bad : {R"({"stops":[[0,1,0,0]]})", R"({})", "[1]"}) {
    const auto g = compile(program("colorCycle", R"(["a"])", std::string(R"(,"gradient":)") + bad));
    ASSERT_TRUE(g) << bad;
    EXPECT_FALSE(g->gradient) << bad;
    EXPECT_FALSE(g->gradient_positions) << bad;
  }
  // Only a colour cycle reads the gradient; a valid one in another family is ignored.
  const auto other =
      compile(program("pulse", R"(["a"])", R"(,"gradient":{"stops":)" + stops + "}"));
  EXPECT_FALSE(other->gradient);
}

TEST(FxCompile, GradientPositionsByGroup) {
  FxGradientSelection loop;
  using fx_math::FxGroupArrangement;
  FxManualGroups manual{{1, 0, 2}, 3};
  // Looped positions divide by the number of groups: ranks 1, 0 and 2 of 3.
  EXPECT_EQ(*fx_gradient_source_positions(std::nullopt, &loop, &manual, 3, 1, 1, std::nullopt),
            (std::vector<double>{1.0 / 3, 0, 2.0 / 3}));
  // Five sources in cells of two make three cells, so the steps are thirds and the last cell has
  // one member.
  EXPECT_EQ(*fx_gradient_source_positions(std::nullopt, &loop, nullptr, 5, 2, 1, std::nullopt),
            (std::vector<double>{0, 0, 1.0 / 3, 1.0 / 3, 2.0 / 3}));
  EXPECT_EQ(*fx_gradient_source_positions(std::nullopt, &loop, nullptr, 4, 1, 2,
                                          FxGroupArrangement::Plain),
            (std::vector<double>{0, 0, 0.5, 0.5}));
  // Positions from the plan are returned as given, even without a gradient and outside 0 to 1.
  EXPECT_EQ(*fx_gradient_source_positions(std::vector<double>{9}, nullptr, nullptr, 1, 1, 1,
                                          std::nullopt),
            std::vector<double>{9});
  EXPECT_FALSE(fx_gradient_source_positions(std::nullopt, nullptr, nullptr, 3, 1, 1, std::nullopt));
}

TEST(FxCompile, MoverWorldEntries) {
  // "b" is listed twice and "c" not at all, to cover repeats and sources without an entry.
  const std::string world = R"(,"moverWorld":{"entries":[
      {"fixtureID":"b","panMin":10,"panMax":5},
      {"fixtureID":"a"},
      {"fixtureID":"b","rank":1}]})";
  const auto g = compile(program("mover", R"(["a","b","c"])", world,
                                 "{" + number_entry("phaseSpreadDegrees", "90") + "," +
                                     number_entry("movementSpreadDegrees", "180") + "}"));
  ASSERT_TRUE(g && g->mover_world);
  EXPECT_EQ(g->mover_entry[0], 1u);
  // Of the two entries for "b" the later one, index 2, is taken.
  EXPECT_EQ(g->mover_entry[1], 2u);
  EXPECT_FALSE(g->mover_entry[2]);
  EXPECT_EQ(g->spread_degrees, 180.0);
  ASSERT_TRUE(g->mover_phases);
  // 180 degrees is half a cycle, spread over three sources as 0, 0.25 and 0.5.
  EXPECT_EQ(*g->mover_phases, (std::vector<double>{0, 0.25, 0.5}));
  EXPECT_TRUE(g->movement);

  // Other families ignore the world, but the entry list still has a slot for each source.
  const auto chase = compile(program("chase", R"(["a"])", world));
  EXPECT_FALSE(chase->mover_world);
  EXPECT_FALSE(chase->mover_entry[0]);
}

TEST(FxCompile, ChaseAndFaderPlans) {
  const auto chase = compile(program("chase", R"(["a","b","c","d","e","f"])", "",
                                     "{" + choice_entry("pixelOrder", "Evens First") + "}"));
  ASSERT_TRUE(chase && chase->chase);
  // Evens are counted from one, so b, d and f take steps 0, 1 and 2, and a, c and e follow with 3,
  // 4 and 5.
  EXPECT_EQ(chase->chase->step_index, (std::vector<std::int64_t>{3, 0, 4, 1, 5, 2}));
  EXPECT_FALSE(chase->fader_wave);
  const auto fader =
      compile(program("faderWave", "[]", "", "{" + choice_entry("fw.target", "zoom") + "}"));
  ASSERT_TRUE(fader && fader->fader_wave);
  EXPECT_EQ(fader->parameter_names[fader->fader_wave->target_parameter], "zoom");
  // The target is normalised by its own bounds, not by the intensity slot
  // the word selects.
  EXPECT_EQ(fader->fader_wave->normalize, 1);
  EXPECT_EQ(fader->fader_wave->normalize_parameter, fader->fader_wave->target_parameter);
  EXPECT_EQ(fader->lower_base, (std::vector<std::uint32_t>{fader->fader_wave->target_parameter}));
}

}  // namespace
}  // namespace vntcore::fx_generator
