#include "compo/compo_frame.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "compo/compo_columns.hpp"
#include "compo/compo_fixture.hpp"
#include "compo/compo_placement.hpp"
#include "ffi_guard/fault.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::compo {
namespace {

constexpr VntCoreError kLength = VntCoreError::Length;
constexpr VntCoreError kRange = VntCoreError::Range;

// Walks section j (0-17) into its index table, keeping the records' places.
Result<void> fill_table(std::size_t j, std::span<const std::uint8_t> s, FrameIndexCache& cache,
                        std::size_t fixtures) {
  std::vector<std::uint32_t>& table = cache.tables[j];
  std::vector<RecordPlace>& layout = cache.layouts[j];
  cache.layout_valid[j] = false;
  if (cache.section_flags[j]) std::fill(table.begin(), table.end(), kNoRecord);
  if (s.empty()) return {};
  std::uint32_t n = 0;
  if (!section_count(s, n)) return kLength;
  // The walk records the layout in the space the layout already has; a
  // larger section grows it once, with a second walk, so frames of a size
  // seen before allocate nothing.
  const bool record = layout.capacity() >= n;
  layout.clear();
  std::uint64_t p = 4;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!fits(s, p, 4)) return kLength;
    const std::uint32_t fixture = record_fixture(s, p);
    if (fixture >= fixtures) return kRange;
    table[fixture] = static_cast<std::uint32_t>(record_offset(p));
    std::uint64_t len = 0;
    if (!record_length(j, s, p, len) || len > s.size() - p) return kLength;
    if (record)
      layout.push_back({fixture, static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(len)});
    p += len;
  }
  if (!record) {
    layout.reserve(n);  // at most one record per 8 bytes of the section
    p = 4;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint64_t len = 0;
      (void)record_length(j, s, p, len);
      layout.push_back(
          {record_fixture(s, p), static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(len)});
      p += len;
    }
  }
  cache.layout_valid[j] = true;
  cache.layout_bytes[j] = s.size();
  return {};
}

// True when section j of this frame may still hold the records of the walk
// that filled table j: same size, same record count. The records themselves
// are then compared by records_match.
bool layout_candidate(std::size_t j, std::span<const std::uint8_t> s,
                      const FrameIndexCache& cache) {
  if (!cache.layout_valid[j] || s.empty() || s.size() != cache.layout_bytes[j]) return false;
  std::uint32_t n = 0;
  return section_count(s, n) && n == cache.layouts[j].size();
}

// True when the `count` records of the kept layout from `r` are at the same
// places with the same fixture and length in section J (a sparse section
// stands for 0-7, a word section for 11-16) of this frame. The length rule
// is chosen once per piece, not per record.
template <std::size_t J>
bool records_match(std::span<const std::uint8_t> s, const RecordPlace* r, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    std::uint64_t len = 0;
    if (record_fixture(s, r[k].offset) != r[k].fixture || !record_length(J, s, r[k].offset, len) ||
        len != r[k].length)
      return false;
  }
  return true;
}

// Records [b, e) of the kept layout of section j.
bool records_match(std::size_t j, std::span<const std::uint8_t> s, const FrameIndexCache& cache,
                   std::size_t b, std::size_t e) {
  const RecordPlace* r = cache.layouts[j].data() + b;
  const std::size_t count = e - b;
  if (j <= kSecFull) return records_match<kSecBase>(s, r, count);
  switch (j) {
    case kSecSelection:
      return records_match<kSecSelection>(s, r, count);
    case kSecIntents:
      return records_match<kSecIntents>(s, r, count);
    case kSecModulation:
      return records_match<kSecModulation>(s, r, count);
    case kSecOverride:
      return records_match<kSecOverride>(s, r, count);
    default:
      return records_match<kSecRawFirst>(s, r, count);
  }
}

// Which of sections 0-17 hold exactly the records of the walk that filled
// their table, so the table is already this frame's. The records of all
// candidate sections are compared as one range, split over the pool when it
// is large: the workers wake here, at the start of the frame, and are ready
// when the work groups start.
std::array<bool, kFixtureSections> kept_layouts(const FrameView& view,
                                                const FrameIndexCache& cache, bool use_pool) {
  std::array<bool, kFixtureSections> kept{};
  // Record k of the joined range is record k - first[j] of section j.
  std::array<std::size_t, kFixtureSections + 1> first{};
  for (std::size_t j = 0; j < kFixtureSections; ++j) {
    kept[j] = layout_candidate(j, view.sections[j], cache);
    first[j + 1] = first[j] + (kept[j] ? cache.layouts[j].size() : 0);
  }
  const std::size_t total = first[kFixtureSections];
  std::array<std::atomic<bool>, kFixtureSections> differs{};
  auto check = [&](std::size_t b, std::size_t e) {
    std::size_t j = static_cast<std::size_t>(
        std::upper_bound(first.begin(), first.end(), b) - first.begin() - 1);
    while (b < e) {
      const std::size_t stop = std::min(e, first[j + 1]);
      if (b < stop && !differs[j].load(std::memory_order_relaxed) &&
          !records_match(j, view.sections[j], cache, b - first[j], stop - first[j]))
        differs[j].store(true, std::memory_order_relaxed);
      b = stop;
      ++j;
    }
  };
  constexpr std::size_t kPiece = 4096;
  if (!use_pool || total < 2 * kPiece)
    check(0, total);
  else
    parallel::pool_split_range(total, kPiece, check);
  for (std::size_t j = 0; j < kFixtureSections; ++j) kept[j] = kept[j] && !differs[j].load();
  return kept;
}

std::span<std::uint8_t> universe_slice(std::span<std::uint8_t> output,
                                       std::uint32_t universe_index) {
  if (static_cast<std::uint64_t>(universe_index + 1) * kUniverseBytes > output.size())
    ::vntcore::fault("universe index out of range");
  return output.subspan(static_cast<std::size_t>(universe_index) * kUniverseBytes, kUniverseBytes);
}

// The group universe that slice position `s` of a fixture names.
std::uint32_t group_universe(const ComposeRig& rig, const WorkGroup& group, const RigFixture& fx,
                             std::uint32_t s) {
  if (s >= fx.slice_positions.count ||
      fx.slice_positions.start + static_cast<std::uint64_t>(s) >= rig.slice_positions.size())
    ::vntcore::fault("slice position out of range");
  const std::uint32_t pos = rig.slice_positions[fx.slice_positions.start + s];
  if (pos >= group.universes.size()) ::vntcore::fault("group universe out of range");
  return group.universes[pos];
}

void compose_work_group(const ComposeRig& rig, const WorkGroup& group,
                        std::span<std::uint8_t> output, const ComposeColumns& columns,
                        ComposeScratch& scratch) {
  const std::vector<std::uint32_t>& order = group.compose_order;
  const std::size_t count = order.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t index = order[k];
    // The fixture records are large and a group's fixtures need not be
    // neighbours: fetch a few ahead while this one is composed.
    if (k + 4 < count && order[k + 4] < rig.fixtures.size()) {
      const auto* ahead = reinterpret_cast<const char*>(&rig.fixtures[order[k + 4]]);
      for (std::size_t line = 0; line < sizeof(RigFixture); line += 64)
        __builtin_prefetch(ahead + line);
    }
    const RigFixture& fx = rig.fixtures.at(index);
    const bool spans = (fx.fixture_flags & kFixtureSpans) != 0;
    if (columns.states[index] & 0x04) continue;
    if (!spans) {
      compose_fixture(rig, index, columns.states[index],
                      universe_slice(output, group_universe(rig, group, fx, 0)), columns, scratch);
      continue;
    }
    const std::uint64_t start = fx.start_address;
    const std::uint64_t end = start + fx.footprint - 1;  // one past the last 0-based position
    const auto e = static_cast<std::size_t>(
        ((start + std::max<std::uint32_t>(fx.footprint, 1) - 2) & ~std::uint64_t{511}) + 512);
    scratch.span_bytes.assign(e, 0);
    compose_fixture(rig, index, columns.states[index], scratch.span_bytes, columns, scratch);
    for (std::uint64_t u = start - 1; u < end;) {
      const auto s = static_cast<std::uint32_t>(u / 512);
      const std::uint64_t stop = std::min<std::uint64_t>((u & ~511ull) + 512, end);
      std::span<std::uint8_t> slice = universe_slice(output, group_universe(rig, group, fx, s));
      std::copy(scratch.span_bytes.begin() + static_cast<std::ptrdiff_t>(u),
                scratch.span_bytes.begin() + static_cast<std::ptrdiff_t>(stop),
                slice.begin() + (u % 512));
      u = stop;
    }
  }
  for (std::uint32_t pi : group.placements) {
    const PlanPlacement& placement = rig.placements.at(pi);
    for (std::uint32_t ui : group.universes) {
      if (rig.universe_list.at(ui) != placement.universe) continue;
      compose_plan_placement(rig, placement, universe_slice(output, ui), columns, scratch);
      break;
    }
  }
}

// The 18 index tables of the frame: a section that kept its layout keeps its
// table, the others are walked (one task per table on the pool).
Result<void> index_tables(const FrameView& view, FrameIndexCache& cache, std::size_t fixtures,
                          bool use_pool) {
  const auto& sections = view.sections;
  if (cache.tables.size() != kFixtureSections || cache.tables[0].size() != fixtures) {
    cache.tables = frame_index_tables_new(fixtures);
    cache.section_flags = {};
    cache.layout_valid = {};
  }
  const std::array<bool, kFixtureSections> kept = kept_layouts(view, cache, use_pool);
  // Nothing to walk when every table is kept or stays empty and unrecorded.
  bool all_kept = true;
  for (std::size_t j = 0; j < kFixtureSections; ++j)
    all_kept = all_kept && (kept[j] || (sections[j].empty() && !cache.section_flags[j] &&
                                        !cache.layout_valid[j]));
  // One status per table; a parallel fill runs one task per table and, like
  // the serial one, reports the first failing table.
  std::array<VntCoreError, kFixtureSections> status{};
  std::array<bool, kFixtureSections> failed{};
  auto fill = [&](std::size_t j) {
    if (kept[j]) return true;
    auto r = fill_table(j, sections[j], cache, fixtures);
    if (!r) {
      failed[j] = true;
      status[j] = r.error();
    }
    return r.ok();
  };
  if (all_kept) {
    // The tables stand.
  } else if (use_pool) {
    parallel::pool_for_each_index(kFixtureSections, [&](std::size_t j) { (void)fill(j); });
  } else {
    for (std::size_t j = 0; j < kFixtureSections; ++j)
      if (!fill(j)) break;
  }
  for (std::size_t j = 0; j < kFixtureSections; ++j) {
    if (!failed[j]) continue;
    // Tables this frame wrote into are cleared before the next frame reads them.
    for (std::size_t i = 0; i < kFixtureSections; ++i)
      cache.section_flags[i] = cache.section_flags[i] || !sections[i].empty();
    return status[j];
  }
  for (std::size_t j = 0; j < kFixtureSections; ++j) cache.section_flags[j] = !sections[j].empty();
  return {};
}

// The per-universe table: for each universe row (row U = the extra buffer)
// the entry offsets of sections 18, 19 and 20.
Result<void> universe_entries(const ComposeRig& rig, const FrameView& view,
                              FrameIndexCache& cache) {
  const std::size_t universes = rig.universe_count();
  cache.universe_table.assign(3 * (universes + 1), kNoRecord);
  for (std::size_t k = 0; k < 3; ++k) {
    std::span<const std::uint8_t> s = view.sections[kSecUniverseValues + k];
    if (s.empty()) continue;
    std::uint32_t n = 0;
    if (!section_count(s, n)) return kLength;
    std::uint64_t p = 4;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t universe = 0;
      std::uint64_t len = 0;
      if (!universe_entry(s, p, universe, len)) return kLength;
      const std::uint32_t slot =
          universe == 0 ? static_cast<std::uint32_t>(universes) : rig.universe_index(universe);
      if (slot != kNone)
        cache.universe_table[3 * slot + k] = static_cast<std::uint32_t>(record_offset(p));
      p += len;
    }
  }
  return {};
}

ComposeColumns columns_of(const FrameView& view, const FrameIndexCache& cache) {
  ComposeColumns columns;
  columns.states = view.states;
  columns.sections = view.sections;
  columns.tables = &cache.tables;
  columns.universe_table = cache.universe_table;
  columns.flags = view.flags;
  columns.master = view.master;
  for (std::size_t j = 0; j < kFixtureSections; ++j) columns.present[j] = !view.sections[j].empty();
  return columns;
}

// The work groups, each clearing and writing its own universes (on the pool
// when `use_pool`). True when the groups also ran the universe passes.
bool compose_groups(ComposeRig& rig, std::span<std::uint8_t> output, const ComposeColumns& columns,
                    bool has_extra, bool use_pool) {
  const std::size_t groups = rig.work_groups.size();
  // Every universe of a built rig is in exactly one work group.
  std::size_t grouped = 0;
  for (const WorkGroup& g : rig.work_groups) grouped += g.universes.size();
  const bool grouped_clear = grouped == rig.universe_count();
  // With an extra buffer the universe passes wait for it: a one-universe rig
  // copies its universe into it before the passes.
  const bool grouped_passes = grouped_clear && !has_extra;
  // Each group clears its own universes; otherwise they are cleared here.
  if (!grouped_clear) std::fill(output.begin(), output.end(), std::uint8_t{0});
  auto walk = [&](std::size_t b, std::size_t e) {
    for (std::size_t g = b; g < e; ++g) {
      ScratchBorrow scratch(rig.scratches[g]);
      const WorkGroup& group = rig.work_groups[g];
      if (grouped_clear)
        for (std::uint32_t u : group.universes) {
          const std::span<std::uint8_t> slice = universe_slice(output, u);
          std::fill(slice.begin(), slice.end(), std::uint8_t{0});
        }
      compose_work_group(rig, group, output, columns, scratch.get());
      // The group's universes are complete once its fixtures are, so their
      // universe passes run here, on the same worker.
      if (grouped_passes)
        for (std::uint32_t u : group.universes)
          compose_universe_pass(rig, u, universe_slice(output, u), columns, scratch.get());
    }
  };
  if (use_pool)
    parallel::pool_split_range(groups, 1, walk);
  else
    walk(0, groups);
  return grouped_passes;
}

// The extra buffer: a copy of a one-universe rig's output, else every
// fixture and placement composed into it; then its universe pass.
void compose_extra(ComposeRig& rig, std::span<const std::uint8_t> output,
                   std::span<std::uint8_t> extra, const ComposeColumns& columns,
                   ComposeScratch& scratch) {
  const std::size_t universes = rig.universe_count();
  if (universes == 1) {
    std::copy(output.begin(), output.end(), extra.begin());
  } else {
    std::fill(extra.begin(), extra.end(), std::uint8_t{0});
    const std::size_t fixtures = rig.fixtures.size();
    for (std::uint32_t i = 0; i < fixtures; ++i)
      if ((columns.states[i] & 0x04) == 0)
        compose_fixture(rig, i, columns.states[i], extra, columns, scratch);
    for (const PlanPlacement& p : rig.placements)
      compose_plan_placement(rig, p, extra, columns, scratch);
  }
  compose_universe_pass(rig, universes, extra, columns, scratch);
}

}  // namespace

ScratchBorrow::ScratchBorrow(ComposeScratch& s) : s_(s) {
  if (s_.borrowed) ::vntcore::fault("compose scratch borrowed twice");
  s_.borrowed = true;
}

std::vector<std::vector<std::uint32_t>> frame_index_tables_new(std::size_t fixtures) {
  return std::vector<std::vector<std::uint32_t>>(kFixtureSections,
                                                 std::vector<std::uint32_t>(fixtures, kNoRecord));
}

Result<void> compose_frame(ComposeRig& rig, std::span<const std::uint8_t> frame,
                           std::span<std::uint8_t> output,
                           std::optional<std::span<std::uint8_t>> extra, FrameIndexCache& cache,
                           bool parallel) {
  const std::size_t universes = rig.universe_count();
  if (output.size() != universes * kUniverseBytes) return kLength;
  if (extra && extra->size() != kUniverseBytes) return kLength;
  const bool use_pool = parallel && !extra && rig.work_groups.size() >= 2;

  FrameView view;
  if (auto r = frame_view_read(frame, rig.fixtures.size(), view); !r) return r;
  if (auto r = index_tables(view, cache, rig.fixtures.size(), use_pool); !r) return r;
  if (auto r = universe_entries(rig, view, cache); !r) return r;
  const ComposeColumns columns = columns_of(view, cache);

  const std::size_t groups = rig.work_groups.size();
  if (rig.scratches.size() != groups + 1) rig.scratches = std::vector<ComposeScratch>(groups + 1);
  const bool grouped_passes = compose_groups(rig, output, columns, extra.has_value(), use_pool);
  ScratchBorrow scratch(rig.scratches[groups]);
  if (extra) compose_extra(rig, output, *extra, columns, scratch.get());
  if (!grouped_passes)
    for (std::size_t u = 0; u < universes; ++u)
      compose_universe_pass(rig, u, output.subspan(u * kUniverseBytes, kUniverseBytes), columns,
                            scratch.get());
  return {};
}

Result<void> compose_locked(ComposeRig& rig, std::span<const std::uint8_t> frame,
                            std::span<std::uint8_t> output,
                            std::optional<std::span<std::uint8_t>> extra, bool parallel) {
  std::lock_guard<std::mutex> hold(rig.lock);
  return compose_frame(rig, frame, output, extra, rig.frame_cache, parallel);
}

}  // namespace vntcore::compo
