/*
 * Checks key derivation, the layout of the signed bytes and tag verification. The first tests
 * compare single functions with fixed vectors; the SignetVerifyTest fixture then builds a signed
 * datagram, parses it, and lets its tests alter copies of the result. Several of those alterations
 * leave the hashed bytes unchanged, so they fail only if signet_verify applies its own checks
 * besides comparing the tag.
 */
#include <gtest/gtest.h>

#include "digest/digest.hpp"
#include "signet/signet.hpp"
#include "signet/testing/signet_testing.hpp"

namespace vntcore::signet {
namespace {

using namespace vntcore::signet::testing;

// Expected keys below come from an independent PBKDF2/HMAC implementation.
constexpr const char* kPassphrase = "Stage-Left_Lamp42!";
// Serves as expected output once and as input for the role key and fixture code, which therefore
// do not depend on signet_root_key.
constexpr const char* kRootKey = "f46f9de3befda77b70f49fb6f09a887585914bd1b3c896ac6d7d3c8105a92bfa";

TEST(SignetRootKey, Pbkdf2OfThePassphrase) {
  EXPECT_FALSE(signet_root_key("").has_value());

  auto k = signet_root_key(kPassphrase);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(hex(*k), kRootKey);

  // One character is enough here: the passphrase rules are a separate check.
  k = signet_root_key("x");
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(hex(*k), "a9c9a04ef1b6d335d3c4361452a69649b642fe6fc4701eb6404107d6c484fb65");

  // Longer than a block: keyed with its digest.
  std::string long_pass(200, ' ');
  // Gives printable characters from 33 to 126: i = 0 yields 5 + 33 = 38, "&", and i = 7 yields 96
  // % 94 + 33 = 35, "#". The 200 characters exceed SHA-256's 64-byte block.
  for (std::size_t i = 0; i < long_pass.size(); ++i)
    long_pass[i] = static_cast<char>((i * 13 + 5) % 94 + 33);
  k = signet_root_key(long_pass);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(hex(*k), "8703e32172b5d62843247e5d941d2b3655a91a74bb7294b02c2cddeb3678fbbb");
}

TEST(SignetRoleKeys, ThreeExpansionsOfTheRootKey) {
  const std::vector<std::uint8_t> root = unhex(kRootKey);
  auto keys = signet_role_keys(root);
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(hex(keys.value().sender),
            "751955c5738e0a67e75fb8fab9c272643ec08cd74fb701ae98fc8856b1e2ef47");
  EXPECT_EQ(hex(keys.value().citizen),
            "ffa194910af54c21ce0dfc134e8e326e8075bbf96a0dcd0249ac2fa3382781a5");
  EXPECT_EQ(hex(keys.value().manager_global),
            "f5ab94ae52d178ecf4f04db88410ca31a1e6e6276fbcf0efdbaa5a0b6edcd784");
  // Ties the stored key to its label, so a swapped label shows up even without the fixed vectors.
  EXPECT_EQ(keys.value().sender, signet_hkdf_expand(root, bytes("Sig-Net-Sender-v1")).value());

  // The root key must be exactly 32 bytes; longer input is refused, not cut.
  for (std::size_t n : {0u, 31u, 33u, 64u}) {
    auto r = signet_role_keys(std::vector<std::uint8_t>(n, 1));
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(r.error(), VntCoreError::Length);
  }
}

TEST(SignetHkdfExpand, FirstBlockAndPrkLength) {
  const std::vector<std::uint8_t> prk(32, 0x42);
  auto t = signet_hkdf_expand(prk, {});
  ASSERT_TRUE(t.ok());
  // With empty info the first HKDF block is the HMAC of the counter byte 0x01 alone.
  EXPECT_EQ(t.value(), signet_hmac(prk, std::vector<std::uint8_t>{0x01}));
  for (std::size_t n : {31u, 33u, 64u}) {
    auto r = signet_hkdf_expand(std::vector<std::uint8_t>(n, 1), bytes("info"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), VntCoreError::Length);
  }
}

TEST(SignetHmacInput, LayoutAndRefusals) {
  const SignetSecurityOptions o = sample_options(0x01);
  auto r = signet_hmac_input("/sig-net/v1/level/1", o, std::vector<std::uint8_t>{1, 2, 3, 4, 5});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(hex(r.value()), hex(bytes("/sig-net/v1/level/1")) +
                                "01"                // mode
                                "4c554d00002a0001"  // sender id
                                "1234"              // manufacturer
                                "cafef00d"          // session
                                "00000007"          // sequence
                                "0102030405");
  // 19 URI bytes, 19 option bytes and 5 payload bytes.
  EXPECT_EQ(r.value().size(), 43u);

  SignetSecurityOptions bad = o;
  bad.mode = 3;
  EXPECT_EQ(signet_hmac_input("/", bad, {}).error(), VntCoreError::Range);
  bad = o;
  bad.mfg_code = 0x10000;
  EXPECT_EQ(signet_hmac_input("/", bad, {}).error(), VntCoreError::Range);
  bad = o;
  bad.sender_id.push_back(0);
  EXPECT_EQ(signet_hmac_input("/", bad, {}).error(), VntCoreError::Length);
  // The sender id still has nine bytes here, so two rules are broken at once and the mode error
  // must win.
  bad.mode = 3;
  EXPECT_EQ(signet_hmac_input("/", bad, {}).error(), VntCoreError::Range);
}

TEST(SignetHmac, AnyKeyLength) {
  EXPECT_EQ(hex(signet_hmac({}, {})),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  // HMAC replaces a key longer than 64 bytes with its SHA-256 digest, so the 100-byte key and its
  // digest must give the same tag.
  const std::vector<std::uint8_t> key(100, 0x5A);
  const digest::Sha256Digest d = digest::sha256_digest(key);
  EXPECT_EQ(signet_hmac(key, bytes("m")),
            signet_hmac(std::vector<std::uint8_t>(d.begin(), d.end()), bytes("m")));
}

// Gives its tests a parsed packet that was signed in mode 0x00 with the sender key. Tests copy
// packet_ or datagram_ before changing anything.
class SignetVerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = signet_role_keys(unhex(kRootKey)).value();
    auto built = signet_build(level_uri(), sample_options(0), payload_, keys_.sender, 0x0102);
    ASSERT_TRUE(built.ok());
    datagram_ = built.value();
    auto p = signet_parse(datagram_);
    ASSERT_TRUE(p.has_value());
    packet_ = *p;
  }

  SignetRoleKeys keys_;
  std::vector<std::uint8_t> payload_ = {0x01, 0x01, 0x00, 0x01, 0x7F};
  std::vector<std::uint8_t> datagram_;
  SignetParsedPacket packet_;
};

TEST_F(SignetVerifyTest, VerifiesOnlyUnderTheSigningKey) {
  EXPECT_TRUE(signet_verify(packet_, keys_.sender));
  EXPECT_FALSE(signet_verify(packet_, keys_.citizen));
  EXPECT_FALSE(signet_verify(packet_, keys_.manager_global));
  // An empty key is still a usable HMAC key, so this fails on the tag and not on a length check.
  EXPECT_FALSE(signet_verify(packet_, {}));
}

TEST_F(SignetVerifyTest, EveryByteAfterTheHeaderIsCovered) {
  // The CoAP header (type bits, message id) is not signed; everything after
  // it either stops the datagram from parsing or breaks the tag.
  for (std::size_t i = 4; i < datagram_.size(); ++i) {
    // On an option header, 0x01 flips the lowest bit of the length nibble and 0x80 the highest bit
    // of the delta nibble, so both framing fields are disturbed.
    for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
      std::vector<std::uint8_t> d = datagram_;
      d[i] ^= flip;
      const auto p = signet_parse(d);
      EXPECT_FALSE(p && signet_verify(*p, keys_.sender)) << "byte " << i << " flip " << int{flip};
    }
  }
}

TEST_F(SignetVerifyTest, TamperedRecordsFail) {
  struct Case {
    const char* what;
    void (*change)(SignetParsedPacket&);
  };
  // Two cases leave the hashed bytes as they were: adding 0x10000 keeps the low 16 bits of the
  // manufacturer code, and a ninth sender byte is cut by hmac_option_bytes. Only the field checks
  // in signet_verify refuse these. The lambdas capture nothing, which lets them convert to plain
  // function pointers.
  const Case cases[] = {
      {"payload byte", [](SignetParsedPacket& p) { p.payload[4] ^= 1; }},
      {"payload cut", [](SignetParsedPacket& p) { p.payload.pop_back(); }},
      {"sequence", [](SignetParsedPacket& p) { ++p.options.sequence; }},
      {"session", [](SignetParsedPacket& p) { ++p.options.session_id; }},
      {"manufacturer", [](SignetParsedPacket& p) { p.options.mfg_code ^= 1; }},
      {"manufacturer out of range", [](SignetParsedPacket& p) { p.options.mfg_code += 0x10000; }},
      {"sender", [](SignetParsedPacket& p) { p.options.sender_id[7] ^= 1; }},
      {"sender length", [](SignetParsedPacket& p) { p.options.sender_id.push_back(0); }},
      {"segment", [](SignetParsedPacket& p) { p.uri_segments[3] = "2"; }},
      {"segment added", [](SignetParsedPacket& p) { p.uri_segments.push_back("x"); }},
      {"mode 0x01", [](SignetParsedPacket& p) { p.options.mode = 0x01; }},
      {"mode 0xFF", [](SignetParsedPacket& p) { p.options.mode = 0xFF; }},
      {"tag byte", [](SignetParsedPacket& p) { p.auth[31] ^= 1; }},
      {"tag of 31 bytes", [](SignetParsedPacket& p) { p.auth.pop_back(); }},
      {"tag of 33 bytes", [](SignetParsedPacket& p) { p.auth.push_back(0); }},
      {"no tag", [](SignetParsedPacket& p) { p.auth.clear(); }},
  };
  for (const Case& c : cases) {
    SignetParsedPacket p = packet_;
    c.change(p);
    EXPECT_FALSE(signet_verify(p, keys_.sender)) << c.what;
  }
}

// signet_hmac_input accepts modes 0x01 and 0xFF, so the tag is correct for the packet and the mode
// check alone has to refuse it.
TEST_F(SignetVerifyTest, OtherModesNeverVerify) {
  for (std::uint32_t mode : {0x01u, 0xFFu}) {
    SignetParsedPacket p = packet_;
    p.options.mode = mode;
    // Even with the tag computed over this packet's own input.
    p.auth = signet_hmac(
        keys_.sender,
        signet_hmac_input(signet_uri_text(p.uri_segments), p.options, p.payload).value());
    EXPECT_FALSE(signet_verify(p, keys_.sender)) << mode;
  }
}

// The signed bytes are the URI text followed directly by the options, so
// without a rule on segment bytes the same tag would cover other framings.
TEST_F(SignetVerifyTest, ReframedUrisFail) {
  // Signs through the joined text, which signet_uri_text produces without checking segments. That
  // allows tags for framings signet_build would refuse.
  auto tag_over = [&](const SignetParsedPacket& p) {
    return signet_hmac(
        keys_.sender,
        signet_hmac_input(signet_uri_text(p.uri_segments), p.options, p.payload).value());
  };

  // Two segments merged with "/" give the same URI text.
  SignetParsedPacket original = packet_;
  original.uri_segments = {"sig-net", "v1", "level", "1", "a"};
  original.auth = tag_over(original);
  ASSERT_TRUE(signet_verify(original, keys_.sender));
  SignetParsedPacket merged = original;
  merged.uri_segments = {"sig-net", "v1", "level", "1/a"};
  // Both lists read "/sig-net/v1/level/1/a". Asserting equal tags first proves that the refusal
  // below comes from the segment rule.
  ASSERT_EQ(tag_over(merged), original.auth);
  EXPECT_FALSE(signet_verify(merged, keys_.sender));

  // The option bytes moved into the last segment and the first 19 payload
  // bytes read as options: other sender, session and sequence, same tag.
  SignetParsedPacket carrier = packet_;
  // Read as options, the first 19 bytes are mode 0x00, a sender of eight 9s, manufacturer 0,
  // session 1 and sequence 99; 0xAA is left over as payload.
  carrier.payload = {0x00, 9, 9, 9, 9, 9, 9, 9, 9, 0x00, 0x00, 0, 0, 0, 1, 0, 0, 0, 99, 0xAA};
  carrier.auth = tag_over(carrier);
  ASSERT_TRUE(signet_verify(carrier, keys_.sender));
  const std::vector<std::uint8_t> input =
      signet_hmac_input(signet_uri_text(carrier.uri_segments), carrier.options, carrier.payload)
          .value();
  SignetParsedPacket moved;
  // The URI text takes input bytes 0 to 18, so 19 to 37 are the carrier's own option bytes.
  // Appended to "1", they become part of the last segment and the whole input stays byte for byte
  // the same.
  moved.uri_segments = {
      "sig-net", "v1", "level",
      std::string("1") + std::string(input.begin() + 19, input.begin() + 19 + 19)};
  moved.options = {0x00, {9, 9, 9, 9, 9, 9, 9, 9}, 0, 1, 99};
  moved.payload = {0xAA};
  moved.auth = carrier.auth;
  ASSERT_EQ(tag_over(moved), carrier.auth);
  EXPECT_FALSE(signet_verify(moved, keys_.sender));

  // Nor can such a datagram be built or read.
  EXPECT_FALSE(
      signet_build(moved.uri_segments, moved.options, moved.payload, keys_.sender, 1).ok());
  // raw_message is used to get the segment onto the wire, since signet_build refuses it; index 3
  // is the last Uri-Path option.
  std::vector<RawOption> raw = valid_options();
  raw[3].value = bytes(moved.uri_segments[3]);
  EXPECT_FALSE(signet_parse(raw_message(raw)).has_value());
}

}  // namespace
}  // namespace vntcore::signet
