// The SHA-256 compression function (FIPS 180-4): a portable version and, on
// x86, one built on the SHA extensions. The fastest one the CPU supports is
// chosen on first use and kept for the life of the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vntcore::digest::detail {

using Sha256State = std::array<std::uint32_t, 8>;

// Compresses `blocks` consecutive 64-byte blocks at `data` into `state`.
using Sha256BlockFn = void (*)(std::uint32_t* state, const std::uint8_t* data,
                               std::size_t blocks) noexcept;

inline constexpr Sha256State kSha256Initial = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u,
                                               0xa54ff53au, 0x510e527fu, 0x9b05688cu,
                                               0x1f83d9abu, 0x5be0cd19u};

void sha256_blocks_portable(std::uint32_t* state, const std::uint8_t* data,
                            std::size_t blocks) noexcept;

// True when this build has the SHA-extension version and the CPU runs it.
bool sha256_x86_available() noexcept;

// The SHA-extension version; only to be called when sha256_x86_available().
void sha256_blocks_x86(std::uint32_t* state, const std::uint8_t* data,
                       std::size_t blocks) noexcept;

// The compression function in use.
Sha256BlockFn sha256_block_function() noexcept;

inline void sha256_blocks(Sha256State& state, const std::uint8_t* data, std::size_t blocks) {
  sha256_block_function()(state.data(), data, blocks);
}

// Replaces the compression function in use and returns the previous one. For
// tests that run every digest path over each implementation or count
// compressions; not for concurrent use.
Sha256BlockFn exchange_sha256_block_function(Sha256BlockFn fn) noexcept;

}  // namespace vntcore::digest::detail
