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

}  // namespace
}  // namespace vntcore::fx_runtime
