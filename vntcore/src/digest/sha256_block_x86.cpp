// SHA-256 compression on the x86 SHA extensions. The code is compiled for
// those instructions through function attributes only, so the rest of the
// library keeps the baseline instruction set and this path runs only after
// the CPU has reported the features.
#include "digest/sha256_block.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define VNT_SHA256_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vntcore::digest::detail {

#if VNT_SHA256_X86

namespace {

#define VNT_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

alignas(16) constexpr std::uint32_t kRoundX86[64] = {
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

// Four rounds, group I of 16. w is a ring of four message vectors: w[I % 4]
// holds W[4I..4I+3]. While the rounds run, the schedule for later groups is
// prepared: W[I+1] is finished from the partial sum left in its slot, and the
// slot of W[I-1] receives the first half of the update for W[I+3].
template <int I>
VNT_SHA_TARGET inline void sha_group(__m128i& abef, __m128i& cdgh, __m128i (&w)[4]) {
  __m128i msg = _mm_add_epi32(w[I % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundX86 + 4 * I)));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
  if constexpr (I >= 3 && I <= 14) {
    const __m128i carry = _mm_alignr_epi8(w[I % 4], w[(I + 3) % 4], 4);
    w[(I + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(w[(I + 1) % 4], carry), w[I % 4]);
  }
  msg = _mm_shuffle_epi32(msg, 0x0E);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
  if constexpr (I >= 1 && I <= 12) {
    w[(I + 3) % 4] = _mm_sha256msg1_epu32(w[(I + 3) % 4], w[I % 4]);
  }
}

}  // namespace

bool sha256_x86_available() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0 || a < 7) return false;
  __cpuid(1, a, b, c, d);
  const bool ssse3 = (c & (1u << 9)) != 0;
  const bool sse41 = (c & (1u << 19)) != 0;
  __cpuid_count(7, 0, a, b, c, d);
  const bool sha = (b & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

VNT_SHA_TARGET void sha256_blocks_x86(std::uint32_t* state, const std::uint8_t* data,
                                      std::size_t blocks) noexcept {
  // Byte order of each 32-bit word within a 128-bit lane.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // The instructions want the state as ABEF and CDGH.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_in = abef;
    const __m128i cdgh_in = cdgh;
    __m128i w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), swap);
    }
    sha_group<0>(abef, cdgh, w);
    sha_group<1>(abef, cdgh, w);
    sha_group<2>(abef, cdgh, w);
    sha_group<3>(abef, cdgh, w);
    sha_group<4>(abef, cdgh, w);
    sha_group<5>(abef, cdgh, w);
    sha_group<6>(abef, cdgh, w);
    sha_group<7>(abef, cdgh, w);
    sha_group<8>(abef, cdgh, w);
    sha_group<9>(abef, cdgh, w);
    sha_group<10>(abef, cdgh, w);
    sha_group<11>(abef, cdgh, w);
    sha_group<12>(abef, cdgh, w);
    sha_group<13>(abef, cdgh, w);
    sha_group<14>(abef, cdgh, w);
    sha_group<15>(abef, cdgh, w);
    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

#else  // no x86 SHA extensions in this build

bool sha256_x86_available() noexcept { return false; }

void sha256_blocks_x86(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) noexcept {
  sha256_blocks_portable(state, data, blocks);
}

#endif

}  // namespace vntcore::digest::detail
