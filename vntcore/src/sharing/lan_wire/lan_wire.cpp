// LAN datagram codec, replay window, link keys and sealed messages.
#include "lan_wire/lan_wire.hpp"

#include <algorithm>
#include <cstring>

#include "aead/aead.hpp"
#include "bytes/byte_cursor.hpp"
#include "digest/digest.hpp"
#include "lan_wire/lan_labels.hpp"

namespace vntcore::lan_wire {
namespace {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 4> kDatagramMagic = {'V', 'U', 'D', '2'};
constexpr std::array<std::uint8_t, 4> kRealtimeEnvelopeMagic = {'V', 'L', 'A', '1'};
constexpr std::array<std::uint8_t, 4> kRoutedMagic = {'V', 'R', 'L', '2'};
// Past the 4 magic bytes, one byte each of flags and kind, and 2 bytes of stream.
constexpr std::size_t kLinkIdOffset = 8;
// Link id, origin and sequence take 4 bytes each from offset 8 and the timestamp 8 more, so the
// length field sits at 28 and ends at 30, where the payload starts.
constexpr std::size_t kLengthOffset = 28;
// Equals the number of bits in LanReplayWindow::bitmap. Shifting a 64-bit value by 64 or more is
// undefined, so lan_replay_step compares distances with this before it shifts.
constexpr std::size_t kReplayWidth = 64;

View text_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The size test comes first so that std::equal cannot read past a short input; three bytes "VLA"
// simply do not match.
bool starts_with(View data, const std::array<std::uint8_t, 4>& magic) {
  return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
}

// XOR of the two strings, all bytes ORed together: no early exit.
bool equal_constant_time(View a, View b) {
  // An early exit on length tells nothing about the tag: lan_datagram_decode passes 16 bytes on
  // both sides.
  if (a.size() != b.size()) return false;
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff = static_cast<std::uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

// Zeroes a key-sized array when it goes out of scope.
template <std::size_t N>
struct Wiped {
  std::array<std::uint8_t, N> bytes{};
  Wiped() = default;
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { aead::secure_wipe(bytes.data(), bytes.size()); }
};

// The keyed state is derived from the key, so it is wiped like the key itself. Callers finish the
// HMAC in their return statement, which is evaluated before this destructor runs.
struct WipedHmac {
  digest::HmacSha256 state;
  explicit WipedHmac(View key) : state(digest::hmac_sha256_key(key)) {}
  WipedHmac(const WipedHmac&) = delete;
  WipedHmac& operator=(const WipedHmac&) = delete;
  ~WipedHmac() { aead::secure_wipe(&state, sizeof state); }
};

// A derived key moved into the buffer the host receives; the array it came
// in is wiped.
ByteList key_list(std::array<std::uint8_t, 32> key) {
  ByteList out(key.size());
  std::memcpy(out.data(), key.data(), key.size());
  aead::secure_wipe(key.data(), key.size());
  return out;
}

// A 4-byte big-endian length, then the bytes. Parts "gh" and "" become 00000002 g h 00000000,
// while "g" and "h" become 00000001 g 00000001 h; joined bare, both would be "gh".
void put_len_prefixed(Bytes& out, View part) {
  std::uint8_t len[4];
  store_be32(len, static_cast<std::uint32_t>(part.size()));
  out.insert(out.end(), len, len + 4);
  out.insert(out.end(), part.begin(), part.end());
}

}  // namespace

std::array<std::uint8_t, 32> lan_hmac_sha256(View key, View message) {
  WipedHmac h(key);
  digest::hmac_sha256_update(h.state, message);
  return digest::hmac_sha256_finish(h.state);
}

std::optional<Bytes> lan_datagram_encode(const LanDatagram& d, View key) {
  // The narrowing casts below would otherwise turn flags 256 into 0 and send a different datagram
  // without notice.
  if (d.flags > 0xFF || d.kind > 0xFF || d.stream > 0xFFFF) return std::nullopt;
  if (d.payload.size() > kDatagramMaxPayload || key.empty()) return std::nullopt;
  const std::size_t n = d.payload.size();
  Bytes out(kDatagramMinBytes + n);
  std::uint8_t* p = out.data();
  std::memcpy(p, kDatagramMagic.data(), kDatagramMagic.size());
  p[4] = static_cast<std::uint8_t>(d.flags);
  p[5] = static_cast<std::uint8_t>(d.kind);
  store_be16(p + 6, d.stream);
  store_be32(p + 8, d.link_id);
  store_be32(p + 12, d.origin);
  store_be32(p + 16, d.sequence);
  store_be64(p + 20, d.timestamp);
  store_be16(p + kLengthOffset, static_cast<std::uint32_t>(n));
  // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
  if (n > 0) std::memcpy(p + kDatagramHeaderBytes, d.payload.data(), n);
  // Computed last because it covers the finished header and payload. With a 5-byte payload it
  // covers bytes 0 to 34, and the first 16 of its 32 bytes go to offset 35.
  const auto tag = lan_hmac_sha256(key, View(out).first(kDatagramHeaderBytes + n));
  std::memcpy(p + kDatagramHeaderBytes + n, tag.data(), kDatagramTagBytes);
  return out;
}

std::optional<LanDatagram> lan_datagram_decode(View data, View key) {
  const std::size_t len = data.size();
  // At least 46 bytes are present from here on, so the reads at fixed header offsets stay in
  // bounds.
  if (len < kDatagramMinBytes || len > kDatagramMaxBytes || key.empty()) return std::nullopt;
  if (!starts_with(data, kDatagramMagic)) return std::nullopt;
  const std::uint8_t* p = data.data();
  const std::size_t n = load_be16(p + kLengthOffset);
  // n was sent by the peer. This equality has to hold before n is used to slice data below, and it
  // leaves exactly 16 bytes for the tag.
  if (len != n + kDatagramMinBytes) return std::nullopt;
  const auto tag = lan_hmac_sha256(key, data.first(kDatagramHeaderBytes + n));
  if (!equal_constant_time(View(tag).first(kDatagramTagBytes),
                           data.subspan(kDatagramHeaderBytes + n)))
    return std::nullopt;
  // Fields are copied out after the tag has matched, so a refused datagram yields none of its
  // contents.
  LanDatagram d;
  d.flags = p[4];
  d.kind = p[5];
  d.stream = load_be16(p + 6);
  d.link_id = load_be32(p + 8);
  d.origin = load_be32(p + 12);
  d.sequence = load_be32(p + 16);
  d.timestamp = load_be64(p + 20);
  d.payload.assign(p + kDatagramHeaderBytes, p + kDatagramHeaderBytes + n);
  return d;
}

// Takes no key, so a caller can use the id to choose the key for lan_datagram_decode; until that
// succeeds the id is an unverified claim.
std::optional<std::uint32_t> lan_datagram_peek_link(View data) {
  if (data.size() < kDatagramMinBytes || data.size() > kDatagramMaxBytes) return std::nullopt;
  if (!starts_with(data, kDatagramMagic)) return std::nullopt;
  return load_be32(data.data() + kLinkIdOffset);
}

std::uint32_t lan_payload_kind(View data) {
  if (data.empty()) return 3;
  // Looks at one byte and parses nothing: "{" followed by broken JSON is still 0, and a leading
  // space gives 3.
  if (data[0] == '{') return 0;
  if (starts_with(data, kRealtimeEnvelopeMagic)) return 1;
  if (starts_with(data, kRoutedMagic)) return 2;
  return 3;
}

std::uint32_t lan_event_stream(std::string_view event) {
  std::uint32_t h = 0x811C9DC5u;
  for (const char c : event) {
    // The cast matters where char is signed: a byte such as 0xC3 would be sign-extended and flip
    // the upper 24 bits of the hash too.
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x01000193u;
  }
  // A hash of 0xE40C292C keeps 0x292C and becomes 0xA92C. With 15 hash bits left, different names
  // can share a stream.
  return (h & 0xFFFFu) | 0x8000u;
}

// The window is passed by value and handed back, so the host must store the returned one. A
// refused sequence returns it unchanged.
LanReplayStep lan_replay_step(LanReplayWindow w, std::uint32_t s) {
  if (s == 0) return {false, w};
  if (s > w.top) {
    const std::uint32_t d = s - w.top;
    // Moves the old marks to their new distance from the top. From top 10 with bitmap 1, sequence
    // 12 gives d = 2, so 1 becomes 100 and then 101 in binary; a jump of 64 or more drops the old
    // marks.
    const std::uint64_t shifted = d < kReplayWidth ? (w.bitmap << d) : 0;
    return {true, {s, shifted | 1u}};
  }
  const std::uint32_t d = w.top - s;
  // With top 65, sequence 2 is at distance 63 and still has a bit; sequence 1 is at 64 and can no
  // longer be told from a repeat.
  if (d >= kReplayWidth) return {false, w};
  const std::uint64_t bit = std::uint64_t{1} << d;
  if ((w.bitmap & bit) != 0) return {false, w};
  return {true, {w.top, w.bitmap | bit}};
}

ByteList lan_udp_key(std::string_view secret, std::uint32_t link_id, View guest_challenge,
                     View hub_challenge) {
  if (secret.empty()) return {};
  Wiped<32> k;
  k.bytes = digest::sha256_digest(text_bytes(secret));
  WipedHmac h(k.bytes);
  std::uint8_t id[4];
  store_be32(id, link_id);
  // Both ends must feed the same parts in this order; swapping the challenges gives another key.
  digest::hmac_sha256_update(h.state, kUdpKeyLabel);
  digest::hmac_sha256_update(h.state, id);
  digest::hmac_sha256_update(h.state, guest_challenge);
  digest::hmac_sha256_update(h.state, hub_challenge);
  return key_list(digest::hmac_sha256_finish(h.state));
}

ByteList lan_derive_aead_key(std::string_view secret, std::string_view link_id,
                             View guest_challenge, View hub_challenge) {
  if (secret.empty()) return {};
  Bytes salt;
  // The 12 is three 4-byte length prefixes.
  salt.reserve(12 + link_id.size() + guest_challenge.size() + hub_challenge.size());
  put_len_prefixed(salt, text_bytes(link_id));
  put_len_prefixed(salt, guest_challenge);
  put_len_prefixed(salt, hub_challenge);
  Wiped<32> prk;
  // The extract step of HKDF: the salt is the HMAC key and the secret is the message.
  prk.bytes = lan_hmac_sha256(salt, text_bytes(secret));
  WipedHmac expand(prk.bytes);
  // One expand block of SHA-256 is 32 bytes, the whole key, so no second block is needed.
  return key_list(digest::hkdf_sha256_expand_first(expand.state, text_bytes(kAeadKeyLabel)));
}

std::array<std::uint8_t, 12> lan_aead_nonce(std::uint64_t seq) {
  std::array<std::uint8_t, 12> nonce{};
  store_be64(nonce.data() + 4, seq);
  return nonce;
}

Result<Bytes> lan_aead_seal(View key, std::uint64_t seq, View aad, View plaintext) {
  // first<kAeadKeyBytes>() below is undefined on a shorter span, so the key length is checked
  // before it.
  if (key.size() != kAeadKeyBytes || plaintext.size() > kAeadMaxPlaintext)
    return VntCoreError::Length;
  const auto nonce = lan_aead_nonce(seq);
  return aead::chacha20_poly1305_seal(key.first<kAeadKeyBytes>(), nonce, aad, plaintext);
}

Result<Bytes> lan_aead_open(View key, std::uint64_t seq, View aad, View sealed) {
  // Exactly 16 bytes is allowed: that is a sealed empty plaintext, the tag alone.
  if (key.size() != kAeadKeyBytes || sealed.size() < kAeadTagBytes ||
      sealed.size() > kAeadMaxPlaintext + kAeadTagBytes)
    return VntCoreError::Length;
  const auto nonce = lan_aead_nonce(seq);
  auto plain = aead::chacha20_poly1305_open(key.first<kAeadKeyBytes>(), nonce, aad, sealed);
  if (!plain) return VntCoreError::Range;
  // Moves the buffer out, since copying could mean up to 128 MiB.
  return std::move(*plain);
}

}  // namespace vntcore::lan_wire
