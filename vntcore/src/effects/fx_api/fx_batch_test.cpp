/*
 * Checks the batch kernel from its byte interface: which codes exist, which lengths are accepted,
 * and what the operations return. Values go through le, fx_batch and back to doubles, with run
 * returning all outputs and one just the first. Expected numbers are either worked out by hand,
 * for the formulas written in the switch, or taken from a direct call to the kernel, which shows
 * that fields arrive in the right order and converted. The timer tests feed tagged state records
 * and compare the whole resulting record.
 */
#include "fx_api/fx_batch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "fx_generator/fx_intention.hpp"
#include "fx_math/fx_math.hpp"

namespace vntcore::fx_api {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Written out separately from the mask and the arity table, so a change to either one shows up as
// a difference.
const std::set<std::uint32_t> kValid = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                        15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                                        33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,
                                        47, 48, 49, 50, 51, 53, 54, 57, 58, 60, 61, 62, 63};

std::vector<std::uint8_t> le(const std::vector<double>& v) {
  std::vector<std::uint8_t> out;
  fx_generator::fx_le_f64_append(out, v);
  return out;
}

// The outputs of one call; the test fails when the call is refused.
std::vector<double> run(std::uint32_t op, const std::vector<double>& records) {
  auto r = fx_batch(op, le(records));
  EXPECT_TRUE(r.ok()) << "op " << op;
  if (!r.ok()) return {};
  return fx_generator::fx_le_f64_list(r.value());
}

// The odd fallback value matches none of the expected results, so a refused call also fails the
// comparison that follows.
double one(std::uint32_t op, const std::vector<double>& record) {
  const auto out = run(op, record);
  return out.empty() ? -12345.0 : out[0];
}

TEST(FxBatch, ExactlyTheFiftyFiveCodesAreOperations) {
  EXPECT_EQ(kValid.size(), 55u);
  std::vector<std::uint32_t> probe;
  for (std::uint32_t op = 0; op <= 300; ++op) probe.push_back(op);
  // Large codes whose low bits look like small ones, such as 65536, must not be taken for them.
  for (std::uint32_t op : {1000u, 65536u, 0x80000001u, 0xFFFFFFFFu}) probe.push_back(op);
  for (std::uint32_t op : probe) {
    const bool valid = kValid.count(op) != 0;
    EXPECT_EQ(fx_op_arity(op).has_value(), valid) << op;
    // With no records the length is valid for any operation, so the outcome depends on the code
    // alone.
    auto r = fx_batch(op, {});
    ASSERT_EQ(r.ok(), valid) << op;
    if (valid) {
      EXPECT_TRUE(r.value().empty());
    } else {
      EXPECT_EQ(r.error(), VntCoreError::FxInput);
    }
  }
}

TEST(FxBatch, RecordLengthsAreWholeRecords) {
  for (std::uint32_t op : kValid) {
    const auto [in, out] = *fx_op_arity(op);
    ASSERT_GE(in, 1u);
    ASSERT_GE(out, 1u);
    // For a one-double record, one double fewer is an empty input, which is accepted.
    if (in >= 2) {
      const auto r = fx_batch(op, le(std::vector<double>(in - 1, 0.5)));
      ASSERT_FALSE(r.ok()) << op;
      EXPECT_EQ(r.error(), VntCoreError::FxInput);
    }
    // One full record plus 3 bytes: enough data for a record, yet not a whole number of them.
    std::vector<std::uint8_t> ragged(8 * in + 3, 0);
    EXPECT_FALSE(fx_batch(op, ragged).ok()) << op;
    const auto two = fx_batch(op, le(std::vector<double>(2 * in, 0.25)));
    ASSERT_TRUE(two.ok()) << op;
    // Two records give 2 * out doubles of 8 bytes each.
    EXPECT_EQ(two.value().size(), 16u * out) << op;
  }
  // The chase level reads 20 doubles: 19 are refused, 40 are two records.
  EXPECT_FALSE(fx_batch(20, le(std::vector<double>(19, 0.0))).ok());
  EXPECT_EQ(run(20, std::vector<double>(40, 0.0)).size(), 2u);
}

TEST(FxBatch, UnalignedHostBytesAreRead) {
  // The extra leading byte shifts the payload to an odd offset from the buffer's start, where a
  // direct read as doubles would be misaligned.
  std::vector<std::uint8_t> buffer(1 + 16);
  const auto body = le({-0.25, 1.5});
  std::copy(body.begin(), body.end(), buffer.begin() + 1);
  const auto r = fx_batch(1, std::span<const std::uint8_t>(buffer).subspan(1));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(fx_generator::fx_le_f64_list(r.value()), (std::vector<double>{0.75, 0.5}));
}

TEST(FxBatch, EveryOperationTakesHostileRecords) {
  // No record can fail: NaN, infinities and extreme values all give outputs.
  const double big = std::ldexp(1.0, 63);
  for (std::uint32_t op : kValid) {
    const auto [in, out] = *fx_op_arity(op);
    for (double v : {kNan, kInf, -kInf, big, -big, 1e308, -0.0, 5e-324}) {
      const auto r = fx_batch(op, le(std::vector<double>(in, v)));
      ASSERT_TRUE(r.ok()) << op;
      // Only the output size is checked, because some operations answer NaN for such records.
      EXPECT_EQ(r.value().size(), 8u * out);
    }
  }
}

TEST(FxBatch, InlineOperations) {
  struct Case {
    std::uint32_t op;
    std::vector<double> in;
    double want;
  };
  // Among the less obvious rows, {21, {0.01, NaN, 0}} runs as one step over the 0.05 floor, hence
  // 0.2. {46, {1.00001, 1}} has a ratio near 100001 and stops at 10001. {62, {0.8, 0, 0.2, 2, 1}}
  // is halfway through its fade, hence 0.2 + 0.6 * 0.5 = 0.5.
  const std::vector<Case> cases = {
      {1, {-0.25}, 0.75},
      {1, {kNan}, 0.0},
      {1, {kInf}, 0.0},
      {2, {-0.5}, 0.0},
      {2, {kNan}, 0.0},
      {2, {kInf}, 0.0},
      {2, {1.5}, 1.0},
      {2, {0.3}, 0.3},
      {3, {2.9}, fx_math::fx_sine_hash(2)},
      {7, {3, 0}, 0.0},
      {7, {3, kNan}, 0.0},
      {7, {3, 2}, (fx_math::fx_sine_hash(3 * 1009 + 71) - 0.5) * 4.0},
      {21, {0.1, 0.2, 4}, 1.0},
      {21, {0.01, kNan, 0}, 0.2},
      {30, {2.25}, 0.25},
      {30, {kInf}, 0.0},
      {31, {2, 4, 0.5}, 3.0},
      {31, {2, 4, kNan}, 2.0},
      {32, {0, 2, 1}, 0.5},
      {32, {1, 1, 0.5}, 0.0},
      {32, {1, 1, 1}, 1.0},
      {32, {0, 1, 7}, 1.0},
      {33, {3, 1}, 0.0},
      {33, {3, 5}, 0.75},
      {45, {0.75, 2}, 0.5},
      {45, {0.25, 1}, 0.75},
      {45, {7.5, 0}, 7.5},
      {45, {kNan, 2}, 0.0},
      {46, {4, 2}, 2.0},
      {46, {1.00001, 1}, 10001.0},
      {46, {1, 2}, 1.0},
      {51, {0.5, 1, 0.25, 3, 1}, 3.0},
      {51, {0.5, 1, 0.25, -3, 1}, 1.0},
      {51, {0.75, 0, 0, 3, 0}, 0.25},
      {62, {0.8, 0, 0.2, 0, 0.5}, 0.8},
      {62, {0.8, 0, 0.2, 2, 0}, 0.2},
      {62, {0.8, 0, 0.2, 2, 1}, 0.5},
      {62, {0.8, 1, 0.2, 2, 1}, 0.4},
      {62, {0.8, 1, 0.2, 2, kInf}, 0.8},
      {62, {0.8, 1, 0.2, 2, -kInf}, 0.0},
      {62, {0.8, 0, kNan, 2, 1}, 0.8},
      {62, {0.8, 0, 0.2, 2, 5}, 0.8},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(one(c.op, c.in), c.want) << "op " << c.op;
  // The index is truncated, so 2.9 hashes exactly like 2.
  EXPECT_EQ(one(3, {2.9}), one(3, {2.0}));
}

TEST(FxBatch, KernelsReceiveTheirConvertedFields) {
  using namespace fx_math;
  // Curve code 12 is out of range and evaluates the linear curve; NaN drops
  // the custom handles.
  EXPECT_DOUBLE_EQ(one(35, {0.3, 12, 0.9, 0.9, 0.9, 0.9}), 0.3);
  EXPECT_DOUBLE_EQ(one(35, {0.3, 9, kNan, 0.9, 0.9, 0.9}),
                   fx_curve_eval(0.3, FxCurve::Custom, FxCurveHandles{}));
  // Custom handles are compared with a direct call using the same four numbers, so a swapped field
  // would show.
  const FxCurveHandles h{true, 0.1, 0.9, 0.2, 0.1};
  EXPECT_DOUBLE_EQ(one(35, {0.3, 9, 0.1, 0.9, 0.2, 0.1}), fx_curve_eval(0.3, FxCurve::Custom, h));
  EXPECT_DOUBLE_EQ(one(40, {10, 0.4, 0.1, 0.9, 0.2, 0.1}),
                   fx_ease_shape(FxFaderWaveCurve::Custom, 0.4, h));
  // -1 and, in the next check, 7 are outside their code ranges and both act as code 0.
  EXPECT_DOUBLE_EQ(one(8, {0.3, -1, 0.5}), fx_waveform_duty(0.3, 0, 0.5));
  EXPECT_DOUBLE_EQ(one(9, {7, 0.2}), fx_wave_cos_family(0, 0.2));
  EXPECT_DOUBLE_EQ(one(5, {3, 9, 3, 1, 0}), fx_index_groups(3, 9, 3, 1, 0));
  EXPECT_DOUBLE_EQ(one(6, {3, 1, 2, 0, 0, 0}), 0.0);
  // The third field is the multiplier and must not reach the grouping call, which gets the zeros
  // after it.
  EXPECT_DOUBLE_EQ(one(6, {3, 9, 2, 0, 0, 0}), 2.0 * fx_index_groups(3, 9, 0, 0, 0));
  // Ten items in three groups split into 4, 4 and 2: index 7 is in group 1 of size 4, and index 9
  // is in the short last group.
  EXPECT_EQ(run(4, {7, 10, 3}), (std::vector<double>{1, 4}));
  EXPECT_EQ(run(4, {9, 10, 3}), (std::vector<double>{2, 2}));
  const FxRgb c = fx_hsv_sector(0.4, 0.5, 0.9);
  EXPECT_EQ(run(37, {0.4, 0.5, 0.9}), (std::vector<double>{c.r, c.g, c.b}));
  EXPECT_DOUBLE_EQ(one(57, {3.3, 0.5, 7, 0}), fx_humanize_offset(3.3, 0.5, 7, "faderPhase"));
  // NaN isn't equal to zero, so it selects the level offset.
  EXPECT_DOUBLE_EQ(one(57, {3.3, 0.5, 7, kNan}), fx_humanize_offset(3.3, 0.5, 7, "faderLevel"));
  // Rate 1 adds the clamped position to the phase; another rate re-scales.
  const auto r54 = run(54, {0.25, 1, 0.9, 2, 4});
  ASSERT_EQ(r54.size(), 2u);
  // 0.9 + 0.25 wraps to 0.15 with a rounding error, hence the tolerance.
  EXPECT_NEAR(r54[0], 0.15, 1e-12);
  EXPECT_DOUBLE_EQ(r54[1], 3.0);
  // Position 0.5 over a length of 4 is 2, plus rate 2 times 1 gives 4, a whole cycle and so phase
  // 0.
  EXPECT_EQ(run(54, {0.5, 2, 0, 1, 4}), (std::vector<double>{0.0, 4}));
}

TEST(FxBatch, ListElementsWithoutTheList) {
  using namespace fx_math;
  // The whole-list functions serve as the reference for the single-element operations.
  const auto phases = fx_group_phases(10, 3, FxGroupArrangement::Columns);
  EXPECT_DOUBLE_EQ(one(42, {10, 3, 1, 4}), phases[4]);
  const auto groups = fx_group_indices(10, 3, FxGroupArrangement::Diagonal);
  EXPECT_DOUBLE_EQ(one(43, {10, 3, 2, 7}), static_cast<double>(groups[7]));
  const auto order = fx_arrangement_order(10, FxGroupArrangement::Diagonal);
  EXPECT_DOUBLE_EQ(one(44, {10, 2, 5}), static_cast<double>(order[5]));
  // The valid indices are 0 to 9, so 10 and -1 fall just outside; a count of 0 has no valid index.
  EXPECT_TRUE(std::isnan(one(44, {10, 0, 10})));
  EXPECT_TRUE(std::isnan(one(44, {10, 0, -1})));
  EXPECT_TRUE(std::isnan(one(42, {0, 3, 0, 0})));
  EXPECT_TRUE(std::isnan(one(49, {0, 1, 0, 0, 0})));
  // A single item has no spread, and the result must be 0 rather than a division by zero.
  EXPECT_DOUBLE_EQ(one(49, {1, 1, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(one(49, {5, 2, 0, 0, 3}), 1.5);  // none: 3/4 x 2
  EXPECT_DOUBLE_EQ(one(49, {5, 1, 2, 0, 4}), 0.8);  // wave: 1 x 4/5
  // Counts near 2^63 are answered from the one element asked for.
  const double huge = 9.2e18;
  // 9.2e18 still fits a signed 64-bit integer, but a list of that many elements could never be
  // allocated.
  for (std::uint32_t op : {42u, 43u}) EXPECT_FALSE(std::isnan(one(op, {huge, 5, 2, 4e18})));
  EXPECT_FALSE(std::isnan(one(44, {huge, 1, 4e18})));
  EXPECT_DOUBLE_EQ(one(49, {huge, 1, 0, 0, 0}), 0.0);
}

TEST(FxBatch, MoverShapes) {
  // The size check returns from the lambda when it fails, so the loop never indexes past the
  // shorter list.
  const auto near = [](const std::vector<double>& a, std::vector<double> b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << i;
  };
  near(run(47, {4, 0.125, 0}), {0, -1});
  near(run(47, {5, 0.25, 0}), {0, 0});
  near(run(47, {5, 0, 0}), {-1, 0});
  near(run(47, {6, 0.25, 0.75}), {1, 0.5});
  // Codes outside 1..8 (9 included) are the circle.
  for (double code : {0.0, 9.0, -3.0, kNan}) near(run(47, {code, 0.25, 0}), {0, 1});
  // Line figure mirrored, then rotated a quarter turn; fans shift by place.
  near(run(48, {2, 2, 1, 0, 0, 0, 0, 0.25, 0, 1}), {-2, 0});
  // The quarter turn takes the point (2, 0) to (0, 2).
  near(run(48, {2, 2, 1, 0.25, 0, 0, 0, 0.25, 0, 0}), {0, 2});
  near(run(48, {2, 1, 1, 0, 0.5, 0, 0, 0.5, 1, 0}), {0.5, 0});
  near(run(48, {2, 1, 1, 0, 0.5, 0, 1, 0.5, 1, 0}), {0.5, 0});
  near(run(48, {2, 1, 1, 0, 0.5, 0, 1, 0, 1, 0}), {0, 0});
  EXPECT_DOUBLE_EQ(one(50, {0.8, 0.3, 0}), 0.6000000000000001);
  // A NaN in the second field must not reach the result.
  EXPECT_DOUBLE_EQ(one(50, {0.8, kNan, 0.5}), 0.6000000000000001 * 0.5);
  EXPECT_NEAR(one(50, {1, 0, 1}), 0.0, 1e-15);
}

TEST(FxBatch, TimerAdvance) {
  // Running since 10 with nothing before, now 14, duration 3.
  EXPECT_EQ(run(60, {0, 10, 0, 14, 2, 3, 9, 0}), (std::vector<double>{3, 0, 0, 1}));
  // The elapsed time is 14 - 10 = 4, past the duration of 3; a non-zero last field pauses the
  // timer at 4 instead of finishing it.
  EXPECT_EQ(run(60, {0, 10, 0, 14, 2, 3, 9, 1}), (std::vector<double>{1, 4, 0, 0}));
  EXPECT_EQ(run(60, {0, 10, 0, 14, 2, 3, 9, kNan}), (std::vector<double>{1, 4, 0, 0}));
  // Mode 0 sets no limit, so the timer stays as it was.
  EXPECT_EQ(run(60, {0, 10, 0, 14, 0, 3, 9, 0}), (std::vector<double>{0, 10, 0, 0}));
  // Mode 1 multiplies 3 by 2, and 4 has not reached 6.
  EXPECT_EQ(run(60, {0, 10, 0, 14, 1, 3, 2, 0}), (std::vector<double>{0, 10, 0, 0}));
  // 4 plus the carried 1 equals 2.5 * 2, so the timer ends exactly on the limit.
  EXPECT_EQ(run(60, {0, 10, 1, 14, 1, 2.5, 2, 0}), (std::vector<double>{3, 0, 0, 1}));
  EXPECT_EQ(run(60, {0, 10, 0, 14, 2, kInf, 1, 0}), (std::vector<double>{0, 10, 0, 0}));
  // The clock is before the start, which counts as 0 elapsed and still meets a duration of 0.
  EXPECT_EQ(run(60, {0, 10, 0, 5, 2, 0, 1, 0}), (std::vector<double>{3, 0, 0, 1}));
  // Other states pass through with their unused fields cleared.
  EXPECT_EQ(run(60, {1, 4, 9, 14, 2, 3, 9, 0}), (std::vector<double>{1, 4, 0, 0}));
  // The tag 2.9 is truncated to 2, and the NaN mark reads as set.
  EXPECT_EQ(run(60, {2.9, 4, kNan, 14, 2, 3, 9, 0}), (std::vector<double>{2, 4, 1, 0}));
  EXPECT_EQ(run(60, {3, 4, 9, 14, 2, 3, 9, 0}), (std::vector<double>{3, 0, 0, 0}));
  // Tags outside 0..4 become the inactive state.
  EXPECT_EQ(run(60, {-1, 4, 9, 14, 2, 3, 9, 0}), (std::vector<double>{4, 0, 0, 0}));
  EXPECT_EQ(run(60, {7, 4, 9, 14, 2, 3, 9, 0}), (std::vector<double>{4, 0, 0, 0}));
}

TEST(FxBatch, TimerCommands) {
  using V = std::vector<double>;
  // Running {a 10, b 1} at now 14: elapsed 5.
  EXPECT_EQ(run(61, {0, 10, 1, 14, 0}), (V{1, 5, 0, 1}));
  // Resuming a running timer changes nothing, and the fourth output still says it is active.
  EXPECT_EQ(run(61, {0, 10, 1, 14, 1}), (V{0, 10, 1, 1}));
  EXPECT_EQ(run(61, {0, 10, 1, 14, 2}), (V{2, 5, 0, 0}));
  EXPECT_EQ(run(61, {0, 10, 1, 14, 3}), (V{0, 10, 1, 1}));
  // A read leaves the state alone and returns the elapsed 5 in the fourth slot.
  EXPECT_EQ(run(61, {0, 10, 1, 14, 4}), (V{0, 10, 1, 5}));
  EXPECT_EQ(run(61, {0, 10, 1, 14, -2}), (V{0, 10, 1, 1}));
  // Paused at 6.
  EXPECT_EQ(run(61, {1, 6, 0, 20, 0}), (V{1, 6, 0, 1}));
  // The 6 already elapsed becomes the carried part, counted from now on since 20.
  EXPECT_EQ(run(61, {1, 6, 0, 20, 1}), (V{0, 20, 6, 1}));
  EXPECT_EQ(run(61, {1, 6, 0, 20, 2}), (V{2, 6, 1, 0}));
  EXPECT_EQ(run(61, {1, 6, 0, 20, 4}), (V{1, 6, 0, 6}));
  // Suspending a paused timer and releasing it returns it to paused.
  EXPECT_EQ(run(61, {2, 6, 1, 20, 3}), (V{1, 6, 0, 1}));
  // Releasing a suspended running timer runs it from now.
  EXPECT_EQ(run(61, {2, 6, 0, 20, 3}), (V{0, 20, 6, 1}));
  // Pausing during a suspension sets the mark, and the next line's resume clears it; the elapsed 6
  // stays in both.
  EXPECT_EQ(run(61, {2, 6, 0, 20, 0}), (V{2, 6, 1, 0}));
  EXPECT_EQ(run(61, {2, 6, 1, 20, 1}), (V{2, 6, 0, 0}));
  EXPECT_EQ(run(61, {2, 6, 1, 20, 2}), (V{2, 6, 1, 0}));
  EXPECT_EQ(run(61, {2, 6, 1, 20, 4}), (V{2, 6, 1, 6}));
  EXPECT_EQ(run(61, {3, 6, 1, 20, 1}), (V{3, 0, 0, 0}));
  // An unknown tag becomes inactive, whose elapsed time reads as 0.
  EXPECT_EQ(run(61, {9, 6, 1, 20, 4}), (V{4, 0, 0, 0}));
}

TEST(FxBatch, FaderRetiming) {
  using V = std::vector<double>;
  // Same rate and speed before and after: nothing re-based.
  for (double p0 : {0.0, 1.0}) {
    const V out = run(63, {p0, 0.05, 0.3, 0.5, 0, 2, 1, 0.05, 2, 3, 7});
    ASSERT_EQ(out.size(), 2u);
    // The first output is the last field times the speed, 7 * 2 = 14.
    EXPECT_DOUBLE_EQ(out[0], 7 * 2.0);
    // 14 times the rate term 0.05 * 2 = 0.1, plus the offset 0.3, gives 1.7.
    EXPECT_DOUBLE_EQ(out[1], 7 * 2.0 * 0.1 + 0.3);
  }
  // Sine from rate 1 to rate 2 at an effect time of 3: 1.5, same cycle position.
  EXPECT_EQ(run(63, {0, 1, 0, 0, 0, 1, 0, 2, 1, 3, 3}), (V{1.5, 3}));
  // Pulse to pulse without gaps maps the time inside the pulse proportionally.
  EXPECT_EQ(run(63, {1, 1, 0, 0, 0, 1, 0, 2, 1, 0.25, 0.25}), (V{0.125, 0.25}));
  // Bad speeds: 0 acts as 0.001, infinity as 1.
  EXPECT_EQ(run(63, {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1000}), (V{1, 1}));
  EXPECT_EQ(run(63, {0, 1, 0, 0, 0, kInf, 0, 1, kInf, 0, 2}), (V{2, 2}));
}

}  // namespace
}  // namespace vntcore::fx_api
