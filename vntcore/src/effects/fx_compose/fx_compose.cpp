/*
 * Turns a flat list of contributions into one clamped value per target, plus the ids that had no
 * say in it. Composing first parses the whole input and groups records by target, then takes each
 * target in turn: sort by precedence, find the first layer record, which decides where the stack
 * stops, blend from the bottom up and clamp. A layer merge returns pointers into the sorted list,
 * so that list must stay put while the merge is in use. A single contribution that names no target
 * twice takes a shorter path, with its own rules for layer records that are not finite.
 */
#include "fx_compose/fx_compose.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "ffi_guard/fault.hpp"

namespace vntcore::fx_compose {

namespace {

constexpr std::size_t kHeader = 8;
constexpr std::size_t kTriple = 3;

// Negative and NaN give 0; values at or beyond 2^64 saturate.
std::uint64_t to_index(double v) noexcept {
  // Written as a negated test so that NaN fails it too. Both range tests must precede the cast, as
  // converting a double outside the integer's range is undefined.
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Fractions are cut off, so 1.9 is add and 0.5 is the layer mode, as are NaN and negative numbers.
std::uint8_t to_mode(double v) noexcept {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<std::uint8_t>(v);
}

// The amount as the blend steps use it: not finite or negative is 0.
double blend_amount(double a) noexcept {
  // An infinite amount thus blends nothing, while 2.0 counts as 1.
  if (!std::isfinite(a) || a < 0.0) return 0.0;
  return std::fmin(a, 1.0);
}

// -1 when a sorts before b (higher first, NaN after every number), 1 after,
// 0 when they tie (-0 ties +0).
int precedence_cmp(double a, double b) noexcept {
  // NaNs tie with each other and get a fixed place, because bare comparisons with NaN would break
  // the consistent ordering std::stable_sort requires.
  const bool na = std::isnan(a);
  const bool nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  if (a > b) return -1;
  if (a < b) return 1;
  return 0;
}

bool sorts_before(const FxContribution& a, const FxContribution& b) noexcept {
  const int p = precedence_cmp(a.precedence, b.precedence);
  if (p != 0) return p < 0;
  return precedence_cmp(a.sub_precedence, b.sub_precedence) < 0;
}

// IEEE 754 total order as a signed integer key: -NaN < -inf < ... < -0 < +0
// < ... < +inf < +NaN.
std::int64_t total_order_key(double v) noexcept {
  const std::int64_t bits = std::bit_cast<std::int64_t>(v);
  // For a negative value the shifts give a mask of the lower 63 bits, so its magnitude is flipped
  // and larger magnitudes sort lower. -0 becomes -1, just below +0 at 0; positive values are
  // unchanged.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Insertion sort for short lists, a stable merge sort above.
template <class T, class Less>
void stable_sort_small(std::vector<T>& v, Less less) {
  if (v.size() <= 20) {
    for (std::size_t i = 1; i < v.size(); ++i) {
      T item = std::move(v[i]);
      std::size_t j = i;
      // An item passes only neighbours it sorts strictly before, so ties keep their input order,
      // as they do in the merge sort.
      for (; j > 0 && less(item, v[j - 1]); --j) v[j] = std::move(v[j - 1]);
      v[j] = std::move(item);
    }
    return;
  }
  std::stable_sort(v.begin(), v.end(), less);
}

double blend(double y, const FxContribution& r) noexcept {
  const double v = r.value;
  if (!std::isfinite(v)) return y;
  const double w = blend_amount(r.amount);
  switch (r.mode) {
    case kFxModeAdd: return y + v * w;
    // The amount moves the factor from 1 towards v: y = 0.8, v = 0 and w = 0.5 give 0.8 * 0.5 =
    // 0.4.
    case kFxModeMultiply: return y * ((v - 1.0) * w + 1.0);
    default: return r.absolute ? y + v * w : y + (v - y) * w;
  }
}

// The lone-record blend: a layer record uses its value even when it is not
// finite, with an infinite amount taken as 0 or 1 by its sign.
double blend_single(double b, const FxContribution& r) noexcept {
  if (r.mode != kFxModeLayer) return blend(b, r);
  // NaN is handled apart because clamp would let it through. A weight of 0 times an infinite value
  // is still NaN, which clamp_to_bounds then turns into the lower bound.
  const double w = std::isnan(r.amount) ? 0.0 : std::clamp(r.amount, 0.0, 1.0);
  return r.absolute ? b + w * r.value : b + w * (r.value - b);
}

double clamp_to_bounds(double y, double lo, double hi) noexcept {
  double low = lo;
  double high = lo;
  // Bounds may come in either order: {0.45, 0} clamps to [0, 0.45]. A NaN hi leaves lo as the only
  // possible result.
  if (!std::isnan(hi)) {
    low = std::fmin(lo, hi);
    high = std::fmax(lo, hi);
  }
  if (std::isnan(y) || y < low) return low;
  if (y > high) return high;
  return y;
}

// -0 and +0 hash and compare as one key.
double key_of(double v) noexcept { return v + 0.0; }

struct Target {
  std::uint64_t index;
  double lo;
  double hi;
};

}  // namespace

FxLayerMerge fx_compositor_merge_layer(double x, std::span<const FxContribution> sorted,
                                       double lower_base) {
  FxLayerMerge out;
  const FxContribution* base_layer = nullptr;
  std::unordered_set<double> member_keys;
  for (const FxContribution& r : sorted) {
    if (r.mode != kFxModeLayer) continue;
    // A NaN layer key equals nothing, so such a record can only become the base layer. The list
    // runs from the highest precedence down, so the first record with a given member key is the
    // one that counts.
    if (r.layer_key == x) {
      // NaN member keys are never equal to another, so they always join.
      if (!std::isnan(r.member_key) && !member_keys.insert(key_of(r.member_key)).second) continue;
      out.members.push_back(&r);
    } else if (base_layer == nullptr) {
      base_layer = &r;
    }
  }
  double base = lower_base;
  if (base_layer != nullptr && std::isfinite(base_layer->value)) {
    const double t = blend_amount(base_layer->amount);
    base =
        base_layer->absolute ? base + t * base_layer->value : base + (base_layer->value - base) * t;
  }
  double value = base;
  double best = -1.0;
  for (const FxContribution* m : out.members) {
    const double w = blend_amount(m->amount);
    // Each delta is measured from the base, not from the running value: base 0.5 with members 0.75
    // at amount 1 and 1.0 at amount 0.5 gives 0.5 + 0.25 + 0.25 = 1.0. A member whose value is not
    // finite adds nothing but can still become the representative.
    if (std::isfinite(m->value)) value += w * (m->value - (m->absolute ? 0.0 : base));
    // The strict test lets the earlier member win a tie, and starting below 0 lets a member of
    // amount 0 be chosen.
    if (w > best) {
      best = w;
      out.representative = m;
    }
  }
  if (out.representative == nullptr && !sorted.empty()) out.representative = &sorted.front();
  // Added after the choice above, so the base layer never competes for representative, yet the
  // caller sees that it took part.
  if (base_layer != nullptr) out.members.push_back(base_layer);
  out.value = value;
  return out;
}

std::optional<std::vector<double>> fx_compositor_compose(std::span<const double> contributions,
                                                         std::span<const double> bounds,
                                                         std::span<const double> lower_base) {
  // An odd last entry is half a pair and bounds no target, which keeps index 2e + 1 inside the
  // array.
  const std::uint64_t bounded_targets = bounds.size() / 2;
  std::unordered_map<std::uint64_t, std::vector<FxContribution>> by_target;
  std::vector<Target> order;
  std::size_t read = 0;
  std::size_t pos = 0;
  while (pos < contributions.size()) {
    const std::size_t left = contributions.size() - pos;
    if (left < kHeader) return std::nullopt;
    const double* h = contributions.data() + pos;
    const std::uint64_t count = to_index(h[7]);
    // Dividing the room left avoids the overflow that multiplying a saturated count by 3 would
    // risk. With 17 doubles left, (17 - 8) / 3 = 3 triples fit.
    if (count > (left - kHeader) / kTriple) return std::nullopt;
    const std::size_t triples = static_cast<std::size_t>(count);
    FxContribution rec;
    rec.id = h[0];
    rec.precedence = h[1];
    rec.sub_precedence = h[2];
    rec.amount = h[3];
    rec.mode = to_mode(h[4]);
    rec.layer_key = h[5];
    rec.member_key = h[6];
    const double* t = h + kHeader;
    for (std::size_t k = 0; k < triples; ++k, t += kTriple) {
      const std::uint64_t e = to_index(t[0]);
      if (e >= bounded_targets) continue;
      const double lo = bounds[static_cast<std::size_t>(2 * e)];
      if (std::isnan(lo)) continue;
      rec.absolute = t[1] != 0.0;
      rec.value = t[2];
      auto [it, fresh] = by_target.try_emplace(e);
      // The map has no useful order, so the order of first appearance is kept here, with the
      // bounds already looked up.
      if (fresh) order.push_back({e, lo, bounds[static_cast<std::size_t>(2 * e + 1)]});
      it->second.push_back(rec);
    }
    pos += kHeader + kTriple * triples;
    ++read;
  }

  // The two leading slots are counts, filled in after the loop when the number of shadowed lists
  // is known.
  std::vector<double> result{0.0, 0.0};
  result.reserve(2 + 3 * order.size());
  const auto base_of = [&](std::uint64_t e) {
    if (e >= lower_base.size()) return 0.0;
    const double b = lower_base[static_cast<std::size_t>(e)];
    return std::isnan(b) ? 0.0 : b;
  };
  const auto records_of = [&](std::uint64_t e) -> std::vector<FxContribution>& {
    auto it = by_target.find(e);
    VNT_CHECK(it != by_target.end(), "no entry found for key");
    return it->second;
  };

  // This counts contributions, not records: a second contribution turns the short path off even
  // when all its triples were skipped.
  const bool fast = read == 1 && std::all_of(order.begin(), order.end(), [&](const Target& g) {
                      return records_of(g.index).size() == 1;
                    });
  std::vector<double> shadowed_lists;
  std::size_t shadowed_count = 0;
  for (const Target& g : order) {
    std::vector<FxContribution>& records = records_of(g.index);
    const double b = base_of(g.index);
    const double target = static_cast<double>(g.index);
    if (fast) {
      const FxContribution& r = records.front();
      result.insert(result.end(), {target, clamp_to_bounds(blend_single(b, r), g.lo, g.hi), r.id});
      continue;
    }
    // The merge's members point into this copy, so it must not be resized or reordered once
    // sorted.
    std::vector<FxContribution> sorted = records;
    stable_sort_small(sorted, sorts_before);

    const auto j = std::find_if(sorted.begin(), sorted.end(),
                                [](const FxContribution& r) { return r.mode == kFxModeLayer; });
    std::size_t stack_size = sorted.size();
    double y = b;
    std::optional<FxLayerMerge> merge;
    if (j != sorted.end()) {
      const std::size_t at = static_cast<std::size_t>(j - sorted.begin());
      // A key of 0 or more is merged, and the merge replaces the lower base under the records
      // above it. With a negative or NaN key the record is blended as a plain mix and closes the
      // stack. With the layer record at index 2, the stack holds 2 records in the first case and 3
      // in the second.
      if (j->layer_key >= 0.0) {
        merge = fx_compositor_merge_layer(j->layer_key, sorted, b);
        y = merge->value;
        stack_size = at;
      } else {
        stack_size = at + 1;
      }
    }
    // The highest precedence is applied last.
    for (std::size_t k = stack_size; k > 0; --k) y = blend(y, sorted[k - 1]);
    // The layer's representative gives the id even when records above the layer were blended on
    // top. It is never null here, as each target has at least one record.
    const double id = merge ? merge->representative->id : sorted.front().id;
    result.insert(result.end(), {target, clamp_to_bounds(y, g.lo, g.hi), id});

    std::vector<bool> took_part(sorted.size(), false);
    std::unordered_set<double> taking_part;
    for (std::size_t k = 0; k < stack_size; ++k) {
      took_part[k] = true;
      if (!std::isnan(sorted[k].id)) taking_part.insert(key_of(sorted[k].id));
    }
    if (merge)
      for (const FxContribution* m : merge->members) {
        took_part[static_cast<std::size_t>(m - sorted.data())] = true;
        if (!std::isnan(m->id)) taking_part.insert(key_of(m->id));
      }
    // A record that took part is never shadowed, even when its id is NaN and
    // so equals no id; another record is shadowed unless its id equals one
    // of theirs.
    std::vector<double> ids;
    // Everything before stack_size took part, so only the rest can be shadowed.
    for (std::size_t k = stack_size; k < sorted.size(); ++k) {
      if (took_part[k]) continue;
      const double other = sorted[k].id;
      if (std::isnan(other) || !taking_part.contains(key_of(other))) ids.push_back(other);
    }
    if (ids.empty()) continue;
    stable_sort_small(ids,
                      [](double a, double c) { return total_order_key(a) < total_order_key(c); });
    // Neighbours equal as numbers merge (-0 with +0); NaNs stay.
    ids.erase(std::unique(ids.begin(), ids.end(), [](double a, double c) { return a == c; }),
              ids.end());
    // Collected apart because the value triples of later targets must still come before the first
    // shadowed list.
    shadowed_lists.insert(shadowed_lists.end(), {target, id, static_cast<double>(ids.size())});
    shadowed_lists.insert(shadowed_lists.end(), ids.begin(), ids.end());
    ++shadowed_count;
  }
  result[0] = static_cast<double>(order.size());
  result[1] = static_cast<double>(shadowed_count);
  result.insert(result.end(), shadowed_lists.begin(), shadowed_lists.end());
  return result;
}

}  // namespace vntcore::fx_compose
