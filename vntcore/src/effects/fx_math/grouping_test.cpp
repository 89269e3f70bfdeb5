/*
 * Checks the grouping functions against small worked lists, then reuses the list builders as the
 * reference for the functions that compute one element. The arrangement lists hold positions by
 * item, not items by position, so an expected value at i tells where item i lands. Group indices
 * and phases are derived from that position, which is why a wrong arrangement would also show up
 * in the later tests. Counts near the 64-bit limit have no list to compare with and are checked by
 * bounds and a few exact values.
 */
#include "fx_math/grouping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace vntcore::fx_math {
namespace {

using V = std::vector<std::int64_t>;
using D = std::vector<double>;
constexpr auto kPlain = FxGroupArrangement::Plain;
constexpr auto kColumns = FxGroupArrangement::Columns;
constexpr auto kDiagonal = FxGroupArrangement::Diagonal;
// The two limits feed the rows where a plain signed sum or product would overflow.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(FxGrouping, ArrangementWords) {
  EXPECT_EQ(fx_group_arrangement_from_name("Columns"), kColumns);
  EXPECT_EQ(fx_group_arrangement_from_name("Diagonal"), kDiagonal);
  // Wrong case, an empty word and an unknown word fall back to the given order instead of failing.
  for (const char* w : {"columns", "", "Rows", "diagonal"})
    EXPECT_EQ(fx_group_arrangement_from_name(w), kPlain) << w;
}

TEST(FxGrouping, ArrangementOrder) {
  // Five items use a grid of width 3, with rows 0 1 2 and 3 4. Reading down the columns visits 0,
  // 3, 1, 4, 2, so item 1 gets place 2 and item 3 gets place 1.
  EXPECT_EQ(fx_arrangement_order(5, kColumns), (V{0, 2, 4, 1, 3}));
  // The diagonal keys are 0, 1, 1, 2; the tie between items 1 and 2 keeps the lower index first.
  EXPECT_EQ(fx_arrangement_order(4, kDiagonal), (V{0, 1, 2, 3}));
  EXPECT_EQ(fx_arrangement_order(4, kColumns), (V{0, 2, 1, 3}));
  // w = 3 for 9 items: diagonal keys 0,1,2,1,2,3,2,3,4.
  EXPECT_EQ(fx_arrangement_order(9, kDiagonal), (V{0, 1, 3, 2, 4, 6, 5, 7, 8}));
  EXPECT_EQ(fx_arrangement_order(3, kPlain), (V{0, 1, 2}));
  EXPECT_EQ(fx_arrangement_order(1, kColumns), (V{0}));
  EXPECT_TRUE(fx_arrangement_order(0, kColumns).empty());
  EXPECT_TRUE(fx_arrangement_order(-3, kPlain).empty());
  // A longer list (general sort) is still a permutation with columns first.
  const V big = fx_arrangement_order(30, kColumns);  // w = 6
  V sorted = big;
  std::sort(sorted.begin(), sorted.end());
  // Sorted places equal to 0 through 29 prove that no place is missing or used twice.
  for (std::int64_t i = 0; i < 30; ++i) EXPECT_EQ(sorted[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(big[6], 1);  // item 6 is the second of column 0
  EXPECT_EQ(big[1], 5);  // column 0 holds items 0, 6, 12, 18, 24
}

TEST(FxGrouping, GroupIndices) {
  // The group is floor(groups * place / n): place 3 gives 9 / 10 = 0, place 4 gives 12 / 10 = 1
  // and place 7 gives 21 / 10 = 2.
  EXPECT_EQ(fx_group_indices(10, 3, kPlain), (V{0, 0, 0, 0, 1, 1, 1, 2, 2, 2}));
  // Zero and negative group counts act as one group.
  EXPECT_EQ(fx_group_indices(4, 0, kPlain), (V{0, 0, 0, 0}));
  EXPECT_EQ(fx_group_indices(4, -7, kPlain), (V{0, 0, 0, 0}));
  // The request for 100 groups is cut to 32, so the last item gets 32 * 49 / 50 = 31.
  const V many = fx_group_indices(50, 100, kPlain);
  EXPECT_EQ(*std::max_element(many.begin(), many.end()), 31);
  EXPECT_EQ(many[49], 31);
  EXPECT_EQ(many[1], 0);                                     // 32 * 1 / 50 = 0
  // Without the cap at n, item 1 would get 10 * 1 / 3 = 3 and group numbers would be skipped.
  EXPECT_EQ(fx_group_indices(3, 10, kPlain), (V{0, 1, 2}));  // groups capped at n
  // The places are 0, 2, 4, 1, 3, and 2 * place / 5 turns them into these groups.
  EXPECT_EQ(fx_group_indices(5, 2, kColumns), (V{0, 0, 1, 0, 1}));
  EXPECT_TRUE(fx_group_indices(0, 3, kPlain).empty());
}

TEST(FxGrouping, GroupPhases) {
  // With a single group the phase is place / (n - 1). The comparison is exact, so the expected
  // values are written as quotients, not rounded decimals.
  EXPECT_EQ(fx_group_phases(4, 1, kPlain), (D{0, 1.0 / 3, 2.0 / 3, 1}));
  // One item would make the divisor n - 1 zero; its phase is 0 instead.
  EXPECT_EQ(fx_group_phases(1, 4, kColumns), (D{0}));
  EXPECT_EQ(fx_group_phases(1, 0, kPlain), (D{0}));
  // With several groups the members share the phase group / (groups - 1).
  EXPECT_EQ(fx_group_phases(4, 2, kPlain), (D{0, 0, 1, 1}));
  EXPECT_EQ(fx_group_phases(10, 3, kPlain), (D{0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}));
  EXPECT_TRUE(fx_group_phases(0, 2, kPlain).empty());
}

TEST(FxGrouping, GroupOfIndex) {
  struct Row {
    std::int64_t index, count, groups, group, size;
  };
  // In the first row the group size is ceil(10 / 3) = 4, so index 9 falls in group 2, which keeps
  // the remaining 10 - 8 = 2 members.
  const Row rows[] = {
      {9, 10, 3, 2, 2},
      {0, 10, 3, 0, 4},
      {5, 10, 3, 1, 4},
      {25, 10, 3, 2, 2},   // beyond the count: the last group
      {-5, 10, 3, -1, 4},  // signed truncating division
      {3, 0, 3, 0, 0},
      {3, 10, 1, 0, 10},
      {3, 10, -2, 0, 10},
      {kMax, kMax, 2, 1, kMax - kMax / 2},  // saturating ceil
      {kMin, kMax, kMax, kMin, 1},
  };
  for (const Row& r : rows) {
    const FxIndexGroup g = fx_group_of_index(r.index, r.count, r.groups);
    EXPECT_EQ(g.group, r.group) << r.index << " " << r.count << " " << r.groups;
    EXPECT_EQ(g.size, r.size) << r.index << " " << r.count << " " << r.groups;
  }
}

TEST(FxGrouping, IndexGroups) {
  struct Row {
    std::int64_t index, count, width, mode, groups;
    double expected;
  };
  // Column mode divides index % width by width - 1, and row mode divides index / width by rows -
  // 1. Index 7 at width 3 is in column 1 and row 2.
  const Row rows[] = {
      {9, 10, 0, 0, 5, 4.0},                                  // group 4 of size 2: may exceed 1
      {3, 7, 0, 0, 0, 0.5},                                   // plain place
      {0, 1, 0, 0, 0, 0.0},                                   // single member
      {5, 10, 3, 1, 0, 1.0},                                  // column 2 of width 3
      {4, 10, 3, 1, 0, 0.5},      {7, 10, 3, 2, 0, 2.0 / 3},  // row 2 of 4 rows
      {7, 10, 3, 3, 0, 3.0 / 5},                              // diagonal (2 + 1) / (4 + 3 - 2)
      {7, 10, 10, 1, 0, 7.0 / 9},                             // width not below count: group path
      {7, 10, 1, 1, 0, 7.0 / 9},                              // width below 2: group path
      {7, 10, 3, 9, 0, 7.0 / 9},                              // unknown mode: no grid
      {2, 3, 2, 2, 0, 1.0},                                   // rows 2
      {5, 10, 3, 1, 5, 1.0},                                  // grid ignores groups
      {kMax, kMax, 0, 0, 0, 1.0},
  };
  for (const Row& r : rows)
    EXPECT_DOUBLE_EQ(fx_index_groups(r.index, r.count, r.width, r.mode, r.groups), r.expected)
        << r.index << " " << r.count << " " << r.width << " " << r.mode << " " << r.groups;
}

TEST(FxGrouping, SingleElementsMatchTheLists) {
  for (std::int64_t n = 1; n <= 150; ++n)
    for (auto a : {kPlain, kColumns, kDiagonal}) {
      const V order = fx_arrangement_order(n, a);
      // The group counts cover no grouping (0 and 1), the limit of 32 and a value beyond it; for
      // small n many of them also exceed the item count.
      for (std::int64_t groups : {0, 1, 2, 3, 7, 32, 40}) {
        const V index = fx_group_indices(n, groups, a);
        const D phase = fx_group_phases(n, groups, a);
        for (std::int64_t i = 0; i < n; ++i) {
          const auto k = static_cast<std::size_t>(i);
          ASSERT_EQ(fx_arrangement_position(n, a, i), order[k]) << n << " " << i;
          ASSERT_EQ(fx_group_index_at(n, groups, a, i), index[k]) << n << " " << groups;
          // Phases must match exactly, so both paths have to divide the same numbers in the same
          // way.
          ASSERT_EQ(fx_group_phase_at(n, groups, a, i), phase[k]) << n << " " << groups;
        }
      }
    }
}

TEST(FxGrouping, SingleElementsOfHugeCounts) {
  // A count near 2^63 is answered without a list as long as the count.
  const std::int64_t n = std::numeric_limits<std::int64_t>::max();
  for (auto a : {kPlain, kColumns, kDiagonal})
    for (std::int64_t i : {std::int64_t{0}, n / 3, n - 1}) {
      const std::int64_t p = fx_arrangement_position(n, a, i);
      EXPECT_GE(p, 0);
      EXPECT_LT(p, n);
      const double ph = fx_group_phase_at(n, 8, a, i);
      EXPECT_GE(ph, 0.0);
      EXPECT_LE(ph, 1.0);
    }
  EXPECT_EQ(fx_arrangement_position(n, kColumns, 0), 0);
  EXPECT_EQ(fx_arrangement_position(n, kDiagonal, 0), 0);
  // The product 4 * (n - 1) does not fit in 64 bits, yet the last item must still land in the last
  // group.
  EXPECT_EQ(fx_group_index_at(n, 4, kPlain, n - 1), 3);
}

}  // namespace
}  // namespace vntcore::fx_math
