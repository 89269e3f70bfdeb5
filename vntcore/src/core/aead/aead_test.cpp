// ChaCha20-Poly1305 against the AEAD vector of RFC 8439 section 2.8.2,
// refusal of every altered byte, and digests of seals recorded from an
// earlier build so a change of cipher library keeps every sealed byte.
// AES-256-GCM is covered by the catalog tests.
#include "aead/aead.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "digest/digest.hpp"
#include "ffi_guard/fault.hpp"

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

// The forms that write into the caller's buffer give the same bytes; an open
// that fails leaves no plaintext in the buffer, and a buffer of the wrong
// size is refused before anything is written.
TEST(Aead, ChaCha20Poly1305IntoACallersBuffer) {
  const Rfc8439 v;
  Bytes sealed(v.plain.size() + kTagBytes);
  chacha20_poly1305_seal_into(v.key, v.nonce, v.aad, v.plain, sealed);
  EXPECT_EQ(sealed, v.sealed);
  Bytes plain(v.plain.size());
  EXPECT_TRUE(chacha20_poly1305_open_into(v.key, v.nonce, v.aad, sealed, plain));
  EXPECT_EQ(plain, v.plain);
  sealed.back() ^= 1;
  EXPECT_FALSE(chacha20_poly1305_open_into(v.key, v.nonce, v.aad, sealed, plain));
  EXPECT_EQ(plain, Bytes(v.plain.size(), 0));
  Bytes wrong(v.plain.size());
  EXPECT_THROW(chacha20_poly1305_seal_into(v.key, v.nonce, v.aad, v.plain, wrong), Fault);
  EXPECT_THROW(chacha20_poly1305_open_into(v.key, v.nonce, v.aad, v.sealed, sealed), Fault);
  Bytes none;
  EXPECT_THROW(chacha20_poly1305_open_into(v.key, v.nonce, v.aad, Bytes(15), none), Fault);
}

// Seals of a table of lengths around the cipher's block (64 bytes), the
// authenticator's block (16 bytes) and the wide-path strides, each with its
// own key, nonce and associated data; the SHA-256 of each sealed output was
// recorded from the build before the cipher library changed.
TEST(Aead, SealedBytesMatchRecordedDigests) {
  struct Case {
    std::size_t plain, aad;
    std::string_view chacha, gcm;
  } cases[] = {
#include "aead_recorded.inc"
  };
  auto fill = [](Bytes& b, std::uint32_t seed) {
    for (auto& v : b) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<std::uint8_t>(seed >> 24);
    }
  };
  auto hex_of = [](const digest::Sha256Digest& d) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : d) {
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 15]);
    }
    return out;
  };
  std::uint32_t i = 0;
  for (const auto& c : cases) {
    ++i;
    Bytes key(32), nonce(12), aad(c.aad), plain(c.plain);
    fill(key, i), fill(nonce, 1000 + i), fill(aad, 2000 + i), fill(plain, 3000 + i);
    const std::span<const std::uint8_t, 32> k(key.data(), 32);
    const std::span<const std::uint8_t, 12> n(nonce.data(), 12);
    const Bytes sealed = chacha20_poly1305_seal(k, n, aad, plain);
    EXPECT_EQ(hex_of(digest::sha256_digest(sealed)), c.chacha) << c.plain << " / " << c.aad;
    EXPECT_EQ(chacha20_poly1305_open(k, n, aad, sealed), std::optional<Bytes>(plain));
    const Bytes gcm = aes256_gcm_seal(k, n, aad, plain);
    EXPECT_EQ(hex_of(digest::sha256_digest(gcm)), c.gcm) << c.plain << " / " << c.aad;
  }
}

}  // namespace
}  // namespace vntcore::aead
