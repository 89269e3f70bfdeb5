// Arbitrary bytes as a compose rig description and a plan update (the first
// four bytes, little-endian, give the rig's length; the rest is the update):
// the reader refuses with Length or Range, or builds a rig whose every index
// is inside its lists (universes, groups, channels, responses, spans, plans,
// placements), which then takes an empty frame and the update, and after the
// update still composes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compo/compo.hpp"
#include "compo/compo_frame.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vntcore;
using namespace vntcore::compo;

// Compares count with the room left, so start + count is never formed and cannot wrap. The first
// test guards the subtraction. With size 10, start 8 and count 3 fails because only 2 remain,
// while start 10 with count 0 passes.
bool span_in(Span s, std::size_t size) { return s.start <= size && s.count <= size - s.start; }

// Runs on the freshly read rig and again after the update. The group pass comes first because it
// fills group_of, which the fixture pass uses to find each fixture's work group.
void check_rig(const ComposeRig& rig) {
  const std::size_t u = rig.universe_count();
  VNT_FUZZ_CHECK(rig.universe_map.size() == u);
  // List and lookup must be inverse to each other. A universe number listed twice fails, since one
  // number cannot map back to two indices.
  for (std::size_t i = 0; i < u; ++i) VNT_FUZZ_CHECK(rig.universe_index(rig.universe_list[i]) == i);
  VNT_FUZZ_CHECK(rig.output_states.size() == u + 1);
  VNT_FUZZ_CHECK(rig.universe_slots.size() == u + 1);
  VNT_FUZZ_CHECK(!rig.responses.empty());
  VNT_FUZZ_CHECK(rig.channels.size() == rig.own_responses.size());
  for (std::uint32_t r : rig.own_responses) VNT_FUZZ_CHECK(r < rig.responses.size());

  // Every universe in exactly one group; groups hold ascending indices.
  std::vector<int> seen(u, 0);
  std::vector<std::uint32_t> group_of(u, 0);
  for (std::size_t g = 0; g < rig.work_groups.size(); ++g) {
    const WorkGroup& wg = rig.work_groups[g];
    VNT_FUZZ_CHECK(!wg.universes.empty());
    for (std::size_t k = 0; k < wg.universes.size(); ++k) {
      VNT_FUZZ_CHECK(wg.universes[k] < u);
      // Strictly ascending, so a repeat inside one group fails here; a repeat across groups is
      // caught by the seen counts.
      if (k > 0) VNT_FUZZ_CHECK(wg.universes[k - 1] < wg.universes[k]);
      ++seen[wg.universes[k]];
      group_of[wg.universes[k]] = static_cast<std::uint32_t>(g);
    }
    for (std::uint32_t f : wg.fixtures) VNT_FUZZ_CHECK(f < rig.fixtures.size());
    for (std::uint32_t p : wg.placements) VNT_FUZZ_CHECK(p < rig.placements.size());
  }
  // Also proves that group_of was filled for every universe, so its initial 0 is never mistaken
  // for a real group.
  for (int s : seen) VNT_FUZZ_CHECK(s == 1);

  // Summed in 64 bits so that many footprints cannot wrap into a matching total.
  std::uint64_t total = 0;
  for (const RigFixture& fx : rig.fixtures) {
    total += fx.footprint;
    VNT_FUZZ_CHECK(fx.footprint >= 1 && fx.footprint <= 4096);
    VNT_FUZZ_CHECK(fx.start_address >= 1 && fx.start_address <= 512);
    VNT_FUZZ_CHECK(fx.channel_count == fx.footprint);
    VNT_FUZZ_CHECK(span_in({fx.channel_base, fx.channel_count}, rig.channels.size()));
    VNT_FUZZ_CHECK(span_in(fx.pairs_a, rig.pairs.size()) && span_in(fx.pairs_b, rig.pairs.size()));
    VNT_FUZZ_CHECK(span_in(fx.aux_pairs, rig.aux_pairs.size()));
    VNT_FUZZ_CHECK(span_in(fx.extra_channels, rig.extra_channels.size()));
    VNT_FUZZ_CHECK(span_in(fx.slice_positions, rig.slice_positions.size()));
    VNT_FUZZ_CHECK(fx.plan_index == kNone || fx.plan_index < rig.plans.size());
    const std::uint32_t home = rig.universe_index(fx.universe);
    // Must hold before home is used as an index into group_of.
    VNT_FUZZ_CHECK(home != kNone);
    const WorkGroup& wg = rig.work_groups[group_of[home]];
    for (std::uint32_t i = 0; i < fx.slice_positions.count; ++i) {
      const std::uint32_t pos = rig.slice_positions[fx.slice_positions.start + i];
      // A slice position is a place in the group's universe list, not a rig-wide universe index.
      // For a fixture at universe 5 with two slices, the entries must lead to universes 5 and 6,
      // both in the fixture's own group.
      VNT_FUZZ_CHECK(pos < wg.universes.size());
      VNT_FUZZ_CHECK(rig.universe_list[wg.universes[pos]] == fx.universe + i);
    }
    for (std::uint32_t i = 0; i < fx.aux_pairs.count; ++i) {
      const AuxPair& a = rig.aux_pairs[fx.aux_pairs.start + i];
      // Offsets count from 0 within the fixture, unlike the start address, which counts from 1.
      VNT_FUZZ_CHECK(a.coarse < fx.footprint && (a.fine == kNone || a.fine < fx.footprint));
    }
    for (std::uint32_t i = 0; i < fx.channel_count; ++i) {
      const RigChannel& c = rig.channels[fx.channel_base + i];
      VNT_FUZZ_CHECK(c.source_channel < fx.footprint);
      VNT_FUZZ_CHECK(c.response_index < rig.responses.size());
      VNT_FUZZ_CHECK(span_in(c.strobe_span, rig.strobe_ranges.size()));
      // Roles run from 0 to 29 with 27 left out.
      VNT_FUZZ_CHECK(c.role <= 29 && c.role != 27);
    }
    for (std::uint32_t i = 0; i < fx.extra_channels.count; ++i)
      VNT_FUZZ_CHECK(rig.extra_channels[fx.extra_channels.start + i].response_index <
                     rig.responses.size());
    VNT_FUZZ_CHECK(fx.dimmer_curve <= 5 && fx.mode_code <= 3);
  }
  VNT_FUZZ_CHECK(total == rig.total_channels);

  for (const PlanPlacement& p : rig.placements) {
    VNT_FUZZ_CHECK(rig.universe_index(p.universe) != kNone);
    VNT_FUZZ_CHECK(p.plan_index < rig.plans.size());
    VNT_FUZZ_CHECK(p.start_address >= 1 && p.start_address <= 512);
    for (const PlanMember& m : p.members) {
      VNT_FUZZ_CHECK(m.fixture < rig.fixtures.size());
      // Widened before adding so a large offset cannot wrap. In a plan of footprint 20, a fixture
      // of footprint 4 fits at offset 16 but not at 17.
      VNT_FUZZ_CHECK(static_cast<std::uint64_t>(m.offset) + rig.fixtures[m.fixture].footprint <=
                     rig.plans[p.plan_index].footprint);
    }
  }
  for (const OutputState& st : rig.output_states) {
    for (const LevelEntry& e : st.levels) {
      VNT_FUZZ_CHECK(e.coarse >= 1 && e.coarse <= 512);
      VNT_FUZZ_CHECK(e.fine == kNone || (e.fine >= 1 && e.fine <= 512));
    }
    for (const FixedValue& v : st.fixed_values) VNT_FUZZ_CHECK(v.address >= 1 && v.address <= 512);
    for (const RigRule& r : st.rules) VNT_FUZZ_CHECK(r.kind <= 2);
    // Zeroed channels count from 0, so 511 is the last one, while the level and fixed value
    // addresses above run from 1 to 512.
    for (std::uint32_t z : st.zeroed_channels) VNT_FUZZ_CHECK(z < 512);
  }
}

// Builds a frame that is zero apart from its leading magic, sized from the fixture count, and
// returns whether composing accepts it. The output bytes are not compared with anything.
bool compose_empty(ComposeRig& rig) {
  std::vector<std::uint8_t> frame(16 + rig.fixtures.size() + 4 * kFrameSections, 0);
  const std::uint32_t magic = kFrameMagic;
  for (int i = 0; i < 4; ++i)
    frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(magic >> (8 * i));
  // Counts as success without composing, which bounds the output buffer at 64 universes.
  if (rig.universe_count() > 64) return true;
  std::vector<std::uint8_t> out(rig.universe_count() * kUniverseBytes, 0xFF);
  std::vector<std::uint8_t> extra(kUniverseBytes, 0xFF);
  return compose_locked(rig, frame, out, std::span<std::uint8_t>(extra), false).ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The stated length is cut to what is there. In a 20-byte input, a prefix of 10 leaves 6 bytes
  // for the update, and a prefix of 100 gives the rig all 16 and the update none.
  const std::size_t rig_len = std::min<std::size_t>(
      size - 4, std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                    std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
  const std::span<const std::uint8_t> bytes(data + 4, rig_len);
  const std::span<const std::uint8_t> update_bytes(data + 4 + rig_len, size - 4 - rig_len);
  auto built = compo_rig_read(bytes);
  if (!built) {
    VNT_FUZZ_CHECK(built.error() == VntCoreError::Length || built.error() == VntCoreError::Range);
    return 0;
  }
  // Refers to the rig held by built, which must stay alive until the last check.
  ComposeRig& rig = *built.value();
  check_rig(rig);

  // An empty frame composes, before and after the update.
  VNT_FUZZ_CHECK(compose_empty(rig));
  auto update = compo_update_plans(rig, update_bytes);
  if (!update)
    VNT_FUZZ_CHECK(update.error() == VntCoreError::Length || update.error() == VntCoreError::Range);
  // Runs whether the update was taken or refused, so a refused update must also leave every index
  // valid and the rig able to compose.
  check_rig(rig);
  VNT_FUZZ_CHECK(compose_empty(rig));
  return 0;
}
