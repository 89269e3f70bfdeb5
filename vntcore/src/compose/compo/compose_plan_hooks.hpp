// Where the conditional channel plans join a compose: a fixture's own plan
// and the plan placements shared by several fixtures.
#pragma once

#include <cstdint>
#include <span>

#include "compo/compose_columns.hpp"

namespace vntcore::compo {

struct FixtureValues;

// Prepares and applies the fixture's plan on `dest` at `start`; true when the
// plan took effect (the caller then captures and finishes it).
bool compose_fixture_plan(const ComposeRig& rig, std::uint32_t index, const FixtureValues& values,
                          bool leading, std::uint8_t state, std::span<std::uint8_t> dest,
                          std::size_t start, const ComposeColumns& columns,
                          ComposeScratch& scratch);

// Captures the plan's marked positions, after the fixture's own overrides.
void compose_fixture_plan_capture_marked(const ComposeRig& rig, std::uint32_t index,
                                         std::span<std::uint8_t> dest, std::size_t start,
                                         ComposeScratch& scratch);

// Captures the plan's capture controls (with `capture`) and finishes it,
// after the fixture's ordinary composition.
void compose_fixture_plan_finish(const ComposeRig& rig, std::uint32_t index, bool capture,
                                 std::span<std::uint8_t> dest, std::size_t start,
                                 const ComposeColumns& columns, ComposeScratch& scratch);

// Applies one plan placement to a universe (or the extra buffer).
void compose_plan_placement(const ComposeRig& rig, const PlanPlacement& placement,
                            std::span<std::uint8_t> dest, const ComposeColumns& columns,
                            ComposeScratch& scratch);

}  // namespace vntcore::compo
