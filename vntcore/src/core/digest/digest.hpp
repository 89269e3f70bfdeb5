// SHA-256, HMAC-SHA-256, the first HKDF-Expand block, PBKDF2-HMAC-SHA256 and
// a constant-time tag check. Nothing here allocates; everything works on the
// stack and compresses whole blocks straight from the caller's memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vntcore::digest {

inline constexpr std::size_t kSha256BlockBytes = 64;
inline constexpr std::size_t kSha256DigestBytes = 32;

// The eight state words of the final state, each big-endian.
using Sha256Digest = std::array<std::uint8_t, kSha256DigestBytes>;

// A running HMAC-SHA-256 computation. A plain value: copying it gives an
// independent computation that continues from the same point, so a state
// keyed once serves any number of messages under that key.
struct HmacSha256 {
  std::array<std::uint32_t, 8> inner_state{};  // chaining value of the inner hash
  std::uint64_t inner_block_count = 0;         // blocks in inner_state, key block included
  std::array<std::uint32_t, 8> outer_state{};  // chaining value after the outer key block
  std::uint64_t outer_block_count = 0;         // 1 after keying
  std::array<std::uint8_t, kSha256BlockBytes> pending_block{};  // bytes not yet compressed
  std::uint8_t pending_length = 0;                              // 0 to 63
};

// SHA-256 (FIPS 180-4) of any number of bytes.
Sha256Digest sha256_digest(std::span<const std::uint8_t> data);
Sha256Digest sha256_digest_vec(const std::vector<std::uint8_t>& data);

// A state keyed with `key` (RFC 2104: a key longer than 64 bytes is replaced
// by its digest, then zero-padded to one block).
HmacSha256 hmac_sha256_key(std::span<const std::uint8_t> key);

// Absorbs message bytes into the inner hash.
void hmac_sha256_update(HmacSha256& state, std::span<const std::uint8_t> data);

// Finishes the computation and returns the 32-byte tag.
Sha256Digest hmac_sha256_finish(HmacSha256 state);

// T(1) of HKDF-Expand (RFC 5869): HMAC under the pseudo-random key held by
// `prk` of info || 0x01. `prk` itself is left as it is.
Sha256Digest hkdf_sha256_expand_first(const HmacSha256& prk, std::span<const std::uint8_t> info);

// Finishes `state` and compares the result with `tag` in constant time. A tag
// that is not exactly 32 bytes is a mismatch, decided before any hashing.
bool hmac_sha256_verify(HmacSha256 state, std::span<const std::uint8_t> tag);

// PBKDF2-HMAC-SHA256 (RFC 8018) filling `out` (any length). The password is
// keyed once; every iteration starts from a copy of that keyed state and
// costs two compressions. `iterations` of 0 counts as 1.
void pbkdf2_hmac_sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                        std::uint32_t iterations, std::span<std::uint8_t> out);

}  // namespace vntcore::digest
