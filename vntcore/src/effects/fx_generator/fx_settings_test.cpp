/*
 * Feeds small JSON texts to the fader wave, chase and movement settings readers and pins the exact
 * defaults, unit conversions and limits they return. The helpers parse a text, turn it into a
 * values map through fx_values_read, and hand that map to a reader together with the facts the
 * JSON doesn't carry, such as table positions, source count or cycle length. Many cases use an
 * entry of the wrong kind or a word in the wrong letter case, because the readers are expected to
 * fall back rather than fail. No state passes from one test to the next.
 */
#include "fx_generator/fx_settings.hpp"
#include "fx_math/fader_wave.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vntcore::fx_generator {
namespace {

// The map owns its keys and texts, so it outlives the parsed JSON, which ends with this function.
// A map that is refused fails the test without stopping it, and the empty map returned instead
// lets the remaining expectations run against defaults.
FxParamMap values(const std::string& text) {
  auto v = json::json_parse(text);
  EXPECT_TRUE(v.ok()) << text;
  auto m = fx_values_read(&v.value());
  EXPECT_TRUE(m.has_value()) << text;
  return m ? std::move(*m) : FxParamMap{};
}

// Kept in alphabetical order, and the order matters: expected indices below are positions in this
// list, for example intensity 7, pan 8, strobe 11, tilt 12 and zoom 13.
const std::vector<std::string> kTable = {"blue", "cct",    "colorSource", "colorWheel", "focus",
                                         "gobo", "green",  "intensity",   "pan",        "prism",
                                         "red",  "strobe", "tilt",        "zoom"};

// The four numbers are the positions of intensity, pan, tilt and strobe in kTable. A name added to
// or removed from the table means updating them too.
FxFaderWaveSettings fader(const std::string& text) {
  return fx_fader_wave_settings_read(values(text), kTable, 7, 8, 12, 11);
}

TEST(FxFaderWaveSettings, EmptyMapGivesDefaults) {
  const FxFaderWaveSettings s = fader("{}");
  EXPECT_FALSE(s.has_tangent);
  EXPECT_EQ(s.tan_out_w, 0.0);
  EXPECT_EQ(s.tan_in_w, 0.0);
  EXPECT_EQ(s.rate, 1.0);
  EXPECT_EQ(s.depth, 0.6);
  EXPECT_EQ(s.strobe_cycles, 12.0);
  EXPECT_EQ(s.storm_density, 0.55);
  EXPECT_EQ(s.sparkle_cycles, 24.0);
  EXPECT_EQ(s.fire_smooth, 0.6);
  EXPECT_EQ(s.ceil, 1.0);
  EXPECT_EQ(s.symmetry, 0.5);
  EXPECT_EQ(s.type, 0);
  EXPECT_EQ(s.curve, 2);
  EXPECT_EQ(s.wave_shape, 0);
  // With no target word the result is still a found target: intensity, at position 7 as both index
  // and slot.
  EXPECT_TRUE(s.target_found);
  EXPECT_EQ(s.target_index, 7u);
  EXPECT_EQ(s.target_slot, 7u);
}

TEST(FxFaderWaveSettings, KeysKindsAndWords) {
  // Once the tangent is switched on, handles left out get their own defaults: the out weight
  // becomes 1/3 instead of the 0 seen with an empty map.
  const FxFaderWaveSettings t =
      fader(R"({"fw.hasTangent":{"boolean":{"_0":true}},"fw.tanInH":{"number":{"_0":0.2}}})");
  EXPECT_TRUE(t.has_tangent);
  EXPECT_DOUBLE_EQ(t.tan_out_w, 1.0 / 3.0);
  EXPECT_EQ(t.tan_out_h, 0.0);
  EXPECT_EQ(t.tan_in_h, 0.2);
  // A false flag wins over the handle: the 0.9 is present in the map, yet the weight stays 0.
  const FxFaderWaveSettings off =
      fader(R"({"fw.hasTangent":{"boolean":{"_0":false}},"fw.tanOutW":{"number":{"_0":0.9}}})");
  EXPECT_EQ(off.tan_out_w, 0.0);

  // Each entry probes one fallback. The rate is an integer entry, which a number lookup ignores,
  // so it stays 1.0. The capitalised and unknown words leave their defaults. A boolean entry
  // holding 1 is accepted by the map but reads as false. The text "inf" is a real number here, and
  // the bias of -4 passes through unlimited.
  const FxFaderWaveSettings s = fader(R"({
      "fw.rate":{"integer":{"_0":3}}, "fw.depth":{"number":{"_0":"inf"}}, "fw.waveShape":{"choice":{"_0":"Triangle"}},
      "fw.curve":{"choice":{"_0":"wobbly"}}, "fw.type":{"choice":{"_0":"nothing"}}, "fw.invert":{"boolean":{"_0":true}},
      "fw.chaseDouble":{"boolean":{"_0":1}}, "fw.bias":{"number":{"_0":-4}}})");
  EXPECT_EQ(s.rate, 1.0);
  EXPECT_TRUE(std::isinf(s.depth));  // no clamp here
  EXPECT_EQ(s.wave_shape, 0);
  EXPECT_EQ(s.curve, 2);
  EXPECT_EQ(s.type, 0);
  EXPECT_TRUE(s.invert);
  EXPECT_FALSE(s.chase_double);
  EXPECT_EQ(s.bias, -4.0);

  const FxFaderWaveSettings w =
      fader(R"({"fw.waveShape":{"choice":{"_0":"rampDown"}},"fw.type":{"choice":{"_0":"fire"}},
      "fw.curve":{"choice":{"_0":"linear"}}})");
  EXPECT_EQ(w.wave_shape, 3);
  EXPECT_EQ(w.type, static_cast<std::uint8_t>(fx_math::FxFaderWaveType::Fire));
  EXPECT_EQ(w.curve, static_cast<std::uint8_t>(fx_math::FxFaderWaveCurve::Linear));
}

// The index says where the word stands in the table, while the slot can only be one of the
// positions passed in. So zoom is found at 13 but uses the intensity slot 7, and the unknown haze
// falls back to 7 for both.
TEST(FxFaderWaveSettings, TargetWordPicksSlotAndIndexSeparately) {
  struct Case {
    const char* word;
    bool found;
    std::uint32_t index;
    std::uint32_t slot;
  };
  const Case cases[] = {
      {"pan", true, 8, 8}, {"tilt", true, 12, 12}, {"zoom", true, 13, 7}, {"haze", false, 7, 7}};
  for (const Case& c : cases) {
    const FxFaderWaveSettings s =
        fader(std::string(R"({"fw.target":{"choice":{"_0":")") + c.word + "\"}}}");
    EXPECT_EQ(s.target_found, c.found) << c.word;
    EXPECT_EQ(s.target_index, c.index) << c.word;
    EXPECT_EQ(s.target_slot, c.slot) << c.word;
  }
  // "strobe" on a table without one: the slot is what the compiler found.
  const std::vector<std::string> small = {"intensity"};
  // The last argument, 1, lies one past the single-entry table, which shows that the slot is taken
  // from the argument and not from a search of the table.
  const auto s = fx_fader_wave_settings_read(values(R"({"fw.target":{"choice":{"_0":"strobe"}}})"),
                                             small, 0, 0, 0, 1);
  EXPECT_FALSE(s.target_found);
  EXPECT_EQ(s.target_slot, 1u);
}

// Derives the cell count as sources divided by grouping, rounded up: 5 sources in twos give (5 + 2
// - 1) / 2 = 3 cells. With no sources the division gives 0, which is raised to 1. Grouping must
// not be 0.
FxChasePlan chase(const std::string& text, std::int64_t n, std::int64_t grouping = 1,
                  double cycle = 4.0) {
  FxChaseInputs in;
  in.sources = n;
  in.grouping = grouping;
  in.cells = std::max<std::int64_t>((n + grouping - 1) / grouping, 1);
  in.cycle_seconds = cycle;
  return fx_chase_plan_read(values(text), in);
}

// The word goes into the JSON unescaped, so it must not contain quotes or backslashes.
std::string pixel_order(const char* word) {
  return std::string(R"({"pixelOrder":{"choice":{"_0":")") + word + "\"}}}";
}

TEST(FxChasePlan, StepIndices) {
  using V = std::vector<std::int64_t>;
  // Entry i is the step at which source i fires. Evens are counted from one, so sources 1, 3 and 5
  // take steps 0, 1 and 2, and sources 0, 2 and 4 follow with 3, 4 and 5.
  EXPECT_EQ(chase(pixel_order("Evens First"), 6).step_index, (V{3, 0, 4, 1, 5, 2}));
  EXPECT_EQ(chase(pixel_order("Odds First"), 5).step_index, (V{0, 3, 1, 4, 2}));
  EXPECT_EQ(chase(pixel_order("Reverse"), 4).step_index, (V{3, 2, 1, 0}));
  // Words are matched by exact case: the lower-case form leaves the natural order.
  EXPECT_EQ(chase(pixel_order("reverse"), 4).step_index, (V{0, 1, 2, 3}));
  const FxChasePlan grouped = chase("{}", 5, 2);
  EXPECT_EQ(grouped.step_index, (V{0, 0, 1, 1, 2}));
  EXPECT_EQ(grouped.steps, 3);
  // Even with no sources the plan reports one step, so a division by the step count stays defined.
  EXPECT_EQ(chase("{}", 0).steps, 1);

  FxChaseInputs in;
  in.sources = 4;
  // Holds each source's group, then the group count 3. Reversing maps group g to 2 - g, so 2, 0, 1
  // become 0, 2, 1. The fourth source, which has no group, would land below zero and is expected
  // at 0.
  const FxManualGroups manual{{2, 0, 1}, 3};  // shorter than the sources
  in.manual = &manual;
  in.group_count = 5;
  const FxChasePlan m = fx_chase_plan_read(values(pixel_order("Reverse")), in);
  EXPECT_EQ(m.step_index, (V{0, 2, 1, 0}));  // the fourth counts as after every group
  EXPECT_EQ(m.steps, 3);
  // Manual groups set aside the group count of 5 given above.
  EXPECT_EQ(m.group_count, 1);

  // This order differs from its own inverse, 1, 2, 0, so the expectation proves that the entries
  // are used directly as step numbers.
  const std::vector<std::int64_t> order{2, 0, 1};
  FxChaseInputs arranged;
  arranged.sources = 3;
  arranged.cells = 3;
  arranged.arrangement_order = &order;
  EXPECT_EQ(fx_chase_plan_read(FxParamMap{}, arranged).step_index, (V{2, 0, 1}));

  // A shuffle is a permutation of the steps and follows the seed.
  FxChaseInputs shuffled;
  shuffled.sources = 8;
  shuffled.cells = 8;
  shuffled.seed = 99;
  const auto a =
      fx_chase_plan_read(values(R"({"orderRandom":{"number":{"_0":1}}})"), shuffled).step_index;
  // Sorting a copy shows that no step is lost or doubled without fixing the shuffled order itself.
  // The second read, with the same seed, must then repeat it exactly.
  auto sorted = a;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (V{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(
      a, fx_chase_plan_read(values(R"({"orderRandom":{"number":{"_0":1}}})"), shuffled).step_index);
}

TEST(FxChasePlan, DefaultsAndTiming) {
  const FxChasePlan d = chase("{}", 4);
  EXPECT_EQ(d.direction, 0);
  EXPECT_EQ(d.head_count, 1);
  EXPECT_EQ(d.propagation_delay, 1.0);
  EXPECT_EQ(d.edge, 0.5);
  EXPECT_EQ(d.head_width, 0.1);
  EXPECT_EQ(d.crossfade_in, 0.5);
  EXPECT_EQ(d.crossfade_out, 0.5);
  EXPECT_EQ(d.repeat, 1);
  EXPECT_EQ(d.axis, 0);
  EXPECT_EQ(d.grid_width, 0);
  EXPECT_EQ(d.stretch, 1.0);
  EXPECT_EQ(d.group_count, 1);

  // Repeats are capped at 16. The next line stores 5 as a number entry, which an integer lookup
  // does not accept, so the count stays 1.
  EXPECT_EQ(chase(R"({"repeatCount":{"integer":{"_0":40}}})", 4).repeat, 16);
  EXPECT_EQ(chase(R"({"repeatCount":{"number":{"_0":5}}})", 4).repeat, 1);
  // The 2 s gap leaves 2 s of the 4 s cycle, hence a stretch of 4 / 2 = 2. The start position
  // shrinks by the same factor, from 0.5 to 0.25.
  const FxChasePlan gap =
      chase(R"({"cycleGapSeconds":{"integer":{"_0":2}},"dwellSeconds":{"number":{"_0":1}},
                                  "startPosition":{"number":{"_0":0.5}}})",
            4, 1, 4.0);
  EXPECT_EQ(gap.stretch, 2.0);
  EXPECT_EQ(gap.stretch_copy, 2.0);
  EXPECT_EQ(gap.dwell, 0.5);  // 1 s of an effective 2 s
  EXPECT_EQ(gap.start, 0.25);
  // Here the gap would use up the whole 2 s cycle and leave no time to divide by; the stretch
  // stays 1.
  EXPECT_EQ(chase(R"({"cycleGapSeconds":{"number":{"_0":2}}})", 4, 1, 2.0).stretch, 1.0);
  // 10 s of a 4 s cycle would be 2.5; the dwell share stops at 0.95.
  EXPECT_EQ(chase(R"({"dwellSeconds":{"number":{"_0":10}}})", 4).dwell, 0.95);
  // Two repeats leave 2 s for each pass, so a 1 s release takes half of it. A negative attack
  // becomes 0.
  const FxChasePlan ar =
      chase(R"({"attackSeconds":{"number":{"_0":-1}},"releaseSeconds":{"number":{"_0":1}},
                                 "repeatCount":{"integer":{"_0":2}}})",
            4, 1, 4.0);
  EXPECT_EQ(ar.attack, 0.0);
  EXPECT_EQ(ar.release, 0.5);
  // A zero cycle is treated as 0.05 s, which keeps the division finite.
  EXPECT_EQ(chase(R"({"dwellSeconds":{"number":{"_0":0.01}}})", 4, 1, 0.0).dwell, 0.01 / 0.05);
  EXPECT_EQ(chase(R"({"edgeShape":{"choice":{"_0":"hard"}}})", 4).edge, 0.5);
  EXPECT_EQ(chase(R"({"edgeShape":{"choice":{"_0":"Hard"}}})", 4).edge, 0.0);
  EXPECT_EQ(chase(R"({"headCount":{"integer":{"_0":-3}}})", 4).head_count, 1);

  // Ten sources need a grid 4 wide, the square root of 10 rounded up. A single source still gets a
  // width of 2.
  const FxChasePlan grid = chase(R"({"axis":{"choice":{"_0":"Columns"}}})", 10);
  EXPECT_EQ(grid.axis, 2);
  EXPECT_EQ(grid.grid_width, 4);
  EXPECT_EQ(chase(R"({"axis":{"choice":{"_0":"Rows"}}})", 1).grid_width, 2);
  // Spatial offsets override the axis word, so "Rows" falls back to axis 0.
  FxChaseInputs spatial;
  spatial.sources = 10;
  spatial.spatial_offsets = true;
  EXPECT_EQ(fx_chase_plan_read(values(R"({"axis":{"choice":{"_0":"Rows"}}})"), spatial).axis, 0);
}

TEST(FxMovementSettings, DefaultsWithAnEmptyMap) {
  const FxMovementSettings m = fx_movement_settings_read(FxParamMap{}, 2.0);
  EXPECT_FALSE(m.bounds);
  EXPECT_EQ(m.pan_size, 0.4);
  EXPECT_EQ(m.tilt_size, 0.4);
  EXPECT_EQ(m.shape, fx_mover::FxMoverShape::Circle);
  EXPECT_EQ(m.centre, (FxPoint{0, 0}));
  EXPECT_EQ(m.zoom_center, 0.5);
  EXPECT_EQ(m.focus_center, 0.5);
  EXPECT_EQ(m.wheel_steps_per_cycle, 4);
  EXPECT_EQ(m.wheel_prism_duty, 0.5);
  EXPECT_TRUE(m.beam_scaled);
  EXPECT_FALSE(m.mirror || m.home_guard || m.wheel_color_steps || m.wheel_gobo_steps ||
               m.wheel_prism_toggle);
}

TEST(FxMovementSettings, Keys) {
  // Sizes are taken as given, while times and angles become shares of a cycle or a turn: 3 s of a
  // 2 s cycle is cut to 1.0, and 450 degrees gives 1.25 turns without wrapping. The number entry
  // for movementBeamScaled is of the wrong kind, so the default of true stands, and a NaN
  // acceleration reads as 0.
  const FxMovementSettings m = fx_movement_settings_read(values(R"({
      "movementSize":{"number":{"_0":0.8}}, "movementTiltSize":{"number":{"_0":0.2}},
      "movementFigure":{"choice":{"_0":"spiral"}}, "movementShape":{"choice":{"_0":"line"}},
      "movementTransitionSeconds":{"number":{"_0":3}}, "acceleration":{"number":{"_0":"nan"}},
      "movementRotationDegrees":{"number":{"_0":450}}, "movementBeamScaled":{"number":{"_0":0}},
      "movementCenter":{"point":{"x":0.1,"y":0.2}}})"),
                                                         2.0);
  EXPECT_EQ(m.pan_size, 0.8);
  EXPECT_EQ(m.tilt_size, 0.2);
  EXPECT_EQ(m.shape, fx_mover::FxMoverShape::Line);
  EXPECT_EQ(m.transition, 1.0);
  EXPECT_EQ(m.acceleration, 0.0);
  EXPECT_EQ(m.rotation, 1.25);
  EXPECT_TRUE(m.beam_scaled);
  EXPECT_EQ(m.centre, (FxPoint{0.1, 0.2}));
  // With a zero cycle there is nothing to divide by, and the transition takes the full share of
  // 1.0.
  EXPECT_EQ(
      fx_movement_settings_read(values(R"({"movementTransitionSeconds":{"number":{"_0":3}}})"), 0.0)
          .transition,
      1.0);
  EXPECT_EQ(
      fx_movement_settings_read(values(R"({"movementTransitionSeconds":{"number":{"_0":1}}})"), 4.0)
          .transition,
      0.25);
  EXPECT_EQ(fx_movement_settings_read(values(R"({"movementFigure":{"choice":{"_0":"Huit"}}})"), 1.0)
                .shape,
            fx_mover::FxMoverShape::Figure8);
}

TEST(FxMovementSettings, BoundsOnlyWhenEnforced) {
  // Returns the outer optional, which says whether limits apply at all; pan and tilt inside it are
  // optional in turn.
  const auto bounds = [](const std::string& text) {
    return fx_movement_settings_read(values(text), 1.0).bounds;
  };
  const auto pan = bounds(
      R"({"movementBoundsEnforced":{"boolean":{"_0":true}},"panBounds":{"bounds":{"_0":{"lower":1,"upper":2}}}})");
  // Must be an ASSERT, since the next lines dereference the optional.
  ASSERT_TRUE(pan);
  EXPECT_EQ(pan->pan, (FxBounds{1, 2}));
  EXPECT_FALSE(pan->tilt);
  EXPECT_FALSE(bounds(R"({"movementBoundsEnforced":{"boolean":{"_0":true}}})"));
  // An entry under the right name but of the wrong kind still switches the limits on, with neither
  // axis limited.
  const auto wrong = bounds(
      R"({"movementBoundsEnforced":{"boolean":{"_0":true}},"panBounds":{"number":{"_0":1}}})");
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(wrong->pan || wrong->tilt);
  EXPECT_FALSE(bounds(R"({"panBounds":{"bounds":{"_0":{"lower":1,"upper":2}}}})"));
}

TEST(FxMovementSettings, SpreadPhases) {
  const auto phases = [](const std::string& text, std::size_t n,
                         const std::vector<double>* u = nullptr) {
    return fx_movement_spread_phases_read(values(text), n, u, 5);
  };
  // The movement spread wins over the phase spread when both are given: 180 degrees is half a
  // turn, shared out from first to last as 0, 0.25 and 0.5.
  EXPECT_EQ(
      phases(
          R"({"phaseSpreadDegrees":{"number":{"_0":90}},"movementSpreadDegrees":{"number":{"_0":180}}})",
          3),
      (std::vector<double>{0, 0.25, 0.5}));
  // The 90 degree phase shifts every result by 0.25, and the sum is not wrapped, so the last one
  // reaches 1.25.
  EXPECT_EQ(
      phases(
          R"({"phaseSpreadDegrees":{"number":{"_0":360}},"movementPhaseDegrees":{"number":{"_0":90}}})",
          3),
      (std::vector<double>{0.25, 0.75, 1.25}));
  // These positions replace the even spacing by index. In symmetric mode 0 and 1 lie equally far
  // from the middle, so the three phases agree.
  const std::vector<double> groups{1, 0, 1};
  EXPECT_EQ(
      phases(
          R"({"phaseSpreadDegrees":{"number":{"_0":360}},"movementSpreadMode":{"choice":{"_0":"Symétrique"}}})",
          3, &groups),
      (std::vector<double>{1, 1, 1}));
  // One fixture has no distance to spread over and must get 0, not the result of a division by
  // zero.
  EXPECT_EQ(phases("{}", 1), std::vector<double>{0});
}

}  // namespace
}  // namespace vntcore::fx_generator
