#include "fx_mover/fx_mover_shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/json.hpp"
#include "json_testing.hpp"

namespace vntcore::fx_mover {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using json_testing::parse;

TEST(FxMoverShapes, UnitFigurePoints) {
  struct Case {
    FxMoverShape shape;
    double phase, second, x, y;
  };
  const Case cases[] = {
      {FxMoverShape::Square, 0.125, 0, 0, -1},
      {FxMoverShape::Square, 0.375, 0, 1, 0},
      {FxMoverShape::Square, 0.625, 0, 0, 1},
      {FxMoverShape::Square, 0.875, 0, -1, 0},
      {FxMoverShape::Sweep, 0.25, 0, 0, 0},
      {FxMoverShape::Sweep, 0.0, 0, -1, 0},
      {FxMoverShape::Sweep, 0.5, 0, 1, 0},
      {FxMoverShape::Circle, 0.25, 0, 0, 1},
      {FxMoverShape::Ellipse, 0.25, 0, 0, 0.5},
      {FxMoverShape::Line, 0.25, 0, 1, 0},
      {FxMoverShape::Figure8, 0.125, 0, std::sqrt(0.5), 1},
      {FxMoverShape::Fan, 0.25, 0.75, 1, 0.5},
      {FxMoverShape::Unknown, 0.5, 0, -1, 0},
      // A phase that is not finite counts as 0; whole turns wrap.
      {FxMoverShape::Circle, kNaN, 0, 1, 0},
      {FxMoverShape::Line, 1.25, 0, 1, 0},
  };
  for (const Case& c : cases) {
    const FxPoint2 p = fx_mover_shape_point(c.shape, c.phase, c.second);
    EXPECT_NEAR(p.x, c.x, 1e-12) << static_cast<int>(c.shape) << " at " << c.phase;
    EXPECT_NEAR(p.y, c.y, 1e-12) << static_cast<int>(c.shape) << " at " << c.phase;
  }
}

TEST(FxMoverShapes, AnchorsAreTheFiguresAtPhaseZero) {
  for (int s = 0; s <= 8; ++s) {
    const auto shape = static_cast<FxMoverShape>(s);
    // The sweep's table entry is (0, 0): an anchored sweep has a rule of its own.
    if (shape == FxMoverShape::Sweep) continue;
    const FxPoint2 at0 = fx_mover_shape_point(shape, 0.0, 0.0);
    const FxPoint2 anchor = fx_mover_anchor_offset(shape);
    EXPECT_NEAR(anchor.x, at0.x, 1e-12) << s;
    EXPECT_NEAR(anchor.y, at0.y, 1e-12) << s;
  }
  EXPECT_DOUBLE_EQ(fx_mover_anchor_offset(FxMoverShape::Ballyhoo).y, 0.899519052838329);
  EXPECT_DOUBLE_EQ(fx_mover_anchor_offset(FxMoverShape::Drift).x, 0.3024867599502593);
  EXPECT_DOUBLE_EQ(fx_mover_anchor_offset(FxMoverShape::Sweep).x, 0.0);
  EXPECT_DOUBLE_EQ(fx_mover_anchor_offset(FxMoverShape::Unknown).x, 0.0);
}

TEST(FxMoverShapes, PlacedFigure) {
  FxShapeMovement m;
  m.shape = FxMoverShape::Circle;
  m.x_amplitude = 2.0;
  m.y_amplitude = 1.0;
  FxPoint2 p = fx_mover_shape_position(m, 0.0, 0.0, true, false, 4);
  EXPECT_NEAR(p.x, -2.0, 1e-12);  // mirrored
  m.rotation = 0.25;
  m.x_amplitude = 1.0;
  p = fx_mover_shape_position(m, 0.0, 0.0, false, false, 4);
  EXPECT_NEAR(p.x, 0.0, 1e-12);
  EXPECT_NEAR(p.y, 1.0, 1e-12);

  // The fan with fewer than two groups sweeps a figure eight of its own.
  FxShapeMovement fan;
  fan.shape = FxMoverShape::Fan;
  fan.x_amplitude = 1.0;
  fan.y_amplitude = 1.0;
  fan.fan_x = 0.5;
  p = fx_mover_shape_position(fan, 0.125, 1.0, false, true, 1);
  EXPECT_NEAR(p.x, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(p.y, 0.5, 1e-12);
  // With groups the fan spreads by place: 2 * place - 1 times the fan amount.
  p = fx_mover_shape_position(fan, 0.0, 1.0, false, true, 3);
  EXPECT_NEAR(p.x, 0.5, 1e-12);
  EXPECT_NEAR(p.y, 1.0, 1e-12);
  // Breathing fully at phase 0 closes the fan.
  fan.breathing_depth = 1.0;
  p = fx_mover_shape_position(fan, 0.0, 1.0, false, true, 3);
  EXPECT_NEAR(p.x, 0.0, 1e-12);
  p = fx_mover_shape_position(fan, 0.5, 1.0, false, true, 3);
  EXPECT_NEAR(p.x, 0.5, 1e-12);
}

TEST(FxMoverShapes, FanBreathe) {
  EXPECT_EQ(fx_mover_fan_breathe(0.75, 0.3, 0.0), (std::pair{0.5, 0.3}));
  EXPECT_EQ(fx_mover_fan_breathe(kNaN, 0.3, kNaN), (std::pair{-1.0, 0.3}));
  const auto [w, t] = fx_mover_fan_breathe(1.0, kNaN, 0.5);
  EXPECT_DOUBLE_EQ(w, 0.5);
  EXPECT_TRUE(std::isnan(t));
  EXPECT_EQ(fx_mover_fan_breathe(1.0, 0.5, 1.0), (std::pair{1.0, 0.5}));
  EXPECT_EQ(fx_mover_fan_breathe(1.0, 0.0, 1.0), (std::pair{0.0, 0.5}));
}

TEST(FxMoverShapes, SpecDefaultsAndWords) {
  const auto empty = fx_mover_spec_parse(parse("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->figure, FxMoverShape::Line);
  EXPECT_EQ(empty->audience_limit, 45.0);
  EXPECT_EQ(empty->lateral_x, 1.0);
  EXPECT_EQ(empty->lateral_z, 0.0);
  EXPECT_EQ(empty->depth_x, 0.0);
  EXPECT_EQ(empty->depth_z, 1.0);
  EXPECT_FALSE(empty->sequence);
  EXPECT_FALSE(empty->tempo_beats);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_FALSE(fx_mover_spec_parse(parse("[]")));

  const auto s = fx_mover_spec_parse(parse(R"({"figure":"Figure8","anchor":"fromBase",
      "breathing":1,"pingPong":true,"tempoBeats":"inf","audienceLimit":30,
      "sequence":[{"transition":2},{"hold":1.5}],
      "entries":[{"fixtureID":"a","heading":90},{"heading":1},{"fixtureID":"b"}]})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->figure, FxMoverShape::Unknown);  // exact words only
  EXPECT_TRUE(s->anchored);
  EXPECT_FALSE(s->breathing);  // only a JSON true
  EXPECT_TRUE(s->ping_pong);
  EXPECT_EQ(s->tempo_beats, std::numeric_limits<double>::infinity());
  EXPECT_EQ(s->audience_limit, 30.0);
  ASSERT_TRUE(s->sequence);
  EXPECT_EQ(*s->sequence, (std::vector<std::pair<double, double>>{{2.0, 0.0}, {0.0, 1.5}}));
  ASSERT_EQ(s->entries.size(), 2u);
  EXPECT_EQ(s->entries[0].heading, 90.0);
  EXPECT_EQ(s->entries[1].id, "b");

  const auto bad = fx_mover_spec_parse(parse(R"({"sequence":[{"hold":1},2]})"));
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->sequence);
  const auto none = fx_mover_spec_parse(parse(R"({"sequence":[]})"));
  ASSERT_TRUE(none && none->sequence);
  EXPECT_TRUE(none->sequence->empty());
}

TEST(FxMoverShapes, FigureOffsetInTheStagePlane) {
  FxMoverSpec s;
  s.lateral_amplitude = 10.0;
  FxPoint2 p = fx_mover_figure_offset(s, 0.0, 0.25);
  EXPECT_NEAR(p.x, 10.0, 1e-12);
  // Anchored at the base, the line starts at 0 and reaches the full amplitude mid-cycle.
  s.anchored = true;
  EXPECT_NEAR(fx_mover_figure_offset(s, 0.0, 0.0).x, 0.0, 1e-12);
  EXPECT_NEAR(fx_mover_figure_offset(s, 0.0, 0.5).x, 10.0, 1e-12);
  // Opposed halves: the positive side runs opposite, the middle stays.
  s.anchored = false;
  s.halves_opposed = true;
  EXPECT_NEAR(fx_mover_figure_offset(s, 1.0, 0.25).x, -10.0, 1e-12);
  EXPECT_NEAR(fx_mover_figure_offset(s, -1.0, 0.25).x, 10.0, 1e-12);
  EXPECT_NEAR(fx_mover_figure_offset(s, 0.0, 0.25).x, 0.0, 1e-12);
  // Phase-opposed halves shift the positive side by half a cycle.
  s.halves_opposed = false;
  s.phase_opposed_halves = true;
  EXPECT_NEAR(fx_mover_figure_offset(s, 1.0, 0.25).x, -10.0, 1e-12);
  // The direction turns the pair; breathing ignores figure and direction.
  s.phase_opposed_halves = false;
  s.direction_degrees = 90.0;
  p = fx_mover_figure_offset(s, 0.0, 0.25);
  EXPECT_NEAR(p.x, 0.0, 1e-12);
  EXPECT_NEAR(p.y, 10.0, 1e-12);
  s.breathing = true;
  p = fx_mover_figure_offset(s, 1.0, 0.5);
  EXPECT_NEAR(p.x, 10.0, 1e-12);
  EXPECT_EQ(p.y, 0.0);
}

TEST(FxMoverShapes, PanTiltFromVector) {
  EXPECT_FALSE(fx_mover_pan_tilt_from_vector({0, 0, 0}, 0, 1, 0, false, 0, false, 0).present);
  EXPECT_FALSE(fx_mover_pan_tilt_from_vector({kNaN, 1, 0}, 0, 1, 0, false, 0, false, 0).present);

  // Straight along the vertical: the pan stays where it was.
  FxPanTilt up = fx_mover_pan_tilt_from_vector({0, 2, 0}, 0, 1, 5, false, 33, false, 0);
  ASSERT_TRUE(up.present);
  EXPECT_EQ(up.pan, 33.0);
  EXPECT_EQ(up.tilt, -5.0);

  // Horizontal towards +x: two aims, pan 90 / tilt 90 or pan 270 / tilt -90;
  // each moved by whole turns towards the previous pan, the nearer taken.
  FxPanTilt a = fx_mover_pan_tilt_from_vector({1, 0, 0}, 0, 1, 0, false, 0, false, 0);
  EXPECT_NEAR(a.pan, 90.0, 1e-9);
  EXPECT_NEAR(a.tilt, 90.0, 1e-9);
  EXPECT_NEAR(a.angle, 1.5707963267948966, 1e-12);
  a = fx_mover_pan_tilt_from_vector({1, 0, 0}, 0, 1, 0, false, 350, false, 0);
  EXPECT_NEAR(a.pan, 270.0, 1e-9);
  EXPECT_NEAR(a.tilt, -90.0, 1e-9);
  // A clear preference picks the first aim whatever the distance.
  a = fx_mover_pan_tilt_from_vector({1, 0, 0}, 0, 1, 0, false, 350, true, 1);
  EXPECT_NEAR(a.pan, 450.0, 1e-9);
  EXPECT_NEAR(a.tilt, 90.0, 1e-9);
  // Reference and sign.
  a = fx_mover_pan_tilt_from_vector({1, 0, 0}, 30, -1, 0, false, -60, false, 0);
  EXPECT_NEAR(a.pan, -60.0, 1e-9);
}

FxMoverFixture standing_fixture() {
  FxMoverFixture e;
  e.id = "a";
  e.hung = false;
  return e;
}

TEST(FxMoverShapes, WorldAimAlongTheFigure) {
  FxMoverSpec s;
  s.lateral_amplitude = 20.0;
  const FxMoverFixture e = standing_fixture();
  // Line figure at a quarter cycle: 20 degrees lateral, aimed as pan 90, tilt 20.
  auto aim = fx_mover_world_evaluate(s, e, 0.0, 0.0, 0.25);
  ASSERT_TRUE(aim);
  EXPECT_NEAR(aim->first, 90.0, 1e-9);
  EXPECT_NEAR(aim->second, 20.0, 1e-9);
  // A hung fixture looks down, with its vertical inverted: the same aim.
  FxMoverFixture hung = e;
  hung.hung = true;
  aim = fx_mover_world_evaluate(s, hung, 0.0, 0.0, 0.25);
  ASSERT_TRUE(aim);
  EXPECT_NEAR(aim->first, 90.0, 1e-9);
  EXPECT_NEAR(aim->second, 20.0, 1e-9);
  // Offsets are measured from the base aim.
  FxMoverFixture zeroed = e;
  zeroed.pan_zero = 10.0;
  aim = fx_mover_world_evaluate(s, zeroed, 10.0, 0.0, 0.0);
  ASSERT_TRUE(aim);
  EXPECT_NEAR(aim->first, 0.0, 1e-9);
  EXPECT_NEAR(aim->second, 0.0, 1e-9);

  // Unusable geometry or base values give no aim.
  FxMoverFixture bad = e;
  bad.pan_min = 300.0;
  EXPECT_FALSE(fx_mover_world_evaluate(s, bad, 0.0, 0.0, 0.25));
  EXPECT_FALSE(fx_mover_world_evaluate(s, e, kNaN, 0.0, 0.25));
  // A base aim beyond 85 degrees of the stage leaves nothing to aim from.
  EXPECT_FALSE(fx_mover_world_evaluate(s, e, 0.0, 88.0, 0.25));
}

TEST(FxMoverShapes, WorldAimThroughStops) {
  FxMoverSpec s;
  FxMoverFixture e = standing_fixture();
  e.stops = std::vector<std::pair<double, double>>{{0.0, 0.0}, {20.0, 0.0}};
  // Holds only: the first half at stop 0, the second at stop 1.
  s.sequence = std::vector<std::pair<double, double>>{{0.0, 1.0}, {0.0, 1.0}};
  auto aim = fx_mover_world_evaluate(s, e, 0.0, 0.0, 0.25);
  ASSERT_TRUE(aim);
  EXPECT_NEAR(aim->first, 0.0, 1e-9);
  EXPECT_NEAR(aim->second, 0.0, 1e-9);
  aim = fx_mover_world_evaluate(s, e, 0.0, 0.0, 0.75);
  ASSERT_TRUE(aim);
  EXPECT_NEAR(aim->first, 90.0, 1e-9);
  EXPECT_NEAR(aim->second, 20.0, 1e-9);
  // Transitions only: half-way through the first one the point is mid-way
  // between the last stop and the first.
  s.sequence = std::vector<std::pair<double, double>>{{1.0, 0.0}, {1.0, 0.0}};
  aim = fx_mover_world_evaluate(s, e, 0.0, 0.0, 0.25);
  ASSERT_TRUE(aim);
  EXPECT_NEAR(aim->first, 90.0, 1e-9);
  EXPECT_NEAR(aim->second, 10.0, 1e-9);
  // A sequence that does not match the stops falls back to the base aim.
  s.sequence = std::vector<std::pair<double, double>>{{1.0, 0.0}};
  aim = fx_mover_world_evaluate(s, e, 0.0, 0.0, 0.25);
  ASSERT_TRUE(aim);
  EXPECT_NEAR(aim->second, 0.0, 1e-9);
}

TEST(FxMoverShapes, WorldAimKeepsDepthWithinTheAudienceLimit) {
  FxMoverSpec s;
  s.depth_amplitude = 60.0;
  s.figure = FxMoverShape::Circle;
  s.audience_limit = 30.0;
  const FxMoverFixture e = standing_fixture();
  // Circle at a quarter cycle: depth 60, limited to 30; the aim tilts 30
  // towards +z, which is pan 0 or 180 by the sign convention.
  const auto aim = fx_mover_world_evaluate(s, e, 0.0, 0.0, 0.25);
  ASSERT_TRUE(aim);
  EXPECT_NEAR(std::fabs(aim->second), 30.0, 1e-9);
}

}  // namespace
}  // namespace vntcore::fx_mover
