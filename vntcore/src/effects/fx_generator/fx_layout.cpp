/*
 * Turns the JSON maps of a generator and its source ids into lists indexed by source. The readers
 * build name maps and drop members that don't fit; the layout step then looks each source up in
 * them and fills the generator's cells, groups, spread and phase offsets. Gradient places are
 * worked out separately, with their own order of precedence. Lists made from the ids must keep the
 * ids' order and length, because they are indexed together.
 */
#include "fx_generator/fx_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fx_math/numeric.hpp"
#include "fx_math/random.hpp"

namespace vntcore::fx_generator {

using json::JsonValue;

// Example: numbers a=5 and b=9 with ids a, b, c give c the fallback 10, and the ranks are 0, 1, 2
// with a group count of 3.
FxManualGroups fx_manual_group_ranks(const json::JsonObject& members,
                                     std::span<const std::string> ids) {
  FxNameMap<std::int64_t> numbers;
  // Members that aren't integers are skipped, so their sources use the fallback; a repeated key
  // keeps its last number.
  for (const json::JsonMember& m : members)
    if (const auto v = json_integral_i64(m.value)) numbers[m.key] = *v;
  std::int64_t fallback = 0;
  if (!numbers.empty()) {
    std::int64_t largest = std::numeric_limits<std::int64_t>::min();
    // The maximum covers the whole map, including names that aren't among the ids. Ranking closes
    // any gap this leaves.
    for (const auto& [key, v] : numbers) largest = std::max(largest, v);
    // At the top of the integer range adding one would overflow, so unnumbered sources join the
    // largest group instead.
    fallback = largest == std::numeric_limits<std::int64_t>::max() ? largest : largest + 1;
  }
  std::vector<std::int64_t> of;
  of.reserve(ids.size());
  for (const std::string& id : ids) {
    const auto it = numbers.find(std::string_view(id));
    of.push_back(it != numbers.end() ? it->second : fallback);
  }
  // Sorting and removing duplicates makes the position found by the binary search below the dense
  // rank of a number.
  std::vector<std::int64_t> distinct = of;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  FxManualGroups groups;
  groups.group_count = static_cast<std::int64_t>(distinct.size());
  groups.group_of.reserve(of.size());
  for (std::int64_t v : of)
    groups.group_of.push_back(std::lower_bound(distinct.begin(), distinct.end(), v) -
                              distinct.begin());
  return groups;
}

FxNameMap<double> fx_spatial_offsets_read(const json::JsonObject& members) {
  FxNameMap<double> out;
  for (const json::JsonMember& m : members)
    if (const auto v = json_number_as_f64(m.value)) out[m.key] = *v;
  return out;
}

// A start outside 0 to 1, with 1 itself excluded, becomes 0 and isn't wrapped: 1.25 gives 0, not
// 0.25. A finite length is clamped to 0.1 to 4, and any other becomes 1.
FxNameMap<FxCellTiming> fx_cell_timings_read(const json::JsonObject& members) {
  FxNameMap<FxCellTiming> out;
  for (const json::JsonMember& m : members) {
    const auto n = json_array_as_f64_list(m.value);
    if (!n || n->size() < 2) continue;
    double start = (*n)[0];
    if (!std::isfinite(start) || start < 0.0 || start >= 1.0) start = 0.0;
    const double length = std::isfinite((*n)[1]) ? fx_math::fx_clamp((*n)[1], 0.1, 4.0) : 1.0;
    out[m.key] = FxCellTiming{start, length};
  }
  return out;
}

// Coordinates aren't checked for being finite here, so code that uses the points has to cope with
// that.
FxPlanPoints fx_plan_points_read(const json::JsonObject& members) {
  FxPlanPoints out;
  for (const json::JsonMember& m : members) {
    const auto n = json_array_as_f64_list(m.value);
    if (n && n->size() >= 2) out[m.key] = {(*n)[0], (*n)[1]};
  }
  return out;
}

// The result always has one entry per id, empty where nothing matched or there is no world.
std::vector<std::optional<std::uint64_t>> fx_mover_entries_match(std::span<const std::string> ids,
                                                                 const FxMoverWorld* world) {
  std::vector<std::optional<std::uint64_t>> out(ids.size());
  if (world == nullptr || world->fixtures.empty()) return out;
  // A fixture counts only if its numbers are finite and both its pan and tilt ranges have a width
  // above zero.
  const auto usable = [](const FxMoverFixture& f) {
    for (double v : {f.heading, f.tilt_offset, f.pan_zero, f.tilt_zero, f.pan_min, f.pan_max,
                     f.tilt_min, f.tilt_max, f.rank})
      if (!std::isfinite(v)) return false;
    return f.pan_min < f.pan_max && f.tilt_min < f.tilt_max;
  };
  // The first usable fixture of each id, found once.
  FxNameMap<std::uint64_t> first;
  // emplace keeps the entry already there, so a later duplicate id can't replace an earlier one.
  // An unusable fixture is never entered and so doesn't block a usable one after it.
  for (std::size_t j = 0; j < world->fixtures.size(); ++j)
    if (usable(world->fixtures[j])) first.emplace(world->fixtures[j].id, j);
  for (std::size_t s = 0; s < ids.size(); ++s)
    if (const auto it = first.find(std::string_view(ids[s])); it != first.end())
      out[s] = it->second;
  return out;
}

// Colours are placed at j / size, so three sit at 0, 1/3 and 2/3 and the end of the cycle is left
// for the way back to the first. An empty palette never reaches the division.
std::vector<FxColorTrack> fx_color_tracks_build(std::optional<std::string_view> model,
                                                const FxPalette& palette) {
  std::vector<std::string_view> words;
  const std::string_view word = model.value_or("Auto");
  if (word == "Auto")
    words = {"RGB", "HSB", "xy"};
  else
    words = {word};
  std::vector<FxGradientStop> stops;
  stops.reserve(palette.size());
  const auto c = static_cast<double>(palette.size());
  for (std::size_t j = 0; j < palette.size(); ++j)
    stops.push_back(
        FxGradientStop{static_cast<double>(j) / c, palette[j].r, palette[j].g, palette[j].b, 1.0});
  std::vector<FxColorTrack> tracks;
  tracks.reserve(words.size());
  for (std::string_view w : words) {
    FxColorTrack t;
    t.model = std::string(w);
    t.stops = fx_gradient_stops_normalize(stops, 0, "black");
    // RGB and any unknown word get path 0, but the track keeps the word itself as its model.
    t.path = w == "xy"                        ? 3
             : w == "HSB"                     ? 1
             : w == "HSBLong"                 ? 2
             : (w == "OKLab" || w == "oklab") ? 4
                                              : 0;
    tracks.push_back(std::move(t));
  }
  return tracks;
}

// The source ids and the seed must be set before this runs. Manual groups, when given, must come
// from the same ids, since they are indexed by source. They take precedence over an arrangement
// for both the spread and the groups.
std::optional<std::vector<double>> fx_source_layout(FxGenerator& g, const FxLayoutInputs& in) {
  const std::size_t count = g.source_count();
  const auto n = static_cast<std::int64_t>(count);
  const std::int64_t grouping = std::max<std::int64_t>(in.grouping, 1);
  const std::int64_t k = std::max<std::int64_t>(in.group_count, 1);
  // Rounds up so that a partly filled last cell counts: 10 sources in fours make 3 cells. No
  // sources still give one cell.
  std::int64_t cells =
      fx_math::fx_saturating_i64(std::ceil(static_cast<double>(n) / static_cast<double>(grouping)));
  if (cells < 2) cells = 1;
  g.cell_count = cells;

  std::optional<std::vector<double>> phases;
  if (in.manual != nullptr)
    phases = fx_manual_group_positions(*in.manual);
  else if (in.arrangement)
    phases = fx_math::fx_group_phases(n, k, *in.arrangement);

  g.source_cell.resize(count);
  g.cell_leader.resize(count);
  g.spread_fraction.resize(count);
  g.source_group.resize(count);
  g.random_phase.resize(count);
  g.spatial_offset.resize(count);
  // Resizing gives new entries their default timing, which is what a source without a timing
  // window keeps.
  g.cell_timing.resize(count);
  for (std::size_t s = 0; s < count; ++s) {
    const auto i = static_cast<std::int64_t>(s);
    const std::int64_t cell = i / grouping;
    g.source_cell[s] = cell;
    // cell * grouping <= i, so no overflow.
    g.cell_leader[s] = std::min(cell * grouping, n - 1);
    double fraction = 0.0;
    // Without manual groups, an arrangement shapes the spread only when sources aren't grouped
    // into cells. Otherwise the spread runs evenly from 0 to 1 with both ends included: five
    // sources get 0, 0.25, 0.5, 0.75, 1, and three cells get 0, 0.5, 1.
    if (in.manual != nullptr) {
      fraction = (*phases)[s];
    } else if (grouping < 2) {
      if (phases && s < phases->size())
        fraction = (*phases)[s];
      else if (n >= 2)
        fraction = static_cast<double>(i) / static_cast<double>(n - 1);
    } else if (cells >= 2) {
      fraction = static_cast<double>(cell) / static_cast<double>(cells - 1);
    }
    g.spread_fraction[s] = fraction;
    g.source_group[s] = in.manual != nullptr ? in.manual->group_of[s] : cell;
    // The random draw is keyed by the cell leader's id, so the sources of one cell shift together.
    // It is centred by taking off 0.5: a draw of 0.75 with phase_random 0.2 shifts by 0.05.
    const std::string& leader = g.source_ids[static_cast<std::size_t>(g.cell_leader[s])];
    g.random_phase[s] =
        (fx_math::fx_random_unit(g.seed, leader, "phaseRandom", 0) - 0.5) * in.phase_random;
    const std::string_view id = g.source_ids[s];
    if (in.spatial != nullptr) {
      const auto it = in.spatial->find(id);
      g.spatial_offset[s] = it != in.spatial->end() ? it->second : 0.0;
    }
    if (in.timings != nullptr) {
      const auto it = in.timings->find(id);
      if (it != in.timings->end()) g.cell_timing[s] = it->second;
    }
  }

  // Group indices and phase groups can differ in scale: an arrangement sets the groups from its
  // own layout, while phase_groups stays at the number of cells.
  if (in.manual != nullptr) {
    g.group_index = in.manual->group_of;
    g.group_count = in.manual->group_count;
    g.phase_groups = in.manual->group_count;
  } else if (const auto arranged =
                 in.arrangement ? fx_group_layout_build(k, n, *in.arrangement) : std::nullopt) {
    g.group_index = arranged->group_index;
    g.group_count = arranged->groups_used;
    g.phase_groups = cells;
  } else {
    g.group_index = g.source_cell;
    g.group_count = cells;
    g.phase_groups = cells;
  }
  return phases;
}

// Divides by the count rather than the count less one, because the end of a loop meets its start:
// four sources get 0, 0.25, 0.5, 0.75, and a source at 1 would repeat the first colour.
std::optional<std::vector<double>> fx_gradient_source_positions(
    std::optional<std::vector<double>> computed, const FxGradientSelection* gradient,
    const FxManualGroups* manual, std::int64_t n, std::int64_t g, std::int64_t k,
    std::optional<fx_math::FxGroupArrangement> arrangement) {
  if (computed) return computed;
  // Computed places are passed on for any wrap, but the fallbacks below apply only to loops.
  if (gradient == nullptr || gradient->wrap != kFxGradientLoop) return std::nullopt;
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
  std::vector<double> out(count, 0.0);
  if (manual != nullptr) {
    if (manual->group_count > 1)
      for (std::size_t i = 0; i < count; ++i)
        out[i] =
            static_cast<double>(manual->group_of[i]) / static_cast<double>(manual->group_count);
    return out;
  }
  if (g < 2) {
    if (!arrangement || n == 1 || k < 2) {
      for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<double>(i) / static_cast<double>(n);
      return out;
    }
    const std::vector<std::int64_t> q = fx_math::fx_group_indices(n, k, *arrangement);
    // Uses the highest index in use plus one as the divisor, so indices 0, 1, 2 become 0, 1/3,
    // 2/3. If each index is 0, the places stay 0.
    const std::int64_t largest = q.empty() ? 0 : *std::max_element(q.begin(), q.end());
    if (largest > 0)
      for (std::size_t i = 0; i < count && i < q.size(); ++i)
        out[i] = static_cast<double>(q[i]) / static_cast<double>(largest + 1);
    return out;
  }
  const std::int64_t cells = std::max<std::int64_t>(
      fx_math::fx_saturating_i64(std::ceil(static_cast<double>(n) / static_cast<double>(g))), 1);
  // Sources of one cell share a place: six sources in pairs get 0, 0, 1/3, 1/3, 2/3, 2/3.
  if (cells >= 2)
    for (std::size_t i = 0; i < count; ++i)
      out[i] = static_cast<double>(static_cast<std::int64_t>(i) / g) / static_cast<double>(cells);
  return out;
}

}  // namespace vntcore::fx_generator
