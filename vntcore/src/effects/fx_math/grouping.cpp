/*
 * Places items into groups and turns the groups into phases, after an optional reordering along
 * the columns or diagonals of a near-square grid. The list functions sort and return an entry for
 * every item, while their single-item counterparts find one entry by counting, without building a
 * list. Both must give the same answers, so a change to the sort key, the grid width or the group
 * cap has to reach both. fx_index_groups and fx_group_of_index stand apart, with a caller-given
 * grid width and uncapped blocks of rounded-up size.
 */
#include "fx_math/grouping.hpp"

#include <algorithm>
#include <cmath>

#include "fx_math/numeric.hpp"

namespace vntcore::fx_math {
namespace {

// ceil(a / b) for a >= 0, b >= 1, with the inner sum saturating.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) noexcept {
  return fx_saturating_add(a, b - 1) / b;
}

// Grid fraction of an index for modes 1..3; the caller checks 2 <= width < count.
double grid_fraction(std::int64_t index, std::int64_t count, std::int64_t width,
                     std::int64_t mode) noexcept {
  const double rows = static_cast<double>(ceil_div(count, width));
  const double row = static_cast<double>(index / width);
  const double column = static_cast<double>(index % width);
  switch (mode) {
    case 1: return column / static_cast<double>(width - 1);
    case 2: return rows <= 1.0 ? 0.0 : row / (rows - 1.0);
    default: {
      // The largest row plus column of a full grid. Ten items at width 4 make 3 rows and d = 5, so
      // the last item, row 2 and column 1, gets 0.6; a partly filled last row stops short of 1.
      const double d = rows + static_cast<double>(width) - 2.0;
      return d > 0.0 ? (row + column) / d : 0.0;
    }
  }
}

__extension__ typedef __int128 Wide;

// The grid width of the column and diagonal arrangements.
std::int64_t grid_width(std::int64_t n) noexcept {
  return std::max<std::int64_t>(
      static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(n)))), 2);
}

// sum of min(x, r) for x = 1 .. top (0 when top < 1).
Wide capped_sum(Wide top, Wide r) noexcept {
  if (top <= 0) return 0;
  if (top <= r) return top * (top + 1) / 2;
  return r * (r + 1) / 2 + (top - r) * r;
}

// sum over columns c in [a, b) of clamp(d - c, 0, r): the items of those
// columns (r rows each) whose diagonal lies below d.
Wide below_diagonal(Wide a, Wide b, Wide d, Wide r) noexcept {
  if (b <= a) return 0;
  // Substituting x = d - c turns the columns into a run of x from d - b + 1 to d - a, whose sum is
  // the difference of two prefix sums.
  return capped_sum(d - a, r) - capped_sum(d - b, r);
}

// The number of groups the group-index list cuts n items into.
std::int64_t group_count_of(std::int64_t n, std::int64_t groups) noexcept {
  return std::min<std::int64_t>(std::max<std::int64_t>(std::min(n, groups), 1), 32);
}

}  // namespace

FxGroupArrangement fx_group_arrangement_from_name(std::string_view word) noexcept {
  if (word == "Columns") return FxGroupArrangement::Columns;
  if (word == "Diagonal") return FxGroupArrangement::Diagonal;
  return FxGroupArrangement::Plain;
}

// Returns the place of each item, not the item at each place. Five items in Columns use width 3,
// are visited as 0, 3, 1, 4, 2 and give 0, 2, 4, 1, 3.
std::vector<std::int64_t> fx_arrangement_order(std::int64_t n, FxGroupArrangement arrangement) {
  if (n < 1) return {};
  const auto count = static_cast<std::size_t>(n);
  std::vector<std::int64_t> position(count);
  if (arrangement == FxGroupArrangement::Plain || n == 1) {
    for (std::size_t i = 0; i < count; ++i) position[i] = static_cast<std::int64_t>(i);
    return position;
  }
  const std::int64_t w = grid_width(n);
  const bool diagonal = arrangement == FxGroupArrangement::Diagonal;
  auto key = [&](std::int64_t i) { return diagonal ? i / w + i % w : i % w; };
  std::vector<std::int64_t> items(count);
  for (std::size_t i = 0; i < count; ++i) items[i] = static_cast<std::int64_t>(i);
  std::sort(items.begin(), items.end(), [&](std::int64_t a, std::int64_t b) {
    const std::int64_t ka = key(a), kb = key(b);
    // The index breaks ties, since std::sort does not keep equal keys in order and the counting
    // version assumes this order.
    return ka < kb || (ka == kb && a < b);
  });
  for (std::size_t p = 0; p < count; ++p)
    position[static_cast<std::size_t>(items[p])] = static_cast<std::int64_t>(p);
  return position;
}

std::vector<std::int64_t> fx_group_indices(std::int64_t n, std::int64_t groups,
                                           FxGroupArrangement arrangement) {
  if (n < 1) return {};
  std::vector<std::int64_t> index = fx_arrangement_order(n, arrangement);
  const std::int64_t g = group_count_of(n, groups);
  // Cuts the places into g nearly equal runs: with n = 5 and g = 2, places 0 to 4 give 0, 0, 0, 1,
  // 1.
  for (std::int64_t& v : index) v = std::min((g * v) / n, g - 1);
  return index;
}

std::vector<double> fx_group_phases(std::int64_t n, std::int64_t groups,
                                    FxGroupArrangement arrangement) {
  if (n < 1) return {};
  const auto count = static_cast<std::size_t>(n);
  std::vector<double> phase(count, 0.0);
  if (groups < 2 || n == 1) {
    if (n > 1)
      for (std::size_t i = 0; i < count; ++i)
        phase[i] = static_cast<double>(i) / static_cast<double>(n - 1);
    return phase;
  }
  const std::vector<std::int64_t> index = fx_group_indices(n, groups, arrangement);
  const std::int64_t m = *std::max_element(index.begin(), index.end());
  if (m >= 1)
    for (std::size_t i = 0; i < count; ++i)
      phase[i] = static_cast<double>(index[i]) / static_cast<double>(m);
  return phase;
}

std::int64_t fx_arrangement_position(std::int64_t n, FxGroupArrangement arrangement,
                                     std::int64_t i) noexcept {
  if (arrangement == FxGroupArrangement::Plain || n <= 1) return i;
  // Items are ordered by (key, index); the place of i is the number of items
  // that come before it.
  const std::int64_t w = grid_width(n);
  const std::int64_t q = n / w, rem = n % w;
  const std::int64_t row = i / w, column = i % w;
  // Earlier columns hold q items each, plus one more in each of the first rem. For n = 5, item 4
  // gives 1 + 1 + 1 = 3, as the sorted list does.
  if (arrangement == FxGroupArrangement::Columns) return column * q + std::min(column, rem) + row;
  const std::int64_t d = row + column;
  const Wide before = below_diagonal(0, rem, d, Wide{q} + 1) + below_diagonal(rem, w, d, q);
  // Within one diagonal the lower index has the lower row, so the row, less the first row that
  // diagonal touches, is the rank there.
  return static_cast<std::int64_t>(before) + row - std::max<std::int64_t>(0, d - (w - 1));
}

std::int64_t fx_group_index_at(std::int64_t n, std::int64_t groups, FxGroupArrangement arrangement,
                               std::int64_t i) noexcept {
  const std::int64_t g = group_count_of(n, groups);
  const Wide v = fx_arrangement_position(n, arrangement, i);
  // The 128-bit product cannot overflow for large n; n must be at least 1, as it divides.
  return std::min(static_cast<std::int64_t>(Wide{g} * v / n), g - 1);
}

double fx_group_phase_at(std::int64_t n, std::int64_t groups, FxGroupArrangement arrangement,
                         std::int64_t i) noexcept {
  if (groups < 2 || n == 1)
    return n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
  // The largest index belongs to the last place, n - 1.
  const std::int64_t g = group_count_of(n, groups);
  const std::int64_t m = std::min(static_cast<std::int64_t>(Wide{g} * (n - 1) / n), g - 1);
  if (m < 1) return 0.0;
  return static_cast<double>(fx_group_index_at(n, groups, arrangement, i)) / static_cast<double>(m);
}

FxIndexGroup fx_group_of_index(std::int64_t index, std::int64_t count,
                               std::int64_t groups) noexcept {
  if (count < 1 || groups < 2) return {0, count};
  // Rounding up leaves the shortfall to the end: 10 items in 3 groups give sizes 4, 4 and 2.
  const std::int64_t size = ceil_div(count, groups);
  const std::int64_t q = index / size;
  const std::int64_t group = std::min(q, groups - 1);
  if (q < groups - 1) return {group, size};
  return {group, count - size * group};
}

double fx_index_groups(std::int64_t index, std::int64_t count, std::int64_t width,
                       std::int64_t mode, std::int64_t groups) noexcept {
  // A valid grid mode wins over groups; the width test also keeps the helper's width - 1 above 0.
  if (mode >= 1 && mode <= 3 && width >= 2 && width < count)
    return grid_fraction(index, count, width, mode);
  std::int64_t position = index;
  std::int64_t span = count;
  if (groups >= 2) {
    const FxIndexGroup g = fx_group_of_index(index, count, groups);
    position = g.group;
    span = g.size;
  }
  return span <= 1 ? 0.0 : static_cast<double>(position) / static_cast<double>(span - 1);
}

}  // namespace vntcore::fx_math
