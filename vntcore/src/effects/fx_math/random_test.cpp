/*
 * Checks the hash-based random helpers against known answers, recomputed formulas and limit
 * inputs. The first two tests pin the byte hash, the mixer and one complete draw to literal
 * numbers. Later tests rebuild their expected values from fx_fnv1a64, fx_unit_from_key and
 * fx_random_unit, so a change in those would move both sides together, and the literals are what
 * catches it. The wave state tests build a state with fx_wave_state_init and then sample it. No
 * test depends on another having run.
 */
#include "fx_math/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace vntcore::fx_math {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FxRandom, PublicFnvAndSplitMixVectors) {
  // FNV-1a 64 reference vectors and the first SplitMix64 output from state 0.
  EXPECT_EQ(fx_fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fx_fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fx_fnv1a64("foobar"), 0x85944171f73967e8ULL);
  // SplitMix64 adds the increment to its state before mixing, so the n-th output from state 0 is
  // the mix of n times the increment. The mix function does not add it itself; these two lines are
  // outputs 1 and 2.
  EXPECT_EQ(fx_splitmix64_mix(0 + kGoldenIncrement), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(fx_splitmix64_mix(2 * kGoldenIncrement), 0x6e789e6aa1b965f4ULL);
  // Key 0 gives the first SplitMix64 output, so the conversion adds the increment to the key.
  // Shifting right by 11 keeps 53 bits, which a double holds exactly, and scaling by 2^-53 puts
  // them in [0, 1).
  EXPECT_EQ(fx_unit_from_key(0), static_cast<double>(0xe220a8397b1dcdafULL >> 11) * 0x1p-53);
}

TEST(FxRandom, RandomUnitKnownAnswer) {
  // A literal pins the separator, the bucket text and the seeding together; the next test
  // recomputes with the library's own hash.
  EXPECT_NEAR(fx_random_unit(0, "a", "b", 0), 0.656908341390163, 1e-15);
}

TEST(FxRandom, RandomUnitHashesTheBucketAsSignedDecimalText) {
  struct Row {
    std::uint64_t seed;
    std::string fixture, parameter;
    std::int64_t bucket;
    std::string text;
  };
  // The text column spells out the bytes to be hashed. The smallest int64 has no positive
  // counterpart, so it guards against printing by negation. The last row holds a zero byte, hence
  // the explicit lengths: 3 bytes plus the 5 of "|p|10" make 8.
  const Row rows[] = {
      {0, "a", "b", 0, "a|b|0"},
      {7, "", "", 0, "||0"},
      {7, "", "", -1, "||-1"},
      {1234567, "fix", "phase", 42, "fix|phase|42"},
      {~0ULL, "x", "y", std::numeric_limits<std::int64_t>::min(), "x|y|-9223372036854775808"},
      {3, "x", "y", std::numeric_limits<std::int64_t>::max(), "x|y|9223372036854775807"},
      {3, std::string("\xff\x00z", 3), "p", 10, std::string("\xff\x00z|p|10", 8)},
  };
  for (const Row& r : rows) {
    // The seed is XORed into the offset basis, so seed 0 leaves the basis as it is.
    const double expected = fx_unit_from_key(fx_fnv1a64(r.text, r.seed ^ kFnvOffsetBasis));
    const double got = fx_random_unit(r.seed, r.fixture, r.parameter, r.bucket);
    EXPECT_EQ(got, expected) << r.text;
    EXPECT_GE(got, 0.0);
    EXPECT_LT(got, 1.0);
  }
}

TEST(FxRandom, HumanizeOffsetIsValueNoiseOfWholeBuckets) {
  const std::uint64_t seed = 0x1234;
  // Rebuilds the noise value of one whole bucket. The cast goes through int64 because converting a
  // negative double straight to unsigned is undefined; -3 becomes 2^64 - 3 and the product wraps
  // by definition.
  const auto bucket_value = [&](double k) {
    const std::uint64_t b =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(k)) * kGoldenIncrement;
    return fx_unit_from_key(seed ^ b ^ fx_fnv1a64("faderLevel")) - 0.5;
  };
  for (double k : {-3.0, 0.0, 1.0, 17.0}) {
    // On a whole bucket there is nothing to interpolate, so the match is exact. Half way to the
    // next bucket the curve is the mean of both neighbours, within rounding.
    EXPECT_EQ(fx_humanize_offset(k, 0.4, seed, "faderLevel"), 0.4 * bucket_value(k)) << k;
    EXPECT_NEAR(fx_humanize_offset(k + 0.5, 0.4, seed, "faderLevel"),
                0.4 * (bucket_value(k) + bucket_value(k + 1)) / 2.0, 1e-15)
        << k;
  }
  // An amount above 1 acts as 1; the name and the seed both change the curve.
  EXPECT_EQ(fx_humanize_offset(2.3, 2.0, seed, "faderLevel"),
            fx_humanize_offset(2.3, 1.0, seed, "faderLevel"));
  EXPECT_NE(fx_humanize_offset(2.3, 1.0, seed, "faderLevel"),
            fx_humanize_offset(2.3, 1.0, seed, "faderPhase"));
  EXPECT_NE(fx_humanize_offset(2.3, 1.0, seed, "faderLevel"),
            fx_humanize_offset(2.3, 1.0, seed + 1, "faderLevel"));
  // Bucket values lie within 0.5 of zero and interpolation stays between its two neighbours, so
  // amount 0.6 bounds the curve by 0.3. The odd step lands mostly between whole buckets, on both
  // sides of zero.
  for (double t = -5.0; t < 5.0; t += 0.037) {
    const double v = fx_humanize_offset(t, 0.6, seed, "faderPhase");
    EXPECT_LE(std::fabs(v), 0.3) << t;
  }
}

TEST(FxRandom, HumanizeOffsetFallbacks) {
  struct Row {
    double t, amount;
  };
  // The first five rows have an unusable amount, the last five an unusable time. Beyond 2^53
  // doubles are 2 apart, so a bucket and its successor can no longer both be represented.
  const Row rows[] = {{1.5, 0.0},  {1.5, -1.0}, {1.5, kNaN},  {1.5, kInf},   {1.5, -kInf},
                      {kNaN, 0.5}, {kInf, 0.5}, {-kInf, 0.5}, {0x1p54, 0.5}, {-0x1p54, 0.5}};
  for (const Row& r : rows)
    EXPECT_EQ(fx_humanize_offset(r.t, r.amount, 9, "n"), 0.0) << r.t << " " << r.amount;
  // 2^53 itself is still inside the range of whole buckets.
  EXPECT_NE(fx_humanize_offset(0x1p53, 1.0, 9, "n"), 0.0);
}

TEST(FxRandom, RandomOrderAbsentCases) {
  // A count below 2, or an amount that is not positive and finite, yields no order at all. A
  // finite amount above 1 is accepted, as the 5.0 in the next test shows.
  EXPECT_FALSE(fx_random_order(1, 1.0, 5));
  EXPECT_FALSE(fx_random_order(0, 1.0, 5));
  EXPECT_FALSE(fx_random_order(-4, 1.0, 5));
  EXPECT_FALSE(fx_random_order(5, 0.0, 5));
  EXPECT_FALSE(fx_random_order(5, -1.0, 5));
  EXPECT_FALSE(fx_random_order(5, kNaN, 5));
  EXPECT_FALSE(fx_random_order(5, kInf, 5));
}

TEST(FxRandom, RandomOrderIsAPermutationBlendedWithTheNaturalOrder) {
  const auto tiny = fx_random_order(1000, 1e-12, 77);
  // ASSERT ends the test here, so an absent order is not dereferenced below.
  ASSERT_TRUE(tiny);
  for (std::size_t i = 0; i < tiny->size(); ++i) EXPECT_EQ((*tiny)[i], i);

  for (double amount : {0.3, 1.0, 5.0}) {
    const auto order = fx_random_order(40, amount, 77);
    ASSERT_TRUE(order);
    // Sorting a copy and comparing it with 0, 1, 2 and so on exposes a duplicated or missing
    // position.
    std::vector<std::uint64_t> sorted = *order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], i);
    EXPECT_EQ(*order, *fx_random_order(40, amount, 77));
  }
  // A full shuffle of 40 items is the identity with negligible probability,
  // and its positions follow the rank keys of the items.
  const auto shuffled = *fx_random_order(40, 1.0, 77);
  EXPECT_FALSE(std::is_sorted(shuffled.begin(), shuffled.end()));
  for (std::size_t i = 0; i < shuffled.size(); ++i)
    for (std::size_t j = 0; j < shuffled.size(); ++j) {
      // shuffled[i] is the position given to item i, not the item found at position i. The item
      // with the smaller key must therefore get the smaller position.
      const double ki = fx_random_unit(77, "rank-" + std::to_string(i), "orderRandom", 0);
      const double kj = fx_random_unit(77, "rank-" + std::to_string(j), "orderRandom", 0);
      // Equal keys, including i == j, demand nothing; each unequal pair is checked once, in the
      // order where i has the smaller key.
      if (ki < kj) {
        EXPECT_LT(shuffled[i], shuffled[j]);
      }
    }
}

TEST(FxRandom, RandomRangeValue) {
  // The fraction of y lies in [0, 1), so the result lies in [-1, 1).
  const auto jitter = [](std::int64_t index) {
    const double y = std::sin(static_cast<double>(index * 977 + 13) * 12.9898) * 43758.5453;
    return 2.0 * ((y - std::floor(y)) - 0.5);
  };
  struct Row {
    double u;
    std::int64_t index;
    double a, b, before, after, expected;
  };
  // Bounds may come in either order: u 0.5 in 0.2..0.4 or 0.4..0.2 gives 0.2 + 0.2 * 0.5 = 0.3.
  // Jitter of 0.1 has the same effect as before or after. Infinite jitter ends at the bound its
  // sign points to.
  const Row rows[] = {
      {0.3, 4, 0.0, 1.0, 0.0, 0.0, 0.3},
      {0.3, 4, -1.0, 2.0, 0.0, 0.0, 0.3},  // covering range: u unchanged
      {1.7, 4, -1.0, 2.0, 0.0, 0.0, 1.0},  // then clamped
      {0.5, 4, 0.2, 0.4, 0.0, 0.0, 0.2 + 0.2 * 0.5},
      {0.5, 4, 0.4, 0.2, 0.0, 0.0, 0.2 + 0.2 * 0.5},
      {0.25, 9, 0.0, 1.0, 0.0, 0.1, 0.25 + 0.1 * jitter(9)},
      {0.25, 9, 0.0, 1.0, 0.1, 0.0, 0.25 + 0.1 * jitter(9)},
      {0.5, 4, 0.2, 0.4, 0.0, -1.0, 0.3},  // negative jitter is off
      {kNaN, 4, 0.0, 1.0, 0.0, 0.0, 0.0},
      {kInf, 4, 0.0, 1.0, 0.0, 0.0, 0.0},
      {-kInf, 4, 0.2, 0.4, 0.0, 0.0, 0.0},
      {kNaN, 4, 0.0, 1.0, 0.5, 0.0, 0.0},  // NaN sum reads 0
      {0.5, 4, kNaN, 0.4, 0.0, 0.0, 0.0},
      {0.5, 4, 0.2, kInf, 0.0, 0.0, 0.0},
      {0.5, 4, 0.0, 1.0, kInf, 0.0, jitter(4) > 0 ? 1.0 : 0.0},
      {0.5, 4, 0.0, 1.0, 0.0, kNaN, 0.5},
  };
  // The sine hash scales the last bits of sin by 43758, and maths libraries
  // (or the compiler folding a constant) differ there.
  for (const Row& r : rows)
    EXPECT_NEAR(fx_random_range_value(r.u, r.index, r.a, r.b, r.before, r.after), r.expected, 1e-9)
        << r.u << " " << r.a << " " << r.b << " " << r.before << " " << r.after;
  // Extreme indices wrap instead of overflowing.
  const double v =
      fx_random_range_value(0.5, std::numeric_limits<std::int64_t>::max(), 0, 1, 0.5, 0);
  // The jitter lambda multiplies plain signed integers, which would overflow at this index, so
  // only the range is checked.
  EXPECT_GE(v, 0.0);
  EXPECT_LE(v, 1.0);
}

TEST(FxRandom, WaveStateInitSanitises) {
  // Rate -2 reads 0, jitter 2 is cut to 1 and low -1 to 0. An infinite high reads 0 rather than 1,
  // because non-finite values count as invalid, not as large.
  const FxWaveState s =
      fx_wave_state_init(4, -2.0, kNaN, kInf, true, false, 2.0, kNaN, 99, -1.0, kInf);
  EXPECT_EQ(s.rate, 0.0);
  EXPECT_EQ(s.phase_offset, 0.0);
  EXPECT_EQ(s.index_spread, 0.0);
  EXPECT_EQ(s.jitter, 1.0);
  EXPECT_EQ(s.smoothness, 0.0);
  EXPECT_EQ(s.low, 0.0);
  EXPECT_EQ(s.high, 0.0);
  EXPECT_EQ(s.seed, 99u);
  EXPECT_TRUE(s.reverse);
  // Unlike jitter, the rate has no upper limit at 1: 2.5 is kept.
  EXPECT_EQ(fx_wave_state_init(0, kInf, 0, 0, false, false, 0, 0, 0, 0, 1).rate, 0.0);
  EXPECT_EQ(fx_wave_state_init(0, 2.5, 0, 0, false, false, 0, 0, 0, 0, 1).rate, 2.5);
}

TEST(FxRandom, WaveStateSampleShapes) {
  // With low 0.2 and high 0.8, a unit wave value u reads 0.2 + 0.6 * u. The saw at time 2.25 is at
  // phase 0.25 and gives 0.35.
  const auto wave = [](std::uint8_t type, double time, bool reverse = false, bool mirror = false) {
    const FxWaveState s =
        fx_wave_state_init(type, 1.0, 0.0, 0.0, reverse, mirror, 0, 0, 1, 0.2, 0.8);
    return fx_wave_state_sample(s, time, 0);
  };
  struct Row {
    std::uint8_t type;
    double time;
    double expected;
  };
  const Row rows[] = {
      {0, 0.25, 0.8}, {0, 0.75, 0.2},  {0, 0.0, 0.5},  {1, 0.25, 0.5},  {1, 0.5, 0.8},
      {2, 0.25, 0.8}, {2, 0.75, 0.2},  {3, 0.5, 0.5},  {3, 2.25, 0.35}, {0, kNaN, 0.5},
      {0, kInf, 0.5}, {0, -kInf, 0.5}, {9, 0.25, 0.8},  // unknown types: sine
  };
  for (const Row& r : rows)
    EXPECT_NEAR(wave(r.type, r.time), r.expected, 1e-12) << int(r.type) << " " << r.time;
  EXPECT_NEAR(wave(3, 0.25, true), 0.2 + 0.6 * 0.75, 1e-12);        // reversed saw
  // Mirroring folds the cycle so that it rises and falls: phase 0.75 reads 1 - |2 * 0.75 - 1| =
  // 0.5.
  EXPECT_NEAR(wave(3, 0.75, false, true), 0.2 + 0.6 * 0.5, 1e-12);  // mirrored saw
}

TEST(FxRandom, WaveStateRandomStepsAndJitter) {
  // Counts the distinct values over one cycle. A set merges equal values, and 1000 samples put
  // about 62 into each of 16 steps, so no step is missed.
  const auto steps_seen = [](double smoothness) {
    const FxWaveState s = fx_wave_state_init(4, 1.0, 0, 0, false, false, 0, smoothness, 5, 0, 1);
    std::set<double> values;
    for (int i = 0; i < 1000; ++i) values.insert(fx_wave_state_sample(s, i / 1000.0, 3));
    return values.size();
  };
  EXPECT_EQ(steps_seen(0.0), 1u);
  EXPECT_EQ(steps_seen(1.0), 16u);

  // A negative index adds no spread but still keys the rate jitter.
  const FxWaveState spread = fx_wave_state_init(3, 1.0, 0, 0.25, false, false, 0, 0, 5, 0, 1);
  EXPECT_NEAR(fx_wave_state_sample(spread, 0.1, -3), 0.1, 1e-12);
  EXPECT_NEAR(fx_wave_state_sample(spread, 0.1, 1), 0.35, 1e-12);

  // Jitter 1: each index runs at its own rate 2r.
  const FxWaveState jittered = fx_wave_state_init(3, 0.1, 0, 0, false, false, 1.0, 0, 5, 0, 1);
  for (std::int64_t index : {-2, 0, 1, 7}) {
    // r lies in [0, 1), so the rate factor 2r lies in [0, 2). The 5 is the seed given to the state
    // above.
    const double r = fx_unit_from_key((static_cast<std::uint64_t>(index) * kGoldenIncrement) ^ 5 ^
                                      kRateJitterStream);
    EXPECT_NEAR(fx_wave_state_sample(jittered, 1.0, index), std::fmod(2.0 * r * 0.1, 1.0), 1e-12);
  }
}

}  // namespace
}  // namespace vntcore::fx_math
