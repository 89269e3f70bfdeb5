// The frame driver: checks a compose frame (compo_frame_layout.hpp) against
// the rig, indexes its sections and writes the rig's universes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "compo/compo.hpp"
#include "compo/compo_frame_layout.hpp"
#include "error/error.hpp"

namespace vntcore::compo {

inline constexpr std::size_t kUniverseBytes = 512;

// Takes the rig's lock and composes the frame into `output` (universes x 512
// bytes) and the optional 512-byte extra buffer. Refusals (Length, Range)
// leave both untouched.
Result<void> compose_locked(ComposeRig& rig, std::span<const std::uint8_t> frame,
                            std::span<std::uint8_t> output,
                            std::optional<std::span<std::uint8_t>> extra, bool parallel);

// The same with the lock already held and the rig's cache given.
Result<void> compose_frame(ComposeRig& rig, std::span<const std::uint8_t> frame,
                           std::span<std::uint8_t> output,
                           std::optional<std::span<std::uint8_t>> extra, FrameIndexCache& cache,
                           bool parallel);

// 18 index tables of `fixtures` entries, every entry "no record".
std::vector<std::vector<std::uint32_t>> frame_index_tables_new(std::size_t fixtures);

}  // namespace vntcore::compo
