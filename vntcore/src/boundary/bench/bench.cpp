#include "bench/bench.hpp"

#include <cstring>

namespace vntcore::bench {

ByteList vntcore_bench_lift(std::uint32_t len) {
  ByteList out(len);
  if (len != 0) std::memset(out.data(), 0x5A, len);
  return out;
}

// Both forms carry at most 2^31 - 1 bytes, so the count fits.
std::uint32_t vntcore_bench_lower(std::span<const std::uint8_t> data) {
  return static_cast<std::uint32_t>(data.size());
}

std::uint32_t vntcore_bench_lower_ref(std::span<const std::uint8_t> data) {
  return static_cast<std::uint32_t>(data.size());
}

}  // namespace vntcore::bench
