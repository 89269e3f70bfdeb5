/*
 * Tests the look-up tables and the samplers on them through the process-wide block. Some tests
 * compare entries with closed formulas, others check bounds, continuity and the handling of NaN,
 * infinity and out-of-range input. ModelValues pins absolute results, so a change to the seed, the
 * shuffle order or the noise arithmetic shows there even when the general properties still hold.
 * Exact comparisons are used where two calls must take the same path or a value must be exactly 0;
 * tolerances cover f32 rounding and interpolation.
 */
#include "fx_soa/fx_soa_lut.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace vntcore::fx_soa {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(FxSoaTables, PermutationIsFixedAndComplete) {
  const FxSoaTables& t = fx_soa_tables();
  // 256 distinct values among 256 bytes means that each byte value occurs once.
  std::set<int> seen(t.perm, t.perm + 256);
  EXPECT_EQ(seen.size(), 256u);
  for (int k = 0; k < 512; ++k) {
    EXPECT_EQ(t.perm[k], t.perm[k & 255]);
    EXPECT_EQ(t.grad_index[k], t.perm[k] % 12);
  }
  // A second fill gives the same block, byte for byte.
  auto again = std::make_unique<FxSoaTables>();
  fx_soa_tables_build(*again);
  // Comparing raw bytes works because the block has no padding: its members add up to the asserted
  // 94,264 bytes.
  EXPECT_EQ(std::memcmp(again.get(), &t, sizeof(FxSoaTables)), 0);
  // Not the identity: the shuffle ran.
  int fixed = 0;
  for (int k = 0; k < 256; ++k) fixed += t.perm[k] == k;
  // A random permutation keeps about one element in place on average, so 16 leaves ample room
  // while the identity would score 256.
  EXPECT_LT(fixed, 16);
}

TEST(FxSoaTables, ConcurrentFirstUseSeesOneBlock) {
  std::vector<std::thread> threads;
  std::vector<const FxSoaTables*> got(8, nullptr);
  for (std::size_t i = 0; i < 8; ++i) {
    // Each thread writes its own element of a vector that already has its full size, so the writes
    // need no lock; i is captured by value because the loop goes on changing it.
    threads.emplace_back([&got, i] { got[i] = &fx_soa_tables(); });
  }
  for (std::thread& th : threads) th.join();
  for (const FxSoaTables* p : got) EXPECT_EQ(p, &fx_soa_tables());
  EXPECT_FLOAT_EQ(fx_soa_tables().wave[kWaveCosine][0], 1.0f);
}

TEST(FxSoaTables, WaveTableKnownValues) {
  const FxSoaTables& t = fx_soa_tables();
  EXPECT_FLOAT_EQ(t.wave[kWaveCosine][0], 1.0f);
  // Entry 1024 is u = 0.5, half a cycle, where the cosine wave is at its lowest and the raised
  // cosine, triangle and bell are at their peak.
  EXPECT_NEAR(t.wave[kWaveCosine][1024], 0.0f, 1e-7);
  EXPECT_NEAR(t.wave[kWaveRaisedCosine][0], 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(t.wave[kWaveRaisedCosine][1024], 1.0f);
  EXPECT_FLOAT_EQ(t.wave[kWaveTriangle][1024], 1.0f);
  // The ramps close on their starting value, not on the value they were heading for, so that reads
  // wrap.
  EXPECT_FLOAT_EQ(t.wave[kWaveRampUp][kLutSteps], 0.0f);
  EXPECT_FLOAT_EQ(t.wave[kWaveRampDown][kLutSteps], 1.0f);
  for (std::uint8_t w :
       {kWaveRaisedCosine, kWaveCosine, kWaveTriangle, kWaveSquare, kWaveFlashDecay, kWaveBell}) {
    EXPECT_EQ(t.wave[w][kLutSteps], t.wave[w][0]) << int(w);
  }
  // Flash and decay: peaks at t = 0.05, back to 0 at the period's end.
  EXPECT_FLOAT_EQ(t.wave[kWaveFlashDecay][0], 0.0f);
  // 0.05 * 2048 = 102.4 falls between two entries, so the interpolated read stays slightly under
  // the peak; the tolerance allows for that.
  EXPECT_NEAR(lut_at(t.wave[kWaveFlashDecay], 0.05f), 1.0f, 1e-3);
  EXPECT_NEAR(t.wave[kWaveBell][0], 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(t.wave[kWaveBell][1024], 1.0f);
  EXPECT_NEAR(t.gamma_decode[1024], std::pow(0.5, 2.2), 1e-6);
  // Entry 256 is u = 256 / 2048 = 1/8.
  EXPECT_NEAR(t.cube_root[256], 0.5, 1e-6);  // cbrt(1/8)
  // Tanner Helland at 1500 K: full red, green 99.4708 ln 15 - 161.11957, no blue.
  EXPECT_FLOAT_EQ(t.kelvin[0][0], 1.0f);
  EXPECT_NEAR(t.kelvin[0][1], (99.4708 * std::log(15.0) - 161.11957) / 255.0, 1e-6);
  EXPECT_FLOAT_EQ(t.kelvin[0][2], 0.0f);
  // 10000 K: red and green below full, blue full.
  EXPECT_NEAR(t.kelvin[256][0], 329.69873 * std::pow(40.0, -0.13320476) / 255.0, 1e-6);
  EXPECT_FLOAT_EQ(t.kelvin[256][2], 1.0f);
}

TEST(FxSoaTables, ClampedSampling) {
  const FxSoaTables& t = fx_soa_tables();
  EXPECT_EQ(lut_clamped(t.gamma_decode, kNaN), 0.0f);
  EXPECT_EQ(lut_clamped(t.gamma_decode, -1.0f), 0.0f);
  EXPECT_EQ(lut_clamped(t.gamma_decode, 1.0f), t.gamma_decode[kLutSteps]);
  EXPECT_EQ(lut_clamped(t.gamma_decode, 7.0f), t.gamma_decode[kLutSteps]);
  // Infinity reads the first entry, unlike the finite 7.0 above, which reads the last.
  EXPECT_EQ(lut_clamped(t.gamma_decode, kInf), 0.0f);
  EXPECT_NEAR(lut_clamped(t.gamma_encode, 0.25f), std::pow(0.25, 1 / 2.2), 1e-5);
}

TEST(FxSoaWave, ShapesAndSanitising) {
  // Shapes 0 to 7 are the wave table indexes; 8 is a pulse whose width is the duty, and 9 is the
  // seeded smooth random wave.
  EXPECT_FLOAT_EQ(fx_soa_wave(1, 0.0f, 0.5f, 0), 1.0f);
  EXPECT_NEAR(fx_soa_wave(1, 0.5f, 0.5f, 0), 0.0f, 1e-7);
  EXPECT_NEAR(fx_soa_wave(0, 0.0f, 0.5f, 0), 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(fx_soa_wave(0, 0.5f, 0.5f, 0), 1.0f);
  EXPECT_FLOAT_EQ(fx_soa_wave(3, 0.25f, 0.5f, 0), 0.25f);
  EXPECT_FLOAT_EQ(fx_soa_wave(4, 0.25f, 0.5f, 0), 0.75f);
  // Past the middle the triangle is 2 - 2u, so 0.75 gives 0.5.
  EXPECT_FLOAT_EQ(fx_soa_wave(2, 0.75f, 0.5f, 0), 0.5f);
  // Phases wrap; non-finite phases read as 0.
  EXPECT_FLOAT_EQ(fx_soa_wave(3, 2.25f, 0.5f, 0), 0.25f);
  // The wrap subtracts the floor: -0.75 - (-1) = 0.25.
  EXPECT_FLOAT_EQ(fx_soa_wave(3, -0.75f, 0.5f, 0), 0.25f);
  EXPECT_FLOAT_EQ(fx_soa_wave(1, kNaN, 0.5f, 0), 1.0f);
  EXPECT_FLOAT_EQ(fx_soa_wave(5, kInf, 0.5f, 0), 1.0f);
  // A phase just below an integer that rounds to 1 reads as 0.
  EXPECT_FLOAT_EQ(fx_soa_wave(3, -1e-9f, 0.5f, 0), 0.0f);
  // Unknown shapes are the raised cosine.
  EXPECT_EQ(fx_soa_wave(200, 0.3f, 0.5f, 0), fx_soa_wave(0, 0.3f, 0.5f, 0));
  for (int i = 0; i < 200; ++i) {
    const float p = static_cast<float>(i) / 200.0f;
    // The square is the pulse at duty 0.5. The two comparisons must agree exactly, also at the
    // edge p = 0.5, where both are 0.
    EXPECT_EQ(fx_soa_wave(5, p, 0.5f, 0), fx_soa_wave(8, p, 0.5f, 0)) << p;
    // Duty is held to 0.01 to 0.99, so a duty of 0 still lights phase 0 and a duty of 5 still
    // leaves phase 0.995 dark.
    EXPECT_EQ(fx_soa_wave(8, p, 0.0f, 0), fx_soa_wave(8, p, 0.01f, 0)) << p;
    EXPECT_EQ(fx_soa_wave(8, p, 5.0f, 0), fx_soa_wave(8, p, 0.99f, 0)) << p;
    EXPECT_EQ(fx_soa_wave(8, p, kNaN, 0), fx_soa_wave(8, p, 0.5f, 0)) << p;
  }
}

TEST(FxSoaWave, SmoothRandomIsSeededAndBounded) {
  int differ = 0;
  // The limits start crossed so that the first sample replaces both.
  float lo = 1.0f, hi = 0.0f;
  for (int i = 0; i < 400; ++i) {
    // Phases run from -2 to 1.99, which covers negative lattice cells; at four cells per cycle
    // that is 16 cells.
    const float p = static_cast<float>(i) / 100.0f - 2.0f;
    const float a = fx_soa_wave(9, p, 0.5f, 1);
    const float b = fx_soa_wave(9, p, 0.5f, 2);
    EXPECT_EQ(a, fx_soa_wave(9, p, 0.5f, 1));
    differ += a != b;
    lo = std::min(lo, a);
    hi = std::max(hi, a);
    ASSERT_GE(a, 0.0f);
    ASSERT_LE(a, 1.0f);
  }
  // Two seeds may agree at single points, so not every sample has to differ.
  EXPECT_GT(differ, 300);
  EXPECT_GT(hi - lo, 0.2f);  // it moves
  // This shape uses the raw phase for its lattice position, so a phase that is not finite gives
  // the middle value, not the value at phase 0 as the table shapes do.
  EXPECT_EQ(fx_soa_wave(9, kNaN, 0.5f, 1), 0.5f);
  EXPECT_EQ(fx_soa_wave(9, kInf, 0.5f, 1), 0.5f);
  // Continuous: small phase steps give small value steps.
  for (int i = 0; i < 1000; ++i) {
    const float p = static_cast<float>(i) / 1000.0f;
    // A phase step of 0.0005 moves 0.002 of a lattice cell, so a larger change would mean a break
    // at a cell border.
    EXPECT_LT(std::fabs(fx_soa_wave(9, p + 0.0005f, 0.5f, 7) - fx_soa_wave(9, p, 0.5f, 7)), 0.02f);
  }
}

TEST(FxSoaSimplex, OriginBoundsAndNonFinite) {
  // Exactly 0: the nearest corner has a zero offset and so a zero product, and the other two lie
  // at a squared distance of 0.667, beyond the 0.5 cut-off.
  EXPECT_EQ(fx_soa_simplex2(0.0f, 0.0f), 0.0f);
  EXPECT_EQ(fx_soa_simplex2(kNaN, 0.0f), 0.0f);
  EXPECT_EQ(fx_soa_simplex2(0.0f, kInf), 0.0f);
  float lo = 0.0f, hi = 0.0f;
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) {
      // The uneven steps sample many different places within the cells, on both sides of zero.
      const float v = fx_soa_simplex2(static_cast<float>(i) * 0.173f - 8.0f,
                                      static_cast<float>(j) * 0.219f - 11.0f);
      ASSERT_GE(v, -1.0f);
      ASSERT_LE(v, 1.0f);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // Without these two checks a noise stuck near 0 would pass the bounds above.
  EXPECT_LT(lo, -0.5f);
  EXPECT_GT(hi, 0.5f);
  // Huge and negative coordinates stay in range (lattice indexes saturate).
  for (float x : {1e30f, -1e30f, 3e9f, -3e9f}) {
    const float v = fx_soa_simplex2(x, 0.5f);
    EXPECT_GE(v, -1.0f);
    EXPECT_LE(v, 1.0f);
  }
}

// Values of an independent double-precision model of the permutation
// shuffle, the simplex noise and the smooth random wave.
TEST(FxSoaTables, ModelValues) {
  const FxSoaTables& t = fx_soa_tables();
  // These depend on the seed and on the exact order of the shuffle steps, so a change to either
  // alters the look of existing noise effects and fails here.
  const int first[8] = {253, 250, 16, 86, 204, 88, 120, 224};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(t.perm[k], first[k]) << k;
  EXPECT_EQ(t.perm[255], 42);
  struct Point {
    float x, y;
    double want;
  } points[] = {{0.3f, 0.7f, -0.4371434247743664},
                {1.7f, -2.2f, 0.14226842403481324},
                {10.25f, 3.5f, 0.018726930967009753},
                {-5.5f, 0.125f, 0.705784194959092}};
  for (const Point& p : points) {
    EXPECT_NEAR(fx_soa_simplex2(p.x, p.y), p.want, 2e-5) << p.x << ", " << p.y;
  }
  struct Smooth {
    std::uint64_t seed;
    float phase;
    double want;
  } smooth[] = {{1, 0.3f, 0.37400023146085215},
                {0x1234, 0.77f, 0.3888173119078611},
                {2, 0.05f, 0.5426070540506083}};
  for (const Smooth& s : smooth) {
    // Looser than the simplex check: the seed adds an offset of up to 64 cells, where f32 steps
    // are about 4e-6 and leave fewer bits for the fraction.
    EXPECT_NEAR(fx_soa_wave(9, s.phase, 0.5f, s.seed), s.want, 1e-4) << s.seed;
  }
}

TEST(FxSoaOklab, WhiteAndMixes) {
  const FxSoaLab w = fx_soa_srgb_to_oklab(1.0f, 1.0f, 1.0f);
  EXPECT_NEAR(w.l, 1.0f, 1e-3);
  EXPECT_NEAR(w.a, 0.0f, 1e-3);
  EXPECT_NEAR(w.b, 0.0f, 1e-3);
  const FxSoaLab k = fx_soa_srgb_to_oklab(0.0f, 0.0f, 0.0f);
  // Black is exactly 0, since zero channels read entry 0 and the cube root returns 0 for them.
  EXPECT_EQ(k.l, 0.0f);
  // Published reference: pure sRGB red is L 0.62796, a 0.22486, b 0.12585.
  const FxSoaLab r = fx_soa_srgb_to_oklab(1.0f, 0.0f, 0.0f);
  EXPECT_NEAR(r.l, 0.62796f, 3e-3);
  EXPECT_NEAR(r.a, 0.22486f, 3e-3);
  EXPECT_NEAR(r.b, 0.12585f, 3e-3);
  const FxSoaRgb cols[] = {{0.2f, 0.7f, 0.1f}, {1.0f, 1.0f, 1.0f}, {0.9f, 0.1f, 0.5f}};
  for (const FxSoaRgb& c : cols) {
    for (float amt : {0.0f, 0.3f, 1.0f}) {
      // Mixing a colour with itself must return it for any amount, which tests the whole round
      // trip through Oklab and both gamma tables.
      const FxSoaRgb m = fx_soa_oklab_mix(c, c, amt);
      EXPECT_NEAR(m.r, c.r, 3e-3);
      EXPECT_NEAR(m.g, c.g, 3e-3);
      EXPECT_NEAR(m.b, c.b, 3e-3);
    }
  }
  const FxSoaRgb red{1, 0, 0}, blue{0, 0, 1};
  const FxSoaRgb at1 = fx_soa_oklab_mix(red, blue, 2.0f);  // amount clamped
  EXPECT_NEAR(at1.b, 1.0f, 3e-3);
  EXPECT_NEAR(at1.r, 0.0f, 3e-3);
  // A NaN amount yields black, not one of the two colours.
  const FxSoaRgb nan = fx_soa_oklab_mix(red, blue, kNaN);
  EXPECT_EQ(nan.r, 0.0f);
  EXPECT_EQ(nan.g, 0.0f);
  EXPECT_EQ(nan.b, 0.0f);
}

TEST(FxSoaKelvin, LookupEnds) {
  const FxSoaTables& t = fx_soa_tables();
  auto same = [](FxSoaRgb c, const float* e) {
    EXPECT_FLOAT_EQ(c.r, e[0]);
    EXPECT_FLOAT_EQ(c.g, e[1]);
    EXPECT_FLOAT_EQ(c.b, e[2]);
  };
  same(fx_soa_kelvin_rgb(1500.0f), t.kelvin[0]);
  // Temperatures outside 1500 to 10000 K read the end entries.
  same(fx_soa_kelvin_rgb(800.0f), t.kelvin[0]);
  same(fx_soa_kelvin_rgb(10000.0f), t.kelvin[256]);
  same(fx_soa_kelvin_rgb(40000.0f), t.kelvin[256]);
  const FxSoaRgb n = fx_soa_kelvin_rgb(kNaN);
  const FxSoaRgb k3200 = fx_soa_kelvin_rgb(3200.0f);
  // Exact equality holds because the fallback difference of 1700 is 3200 - 1500, so both calls
  // compute the same position.
  EXPECT_EQ(n.r, k3200.r);
  EXPECT_EQ(n.g, k3200.g);
  EXPECT_EQ(n.b, k3200.b);
  // Between entries: linear interpolation.
  const float mid = 1500.0f + 8500.0f * 10.5f / 256.0f;
  EXPECT_NEAR(fx_soa_kelvin_rgb(mid).g, (t.kelvin[10][1] + t.kelvin[11][1]) / 2, 1e-5);
}

}  // namespace
}  // namespace vntcore::fx_soa
