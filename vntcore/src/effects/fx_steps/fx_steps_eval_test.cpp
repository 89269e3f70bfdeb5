/*
 * Exercises step-effect evaluation end to end: JSON recipes are compiled into a program, one frame
 * is evaluated at a chosen time, and the emitted records and the returned state are compared with
 * hand-worked numbers. The timeline lookup is also checked directly, since levels, tracked steps
 * and own-timing parameters depend on where in the cycle a time falls. State is a flat vector
 * passed from one frame to the next; per source it holds a level for each parameter, then a step
 * slot for each parameter, then the source's own step. Parameter indices follow the compiled name
 * list, while record order can differ from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fx_math/random.hpp"
#include "fx_steps/fx_steps.hpp"
#include "fx_steps/testing/fx_steps_testing.hpp"

namespace vntcore::fx_steps {
namespace {

using namespace testing;

const std::string kUnit = R"({"minimum": 0, "maximum": 1})";
// Built from kUnit during static initialisation, which runs in definition order within a source
// file, so kUnit has to stay above its users.
const std::string kDimmer = R"({"dimmer": )" + kUnit + "}";
const std::string kDimmerPan = R"({"dimmer": )" + kUnit + R"(, "pan": )" + kUnit + "}";

// Compiles a recipe for n sources. A failed compile is reported with EXPECT rather than ASSERT,
// because a fatal gtest assertion cannot be used in a function that returns a value; the caller
// then carries on with a default-constructed program.
FxStepsCompiled compiled(std::size_t n, const RecipeParts& r, const std::string& caps,
                         const std::string& extra = "") {
  auto p = compile(program(n, recipe(r), caps, extra));
  EXPECT_TRUE(p.has_value());
  return p ? std::move(*p) : FxStepsCompiled{};
}

// The records of one source as (parameter, relative, value).
std::vector<Record> of_source(const Frame& f, std::uint32_t s) {
  // Keeps the emission order, which lets tests index the result by position, such as s1[0] for the
  // parameter visited first.
  std::vector<Record> out;
  for (const Record& r : f.records)
    if (r.source == s) out.push_back(r);
  return out;
}

// Compares bytes because unset state entries are NaN, and NaN is unequal to itself under ==. The
// size check comes first so that memcmp stays within both buffers. Zero and negative zero count as
// different here.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), 8 * a.size()) == 0;
}

TEST(FxStepsLocate, Timeline) {
  // Each pair is dwell seconds, then transition seconds. With {1,1} twice the cycle is 4 s: hold
  // step 0, move to 1, hold 1, move back to 0. So 9.5 wraps to 1.5, halfway through the first
  // move, whereas -3 gives the start instead of wrapping to 1. In the NaN and infinity case the
  // NaN dwell takes no time, the move fills the first second, and the endless dwell on step 1
  // holds at 1.5.
  const std::vector<std::pair<double, double>> two = {{1, 1}, {1, 1}};
  struct Case {
    std::vector<std::pair<double, double>> segments;
    double x;
    StepPosition want;
  };
  const Case cases[] = {
      {two, 0.5, {0, 0, 1, true}},
      {two, 1.5, {0, 1, 0.5, false}},
      {two, 2.5, {1, 1, 1, true}},
      {two, 3.5, {1, 0, 0.5, false}},
      {two, 4.0, {0, 0, 1, true}},
      {two, 4.0 - 1e-15, {0, 0, 1, true}},  // within rounding of the end: the start
      {two, 9.5, {0, 1, 0.5, false}},
      {two, NAN, {0, 0, 1, true}},
      {two, -3, {0, 0, 1, true}},
      {{{1, 0}, {1, 1}}, 0.0, {0, 1, 0, false}},  // no first dwell: straight into the transition
      {{{0, 0}, {0, 0}}, 1.0, {0, 0, 1, true}},
      {{{NAN, 1}, {INFINITY, 1}}, 1.5, {1, 1, 1, true}},
      {{}, 1.0, {0, 0, 1, true}},
  };
  for (const Case& c : cases) {
    const StepPosition p = fx_steps_locate(c.segments, c.x);
    EXPECT_EQ(p.from, c.want.from) << c.x;
    EXPECT_EQ(p.to, c.want.to) << c.x;
    EXPECT_DOUBLE_EQ(p.progress, c.want.progress) << c.x;
    EXPECT_EQ(p.settled, c.want.settled) << c.x;
  }
}

TEST(FxStepsEvaluate, TwoStepLevelsOverFourSeconds) {
  // The expected values imply a 4 s cycle with one second of dwell and one of transition per step.
  // Samples at 0.5, 1.5, 2.5 and 3.5 s therefore land on a hold, a midpoint, a hold and the
  // midpoint of the way back.
  const FxStepsCompiled p = compiled(
      1, {step(abs_value("dimmer", 0.2)) + ", " + step(abs_value("dimmer", 0.8))}, kDimmer);
  std::vector<double> state;
  const double want[] = {0.2, 0.5, 0.8, 0.5};
  for (int k = 0; k < 4; ++k) {
    const Frame f = run_frame(p, 0.5 + k, state);
    ASSERT_EQ(f.records.size(), 1u) << k;
    EXPECT_FALSE(f.records[0].relative);
    EXPECT_DOUBLE_EQ(f.records[0].value, want[k]) << k;
    state = f.state;
  }
  // Rate scales the elapsed time: 0.75 s at rate 2 is 1.5 s.
  EXPECT_DOUBLE_EQ(run_frame(p, 0.75, {}, {}, 2.0).records[0].value, 0.5);
  // An easing word shapes the transition.
  const FxStepsCompiled eased = compiled(1,
                                         {step(abs_value("dimmer", 0.2)) + ", " +
                                          step(abs_value("dimmer", 0.8, R"(, "easing": "hold")"))},
                                         kDimmer);
  // The easing word sits on the second step and shapes the move into it: at 1.5 s the raw progress
  // is 0.5, which goes through the curve before being scaled across 0.2 to 0.8.
  EXPECT_DOUBLE_EQ(run_frame(eased, 1.5).records[0].value,
                   0.2 + 0.6 * fx_math::fx_curve_eval(0.5, fx_math::FxCurve::Hold, {}));
}

TEST(FxStepsEvaluate, StateCarriedAndReset) {
  // A tracked step repeats the level of the absolute step before it, but only
  // when the state carries it.
  const FxStepsCompiled p =
      compiled(1, {step(abs_value("dimmer", 0.7)) + ", " + step(word_value("dimmer", "tracked"))},
               kDimmerPan);
  ASSERT_EQ(p.parameter_names.size(), 2u);  // dimmer, pan
  const Frame a = run_frame(p, 0.5);
  // Two parameters give 2 + 2 + 1 entries: levels at 0 and 1, per-parameter steps at 2 and 3, and
  // the source's step at 4. Only the dimmer level and the source's step are written here, so the
  // rest stay NaN.
  ASSERT_EQ(a.state.size(), 5u);
  EXPECT_EQ(a.state[0], 0.7);
  EXPECT_TRUE(std::isnan(a.state[1]) && std::isnan(a.state[2]) && std::isnan(a.state[3]));
  EXPECT_EQ(a.state[4], 0.0);
  const Frame b = run_frame(p, 2.5, a.state);
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0].value, 0.7);
  EXPECT_EQ(b.state[4], 1.0);
  // With no earlier state there is no level to repeat, so the tracked step emits nothing rather
  // than a zero.
  EXPECT_TRUE(run_frame(p, 2.5).records.empty());

  // Elapsed 0 and the exact cycle boundary start afresh: same state as from all NaN.
  const std::vector<double> stale = {9, 9, 9, 9, 9};
  // 4 and 8 are whole multiples of the 4 s cycle. Any 9 surviving from the stale vector would show
  // up in the byte comparison.
  for (double t : {0.0, 4.0, 8.0}) {
    const Frame fresh = run_frame(p, t);
    const Frame from_stale = run_frame(p, t, stale);
    EXPECT_TRUE(same_bits(fresh.state, from_stale.state)) << t;
    EXPECT_TRUE(std::isnan(from_stale.state[1])) << t;
    ASSERT_EQ(from_stale.records.size(), 1u);
    EXPECT_EQ(from_stale.records[0].value, 0.7);  // settled on the first entry
  }
  // Mid-cycle the stale state is kept where nothing writes it.
  EXPECT_EQ(run_frame(p, 0.5, stale).state[1], 9.0);
}

TEST(FxStepsEvaluate, RelativeSteps) {
  const FxStepsCompiled p = compiled(
      1, {step(abs_value("dimmer", 0.5)) + ", " + step(rel_value("dimmer", 0.2))}, kDimmer);
  // The base level a relative step is added to, given per source and parameter.
  const std::vector<double> lb = {0.4};
  // While settled on the relative step the record stays an offset, so the base of 0.4 does not
  // enter the value.
  const Frame settled = run_frame(p, 2.5, {}, lb);
  ASSERT_EQ(settled.records.size(), 1u);
  EXPECT_TRUE(settled.records[0].relative);
  EXPECT_DOUBLE_EQ(settled.records[0].value, 0.2);
  // A move between an absolute and a relative step needs both ends on one scale, so the offset is
  // resolved against the base first: 0.4 + 0.2 = 0.6, and halfway from 0.5 gives an absolute 0.55.
  const Frame moving = run_frame(p, 1.5, {}, lb);
  ASSERT_EQ(moving.records.size(), 1u);
  EXPECT_FALSE(moving.records[0].relative);
  EXPECT_DOUBLE_EQ(moving.records[0].value, 0.5 + (0.6 - 0.5) * 0.5);
  // The base and offset clamp into the capability: 0.95 + 0.2 reads 1; NaN reads 0.
  EXPECT_DOUBLE_EQ(run_frame(p, 1.5, {}, {0.95}).records[0].value, 0.75);
  EXPECT_DOUBLE_EQ(run_frame(p, 1.5, {}, {NAN}).records[0].value, 0.35);
}

TEST(FxStepsEvaluate, ColourTemperatureOnPhysicalCapability) {
  RecipeParts r{step(abs_value("cct", 0.5)) + ", " + step(abs_value("cct", 1)) + ", " +
                step(rel_value("cct", -0.25))};
  r.timing = R"("cycleSeconds": 6)";
  // The physical bounds are given in descending order, and the expected values fit a scale of 2000
  // + 8000 x level. Level 0.5 gives 6000; level 1 would give 10000 and is clamped to 6500, the
  // larger bound. The offset -0.25 only takes the 8000 factor, giving -2000.
  const FxStepsCompiled physical =
      compiled(1, r, R"({"cct": {"minimum": 6500, "maximum": 2700, "encoding": "physical"}})");
  EXPECT_DOUBLE_EQ(run_frame(physical, 0.5).records[0].value, 6000.0);
  EXPECT_DOUBLE_EQ(run_frame(physical, 2.5).records[0].value, 6500.0);
  const Frame rel = run_frame(physical, 4.5);
  EXPECT_TRUE(rel.records[0].relative);
  EXPECT_DOUBLE_EQ(rel.records[0].value, -2000.0);
  const FxStepsCompiled plain =
      compiled(1, r, R"({"cct": {"minimum": 2700, "maximum": 6500, "encoding": "dmx"}})");
  // With a non-physical encoding the level passes through unconverted, whatever the bounds are.
  EXPECT_DOUBLE_EQ(run_frame(plain, 0.5).records[0].value, 0.5);
}

TEST(FxStepsEvaluate, SoloEmitsOnlyTheActiveGroup) {
  RecipeParts r{step(abs_value("dimmer", 1), 0, 1)};
  r.distribution = R"(, "groupCount": 3, "trail": "solo")";
  // Six sources in three groups make pairs, and each group gets a third of the 4 s cycle, about
  // 1.33 s. The sample times 0.5, 2.0 and 3.5 fall in the first, second and third share.
  const FxStepsCompiled solo = compiled(6, r, kDimmer);
  auto sources = [](const Frame& f) {
    std::vector<std::uint32_t> out;
    for (const Record& rec : f.records) out.push_back(rec.source);
    return out;
  };
  EXPECT_EQ(sources(run_frame(solo, 0.5)), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(sources(run_frame(solo, 2.0)), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(sources(run_frame(solo, 3.5)), (std::vector<std::uint32_t>{4, 5}));
  // An inactive source leaves its state alone.
  std::vector<double> state(6 * 3, 5.0);
  const Frame f = run_frame(solo, 2.0, state);
  EXPECT_EQ(f.state[0], 5.0);
  // One parameter makes three state entries per source, so this is the step slot of source 2,
  // which is active at 2.0 s and gets step 0 written over the 5.
  EXPECT_EQ(f.state[2 * 3 + 2], 0.0);
  r.distribution = R"(, "groupCount": 3)";
  // Without the solo trail, sources outside the active group emit records too.
  EXPECT_EQ(run_frame(compiled(6, r, kDimmer), 2.0).records.size(), 6u);
}

TEST(FxStepsEvaluate, TrackSettings) {
  RecipeParts r{step(abs_value("pan", 0.2) + ", " + abs_value("dimmer", 0.6))};
  r.extra =
      R"(, "trackSettings": {"dimmer": {"isEnabled": false}, "pan": {"mirrored": true, "center": 0.5}})";
  // Mirroring applies to odd sources only and reflects around the centre: 0.5 - (0.2 - 0.5) = 0.8.
  // The disabled dimmer yields no records, leaving one per source.
  const Frame f = run_frame(compiled(4, r, kDimmerPan), 0.5);
  ASSERT_EQ(f.records.size(), 4u);
  for (const Record& rec : f.records) {
    EXPECT_EQ(rec.parameter, 1u);  // pan only
    EXPECT_DOUBLE_EQ(rec.value, rec.source % 2 == 1 ? 0.8 : 0.2) << rec.source;
  }
  // Amplitude around the pivot, clamped; relative offsets only scale.
  r.steps = step(abs_value("pan", 0.9) + ", " + rel_value("dimmer", 0.1));
  r.extra =
      R"(, "trackSettings": {"pan": {"amplitude": 3, "center": 0.5}, "dimmer": {"amplitude": 2, "mirrored": true}})";
  const Frame g = run_frame(compiled(2, r, kDimmerPan), 0.5);
  const std::vector<Record> s1 = of_source(g, 1);
  ASSERT_EQ(s1.size(), 2u);
  EXPECT_DOUBLE_EQ(s1[0].value, 1.0);   // pan: 0.5 + 3 x 0.4, clamped
  EXPECT_DOUBLE_EQ(s1[1].value, -0.2);  // dimmer: 2 x 0.1, mirrored
  EXPECT_DOUBLE_EQ(of_source(g, 0)[1].value, 0.2);
}

TEST(FxStepsEvaluate, SourceTransforms) {
  RecipeParts r{step(abs_value("pan", 0.2) + ", " + rel_value("dimmer", 0.1))};
  r.distribution = R"(, "sourceParameterTransforms": {"s1": {
      "pan": {"phaseOffset": 0, "valueScale": 0.5, "valueOffset": 0.1, "inverted": true},
      "dimmer": {"phaseOffset": 0, "valueScale": 1, "valueOffset": 0}}})";
  // The last argument holds base levels for two sources with two parameters each. Source 1's
  // dimmer transform has scale 1 and offset 0, yet its presence alone turns the 0.1 offset into
  // the level 0.5 + 0.1, while the untransformed source 0 keeps a relative record.
  const Frame f = run_frame(compiled(2, r, kDimmerPan), 0.5, {}, {0.5, 0.5, 0.5, 0.5});
  const std::vector<Record> s0 = of_source(f, 0), s1 = of_source(f, 1);
  ASSERT_EQ(s1.size(), 2u);
  EXPECT_DOUBLE_EQ(s1[0].value, 0.1 + 0.5 * 0.8);  // pan inverted within 0..1
  EXPECT_FALSE(s1[1].relative);                    // dimmer's offset became a level
  EXPECT_DOUBLE_EQ(s1[1].value, 0.6);
  EXPECT_TRUE(s0[1].relative);
}

TEST(FxStepsEvaluate, ParametersWithTimingOfTheirOwn) {
  // Pan has values in steps 0 and 2 only and moves between them on its own,
  // while dimmer follows the source's timeline.
  RecipeParts r{step(abs_value("dimmer", 0) + ", " + abs_value("pan", 0)) + ", " +
                step(abs_value("dimmer", 1)) + ", " +
                step(abs_value("dimmer", 0.5) + ", " + abs_value("pan", 1))};
  r.timing = R"("cycleSeconds": 6)";
  r.extra = R"(, "trackSettings": {"pan": {"independentTiming": true}})";
  // Pan's own timeline skips step 1 and folds its time into the move: hold until 1 s, travel from
  // 1 to 4 s, hold until 5 s, then return by 6 s. At 2.5 s it is (2.5 - 1) / 3 = 0.5 of the way.
  const FxStepsCompiled p = compiled(1, r, kDimmerPan);
  struct Case {
    double t, dimmer, pan;
  };
  for (const Case& c :
       {Case{0.5, 0, 0}, Case{2.5, 1, 0.5}, Case{4.5, 0.5, 1}, Case{5.5, 0.25, 0.5}}) {
    const Frame f = run_frame(p, c.t);
    ASSERT_EQ(f.records.size(), 2u) << c.t;
    EXPECT_DOUBLE_EQ(f.records[0].value, c.dimmer) << c.t;
    EXPECT_DOUBLE_EQ(f.records[1].value, c.pan) << c.t;
    // The slot stores the recipe's step index, 2 rather than pan's second entry, and during a move
    // it already names the destination.
    EXPECT_EQ(f.state[2 + 1], c.t > 5 ? 0.0 : c.t > 1 ? 2.0 : 0.0) << c.t;  // pan's own last step
  }
  // Without it, pan is quiet while the source holds step 1.
  r.extra.clear();
  EXPECT_EQ(run_frame(compiled(1, r, kDimmerPan), 2.5).records.size(), 1u);
  // A per-index offset shifts one source's timing for that parameter only.
  r.distribution = R"(, "perParameterIndexOffsets": {"pan": [0, 0.5]})";
  // The offset is a fraction of the cycle: 0.5 of 6 s moves pan on source 1 from 0.5 s to 3.5 s.
  const Frame shifted = run_frame(compiled(2, r, kDimmerPan), 0.5);
  const std::vector<Record> s1 = of_source(shifted, 1);
  ASSERT_EQ(s1.size(), 2u);
  EXPECT_DOUBLE_EQ(s1[0].value, 0.0);  // dimmer at step 0
  EXPECT_DOUBLE_EQ(s1[1].value, 0.5);  // pan at 3.5 s: from step 1 (none, base) to step 2
}

// At a rate of 1 Hz the sample time equals the position within the period. The bounds are passed
// in swapped and still act as 0.2 to 0.6. A closed impulse gate gives the lower bound, but a
// dropout that does not fire leaves the step's 0.9. In the second groupedStrike case the 2 s of
// attack and decay shrink to the 0.5 s duty window, so the attack lasts 0.25 s and 0.125 s is
// halfway up.
TEST(FxStepsEvaluate, ModulationKinds) {
  struct Case {
    const char* kind;
    const char* extra;
    double t;
    double want;
  };
  // Bounds 0.2..0.6; density 2 always opens the gate, 0 never does.
  const Case cases[] = {
      {"impulse", R"("density": 2, "dutyCycle": 0.5)", 0.25, 0.6},
      {"impulse", R"("density": 2, "dutyCycle": 0.5)", 0.75, 0.2},
      {"impulse", R"("density": 0)", 0.25, 0.2},
      {"decayingImpulse", R"("density": 2, "attackSeconds": 0.5)", 0.25, 0.4},
      {"decayingImpulse", R"("density": 2, "decaySeconds": 0.5)", 0.25, 0.4},
      {"groupedStrike", R"("density": 2, "groupSize": 9, "dutyCycle": 1)", 0.25, 0.6},
      {"groupedStrike",
       R"("density": 2, "groupSize": 9, "attackSeconds": 1, "decaySeconds": 1, "dutyCycle": 0.5)",
       0.125, 0.2 + 0.4 * 0.5},
      {"dropout", R"("density": 2)", 0.25, 0.2},
      {"dropout", R"("density": 0)", 0.25, 0.9},
  };
  for (const Case& c : cases) {
    RecipeParts r{step(abs_value("dimmer", 0.9))};
    r.extra =
        std::string(
            R"(, "stochasticModulations": [{"schemaVersion": 1, "parameterIDs": ["dimmer"], "seed": 1,
        "rateHz": 1, "boundsByParameter": {"dimmer": {"lower": 0.6, "upper": 0.2}}, "kind": ")") +
        c.kind + R"(", )" + c.extra + "}]";
    const Frame f = run_frame(compiled(3, r, kDimmer), c.t);
    ASSERT_EQ(f.records.size(), 3u) << c.kind;
    EXPECT_NEAR(f.records[0].value, c.want, 1e-12) << c.kind << " " << c.extra;
  }
}

TEST(FxStepsEvaluate, ModulationScopesAndRecordOrder) {
  RecipeParts r{step(abs_value("pan", 0.3) + ", " + abs_value("dimmer", 0.6))};
  const FxStepsCompiled plain = compiled(8, r, kDimmerPan);
  const Frame f = run_frame(plain, 0.5);
  EXPECT_EQ(f.records[0].parameter, 1u);  // visiting order: pan, then dimmer
  EXPECT_EQ(f.records[1].parameter, 0u);

  r.extra =
      R"(, "stochasticModulations": [{"schemaVersion": 1, "parameterIDs": ["dimmer"], "seed": 3,
      "rateHz": 1, "kind": "smoothNoise", "clusterSize": 4, "valueStreamID": "v"}])";
  // Sources 0 to 3 and 4 to 7 form clusters that share one draw. The tick is the whole part of
  // time x rate, here 0.
  const Frame g = run_frame(compiled(8, r, kDimmerPan), 0.5);
  for (std::uint32_t s = 0; s < 8; ++s) {
    const std::vector<Record> recs = of_source(g, s);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].parameter, 0u);  // sorted once a modulation result exists
    const std::string scope = s < 4 ? "cluster-0" : "cluster-1";
    EXPECT_EQ(recs[0].value, fx_math::fx_random_unit(3, scope, "v", 0)) << s;
  }
  r.extra =
      R"(, "stochasticModulations": [{"schemaVersion": 1, "parameterIDs": ["dimmer"], "seed": 3,
      "rateHz": 2, "kind": "smoothNoise", "correlation": 1}])";
  // 1.3 s at 2 Hz is 2.6, so tick 2 is used. Full correlation puts every source in one shared
  // scope, and with no stream name given the parameter's name takes its place in the draw.
  const Frame h = run_frame(compiled(2, r, kDimmerPan), 1.3);
  EXPECT_EQ(of_source(h, 1)[0].value, fx_math::fx_random_unit(3, "shared", "dimmer", 2));
}

TEST(FxStepsEvaluate, LinkedRecipesAndRandomGroups) {
  RecipeParts main{step(abs_value("dimmer", 0.2)) + ", " + step(abs_value("dimmer", 0.4))};
  RecipeParts one{step(abs_value("dimmer", 0.9))};
  // The linked recipe replaces the main one for source s1, but its steps are still picked by the
  // main timeline.
  const FxStepsCompiled p =
      compiled(2, main, kDimmer, R"(, "linked": {"s1": )" + recipe(one) + "}");
  const Frame f = run_frame(p, 0.5);
  ASSERT_EQ(f.records.size(), 2u);
  EXPECT_DOUBLE_EQ(f.records[1].value, 0.9);
  // At 2.5 s the main timeline holds step 1, which the linked recipe lacks.
  const Frame g = run_frame(p, 2.5);
  ASSERT_EQ(g.records.size(), 1u);
  EXPECT_EQ(g.records[0].source, 0u);

  RecipeParts shuffled{step(abs_value("dimmer", 1), 0, 1)};
  shuffled.distribution = R"(, "groupCount": 8)";
  shuffled.randomization = R"("randomGroup": true, "seed": 11)";
  const FxStepsCompiled q = compiled(8, shuffled, kDimmer);
  // One sample in each of three successive 4 s cycles. Sorting shows that each order is a
  // permutation, so no group is dropped or repeated.
  for (double t : {0.5, 4.5, 8.5}) {
    std::vector<std::int64_t> order = fx_steps_frame_timing(q, t, 1).group_order;
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  }
  // The fixed seed makes this repeatable; a different seed could by chance give two equal orders
  // in a row.
  EXPECT_NE(fx_steps_frame_timing(q, 0.5, 1).group_order,
            fx_steps_frame_timing(q, 4.5, 1).group_order);
}

}  // namespace
}  // namespace vntcore::fx_steps
