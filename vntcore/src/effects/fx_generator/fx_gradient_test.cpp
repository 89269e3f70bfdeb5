/*
 * Checks gradients from JSON text to sampled colour. One group reads selections and looks at how
 * stops, wrap, path and softness are normalised or refused. A second fills samplers by hand and
 * compares colours at chosen positions under the looping, mirrored and cut wraps. The last turns
 * plan coordinates into places along the gradient for each layout name. The samplers are pointed
 * at stop lists that stay in scope for the whole test.
 */
#include "fx_generator/fx_gradient.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vntcore::fx_generator {
namespace {

// Uses EXPECT because a gtest ASSERT can't be used in a function that returns a value. The text is
// echoed so that a failing case in a loop can be told apart.
std::optional<FxGradientSelection> read(const std::string& text) {
  auto v = json::json_parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return fx_gradient_selection_read(v.value());
}

// Compares with a tolerance because blended channels carry rounding; the tests use exact equality
// only where no such allowance is wanted.
void expect_color(const ColorRgb& got, const ColorRgb& want) {
  EXPECT_NEAR(got.r, want.r, 1e-12);
  EXPECT_NEAR(got.g, want.g, 1e-12);
  EXPECT_NEAR(got.b, want.b, 1e-12);
}

TEST(FxGradientSelection, ReadsAndNormalises) {
  // The stops come out of order and the first has a sixth number, which is accepted.
  const auto g =
      read(R"({"stops":[[0.5,0,0,1,1,9],[0,1,0,0,1]],"wrap":"mirror","path":"oklab","softness":7,
                          "repeats":3,"layout":"PlanRadial","motion":"Still","hueDegrees":"-inf"})");
  ASSERT_TRUE(g);
  ASSERT_EQ(g->stops.size(), 2u);
  EXPECT_EQ(g->stops[0].position, 0.0);  // sorted
  EXPECT_EQ(g->wrap, kFxGradientMirror);
  // The path word is matched by exact case: "oklab" reads as 4, while "OKLab" further down reads
  // as 0.
  EXPECT_EQ(g->path, 4);
  EXPECT_EQ(g->softness, 1.0);
  EXPECT_EQ(g->repeats, 3.0);
  EXPECT_EQ(g->layout, "PlanRadial");
  EXPECT_TRUE(g->still);
  EXPECT_TRUE(std::isinf(g->hue_degrees));

  const auto d = read(
      R"({"stops":[[0,1,1,1,1]],"companion":"white","softness":-1,"path":"OKLab","motion":"still"})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->softness, 0.0);
  EXPECT_EQ(d->path, 0);
  // The motion word is also case-sensitive, so "still" doesn't set the flag that "Still" sets.
  EXPECT_FALSE(d->still);
  EXPECT_EQ(d->layout, "Selection");
  ASSERT_EQ(d->stops.size(), 2u);
  EXPECT_EQ(d->stops[1],
            (FxGradientStop{0.5, 1, 1, 1, 1}));  // white companion of a looping gradient
  // A softness that isn't a number reads as 1, whereas finite values are clamped into 0 to 1 as
  // shown by 7 and -1.
  EXPECT_EQ(read(R"({"stops":[[0,1,0,0,1]],"softness":"nan"})")->softness, 1.0);

  // One malformed stop refuses the whole selection: four numbers are too few, and a stray "x"
  // spoils the valid stop before it.
  for (const char* bad : {"{}", "[]", "7", R"({"wrap":"cut"})", R"({"stops":{}})",
                          R"({"stops":[[0,1,0,0]]})", R"({"stops":[[0,1,0,0,1],"x"]})"})
    EXPECT_FALSE(read(bad)) << bad;

  // No stops at all is a gradient: black at 0 and at 1, whatever the wrap.
  for (const char* none : {R"({"stops":[]})", R"({"stops":[],"wrap":"cut","companion":"white"})"}) {
    const auto e = read(none);
    ASSERT_TRUE(e) << none;
    EXPECT_EQ(e->stops, (std::vector<FxGradientStop>{{0, 0, 0, 0, 1}, {1, 0, 0, 0, 1}})) << none;
  }
}

// In a loop the second segment runs from blue at 0.5 to red at 1, which is the first stop again.
const std::vector<FxGradientStop> kRedBlue = {{0, 1, 0, 0, 1}, {0.5, 0, 0, 1, 1}};

TEST(FxGradientSample, LoopSegmentsAndWrapAround) {
  FxGradientSampler g;
  g.stops = kRedBlue;
  expect_color(fx_gradient_sample_color(g, 0.25), {0.5, 0, 0.5});
  expect_color(fx_gradient_sample_color(g, 0.75), {0.5, 0, 0.5});  // blue back to red, half way
  expect_color(fx_gradient_sample_color(g, 0.0), {1, 0, 0});
  // Positions are taken modulo 1, so 3.5 lands on the blue stop at 0.5; NaN samples as position 0.
  expect_color(fx_gradient_sample_color(g, 3.5), {0, 0, 1});
  expect_color(fx_gradient_sample_color(g, std::numeric_limits<double>::quiet_NaN()), {1, 0, 0});
  // The fade sits at the end of its segment. With softness 0.5 the first segment, 0 to 0.5, stays
  // red until 0.25 and is half way at 0.375.
  g.softness = 0.5;
  expect_color(fx_gradient_sample_color(g, 0.1), {1, 0, 0});
  expect_color(fx_gradient_sample_color(g, 0.375), {0.5, 0, 0.5});
  g.softness = 0.0;
  expect_color(fx_gradient_sample_color(g, 0.49), {1, 0, 0});
  g.fixed_transition = true;
  g.transition_width = 0.1;  // overrides the softness
  // A fixed width of 0.1 puts the fade between 0.4 and 0.5, so 0.45 is its middle, even though
  // softness 0 would still give red here.
  expect_color(fx_gradient_sample_color(g, 0.45), {0.5, 0, 0.5});
}

TEST(FxGradientSample, MirrorAndCut) {
  FxGradientSampler g;
  const std::vector<FxGradientStop> stops = {{0, 1, 0, 0, 1}, {1, 0, 0, 1, 1}};
  g.stops = stops;
  g.wrap = kFxGradientMirror;
  expect_color(fx_gradient_sample_color(g, 0.2), fx_gradient_sample_color(g, 0.8));
  // Mirroring runs through the stops and back within one cycle, so the last stop is reached at
  // 0.5.
  expect_color(fx_gradient_sample_color(g, 0.5), {0, 0, 1});
  g.wrap = kFxGradientCut;
  // A cut gradient keeps its end colour at 1.0, where a loop would already be back at the first
  // stop.
  expect_color(fx_gradient_sample_color(g, 1.0), {0, 0, 1});
  expect_color(fx_gradient_sample_color(g, 0.0), {1, 0, 0});
  expect_color(fx_gradient_sample_color(g, -1.0), {1, 0, 0});
  expect_color(fx_gradient_sample_color(g, 0.25), {0.75, 0, 0.25});
  g.path = 1;  // a hue fade differs from the RGB one
  EXPECT_NE(fx_gradient_sample_color(g, 0.25), (ColorRgb{0.75, 0, 0.25}));

  const std::vector<FxGradientStop> stacked = {
      {0.5, 1, 0, 0, 1}, {0.5, 0, 1, 0, 1}, {1, 0, 0, 1, 1}};
  g.stops = stacked;
  g.path = 0;
  // With two stops at 0.5 the later one starts the segment, so the fade runs from green to blue
  // and the stacked red is passed over.
  const FxGradientSegment s = fx_gradient_segment_at(g, 0.5);
  EXPECT_EQ(s.from, 1u);
  EXPECT_EQ(s.to, 2u);
  EXPECT_EQ(fx_gradient_sample_color(FxGradientSampler{}, 0.3), (ColorRgb{0, 0, 0}));
}

TEST(FxGradientPlan, Layouts) {
  const std::vector<std::string> ids = {"a", "b", "c", "d", "e"};
  FxPlanPoints points = {{"a", {0, -1}},
                         {"b", {1, 0}},
                         {"c", {0, 1}},
                         {"d", {-1, 0}},
                         {"e", {std::numeric_limits<double>::infinity(), 0}}};
  const auto around = fx_gradient_plan_positions(ids, points, "PlanAround");
  ASSERT_TRUE(around);
  // The angle starts at (0, -1) and grows through (1, 0). The infinite point gets place 0 and
  // doesn't disturb the bounds of the others.
  EXPECT_EQ(*around, (std::vector<double>{0, 0.25, 0.5, 0.75, 0}));
  EXPECT_EQ(*fx_gradient_plan_positions(ids, points, "PlanRadial"),
            (std::vector<double>{1, 1, 1, 1, 0}));
  EXPECT_EQ(*fx_gradient_plan_positions(ids, points, "PlanLeftRight"),
            (std::vector<double>{0.5, 1, 0.5, 0, 0}));
  EXPECT_EQ(*fx_gradient_plan_positions(ids, points, "PlanTopBottom"),
            (std::vector<double>{0, 0.5, 1, 0.5, 0}));
  // Matches the mean of the left-right and top-bottom places: for "a" that is (0.5 + 0) / 2 =
  // 0.25.
  EXPECT_EQ(*fx_gradient_plan_positions(ids, points, "PlanDiagonal"),
            (std::vector<double>{0.25, 0.75, 0.75, 0.25, 0}));
  EXPECT_EQ(*fx_gradient_plan_positions(ids, points, "Elsewhere"), (std::vector<double>(5, 0.0)));
  EXPECT_FALSE(fx_gradient_plan_positions(ids, points, "Selection"));

  const FxPlanPoints line = {{"a", {2, 0}}, {"b", {2, 5}}};
  // The points share one x, so there is no width to divide by and each place is 0. A list still
  // comes back, unlike for coinciding points or a lone point below.
  EXPECT_EQ(*fx_gradient_plan_positions(ids, line, "PlanLeftRight"), (std::vector<double>(5, 0.0)));
  const FxPlanPoints same = {{"a", {2, 2}}, {"b", {2, 2}}};
  EXPECT_FALSE(fx_gradient_plan_positions(ids, same, "PlanRadial"));
  const FxPlanPoints one = {{"a", {2, 2}}};
  EXPECT_FALSE(fx_gradient_plan_positions(ids, one, "PlanRadial"));
}

}  // namespace
}  // namespace vntcore::fx_generator
