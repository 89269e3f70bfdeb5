// The plan placements: one conditional plan shared by several fixtures,
// applied to a universe after their own passes. (A fixture's own plan runs as
// steps of its pass, compose_fixture.)
#pragma once

#include <cstdint>
#include <span>

#include "compo/compo_columns.hpp"

namespace vntcore::compo {

// Applies one plan placement to a universe (or the extra buffer).
void compose_plan_placement(const ComposeRig& rig, const PlanPlacement& placement,
                            std::span<std::uint8_t> dest, const ComposeColumns& columns,
                            ComposeScratch& scratch);

}  // namespace vntcore::compo
