// A writer of sealed catalog segments for tests and benchmarks: the same key
// derivation as the reader (the independently sealed test vectors pin that
// derivation down), with a nonce made from the kind and the number.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "aead/aead.hpp"
#include "digest/digest.hpp"

namespace vnttest {

inline void put_be32(std::vector<std::uint8_t>& out, std::size_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

inline vntcore::digest::Sha256Digest catalog_hmac(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> msg) {
  auto st = vntcore::digest::hmac_sha256_key(key);
  vntcore::digest::hmac_sha256_update(st, msg);
  return vntcore::digest::hmac_sha256_finish(st);
}

// The pseudo-random key of a container from its salt and the key material.
inline vntcore::digest::Sha256Digest catalog_prk(std::span<const std::uint8_t> salt,
                                                 std::string_view key_material) {
  return catalog_hmac(
      salt, {reinterpret_cast<const std::uint8_t*>(key_material.data()), key_material.size()});
}

// One segment: nonce, ciphertext, tag.
inline std::vector<std::uint8_t> seal_catalog_segment(const vntcore::digest::Sha256Digest& prk,
                                                      std::uint8_t kind, std::uint32_t number,
                                                      std::string_view plain) {
  std::vector<std::uint8_t> kn = {kind};
  put_be32(kn, number);
  std::vector<std::uint8_t> info = {'v', 'n', 't', 's', 'e', 'g', '.'};
  info.insert(info.end(), kn.begin(), kn.end());
  info.push_back(1);
  const auto key = catalog_hmac(prk, info);
  std::vector<std::uint8_t> aad = {'V', 'N', 'T', 'C', 'A', 'T', '2'};
  aad.insert(aad.end(), kn.begin(), kn.end());
  std::array<std::uint8_t, 12> nonce{};
  nonce[0] = kind;
  nonce[11] = static_cast<std::uint8_t>(number);
  std::vector<std::uint8_t> out(nonce.begin(), nonce.end());
  const std::vector<std::uint8_t> sealed = vntcore::aead::aes256_gcm_seal(
      key, nonce, aad,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(plain.data()),
                                    plain.size()));
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

}  // namespace vnttest
