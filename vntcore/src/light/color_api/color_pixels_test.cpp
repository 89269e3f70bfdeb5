/*
 * Checks the pixel conversion and the float colour decomposition through their public calls, with
 * tables of known results, refused inputs and a comparison of sequential and parallel runs. Small
 * helpers copy each result into a plain vector, so that whole outputs can be compared at once.
 * Float records cross the byte interface as little-endian 32-bit values, four per input record and
 * eight per output record. The parallel test changes the pixel threshold, which stays set between
 * calls, and therefore puts the saved value back.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "color_api/color_api.hpp"

namespace {

using namespace vntcore;
using namespace vntcore::color_api;
using Bytes = std::vector<std::uint8_t>;

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// Copies the bytes out, so the vector stays valid after the result it came from is gone.
Bytes raw(ByteList& b) { return {b.data(), b.data() + b.size()}; }

// A refusal is recorded as a failure here and gives an empty list, so callers can go on comparing
// without touching a missing value.
Bytes pixels(std::uint32_t layout, const Bytes& rgb) {
  Result<ByteList> r = color_pixels_to_dmx(layout, rgb);
  EXPECT_TRUE(r.ok());
  return r.ok() ? raw(r.value()) : Bytes{};
}

// Each row is converted alone in both layouts, then all rows are joined into one input, which
// shows that a pixel's result does not depend on its neighbours.
TEST(PixelsToDmx, LayoutsOfThePixelTable) {
  struct Case {
    Bytes in;
    Bytes rgb;
    Bytes rgbw;
  };
  // Saturation is (max - min) / max: 15 / 200 = 0.075 for the fourth row and 21 / 250 = 0.084 for
  // the fifth. A grey pixel takes its largest component as its level, so 200, 190, 185 becomes 200
  // in all three colours, or white 200 alone. A coloured one gives its smallest component to
  // white: 250, 229, 229 leaves red 21 beside white 229.
  const Case cases[] = {
      {{255, 0, 0}, {255, 0, 0}, {255, 0, 0, 0}},
      {{200, 180, 100}, {200, 180, 100}, {100, 80, 0, 100}},
      {{128, 128, 128}, {128, 128, 128}, {0, 0, 0, 128}},
      {{200, 190, 185}, {200, 200, 200}, {0, 0, 0, 200}},   // saturation 0.075: grey
      {{250, 229, 229}, {250, 229, 229}, {21, 0, 0, 229}},  // saturation 0.084: coloured
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
      {{0, 0, 1}, {0, 0, 1}, {0, 0, 1, 0}},
  };
  Bytes all_in, all_rgb, all_rgbw;
  for (const Case& c : cases) {
    EXPECT_EQ(pixels(3, c.in), c.rgb);
    EXPECT_EQ(pixels(4, c.in), c.rgbw);
    all_in.insert(all_in.end(), c.in.begin(), c.in.end());
    all_rgb.insert(all_rgb.end(), c.rgb.begin(), c.rgb.end());
    all_rgbw.insert(all_rgbw.end(), c.rgbw.begin(), c.rgbw.end());
  }
  // Pixel i lands at layout x i.
  EXPECT_EQ(pixels(3, all_in), all_rgb);
  EXPECT_EQ(pixels(4, all_in), all_rgbw);
}

TEST(PixelsToDmx, RefusalsInOrder) {
  // The layout is checked before the length, also for an empty input.
  for (std::uint32_t layout : {0u, 1u, 2u, 5u, 0xFFFFFFFFu}) {
    // Zero bytes are a valid length, so the layout alone can cause this refusal.
    Result<ByteList> r = color_pixels_to_dmx(layout, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), VntCoreError::ColorInput);
  }
  // One whole pixel and one byte over: the input is refused as a whole, not cut down to the first
  // pixel.
  Result<ByteList> four = color_pixels_to_dmx(3, Bytes{1, 2, 3, 4});
  ASSERT_FALSE(four.ok());
  EXPECT_EQ(four.error(), VntCoreError::ColorInput);
  EXPECT_TRUE(pixels(3, {}).empty());
  EXPECT_TRUE(pixels(4, {}).empty());
}

TEST(PixelsToDmx, ByteFromUnit) {
  EXPECT_EQ(byte_from_unit(0.5f), 128);  // 127.5 rounds away from zero
  EXPECT_EQ(byte_from_unit(0.0f), 0);
  EXPECT_EQ(byte_from_unit(1.0f), 255);
  EXPECT_EQ(byte_from_unit(7.0f), 255);
  EXPECT_EQ(byte_from_unit(-0.5f), 0);
  EXPECT_EQ(byte_from_unit(kNaNf), 0);
  // Infinity is treated as not a number and gives 0, unlike the finite 7.0 above, which is limited
  // to 255.
  EXPECT_EQ(byte_from_unit(std::numeric_limits<float>::infinity()), 0);
  // Every 8-bit level divided by 255 comes back as itself.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(byte_from_unit(static_cast<float>(v) / 255.0f), v);
}

// The sequential result is the reference. The forced parallel run and the runs chosen by threshold
// must match it byte for byte, for both layouts.
TEST(PixelsToDmx, ParallelAndSequentialGiveTheSameBytes) {
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 rng(3);
  const std::uint32_t saved = color_threshold(kClassPixels);
  // The sizes stand on and beside the chunk size of 4,096 and the threshold of 10,000 used below;
  // the last, 12,299, is three full chunks and a tail of 11 pixels.
  for (std::size_t n :
       {std::size_t{1}, std::size_t{2}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
        std::size_t{9999}, std::size_t{10000}, std::size_t{10001}, std::size_t{3 * 4096 + 11}}) {
    Bytes in(n * 3);
    // About a quarter of the bytes are forced to 0 or 255, so black, full and strongly saturated
    // components turn up far more often than in plain random data.
    for (auto& b : in) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 255 * (rng() % 2) : rng());
    for (std::uint32_t layout : {3u, 4u}) {
      Result<ByteList> seq = color_pixels_to_dmx_forced(layout, in, false);
      Result<ByteList> par = color_pixels_to_dmx_forced(layout, in, true);
      ASSERT_TRUE(seq.ok() && par.ok());
      const Bytes expected = raw(seq.value());
      ASSERT_EQ(expected.size(), n * layout);
      EXPECT_EQ(raw(par.value()), expected) << n;
      // The lowest and highest thresholds push the choice to either side and 10,000 lies among the
      // tested sizes; the bytes must not show which path ran.
      for (std::uint32_t threshold : {0u, 10000u, 0xFFFFFFFFu}) {
        ASSERT_TRUE(color_set_parallel_threshold(kClassPixels, threshold).ok());
        EXPECT_EQ(pixels(layout, in), expected) << n << " threshold " << threshold;
      }
    }
  }
  ASSERT_TRUE(color_set_parallel_threshold(kClassPixels, saved).ok());
  // Threshold 0: two pixels already take the parallel path.
  ASSERT_TRUE(color_set_parallel_threshold(kClassPixels, 0).ok());
  // The choice of path is asked for directly, because equal bytes alone could not prove that the
  // parallel path was taken.
  EXPECT_TRUE(color_runs_parallel(RunMode::ByThreshold, kClassPixels, 2));
  EXPECT_EQ(pixels(4, {200, 180, 100, 128, 128, 128}), (Bytes{100, 80, 0, 100, 0, 0, 0, 128}));
  ASSERT_TRUE(color_set_parallel_threshold(kClassPixels, saved).ok());
  // A single pixel stays on the calling thread even when the parallel mode is requested.
  EXPECT_FALSE(color_runs_parallel(RunMode::Parallel, kClassPixels, 1));
}

// --- colour decomposition -------------------------------------------------

Bytes pack_f32(const std::vector<float>& v) {
  // Shifts fix the byte order whatever the host's own is: 1.0f has the bits 0x3F800000 and is
  // stored as 00 00 80 3F.
  Bytes out(v.size() * 4);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v[i]);
    for (std::size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return out;
}

// Packs the records, runs the decomposition and unpacks the floats; a refusal gives an empty list,
// which the callers' size checks catch before they index it.
std::vector<float> decompose(std::uint32_t roles, bool colour, const std::vector<float>& px) {
  Result<ByteList> r = color_decompose(roles, colour, pack_f32(px));
  EXPECT_TRUE(r.ok());
  if (!r.ok()) return {};
  const Bytes b = raw(r.value());
  std::vector<float> out(b.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint32_t bits = 0;
    // The inverse of pack_f32: the lowest byte comes first. Widening before the shift keeps the
    // top byte out of signed arithmetic.
    for (std::size_t k = 0; k < 4; ++k) bits |= std::uint32_t{b[i * 4 + k]} << (8 * k);
    out[i] = std::bit_cast<float>(bits);
  }
  return out;
}

TEST(ColorDecompose, RolesAndPixels) {
  struct Case {
    std::uint32_t roles;
    bool colour;
    std::vector<float> px;   // r, g, b, luma
    std::vector<float> out;  // intensity, r, g, b, white, amber, cct, band
  };
  // Roles 15 put the luma in the intensity and scale the colours to a largest value of 1: 0.5,
  // 0.25, 0 becomes 1, 0.5, 0. Roles 14 leave the intensity at 1 and the colours at their own
  // level. With roles 31 white is taken out first: 0.6, 0.4, 0.2 gives white 0.2, and the rest
  // 0.4, 0.2, 0 scales to 1, 0.5, 0. The last rows show bad input: a NaN or negative luma counts
  // as 0, a luma of 3 as 1, and colour components are limited the same way.
  const Case cases[] = {
      {14, true, {1, 0.5f, 0, 0.7f}, {1, 1, 0.5f, 0, 0, 0, 0.5f, 2}},
      {15, true, {0.5f, 0.25f, 0, 0.3f}, {0.3f, 1, 0.5f, 0, 0, 0, 0.5f, 2}},
      {31, true, {0.6f, 0.4f, 0.2f, 0.45f}, {0.45f, 1, 0.5f, 0, 0.2f, 0, 0.5f, 2}},
      {62, true, {0.8f, 0.5f, 0.2f, 0.9f}, {1, 0.3f, 0.3f, 0, 0.2f, 0.3f, 0.5f, 2}},
      {65, true, {0.2f, 0.4f, 0.9f, 0.5f}, {0.5f, 0, 0, 0, 0, 0, 1, 1}},
      {65, true, {0.9f, 0.4f, 0.2f, 0.5f}, {0.5f, 0, 0, 0, 0, 0, 0, 1}},
      {65, true, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0, 0, 0, 0, 0, 0.5f, 1}},
      {64 | 16 | 32,
       true,
       {0.2f, 0.4f, 0.9f, 0.5f},
       {1, 0, 0, 0, 0, 0, 1, 1}},  // CCT only: no white
      {14, true, {0.5f, 0.48f, 0.47f, 0.2f}, {1, 0.5f, 0.5f, 0.5f, 0, 0, 0.5f, 1}},
      {15, false, {1, 0, 0, 0.4f}, {0.4f, 1, 1, 1, 0, 0, 0.5f, 1}},
      {14, false, {0.8f, 0, 0, 0.4f}, {1, 0.8f, 0.8f, 0.8f, 0, 0, 0.5f, 1}},
      {0, true, {1, 0, 0, 0.4f}, {1, 0, 0, 0, 0, 0, 0.5f, 0}},
      {0, true, {0.4f, 0.4f, 0.4f, 0.6f}, {0.6f, 0, 0, 0, 0, 0, 0.5f, 1}},
      {16, true, {0.4f, 0.4f, 0.4f, 0.6f}, {0.6f, 0, 0, 0, 0.4f, 0, 0.5f, 1}},  // white only
      {30, true, {0.4f, 0.4f, 0.4f, 0.6f}, {1, 0, 0, 0, 0.4f, 0, 0.5f, 1}},
      {15, true, {1, 0, 0, kNaNf}, {0, 1, 0, 0, 0, 0, 0.5f, 2}},
      {15, true, {1, 0, 0, -1}, {0, 1, 0, 0, 0, 0, 0.5f, 2}},
      {15, true, {1, 0, 0, 3}, {1, 1, 0, 0, 0, 0, 0.5f, 2}},
      {14, true, {kNaNf, 2, -1, 0}, {1, 0, 1, 0, 0, 0, 0.5f, 2}},
  };
  std::vector<float> all_in, all_out;
  for (const Case& c : cases) {
    const std::vector<float> got = decompose(c.roles, c.colour, c.px);
    ASSERT_EQ(got.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
      // The tolerance absorbs float rounding: differences and quotients of values such as 0.6f and
      // 0.2f do not land exactly on the decimals in the table.
      EXPECT_NEAR(got[i], c.out[i], 1e-6) << "roles " << c.roles << " slot " << i;
    }
  }
  // Records come back in order, two times the input length.
  const std::vector<float> two =
      decompose(15, true, {0.5f, 0.25f, 0, 0.3f, 0.4f, 0.4f, 0.4f, 0.6f});
  // Two records of four floats give two of eight, so the second starts at slot 8. Its grey 0.4
  // comes back as intensity 0.6, the luma, with red scaled to 1 in slot 9.
  ASSERT_EQ(two.size(), 16u);
  EXPECT_FLOAT_EQ(two[0], 0.3f);
  EXPECT_FLOAT_EQ(two[8], 0.6f);
  EXPECT_FLOAT_EQ(two[9], 1.0f);
}

TEST(ColorDecompose, RefusesPartialRecords) {
  // Twenty bytes are five whole floats but only one and a quarter records of 16 bytes, so the
  // check has to be on records, not on floats.
  Result<ByteList> r = color_decompose(15, true, Bytes(20, 0));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), VntCoreError::ColorInput);
  // No records is a valid input with an empty result, not an error.
  Result<ByteList> empty = color_decompose(15, true, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().size(), 0u);
}

}  // namespace
