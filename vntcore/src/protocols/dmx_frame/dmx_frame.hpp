// Shared steps of the frame builders, which write one full-universe packet
// per universe end to end: the check that every per-packet field is in range,
// and the writer of the whole frame from one packet head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// The ways of writing a frame: the C library's copy per packet, or 32-byte
// vector moves of head and channels in one pass per packet (x86 with AVX2).
enum class FrameCopy { Library, Avx2 };

// The fastest way this processor offers.
FrameCopy best_frame_copy() noexcept;

// Writes n packets of head.size() + 512 bytes end to end at `out`, which has
// room for exactly that: packet i is `head` with the low bytes of
// sequences[i] and universes[i] put in at `fields`, then channels 512*i to
// 512*i+511. The head (at most kMaxHeadSize bytes) is the same for every
// packet and is prepared once per call.
void write_frame(std::uint8_t* out, std::span<const std::uint8_t> head, PacketFields fields,
                 const std::uint32_t* universes, const std::uint32_t* sequences,
                 const std::uint8_t* channels, std::size_t n);

// The same with a chosen way; one the processor lacks falls back to Library.
void write_frame_using(FrameCopy copy, std::uint8_t* out, std::span<const std::uint8_t> head,
                       PacketFields fields, const std::uint32_t* universes,
                       const std::uint32_t* sequences, const std::uint8_t* channels,
                       std::size_t n);

}  // namespace vntcore::dmx_frame
