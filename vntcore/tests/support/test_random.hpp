// A small generator for the tests' random cases: xorshift32 from a fixed
// seed, so every run draws the same numbers.
#pragma once

#include <cstdint>

namespace vntcore::test_random {

class XorShift32 {
 public:
  explicit XorShift32(std::uint32_t seed) : state_(seed) {}

  // A number in [0, n).
  std::uint32_t below(std::uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ % n;
  }

 private:
  std::uint32_t state_;
};

}  // namespace vntcore::test_random
