// The effect compositor: contributions of several effects, layers and manual
// values to the same target channels are stacked by precedence, blended by
// mode and amount over each channel's lower base, merged into layers and
// clamped to the channel's bounds. Every input and the result are plain
// arrays of doubles (see fx_compositor_compose for their layout).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vntcore::fx_compose {

// Blend modes of a contribution; every mode number above 2 mixes.
inline constexpr std::uint8_t kFxModeLayer = 0;
inline constexpr std::uint8_t kFxModeAdd = 1;
inline constexpr std::uint8_t kFxModeMultiply = 2;

// One contribution to one target, from its header and one target triple.
struct FxContribution {
  double id = 0.0;
  double precedence = 0.0;
  double sub_precedence = 0.0;
  double amount = 0.0;  // as given; clamped where it is used
  double layer_key = 0.0;
  double member_key = 0.0;
  std::uint8_t mode = 0;
  double value = 0.0;
  bool absolute = false;
};

// What one layer merge gives: the layer value over the lower base, the
// record that speaks for the layer and the records that took part (the
// members, then the base-layer record if there was one).
struct FxLayerMerge {
  double value = 0.0;
  const FxContribution* representative = nullptr;
  std::vector<const FxContribution*> members;
};

// Merges the layer with key x from a target's records in precedence order
// (layer-mode records only): members of that layer add their weighted deltas
// on top of the first record of another layer blended onto the lower base.
// The representative is the member with the greatest amount, or the first
// record when the layer has no member; `sorted` must not be empty.
FxLayerMerge fx_compositor_merge_layer(double x, std::span<const FxContribution> sorted,
                                       double lower_base);

// Composes the contributions.
//
// contributions: back to back, each a header {id, precedence, sub-precedence,
//   amount, mode, layer key, member key, T} and T triples {target, absolute
//   flag, value}. Targets are the doubles converted to unsigned integers
//   (negative or NaN: 0, saturating).
// bounds: {lo, hi} for target e at 2e, 2e + 1; a triple whose target has no
//   bounds, or a NaN lo, is skipped.
// lower_base: one value per target (missing or NaN: 0).
//
// Result: {N, G, N triples {target, value, id}, then G shadowed lists
// {target, id, K, K ids}} with targets in the order they first appear.
// Nothing when a header or its triples run past the end of contributions.
std::optional<std::vector<double>> fx_compositor_compose(std::span<const double> contributions,
                                                         std::span<const double> bounds,
                                                         std::span<const double> lower_base);

}  // namespace vntcore::fx_compose
