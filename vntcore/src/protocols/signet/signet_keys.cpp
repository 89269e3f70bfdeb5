/*
 * Turns a passphrase into a root key, expands that into three role keys, and computes or checks
 * HMAC-SHA256 tags over a message. The signed bytes are the URI text, 19 option bytes and the
 * payload, in that order. They are produced in two ways: signet_write_hmac_input builds them in a
 * vector, while absorb_hmac_input feeds them to a running HMAC. Both must give the same bytes for
 * options that pass check_options, or tags made one way fail when checked the other way.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "bytes/secure_wipe.hpp"
#include "signet/signet.hpp"
#include "signet/signet_internal.hpp"

namespace vntcore::signet {
namespace {

// Salt, iteration count and labels all feed the derivation: changing one yields different keys,
// and peers still using the old values no longer verify.
constexpr std::string_view kRootSalt = "Sig-Net-K0-Salt-v1";
constexpr std::uint32_t kRootIterations = 100000;
constexpr std::string_view kSenderLabel = "Sig-Net-Sender-v1";
constexpr std::string_view kCitizenLabel = "Sig-Net-Citizen-v1";
constexpr std::string_view kManagerLabel = "Sig-Net-Manager-v1";

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::uint8_t> to_vector(const digest::Sha256Digest& d) { return {d.begin(), d.end()}; }

}  // namespace

namespace internal {

// Layout: mode at 0, sender id at 1 to 8, manufacturer code at 9 and 10, session at 11 to 14,
// sequence at 15 to 18, numbers big-endian. signet_build cuts its option values from this same
// array, so what is sent and what is signed cannot drift apart.
std::array<std::uint8_t, 19> hmac_option_bytes(const SignetSecurityOptions& o) {
  std::array<std::uint8_t, 19> b{};
  b[0] = static_cast<std::uint8_t>(o.mode);
  // Callers have checked that the sender id is 8 bytes; a shorter one would
  // leave zeros, a longer one is cut.
  const std::size_t n = std::min<std::size_t>(o.sender_id.size(), 8);
  if (n > 0) std::memcpy(b.data() + 1, o.sender_id.data(), n);
  b[9] = static_cast<std::uint8_t>(o.mfg_code >> 8);
  b[10] = static_cast<std::uint8_t>(o.mfg_code);
  // Session 0xCAFEF00D puts 0xCA at b[11] (shift 24) and 0x0D at b[14] (shift 0).
  for (std::size_t i = 0; i < 4; ++i) {
    b[11 + i] = static_cast<std::uint8_t>(o.session_id >> (24 - 8 * i));
    b[15 + i] = static_cast<std::uint8_t>(o.sequence >> (24 - 8 * i));
  }
  return b;
}

void absorb_hmac_input(digest::HmacSha256& state, const std::vector<std::string>& segments,
                       const SignetSecurityOptions& options,
                       std::span<const std::uint8_t> payload) {
  static constexpr std::uint8_t kSlash[1] = {'/'};
  // An empty list hashes as a single "/", matching signet_uri_text.
  if (segments.empty()) digest::hmac_sha256_update(state, kSlash);
  for (const std::string& s : segments) {
    digest::hmac_sha256_update(state, kSlash);
    digest::hmac_sha256_update(state, as_bytes(s));
  }
  const std::array<std::uint8_t, 19> fields = hmac_option_bytes(options);
  digest::hmac_sha256_update(state, fields);
  digest::hmac_sha256_update(state, payload);
}

}  // namespace internal

std::vector<std::uint8_t> signet_write_hmac_input(std::span<const std::uint8_t> uri,
                                                  const SignetSecurityOptions& options,
                                                  std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  // 11 is mode (1), manufacturer (2), session (4) and sequence (4).
  out.reserve(uri.size() + 11 + options.sender_id.size() + payload.size());
  out.insert(out.end(), uri.begin(), uri.end());
  out.push_back(static_cast<std::uint8_t>(options.mode));
  // Copied at its full length, unlike in hmac_option_bytes, so the two layouts agree only for an
  // 8-byte id.
  out.insert(out.end(), options.sender_id.begin(), options.sender_id.end());
  internal::put_be16(out, options.mfg_code & 0xFFFF);
  internal::put_be32(out, options.session_id);
  internal::put_be32(out, options.sequence);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<std::uint8_t> hmac_sha256_oneshot(std::span<const std::uint8_t> key,
                                              std::span<const std::uint8_t> message) {
  digest::HmacSha256 state = digest::hmac_sha256_key(key);
  digest::hmac_sha256_update(state, message);
  const digest::Sha256Digest tag = digest::hmac_sha256_finish(state);
  secure_wipe(&state, sizeof state);  // keyed with the caller's key
  return to_vector(tag);
}

std::optional<std::vector<std::uint8_t>> signet_root_key(std::string_view passphrase) {
  if (passphrase.empty()) return std::nullopt;
  std::vector<std::uint8_t> key(32);
  digest::pbkdf2_hmac_sha256(as_bytes(passphrase), as_bytes(kRootSalt), kRootIterations, key);
  return key;
}

// Gives only the first HKDF block, 32 bytes, so no longer output can be asked for.
Result<std::vector<std::uint8_t>> signet_hkdf_expand(std::span<const std::uint8_t> prk,
                                                     std::span<const std::uint8_t> info) {
  if (prk.size() != 32) return VntCoreError::Length;
  digest::HmacSha256 keyed = digest::hmac_sha256_key(prk);
  digest::Sha256Digest key = digest::hkdf_sha256_expand_first(keyed, info);
  secure_wipe(&keyed, sizeof keyed);
  std::vector<std::uint8_t> out = to_vector(key);
  secure_wipe(key.data(), key.size());
  return out;
}

// A root key that is not 32 bytes surfaces as Length from the first expansion.
Result<SignetRoleKeys> signet_role_keys(std::span<const std::uint8_t> root_key) {
  auto expand = [&](std::string_view label) {
    return signet_hkdf_expand(root_key, as_bytes(label));
  };
  SignetRoleKeys keys;
  auto sender = expand(kSenderLabel);
  if (!sender) return sender.error();
  auto citizen = expand(kCitizenLabel);
  if (!citizen) return citizen.error();
  auto manager = expand(kManagerLabel);
  if (!manager) return manager.error();
  keys.sender = std::move(sender).value();
  keys.citizen = std::move(citizen).value();
  keys.manager_global = std::move(manager).value();
  return keys;
}

Result<std::vector<std::uint8_t>> signet_hmac_input(std::string_view uri,
                                                    const SignetSecurityOptions& options,
                                                    std::span<const std::uint8_t> payload) {
  if (const auto refused = internal::check_options(options)) return *refused;
  return signet_write_hmac_input(as_bytes(uri), options, payload);
}

std::vector<std::uint8_t> signet_hmac(std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t> message) {
  return hmac_sha256_oneshot(key, message);
}

// The field checks come before the hash because hmac_option_bytes narrows its input: a ninth
// sender byte or a manufacturer bit above 16 would be dropped and the tag would still match.
bool signet_verify(const SignetParsedPacket& packet, std::span<const std::uint8_t> key) {
  const SignetSecurityOptions& o = packet.options;
  if (o.mode != kModeAuthenticated || packet.auth.size() != 32 || o.mfg_code > 0xFFFF ||
      o.sender_id.size() != 8) {
    return false;
  }
  // Segments are joined with "/" and run straight into the option bytes, so the tag alone does not
  // fix where one ends.
  for (const std::string& s : packet.uri_segments) {
    if (!signet_is_safe_segment(s)) return false;
  }
  digest::HmacSha256 state = digest::hmac_sha256_key(key);
  internal::absorb_hmac_input(state, packet.uri_segments, o, packet.payload);
  const bool ok = digest::hmac_sha256_verify(state, packet.auth);
  secure_wipe(&state, sizeof state);
  return ok;
}

}  // namespace vntcore::signet
