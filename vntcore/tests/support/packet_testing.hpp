// Test helper: the bytes of a packet or frame built as a result list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "bytes/bytes.hpp"
#include "error/error.hpp"

namespace vntcore::packet_testing {

inline Result<std::vector<std::uint8_t>> built(Result<ByteList> r) {
  if (!r.ok()) return r.error();
  ByteList& list = r.value();
  if (list.empty()) return std::vector<std::uint8_t>{};
  return std::vector<std::uint8_t>(list.data(), list.data() + list.size());
}

// The per-packet numbers and channels of a generated frame of n universes.
// Numbers are drawn from [low, high] and, in a fraction of the frames, a few
// packets get a number just outside it or far above it, so that refusals
// fall at varied packets.
struct FrameNumbers {
  std::vector<std::uint32_t> universes;
  std::vector<std::uint32_t> sequences;
  std::vector<std::uint8_t> data;
};

inline FrameNumbers generated_frame(std::mt19937& rng, std::size_t n, std::uint32_t low,
                                    std::uint32_t high) {
  FrameNumbers f;
  std::uniform_int_distribution<std::uint32_t> universe(low, high), sequence(0, 255), byte(0, 255);
  for (std::size_t i = 0; i < n; ++i) {
    f.universes.push_back(universe(rng));
    f.sequences.push_back(sequence(rng));
  }
  f.data.resize(n * 512);
  for (std::uint8_t& b : f.data) b = static_cast<std::uint8_t>(byte(rng));
  if (rng() % 2 == 0) {
    std::uniform_int_distribution<std::size_t> at(0, n - 1);
    const std::uint32_t bad_universes[] = {high + 1, 0xFFFFFFFFu, low == 0 ? high + 7 : low - 1};
    const std::uint32_t bad_sequences[] = {256, 0x80000000u};
    for (unsigned k = rng() % 3 + 1; k > 0; --k) {
      if (rng() % 2 == 0)
        f.universes[at(rng)] = bad_universes[rng() % 3];
      else
        f.sequences[at(rng)] = bad_sequences[rng() % 2];
    }
  }
  return f;
}

}  // namespace vntcore::packet_testing
