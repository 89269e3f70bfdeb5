// How a generator lays its sources out once at compile time: groups and
// cells, places in the spread, random and spatial phase offsets, timing
// windows, mover-world entries, places along a gradient, and the colour
// tracks of a colour cycle.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fx_generator/fx_fields.hpp"
#include "fx_generator/fx_generator.hpp"
#include "fx_math/grouping.hpp"
#include "json/json.hpp"

namespace vntcore::fx_generator {

// Dense ranks of the sources' group numbers ("manualGroups": id -> integer);
// a source without a number falls into the group after the largest one.
FxManualGroups fx_manual_group_ranks(const json::JsonObject& members,
                                     std::span<const std::string> ids);

// id -> number, for the members that read as one.
FxNameMap<double> fx_spatial_offsets_read(const json::JsonObject& members);
// id -> timing window, for the members that read as two numbers or more.
FxNameMap<FxCellTiming> fx_cell_timings_read(const json::JsonObject& members);
// id -> (x, y), for the members that read as two numbers or more.
FxPlanPoints fx_plan_points_read(const json::JsonObject& members);

// The index of each source's first usable mover-world fixture of its id.
std::vector<std::optional<std::uint64_t>> fx_mover_entries_match(std::span<const std::string> ids,
                                                                 const FxMoverWorld* world);

// The colour tracks of a colour cycle for a "colorModel" word ("Auto" or
// absent: RGB, HSB and xy) over a palette.
std::vector<FxColorTrack> fx_color_tracks_build(std::optional<std::string_view> model,
                                                const FxPalette& palette);

// Everything the per-source lists are made from.
struct FxLayoutInputs {
  const FxManualGroups* manual = nullptr;  // none without manual groups
  std::optional<fx_math::FxGroupArrangement> arrangement;
  std::int64_t grouping = 1;     // g, at least 1
  std::int64_t group_count = 1;  // k, at least 1
  double phase_random = 0.0;
  const FxNameMap<double>* spatial = nullptr;
  const FxNameMap<FxCellTiming>* timings = nullptr;
};

// Fills the per-source lists, group_index, group_count, phase_groups and
// cell_count of `g` from its source ids and seed. Returns the group phase
// list (manual or arranged), when there is one.
std::optional<std::vector<double>> fx_source_layout(FxGenerator& g, const FxLayoutInputs& in);

// Places along a looping gradient: the plan positions when there are any,
// else by manual group, arranged group, source or cell.
std::optional<std::vector<double>> fx_gradient_source_positions(
    std::optional<std::vector<double>> computed, const FxGradientSelection* gradient,
    const FxManualGroups* manual, std::int64_t n, std::int64_t g, std::int64_t k,
    std::optional<fx_math::FxGroupArrangement> arrangement);

}  // namespace vntcore::fx_generator
