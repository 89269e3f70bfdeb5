// Runtime metrics of the effect engine as the host reports them: frame
// intervals reduced to a percentile.
#pragma once

#include <cstdint>
#include <span>

namespace vntcore::fx_runtime {

// The nearest-rank percentile of the last max(capacity, 1) intervals that are
// finite and not negative: element ceil(k * clamp(fraction, 0, 1)) - 1 of
// the k kept, sorted ascending (element 0 when the product is 0 or the
// fraction NaN); 0.0 when none is kept.
double fx_runtime_metrics_percentile(std::uint32_t capacity, std::span<const double> intervals,
                                     double fraction);

}  // namespace vntcore::fx_runtime
