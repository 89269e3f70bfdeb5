#include "digest/digest.hpp"

#include <algorithm>
#include <cstring>

#include "bytes/byte_cursor.hpp"
#include "bytes/secure_wipe.hpp"
#include "digest/sha256_block.hpp"
#include "ffi_guard/fault.hpp"

namespace vntcore::digest {
namespace {

using detail::Sha256State;

// Writes the state words big-endian. On little-endian GNU builds one byte
// swap and one 4-byte store per word: the byte-at-a-time form compiles to a
// long shuffle sequence there.
inline void store_state(std::uint8_t* out, const Sha256State& s) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint32_t be = __builtin_bswap32(s[i]);
    std::memcpy(out + 4 * i, &be, 4);
  }
#else
  for (std::size_t i = 0; i < 8; ++i) store_be32(out + 4 * i, s[i]);
#endif
}

inline Sha256Digest state_bytes(const Sha256State& s) {
  Sha256Digest d;
  store_state(d.data(), s);
  return d;
}

// The big-endian message length in bits, the same way.
inline void store_length(std::uint8_t* out, std::uint64_t bits) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const std::uint64_t be = __builtin_bswap64(bits);
  std::memcpy(out, &be, 8);
#else
  store_be64(out, bits);
#endif
}

// Compresses the final 0 to 63 bytes held at the start of `block` (which the
// caller owns and which may be overwritten) with the padding and the message
// length in bits: one block when fewer than 56 bytes remain, else two.
void finish_in_place(Sha256State& state, std::uint8_t* block, std::size_t tail_len,
                     std::uint64_t bit_length) {
  block[tail_len] = 0x80;
  if (tail_len >= 56) {
    std::memset(block + tail_len + 1, 0, kSha256BlockBytes - tail_len - 1);
    detail::sha256_blocks(state, block, 1);
    std::memset(block, 0, 56);
  } else {
    std::memset(block + tail_len + 1, 0, 56 - tail_len - 1);
  }
  store_length(block + 56, bit_length);
  detail::sha256_blocks(state, block, 1);
}

// The same for a tail in memory the caller keeps.
void finish_blocks(Sha256State& state, const std::uint8_t* tail, std::size_t tail_len,
                   std::uint64_t bit_length) {
  std::uint8_t block[kSha256BlockBytes];
  if (tail_len > 0) std::memcpy(block, tail, tail_len);
  finish_in_place(state, block, tail_len, bit_length);
}

// Keeps the optimiser from turning the tag comparison into an early exit.
inline std::uint32_t value_barrier(std::uint32_t v) {
#if defined(__GNUC__) || defined(__clang__)
  __asm__ volatile("" : "+r"(v));
#else
  volatile std::uint32_t copy = v;
  v = copy;
#endif
  return v;
}

}  // namespace

Sha256Digest sha256_digest(std::span<const std::uint8_t> data) {
  Sha256State state = detail::kSha256Initial;
  const std::size_t whole = data.size() / kSha256BlockBytes;
  if (whole > 0) detail::sha256_blocks(state, data.data(), whole);
  const std::size_t done = whole * kSha256BlockBytes;
  finish_blocks(state, data.data() + done, data.size() - done,
                static_cast<std::uint64_t>(data.size()) * 8u);
  return state_bytes(state);
}

Sha256Digest sha256_digest_vec(const std::vector<std::uint8_t>& data) {
  return sha256_digest(std::span<const std::uint8_t>(data));
}

HmacSha256 hmac_sha256_key(std::span<const std::uint8_t> key) {
  std::uint8_t block[kSha256BlockBytes] = {};
  if (key.size() > kSha256BlockBytes) {
    Sha256Digest d = sha256_digest(key);
    std::memcpy(block, d.data(), d.size());
    secure_wipe(d.data(), d.size());
  } else if (!key.empty()) {
    std::memcpy(block, key.data(), key.size());
  }
  HmacSha256 s;
  std::uint8_t pad[kSha256BlockBytes];
  for (std::size_t i = 0; i < kSha256BlockBytes; ++i) pad[i] = block[i] ^ 0x36;
  s.inner_state = detail::kSha256Initial;
  detail::sha256_blocks(s.inner_state, pad, 1);
  for (std::size_t i = 0; i < kSha256BlockBytes; ++i) pad[i] = block[i] ^ 0x5c;
  s.outer_state = detail::kSha256Initial;
  detail::sha256_blocks(s.outer_state, pad, 1);
  s.inner_block_count = 1;
  s.outer_block_count = 1;
  s.pending_length = 0;
  secure_wipe(block, sizeof block);
  secure_wipe(pad, sizeof pad);
  return s;
}

void hmac_sha256_update(HmacSha256& s, std::span<const std::uint8_t> data) {
  VNT_CHECK(s.pending_length < kSha256BlockBytes, "HMAC state has an invalid pending length");
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  if (n == 0) return;
  if (s.pending_length > 0) {
    const std::size_t take = std::min<std::size_t>(kSha256BlockBytes - s.pending_length, n);
    std::memcpy(s.pending_block.data() + s.pending_length, p, take);
    s.pending_length = static_cast<std::uint8_t>(s.pending_length + take);
    p += take;
    n -= take;
    if (s.pending_length < kSha256BlockBytes) return;
    detail::sha256_blocks(s.inner_state, s.pending_block.data(), 1);
    ++s.inner_block_count;
    s.pending_length = 0;
  }
  const std::size_t whole = n / kSha256BlockBytes;
  if (whole > 0) {
    detail::sha256_blocks(s.inner_state, p, whole);
    s.inner_block_count += whole;
    p += whole * kSha256BlockBytes;
    n -= whole * kSha256BlockBytes;
  }
  if (n > 0) std::memcpy(s.pending_block.data(), p, n);
  s.pending_length = static_cast<std::uint8_t>(n);
}

Sha256Digest hmac_sha256_finish(HmacSha256 s) {
  VNT_CHECK(s.pending_length < kSha256BlockBytes, "HMAC state has an invalid pending length");
  // `s` is this call's own copy: its pending block is padded in place and
  // then reused for the outer block.
  std::uint8_t* block = s.pending_block.data();
  finish_in_place(s.inner_state, block, s.pending_length,
                  s.inner_block_count * 512u + s.pending_length * 8u);
  store_state(block, s.inner_state);
  block[kSha256DigestBytes] = 0x80;
  std::memset(block + kSha256DigestBytes + 1, 0, kSha256BlockBytes - kSha256DigestBytes - 9);
  store_length(block + kSha256BlockBytes - 8, s.outer_block_count * 512u + 256u);
  detail::sha256_blocks(s.outer_state, block, 1);
  const Sha256Digest tag = state_bytes(s.outer_state);
  secure_wipe(&s, sizeof s);
  return tag;
}

Sha256Digest hkdf_sha256_expand_first(const HmacSha256& prk, std::span<const std::uint8_t> info) {
  HmacSha256 s = prk;
  hmac_sha256_update(s, info);
  static constexpr std::uint8_t kCounter[1] = {0x01};
  hmac_sha256_update(s, kCounter);
  const Sha256Digest out = hmac_sha256_finish(s);
  secure_wipe(&s, sizeof s);
  return out;
}

bool hmac_sha256_verify(HmacSha256 state, std::span<const std::uint8_t> tag) {
  if (tag.size() != kSha256DigestBytes) {
    secure_wipe(&state, sizeof state);
    return false;
  }
  Sha256Digest mine = hmac_sha256_finish(state);
  secure_wipe(&state, sizeof state);
  std::uint32_t all_equal = 1;
  for (std::size_t i = 0; i < kSha256DigestBytes; ++i) {
    const std::uint32_t diff = static_cast<std::uint32_t>(mine[i] ^ tag[i]);  // 0 to 255
    // (diff - 1) wraps to the top bit only when diff is 0.
    all_equal &= value_barrier((diff - 1u) >> 31);
  }
  secure_wipe(mine.data(), mine.size());
  return value_barrier(all_equal) == 1u;
}

void pbkdf2_hmac_sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                        std::uint32_t iterations, std::span<std::uint8_t> out) {
  HmacSha256 keyed = hmac_sha256_key(password);
  const detail::Sha256BlockFn compress = detail::sha256_block_function();

  // After the key block, HMAC of a 32-byte message is one padded block on
  // each side, and both blocks have the same layout: 32 message bytes, 0x80,
  // zeros, and the bit length 512 + 256.
  std::uint8_t block[kSha256BlockBytes] = {};
  block[kSha256DigestBytes] = 0x80;
  store_be64(block + kSha256BlockBytes - 8, 512u + 256u);

  std::uint32_t counter = 1;
  for (std::size_t done = 0; done < out.size(); done += kSha256DigestBytes, ++counter) {
    HmacSha256 first = keyed;
    hmac_sha256_update(first, salt);
    std::uint8_t be_counter[4];
    store_be32(be_counter, counter);
    hmac_sha256_update(first, be_counter);
    Sha256Digest u = hmac_sha256_finish(first);
    secure_wipe(&first, sizeof first);
    Sha256Digest t = u;
    Sha256State inner{}, outer{};
    for (std::uint32_t i = 1; i < iterations; ++i) {
      std::memcpy(block, u.data(), kSha256DigestBytes);
      inner = keyed.inner_state;
      compress(inner.data(), block, 1);
      store_state(block, inner);
      outer = keyed.outer_state;
      compress(outer.data(), block, 1);
      store_state(u.data(), outer);
      for (std::size_t j = 0; j < kSha256DigestBytes; ++j) t[j] ^= u[j];
    }
    const std::size_t take = std::min(kSha256DigestBytes, out.size() - done);
    std::memcpy(out.data() + done, t.data(), take);
    secure_wipe(inner.data(), sizeof inner);
    secure_wipe(outer.data(), sizeof outer);
    secure_wipe(u.data(), u.size());
    secure_wipe(t.data(), t.size());
  }
  secure_wipe(block, sizeof block);
  secure_wipe(&keyed, sizeof keyed);
}

}  // namespace vntcore::digest
