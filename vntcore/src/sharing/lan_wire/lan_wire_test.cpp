// Datagram sizes and refusals, the replay table, key derivations and sealed
// messages. Expected keys and sealed bytes were produced by independent
// implementations (Python's hmac, hashlib and cryptography packages).
#include "lan_wire/lan_wire.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lan_wire/lan_labels.hpp"

namespace vntcore::lan_wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two digits at a time. A lone last digit is dropped, and std::stoi throws on a pair that
// does not start with a hex digit.
Bytes hex(std::string_view s) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  return out;
}
Bytes text(std::string_view s) { return {s.begin(), s.end()}; }
// Copies into a vector so that EXPECT_EQ can compare it with hex(); a refused derivation becomes
// an empty vector.
Bytes key(ByteList k) { return {k.data(), k.data() + k.size()}; }

const Bytes kKey = text("link key");

// The header values differ from one another and most have unequal bytes, so swapped fields or a
// wrong byte order show up. Payload bytes are i * 7 modulo 256: index 36 gives 252 and index 37
// wraps to 3.
LanDatagram sample(std::size_t payload_bytes = 5) {
  LanDatagram d;
  d.flags = 0xA5;
  d.kind = 7;
  d.stream = 0x8123;
  d.link_id = 0x01020304;
  d.origin = 0xCAFEBABE;
  d.sequence = 42;
  d.timestamp = 0x1122334455667788;
  d.payload.resize(payload_bytes);
  for (std::size_t i = 0; i < payload_bytes; ++i) d.payload[i] = static_cast<std::uint8_t>(i * 7);
  return d;
}

// The comparison is listed field by field, so a field added to LanDatagram has to be added here or
// the round trips will not notice it.
bool same(const LanDatagram& a, const LanDatagram& b) {
  return a.flags == b.flags && a.kind == b.kind && a.stream == b.stream && a.link_id == b.link_id &&
         a.origin == b.origin && a.sequence == b.sequence && a.timestamp == b.timestamp &&
         a.payload == b.payload;
}

TEST(LanDatagram, HeaderLayoutAndRoundTrip) {
  const auto d = sample();
  const auto wire = lan_datagram_encode(d, kKey);
  ASSERT_TRUE(wire);
  // The 30 header bytes written out by hand, one field a line: sequence 42 is 0000002a and the
  // payload length 5 is 0005.
  const Bytes header =
      hex("56554432"
          "a5"
          "07"
          "8123"
          "01020304"
          "cafebabe"
          "0000002a"
          "1122334455667788"
          "0005");
  ASSERT_EQ(wire->size(), 46u + 5u);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), wire->begin()));
  // 35 is the 30-byte header plus the 5 payload bytes, the range the tag covers; its first 16
  // bytes follow at offset 35.
  const auto tag = lan_hmac_sha256(kKey, std::span(*wire).first(35));
  EXPECT_TRUE(std::equal(tag.begin(), tag.begin() + 16, wire->begin() + 35));
  const auto back = lan_datagram_decode(*wire, kKey);
  ASSERT_TRUE(back);
  EXPECT_TRUE(same(*back, d));
}

// The first two rows are the smallest and largest datagram. The refused rows each go one past a
// single limit, so a failure points at one check.
TEST(LanDatagram, SizeAndFieldLimits) {
  struct Case {
    std::uint32_t flags, kind, stream;
    std::size_t payload;
    std::optional<std::size_t> size;
  } cases[] = {
      {0, 0, 0, 0, 46},
      {255, 255, 65535, 1154, 1200},
      {256, 0, 0, 0, std::nullopt},
      {0, 256, 0, 0, std::nullopt},
      {0, 0, 65536, 0, std::nullopt},
      {0, 0, 0, 1155, std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = sample(c.payload);
    d.flags = c.flags;
    d.kind = c.kind;
    d.stream = c.stream;
    const auto wire = lan_datagram_encode(d, kKey);
    // A row without a size expects a refusal. This must be an ASSERT, because the code below reads
    // c.size whenever there is a datagram.
    ASSERT_EQ(wire.has_value(), c.size.has_value())
        << c.flags << " " << c.kind << " " << c.stream << " " << c.payload;
    if (!wire) continue;
    EXPECT_EQ(wire->size(), *c.size);
    const auto back = lan_datagram_decode(*wire, kKey);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same(*back, d));
  }
}

// The datagram is sealed with a real key first, so the decoder has an otherwise valid input to
// refuse.
TEST(LanDatagram, EmptyKeyIsRefusedBothWays) {
  EXPECT_FALSE(lan_datagram_encode(sample(), {}));
  const auto wire = lan_datagram_encode(sample(), kKey);
  EXPECT_FALSE(lan_datagram_decode(*wire, {}));
}

TEST(LanDatagram, DecodeRefusesEveryAlteredByteAndBadFraming) {
  const auto wire = *lan_datagram_encode(sample(), kKey);
  // Covers all 51 bytes. A change in bytes 0 to 3 fails on the magic and one in bytes 28 and 29 on
  // the length field; the rest reach the tag comparison.
  for (std::size_t i = 0; i < wire.size(); ++i) {
    Bytes bad = wire;
    bad[i] ^= 0x10;
    EXPECT_FALSE(lan_datagram_decode(bad, kKey)) << "byte " << i;
  }
  EXPECT_FALSE(lan_datagram_decode(wire, text("other key")));
  Bytes longer = wire;
  longer.push_back(0);  // length field now one short of the length
  EXPECT_FALSE(lan_datagram_decode(longer, kKey));
  // One byte below the minimum of 46.
  EXPECT_FALSE(lan_datagram_decode(std::span(wire).first(45), kKey));
  // A well-formed 1200-byte datagram decodes; one byte more is refused first
  // on length, even when everything else would agree.
  const auto big = *lan_datagram_encode(sample(1154), kKey);
  EXPECT_TRUE(lan_datagram_decode(big, kKey));
  Bytes too_big = big;
  too_big.push_back(0);
  EXPECT_FALSE(lan_datagram_decode(too_big, kKey));
}

TEST(LanDatagram, PeekLinkIgnoresTagAndLengthField) {
  Bytes wire = *lan_datagram_encode(sample(), kKey);
  // Damages the last tag byte and then the low byte of the length field at offset 29. Decoding
  // would refuse this datagram, but the link id is still readable.
  wire.back() ^= 1;
  wire[29] ^= 1;
  EXPECT_EQ(lan_datagram_peek_link(wire), std::optional<std::uint32_t>(0x01020304));
  EXPECT_FALSE(lan_datagram_peek_link(std::span(wire).first(45)));
  // 1201 bytes is refused on length before the magic is looked at.
  EXPECT_FALSE(lan_datagram_peek_link(Bytes(1201, 'V')));
  // The last case restores nothing and breaks the magic to VUD1, which peeking does check.
  wire[3] = '1';
  EXPECT_FALSE(lan_datagram_peek_link(wire));
}

TEST(LanPayload, KindTable) {
  // The VRL2 literal is split after \x03 because a hex escape takes in all hex digits that follow,
  // and a, b and c are hex digits.
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"", 3},
      {"{", 0},
      {"{\"k\":1}", 0},
      {"VLA", 3},
      {"VLA1", 1},
      {"VLA1xyz", 1},
      {"VRL2", 2},
      {"VRL2\x03"
       "abc",
       2},
      {"VUD2", 3},
      {"vla1", 3},
  };
  for (const auto& [in, kind] : cases) EXPECT_EQ(lan_payload_kind(text(in)), kind) << in;
}

TEST(LanPayload, EventStream) {
  EXPECT_EQ(lan_event_stream(""), 40389u);
  EXPECT_EQ(lan_event_stream("a"), 0xA92Cu);  // FNV-1a("a") = 0xE40C292C
  // The last name has bytes above 0x7F, which go through the unsigned cast in the hash. These
  // names check the range, not exact values.
  for (const char* name : {"cue.go", "x", "selection", "\xC3\xA9t\xC3\xA9"}) {
    const auto s = lan_event_stream(name);
    EXPECT_GE(s, 0x8000u);
    EXPECT_LE(s, 0xFFFFu);
  }
}

// Each row gives a window, a sequence and the window expected after it. From a full bitmap at top
// 10, sequence 74 is 64 ahead and leaves just its own bit, while 73 is 63 ahead and keeps old bit
// 0 as bit 63. In the last row sequence 1 is far behind the top, not a wrapped successor.
TEST(LanReplay, StepTable) {
  struct Case {
    LanReplayWindow before;
    std::uint32_t seq;
    bool accepted;
    LanReplayWindow after;
  } cases[] = {
      {{0, 0}, 1, true, {1, 1}},
      {{1, 1}, 1, false, {1, 1}},
      {{1, 1}, 0, false, {1, 1}},
      {{0, 0}, 0, false, {0, 0}},
      {{1, 1}, 65, true, {65, 1}},
      {{65, 1}, 2, true, {65, 1ull << 63 | 1}},
      {{65, 1ull << 63 | 1}, 1, false, {65, 1ull << 63 | 1}},
      {{10, 1}, 9, true, {10, 3}},
      {{10, 3}, 9, false, {10, 3}},
      {{10, 1}, 12, true, {12, 0b101}},
      {{10, ~0ull}, 74, true, {74, 1}},
      {{10, ~0ull}, 73, true, {73, 1ull << 63 | 1}},
      {{4294967295u, 1}, 1, false, {4294967295u, 1}},
  };
  for (const auto& c : cases) {
    const auto r = lan_replay_step(c.before, c.seq);
    // The window is compared for refused rows too, since a refusal must leave it as it was.
    EXPECT_EQ(r.accepted, c.accepted) << c.before.top << " " << c.seq;
    EXPECT_EQ(r.window.top, c.after.top) << c.before.top << " " << c.seq;
    EXPECT_EQ(r.window.bitmap, c.after.bitmap) << c.before.top << " " << c.seq;
  }
}

// The UDP label carries its own closing zero byte, which goes into the HMAC input; the AEAD label
// has no such byte. The other characters must be printable ASCII.
TEST(LanKeys, LabelsHaveTheirForm) {
  EXPECT_EQ(kUdpKeyLabel.back(), 0);
  for (std::size_t i = 0; i + 1 < kUdpKeyLabel.size(); ++i)
    EXPECT_TRUE(kUdpKeyLabel[i] >= 0x20 && kUdpKeyLabel[i] < 0x7F);
  for (const char c : kAeadKeyLabel) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
}

// Changing a label, the order of the parts or the width of a length prefix changes these bytes,
// and with them the keys two ends would agree on.
TEST(LanKeys, KnownAnswers) {
  EXPECT_EQ(key(lan_udp_key("show secret", 0x01020304, text("guest"), text("hub"))),
            hex("68a0c265d23eb25e51a303c9291d2935baa37f45cab329b9a539a5add2534b3f"));
  EXPECT_EQ(key(lan_derive_aead_key("show secret", "link-7", text("guest"), text("hub"))),
            hex("ebdd9aca08f8216d41d9f9c1e27e09e6965b99fb2c397feb7f482023c44c179e"));
  EXPECT_EQ(key(lan_derive_aead_key("show secret", "", {}, {})),
            hex("2594b907d44ca439033581d594cb5aa8b1a90f07d9a529a11a7f91cd9181d4af"));
}

// The challenges are given as "g", "h" and then swapped, so a derivation that mixed up the two
// sides would fail here.
TEST(LanKeys, EmptySecretGivesNoKeyAndChallengeOrderMatters) {
  EXPECT_TRUE(key(lan_udp_key("", 1, text("g"), text("h"))).empty());
  EXPECT_TRUE(key(lan_derive_aead_key("", "link", text("g"), text("h"))).empty());
  EXPECT_NE(key(lan_udp_key("s", 1, text("g"), text("h"))),
            key(lan_udp_key("s", 1, text("h"), text("g"))));
  EXPECT_NE(key(lan_derive_aead_key("s", "l", text("g"), text("h"))),
            key(lan_derive_aead_key("s", "l", text("h"), text("g"))));
  // The length prefixes keep the split between the salt parts.
  EXPECT_NE(key(lan_derive_aead_key("s", "l", text("gh"), {})),
            key(lan_derive_aead_key("s", "l", text("g"), text("h"))));
}

// Bytes 0 to 31, the key behind the fixed sealed bytes below; changing it invalidates them.
Bytes test_key() {
  Bytes k(32);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
  return k;
}

Bytes nonce(std::uint64_t seq) {
  const auto n = lan_aead_nonce(seq);
  return {n.begin(), n.end()};
}

TEST(LanAead, NonceLayout) {
  EXPECT_EQ(nonce(1), hex("000000000000000000000001"));
  // 258 is 0x0102, so its two low bytes differ and a little-endian counter would be caught.
  EXPECT_EQ(nonce(258), hex("000000000000000000000102"));
  EXPECT_EQ(nonce(0x0102030405060708), hex("000000000102030405060708"));
}

// A 12-byte plaintext gives 28 sealed bytes, ciphertext plus a 16-byte tag. The third row is 16
// bytes long, a tag with no ciphertext.
TEST(LanAead, MatchesAnIndependentImplementationBothWays) {
  const struct {
    std::uint64_t seq;
    const char* aad;
    const char* plain;
    const char* sealed;
  } cases[] = {
      {1, "hdr", "vantarel lan", "1f3d12ad5078dd160d1d1f414f65340c43925642c5eb4ac3db6cca90"},
      {258, "hdr", "vantarel lan", "f559ac70457f111ace607470ca37b6a724262c74a720165d193cbe89"},
      {7, "", "", "b89cd063f5d38ffcc55a270eb857cbe2"},
  };
  const Bytes key = test_key();
  for (const auto& c : cases) {
    const auto sealed = lan_aead_seal(key, c.seq, text(c.aad), text(c.plain));
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(sealed.value(), hex(c.sealed)) << c.seq;
    // Opens the expected bytes rather than the ones just sealed, so an error shared by sealing and
    // opening cannot cancel out.
    const auto opened = lan_aead_open(key, c.seq, text(c.aad), hex(c.sealed));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value(), text(c.plain));
  }
}

TEST(LanAead, LengthAndRangeRefusals) {
  const Bytes key = test_key();
  const Bytes sealed = lan_aead_seal(key, 5, text("aad"), text("message")).value();
  // Success maps to an empty optional, which equals no error code, so an unexpected success fails
  // the comparisons below.
  auto error_of = [](const Result<Bytes>& r) {
    return r.ok() ? std::optional<VntCoreError>() : r.error();
  };
  EXPECT_EQ(error_of(lan_aead_seal(Bytes(31), 5, {}, {})), VntCoreError::Length);
  EXPECT_EQ(error_of(lan_aead_seal(Bytes(33), 5, {}, {})), VntCoreError::Length);
  EXPECT_EQ(error_of(lan_aead_open(Bytes(31), 5, text("aad"), sealed)), VntCoreError::Length);
  EXPECT_EQ(error_of(lan_aead_open(Bytes(33), 5, text("aad"), sealed)), VntCoreError::Length);
  EXPECT_EQ(error_of(lan_aead_open(key, 5, text("aad"), Bytes(15))), VntCoreError::Length);
  // A different seq gives a different nonce, and the next line alters one letter of the aad. Both
  // inputs have valid lengths, so the tag is what refuses them.
  EXPECT_EQ(error_of(lan_aead_open(key, 6, text("aad"), sealed)), VntCoreError::Range);
  EXPECT_EQ(error_of(lan_aead_open(key, 5, text("aae"), sealed)), VntCoreError::Range);
  // Covers the 7 ciphertext bytes and the 16 tag bytes.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Bytes bad = sealed;
    bad[i] ^= 0x40;
    EXPECT_EQ(error_of(lan_aead_open(key, 5, text("aad"), bad)), VntCoreError::Range)
        << "byte " << i;
  }
  EXPECT_EQ(lan_aead_seal(key, 5, text("aad"), text("message")).value(), sealed);  // deterministic
}

// One buffer is resized through the limits: a plaintext one byte too long, the largest sealed
// length, one byte beyond that, and finally the largest plaintext, which must round-trip.
TEST(LanAead, SizeLimits) {
  const Bytes key = test_key();
  Bytes big(kAeadMaxPlaintext + 1);
  auto r = lan_aead_seal(key, 1, {}, big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), VntCoreError::Length);
  big.resize(kAeadMaxPlaintext + 16);  // the largest sealed message: checked, not refused on size
  auto o = lan_aead_open(key, 1, {}, big);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), VntCoreError::Range);
  big.push_back(0);
  o = lan_aead_open(key, 1, {}, big);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), VntCoreError::Length);
  big.resize(kAeadMaxPlaintext);
  const auto sealed = lan_aead_seal(key, 1, {}, big);
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(sealed.value().size(), kAeadMaxPlaintext + 16);
  const auto opened = lan_aead_open(key, 1, {}, sealed.value());
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.value().size(), kAeadMaxPlaintext);
}

}  // namespace
}  // namespace vntcore::lan_wire
