/*
 * Checks the fan-out calculation that spreads a start and an end value over a row of targets, and
 * the two colour conversions beside it. A target's position and the mode give a weight, the weight
 * picks a value between start and end, and that value is then wrapped or held to the target's
 * bounds and also reported on a 0 to 1 scale. The same inputs go through a record interface and a
 * flat interface of plain doubles, and the two must agree. Most expectations compare doubles
 * exactly, while the colour conversions are allowed a small tolerance.
 */
#include "fanning/fanning.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vntcore::fanning {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets only the support flags, so ranges and limits keep the defaults of FanningBounds and a test
// changes just the bounds it is about.
FanningBounds all_supported() {
  FanningBounds b;
  b.supports_intensity = b.supports_cct = b.supports_color = b.supports_pan = b.supports_tilt =
      true;
  return b;
}

// Gives n targets identical bounds, so differences between the samples come from their position
// alone.
std::vector<FanningSample> fan(std::size_t n, FanningParameter p, FanningMode m, double start,
                               double end, const FanningBounds& b = all_supported()) {
  return fanning_compute_batch(std::vector<FanningBounds>(n, b), {p, m, start, end});
}

// The flat record of one target from its bounds.
void put_flat(std::vector<double>& out, const FanningBounds& b) {
  // The support flags travel as a sum of powers of two inside a double: pan and tilt alone give 8
  // + 16 = 24, all five flags give 31.
  const double mask = (b.supports_intensity ? 1 : 0) + (b.supports_cct ? 2 : 0) +
                      (b.supports_color ? 4 : 0) + (b.supports_pan ? 8 : 0) +
                      (b.supports_tilt ? 16 : 0);
  // The order is positional: eleven numbers per target with the mask last, at offset 10. An absent
  // limit is written as NaN, because a plain double has no empty state.
  out.insert(out.end(),
             {b.cct_min_kelvin, b.cct_max_kelvin, b.pan_min_degrees, b.pan_max_degrees,
              b.pan_limit_min_unit.value_or(kNaN), b.pan_limit_max_unit.value_or(kNaN),
              b.tilt_min_degrees, b.tilt_max_degrees, b.tilt_limit_min_unit.value_or(kNaN),
              b.tilt_limit_max_unit.value_or(kNaN), mask});
}

TEST(Fanning, WeightsOfTheFourModes) {
  struct Row {
    FanningMode mode;
    double w[5];
  };
  // With five targets the linear step is 1 / 4. Center-out is the distance from the middle, so
  // index 1 gives |2 * 0.25 - 1| = 0.5, and edges-in is one minus that. Alternate depends on
  // whether the index is odd.
  const Row rows[] = {
      {FanningMode::Linear, {0, 0.25, 0.5, 0.75, 1}},
      {FanningMode::SymmetricCenterOut, {1, 0.5, 0, 0.5, 1}},
      {FanningMode::SymmetricEdgesIn, {0, 0.5, 1, 0.5, 0}},
      {FanningMode::Alternate, {0, 1, 0, 1, 0}},
  };
  for (const Row& r : rows) {
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(fanning_weight(i, 5, r.mode), r.w[i]) << i;
    // An index beyond the count takes the weight of the last target.
    EXPECT_EQ(fanning_weight(7, 5, r.mode), r.w[4]);
    // Counts of 0 and 1 leave no gap between targets to divide by, so they have fixed answers.
    EXPECT_EQ(fanning_weight(0, 0, r.mode), 0.0);
    EXPECT_EQ(fanning_weight(0, 1, r.mode), r.mode == FanningMode::Alternate ? 0.0 : 0.5);
  }
}

TEST(Fanning, LinearIntensityAndClamping) {
  const auto s = fan(5, FanningParameter::Intensity, FanningMode::Linear, 0, 100);
  ASSERT_EQ(s.size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s[i].index, i);
    EXPECT_EQ(s[i].weight, 0.25 * i);
    EXPECT_EQ(s[i].physical_value, 25.0 * i);
    EXPECT_EQ(s[i].normalized_value, 0.25 * i);
    EXPECT_FALSE(s[i].clamped);
  }
  // End value 150: the upper targets are held at 100 and marked.
  const auto c = fan(5, FanningParameter::Saturation, FanningMode::Linear, 0, 150);
  // The unclamped values are 0, 37.5, 75, 112.5 and 150, so the last two exceed 100.
  const double expected[] = {0, 37.5, 75, 100, 100};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(c[i].physical_value, expected[i]);
    EXPECT_EQ(c[i].clamped, i >= 3) << i;
  }
  // The normalized value is taken after clamping: 100 / 100, not 150 / 100.
  EXPECT_EQ(c[4].normalized_value, 1.0);
  // One target sits halfway, or at the start with Alternate.
  EXPECT_EQ(fan(1, FanningParameter::Intensity, FanningMode::Linear, 20, 60)[0].physical_value, 40);
  EXPECT_EQ(fan(1, FanningParameter::Intensity, FanningMode::Alternate, 20, 60)[0].physical_value,
            20);
}

TEST(Fanning, EmptyResults) {
  EXPECT_TRUE(
      fanning_compute_batch({}, {FanningParameter::Intensity, FanningMode::Linear, 0, 1}).empty());
  // One non-finite end empties the whole result, although all three targets support intensity.
  for (double bad : {kNaN, kInf, -kInf}) {
    EXPECT_TRUE(fan(3, FanningParameter::Intensity, FanningMode::Linear, bad, 1).empty());
    EXPECT_TRUE(fan(3, FanningParameter::Intensity, FanningMode::Linear, 0, bad).empty());
  }
}

TEST(Fanning, UnsupportedTargetsAreSkippedButKeepTheirPlace) {
  std::vector<FanningBounds> b(5, all_supported());
  b[1].supports_pan = false;
  b[3].supports_pan = false;
  const auto s = fanning_compute_batch(b, {FanningParameter::Pan, FanningMode::Linear, -270, 270});
  ASSERT_EQ(s.size(), 3u);
  // The index names the position in the input, so the survivors are not renumbered. Index 2 has
  // weight 2 / 4, and -270 + 0.5 * 540 = 0.
  const std::uint32_t idx[] = {0, 2, 4};
  const double phys[] = {-270, 0, 270};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s[i].index, idx[i]);
    EXPECT_EQ(s[i].weight, idx[i] * 0.25);
    EXPECT_EQ(s[i].physical_value, phys[i]);
  }
  // Colour support covers hue and saturation.
  FanningBounds colour;
  // The other flags stay at their defaults, which is why the Cct request below yields nothing.
  colour.supports_color = true;
  EXPECT_EQ(fan(2, FanningParameter::Hue, FanningMode::Linear, 0, 90, colour).size(), 2u);
  EXPECT_EQ(fan(2, FanningParameter::Saturation, FanningMode::Linear, 0, 90, colour).size(), 2u);
  EXPECT_TRUE(fan(2, FanningParameter::Cct, FanningMode::Linear, 0, 90, colour).empty());
}

TEST(Fanning, HueWrapsIntoOneTurn) {
  struct Row {
    double value, physical;
  };
  // The range is half open: 360 becomes 0. The negative inputs -360 and -0.0 must give a positive
  // zero, which needs the signbit check because -0.0 == 0 holds.
  const Row rows[] = {{-30, 330}, {720, 0}, {360, 0}, {-360, 0}, {45, 45}, {-0.0, 0}};
  for (const Row& r : rows) {
    // Equal start and end make the interpolated value the row's value whatever the weight.
    const auto s = fan(1, FanningParameter::Hue, FanningMode::Linear, r.value, r.value);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].physical_value, r.physical) << r.value;
    EXPECT_FALSE(std::signbit(s[0].physical_value)) << r.value;
    EXPECT_EQ(s[0].normalized_value, r.physical / 360.0);
    EXPECT_FALSE(s[0].clamped);
  }
}

TEST(Fanning, CctBoundsAndDefaults) {
  FanningBounds b = all_supported();
  b.cct_min_kelvin = 6500;
  b.cct_max_kelvin = 3000;  // below the minimum: acts as 6500..6501
  // The three requests are 6000, 6500 and 7000. The middle one lies exactly on the lower bound, so
  // it counts as unclamped.
  auto s = fan(3, FanningParameter::Cct, FanningMode::Linear, 6000, 7000, b);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].physical_value, 6500);
  EXPECT_EQ(s[0].normalized_value, 0);
  EXPECT_TRUE(s[0].clamped);
  EXPECT_EQ(s[1].physical_value, 6500);
  EXPECT_FALSE(s[1].clamped);
  EXPECT_EQ(s[2].physical_value, 6501);
  EXPECT_EQ(s[2].normalized_value, 1);
  EXPECT_TRUE(s[2].clamped);

  // Non-finite bounds read 2700..6500 K.
  b.cct_min_kelvin = kNaN;
  b.cct_max_kelvin = kInf;
  // The request of 4600 lies inside the default range and normalizes to 1900 / 3800 = 0.5.
  s = fan(2, FanningParameter::Cct, FanningMode::Linear, 2000, 4600, b);
  EXPECT_EQ(s[0].physical_value, 2700);
  EXPECT_TRUE(s[0].clamped);
  EXPECT_EQ(s[1].physical_value, 4600);
  EXPECT_EQ(s[1].normalized_value, (4600.0 - 2700.0) / 3800.0);
}

TEST(Fanning, PanAndTiltWithUnitLimits) {
  FanningBounds b = all_supported();
  b.pan_min_degrees = 0;
  b.pan_max_degrees = 540;
  b.pan_limit_min_unit = 0.25;
  b.pan_limit_max_unit = 0.75;
  // Limits are fractions of the full range: 0.25 * 540 = 135 and 0.75 * 540 = 405. The normalized
  // value is still measured over the full 0 to 540, so the held ends read 0.25 and 0.75, not 0 and
  // 1.
  auto s = fan(3, FanningParameter::Pan, FanningMode::Linear, 0, 540, b);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].physical_value, 135);
  EXPECT_EQ(s[0].normalized_value, 0.25);
  EXPECT_TRUE(s[0].clamped);
  EXPECT_EQ(s[1].physical_value, 270);
  EXPECT_FALSE(s[1].clamped);
  EXPECT_EQ(s[2].physical_value, 405);
  EXPECT_EQ(s[2].normalized_value, 0.75);
  EXPECT_TRUE(s[2].clamped);

  // A high limit below the low one is raised to it; limits outside [0, 1]
  // are held in it; non-finite limits are absent.
  b.pan_limit_min_unit = 0.6;
  b.pan_limit_max_unit = 0.2;
  s = fan(1, FanningParameter::Pan, FanningMode::Linear, 0, 0, b);
  EXPECT_EQ(s[0].normalized_value, 0.6);
  b.pan_limit_min_unit = -3;
  b.pan_limit_max_unit = kNaN;
  // The low limit of -3 acts as 0 and the NaN high limit leaves the top open, so the holds come
  // from the range itself.
  s = fan(2, FanningParameter::Pan, FanningMode::Linear, -100, 600, b);
  EXPECT_EQ(s[0].physical_value, 0);
  EXPECT_EQ(s[1].physical_value, 540);
  EXPECT_TRUE(s[0].clamped && s[1].clamped);

  // Tilt has its own bounds and defaults (-135..135).
  FanningBounds t = all_supported();
  t.tilt_min_degrees = kNaN;
  t.tilt_max_degrees = -kInf;
  t.tilt_limit_max_unit = 0.5;
  // The upper limit of 0.5 falls at -135 + 0.5 * 270 = 0 degrees, which is where the request of
  // 200 is held.
  s = fan(2, FanningParameter::Tilt, FanningMode::Linear, -200, 200, t);
  EXPECT_EQ(s[0].physical_value, -135);
  EXPECT_EQ(s[0].normalized_value, 0);
  EXPECT_EQ(s[1].physical_value, 0);
  EXPECT_EQ(s[1].normalized_value, 0.5);
  EXPECT_TRUE(s[1].clamped);
}

TEST(Fanning, FlatMatchesTheRecordForm) {
  std::vector<FanningBounds> b(4, all_supported());
  // The four targets differ on purpose: a low limit alone, no pan support, a pan range given in
  // reverse, and a high limit alone.
  b[0].pan_limit_min_unit = 0.1;
  b[1].supports_pan = false;
  b[2].pan_min_degrees = 100;
  b[2].pan_max_degrees = -50;
  b[3].pan_limit_max_unit = 0.4;
  std::vector<double> flat;
  for (const auto& x : b) put_flat(flat, x);
  for (std::uint32_t mode = 0; mode < 4; ++mode) {
    for (std::uint32_t param = 0; param < 6; ++param) {
      const auto rec = fanning_compute_batch(
          b, {static_cast<FanningParameter>(param), static_cast<FanningMode>(mode), -400, 9000});
      // The flat call takes mode before parameter, the reverse of the record request's order, and
      // both are plain integers that the compiler would let you swap.
      const auto out = fanning_compute_flat(mode, param, -400, 9000, flat);
      // Each kept target yields five numbers. This must be an ASSERT, since the loop below indexes
      // out by the record count.
      ASSERT_EQ(out.size(), rec.size() * 5) << mode << " " << param;
      for (std::size_t i = 0; i < rec.size(); ++i) {
        EXPECT_EQ(out[5 * i], rec[i].index);
        EXPECT_EQ(out[5 * i + 1], rec[i].weight);
        EXPECT_EQ(out[5 * i + 2], rec[i].physical_value);
        EXPECT_EQ(out[5 * i + 3], rec[i].normalized_value);
        EXPECT_EQ(out[5 * i + 4], rec[i].clamped ? 1.0 : 0.0);
      }
    }
  }
}

TEST(Fanning, FlatRefusalsAndSupportMasks) {
  std::vector<double> flat;
  put_flat(flat, all_supported());
  EXPECT_EQ(fanning_compute_flat(0, 0, 0, 100, flat).size(), 5u);
  // Modes run from 0 to 3 and parameters from 0 to 5, so 4 and 6 are the first values refused.
  // Refusal is an empty result.
  EXPECT_TRUE(fanning_compute_flat(4, 0, 0, 100, flat).empty());
  EXPECT_TRUE(fanning_compute_flat(0, 6, 0, 100, flat).empty());
  EXPECT_TRUE(fanning_compute_flat(0, 0, kNaN, 100, flat).empty());
  EXPECT_TRUE(fanning_compute_flat(0, 0, 0, 100, {}).empty());
  flat.push_back(1);  // 12 numbers
  EXPECT_TRUE(fanning_compute_flat(0, 0, 0, 100, flat).empty());
  // Restores a single whole record, so that offset 10 is the mask again in the loop below.
  flat.pop_back();

  // The mask's integer part holds the bits; non-finite or negative masks
  // support nothing; huge masks saturate to every bit.
  struct Row {
    double mask;
    std::uint32_t param;
    bool kept;
  };
  // 1.9 truncates to 1 and keeps intensity only, while 0.5 truncates to 0. Bit 4 serves both
  // parameters 2 and 3. Infinity supports nothing, whereas the finite 1e20 saturates.
  const Row rows[] = {{1.9, 0, true},   {1.9, 1, false},  {4, 2, true},    {4, 3, true},
                      {8, 4, true},     {16, 5, true},    {16, 4, false},  {-1, 0, false},
                      {kNaN, 0, false}, {kInf, 0, false}, {1e20, 5, true}, {0.5, 0, false}};
  for (const Row& r : rows) {
    flat[10] = r.mask;
    EXPECT_EQ(fanning_compute_flat(0, r.param, 0, 100, flat).size(), r.kept ? 5u : 0u)
        << r.mask << " " << r.param;
  }
}

TEST(Fanning, HsvToRgb) {
  struct Row {
    double h, s, v, r, g, b;
  };
  // Hue wraps, so -120 acts as 240 and 480 as 120. Non-finite inputs read as 0: a NaN saturation
  // gives white, and an infinite value gives black rather than full brightness. Finite saturation
  // and value above 1 are held at 1.
  const Row rows[] = {
      {120, 1, 1, 0, 1, 0},    {0, 1, 1, 1, 0, 0},          {240, 1, 1, 0, 0, 1},
      {60, 1, 1, 1, 1, 0},     {300, 1, 0.5, 0.5, 0, 0.5},  {-120, 1, 1, 0, 0, 1},
      {480, 1, 1, 0, 1, 0},    {30, 0, 0.4, 0.4, 0.4, 0.4}, {kNaN, 1, 1, 1, 0, 0},
      {120, kNaN, 1, 1, 1, 1}, {120, 1, kInf, 0, 0, 0},     {120, 2, 3, 0, 1, 0},
      {-0.0, 1, 1, 1, 0, 0},
  };
  for (const Row& r : rows) {
    const auto c = fanning_hsv_to_rgb(r.h, r.s, r.v);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[0], r.r, 1e-12) << r.h << " " << r.s << " " << r.v;
    EXPECT_NEAR(c[1], r.g, 1e-12) << r.h << " " << r.s << " " << r.v;
    EXPECT_NEAR(c[2], r.b, 1e-12) << r.h << " " << r.s << " " << r.v;
  }
}

TEST(Fanning, RgbToHsv) {
  struct Row {
    double r, g, b, h, s, v;
  };
  // Channels are cleaned first: NaN and infinity become 0, 2 becomes 1 and -1 becomes 0. Greys and
  // black have no hue and report 0. For {1, 0, 0.5} the hue is 60 * (0 - 0.5) = -30, which wraps
  // to 330.
  const Row rows[] = {
      {0, 0, 1, 240, 1, 1}, {1, 0, 0, 0, 1, 1},         {0, 1, 0, 120, 1, 1},
      {1, 0, 1, 300, 1, 1}, {1, 0, 0.5, 330, 1, 1},     {0.5, 0.5, 0.5, 0, 0, 0.5},
      {0, 0, 0, 0, 0, 0},   {kNaN, 1, kInf, 120, 1, 1}, {2, -1, 0, 0, 1, 1},
  };
  for (const Row& r : rows) {
    const auto c = fanning_rgb_to_hsv(r.r, r.g, r.b);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[0], r.h, 1e-12) << r.r << " " << r.g << " " << r.b;
    EXPECT_NEAR(c[1], r.s, 1e-12);
    EXPECT_NEAR(c[2], r.v, 1e-12);
  }
  // The two conversions undo each other on a grid of colours.
  for (double h = 0; h < 360; h += 7.5)
    for (double s = 0.25; s <= 1; s += 0.25) {
      // The grid leaves out saturation 0, where hue is lost, and hue 360, which would come back as
      // 0.
      const auto rgb = fanning_hsv_to_rgb(h, s, 0.8);
      const auto hsv = fanning_rgb_to_hsv(rgb[0], rgb[1], rgb[2]);
      EXPECT_NEAR(hsv[0], h, 1e-9);
      EXPECT_NEAR(hsv[1], s, 1e-12);
      EXPECT_NEAR(hsv[2], 0.8, 1e-12);
    }
}

}  // namespace
}  // namespace vntcore::fanning
