// Operations that only measure what crossing the boundary costs.
#pragma once

#include <cstdint>
#include <span>

#include "bytes/bytes.hpp"

namespace vntcore::bench {

// `len` bytes of 0x5A, allocated once.
ByteList vntcore_bench_lift(std::uint32_t len);
std::uint32_t vntcore_bench_lower(std::span<const std::uint8_t> data);
std::uint32_t vntcore_bench_lower_ref(std::span<const std::uint8_t> data);

}  // namespace vntcore::bench
