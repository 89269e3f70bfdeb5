/*
 * Checks frame evaluation mostly end to end. compile writes a JSON program and compiles it, a test
 * may then patch fields of the resulting FxGenerator, and run evaluates the sources through
 * fx_generator_chunk_task and decodes the bytes into one map of parameter names to values per
 * source. Patched per-source vectors have to stay as long as the source count, because evaluation
 * indexes them by source. Two tests call the finishing step and the value and colour helpers
 * directly; the rest cover the phase chain, the families and the layers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fx_generator/fx_evaluate.hpp"
#include "fx_generator/fx_families.hpp"
#include "fx_generator/fx_generator.hpp"
#include "json_testing.hpp"

namespace vntcore::fx_generator {
namespace {

using json_testing::parse;

// std::to_string prints six decimals, so a smaller value would arrive as 0. The name is pasted in
// without escaping.
std::string number_entry(const std::string& name, double v) {
  return "\"" + name + R"(":{"number":{"_0":)" + std::to_string(v) + "}}";
}
std::string choice_entry(const std::string& name, const std::string& v) {
  return "\"" + name + R"(":{"choice":{"_0":")" + v + "\"}}";
}
// Kept apart from number_entry because the tag matters: an integer entry is not accepted as a
// rate, for example.
std::string integer_entry(const std::string& name, long v) {
  return "\"" + name + R"(":{"integer":{"_0":)" + std::to_string(v) + "}}";
}

const std::string kUnit = R"({"lower":0,"upper":1})";
// The default fixture. With intensity as its sole parameter, any colour a family writes is
// filtered out before the records are stored.
const std::string kDimmer = R"({"parameters":{"intensity":{"lower":0,"upper":1}}})";
const std::string kRgbFixture =
    R"({"parameters":{"intensity":{"lower":0,"upper":1},"red":{"lower":0,"upper":1},)"
    R"("green":{"lower":0,"upper":1},"blue":{"lower":0,"upper":1}}})";

// Compiles a program of the family over the ids, every id using `fixture`.
// `members` is further program members, each with its leading comma.
FxGenerator compile(const std::string& family, int sources, const std::string& values = "",
                    const std::string& fixture = kDimmer, double cycle = 1.0,
                    const std::string& members = "") {
  // For two sources this builds the ids f0 and f1 and a fixture entry for each, both with the same
  // fixture text.
  std::string ids = "[";
  std::string fixtures = "{";
  for (int i = 0; i < sources; ++i) {
    const std::string id = "f" + std::to_string(i);
    ids += (i ? ",\"" : "\"") + id + "\"";
    fixtures += (i ? ",\"" : "\"") + id + "\":" + fixture;
  }
  const std::string text = R"({"profile":"current","family":")" + family +
                           R"(","seed":"7","values":{)" + values + R"(},"ids":)" + ids +
                           R"(],"fixtures":)" + fixtures + R"(},"cycleSeconds":)" +
                           std::to_string(cycle) + members + "}";
  auto g = fx_generator_compile_program(parse(text).as_object());
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. A
  // failed compile prints the program text and yields a default generator.
  EXPECT_TRUE(g.has_value()) << text;
  return g ? std::move(*g) : FxGenerator{};
}

// One decoded record, with the relative flag already split from the parameter id.
struct Rec {
  std::uint32_t source;
  std::uint32_t parameter;
  bool relative;
  double value;
};

std::vector<Rec> decode(const std::vector<std::uint8_t>& bytes) {
  EXPECT_EQ(bytes.size() % kFxIntentionRecordBytes, 0u);
  std::vector<Rec> out;
  // A record is 16 bytes: the source and a word of parameter id plus relative flag, both
  // little-endian 32 bit, then the value as a double. fx_le_f64_at counts in doubles, so the
  // record at byte 16 has its value at index 3, which is byte 24.
  for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16) {
    std::uint32_t s = 0, w = 0;
    for (int i = 3; i >= 0; --i) s = (s << 8) | bytes[at + static_cast<std::size_t>(i)];
    for (int i = 3; i >= 0; --i) w = (w << 8) | bytes[at + 4 + static_cast<std::size_t>(i)];
    out.push_back(
        {s, w & kFxParameterMask, (w & kFxRelativeFlag) != 0, fx_le_f64_at(bytes, at / 8 + 1)});
  }
  return out;
}

// One double per source and lower-base parameter, laid out source by source as fx_lower_base_raw
// expects. Zero bytes read as 0.0, so the lower look is dark unless a test says otherwise.
std::vector<std::uint8_t> lower_base_for(const FxGenerator& g) {
  return std::vector<std::uint8_t>(8 * g.source_count() * g.lower_base.size(), 0);
}

// Evaluates every source at (phase, elapsed); parameter name -> value per source.
std::vector<std::map<std::string, double>> run(const FxGenerator& g, double phase, double elapsed) {
  const std::vector<std::uint8_t> lb = lower_base_for(g);
  FxGeneratorFrameInput in;
  in.lower_base = lb;
  in.phase = phase;
  in.elapsed = elapsed;
  in.cycle_seconds = g.cycle_seconds;
  std::vector<std::uint32_t> order(g.source_count());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::map<std::string, double>> out(g.source_count());
  // A source without records keeps an empty map, which is how the tests see that nothing was
  // written.
  for (const Rec& r : decode(fx_generator_chunk_task(g, in, order)))
    out[r.source][g.parameter_names[r.parameter]] = r.value;
  return out;
}

double intensity(const FxGenerator& g, double phase, double elapsed, std::size_t s = 0) {
  auto r = run(g, phase, elapsed);
  // NaN compares unequal to everything, so a missing intensity fails the check instead of passing
  // as 0.
  return r[s].count("intensity") ? r[s]["intensity"] : std::nan("");
}

// Parameters 1, 3, 5 and 9 have records. Of the intentions 9, 2, 5, 1 and 3, number 2 goes for
// lack of a record and 3 because it is dropped, which leaves 1, 5 and 9.
TEST(FxEvaluateFinish, DropsUnrecordedAndBackgroundThenSortsAscending) {
  std::vector<FxParameterSpec> params(4);
  params[0].parameter = 1;
  params[1].parameter = 3;
  params[2].parameter = 5;
  params[3].parameter = 9;
  std::vector<FxIntention> list;
  // Only parameter 5 is relative, so the flag can be followed through the sort and the record
  // word.
  for (std::uint32_t p : {9u, 2u, 5u, 1u, 3u}) fx_intention_upsert(list, {p, p == 5, 0.5 * p});
  fx_intention_upsert(list, {1, false, 7.0});  // the last write wins
  std::vector<std::uint8_t> out;
  const std::uint32_t dropped[] = {3};
  fx_intents_finish(dropped, 4, params, list, out);
  const auto recs = decode(out);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].parameter, 1u);
  EXPECT_EQ(recs[0].value, 7.0);
  EXPECT_EQ(recs[1].parameter, 5u);
  EXPECT_TRUE(recs[1].relative);
  EXPECT_EQ(recs[2].parameter, 9u);
  for (const Rec& r : recs) EXPECT_EQ(r.source, 4u);

  // More than 20 entries take the general sort.
  std::vector<FxParameterSpec> many(30);
  list.clear();
  // The ids go in descending, from 29 to 0, so the order of the output can come only from the
  // sort.
  for (std::uint32_t i = 0; i < 30; ++i) {
    many[i].parameter = i;
    list.push_back({29 - i, false, 0.0});
  }
  out.clear();
  fx_intents_finish({}, 0, many, list, out);
  const auto sorted = decode(out);
  ASSERT_EQ(sorted.size(), 30u);
  for (std::uint32_t i = 0; i < 30; ++i) EXPECT_EQ(sorted[i].parameter, i);
}

TEST(FxEvaluateHelpers, RatesTransitionsAndColourScaling) {
  // Starts from a default generator's values, which hold no rate, so the first check gets the
  // fallback.
  FxParamMap m = FxGenerator{}.values;
  EXPECT_EQ(fx_values_rate_hz(m, "rateHz", 3.0), 3.0);
  m["cycleSeconds"].value = 4.0;
  EXPECT_EQ(fx_values_rate_hz(m, "rateHz", 3.0), 0.25);
  m["rateHz"].value = std::int64_t{5};  // integers are not rates
  EXPECT_EQ(fx_values_rate_hz(m, "rateHz", 3.0), 0.25);
  // The same integer that is no rate is still a number to fx_values_number.
  EXPECT_EQ(fx_values_number(m, "rateHz", 1.0), 5.0);
  m["rateHz"].value = 2.0;
  EXPECT_EQ(fx_values_rate_hz(m, "rateHz", 3.0), 2.0);

  m["colorTransitionSeconds"].value = 9.0;
  // 9 seconds clamp to 5, and 5 / 2 is 2.5. Doubling gives 5, as does "Bounce" below, while a zero
  // cycle or the off flag gives no value.
  EXPECT_EQ(fx_color_transition_fraction(m, 2.0, false, false), 2.5);
  EXPECT_EQ(fx_color_transition_fraction(m, 2.0, true, false), 5.0);
  EXPECT_FALSE(fx_color_transition_fraction(m, 0.0, false, false));
  EXPECT_FALSE(fx_color_transition_fraction(m, 2.0, false, true));
  m["direction"].value = std::string("Bounce");
  EXPECT_EQ(fx_color_transition_fraction(m, 2.0, false, false), 5.0);

  // With saturation 0 the hue no longer counts and the largest channel sets the level, so orange
  // becomes white.
  const ColorRgb grey = fx_rgb_scale_saturation_brightness({1.0, 0.5, 0.0}, 0.0, 1.0);
  EXPECT_DOUBLE_EQ(grey.r, 1.0);
  EXPECT_DOUBLE_EQ(grey.g, 1.0);
  EXPECT_DOUBLE_EQ(grey.b, 1.0);
  // The largest channel doubles from 0.4 to 0.8. The hue stays at 1/12 of a turn, which keeps
  // green at half of red.
  const ColorRgb bright = fx_rgb_scale_saturation_brightness({0.4, 0.2, 0.0}, 1.0, 2.0);
  EXPECT_DOUBLE_EQ(bright.r, 0.8);
  EXPECT_DOUBLE_EQ(bright.g, 0.4);
  EXPECT_DOUBLE_EQ(bright.b, 0.0);
  // Blue as the largest channel takes the last hue branch: 4 / 6 of a turn.
  const ColorRgb blue = fx_rgb_scale_saturation_brightness({0.0, 0.0, 1.0}, 1.0, 1.0);
  EXPECT_DOUBLE_EQ(blue.b, 1.0);
  EXPECT_DOUBLE_EQ(blue.r, 0.0);
}

TEST(FxEvaluateFrame, PhaseChainAndDirection) {
  // A saw pulse with the defaults writes the source phase itself.
  FxGenerator g = compile("pulse", 1, choice_entry("waveform", "Saw"));
  EXPECT_NEAR(intensity(g, 0.3, 0.0), 0.3, 1e-12);
  // Phases beyond one cycle wrap, so 1.25 reads as 0.25.
  EXPECT_NEAR(intensity(g, 1.25, 0.0), 0.25, 1e-12);
  g.phase_offset = 0.5;
  EXPECT_NEAR(intensity(g, 0.3, 0.0), 0.8, 1e-12);
  g.phase_offset = 0.0;
  g.direction = 2;
  // Folded, 0.25 on the way up and 0.75 on the way back both give 0.5.
  EXPECT_NEAR(intensity(g, 0.25, 0.0), 0.5, 1e-12);
  EXPECT_NEAR(intensity(g, 0.5, 0.0), 0.0, 1e-12);  // 1 wraps to 0
  EXPECT_NEAR(intensity(g, 0.75, 0.0), 0.5, 1e-12);
  g.direction = 1;
  EXPECT_NEAR(intensity(g, 0.25, 0.0), 0.75, 1e-12);
  // Reversed, phase 0 becomes 1, which wraps back to 0.
  EXPECT_NEAR(intensity(g, 0.0, 0.0), 0.0, 1e-12);
  g.direction = 0;
  // A cell timing of length 1 shifts the phase; length 2 runs on its own time.
  g.has_cell_timings = true;
  g.cell_timing[0] = FxCellTiming{0.25, 1.0};
  EXPECT_NEAR(intensity(g, 0.5, 0.0), 0.75, 1e-12);
  g.cell_timing[0] = FxCellTiming{0.0, 2.0};
  // The frame phase of 0.9 is ignored here: 0.2 s at length 2 over a 1 s cycle gives 0.4.
  EXPECT_NEAR(intensity(g, 0.9, 0.2), 0.4, 1e-12);
}

TEST(FxEvaluateFrame, AbsentFixtureAndForeignParametersWriteNothing) {
  FxGenerator g = compile("pulse", 3, R"("color":{"color":{"_0":{"red":1,"green":0,"blue":0}}})");
  // Source 0 keeps its dimmer, source 1 has no fixture at all, and source 2 has a fixture with no
  // parameters. The last two must both come out empty.
  g.fixtures[1].reset();
  g.fixtures[2]->parameters.clear();
  const auto r = run(g, 0.5, 0.0);
  EXPECT_EQ(r[0].size(), 1u);  // red, green, blue dropped: a dimmer only
  EXPECT_NEAR(r[0].at("intensity"), 1.0, 1e-12);
  EXPECT_TRUE(r[1].empty());
  EXPECT_TRUE(r[2].empty());
  // Background parameters are the ones fx_intents_finish drops, so the dimmer's single record
  // disappears too.
  g.background_parameters = {g.standard_parameters[kFxStdIntensity]};
  EXPECT_TRUE(run(g, 0.5, 0.0)[0].empty());
}

TEST(FxStrobe, IntensityFormRatesLimitsAndDropout) {
  const FxGenerator g = compile("strobe", 1);
  // 12 Hz, on for the first half of each 1/12 s.
  EXPECT_EQ(intensity(g, 0, 0.01), 1.0);
  // 0.05 s at 12 Hz is 0.6 of a period, in the dark half.
  EXPECT_EQ(intensity(g, 0, 0.05), 0.0);
  EXPECT_EQ(intensity(g, 0, 1.0 / 12 + 0.01), 1.0);
  // The rate is the smallest of the requested cycles, the limit and 20: a limit of 50 still gives
  // 20 Hz, while 4 cycles stay at 4.
  struct Case {
    double cycles, limit, expected_hz;
  } cases[] = {{60, 20, 20}, {60, 50, 20}, {60, 5, 5}, {4, 20, 4}};
  for (const Case& c : cases) {
    const FxGenerator h = compile("strobe", 1,
                                  number_entry("strobeCycles", c.cycles) + "," +
                                      number_entry("fallbackSafetyLimitHz", c.limit));
    // Samples at a quarter and three quarters of a period stay clear of the edges. Ten periods in,
    // even a small error in the rate has moved the flash.
    const double period = 1.0 / c.expected_hz;
    EXPECT_EQ(intensity(h, 0, 10 * period + 0.25 * period), 1.0) << c.cycles << " " << c.limit;
    EXPECT_EQ(intensity(h, 0, 10 * period + 0.75 * period), 0.0) << c.cycles << " " << c.limit;
  }
  const FxGenerator dark = compile("strobe", 1, number_entry("dropoutProbability", 1.0));
  // At 12 Hz all three times fall in the lit half of a flash, so the darkness comes from the
  // dropout.
  for (double t : {0.01, 0.1, 0.51}) EXPECT_EQ(intensity(dark, 0, t), 0.0);
  // No usable strobe channel: the documented shutter writes nothing.
  const FxGenerator shut = compile("strobe", 1, choice_entry("outputMode", "Documented Shutter"));
  EXPECT_TRUE(run(shut, 0, 0.01)[0].empty());
}

TEST(FxStrobe, ShutterChannelsNeverExceedTheLimit) {
  // A physical encoding with bounds 1 to 25 takes the rate itself as its value, and intensity is
  // then left alone.
  const std::string native = R"({"parameters":{"intensity":{"lower":0,"upper":1},)"
                             R"("strobe":{"lower":1,"upper":25,"encoding":"physical"}}})";
  const FxGenerator g = compile("strobe", 1, number_entry("strobeCycles", 8), native);
  EXPECT_EQ(run(g, 0, 0.3)[0].at("strobe"), 8.0);
  EXPECT_FALSE(run(g, 0, 0.3)[0].count("intensity"));
  const FxGenerator capped = compile("strobe", 1, number_entry("strobeCycles", 90), native);
  // The channel could go up to 25, yet the value stops at the 20 Hz limit.
  EXPECT_EQ(run(capped, 0, 0.3)[0].at("strobe"), 20.0);
  // A channel whose slowest rate is above the limit closes.
  const std::string fast =
      R"({"parameters":{"strobe":{"lower":30,"upper":60,"encoding":"physical"}}})";
  EXPECT_EQ(run(compile("strobe", 1, "", fast), 0, 0.3)[0].at("strobe"), 0.0);
  // Frequency points map the rate into raw values: 10 + 240 (o - 1) / 24.
  const std::string points =
      R"({"parameters":{"strobe":{"lower":0,"upper":255,"encoding":"rawByte","rawFrequencyPoints":[[10,1],[250,25]]}}})";
  // 7 Hz is 6 of the 24 steps between 1 and 25, so the raw value is 10 + 60 = 70.
  EXPECT_NEAR(
      run(compile("strobe", 1, number_entry("strobeCycles", 7), points), 0, 0.3)[0].at("strobe"),
      10.0 + 240.0 * 6.0 / 24.0, 1e-9);
  // Encoding "other" with bounds 0..255 is not Hz-native: without points the
  // automatic mode falls back to intensity.
  const std::string other =
      R"({"parameters":{"intensity":{"lower":0,"upper":1},"strobe":{"lower":0,"upper":255}}})";
  const auto r = run(compile("strobe", 1, "", other), 0, 0.01)[0];
  EXPECT_FALSE(r.count("strobe"));
  EXPECT_EQ(r.at("intensity"), 1.0);
}

TEST(FxFire, LevelsInRangeAndWarmthColour) {
  const std::string kelvin =
      R"({"parameters":{"intensity":{"lower":0,"upper":1},"cct":{"lower":2000,"upper":6500}}})";
  // Warmth 0 gives the upper colour temperature bound and warmth 1 the lower. With colour
  // variation at 0 the values can be compared exactly.
  for (double warmth : {0.0, 1.0}) {
    const FxGenerator g = compile(
        "fire", 1, number_entry("fireWarmth", warmth) + "," + number_entry("colorVariation", 0),
        kelvin);
    const auto r = run(g, 0, 1.3)[0];
    EXPECT_EQ(r.at("cct"), warmth == 0.0 ? 6500.0 : 2000.0);
    EXPECT_GE(r.at("intensity"), 0.0);
    EXPECT_LE(r.at("intensity"), 1.0);
  }
  const FxGenerator rgb =
      compile("fire", 1, number_entry("fireWarmth", 0) + "," + number_entry("colorVariation", 0),
              kRgbFixture);
  const auto r = run(rgb, 0, 0.7)[0];
  EXPECT_EQ(r.at("red"), 1.0);  // hue 0.12: amber
  // Hue 0.12 is 0.72 of the way through the first of six sectors, where red is full and green
  // rises.
  EXPECT_NEAR(r.at("green"), 0.72, 1e-12);
  EXPECT_EQ(r.at("blue"), 0.0);
  // Smoothing changes the level but keeps it in range; before time 0 the
  // flame is held at position 0.
  const FxGenerator smooth = compile("fire", 1, number_entry("fireSmoothing", 1));
  for (double t : {0.0, 0.4, 3.3}) {
    const double v = intensity(smooth, 0, t);
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
  const FxGenerator plain = compile("fire", 1);
  // The expected side turns into NaN unless times 0 and -1 give the same level, and NaN makes the
  // comparison fail.
  EXPECT_EQ(intensity(plain, 0, -5.0), intensity(plain, 0, 0.0) == intensity(plain, 0, -1.0)
                                           ? intensity(plain, 0, -5.0)
                                           : std::nan(""));
}

TEST(FxPulse, WaveformsEnvelopeAndRange) {
  const FxGenerator sine = compile("pulse", 1);
  // The default waveform starts dark, peaks in mid-cycle and passes 0.5 at a quarter.
  EXPECT_NEAR(intensity(sine, 0.0, 0), 0.0, 1e-12);
  EXPECT_NEAR(intensity(sine, 0.5, 0), 1.0, 1e-12);
  EXPECT_NEAR(intensity(sine, 0.25, 0), 0.5, 1e-12);
  // Mixed case on purpose: waveform names match regardless of case.
  const FxGenerator square = compile("pulse", 1, choice_entry("waveform", "SqUaRe"));
  EXPECT_EQ(intensity(square, 0.2, 0), 1.0);
  EXPECT_EQ(intensity(square, 0.7, 0), 0.0);
  const FxGenerator asym = compile(
      "pulse", 1, choice_entry("waveform", "square") + "," + number_entry("asymmetry", 0.5));
  // Asymmetry 0.5 stretches the lit part: the plain square is already dark at 0.7, this one goes
  // dark between 0.72 and 0.73.
  EXPECT_EQ(intensity(asym, 0.72, 0), 1.0);
  EXPECT_EQ(intensity(asym, 0.73, 0), 0.0);
  const FxGenerator range =
      compile("pulse", 1,
              number_entry("intensityFloor", 0.2) + "," + number_entry("intensityCeiling", 0.8) +
                  "," + number_entry("depth", 0.5));
  // Depth 0.5 uses the upper half of the 0.2 to 0.8 range, so the lowest level is 0.8 - 0.5 * 0.6
  // = 0.5.
  EXPECT_NEAR(intensity(range, 0.0, 0), 0.5, 1e-12);
  EXPECT_NEAR(intensity(range, 0.5, 0), 0.8, 1e-12);
  // Attack 0.5 s and release 0.5 s over a 2 s cycle: in over the first
  // quarter, out over the second, dark for the second half.
  const FxGenerator env =
      compile("pulse", 1,
              choice_entry("waveform", "square") + "," + number_entry("attackSeconds", 0.5) + "," +
                  number_entry("releaseSeconds", 0.5),
              kDimmer, 2.0);
  // Elapsed time stays 0, so the envelope runs on phase: 0.125 of 2 s is 0.25 s, half of the
  // attack. Phase 0.375 is halfway through the release.
  EXPECT_NEAR(intensity(env, 0.125, 0), 0.5, 1e-12);
  EXPECT_NEAR(intensity(env, 0.25, 0), 1.0, 1e-12);
  EXPECT_NEAR(intensity(env, 0.375, 0), 0.5, 1e-12);
  EXPECT_NEAR(intensity(env, 0.6, 0), 0.0, 1e-12);
}

TEST(FxCopcar, AlternatesFlashesAndColours) {
  const std::string colours =
      R"("copcarColors":{"colorPair":{"_0":{"first":{"red":1,"green":0,"blue":0},"second":{"red":0,"green":0,"blue":1}}}})";
  FxGenerator g = compile("copcar", 2, colours, kRgbFixture);
  // Puts the two sources in separate groups and clears the spread, so a difference between them
  // comes from the group.
  g.group_index = {0, 1};
  g.group_count = 2;
  g.spread_offset = {0.0, 0.0};
  const auto a = run(g, 0.05, 0);  // source 0 flashing in the first half, source 1 in its second
  EXPECT_EQ(a[0].at("intensity"), 1.0);
  EXPECT_EQ(a[0].at("red"), 1.0);
  EXPECT_EQ(a[1].at("intensity"), 1.0);
  EXPECT_EQ(a[1].at("blue"), 1.0);
  // A half cycle of 0.5 holds two flashes of 0.25 each: 0.15 falls in the dark part of the first,
  // and 0.3 is 0.05 into the second.
  EXPECT_EQ(run(g, 0.15, 0)[0].at("intensity"), 0.0);  // two flashes per half cycle
  EXPECT_EQ(run(g, 0.3, 0)[0].at("intensity"), 1.0);
  // "Split" over six positions: the first three at 0, the rest at 0.5.
  FxGenerator split =
      compile("copcar", 6, choice_entry("layout", "Split") + "," + colours, kRgbFixture);
  split.group_index = {0, 1, 2, 3, 4, 5};
  split.group_count = 6;
  // Clearing the three offsets leaves the layout as the sole source of difference between
  // positions.
  split.spread_offset.assign(6, 0.0);
  split.random_phase.assign(6, 0.0);
  split.spatial_offset.assign(6, 0.0);
  const auto s = run(split, 0.3, 0);
  // At phase 0.3 the first three positions show red. The others are at 0.8, in the second half,
  // and show blue.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(s[i].at("red"), i < 3 ? 1.0 : 0.0) << i;
}

TEST(FxSparkle, DensityEnvelopeAndClusters) {
  const FxGenerator g = compile("sparkle", 8);
  int lit = 0, buckets = 0;
  for (int k = 0; k < 200; ++k) {
    const auto r = run(g, 0, (k + 0.02) / 2.0);  // 2 Hz, 0.01 s into each bucket
    for (const auto& m : r) {
      ++buckets;
      const double v = m.at("intensity");
      if (v > 0) {
        ++lit;
        // A flash 0.01 s into a 0.05 s rise has reached 0.2 of its peak.
        EXPECT_NEAR(v, 0.2, 1e-9);  // rising over 0.05 s
      }
    }
  }
  // 8 sources over 200 buckets give 1600 samples. At a density of 0.2 the standard deviation is
  // 0.01, so the tolerance is five of them, and the program's fixed seed keeps the draws
  // repeatable.
  EXPECT_NEAR(static_cast<double>(lit) / buckets, 0.2, 0.05);
  // Clusters of 4 flash together.
  FxGenerator c = compile("sparkle", 8, integer_entry("clusterSize", 4));
  // Cells follow the source order, so sources 0 to 3 form one cluster and 4 to 7 the other. The
  // two clusters are not compared with each other, since they may light independently.
  c.source_cell = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int k = 0; k < 50; ++k) {
    const auto r = run(c, 0, (k + 0.1) / 2.0);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(r[i].at("intensity"), r[0].at("intensity"));
    for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(r[i].at("intensity"), r[4].at("intensity"));
  }
}

TEST(FxStorm, OneSourcePerBurstAndTint) {
  FxGenerator g =
      compile("storm", 10,
              integer_entry("groupSize", 1) + "," + number_entry("spatialSpread", 0) + "," +
                  number_entry("coolTint", 1) + "," + number_entry("stormViolence", 1),
              kRgbFixture);
  // One cell per source, each led by itself. The count, the cell of each source and the leaders
  // must agree.
  g.cell_count = 10;
  g.source_cell = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  g.cell_leader = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int burst = 0; burst < 20; ++burst) {
    // Scan the burst for the frame where something flashes.
    int max_lit = 0;
    // A burst lasts 5 s, covered here by 100 steps of 0.05 s.
    for (int step = 0; step < 100; ++step) {
      const auto r = run(g, 0, burst * 5.0 + step * 0.05);
      int lit = 0;
      for (const auto& m : r) {
        // Levels up to 0.01 count as dark, and the full cool tint is checked on lit sources alone.
        if (m.at("intensity") > 0.01) {
          ++lit;
          EXPECT_NEAR(m.at("red"), 0.65, 1e-12);
          EXPECT_NEAR(m.at("green"), 0.82, 1e-12);
          EXPECT_NEAR(m.at("blue"), 1.0, 1e-12);
        }
      }
      max_lit = std::max(max_lit, lit);
    }
    // Exactly one: 0 would mean that the scan found no flash in this burst, and 2 that two sources
    // were lit in the same frame.
    EXPECT_EQ(max_lit, 1) << burst;
  }
  const std::string kelvin =
      R"({"parameters":{"intensity":{"lower":0,"upper":1},"cct":{"lower":2700,"upper":6500}}})";
  FxGenerator k = compile("storm", 1,
                          number_entry("coolTint", 0) + "," + number_entry("stormViolence", 1) +
                              "," + choice_entry("strikeCount", "Single"),
                          kelvin);
  bool seen = false;
  // Colour temperature is not written in every frame, so up to 5 s are searched for the first one.
  // The flag makes the test fail if none turns up.
  for (int step = 0; step < 200 && !seen; ++step) {
    const auto r = run(k, 0, step * 0.025)[0];
    if (r.count("cct")) {
      // With no cool tint the value is the middle of the range: (2700 + 6500) / 2.
      EXPECT_EQ(r.at("cct"), 4600.0);
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
}

TEST(FxRandom, HoldGlideAmplitudeAndBounds) {
  const std::string pan = R"({"parameters":{"pan":{"lower":0,"upper":540}}})";
  FxGenerator g = compile("random", 1, number_entry("randomAmplitude", 0), pan);
  // Set by hand to drive pan. The short name "p" is the key that the per-parameter bounds below
  // use.
  g.random_rates = {FxRandomRate{"p-rate", g.standard_parameters[kFxStdPan], "p"}};
  // Amplitude 0 leaves the value at the centre of the range, half of 540.
  for (double t : {0.1, 0.5, 1.7}) EXPECT_EQ(run(g, 0, t)[0].at("pan"), 270.0);
  FxGenerator b = compile(
      "random", 1,
      R"("perParameterBounds":{"perParameterBounds":{"_0":{"p":{"lower":0.25,"upper":0.75}}}})",
      pan);
  b.random_rates = g.random_rates;
  FxGenerator h = compile("random", 1, "", pan);
  h.random_rates = g.random_rates;
  for (int i = 0; i < 40; ++i) {
    const double t = 0.13 * i;
    const double v = run(b, 0, t)[0].at("pan");
    // The bounds are fractions of the range: 0.25 and 0.75 of 540 are 135 and 405.
    EXPECT_GE(v, 135.0);
    EXPECT_LE(v, 405.0);
    // Held for the first 0.25 s of each 1 s step.
    const double step = std::floor(t);
    EXPECT_EQ(run(h, 0, step + 0.01)[0].at("pan"), run(h, 0, step + 0.24)[0].at("pan"));
    // The value holds again from 0.46 to 0.99, so the glide between two values has to fit in the
    // gap between the two checks.
    EXPECT_EQ(run(h, 0, step + 0.46)[0].at("pan"), run(h, 0, step + 0.99)[0].at("pan"));
  }
}

TEST(FxColorCycle, PaletteStepsAndModels) {
  FxGenerator g = compile("colorCycle", 1, number_entry("colorInterpolation", 0), kRgbFixture);
  g.palette = FxPalette{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Three colours share the cycle: 0.4 * 3 = 1.2 selects the second, and with interpolation 0 the
  // remaining 0.2 has no effect.
  auto r = run(g, 0.4, 0)[0];
  EXPECT_EQ(r.at("red"), 0.0);
  EXPECT_EQ(r.at("green"), 1.0);
  EXPECT_EQ(r.at("blue"), 0.0);
  FxGenerator glide = compile("colorCycle", 1, choice_entry("colorModel", "RGB"), kRgbFixture);
  glide.palette = g.palette;
  r = run(glide, 0.4, 0)[0];
  // The same 1.2 now blends 0.2 of the way from green to blue.
  EXPECT_NEAR(r.at("green"), 0.8, 1e-12);
  EXPECT_NEAR(r.at("blue"), 0.2, 1e-12);
  // 0.9 * 3 = 2.7, so blue has gone 0.7 of the way to red.
  r = run(glide, 0.9, 0)[0];  // from the last colour back to the first
  EXPECT_NEAR(r.at("blue"), 0.3, 1e-12);
  EXPECT_NEAR(r.at("red"), 0.7, 1e-12);
  // HSB from red to blue goes the short way, through magenta.
  FxGenerator hsb = compile("colorCycle", 1, choice_entry("colorModel", "HSB"), kRgbFixture);
  hsb.palette = FxPalette{{1, 0, 0}, {0, 0, 1}};
  // Halfway between the two colours. From hue 0 back to 2/3 the midpoint is 5/6 of a turn, which
  // is magenta.
  r = run(hsb, 0.25, 0)[0];
  EXPECT_NEAR(r.at("red"), 1.0, 1e-12);
  EXPECT_NEAR(r.at("green"), 0.0, 1e-12);
  EXPECT_NEAR(r.at("blue"), 1.0, 1e-12);
  FxGenerator xy = compile("colorCycle", 1, choice_entry("colorModel", "xy"), kRgbFixture);
  xy.palette = FxPalette{{0, 0, 0}, {1, 1, 1}};
  // The blend happens in linear light: half of white, raised to 1 / 2.2, is about 0.73 rather than
  // 0.5.
  EXPECT_NEAR(run(xy, 0.25, 0)[0].at("red"), std::pow(0.5, 1.0 / 2.2), 1e-12);
}

TEST(FxColorCycle, GradientWithoutStopsIsBlackOverThePalette) {
  const std::string palette = R"(,"palettes":{"p":[[1,0,0],[0,1,0]]})";
  const FxGenerator g = compile("colorCycle", 2, choice_entry("paletteID", "p"), kRgbFixture, 1.0,
                                palette + R"(,"gradient":{"stops":[]})");
  // Confirms that the palette was compiled in, so the black below comes from the empty gradient
  // and not from a lack of colours.
  ASSERT_TRUE(g.palette);
  for (double phase : {0.0, 0.3, 0.75}) {
    for (const auto& source : run(g, phase, 0)) {
      EXPECT_EQ(source.at("red"), 0.0) << phase;
      EXPECT_EQ(source.at("green"), 0.0) << phase;
      EXPECT_EQ(source.at("blue"), 0.0) << phase;
    }
  }
}

TEST(FxColorCycle, GradientHueShiftClampsTheSampleFirst) {
  // A sampled colour can leave the unit cube (the Oklab and xy fades do); the
  // hue shift reads it clamped: (1, -0.1, 0.5) has the hue of (1, 0, 0.5),
  // 11/12 of a turn, and half a turn on gives (0, 1, 0.5). Unclamped it
  // would be 10/11 of a turn and give blue 5/11. Softness 0 hands the
  // from-stop's colour on as it is stored.
  FxGenerator g = compile("colorCycle", 1, "", kRgbFixture);
  FxGradientSelection gr;
  // Both stops carry the same colour, so the sampled position does not affect the result.
  gr.stops = {{0, 1, -0.1, 0.5, 1}, {1, 1, -0.1, 0.5, 1}};
  gr.softness = 0.0;
  gr.hue_degrees = 180.0;
  g.gradient = gr;
  // 11/12 plus half a turn wraps to 5/12. That is 2.5 sectors, halfway through the one where green
  // is full and blue rises.
  const auto r = run(g, 0.25, 0)[0];
  EXPECT_NEAR(r.at("red"), 0.0, 1e-12);
  EXPECT_NEAR(r.at("green"), 1.0, 1e-12);
  EXPECT_NEAR(r.at("blue"), 0.5, 1e-12);
}

TEST(FxLayers, MixBetweenLooks) {
  FxGenerator g = compile(
      "pulse", 1,
      R"("backgroundEnabled":{"boolean":{"_0":true}},"effectStateEnabled":{"boolean":{"_0":true}},)" +
          number_entry("backgroundIntensity", 0.2) + "," + number_entry("effectIntensity", 0.8) +
          "," + choice_entry("waveform", "saw"));
  // The layer step tests this flag on the generator, so it is set here besides the two entries in
  // the values.
  g.layers_enabled = true;
  // The saw mixes from 0.2 to 0.8: at 0.5 that is 0.2 + 0.5 * 0.6 = 0.5, and at phase 0 the
  // background shows alone.
  EXPECT_NEAR(intensity(g, 0.5, 0), 0.5, 1e-12);
  EXPECT_NEAR(intensity(g, 0.0, 0), 0.2, 1e-12);
}

}  // namespace
}  // namespace vntcore::fx_generator
