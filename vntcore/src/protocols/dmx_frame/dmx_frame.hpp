// Shared steps of the frame builders, which write one full-universe packet
// per universe end to end: the check that every per-packet field is in range,
// and the writer of the whole frame from one packet head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/vector_level.hpp"

namespace vntcore::dmx_frame {

inline constexpr std::size_t kChannels = 512;
// Longest packet head the frame writer takes.
inline constexpr std::size_t kMaxHeadSize = 128;

// True when every value lies in [low, high]. Written without branches so that
// it runs as one vector pass; callers look for the first value out of range
// only when this fails.
inline bool all_within(std::span<const std::uint32_t> values, std::uint32_t low,
                       std::uint32_t high) noexcept {
  std::uint32_t out = 0;
  for (std::uint32_t v : values) out |= static_cast<std::uint32_t>(v - low > high - low);
  return out == 0;
}

// Where a packet head holds the fields that differ between the packets of a
// frame: the low byte of the sequence and the two bytes of the universe.
struct PacketFields {
  std::size_t sequence;
  std::size_t universe_low;
  std::size_t universe_high;
};

// Writes n packets of head.size() + 512 bytes end to end at `out`, which has
// room for exactly that: packet i is `head` with the low bytes of
// sequences[i] and universes[i] put in at `fields`, then channels 512*i to
// 512*i+511. The head (at most kMaxHeadSize bytes) is the same for every
// packet and is prepared once per call.
void write_frame(std::uint8_t* out, std::span<const std::uint8_t> head, PacketFields fields,
                 const std::uint32_t* universes, const std::uint32_t* sequences,
                 const std::uint8_t* channels, std::size_t n);

// The same with the kernels of one vector level (the nearest lower one this
// build has, capped at what the processor runs): the C library's copy per
// packet, or with AVX2 32-byte moves of head and channels in one pass per
// packet. For tests and benchmarks that compare the levels.
void write_frame_at(platform::VectorLevel level, std::uint8_t* out,
                    std::span<const std::uint8_t> head, PacketFields fields,
                    const std::uint32_t* universes, const std::uint32_t* sequences,
                    const std::uint8_t* channels, std::size_t n);

}  // namespace vntcore::dmx_frame
