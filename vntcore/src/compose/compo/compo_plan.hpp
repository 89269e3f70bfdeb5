// Conditional plans at frame time: which controls hold which values, which
// branches are live, which crossfade links run and which claims win, and the
// rewrite of the plan's owned positions; and the inputs a plan takes from
// the fixture's own raw and plan-driven channel values.
//
// Order of calls on one window: compo_plan_reset_scratch, the input writers,
// compo_plan_apply, compo_plan_capture_marked, (after the window's ordinary
// composition) compo_plan_capture, compo_plan_finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "compo/compo_columns.hpp"
#include "compo/compo_conditional.hpp"
#include "compo/compo_plan_scratch.hpp"

namespace vntcore::compo {

// Sizes the per-position areas to the plan's footprint, all 0.
void compo_plan_reset_scratch(PlanScratch& s, const ConditionalPlan& plan);

// Applies the plan to dst[start .. start + F). False, touching nothing, when
// the footprint is 0 or the window does not fit in dst.
bool compo_plan_apply(const ConditionalPlan& plan, std::span<std::uint8_t> dst, std::size_t start,
                      double intensity, PlanScratch& s);

// Keeps the window bytes of the marked positions (those inside dst).
void compo_plan_capture_marked(const ConditionalPlan& plan, std::span<const std::uint8_t> dst,
                               std::size_t start, PlanScratch& s);

// Keeps the window bytes of the enabled capture controls.
void compo_plan_capture(const ConditionalPlan& plan, std::span<const std::uint8_t> dst,
                        std::size_t start, PlanScratch& s);

// The final write, only after compo_plan_apply returned true.
void compo_plan_finish(const ConditionalPlan& plan, std::span<std::uint8_t> dst, std::size_t start,
                       double intensity, PlanScratch& s);

// Whether the role block (or section 15) keeps a raw entry off the channel.
bool plan_write_blocked(const ComposeRig& rig, std::uint32_t fixture, std::uint32_t offset,
                        bool unblockable, std::uint32_t block, const ComposeColumns& columns);

// The fixture's section-16 values as driven attribute bytes at window offset + channel.
void plan_driven_values_write(std::uint32_t channel_count, std::uint32_t fixture,
                              std::uint64_t window_offset, std::uint64_t footprint,
                              const ComposeColumns& columns, PlanScratch& s);

struct PlanInputs {
  bool use_section_12 = false;
  bool use_section_13 = false;
  std::uint32_t block = 0;  // role block mask
  double intensity = 0.0;
  std::uint64_t window_offset = 0;
};

// The fixture's raw channel values (sections 11, 12, 13), dimmed and mapped
// through each channel's response, as attribute bytes of the window.
void plan_inputs_write(const ComposeRig& rig, const ConditionalPlan& plan, std::uint32_t fixture,
                       const PlanInputs& in, const ComposeColumns& columns, PlanScratch& s);

}  // namespace vntcore::compo
