// Arbitrary bytes as a compose rig description: the reader refuses with
// Length or Range, or builds a rig whose every index is inside its lists
// (universes, groups, channels, responses, spans, plans, placements), which
// then takes an empty frame and the same bytes as a plan update.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "compo/compo.hpp"
#include "compo/compo_frame.hpp"

namespace {

using namespace vntcore;
using namespace vntcore::compo;

void check_at(bool ok, int line) {
  if (!ok) {
    std::fprintf(stderr, "check failed at line %d\n", line);
    __builtin_trap();
  }
}
#define check(ok) check_at((ok), __LINE__)

bool span_in(Span s, std::size_t size) { return s.start <= size && s.count <= size - s.start; }

void check_rig(const ComposeRig& rig) {
  const std::size_t u = rig.universe_count();
  check(rig.universe_map.size() == u);
  for (std::size_t i = 0; i < u; ++i) check(rig.universe_index(rig.universe_list[i]) == i);
  check(rig.output_states.size() == u + 1);
  check(rig.universe_slots.size() == u + 1);
  check(!rig.responses.empty());
  check(rig.channels.size() == rig.own_responses.size());
  for (std::uint32_t r : rig.own_responses) check(r < rig.responses.size());

  // Every universe in exactly one group; groups hold ascending indices.
  std::vector<int> seen(u, 0);
  std::vector<std::uint32_t> group_of(u, 0);
  for (std::size_t g = 0; g < rig.work_groups.size(); ++g) {
    const WorkGroup& wg = rig.work_groups[g];
    check(!wg.universes.empty());
    for (std::size_t k = 0; k < wg.universes.size(); ++k) {
      check(wg.universes[k] < u);
      if (k > 0) check(wg.universes[k - 1] < wg.universes[k]);
      ++seen[wg.universes[k]];
      group_of[wg.universes[k]] = static_cast<std::uint32_t>(g);
    }
    for (std::uint32_t f : wg.fixtures) check(f < rig.fixtures.size());
    for (std::uint32_t p : wg.placements) check(p < rig.placements.size());
  }
  for (int s : seen) check(s == 1);

  std::uint64_t total = 0;
  for (const RigFixture& fx : rig.fixtures) {
    total += fx.footprint;
    check(fx.footprint >= 1 && fx.footprint <= 4096);
    check(fx.start_address >= 1 && fx.start_address <= 512);
    check(fx.channel_count == fx.footprint);
    check(span_in({fx.channel_base, fx.channel_count}, rig.channels.size()));
    check(span_in(fx.pairs_a, rig.pairs.size()) && span_in(fx.pairs_b, rig.pairs.size()));
    check(span_in(fx.aux_pairs, rig.aux_pairs.size()));
    check(span_in(fx.extra_channels, rig.extra_channels.size()));
    check(span_in(fx.slice_positions, rig.slice_positions.size()));
    check(fx.plan_index == kNone || fx.plan_index < rig.plans.size());
    const std::uint32_t home = rig.universe_index(fx.universe);
    check(home != kNone);
    const WorkGroup& wg = rig.work_groups[group_of[home]];
    for (std::uint32_t i = 0; i < fx.slice_positions.count; ++i) {
      const std::uint32_t pos = rig.slice_positions[fx.slice_positions.start + i];
      check(pos < wg.universes.size());
      check(rig.universe_list[wg.universes[pos]] == fx.universe + i);
    }
    for (std::uint32_t i = 0; i < fx.aux_pairs.count; ++i) {
      const AuxPair& a = rig.aux_pairs[fx.aux_pairs.start + i];
      check(a.coarse < fx.footprint && (a.fine == kNone || a.fine < fx.footprint));
    }
    for (std::uint32_t i = 0; i < fx.channel_count; ++i) {
      const RigChannel& c = rig.channels[fx.channel_base + i];
      check(c.source_channel < fx.footprint);
      check(c.response_index < rig.responses.size());
      check(span_in(c.strobe_span, rig.strobe_ranges.size()));
      check(c.role <= 29 && c.role != 27);
    }
    for (std::uint32_t i = 0; i < fx.extra_channels.count; ++i)
      check(rig.extra_channels[fx.extra_channels.start + i].response_index < rig.responses.size());
    check(fx.dimmer_curve <= 5 && fx.mode_code <= 3);
  }
  check(total == rig.total_channels);

  for (const PlanPlacement& p : rig.placements) {
    check(rig.universe_index(p.universe) != kNone);
    check(p.plan_index < rig.plans.size());
    check(p.start_address >= 1 && p.start_address <= 512);
    for (const PlanMember& m : p.members) {
      check(m.fixture < rig.fixtures.size());
      check(static_cast<std::uint64_t>(m.offset) + rig.fixtures[m.fixture].footprint <= rig.plans[p.plan_index].footprint);
    }
  }
  for (const OutputState& st : rig.output_states) {
    for (const LevelEntry& e : st.levels) {
      check(e.coarse >= 1 && e.coarse <= 512);
      check(e.fine == kNone || (e.fine >= 1 && e.fine <= 512));
    }
    for (const FixedValue& v : st.fixed_values) check(v.address >= 1 && v.address <= 512);
    for (const RigRule& r : st.rules) check(r.kind <= 2);
    for (std::uint32_t z : st.zeroed_channels) check(z < 512);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto built = compo_rig_read(bytes);
  if (!built) {
    check(built.error() == VntCoreError::Length || built.error() == VntCoreError::Range);
    return 0;
  }
  ComposeRig& rig = *built.value();
  check_rig(rig);

  // An empty frame composes into zeroed universes.
  std::vector<std::uint8_t> frame(16 + rig.fixtures.size() + 4 * kFrameSections, 0);
  const std::uint32_t magic = kFrameMagic;
  for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(magic >> (8 * i));
  if (rig.universe_count() <= 64) {
    std::vector<std::uint8_t> out(rig.universe_count() * kUniverseBytes, 0xFF);
    std::vector<std::uint8_t> extra(kUniverseBytes, 0xFF);
    check(compose_locked(rig, frame, out, std::span<std::uint8_t>(extra), false).ok());
  }

  // The same bytes as a plan update: any status, and the lists stay valid.
  auto update = compo_update_plans(rig, bytes);
  if (!update) check(update.error() == VntCoreError::Length || update.error() == VntCoreError::Range);
  check_rig(rig);
  return 0;
}
