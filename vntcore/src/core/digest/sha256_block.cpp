/*
 * Compresses message blocks into the eight-word state in portable code and builds the table
 * through which callers reach a compression function. The table is made on first use and offers
 * the SHA-extension version only where the CPU check allows it.
 */
#include "digest/sha256_block.hpp"

#include "bytes/byte_cursor.hpp"

namespace vntcore::digest::detail {
namespace {

// n must be 1 to 31, as a shift by 32 is undefined; the calls below use 2 to 25.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr Sha256Kernels kPortable{&sha256_blocks_portable};
constexpr Sha256Kernels kX86{&sha256_blocks_x86};

}  // namespace

void sha256_blocks_portable(std::uint32_t* state, const std::uint8_t* data,
                            std::size_t blocks) noexcept {
  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      std::uint32_t wi;
      if (i < 16) {
        wi = w[i];
      } else {
        // The schedule lives in a 16-word ring: w[i & 15] still holds W[i-16].
        const std::uint32_t w15 = w[(i + 1) & 15];
        const std::uint32_t w2 = w[(i + 14) & 15];
        const std::uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
        const std::uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
        // For i = 16 this adds s0 of W[1], s1 of W[14] and W[9] to W[0], then stores W[16] in its
        // place.
        wi = w[i & 15] += s0 + s1 + w[(i + 9) & 15];
      }
      const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                               kSha256Round[i] + wi;
      const std::uint32_t t2 =
          (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding the old state makes the result the chaining value for the next block.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

platform::VectorKernels<Sha256Kernels>& sha256_table() noexcept {
  static platform::VectorKernels<Sha256Kernels> table(
      {&kPortable, sha256_x86_available() ? &kX86 : nullptr, nullptr, nullptr});
  return table;
}

}  // namespace vntcore::digest::detail
