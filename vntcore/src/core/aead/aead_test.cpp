// ChaCha20-Poly1305 against the AEAD vector of RFC 8439 section 2.8.2, and
// refusal of every altered byte. AES-256-GCM is covered by the catalog tests.
#include "aead/aead.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace vntcore::aead {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(std::string_view s) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  return out;
}

struct Rfc8439 {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 12> nonce{0x07, 0, 0, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};
  Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  std::string_view text =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
      "sunscreen "
      "would be it.";
  Bytes plain{text.begin(), text.end()};
  Bytes sealed =
      hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69"
          "da92728b1a71de0a"
          "9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
          "3ff4def08e4b7a9de5"
          "76d26586cec64b6116"
          "1ae10b594f09e26a7e902ecbd0600691");
  Rfc8439() {
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x80 + i);
  }
};

TEST(Aead, ChaCha20Poly1305MatchesTheRfcVectorBothWays) {
  const Rfc8439 v;
  EXPECT_EQ(chacha20_poly1305_seal(v.key, v.nonce, v.aad, v.plain), v.sealed);
  EXPECT_EQ(chacha20_poly1305_open(v.key, v.nonce, v.aad, v.sealed), std::optional<Bytes>(v.plain));
}

TEST(Aead, ChaCha20Poly1305RefusesAnyAlteredByteAndShortInput) {
  const Rfc8439 v;
  for (std::size_t i = 0; i < v.sealed.size(); ++i) {
    Bytes bad = v.sealed;
    bad[i] ^= 0x01;
    EXPECT_FALSE(chacha20_poly1305_open(v.key, v.nonce, v.aad, bad)) << "byte " << i;
  }
  Bytes aad = v.aad;
  aad.back() ^= 0x80;
  EXPECT_FALSE(chacha20_poly1305_open(v.key, v.nonce, aad, v.sealed));
  auto nonce = v.nonce;
  nonce[11] ^= 1;
  EXPECT_FALSE(chacha20_poly1305_open(v.key, nonce, v.aad, v.sealed));
  EXPECT_FALSE(chacha20_poly1305_open(v.key, v.nonce, v.aad, std::span(v.sealed).first(15)));
}

}  // namespace
}  // namespace vntcore::aead
