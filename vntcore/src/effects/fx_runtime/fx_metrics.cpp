/*
 * Reduces a list of intervals to one percentile by filtering into a copy, trimming it from the
 * front, sorting it and picking one element by rank.
 */
#include "fx_runtime/fx_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vntcore::fx_runtime {

double fx_runtime_metrics_percentile(std::uint32_t capacity, std::span<const double> intervals,
                                     double fraction) {
  std::vector<double> kept;
  for (double v : intervals)
    if (std::isfinite(v) && v >= 0.0) kept.push_back(v);
  const std::size_t keep = std::max<std::size_t>(capacity, 1);
  if (kept.size() > keep) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(keep));
  if (kept.empty()) return 0.0;
  // Ascending, -0 before +0.
  std::sort(kept.begin(), kept.end(), [](double x, double y) {
    return x < y || (x == y && std::signbit(x) && !std::signbit(y));
  });
  // NaN is caught first because std::clamp would pass it through to the integer cast below.
  const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  const double rank = std::ceil(static_cast<double>(kept.size()) * f);
  // Rank 0 is handled before the subtraction, which would wrap around in std::size_t.
  const std::size_t index =
      rank <= 0.0 ? 0 : std::min(static_cast<std::size_t>(rank) - 1, kept.size() - 1);
  return kept[index];
}

}  // namespace vntcore::fx_runtime
