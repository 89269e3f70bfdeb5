// Sig-Net: authenticated DMX levels and control messages carried as CoAP
// (RFC 7252) messages. Pure codecs and key derivations: no state, no sockets;
// the host sends and receives the datagrams and keeps the keys.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "digest/digest.hpp"
#include "error/error.hpp"

namespace vntcore::signet {

// CoAP option numbers of a Sig-Net message.
inline constexpr std::uint32_t kOptUriPath = 11;
inline constexpr std::uint32_t kOptSecurityMode = 2076;
inline constexpr std::uint32_t kOptSenderId = 2108;
inline constexpr std::uint32_t kOptMfgCode = 2140;
inline constexpr std::uint32_t kOptSessionId = 2172;
inline constexpr std::uint32_t kOptSequence = 2204;
inline constexpr std::uint32_t kOptAuth = 2236;

// Security modes: 0x00 authenticated; 0x01 and 0xFF are carried unchanged.
inline constexpr std::uint32_t kModeAuthenticated = 0x00;

// Longest option value the option encoding can carry here.
inline constexpr std::size_t kMaxOptionValue = 65803;

// TLV type ids of the level payload.
inline constexpr std::uint32_t kTidLevel = 0x0101;
inline constexpr std::uint32_t kTidPriority = 0x0102;

// The security options other than the tag.
struct SignetSecurityOptions {
  std::uint32_t mode = 0;               // 0x00, 0x01 or 0xFF
  std::vector<std::uint8_t> sender_id;  // 8 bytes: TUID (6), endpoint (u16 big-endian)
  std::uint32_t mfg_code = 0;           // 0 to 0xFFFF
  std::uint32_t session_id = 0;
  std::uint32_t sequence = 0;

  bool operator==(const SignetSecurityOptions&) const = default;
};

// A received message cut into its parts; not yet authenticated.
struct SignetParsedPacket {
  std::uint32_t message_id = 0;
  std::vector<std::string> uri_segments;  // all Uri-Path segments, "sig-net" and "v1" included
  SignetSecurityOptions options;
  std::vector<std::uint8_t> auth;     // last Sig-Net-Auth value, empty when none
  std::vector<std::uint8_t> payload;  // bytes after the payload marker

  bool operator==(const SignetParsedPacket&) const = default;
};

// The three role keys derived from the root key, 32 bytes each.
struct SignetRoleKeys {
  std::vector<std::uint8_t> sender;          // Ks: levels and sync
  std::vector<std::uint8_t> citizen;         // Kc: announcements and replies
  std::vector<std::uint8_t> manager_global;  // Km_global: polls

  bool operator==(const SignetRoleKeys&) const = default;
};

// One type-length-value unit of a payload.
struct SignetTlv {
  std::uint32_t tid = 0;  // 0 to 65,535
  std::vector<std::uint8_t> value;

  bool operator==(const SignetTlv&) const = default;
};

// The first passphrase rule broken, in the order the rules are tested.
enum class SignetPassphraseIssue : std::uint32_t {
  TooShort,
  TooLong,
  ConsecutiveIdentical,
  ConsecutiveSequential,
  InsufficientClasses,
};

// ---- Messages --------------------------------------------------------------

// Builds a complete message. In mode 0x00 with a key the Sig-Net-Auth option
// carries the tag over the message's HMAC input; otherwise it is empty.
// Range: mode, manufacturer code, message id, or a URI segment holding "/" or
// a byte outside 0x21-0x7E. Length: a sender id that is not 8 bytes, or an
// option value longer than 65,803 bytes.
Result<std::vector<std::uint8_t>> signet_build(const std::vector<std::string>& uri_segments,
                                               const SignetSecurityOptions& options,
                                               std::span<const std::uint8_t> payload,
                                               const std::optional<std::vector<std::uint8_t>>& key,
                                               std::uint32_t message_id);

// Reads a received datagram; absent for anything that is not a well-formed
// Sig-Net message.
std::optional<SignetParsedPacket> signet_parse(std::span<const std::uint8_t> data);

// Appends one CoAP option. Range when number < previous or number is above
// 65,535, Length when the value has more than 65,803 bytes; nothing is
// appended on a refusal.
Result<void> coap_write_option(std::vector<std::uint8_t>& out, std::uint32_t number,
                               std::uint32_t previous, std::span<const std::uint8_t> value);

// "/" followed by the segments joined with "/".
std::string signet_uri_text(const std::vector<std::string>& segments);

// True when a segment can stand in a signed URI: printable ASCII other than
// "/", so the URI text splits back into exactly these segments and ends
// where the mode byte starts.
bool signet_is_safe_segment(std::string_view segment);

// ---- Keys and authentication ------------------------------------------------

// K0: PBKDF2-HMAC-SHA256 of the passphrase, salt "Sig-Net-K0-Salt-v1",
// 100,000 iterations, 32 bytes. Absent for an empty passphrase.
std::optional<std::vector<std::uint8_t>> signet_root_key(std::string_view passphrase);

// Ks, Kc and Km_global from a 32-byte root key (Length otherwise).
Result<SignetRoleKeys> signet_role_keys(std::span<const std::uint8_t> root_key);

// HKDF-Expand T(1) under a 32-byte PRK (Length otherwise).
Result<std::vector<std::uint8_t>> signet_hkdf_expand(std::span<const std::uint8_t> prk,
                                                     std::span<const std::uint8_t> info);

// The bytes a tag covers: URI, mode, sender id, manufacturer code, session,
// sequence, payload. Range for the mode or manufacturer code, Length for a
// sender id that is not 8 bytes.
Result<std::vector<std::uint8_t>> signet_hmac_input(std::string_view uri,
                                                    const SignetSecurityOptions& options,
                                                    std::span<const std::uint8_t> payload);

// HMAC-SHA-256 of a whole message under a key of any length.
std::vector<std::uint8_t> signet_hmac(std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t> message);

// True only for a mode-0x00 packet whose 32-byte tag matches under `key`.
bool signet_verify(const SignetParsedPacket& packet, std::span<const std::uint8_t> key);

// The HMAC input, unchecked, allocated once at its final size.
std::vector<std::uint8_t> signet_write_hmac_input(std::span<const std::uint8_t> uri,
                                                  const SignetSecurityOptions& options,
                                                  std::span<const std::uint8_t> payload);

std::vector<std::uint8_t> hmac_sha256_oneshot(std::span<const std::uint8_t> key,
                                              std::span<const std::uint8_t> message);

// ---- Payloads, groups, scopes and passphrases --------------------------------

// The TLVs of a payload in order; absent when any of it is truncated.
std::optional<std::vector<SignetTlv>> signet_tlv_decode(std::span<const std::uint8_t> payload);

// An optional priority TLV and then the level TLV of 1 to 512 slots.
Result<std::vector<std::uint8_t>> signet_level_payload(std::span<const std::uint8_t> slots,
                                                       std::optional<std::uint32_t> priority);

// "239.254.0.g" for the universe's group g, 1 to 109.
std::string signet_multicast_group(std::int32_t universe);

// 1 to 32 bytes, each an unreserved URI character.
bool signet_is_valid_scope(std::string_view scope);

// The first passphrase rule broken, absent when there is none.
std::optional<SignetPassphraseIssue> signet_passphrase_issue(std::string_view passphrase);
// Its answer after an internal fault: TooShort, never "acceptable", so the
// check fails closed.
std::optional<SignetPassphraseIssue> signet_passphrase_fault_answer();

// Appends type, length (u16 big-endian each) and value.
void signet_tlv_write(std::vector<std::uint8_t>& out, std::uint32_t tid,
                      std::span<const std::uint8_t> value);

}  // namespace vntcore::signet
