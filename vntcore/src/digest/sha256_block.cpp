/*
 * Computes the SHA-256 compression of whole 64-byte blocks and holds the process-wide choice
 * between this portable routine and the x86 one. The choice is made on first use and kept in an
 * atomic function pointer, which can be read or exchanged from any thread. Padding and the initial
 * state are left to the caller.
 */
#include "digest/sha256_block.hpp"

#include <atomic>

namespace vntcore::digest::detail {
namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u};

// n must be 1 to 31, since a shift by 32 is undefined.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

Sha256BlockFn choose() noexcept {
  return sha256_x86_available() ? &sha256_blocks_x86 : &sha256_blocks_portable;
}

std::atomic<Sha256BlockFn>& slot() noexcept {
  // A local static is initialised once, even with concurrent first calls, and works during the
  // start-up of other static objects.
  static std::atomic<Sha256BlockFn> fn{choose()};
  return fn;
}

}  // namespace

// Updates the eight words of state in place; with zero blocks the state stays as it was.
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
        // Overwrites W[i-16] with W[i]. At i = 16 that is w[0] += s0 of w[1] + s1 of w[14] + w[9].
        wi = w[i & 15] += s0 + s1 + w[(i + 9) & 15];
      }
      // The term in e, f and g takes the bit of f where e is 1 and that of g where it is 0; the
      // one in a, b and c below is their majority.
      const std::uint32_t t1 =
          h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + wi;
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The shift runs from h upwards so that each value is read before it is overwritten; e needs
      // the old d, and a comes last.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding the working values to the previous state chains this block to those before it.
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

// Relaxed order is enough because the pointer publishes no other data.
Sha256BlockFn sha256_block_function() noexcept { return slot().load(std::memory_order_relaxed); }

// Returns the previous function, so a caller can put it back afterwards.
Sha256BlockFn exchange_sha256_block_function(Sha256BlockFn fn) noexcept {
  return slot().exchange(fn, std::memory_order_relaxed);
}

}  // namespace vntcore::digest::detail
