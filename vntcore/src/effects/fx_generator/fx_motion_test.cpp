#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fx_generator/fx_evaluate.hpp"
#include "fx_generator/fx_generator.hpp"
#include "json_testing.hpp"

namespace vntcore::fx_generator {
namespace {

using json_testing::parse;

std::string num(const std::string& name, double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return "\"" + name + R"(":{"number":{"_0":)" + text + "}}";
}
std::string choice(const std::string& name, const std::string& v) {
  return "\"" + name + R"(":{"choice":{"_0":")" + v + "\"}}";
}
std::string flag(const std::string& name) { return "\"" + name + R"(":{"boolean":{"_0":true}})"; }
std::string integer(const std::string& name, long v) {
  return "\"" + name + R"(":{"integer":{"_0":)" + std::to_string(v) + "}}";
}
std::string join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ",";
    out += p;
  }
  return out;
}

const std::string kDimmer = R"({"parameters":{"intensity":{"lower":0,"upper":1}}})";

// A program of the family over sources f0.., every one with `fixture`;
// `extra` is appended to the top-level members.
FxGenerator compile(const std::string& family, int sources, const std::string& values,
                    const std::string& fixture, double cycle = 1.0, const std::string& extra = "") {
  std::string ids = "[";
  std::string fixtures = "{";
  for (int i = 0; i < sources; ++i) {
    const std::string id = "f" + std::to_string(i);
    ids += (i ? ",\"" : "\"") + id + "\"";
    fixtures += (i ? ",\"" : "\"") + id + "\":" + fixture;
  }
  const std::string text = R"({"profile":"current","family":")" + family +
                           R"(","seed":"11","values":{)" + values + R"(},"ids":)" + ids +
                           R"(],"fixtures":)" + fixtures + R"(},"cycleSeconds":)" +
                           std::to_string(cycle) + extra + "}";
  auto g = fx_generator_compile_program(parse(text).as_object());
  EXPECT_TRUE(g.has_value()) << text;
  return g ? std::move(*g) : FxGenerator{};
}

struct Value {
  bool relative = false;
  double value = std::nan("");
};
using Frame = std::vector<std::map<std::string, Value>>;

// Evaluates every source; `base` gives each lower-base parameter's value by
// name (missing names read 0).
Frame run(const FxGenerator& g, double phase, double elapsed,
          const std::map<std::string, double>& base = {}, double humanization = std::nan("")) {
  std::vector<std::uint8_t> lb(8 * g.source_count() * g.lower_base.size(), 0);
  for (std::size_t s = 0; s < g.source_count(); ++s)
    for (std::size_t k = 0; k < g.lower_base.size(); ++k) {
      const auto it = base.find(g.parameter_names[g.lower_base[k]]);
      const double v = it != base.end() ? it->second : 0.0;
      std::memcpy(&lb[8 * (s * g.lower_base.size() + k)], &v, 8);  // little-endian host
    }
  FxGeneratorFrameInput in;
  in.lower_base = lb;
  in.phase = phase;
  in.elapsed = elapsed;
  in.cycle_seconds = g.cycle_seconds;
  in.humanization_present = !std::isnan(humanization);
  in.humanization = humanization;
  std::vector<std::uint32_t> order(g.source_count());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::vector<std::uint8_t> bytes = fx_generator_chunk_task(g, in, order);
  Frame out(g.source_count());
  for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16) {
    std::uint32_t s = 0, w = 0;
    std::memcpy(&s, &bytes[at], 4);
    std::memcpy(&w, &bytes[at + 4], 4);
    out[s][g.parameter_names[w & kFxParameterMask]] = {(w & kFxRelativeFlag) != 0,
                                                       fx_le_f64_at(bytes, at / 8 + 1)};
  }
  return out;
}

// A hard-edged chase over four sources: one lit step at a time.
const std::string kHardChase =
    join({choice("edgeShape", "Hard"), num("headWidth", 0), num("crossfade", 0)});

std::vector<double> levels(const Frame& f) {
  std::vector<double> out;
  for (const auto& s : f) out.push_back(s.count("intensity") ? s.at("intensity").value : -1.0);
  return out;
}

TEST(FxChase, StepsDirectionAndDividedOffsets) {
  const FxGenerator g = compile("chase", 4, kHardChase, kDimmer);
  EXPECT_EQ(levels(run(g, 0.05, 0)), (std::vector<double>{1, 0, 0, 0}));
  EXPECT_EQ(levels(run(g, 0.3, 0)), (std::vector<double>{0, 1, 0, 0}));
  EXPECT_EQ(levels(run(g, 0.99, 0)), (std::vector<double>{0, 0, 0, 1}));

  // The chase's own direction.
  const FxGenerator rev =
      compile("chase", 4, join({kHardChase, choice("direction", "Reverse")}), kDimmer);
  EXPECT_EQ(levels(run(rev, 0.1, 0)), (std::vector<double>{0, 0, 0, 1}));

  // A quarter-turn phase offset shifts the chase by one step...
  const FxGenerator shifted =
      compile("chase", 4, join({kHardChase, num("phaseDegrees", 90)}), kDimmer);
  EXPECT_EQ(levels(run(shifted, 0.1, 0)), (std::vector<double>{0, 1, 0, 0}));
  // ...and, with the cycle divided in two by a 2 s gap in 4 s, by half as much
  // of the divided phase: 0.1 + 0.25 / 2 lands in the second step.
  const FxGenerator divided = compile(
      "chase", 4, join({kHardChase, num("phaseDegrees", 90), integer("cycleGapSeconds", 2)}),
      kDimmer, 4.0);
  ASSERT_TRUE(divided.chase);
  EXPECT_EQ(divided.chase->stretch_copy, 2.0);
  EXPECT_EQ(levels(run(divided, 0.1, 0)), (std::vector<double>{0, 1, 0, 0}));

  // With spatial offsets every source takes position 0.
  const FxGenerator spatial =
      compile("chase", 2, kHardChase, kDimmer, 1.0, R"(,"spatialPhaseOffsets":{"f0":0,"f1":0.5})");
  EXPECT_EQ(levels(run(spatial, 0.1, 0)), (std::vector<double>{1, 0}));
}

const std::string kMover =
    R"({"parameters":{"intensity":{"lower":0,"upper":1},"pan":{"lower":0,"upper":540},)"
    R"("tilt":{"lower":0,"upper":270},"zoom":{"lower":0,"upper":100},)"
    R"("colorWheel":{"lower":0,"upper":255,"discreteStops":[0,10,20,30,40,50,60,70]},)"
    R"("prism":{"lower":3,"upper":255,"discreteStops":[50]}}})";

// A line figure of the given pan size and no tilt travel.
std::string line_mover(double pan_size) {
  return join({choice("movementFigure", "line"), num("movementPanSize", pan_size),
               num("movementTiltSize", 0)});
}

TEST(FxMovementPlan, PanWithinBoundsZonesAndWindows) {
  const FxGenerator g = compile("mover", 1, line_mover(0.25), kMover);
  ASSERT_TRUE(g.movement);
  Frame f = run(g, 0.25, 0, {{"pan", 270}});
  ASSERT_TRUE(f[0].count("pan"));
  EXPECT_TRUE(f[0]["pan"].relative);
  EXPECT_NEAR(f[0]["pan"].value, 135.0, 1e-9);
  EXPECT_NEAR(f[0]["tilt"].value, 0.0, 1e-9);
  EXPECT_NEAR(run(g, 0.25, 0, {{"pan", 500}})[0]["pan"].value, 40.0, 1e-9);  // kept at 540

  // Keeping out of a zone (100, 200): 140 goes to 100, 160 and 150 to 200.
  const std::string zoned =
      R"({"parameters":{"pan":{"lower":0,"upper":540,"excludedZones":[[100,200]]},"tilt":{"lower":0,"upper":270}}})";
  for (const auto& [landing, snapped] :
       std::vector<std::pair<double, double>>{{140, 100}, {160, 200}, {150, 200}, {90, 90}}) {
    const FxGenerator z =
        compile("mover", 1, join({line_mover(landing / 540.0), flag("homeGuard")}), zoned);
    EXPECT_NEAR(run(z, 0.25, 0)[0]["pan"].value, snapped, 1e-9) << landing;
  }

  // A unit window on a wide record is scaled into it: 0.25..0.75 of 540.
  const FxGenerator w =
      compile("mover", 1,
              join({line_mover(1.0), flag("movementBoundsEnforced"),
                    R"("panBounds":{"bounds":{"_0":{"lower":0.25,"upper":0.75}}})"}),
              kMover);
  EXPECT_NEAR(run(w, 0.25, 0)[0]["pan"].value, 405.0, 1e-9);
  EXPECT_NEAR(run(w, 0.75, 0)[0]["pan"].value, 135.0, 1e-9);
}

TEST(FxMovementPlan, MirroredGroupsAuxiliariesWheelsAndPrism) {
  const FxGenerator g = compile("mover", 2, join({line_mover(0.25), flag("mirror")}), kMover, 1.0,
                                R"(,"manualGroups":{"f0":0,"f1":1})");
  Frame f = run(g, 0.25, 0, {{"pan", 270}});
  EXPECT_NEAR(f[0]["pan"].value, 135.0, 1e-9);
  EXPECT_NEAR(f[1]["pan"].value, -135.0, 1e-9);

  // Zoom swings around its centre, scaled by the record's range or not.
  const std::string aux = join({line_mover(0.0), num("zoomSize", 0.2)});
  f = run(compile("mover", 1, aux, kMover), 0.25, 0);
  EXPECT_TRUE(f[0]["zoom"].relative);
  EXPECT_NEAR(f[0]["zoom"].value, 20.0, 1e-9);
  const std::string unscaled = join({aux, R"("movementBeamScaled":{"boolean":{"_0":false}})"});
  EXPECT_NEAR(run(compile("mover", 1, unscaled, kMover), 0.25, 0)[0]["zoom"].value, 0.2, 1e-9);

  // Four wheel steps over an eight-stop wheel visit stops 0..3; the prism
  // shows its stop for the first 30 % of the cycle, then its lower bound.
  const FxGenerator wheels = compile("mover", 1,
                                     join({line_mover(0.0), flag("wheelColorSteps"),
                                           flag("wheelPrismToggle"), num("wheelPrismDuty", 0.3)}),
                                     kMover);
  const double expected[] = {0, 10, 20, 30};
  for (int i = 0; i < 4; ++i) {
    f = run(wheels, 0.25 * i + 0.01, 0);
    EXPECT_FALSE(f[0]["colorWheel"].relative);
    EXPECT_EQ(f[0]["colorWheel"].value, expected[i]) << i;
  }
  EXPECT_EQ(run(wheels, 0.1, 0)[0]["prism"].value, 50.0);
  EXPECT_EQ(run(wheels, 0.5, 0)[0]["prism"].value, 3.0);
}

TEST(FxMovementPlan, ChaseAndCopcarFinishWithMovement) {
  for (const char* family : {"chase", "copcar"}) {
    const FxGenerator g =
        compile(family, 1, join({line_mover(0.25), flag("movementEnabled")}), kMover);
    ASSERT_TRUE(g.movement) << family;
    const Frame f = run(g, 0.25, 0, {{"pan", 270}});
    EXPECT_TRUE(f[0].count("intensity")) << family;
    EXPECT_NEAR(f[0].at("pan").value, 135.0, 1e-9) << family;
    EXPECT_FALSE(compile(family, 1, line_mover(0.25), kMover).movement) << family;
  }
}

TEST(FxMoverWorld, AimsInWorldOrUnitAxes) {
  const std::string world =
      R"(,"moverWorld":{"lateralAmplitude":20,"entries":[{"fixtureID":"f0","hung":false}]})";
  // Normalised pan and tilt records: the aim's degrees are divided by the
  // world ranges (540 and 270) before they are added.
  const std::string unit =
      R"({"parameters":{"pan":{"lower":0,"upper":1},"tilt":{"lower":0,"upper":1}}})";
  const FxGenerator g = compile("mover", 1, "", unit, 1.0, world);
  ASSERT_TRUE(g.mover_world && g.mover_entry[0]);
  Frame f = run(g, 0.25, 0, {{"pan", 0.5}, {"tilt", 0.5}});
  EXPECT_TRUE(f[0]["pan"].relative);
  EXPECT_NEAR(f[0]["pan"].value, 90.0 / 540.0, 1e-9);
  EXPECT_NEAR(f[0]["tilt"].value, 20.0 / 270.0, 1e-9);

  // Records in world units take the degrees as they are.
  const std::string degrees =
      R"({"parameters":{"pan":{"lower":-270,"upper":270},"tilt":{"lower":-135,"upper":135}}})";
  const FxGenerator d = compile("mover", 1, "", degrees, 1.0, world);
  f = run(d, 0.25, 0);
  EXPECT_NEAR(f[0]["pan"].value, 90.0, 1e-9);
  EXPECT_NEAR(f[0]["tilt"].value, 20.0, 1e-9);
  // No aim (the base tilt is beyond the stage): no pan or tilt at all.
  EXPECT_TRUE(run(d, 0.25, 0, {{"tilt", 88}})[0].empty());
}

TEST(FxFaderWave, NormalisedByTheTargetBounds) {
  const std::string byte_dimmer = R"({"parameters":{"intensity":{"lower":0,"upper":255}}})";
  // Without mixing the wave gives the base back: 127.5 is seen as 0.5 and
  // scaled back into 0..255.
  const FxGenerator flat = compile("faderWave", 1, num("fw.depth", 0), byte_dimmer);
  ASSERT_TRUE(flat.fader_wave);
  EXPECT_NEAR(run(flat, 0, 0.3, {{"intensity", 127.5}})[0]["intensity"].value, 127.5, 1e-9);

  // A full strobe wave: on while sin(4 pi t) >= 0.6.
  const FxGenerator strobe =
      compile("faderWave", 1, join({num("fw.depth", 1), choice("fw.type", "strobe")}), byte_dimmer);
  EXPECT_NEAR(run(strobe, 0, 0.0625)[0]["intensity"].value, 255.0, 1e-9);
  EXPECT_NEAR(run(strobe, 0, 0.25)[0]["intensity"].value, 0.0, 1e-9);

  // A parameter other than the standard targets is normalised by its own bounds.
  const std::string zoom =
      R"({"parameters":{"intensity":{"lower":0,"upper":1},"zoom":{"lower":0,"upper":540}}})";
  const FxGenerator z =
      compile("faderWave", 1, join({num("fw.depth", 0), choice("fw.target", "zoom")}), zoom);
  const Frame f = run(z, 0, 0.3, {{"zoom", 270}});
  EXPECT_NEAR(f[0].at("zoom").value, 270.0, 1e-9);
  EXPECT_FALSE(f[0].count("intensity"));
  // A unit record passes the base as it is.
  const FxGenerator unit = compile("faderWave", 1, num("fw.depth", 0), kDimmer);
  EXPECT_NEAR(run(unit, 0, 0.3, {{"intensity", 0.4}})[0]["intensity"].value, 0.4, 1e-12);
}

}  // namespace
}  // namespace vntcore::fx_generator
