// The LAN datagram ("VUD2": a 30-byte header, the payload and a 16-byte
// HMAC-SHA-256 tag), the receiver's 64-wide replay window, the link keys and
// ChaCha20-Poly1305 sealing of LAN messages.
//
// Everything here is a pure function: the host owns sockets, keys, windows
// and sequence numbers. Refused input gives an empty optional; only
// lan_aead_seal and lan_aead_open answer errors. Integers on the wire are
// big-endian and tags are compared in constant time over their full length.
// No function logs or reports key or secret bytes.
//
// Nonce rule for the host: the AEAD nonce is 4 zero bytes then `seq`
// big-endian, and both directions of a link share one session key, so a
// (key, seq) pair must never seal two messages. Give each direction a
// disjoint range of `seq` (for instance the guest even numbers, the hub odd
// ones) and never reuse one; the engine does not alter the nonce.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bytes/bytes.hpp"
#include "error/error.hpp"
#include "lan_wire/lan_realtime.hpp"  // realtime frames and envelopes

namespace vntcore::lan_wire {

inline constexpr std::size_t kDatagramHeaderBytes = 30;
inline constexpr std::size_t kDatagramTagBytes = 16;
inline constexpr std::size_t kDatagramMinBytes = kDatagramHeaderBytes + kDatagramTagBytes;  // 46
inline constexpr std::size_t kDatagramMaxBytes = 1200;
inline constexpr std::size_t kDatagramMaxPayload = kDatagramMaxBytes - kDatagramMinBytes;  // 1154
inline constexpr std::size_t kAeadKeyBytes = 32;
inline constexpr std::size_t kAeadTagBytes = 16;
inline constexpr std::size_t kAeadMaxPlaintext = std::size_t{1} << 27;  // 128 MiB

// One datagram as the host sees it. flags and kind travel as one byte each,
// stream as 16 bits; the encoder refuses wider values.
struct LanDatagram {
  std::uint32_t flags = 0;
  std::uint32_t kind = 0;
  std::uint32_t stream = 0;
  std::uint32_t link_id = 0;
  std::uint32_t origin = 0;
  std::uint32_t sequence = 0;
  std::uint64_t timestamp = 0;
  std::vector<std::uint8_t> payload;  // at most 1154 bytes
};

// top: highest sequence accepted (0 before the first); bit i of bitmap stands
// for sequence top - i.
struct LanReplayWindow {
  std::uint32_t top = 0;
  std::uint64_t bitmap = 0;
};

struct LanReplayStep {
  bool accepted = false;
  LanReplayWindow window;  // the window after the step
};

// HMAC-SHA-256 (RFC 2104) under a key of any length, empty included.
std::array<std::uint8_t, 32> lan_hmac_sha256(std::span<const std::uint8_t> key,
                                             std::span<const std::uint8_t> message);

// The datagram of 46 + n bytes, or none when flags or kind exceed 255, stream
// exceeds 65535, the payload exceeds 1154 bytes or the key is empty.
std::optional<std::vector<std::uint8_t>> lan_datagram_encode(const LanDatagram& datagram,
                                                             std::span<const std::uint8_t> key);

// The datagram's fields, or none unless the length is 46 to 1200, the magic
// is VUD2, the length field agrees and the tag verifies under a non-empty key.
std::optional<LanDatagram> lan_datagram_decode(std::span<const std::uint8_t> data,
                                               std::span<const std::uint8_t> key);

// The link id at offset 8 of anything 46 to 1200 bytes long starting with
// VUD2; neither the length field nor the tag is checked.
std::optional<std::uint32_t> lan_datagram_peek_link(std::span<const std::uint8_t> data);

// 0 JSON envelope ("{"), 1 realtime envelope (VLA1), 2 routed realtime
// (VRL2), 3 anything else.
std::uint32_t lan_payload_kind(std::span<const std::uint8_t> data);

// Stream number of an unreliable event: low 16 bits of the 32-bit FNV-1a
// hash of the name, with bit 15 set (32768 to 65535).
std::uint32_t lan_event_stream(std::string_view event);

// Checks one received sequence against the window (sequence 0 is never
// accepted; no wrap-around).
LanReplayStep lan_replay_step(LanReplayWindow window, std::uint32_t sequence);

// HMAC-SHA-256 under SHA-256(secret) of the UDP key label, link_id (4 bytes),
// guest_challenge and hub_challenge; 32 bytes. An empty secret gives empty
// bytes: such a key would be computed from values sent in the clear. Keys are
// built in the buffer that goes to the host; the engine keeps no other copy.
ByteList lan_udp_key(std::string_view secret, std::uint32_t link_id,
                     std::span<const std::uint8_t> guest_challenge,
                     std::span<const std::uint8_t> hub_challenge);

// HKDF-SHA-256 (RFC 5869), 32 bytes: salt = the length-prefixed link id,
// guest challenge and hub challenge, input key material = secret, info = the
// AEAD key label. An empty secret gives empty bytes.
ByteList lan_derive_aead_key(std::string_view secret, std::string_view link_id,
                             std::span<const std::uint8_t> guest_challenge,
                             std::span<const std::uint8_t> hub_challenge);

// ChaCha20-Poly1305 with the nonce 0^4 || seq (big-endian): ciphertext then
// the 16-byte tag. Length when the key is not 32 bytes or the plaintext is
// over 128 MiB.
Result<std::vector<std::uint8_t>> lan_aead_seal(std::span<const std::uint8_t> key,
                                                std::uint64_t seq,
                                                std::span<const std::uint8_t> aad,
                                                std::span<const std::uint8_t> plaintext);

// The plaintext of a sealed message. Length when the key is not 32 bytes or
// sealed is not 16 to 128 MiB + 16 bytes; Range when the tag does not verify
// (no plaintext is returned then).
Result<std::vector<std::uint8_t>> lan_aead_open(std::span<const std::uint8_t> key,
                                                std::uint64_t seq,
                                                std::span<const std::uint8_t> aad,
                                                std::span<const std::uint8_t> sealed);

// The 12-byte nonce of `seq`.
std::array<std::uint8_t, 12> lan_aead_nonce(std::uint64_t seq);

}  // namespace vntcore::lan_wire

// Envelopes, session frames and discovery of the same module.
#include "lan_wire/lan_discovery.hpp"  // IWYU pragma: export
#include "lan_wire/lan_envelope.hpp"   // IWYU pragma: export
#include "lan_wire/lan_session.hpp"    // IWYU pragma: export
