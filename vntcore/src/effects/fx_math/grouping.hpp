// Grouping and arrangement of a selection: the items are laid out in an
// arrangement (given order, by columns of a square grid, or along its
// diagonals), cut into groups, and given phase fractions from their group or
// place.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vntcore::fx_math {

// u8 codes: 0 the given order, 1 "Columns", 2 "Diagonal".
enum class FxGroupArrangement : std::uint8_t { Plain, Columns, Diagonal };

// A group number and the number of members in that group.
struct FxIndexGroup {
  std::int64_t group = 0;
  std::int64_t size = 0;
};

// "Columns" 1, "Diagonal" 2, any other word 0 (case-sensitive).
FxGroupArrangement fx_group_arrangement_from_name(std::string_view word) noexcept;

// position[i] = place of item i in the arrangement (0 first); empty for n < 1.
std::vector<std::int64_t> fx_arrangement_order(std::int64_t n, FxGroupArrangement arrangement);

// Group index of each of n items (at most 32 groups); empty for n < 1.
std::vector<std::int64_t> fx_group_indices(std::int64_t n, std::int64_t groups,
                                           FxGroupArrangement arrangement);

// Phase in [0, 1] of each of n items; empty for n < 1.
std::vector<double> fx_group_phases(std::int64_t n, std::int64_t groups,
                                    FxGroupArrangement arrangement);

// Single elements of the three lists above, computed without building them:
// the place of item i (0 <= i < n) in the arrangement, its group index and
// its phase. Each equals the list's element i.
std::int64_t fx_arrangement_position(std::int64_t n, FxGroupArrangement arrangement,
                                     std::int64_t i) noexcept;
std::int64_t fx_group_index_at(std::int64_t n, std::int64_t groups, FxGroupArrangement arrangement,
                               std::int64_t i) noexcept;
double fx_group_phase_at(std::int64_t n, std::int64_t groups, FxGroupArrangement arrangement,
                         std::int64_t i) noexcept;

// The group of an index among count members cut into groups of
// ceil(count / groups); the last group takes the rest.
FxIndexGroup fx_group_of_index(std::int64_t index, std::int64_t count,
                               std::int64_t groups) noexcept;

// Position fraction of an index: by grid column, row or diagonal (mode 1, 2,
// 3, with 2 <= width < count), else by group or place.
double fx_index_groups(std::int64_t index, std::int64_t count, std::int64_t width,
                       std::int64_t mode, std::int64_t groups) noexcept;

}  // namespace vntcore::fx_math
