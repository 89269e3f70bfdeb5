// The two fronts of the compose rig: the binding object ComposeRig (declared
// in compo/compo.hpp) with the composition parallel threshold, and the plain
// C interface of include/vntcore/compo.h.
#pragma once

#include <cstdint>

#include "compo/compo.hpp"

namespace vntcore::compo {

// Channels from which a binding compose may use the worker pool; initially
// 98,304. 0 lets every compose ask for the pool, 4294967295 keeps one core.
std::uint32_t compo_parallel_threshold();
void compo_set_parallel_threshold(std::uint32_t channels);

// Whether a binding compose of `rig` asks for the worker pool: its channel
// count is at least the threshold.
bool compo_parallel_wanted(const ComposeRig& rig);

// Largest universe count a rig built through the plain C interface may have.
inline constexpr std::size_t kCompoMaxCUniverses = 32768;

}  // namespace vntcore::compo
