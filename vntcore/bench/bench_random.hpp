// The benchmarks' document generators draw from one small xorshift generator,
// so every run builds the same documents.
#pragma once

#include <cstdint>

namespace vntbench {

struct XorShift32 {
  std::uint32_t state = 2463534242u;
  std::uint32_t operator()() noexcept {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

}  // namespace vntbench
