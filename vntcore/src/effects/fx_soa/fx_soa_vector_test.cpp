// The block and vector evaluation of the tick against the one-fixture scalar
// reference, on every instruction-set level this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fx_soa/testing/fx_soa_reference.hpp"
#include "fx_soa/fx_soa_simd.hpp"
#include "fx_soa/testing/fx_soa_testing.hpp"

namespace vntcore::fx_soa {
namespace {

using testing::make_effect;

// Every kind three times over, with shapes, blends, colour modes, figures,
// priorities, relative offsets and mappings varied, some on part ranges.
std::vector<FxSoaEffect> mixed_table(std::uint32_t n) {
  std::vector<FxSoaEffect> t;
  for (std::uint32_t i = 0; i < 33; ++i) {
    const std::uint32_t k = i % 11;
    FxSoaEffect e = make_effect(1 + i, static_cast<std::uint8_t>(k));
    e.order = i;
    e.shape = static_cast<std::uint8_t>((i * 3) % 10);
    e.blend = static_cast<std::uint8_t>(i % 7);
    e.relative = static_cast<std::uint8_t>((i / 11) % 2);
    e.priority = static_cast<std::uint8_t>(i % 5);
    e.target = static_cast<std::uint16_t>(i % 4 == 0 ? 0 : (i * 5) % 16);
    e.flags =
        static_cast<std::uint16_t>(VNT_FX_SOA_ENABLED | (i % 3 != 2 ? VNT_FX_SOA_WITH_COLOUR : 0) |
                                   (i % 2 == 0 ? VNT_FX_SOA_WITH_TEMPERATURE_COLOUR : 0));
    e.color_mode = static_cast<std::uint8_t>(i % 3);
    e.color_a[0] = 0.9f;
    e.color_a[1] = 0.2f * static_cast<float>(i % 5);
    e.color_b[1] = 0.4f;
    e.color_b[2] = 1.0f;
    e.figure = static_cast<std::uint8_t>(i % 6);
    e.low = i % 5 == 1 ? 0.2f : 0.0f;
    e.high = i % 4 == 3 ? 0.6f : 1.0f;
    e.level = 0.6f + 0.01f * static_cast<float>(i);
    e.size = i % 6 == 5 ? 1.7f : 0.8f;
    e.duty = 0.15f + 0.025f * static_cast<float>(i);
    e.attack = 0.05f + 0.01f * static_cast<float>(i);
    e.decay = 0.2f;
    e.speed = 0.5f + 0.13f * static_cast<float>(i);
    e.period = 0.7f + 0.05f * static_cast<float>(i);
    e.seed = 0x9E37u * (i + 1);
    e.kelvin_a = 2000.0f + 100.0f * static_cast<float>(i);
    e.kelvin_b = 8000.0f;
    if (i % 7 == 3) {
      e.first_fixture = n / 5;
      e.end_fixture = n - n / 7;
    }
    e.mapping.order_mode = i % 4;
    e.mapping.spatial = static_cast<std::uint8_t>(i % 8);
    e.mapping.phase_end = i % 5 == 0 ? 0.0f : 360.0f * static_cast<float>(1 + i % 3);
    e.mapping.wings = i % 3;
    e.mapping.mirror = static_cast<std::uint8_t>(i % 2);
    e.mapping.step = i % 9 == 4 ? 3 : 0;
    e.mapping.step_mode = 1;
    e.mapping.shuffle_seed = i % 4 == 1 ? 7 + i : 0;
    t.push_back(e);
  }
  return t;
}

std::vector<FxSoaFixture> ring(std::size_t n) {
  std::vector<FxSoaFixture> fx(n);
  for (std::size_t i = 0; i < n; ++i) {
    fx[i] = FxSoaFixture{static_cast<float>(i % 23) * 0.7f, static_cast<float>(i / 23),        0.5f,
                         static_cast<std::uint32_t>(i / 6), static_cast<std::uint16_t>(i % 6), 6};
  }
  return fx;
}

using platform::VectorLevel;

std::vector<VectorLevel> runnable_levels() {
  std::vector<VectorLevel> levels{VectorLevel::Portable};
  for (VectorLevel l : {VectorLevel::Avx2, VectorLevel::Avx512})
    if (fx_soa_has_level(l)) levels.push_back(l);
  return levels;
}

// Makes the kernels run at `level`; returns the level now in use.
VectorLevel use_level(VectorLevel level) {
  platform::exchange_vector_level(level);
  return platform::vector_level();
}

// Restores the level in use when a test ends.
struct LevelGuard {
  ~LevelGuard() { platform::exchange_vector_level(old); }
  VectorLevel old = platform::vector_level();
};

// The output as bits, so that the comparison is exact (signed zeros too).
std::vector<std::uint32_t> bits(std::span<const float> v) {
  std::vector<std::uint32_t> b(v.size());
  std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
  return b;
}

TEST(FxSoaVector, EveryLevelMatchesTheScalarReferenceBitForBit) {
  LevelGuard guard;
  // Fixture counts not a multiple of any block, values per fixture from one
  // (intensity only) to the full table.
  struct Case {
    std::uint32_t n;
    std::uint16_t v;
  };
  for (const Case c : {Case{301, 16}, Case{77, 5}, Case{130, 1}, Case{65, 32}}) {
    for (const VectorLevel level : runnable_levels()) {
      ASSERT_EQ(use_level(level), level);
      auto made = FxSoaEngine::create(c.n, c.v);
      ASSERT_TRUE(made.ok());
      FxSoaEngine& e = *made.value();
      ASSERT_TRUE(e.set_fixtures(ring(c.n), nullptr, 0).ok());
      std::vector<float> base(std::size_t{c.n} * c.v);
      for (std::size_t p = 0; p < base.size(); ++p) {
        base[p] = static_cast<float>((p * 37) % 101) / 100.0f;
        if (p % c.v == 4) base[p] = 2000.0f + static_cast<float>(p % 7000);
      }
      ASSERT_TRUE(e.set_base_values(base).ok());
      ASSERT_TRUE(e.set_effects(mixed_table(c.n)).ok());
      std::vector<std::uint8_t> stomp(c.n);
      for (std::size_t f = 0; f < c.n; ++f) stomp[f] = static_cast<std::uint8_t>((f * 29) % 256);
      ASSERT_TRUE(e.set_stomp_all(stomp).ok());
      std::vector<float> out(base.size());
      for (int tick = 0; tick < 5; ++tick) {
        const FxSoaTickPath path = tick % 2 ? FxSoaTickPath::Parallel : FxSoaTickPath::Serial;
        ASSERT_TRUE(e.tick(0.043 + 0.31 * tick, out, path).ok());
        ASSERT_FALSE(e.active().empty());
        const std::vector<float> want = reference::evaluate(e);
        ASSERT_EQ(bits(out), bits(want)) << "fixtures " << c.n << " values " << c.v << " level "
                                         << static_cast<int>(level) << " tick " << tick;
      }
    }
  }
}

// The wave kinds sample their waves a block at a time, the shape chosen once
// per block: every shape of each, the smooth random one seeded per fixture.
TEST(FxSoaVector, EveryWaveShapeMatchesTheScalarReference) {
  LevelGuard guard;
  const std::uint32_t n = 149;
  std::vector<FxSoaEffect> table;
  const std::uint8_t kinds[] = {VNT_FX_SOA_KIND_WAVE, VNT_FX_SOA_KIND_PULSE,
                                VNT_FX_SOA_KIND_COLOUR_WAVE};
  for (const std::uint8_t kind : kinds) {
    for (std::uint8_t shape = 0; shape < 11; ++shape) {
      const auto i = static_cast<std::uint32_t>(table.size());
      FxSoaEffect e = make_effect(1 + i, kind);
      e.order = i;
      e.shape = shape;  // 10 is out of range and falls back
      e.blend = static_cast<std::uint8_t>(i % 7);
      e.target = static_cast<std::uint16_t>(i % 6);
      e.flags = VNT_FX_SOA_ENABLED | VNT_FX_SOA_WITH_COLOUR;
      e.duty = 0.1f + 0.07f * static_cast<float>(shape);
      e.period = 0.6f + 0.11f * static_cast<float>(i);
      e.seed = 0x51u * (i + 3);
      e.level = 0.5f;
      e.mapping.phase_end = 360.0f * static_cast<float>(1 + i % 3);
      table.push_back(e);
    }
  }
  for (const VectorLevel level : runnable_levels()) {
    ASSERT_EQ(use_level(level), level);
    auto made = FxSoaEngine::create(n, 8);
    ASSERT_TRUE(made.ok());
    FxSoaEngine& e = *made.value();
    ASSERT_TRUE(e.set_fixtures(ring(n), nullptr, 0).ok());
    ASSERT_TRUE(e.set_effects(table).ok());
    std::vector<float> out(std::size_t{n} * 8);
    for (int tick = 0; tick < 3; ++tick) {
      ASSERT_TRUE(e.tick(0.37 * (tick + 1), out, FxSoaTickPath::Serial).ok());
      ASSERT_EQ(e.active().size(), table.size());
      ASSERT_EQ(bits(out), bits(reference::evaluate(e)))
          << "level " << static_cast<int>(level) << " tick " << tick;
    }
  }
}

TEST(FxSoaVector, BatchedNoiseMatchesTheScalarNoiseOnEdgeInputs) {
  LevelGuard guard;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Non-finite and huge coordinates (the lattice index saturates), signed
  // zeros, lattice and simplex edges, and ordinary points; 61 pairs, so that
  // every width leaves a partial vector.
  const float edge[] = {0.0f,   -0.0f, 1.0f,  -1.0f,   0.21132487f, 0.5f,    255.999f,
                        256.0f, -3e9f, 3e9f,  1e30f,   -1e30f,      3.4e38f, inf,
                        -inf,   nan,   7.25f, -13.75f, 1e-40f,      97.3f};
  std::vector<float> xs, ys;
  for (std::size_t i = 0; i < 61; ++i) {
    xs.push_back(edge[i % std::size(edge)]);
    ys.push_back(i < 40 ? edge[(i * 7 + 3) % std::size(edge)] : 0.37f * static_cast<float>(i));
  }
  const FxSoaTables& t = fx_soa_tables();
  std::vector<float> want(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) want[i] = soa_simplex2(t, xs[i], ys[i]);
  for (const VectorLevel level : runnable_levels()) {
    use_level(level);
    for (const std::size_t n : {std::size_t{61}, std::size_t{16}, std::size_t{3}}) {
      std::vector<float> got(n);
      fx_soa_simplex2_n(t, xs.data(), ys.data(), got.data(), n);
      EXPECT_EQ(bits(got), bits(std::span<const float>(want).first(n)))
          << "level " << static_cast<int>(level) << " count " << n;
    }
  }
}

// Fire and the ridged noise each run their samples, weights and colours in
// one kernel; every level gives the portable kernel's bits, on positions and
// beats that push the noise lattice to its edges, and on counts that leave a
// partial vector.
TEST(FxSoaVector, BatchedFireAndRidgedNoiseMatchThePortableKernels) {
  LevelGuard guard;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float edge[] = {0.0f,  -0.0f,  0.37f, -1.0f, 255.999f, 1e7f,  -3e9f, 3.4e38f,
                        inf,   -inf,   nan,   7.25f, 1e-40f,   97.3f, 0.5f,  -13.75f,
                        2.25f, 0.125f, 41.0f, -0.6f, 3.0f,     1.9f,  12.5f, 0.01f};
  std::vector<float> offset, nx, ny;
  for (std::size_t i = 0; i < 45; ++i) {
    offset.push_back(edge[i % std::size(edge)]);
    nx.push_back(0.05f * static_cast<float>(i));
    ny.push_back(edge[(i * 5 + 2) % std::size(edge)]);
  }
  const FxSoaTables& t = fx_soa_tables();
  struct Out {
    std::vector<float> w, kelvin, r, g, b, ridged;
  };
  auto run = [&](std::size_t n, float beat, bool colour) {
    Out o{std::vector<float>(n),        std::vector<float>(n),        std::vector<float>(n, -1.0f),
          std::vector<float>(n, -1.0f), std::vector<float>(n, -1.0f), std::vector<float>(n)};
    fx_soa_fire_n(t, offset.data(), nx.data(), beat, 370.4f, 153.8f, o.w.data(), o.kelvin.data(),
                  colour ? o.r.data() : nullptr, o.g.data(), o.b.data(), n);
    fx_soa_ridged_n(t, offset.data(), nx.data(), ny.data(), beat, o.ridged.data(), n);
    return o;
  };
  for (const float beat : {0.0f, 1.75f, 255.9f, nan}) {
    for (const std::size_t n : {std::size_t{45}, std::size_t{16}, std::size_t{5}}) {
      for (const bool colour : {true, false}) {
        use_level(VectorLevel::Portable);
        const Out want = run(n, beat, colour);
        for (const VectorLevel level : runnable_levels()) {
          use_level(level);
          const Out got = run(n, beat, colour);
          const auto where = ::testing::Message() << "level " << static_cast<int>(level)
                                                  << " count " << n << " beat " << beat;
          EXPECT_EQ(bits(got.w), bits(want.w)) << where;
          EXPECT_EQ(bits(got.kelvin), bits(want.kelvin)) << where;
          EXPECT_EQ(bits(got.r), bits(want.r)) << where;
          EXPECT_EQ(bits(got.g), bits(want.g)) << where;
          EXPECT_EQ(bits(got.b), bits(want.b)) << where;
          EXPECT_EQ(bits(got.ridged), bits(want.ridged)) << where;
        }
      }
    }
  }
}

TEST(FxSoaVector, BatchedTableWavesMatchTheScalarWave) {
  LevelGuard guard;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Phases past one and below zero, just under an integer (the wrap rounds to
  // one), huge, not finite and signed zeros; 29 of them.
  const float edge[] = {0.0f, -0.0f, 0.25f, 0.9999999f, 1.0f, -0.25f, 49.9f, -1e-8f,
                        1e9f, -3e9f, nan,   inf,        -inf, 0.5f,   2.75f};
  std::vector<float> phase;
  for (std::size_t i = 0; i < 29; ++i) phase.push_back(edge[i % std::size(edge)]);
  // The fixture phase alone: the fraction, 0 when not finite or rounding to 1.
  std::vector<float> fraction(phase.size());
  for (std::size_t i = 0; i < phase.size(); ++i) {
    const float f = phase[i] - std::floor(phase[i]);
    fraction[i] = !std::isfinite(phase[i]) || f >= 1.0f ? 0.0f : f;
  }
  for (const VectorLevel level : runnable_levels()) {
    use_level(level);
    std::vector<float> got(phase.size());
    fx_soa_fract_n(phase.data(), got.data(), phase.size());
    EXPECT_EQ(bits(got), bits(fraction)) << "level " << static_cast<int>(level);
  }
  const FxSoaTables& t = fx_soa_tables();
  const std::uint8_t shapes[][2] = {
      {0, kWaveRaisedCosine}, {1, kWaveCosine},     {2, kWaveTriangle}, {3, kWaveRampUp},
      {4, kWaveRampDown},     {6, kWaveFlashDecay}, {7, kWaveBell}};
  for (const auto& sh : shapes) {
    std::vector<float> want(phase.size());
    for (std::size_t i = 0; i < phase.size(); ++i) want[i] = soa_wave(t, sh[0], phase[i], 0.5f, 0);
    for (const VectorLevel level : runnable_levels()) {
      use_level(level);
      std::vector<float> got(phase.size());
      fx_soa_wave_lut_n(t.wave[sh[1]], phase.data(), got.data(), phase.size());
      EXPECT_EQ(bits(got), bits(want))
          << "shape " << int{sh[0]} << " level " << static_cast<int>(level);
    }
  }
}

// The batched mix of la and lb over the weights w, on every level, gives
// scalar(w[i]) bit for bit.
template <class Scalar>
void expect_every_level_mixes_as(FxSoaLab la, FxSoaLab lb, const std::vector<float>& w,
                                 Scalar scalar) {
  std::vector<float> want(3 * w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    const FxSoaRgb c = scalar(w[i]);
    want[i] = c.r;
    want[w.size() + i] = c.g;
    want[2 * w.size() + i] = c.b;
  }
  for (const VectorLevel level : runnable_levels()) {
    use_level(level);
    std::vector<float> got(3 * w.size());
    fx_soa_oklab_mix_n(fx_soa_tables(), la, lb, w.data(), got.data(), got.data() + w.size(),
                       got.data() + 2 * w.size(), w.size());
    EXPECT_EQ(bits(got), bits(want)) << "level " << static_cast<int>(level);
  }
}

TEST(FxSoaVector, BatchedOklabMixMatchesTheScalarMix) {
  LevelGuard guard;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Weights past both ends and not finite; colour pairs whose mix leaves the
  // gamut on either side (encoded as 0 or through the table's last entry).
  const float weights[] = {0.0f, 1.0f, 0.5f, -0.3f, 1.7f, nan, inf, -inf, 0.999f, 1e-7f, 0.25f};
  const FxSoaRgb pairs[][2] = {{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
                               {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}},
                               {{1.5f, -0.2f, 0.3f}, {0.0f, 2.0f, 0.0f}},
                               {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}}};
  std::vector<float> w;
  for (std::size_t i = 0; i < 37; ++i) w.push_back(weights[i % std::size(weights)]);
  const FxSoaTables& t = fx_soa_tables();
  for (const auto& p : pairs)
    expect_every_level_mixes_as(soa_srgb_to_oklab(t, p[0].r, p[0].g, p[0].b),
                                soa_srgb_to_oklab(t, p[1].r, p[1].g, p[1].b), w,
                                [&](float u) { return soa_oklab_mix(t, p[0], p[1], u); });
}

TEST(FxSoaVector, BatchedOklabMixOfFarOutOfGamutColoursEncodesAsTheScalarMix) {
  // Lab colours whose channels leave the integer range before encoding (as an
  // effect with absurd colour values gives): every lane is encoded as the
  // scalar mix does, and no table lookup strays outside the table.
  LevelGuard guard;
  const FxSoaLab labs[][2] = {{{-1e3f, 1e3f, -1e3f}, {1e3f, -1e3f, 1e3f}},
                              {{5e12f, -5e12f, 5e12f}, {-5e12f, 5e12f, -5e12f}}};
  std::vector<float> w;
  for (std::size_t i = 0; i < 37; ++i) w.push_back(static_cast<float>(i) / 36.0f);
  const FxSoaTables& t = fx_soa_tables();
  for (const auto& p : labs)
    expect_every_level_mixes_as(p[0], p[1], w,
                                [&](float u) { return soa_oklab_mix_lab(t, p[0], p[1], u); });
}

TEST(FxSoaVector, OutputStageClampsEveryLevelAlike) {
  LevelGuard guard;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Below, at and above each end, not a number, infinities and signed zeros,
  // against ranges that include a temperature and a signed one; 37 values.
  const float in[] = {-0.0f, 0.0f, 0.5f, 1.0f,   1.5f,     -0.5f,
                      nan,   inf,  -inf, 1e-45f, 20000.0f, -2.0f};
  const float los[] = {0.0f, -1.0f, 1500.0f, 0.0f, -0.0f};
  const float his[] = {1.0f, 1.0f, 10000.0f, 0.0f, 0.0f};
  const std::size_t n = 37;
  std::vector<float> w(n), lo(n), hi(n), want(n);
  for (std::size_t k = 0; k < n; ++k) {
    w[k] = in[k % std::size(in)];
    lo[k] = los[k % std::size(los)];
    hi[k] = his[k % std::size(his)];
    float v = w[k];
    if (!(v >= lo[k])) v = lo[k];
    if (v > hi[k]) v = hi[k];
    want[k] = v;
  }
  for (const VectorLevel level : runnable_levels()) {
    use_level(level);
    std::vector<float> st(n, -7.0f), o = w;
    fx_soa_output_n(o.data(), lo.data(), hi.data(), st.data(), n);
    EXPECT_EQ(bits(o), bits(want)) << "level " << static_cast<int>(level);
    EXPECT_EQ(bits(st), bits(want)) << "level " << static_cast<int>(level);
  }
}

TEST(FxSoaVector, BatchedApplyMatchesTheScalarApplyInEveryMode) {
  LevelGuard guard;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  // Working values, contributions and weights at and past the range ends,
  // huge (sums and products overflow), not finite and signed zeros; stomps
  // that hit, miss, and hold against an override. 47 entries, so that every
  // width leaves a partial vector.
  const float vs[] = {0.0f, 1.0f, 0.3f, -0.0f, -0.7f, 1500.0f, 9000.0f,
                      nan,  big,  -big, inf,   -inf,  0.5f};
  const float xs[] = {0.9f, -0.4f, nan,  inf,    -inf,    big,  -big,
                      0.0f, -0.0f, 3.0f, 1e-30f, 7000.0f, 0.25f};
  const float ws[] = {1.0f, 0.5f, 0.0f, -0.0f, -1.0f, nan, inf, 2.0f, 1e-40f};
  const std::uint32_t stomps[] = {0, 1, 2, 4, 129, 130, 255, 128, 16};
  const std::size_t n = 47;
  std::vector<float> v0(n), x(n), w(n);
  std::vector<std::uint32_t> st(n);
  for (std::size_t i = 0; i < n; ++i) {
    v0[i] = vs[i % std::size(vs)];
    x[i] = xs[(i * 5) % std::size(xs)];
    w[i] = ws[(i * 7) % std::size(ws)];
    st[i] = stomps[(i * 3) % std::size(stomps)];
  }
  struct Range {
    std::uint8_t family;
    float lo, hi;
  };
  const Range ranges[] = {
      {1, 0.0f, 1.0f}, {2, 1500.0f, 10000.0f}, {4, -1.0f, 1.0f}, {8, 0.5f, 0.5f}};
  for (const VectorLevel level : runnable_levels()) {
    use_level(level);
    for (std::uint8_t blend = 0; blend < 8; ++blend) {  // 7 is out of range: mix
      for (const bool relative : {false, true}) {
        for (const bool over : {false, true}) {
          for (const Range& r : ranges) {
            std::vector<float> want(n), got(n, -7.0f);
            for (std::size_t i = 0; i < n; ++i) {
              want[i] = fx_soa_apply(v0[i], r.family, r.lo, r.hi, static_cast<std::uint8_t>(st[i]),
                                     over, relative, blend == 7 ? 0 : blend, x[i], w[i]);
            }
            const FxSoaApplyMode mode{blend, relative, over, r.family, r.lo, r.hi};
            fx_soa_apply_n(mode, v0.data(), x.data(), w.data(), st.data(), got.data(), n);
            ASSERT_EQ(bits(got), bits(want))
                << "level " << static_cast<int>(level) << " blend " << int{blend} << " relative "
                << relative << " override " << over << " family " << int{r.family};
          }
        }
      }
    }
  }
}

TEST(FxSoaVector, BatchedDrawsMatchTheScalarDraw) {
  LevelGuard guard;
  // Fixture indexes and salts at the ends of their ranges, so that every
  // rotation of the output step occurs; 37 of them, a partial vector left.
  const std::size_t n = 37;
  std::vector<std::uint32_t> fixture(n);
  std::vector<std::uint64_t> salt(n);
  std::vector<float> want1(n), want2(n);
  const std::uint64_t other = 0xA5A55A5AULL;
  for (std::size_t i = 0; i < n; ++i) {
    fixture[i] = i % 5 == 0 ? 65535u : static_cast<std::uint32_t>(i * 977);
    salt[i] = i % 3 == 0 ? ~std::uint64_t{0} : 0x9E37ULL * i * i;
    const std::uint64_t h = (std::uint64_t{fixture[i]} * kSplitMixGamma) ^ salt[i];
    want1[i] = fx_soa_unit_draw(h);
    want2[i] = fx_soa_unit_draw(h ^ other);
  }
  for (const VectorLevel level : runnable_levels()) {
    use_level(level);
    std::vector<float> first(n), second(n);
    fx_soa_unit_draws_n(fixture.data(), salt.data(), other, first.data(), second.data(), n);
    EXPECT_EQ(bits(first), bits(want1)) << "level " << static_cast<int>(level);
    EXPECT_EQ(bits(second), bits(want2)) << "level " << static_cast<int>(level);
    std::vector<float> alone(n);
    fx_soa_unit_draws_n(fixture.data(), salt.data(), other, alone.data(), nullptr, n);
    EXPECT_EQ(bits(alone), bits(want1)) << "level " << static_cast<int>(level);
  }
}

TEST(FxSoaVector, BatchedSparkleWeightsAgreeOnEveryLevel) {
  LevelGuard guard;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Phases at the attack and decay edges, draws on both sides of the share,
  // and attack and decay pairs including a decay that is not a number and
  // one that leaves no room in the cycle.
  const std::size_t n = 41;
  std::vector<float> phi(n), drawn(n), placed(n);
  for (std::size_t i = 0; i < n; ++i) {
    phi[i] = static_cast<float>(i) / 40.0f;
    drawn[i] = static_cast<float>((i * 7) % 10) / 10.0f;
    placed[i] = static_cast<float>((i * 3) % 8) / 8.0f;
  }
  const float pairs[][2] = {{0.1f, 0.3f}, {0.5f, 0.49f}, {0.25f, nan}, {0.01f, 0.01f}};
  for (const auto& ad : pairs) {
    ASSERT_EQ(use_level(VectorLevel::Portable), VectorLevel::Portable);
    std::vector<float> want(n);
    fx_soa_sparkle_n(phi.data(), drawn.data(), placed.data(), 0.45f, ad[0], ad[1], want.data(), n);
    // The scalar weight of one fixture: attack, decay or nothing.
    const float room = std::max(1.0f - ad[0] - ad[1], 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      const float q = phi[i] - room * placed[i];
      float w = 0.0f;
      if (0.45f >= drawn[i]) {
        if (q >= 0.0f && q < ad[0]) {
          w = q / ad[0];
        } else if (q >= ad[0] && q < ad[0] + ad[1]) {
          w = 1.0f - (q - ad[0]) / ad[1];
        }
      }
      ASSERT_EQ(bits(std::span<const float>(&want[i], 1)), bits(std::span<const float>(&w, 1)))
          << "fixture " << i;
    }
    for (const VectorLevel level : runnable_levels()) {
      use_level(level);
      std::vector<float> got(n, -1.0f);
      fx_soa_sparkle_n(phi.data(), drawn.data(), placed.data(), 0.45f, ad[0], ad[1], got.data(), n);
      EXPECT_EQ(bits(got), bits(want)) << "level " << static_cast<int>(level);
    }
  }
}

}  // namespace
}  // namespace vntcore::fx_soa
