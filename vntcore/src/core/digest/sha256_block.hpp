// The SHA-256 compression function (FIPS 180-4): a portable version and, on
// x86, one built on the SHA extensions, taken at the SSE2 vector level and
// above when the processor has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/vector_level.hpp"

namespace vntcore::digest::detail {

using Sha256State = std::array<std::uint32_t, 8>;

// Compresses `blocks` consecutive 64-byte blocks at `data` into `state`.
using Sha256BlockFn = void (*)(std::uint32_t* state, const std::uint8_t* data,
                               std::size_t blocks) noexcept;

inline constexpr Sha256State kSha256Initial = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                               0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// Round constants; aligned so the SHA-extension rounds load four at a time.
alignas(16) inline constexpr std::uint32_t kSha256Round[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u};

void sha256_blocks_portable(std::uint32_t* state, const std::uint8_t* data,
                            std::size_t blocks) noexcept;

// True when this build has the SHA-extension version and the CPU runs it.
bool sha256_x86_available() noexcept;

// The SHA-extension version; only to be called when sha256_x86_available().
void sha256_blocks_x86(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) noexcept;

struct Sha256Kernels {
  Sha256BlockFn blocks;
};

// The compression function of every level; a test that counts compressions
// sets a substitute.
platform::VectorKernels<Sha256Kernels>& sha256_table() noexcept;

// The compression function in use.
inline Sha256BlockFn sha256_block_function() noexcept { return sha256_table().get().blocks; }

inline void sha256_blocks(Sha256State& state, const std::uint8_t* data, std::size_t blocks) {
  sha256_block_function()(state.data(), data, blocks);
}

}  // namespace vntcore::digest::detail
