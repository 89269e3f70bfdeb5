// Authenticated encryption through the platform's cipher library: AES-256-GCM
// and ChaCha20-Poly1305 (RFC 8439), each with a 12-byte nonce and a 16-byte
// tag, and the wiping of key bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bytes/secure_wipe.hpp"

namespace vntcore::aead {

inline constexpr std::size_t kTagBytes = 16;

// The plaintext of `sealed` (ciphertext then tag), or nothing when the tag
// does not verify. The plaintext is only returned after the tag matched.
std::optional<std::vector<std::uint8_t>> aes256_gcm_open(std::span<const std::uint8_t, 32> key,
                                                         std::span<const std::uint8_t, 12> nonce,
                                                         std::span<const std::uint8_t> aad,
                                                         std::span<const std::uint8_t> sealed);

// Ciphertext then tag; for tests and container writers.
std::vector<std::uint8_t> aes256_gcm_seal(std::span<const std::uint8_t, 32> key,
                                          std::span<const std::uint8_t, 12> nonce,
                                          std::span<const std::uint8_t> aad,
                                          std::span<const std::uint8_t> plaintext);

// ChaCha20-Poly1305 (RFC 8439 section 2.8): ciphertext then tag.
std::vector<std::uint8_t> chacha20_poly1305_seal(std::span<const std::uint8_t, 32> key,
                                                 std::span<const std::uint8_t, 12> nonce,
                                                 std::span<const std::uint8_t> aad,
                                                 std::span<const std::uint8_t> plaintext);

// The plaintext of `sealed` (ciphertext then tag), or nothing when it is
// shorter than the tag or the tag does not verify. The ciphertext is
// decrypted into a private buffer that is wiped on a mismatch, so no
// plaintext leaves before the tag has matched.
std::optional<std::vector<std::uint8_t>> chacha20_poly1305_open(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed);

// The same two written into a buffer the caller holds: out is exactly
// plaintext.size() + kTagBytes bytes for a seal and sealed.size() - kTagBytes
// for an open (sealed at least kTagBytes); any other size is a fault. An
// open that fails leaves out wiped and answers false.
void chacha20_poly1305_seal_into(std::span<const std::uint8_t, 32> key,
                                 std::span<const std::uint8_t, 12> nonce,
                                 std::span<const std::uint8_t> aad,
                                 std::span<const std::uint8_t> plaintext,
                                 std::span<std::uint8_t> out);
bool chacha20_poly1305_open_into(std::span<const std::uint8_t, 32> key,
                                 std::span<const std::uint8_t, 12> nonce,
                                 std::span<const std::uint8_t> aad,
                                 std::span<const std::uint8_t> sealed,
                                 std::span<std::uint8_t> out);

// The wipe of key bytes lives with the owned buffers; it is named here too.
using ::vntcore::secure_wipe;

}  // namespace vntcore::aead
