/*
 * Checks the percentile function on a list mixed with invalid values and on short lists whose
 * ranks are easy to follow, including the empty result and the order of signed zeros.
 */
#include "fx_runtime/fx_metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vntcore::fx_runtime {
namespace {

TEST(FxMetricsPercentile, NearestRankOfTheLastValidIntervals) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Six values survive the filter. -0.0 passes the test for not negative and stays last, so it is
  // in the window at every capacity.
  const std::vector<double> v = {9, -1, 1, nan, 2, inf, 3, 4, -0.0};
  struct Case {
    std::uint32_t capacity;
    double fraction;
    double expect;
  };
  const Case cases[] = {
      {100, 0.5, 2},                 // kept 9 1 2 3 4 -0 -> sorted -0 1 2 3 4 9, ceil(3) - 1 = 2
      {100, 1.0, 9}, {100, 0.0, 0},  // element 0
      {100, nan, 0}, {100, 7.0, 9},  // fraction clamped
      {3, 1.0, 4},                   // last three valid: 3 4 -0
      {0, 0.5, 0},                   // capacity 0 keeps one: -0
      {2, 0.5, 0},                   // 4, -0 -> -0 4, ceil(1) - 1 = 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(fx_runtime_metrics_percentile(c.capacity, v, c.fraction), c.expect)
        << c.capacity << " " << c.fraction;
  EXPECT_EQ(fx_runtime_metrics_percentile(10, {}, 0.5), 0.0);
  const std::vector<double> invalid = {-1, nan, inf};
  EXPECT_EQ(fx_runtime_metrics_percentile(10, invalid, 0.5), 0.0);
}

TEST(FxMetricsPercentile, KnownTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> four = {1, 2, 3, 4};
  // The result is an element of the list and never an average: 0.5 of four values gives ceil(2) -
  // 1 = 1, the element 2.
  const std::pair<double, double> cases[] = {{0.5, 2}, {0.75, 3}, {0.0, 1}, {-2.0, 1},
                                             {1.0, 4}, {7.0, 4},  {nan, 1}};
  for (const auto& [fraction, expect] : cases)
    EXPECT_EQ(fx_runtime_metrics_percentile(10, four, fraction), expect) << fraction;
  const std::vector<double> three = {5, 1, 9};
  // Trimming goes by arrival and not by size: capacity 2 drops the 5 and keeps 1 and 9.
  EXPECT_EQ(fx_runtime_metrics_percentile(2, three, 0.5), 1);
  EXPECT_EQ(fx_runtime_metrics_percentile(2, three, 1.0), 9);
  EXPECT_EQ(fx_runtime_metrics_percentile(0, three, 0.0), 9);
  // -0 sorts before +0.
  const std::vector<double> zeros = {0.0, -0.0, 0.0};
  // The sign bit is tested because -0 and +0 compare equal.
  EXPECT_TRUE(std::signbit(fx_runtime_metrics_percentile(10, zeros, 0.0)));
  EXPECT_FALSE(std::signbit(fx_runtime_metrics_percentile(10, zeros, 0.5)));
}

}  // namespace
}  // namespace vntcore::fx_runtime
