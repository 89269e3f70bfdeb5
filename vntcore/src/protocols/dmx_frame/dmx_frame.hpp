// Shared steps of the frame builders, which write one full-universe packet
// per universe end to end: the check that every per-packet field is in range,
// and the copy of a universe's channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vntcore::dmx_frame {

// True when every value lies in [low, high]. Written without branches so that
// it runs as one vector pass; callers look for the first value out of range
// only when this fails.
inline bool all_within(std::span<const std::uint32_t> values, std::uint32_t low,
                       std::uint32_t high) noexcept {
  std::uint32_t out = 0;
  for (std::uint32_t v : values) out |= static_cast<std::uint32_t>(v - low > high - low);
  return out == 0;
}

// Copies n channel bytes with the C library's copy. Out of line on purpose:
// inlined into a frame loop, a copy of a size the compiler knows (512) is
// expanded into a string-move instruction, which runs at a fraction of the
// library's speed at that size.
void copy_channels(std::uint8_t* out, const std::uint8_t* channels, std::size_t n) noexcept;

}  // namespace vntcore::dmx_frame
