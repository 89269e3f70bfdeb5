/*
 * Checks the colour batch from packed bytes to unpacked results, its refusals, and the thresholds
 * that choose between sequential and parallel runs. Numeric cases go through helpers that encode
 * records as little-endian f64 and decode the reply, while the run-mode tests compare raw bytes so
 * that NaN results and signed zeros count too. The thresholds are shared by the whole process, so
 * tests that change them put the earlier values back before they end. Random input uses fixed
 * seeds, which keeps a failure repeatable.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "color/color.hpp"
#include "color_api/color_api.hpp"
#include "ffi_guard/fault.hpp"

namespace {

using namespace vntcore;
using namespace vntcore::color_api;
namespace c = vntcore::color;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Shifting out the low byte first gives little-endian order on any host, independent of the byte
// swap in the code under test.
std::vector<std::uint8_t> pack(const std::vector<double>& v) {
  std::vector<std::uint8_t> out(v.size() * 8);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v[i]);
    for (std::size_t b = 0; b < 8; ++b) out[i * 8 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return out;
}

// Only whole groups of eight bytes are decoded. The cast drops const just to reach data(), and the
// bytes are only read.
std::vector<double> unpack(const ByteList& bytes) {
  std::vector<double> out(bytes.size() / 8);
  const std::uint8_t* p = const_cast<ByteList&>(bytes).data();
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint64_t bits = 0;
    for (std::size_t b = 0; b < 8; ++b) bits |= std::uint64_t{p[i * 8 + b]} << (8 * b);
    out[i] = std::bit_cast<double>(bits);
  }
  return out;
}

// Copies the bytes into a vector so that == compares bit patterns. Comparing doubles would fail on
// every NaN and would miss a difference between 0.0 and -0.0.
std::vector<std::uint8_t> raw(ByteList& b) { return {b.data(), b.data() + b.size()}; }

// A refused batch records a failure and returns an empty vector, so callers must check the size
// before indexing.
std::vector<double> run(std::uint32_t op, std::uint32_t path, const std::vector<double>& in) {
  const std::vector<std::uint8_t> bytes = pack(in);
  Result<ByteList> r = color_batch(op, path, bytes);
  EXPECT_TRUE(r.ok()) << "op " << op;
  if (!r.ok()) return {};
  return unpack(r.value());
}

// Dereferences without a test, so it suits only inputs known to give a point.
std::vector<double> xy(const std::optional<c::ColorXy>& p) { return {p->x, p->y}; }
std::vector<double> rgb(const c::ColorRgb& p) { return {p.r, p.g, p.b}; }

// One record with its expected output. A NaN in out demands NaN in that slot, and tol is an
// absolute tolerance applied to the other slots.
struct Case {
  std::uint32_t op;
  std::uint32_t path;
  std::vector<double> in;
  std::vector<double> out;  // NaN: absent
  double tol = 1e-12;
};

TEST(ColorBatch, EveryOperationByTable) {
  const c::ColorXy d65{0.3127, 0.329};
  const c::ColorXy locus3212 = c::color_locus_xy(3212.0);
  // The shared denominator, 3.948 - 0.6254 + 3 = 6.3226, lets the table write the expected values
  // of operations 10 to 13 and 27 as plain fractions.
  const double uv_d = 12 * 0.329 - 2 * 0.3127 + 3;
  // Expected values taken from the colour functions themselves check that the batch passes
  // arguments and stores results in the right order; they do not check the formulas behind them.
  const std::optional<c::ColorAdapted> adapted =
      c::color_adapt_white_point(0.4, 0.4, true, 0.5, 1, 5);
  const std::optional<c::ColorCct> cct_d65 = c::color_xy_to_cct(d65.x, d65.y);
  const std::optional<c::ColorUv> normal = c::color_locus_normal_uv(4000.0);
  const std::vector<Case> cases = {
      {1, 0, {1, 0.5, 0}, {1.0 / 12, 1, 1}},
      {1, 0, {0.5, 0.5, 0.5}, {0, 0, 0.5}},
      {2, 0, {1.0, 1, 1}, {1, 0, 0}},
      {2, 0, {0.75, 1, 2}, {1, 0, 1}},  // sector 4, channels clamped
      {3, 0, {1, 0.5, 0}, {30, 1, 1}},
      {3, 0, {0, 0, 1}, {240, 1, 1}},
      {3, 0, {1, 0, 0.5}, {330, 1, 1}},
      {3, 0, {kNaN, 2, -1}, {120, 1, 1}},
      {4, 0, {330, 1, 1}, {1, 0, 0.5}},
      {4, 0, {-30, 1, 1}, {1, 0, 0.5}},
      {4, 0, {kInf, 0, 0.4}, {0.4, 0.4, 0.4}},
      {5, 0, {0.5}, {0.21404114048223255}},
      {5, 0, {2.0}, {1}},
      {5, 0, {0.02}, {0.02 / 12.92}},
      {6, 0, {2.0}, {1}},
      {6, 0, {kNaN}, {0}},
      {6, 0, {-1}, {0}},
      {7, 0, {1, 1, 1}, {0.9505, 1.0, 1.089}},
      {8, 0, {0, 0, 0}, {0.3127, 0.329}},
      {8, 0, {1, 1, 1}, {0.9505 / 3.0395, 1.0 / 3.0395}},
      {9, 0, {0.3127, 0.329, 0.5}, rgb(c::color_xyy_to_srgb(0.3127, 0.329, 0.5))},
      {9, 0, {0.3127, 0.329, 0}, {0, 0, 0}},
      {10, 0, {0.3127, 0.329}, {4 * 0.3127 / uv_d, 6 * 0.329 / uv_d}},
      {10, 0, {1.5, 0}, {0, 0}},
      {11, 0, {0, 0.5}, {0.3127, 0.329}},
      {11, 0, {4 * 0.3127 / uv_d, 6 * 0.329 / uv_d}, {0.3127, 0.329}},
      {12, 0, {0.3127, 0.329}, {4 * 0.3127 / uv_d, 9 * 0.329 / uv_d}},
      {12, 0, {kNaN, 0}, {0, 0}},
      {13, 0, {4 * 0.3127 / uv_d, 9 * 0.329 / uv_d}, {0.3127, 0.329}},
      {13, 0, {0, 0.75}, {0.3127, 0.329}},
      {14, 0, {1000}, {0.5646383046146513, 0.40288714347586374}},
      {14, 0, {kInf}, {kNaN, kNaN}},
      {14, 0, {3200}, {0.42318180676269535, 0.3990776851656569}},
      {15, 0, {1000, 0.01}, {0.5646383046146513, 0.40288714347586374}},
      {15, 0, {kNaN, 0}, {kNaN, kNaN}},
      {16, 0, {0.3127, 0.329}, {cct_d65->kelvin, cct_d65->duv}},
      {16, 0, {-1, 0.3}, {kNaN, kNaN}},
      {17, 0, {0.3, 0.1858}, {kNaN}},
      {17, 0, {0.3127, 0.329}, {*c::color_mccamy_cct(0.3127, 0.329)}},
      {17, 0, {-0.1, 0.3}, {kNaN}},
      {18, 0, {locus3212.x, locus3212.y, 3205}, {3205}},
      {18, 0, {locus3212.x, locus3212.y, kNaN}, {3210}},
      {18, 0, {locus3212.x, locus3212.y, 3100}, {3210}},
      {19, 0, {4000}, {normal->u, normal->v}},
      {19, 0, {0}, {kNaN, kNaN}},
      {20, 0, {0.75}, {0.01}},
      {20, 0, {kNaN}, {0}},
      {20, 0, {3}, {0.02}},
      {21, 0, {0.01}, {0.75}},
      {21, 0, {kInf}, {0.5}},
      {21, 0, {-1}, {0}},
      {22, 0, {0, 0, 1, 1, 0.25}, {0.25, 0.25}},
      {22, 0, {0.1, 0.2, 0.3, 0.4, 2}, {0.3, 0.4}},
      {22, 0, {0.1, 0.2, 0.3, 0.4, -1}, {0.1, 0.2}},
      {22, 0, {0.1, kNaN, 0.3, 0.4, 0.5}, {kNaN, kNaN}},
      {23, 0, {0.5}, {32768}},
      {23, 0, {-1}, {0}},
      {23, 0, {7}, {65535}},
      {23, 0, {kNaN}, {0}},
      {24, 0, {0.3127, 0.329}, rgb(c::color_xy_to_rgb_swatch(0.3127, 0.329))},
      {24, 0, {0.3, 0}, {1, 1, 1}},
      {25, 0, {0.5, 2, 4}, {3}},
      {25, 0, {kNaN, 2, 4}, {2}},
      {25, 0, {9, 2, 4}, {4}},
      {26, 0, {5, 5, 5.5}, {0}},
      {26, 0, {6, 5, 5.5}, {1}},
      {26, 0, {7, 5, 9}, {0.5}},
      {26, 0, {kNaN, 5, 9}, {0}},
      {27, 0, {0.3127, 0.329, 0.3127, 0.329}, {0}},
      {27, 0, {0.3127, 0.329, 1.5, 0}, {std::hypot(4 * 0.3127 / uv_d, 6 * 0.329 / uv_d)}},
      {28, 0, {0.3127, 0.329}, {1}},
      {28, 0, {0.1, 0.9}, {0}},
      {29, 0, {10, 0}, {kNaN, kNaN}},
      {29, 0, {10, 6}, {kNaN, kNaN}},
      {29, 0, {10, -1}, {kNaN, kNaN}},
      {29, 0, {10, 2.9}, xy(c::color_mired_shift_to_xy(10, 2))},
      {29, 0, {0, 1}, {0.42318180676269535, 0.3990776851656569}},
      {30, 0, {0.4, 0.4, 0.5, 5, 5}, {0.4, 0.4, 0.5, 0}},
      {30, 0, {0.4, 0.4, kNaN, 0, 5}, {0.4, 0.4, kNaN, 0}},
      {30, 0, {0.4, 0.4, 0.5, 1, 5}, {adapted->x, adapted->y, *adapted->luminance, 1}},
      {30, 0, {0.4, 0.4, 0.5, 1, 6}, {kNaN, kNaN, kNaN, kNaN}},
      {30, 0, {0.4, 1.2, 0.5, 1, 5}, {kNaN, kNaN, kNaN, kNaN}},
      {30, 0, {0.4, 0.4, 0, 1, 5}, {kNaN, kNaN, kNaN, kNaN}},
      {40, 0, {0, 0, 0, 1, 1, 1, 0.5}, {0.5, 0.5, 0.5}},
      {40, 3, {1, 0, 0, 0, 0, 1, 0}, {1, 0, 0}},
      {40, 0, {0, 0, 0, 1, 1, 1, kNaN}, {kNaN, kNaN, kNaN}},
      {41, 1, {0, 1, 2.0 / 3, 1, 0.5}, {5.0 / 6, 1}},
      {41, 2, {0, 1, 2.0 / 3, 1, 0.5}, {1.0 / 3, 1}},
      {41, 1, {0, 1, kNaN, 1, 0.5}, {kNaN, kNaN}},
      {42, 0, {2000, 8000, 0.5}, {3200}},
      {42, 0, {0, 8000, 0.5}, {kNaN}},
      {43, 1, {0, 1, 0.5, 2000, 6000}, {0.25}},
      {43, 0, {0, 1, 0.5, 2000, 6000}, {0.5}},
      {43, 1, {0, 1, kNaN, 2000, 6000}, {kNaN}},
      {44,
       1,
       {0, 0, 0, 1, 1, 1, 0, 1, 2.0 / 3, 1, 0, 1, 2000, 6000, 0.5},
       {0.5, 0.5, 0.5, 5.0 / 6, 1, 0.25}},
      {44,
       0,
       {0, 0, 0, 1, 1, 1, kNaN, 1, 2.0 / 3, 1, 0, 1, kNaN, 6000, 0.5},
       {0.5, 0.5, 0.5, kNaN, kNaN, kNaN}},
  };
  // Indexed by operation number, so 45 entries cover 0 to 44.
  std::vector<bool> seen(45, false);
  for (const Case& k : cases) {
    seen[k.op] = true;
    const std::vector<double> got = run(k.op, k.path, k.in);
    // Stops the test on a size mismatch, since the loop below indexes both vectors by the same
    // slot.
    ASSERT_EQ(got.size(), k.out.size()) << "op " << k.op;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // NaN is never near anything, itself included, so an absent slot needs its own test.
      if (std::isnan(k.out[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << "op " << k.op << " slot " << i << " got " << got[i];
      } else {
        EXPECT_NEAR(got[i], k.out[i], k.tol) << "op " << k.op << " slot " << i;
      }
    }
  }
  // Works in both directions: a valid operation with no case in the table fails, and so does a
  // case for a number without a shape. Adding an operation therefore requires a row above.
  for (std::uint32_t op = 1; op <= 44; ++op) {
    EXPECT_EQ(seen[op], color_batch_shape(op) != nullptr) << "op " << op;
  }
}

TEST(ColorBatch, ShapesAndRecordCounts) {
  // Three records of op 5 in 24 bytes; op 44 takes 15 values and gives 6.
  const std::vector<double> three = run(5, 0, {0, 0.5, 1});
  EXPECT_EQ(three.size(), 3u);
  const ColorBatchShape* s44 = color_batch_shape(44);
  ASSERT_NE(s44, nullptr);
  EXPECT_EQ(s44->in, 15u);
  EXPECT_EQ(s44->out, 6u);
  EXPECT_EQ(s44->cls, 1u);
  // Operations 16 and 18 belong to the class with the lowest initial threshold, 64 records.
  EXPECT_EQ(color_batch_shape(16)->cls, 2u);
  EXPECT_EQ(color_batch_shape(18)->cls, 2u);
  // Empty input, valid op and path: empty result.
  Result<ByteList> empty = color_batch(1, 4, {});
  // Path 4 is the highest valid one, so this also covers the upper edge of the path check.
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().size(), 0u);
}

TEST(ColorBatch, RefusesUnknownOperationsPathsAndLengths) {
  // Empty input is a valid length for any real operation, so a refusal here can only come from the
  // operation number.
  const std::vector<std::uint8_t> none;
  // Covers 0, the whole gap from 31 to 39, the first number past the table and the largest u32,
  // which must be refused before the table is indexed.
  for (std::uint32_t op :
       {0u, 31u, 32u, 33u, 34u, 35u, 36u, 37u, 38u, 39u, 45u, 100u, 0xFFFFFFFFu}) {
    Result<ByteList> r = color_batch(op, 0, none);
    ASSERT_FALSE(r.ok()) << op;
    EXPECT_EQ(r.error(), VntCoreError::ColorInput) << op;
  }
  // Every operation checks the path, even one that does not use it.
  for (std::uint32_t path : {5u, 7u, 0xFFFFFFFFu}) {
    // The operation and the eight-byte length are both valid, leaving the path as the only reason
    // to refuse.
    Result<ByteList> r = color_batch(5, path, pack({0.5}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), VntCoreError::ColorInput);
  }
  // 23 bytes are not a whole number of 8-byte records.
  std::vector<std::uint8_t> b23(23, 0);
  Result<ByteList> r23 = color_batch(5, 0, b23);
  ASSERT_FALSE(r23.ok());
  EXPECT_EQ(r23.error(), VntCoreError::ColorInput);
  // 24 bytes are not a whole record of op 44 (120 bytes).
  Result<ByteList> r44 = color_batch_forced(44, 0, pack({1, 2, 3}), true);
  // Imposing the parallel mode does not skip the length check: 24 is not a multiple of 120, so the
  // call fails before any work is handed out.
  ASSERT_FALSE(r44.ok());
  EXPECT_EQ(r44.error(), VntCoreError::ColorInput);
}

TEST(ColorThresholds, ReadSetAndRefuse) {
  const std::vector<std::uint32_t> before = color_parallel_thresholds();
  // Expects the initial values, so it relies on every test that ran earlier in the process having
  // restored what it changed.
  ASSERT_EQ(before, (std::vector<std::uint32_t>{65536, 4096, 64, 10000}));
  // Zero is a legal threshold and must be stored as given, without touching the other three
  // classes.
  ASSERT_TRUE(color_set_parallel_threshold(1, 0).ok());
  EXPECT_EQ(color_parallel_thresholds(), (std::vector<std::uint32_t>{65536, 0, 64, 10000}));
  // Class 4 is the first one past the end. The read that follows shows that the refused call
  // changed nothing.
  Result<void> bad = color_set_parallel_threshold(4, 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), VntCoreError::Range);
  EXPECT_EQ(color_parallel_thresholds(), (std::vector<std::uint32_t>{65536, 0, 64, 10000}));
  // Puts class 1 back to its initial 4096, so later tests see the starting state.
  ASSERT_TRUE(color_set_parallel_threshold(1, 4096).ok());
  EXPECT_EQ(color_parallel_thresholds(), before);
}

TEST(ColorThresholds, PathDecision) {
  // Kept because the checks below overwrite this class twice.
  const std::uint32_t saved = color_threshold(kClassLight);
  // Initial thresholds: 65,535 records of a light op run sequentially,
  // 65,536 in parallel.
  EXPECT_FALSE(color_runs_parallel(RunMode::ByThreshold, kClassLight, 65535));
  // The comparison is inclusive: a batch whose size equals the threshold already runs in parallel.
  EXPECT_TRUE(color_runs_parallel(RunMode::ByThreshold, kClassLight, 65536));
  EXPECT_TRUE(color_runs_parallel(RunMode::ByThreshold, kClassLocus, 64));
  EXPECT_FALSE(color_runs_parallel(RunMode::ByThreshold, kClassLocus, 63));
  EXPECT_TRUE(color_runs_parallel(RunMode::ByThreshold, kClassPixels, 10000));
  // Threshold 0: every batch of two or more records; one record never.
  ASSERT_TRUE(color_set_parallel_threshold(kClassLight, 0).ok());
  // With threshold 0 the comparison holds for any count, so the minimum of two records is the only
  // limit left.
  EXPECT_TRUE(color_runs_parallel(RunMode::ByThreshold, kClassLight, 2));
  EXPECT_FALSE(color_runs_parallel(RunMode::ByThreshold, kClassLight, 1));
  EXPECT_FALSE(color_runs_parallel(RunMode::ByThreshold, kClassLight, 0));
  // The largest u32: never for any batch the host can hand over.
  ASSERT_TRUE(color_set_parallel_threshold(kClassLight, 0xFFFFFFFFu).ok());
  // 0x7FFFFFFF / 8 is 268,435,455 records, well below the threshold of 4,294,967,295.
  EXPECT_FALSE(color_runs_parallel(RunMode::ByThreshold, kClassLight, 0x7FFFFFFF / 8));
  ASSERT_TRUE(color_set_parallel_threshold(kClassLight, saved).ok());
  // Imposed paths ignore the thresholds; a single record stays sequential.
  EXPECT_TRUE(color_runs_parallel(RunMode::Parallel, kClassLight, 2));
  EXPECT_FALSE(color_runs_parallel(RunMode::Parallel, kClassLight, 1));
  // The count is far above the locus threshold of 64, yet the sequential mode still wins.
  EXPECT_FALSE(color_runs_parallel(RunMode::Sequential, kClassLocus, 1'000'000));
}

// Random records with the awkward values mixed in.
std::vector<double> random_records(std::size_t values, std::uint32_t seed) {
  // The same seed and count give the same records, so a reported failure can be run again.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(-0.2, 1.2);
  const double odd[] = {kNaN, kInf, -kInf, 0.0, -0.0, 1.0, 360.0, 3200.0, 1e300, -5.0};
  std::vector<double> v(values);
  for (double& x : v) {
    // Of the sixteen equally likely picks, 0 to 9 choose a special value and 10 to 15 a uniform
    // one from -0.2 to 1.2. Pick 15 is then scaled to between -2000 and 12000.
    const std::uint64_t pick = rng() % 16;
    x = pick < 10 ? odd[pick] : unit(rng);
    if (pick == 15) x *= 10000.0;  // temperatures and hues
  }
  return v;
}

TEST(ColorBatch, ParallelAndSequentialGiveTheSameBytes) {
  for (std::uint32_t op = 1; op <= 44; ++op) {
    // Operation numbers with no shape are skipped, so the loop picks up a new one within this
    // range without an edit.
    const ColorBatchShape* shape = color_batch_shape(op);
    if (shape == nullptr) continue;
    const std::size_t chunk = kChunkRecords[shape->cls];
    // A partial last chunk, and exactly two chunks.
    for (std::size_t records : {2 * chunk + 3, 2 * chunk}) {
      // Only the first size is reduced, from 2 * chunk + 3 to chunk + 7, which still leaves one
      // full chunk and a partial one. The exact two-chunk size is not greater than the limit and
      // stays.
      if (shape->cls == 0 && records > chunk * 2) records = chunk + 7;  // keep the light ops quick
      const std::vector<std::uint8_t> in = pack(random_records(records * shape->in, op));
      for (std::uint32_t path : {0u, 1u, 3u, 4u}) {
        // Below 40 the kernels ignore the path, so path 0 is enough for them.
        if (path != 0 && op < 40) continue;
        Result<ByteList> seq = color_batch_forced(op, path, in, false);
        Result<ByteList> par = color_batch_forced(op, path, in, true);
        ASSERT_TRUE(seq.ok() && par.ok());
        ASSERT_EQ(seq.value().size(), records * shape->out * 8);
        // Equal bytes show that chunks landed at their own offsets and that a record's result does
        // not depend on its neighbours.
        EXPECT_EQ(raw(seq.value()), raw(par.value())) << "op " << op << " path " << path;
      }
    }
  }
}

TEST(ColorBatch, ThresholdPathsGiveTheSameBytesAroundEachThreshold) {
  // Read before the loop, and used both to restore each class and for the final comparison.
  const std::vector<std::uint32_t> saved = color_parallel_thresholds();
  // One representative per batch class: light, transfer and fades, locus.
  struct Rep {
    std::uint32_t op;
    std::uint32_t threshold;
  };
  // The small thresholds keep the batches short while still placing counts just below, at and just
  // above the switch point.
  for (const Rep rep : {Rep{1, 40}, Rep{44, 30}, Rep{16, 20}}) {
    const ColorBatchShape* shape = color_batch_shape(rep.op);
    // Zero sends every batch of two or more records to the pool, the middle value switches within
    // the sizes tried, and the largest u32 keeps them all on the calling thread.
    for (std::uint32_t threshold : {0u, rep.threshold, 0xFFFFFFFFu}) {
      ASSERT_TRUE(color_set_parallel_threshold(shape->cls, threshold).ok());
      for (std::size_t records : {std::size_t{1}, std::size_t{rep.threshold} - 1,
                                  std::size_t{rep.threshold}, std::size_t{rep.threshold} + 1}) {
        const std::vector<std::uint8_t> in =
            pack(random_records(records * shape->in, rep.op + 100));
        // Path 1 is passed to all three; only operation 44 makes use of it.
        Result<ByteList> by_threshold = color_batch(rep.op, 1, in);
        Result<ByteList> seq = color_batch_forced(rep.op, 1, in, false);
        ASSERT_TRUE(by_threshold.ok() && seq.ok());
        EXPECT_EQ(raw(by_threshold.value()), raw(seq.value()))
            << "op " << rep.op << " threshold " << threshold << " records " << records;
      }
    }
    // Restored after each representative, so the next one and the large batch below start from the
    // original setting.
    ASSERT_TRUE(color_set_parallel_threshold(shape->cls, saved[shape->cls]).ok());
  }
  // A whole light batch across the initial threshold.
  const std::vector<std::uint8_t> big = pack(random_records(65536 * 3, 7));
  Result<ByteList> at = color_batch(1, 0, big);
  Result<ByteList> below = color_batch(1, 0, std::span<const std::uint8_t>(big).first(65535 * 24));
  Result<ByteList> seq = color_batch_forced(1, 0, big, false);
  ASSERT_TRUE(at.ok() && below.ok() && seq.ok());
  EXPECT_EQ(raw(at.value()), raw(seq.value()));
  std::vector<std::uint8_t> seq_bytes = raw(seq.value());
  // Records are independent, so the shorter batch must equal the start of the longer one. Output
  // records are also 24 bytes, hence the same factor.
  seq_bytes.resize(65535 * 24);
  EXPECT_EQ(raw(below.value()), seq_bytes);
  EXPECT_EQ(color_parallel_thresholds(), saved);
}

TEST(ColorBatch, ApplyComputesOneRecord) {
  double out[3];
  const double in[3] = {1, 0.5, 0};
  color_batch_apply(1, 0, in, out);
  // Operation 1 gives hue as a fraction of a turn: 30 degrees out of 360 is 1/12.
  EXPECT_NEAR(out[0], 1.0 / 12, 1e-15);
  // 31 lies in the gap of the table, and path 5 in the next check is one past the last. Both raise
  // a fault here, where the batch calls return an error value.
  EXPECT_THROW(color_batch_apply(31, 0, in, out), vntcore::Fault);
  EXPECT_THROW(color_batch_apply(1, 5, in, out), vntcore::Fault);
}

}  // namespace
