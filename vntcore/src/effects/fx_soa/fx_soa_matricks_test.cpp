/*
 * Checks the fixture mapping against offsets worked out by hand: a test builds a small fixture
 * table, sets a few fields of a mapping block, runs fx_soa_map_fixtures and compares the resulting
 * columns. Expected offsets are in turns, so with phases from 0 to 360 degrees an offset equals
 * the position itself. Mappings start from a fresh slot and fresh scratch through the map helper,
 * except in the last test, which feeds both back in to show that nothing of an earlier mapping
 * survives.
 */
#include "fx_soa/fx_soa_matricks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace vntcore::fx_soa {
namespace {

// Puts n fixtures at x = 0 to n - 1 on a line, each a cell of its own with one pixel. Tests that
// need other positions or cells overwrite the columns afterwards.
FxSoaFixtureColumns line(std::size_t n) {
  FxSoaFixtureColumns c;
  for (std::size_t i = 0; i < n; ++i) {
    c.x.push_back(static_cast<float>(i));
    c.y.push_back(0.0f);
    c.z.push_back(0.0f);
    c.cell.push_back(static_cast<std::uint32_t>(i));
    c.pixel.push_back(0);
    c.pixels.push_back(1);
  }
  return c;
}

// The fields not set here are zero. With one full turn of phase, four fixtures land at 0, 1/4, 2/4
// and 3/4.
FxSoaMapping order_mapping() {
  FxSoaMapping m{};
  m.order_mode = 1;
  m.phase_end = 360.0f;
  return m;
}

// Keeps the scratch next to the slot so that a test can hand both to a second mapping call.
struct Mapped {
  FxSoaSlotMapping slot;
  std::vector<std::uint32_t> scratch;
};

Mapped map(const FxSoaMapping& m, const FxSoaFixtureColumns& fx, std::uint32_t first = 0,
           std::uint32_t end = 0) {
  Mapped r;
  fx_soa_map_fixtures(r.slot, m, fx, first, end, r.scratch);
  return r;
}

void expect_offsets(const Mapped& m, const std::vector<float>& want) {
  // A size mismatch returns from this helper before the loop can index past the offsets; the
  // calling test itself carries on.
  ASSERT_EQ(m.slot.offset.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(m.slot.offset[i], want[i], 1e-6) << i;
}

TEST(FxSoaMapping, Ranges) {
  const FxSoaFixtureColumns fx = line(10);
  // lo and hi are the members expected. A first at or past the end, as in {5, 3} and {12, 0},
  // leaves no members, written here as the range 0 to 0.
  struct Case {
    std::uint32_t first, end;
    std::size_t lo, hi;
  } cases[] = {{5, 0, 5, 10}, {5, 3, 0, 0}, {0, 40, 0, 10}, {2, 4, 2, 4}, {12, 0, 0, 0}};
  for (const Case& c : cases) {
    const Mapped m = map(order_mapping(), fx, c.first, c.end);
    for (std::size_t f = 0; f < 10; ++f) {
      const bool inside = f >= c.lo && f < c.hi;
      EXPECT_EQ(m.slot.member[f], inside ? 1 : 0) << c.first << "," << c.end << " f" << f;
      if (!inside) {
        EXPECT_EQ(m.slot.offset[f], 0.0f);
        EXPECT_EQ(m.slot.sign[f], 1.0f);
      }
    }
  }
}

TEST(FxSoaMapping, OrderModeKnownAnswers) {
  const FxSoaFixtureColumns fx4 = line(4);
  expect_offsets(map(order_mapping(), fx4), {0.0f, 0.25f, 0.5f, 0.75f});
  FxSoaMapping inv = order_mapping();
  inv.invert = 1;
  // Inverting takes 1 minus the position, so the first fixture gets a whole turn, which is not
  // wrapped back to 0.
  expect_offsets(map(inv, fx4), {1.0f, 0.75f, 0.5f, 0.25f});
  FxSoaMapping blk = order_mapping();
  blk.block = 2;
  // Blocks of two turn four fixtures into two positions, 0/2 and 1/2.
  expect_offsets(map(blk, fx4), {0.0f, 0.0f, 0.5f, 0.5f});
  FxSoaMapping inter = order_mapping();
  inter.step = 2;
  expect_offsets(map(inter, fx4), {0.0f, 0.5f, 0.25f, 0.75f});  // positions 0, 2, 1, 3
  FxSoaMapping rep = order_mapping();
  rep.repeat = 2;
  // The positions 0, 0.25, 0.5, 0.75 are doubled and their fraction taken: 0.5 * 2 = 1 comes back
  // as 0.
  expect_offsets(map(rep, fx4), {0.0f, 0.5f, 0.0f, 0.5f});
  // Order modes 4 and above count as 1; only the low byte is read.
  FxSoaMapping high = order_mapping();
  high.order_mode = 0x107;
  expect_offsets(map(high, fx4), {0.0f, 0.25f, 0.5f, 0.75f});
  // Phase start and end in degrees, offset by the start.
  FxSoaMapping deg = order_mapping();
  deg.phase_start = 90.0f;
  deg.phase_end = 270.0f;
  // 90 degrees is 0.25 turns and the span to 270 is half a turn, so the second fixture gets 0.25 +
  // 0.25 * 0.5 = 0.375.
  expect_offsets(map(deg, fx4), {0.25f, 0.375f, 0.5f, 0.625f});
  // Non-finite angles read as 0.
  FxSoaMapping nan = order_mapping();
  nan.phase_end = std::numeric_limits<float>::quiet_NaN();
  expect_offsets(map(nan, fx4), {0.0f, 0.0f, 0.0f, 0.0f});
}

TEST(FxSoaMapping, MirroredWings) {
  FxSoaMapping m = order_mapping();
  m.wings = 2;
  m.mirror = 1;
  const Mapped r = map(m, line(8));
  expect_offsets(r, {0.0f, 0.25f, 0.5f, 0.75f, 0.75f, 0.5f, 0.25f, 0.0f});
  for (std::size_t f = 0; f < 8; ++f) EXPECT_EQ(r.slot.sign[f], f < 4 ? 1.0f : -1.0f) << f;
  // Without mirror every sign is +1; the positions still fold.
  m.mirror = 0;
  const Mapped plain = map(m, line(8));
  expect_offsets(plain, {0.0f, 0.25f, 0.5f, 0.75f, 0.75f, 0.5f, 0.25f, 0.0f});
  for (float s : plain.slot.sign) EXPECT_EQ(s, 1.0f);
  // Three wings over 7 blocks: sizes 3, 2, 2.
  m.wings = 3;
  m.mirror = 1;
  const Mapped three = map(m, line(7));
  // The count restarts in each wing and is divided by that wing's own size; the middle wing of two
  // runs backwards, giving 1/2 and then 0.
  expect_offsets(three, {0.0f, 1.0f / 3, 2.0f / 3, 0.5f, 0.0f, 0.0f, 0.5f});
  const std::vector<float> signs = {1, 1, 1, -1, -1, 1, 1};
  EXPECT_EQ(three.slot.sign, signs);
}

TEST(FxSoaMapping, StepSelection) {
  FxSoaMapping m = order_mapping();
  m.step_mode = 1;
  m.step = 3;
  m.step_index = 4;  // residue 1
  const Mapped r = map(m, line(9));
  for (std::size_t f = 0; f < 9; ++f) EXPECT_EQ(r.slot.member[f], f % 3 == 1 ? 1 : 0) << f;
  // Non-members keep offset 0 and sign +1 but get their position.
  EXPECT_EQ(r.slot.offset[0], 0.0f);
  EXPECT_NEAR(r.slot.nx[0], 0.0f, 1e-7);
  EXPECT_NEAR(r.slot.nx[8], 1.0f, 1e-7);
  // The position is counted over all nine fixtures of the range, not over the three members, hence
  // 4/9.
  EXPECT_NEAR(r.slot.offset[4], 4.0f / 9.0f, 1e-6);
}

TEST(FxSoaMapping, CellAndPixelModes) {
  // Two cells of three pixels each.
  FxSoaFixtureColumns fx = line(6);
  for (std::size_t i = 0; i < 6; ++i) {
    fx.cell[i] = static_cast<std::uint32_t>(10 + i / 3);
    fx.pixel[i] = static_cast<std::uint16_t>(i % 3);
    fx.pixels[i] = 3;
  }
  FxSoaMapping m = order_mapping();
  m.order_mode = 0;
  // Pixels of one cell share an offset: the two cells take 0/2 and 1/2.
  expect_offsets(map(m, fx), {0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f});
  m.order_mode = 3;
  const float t = 1.0f / 3.0f;
  expect_offsets(map(m, fx), {0.0f, t, 2 * t, 0.0f, t, 2 * t});
  m.order_mode = 2;
  m.cell_spread = 180.0f;  // half a turn spread over the two cells
  // The second cell's position, 1/2, times the half turn of spread adds 0.25 to its pixels.
  expect_offsets(map(m, fx), {0.0f, t, 2 * t, 0.25f, 0.25f + t, 0.25f + 2 * t});
  // One cell only: w = 1 gives position 0 everywhere.
  FxSoaFixtureColumns one = line(3);
  std::fill(one.cell.begin(), one.cell.end(), 4u);
  m.order_mode = 0;
  m.cell_spread = 0.0f;
  expect_offsets(map(m, one), {0.0f, 0.0f, 0.0f});
}

TEST(FxSoaMapping, SpatialModes) {
  FxSoaFixtureColumns fx = line(4);
  FxSoaMapping m{};
  m.phase_end = 360.0f;
  m.spatial = 1;
  fx.x = {0.0f, 1.0f, 3.0f, 4.0f};
  // A spatial position is divided by the extent, here 4, so the last fixture reaches 1, unlike in
  // the order modes.
  expect_offsets(map(m, fx), {0.0f, 0.25f, 0.75f, 1.0f});
  m.repeat = 2;
  // Doubled, the positions are 0, 0.5, 1.5 and 2, whose fractions are expected.
  expect_offsets(map(m, fx), {0.0f, 0.5f, 0.5f, 0.0f});
  m.repeat = 0;
  // Flat z axis: every member at the start offset.
  m.spatial = 3;
  m.phase_start = 45.0f;
  expect_offsets(map(m, fx), {0.125f, 0.125f, 0.125f, 0.125f});
  m.phase_start = 0.0f;
  // Angle around the centre: +x is 0, -y is 3 pi / 2 (the largest here).
  m.spatial = 6;
  fx.x = {1.0f, 0.0f, -1.0f, 0.0f};
  fx.y = {0.0f, -1.0f, 0.0f, 1.0f};
  // The angles 0, 3 pi / 2, pi and pi / 2 are divided by the largest of them.
  expect_offsets(map(m, fx), {0.0f, 1.0f, 2.0f / 3.0f, 1.0f / 3.0f});
  // Distance from the centre.
  m.spatial = 5;
  m.centre_x = 1.0f;
  fx.x = {1.0f, 2.0f, 3.0f, 5.0f};
  fx.y = {0.0f, 0.0f, 0.0f, 0.0f};
  expect_offsets(map(m, fx), {0.0f, 0.25f, 0.5f, 1.0f});
  // Along a direction of 90 degrees: the y axis.
  m.spatial = 4;
  m.direction = 90.0f;
  fx.x = {9.0f, 3.0f, 1.0f, 0.0f};
  fx.y = {0.0f, 1.0f, 2.0f, 4.0f};
  expect_offsets(map(m, fx), {0.0f, 0.25f, 0.5f, 1.0f});
  // Spatial wings fold the coordinate.
  m.spatial = 1;
  m.direction = 0.0f;
  m.wings = 2;
  m.mirror = 1;
  fx.x = {0.0f, 1.0f, 2.0f, 3.0f};
  const Mapped w = map(m, fx);
  for (std::size_t f = 0; f < 4; ++f) {
    EXPECT_GE(w.slot.offset[f], 0.0f);
    EXPECT_LE(w.slot.offset[f], 1.0f);
  }
  EXPECT_EQ(w.slot.sign[0], 1.0f);
  EXPECT_EQ(w.slot.sign[3], -1.0f);
}

TEST(FxSoaMapping, ShuffleIsStableAndAPermutation) {
  const FxSoaFixtureColumns fx = line(16);
  FxSoaMapping m = order_mapping();
  m.shuffle_seed = 0xC0FFEE;
  const Mapped a = map(m, fx);
  const Mapped b = map(m, fx);
  EXPECT_EQ(a.slot.offset, b.slot.offset);
  std::vector<float> sorted = a.slot.offset;
  std::sort(sorted.begin(), sorted.end());
  // Sorted, the offsets must be each of 0/16 to 15/16 once, so no position is lost or used twice.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(sorted[i], static_cast<float>(i) / 16.0f, 1e-6);
  EXPECT_NE(a.slot.offset, map(order_mapping(), fx).slot.offset);
  // The same range inside a larger table keeps the same order.
  const FxSoaFixtureColumns wide = line(20);
  const Mapped c = map(m, wide, 2, 18);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(c.slot.offset[i + 2], a.slot.offset[i]);
}

TEST(FxSoaMapping, NonFinitePositionsCountAsZero) {
  FxSoaFixtureColumns fx = line(3);
  fx.x = {std::numeric_limits<float>::quiet_NaN(), 2.0f, 4.0f};
  fx.y = {1.0f, std::numeric_limits<float>::infinity(), 3.0f};
  FxSoaMapping m{};
  m.spatial = 1;
  m.phase_end = 360.0f;
  const Mapped r = map(m, fx);
  EXPECT_FLOAT_EQ(r.slot.nx[0], 0.0f);
  // With the first x read as 0 the extent is 0 to 4, so x = 2 lies halfway.
  EXPECT_FLOAT_EQ(r.slot.nx[1], 0.5f);
  EXPECT_FLOAT_EQ(r.slot.ny[1], 0.0f);
  EXPECT_FLOAT_EQ(r.slot.ny[2], 1.0f);
  EXPECT_NEAR(r.slot.offset[1], 0.5f, 1e-6);
}

TEST(FxSoaMapping, ResizeAndRemapResetsEverything) {
  FxSoaMapping m = order_mapping();
  m.wings = 2;
  m.mirror = 1;
  Mapped r = map(m, line(8));
  // A first fixture past the smaller table leaves no members, while the slot still holds the
  // mirrored signs of eight fixtures.
  fx_soa_map_fixtures(r.slot, order_mapping(), line(3), 5, 0, r.scratch);
  EXPECT_EQ(r.slot.member.size(), 3u);
  for (std::size_t f = 0; f < 3; ++f) {
    EXPECT_EQ(r.slot.member[f], 0);
    EXPECT_EQ(r.slot.sign[f], 1.0f);
  }
  fx_soa_slot_resize(r.slot, 5);
  // Entry 4 had sign -1 in the mirrored mapping; growing the slot again must not bring that value
  // back.
  EXPECT_EQ(r.slot.sign[4], 1.0f);
  EXPECT_EQ(r.slot.member[4], 0);
}

}  // namespace
}  // namespace vntcore::fx_soa
