/*
 * Supplies plan hooks that do nothing: compose_fixture_plan answers false for every fixture, and
 * the other two return at once, so output, columns and scratch stay exactly as the caller passed
 * them.
 */
#include "compo/compose_plan_hooks.hpp"

namespace vntcore::compo {

bool compose_fixture_plan(const ComposeRig&, std::uint32_t, const FixtureValues&, bool, std::uint8_t,
                          std::span<std::uint8_t>, std::size_t, const ComposeColumns&, ComposeScratch&) {
  return false;
}

void compose_fixture_plan_finish(const ComposeRig&, std::uint32_t, bool, std::span<std::uint8_t>, std::size_t,
                                 const ComposeColumns&, ComposeScratch&) {}

void compose_plan_placement(const ComposeRig&, const PlanPlacement&, std::span<std::uint8_t>,
                            const ComposeColumns&, ComposeScratch&) {}

}  // namespace vntcore::compo
