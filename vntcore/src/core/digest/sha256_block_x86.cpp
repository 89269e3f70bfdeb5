// SHA-256 compression on the x86 SHA extensions. The code is compiled for
// those instructions through the target attribute of the vector-level header
// only, so the rest of the library keeps the baseline instruction set and
// this path runs only after the CPU has reported the features.
#include "digest/sha256_block.hpp"

#if VNT_VECTOR_X86
#include <immintrin.h>
#endif

namespace vntcore::digest::detail {

#if VNT_VECTOR_X86

namespace {

// Four rounds, group I of 16. w is a ring of four message vectors: w[I % 4]
// holds W[4I..4I+3]. While the rounds run, the schedule for later groups is
// prepared: W[I+1] is finished from the partial sum left in its slot, and the
// slot of W[I-1] receives the first half of the update for W[I+3].
template <int I>
VNT_TARGET_SHA inline void sha_group(__m128i& abef, __m128i& cdgh, __m128i (&w)[4]) {
  __m128i msg = _mm_add_epi32(
      w[I % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Round + 4 * I)));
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

bool sha256_x86_available() noexcept { return platform::vector_support().sha; }

VNT_TARGET_SHA void sha256_blocks_x86(std::uint32_t* state, const std::uint8_t* data,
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
      w[i] =
          _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), swap);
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

void sha256_blocks_x86(std::uint32_t* state, const std::uint8_t* data,
                       std::size_t blocks) noexcept {
  sha256_blocks_portable(state, data, blocks);
}

#endif

}  // namespace vntcore::digest::detail
