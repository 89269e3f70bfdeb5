/*
 * Composes one shared plan over a window that several fixtures occupy. The scratch is reset once,
 * then the members add their attribute bytes to it at their own offsets, so the plan sees them as
 * one window and the reset must stay outside the loop. Apply, the marked capture and finish follow
 * on the same bytes. If apply refuses the window, the function returns early and leaves the
 * destination as it was.
 */
#include "compo/compo_placement.hpp"

#include <optional>

#include "compo/compo_plan.hpp"
#include "compo/compo_values.hpp"

namespace vntcore::compo {
namespace {

// A member's leading record: its values must fit for the slots alone (bits
// 30 and 31 of its mask take no value here).
std::optional<FixtureValues> member_leading(const ComposeColumns& cols, std::uint32_t fixture) {
  const std::uint32_t at = cols.record(kSecLeading, fixture);
  if (at == kNoRecord) return std::nullopt;
  const SparseRecord r = cols.sparse(kSecLeading, at);
  if (!r.mask_fits()) return std::nullopt;
  const std::uint32_t mask = r.mask() & 0x3FFFFFFFu;
  if (!r.values_fit(mask)) return std::nullopt;
  FixtureValues v;
  sparse_values_into(v, r, mask);
  return v;
}

}  // namespace

void compose_plan_placement(const ComposeRig& rig, const PlanPlacement& placement,
                            std::span<std::uint8_t> dest, const ComposeColumns& columns,
                            ComposeScratch& scratch) {
  const ConditionalPlan& plan = rig.plans.at(placement.plan_index);
  PlanScratch& s = scratch.plan;
  compo_plan_reset_scratch(s, plan);
  for (const PlanMember& m : placement.members) {
    PlanInputs in;
    in.window_offset = m.offset;
    in.intensity = columns.master;
    if (!columns.direct()) {
      const std::optional<FixtureValues> leading = member_leading(columns, m.fixture);
      const RigFixture& fx = rig.fixtures.at(m.fixture);
      // A fixture past the end of the states column counts as state 0, so bit 0 is clear for it.
      const std::uint8_t state = m.fixture < columns.states.size() ? columns.states[m.fixture] : 0;
      FixtureValues values;
      resolve_fixture_values(values, m.fixture, fx.fixture_flags, state, columns,
                             leading ? &*leading : nullptr);
      plan_driven_values_write(fx.channel_count, m.fixture, m.offset, plan.footprint, columns, s);
      in.block = values.block;
      in.use_section_12 = true;
      in.use_section_13 = !leading && (state & 0x01) == 0;
    }
    plan_inputs_write(rig, plan, m.fixture, in, columns, s);
  }
  // Addresses count from 1, so address 10 is byte 9. Address 0 has no such byte, and the || below
  // returns before start is used.
  const std::size_t start = placement.start_address - 1;
  if (placement.start_address == 0 || !compo_plan_apply(plan, dest, start, columns.master, s))
    return;
  compo_plan_capture_marked(plan, dest, start, s);
  compo_plan_finish(plan, dest, start, columns.master, s);
}

}  // namespace vntcore::compo
