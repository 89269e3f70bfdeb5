// The reader's bulk scans: string bodies up to their first quote, backslash
// or control byte (with the bytes 80-FF checked as UTF-8 on the way), and
// runs of white space. Each scan classifies a block of input per step; the
// kernels of the vector level in use are taken (AVX-512, AVX2, SSE2, or a
// portable byte loop). Every version gives the same answer and none reads
// past `end`.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/vector_level.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vntcore::json::detail {

// The structural bytes of one block of up to 64 bytes, bit i for byte i.
struct JsonStructMasks {
  std::uint64_t quote = 0;
  std::uint64_t backslash = 0;
  std::uint64_t open = 0;   // '[' or '{'
  std::uint64_t close = 0;  // ']' or '}'
  std::uint64_t punct = 0;  // ':' or ','
};

struct JsonScanKernels {
  // The first byte of [p, end) that is '"', '\' or a control byte 00-1F;
  // end when there is none. Bytes 80-FF are content.
  const unsigned char* (*string_stop)(const unsigned char* p, const unsigned char* end) noexcept;
  // The same, and also the first byte 80-FF that does not begin a
  // well-formed UTF-8 character lying wholly before end.
  const unsigned char* (*string_stop_utf8)(const unsigned char* p,
                                           const unsigned char* end) noexcept;
  // The first byte of [p, end) that is not ' ', '\t', '\n' or '\r'; or end.
  const unsigned char* (*skip_ws)(const unsigned char* p, const unsigned char* end) noexcept;
  // The structural bytes of [p, p + min(n, 64)); no byte at or after p + n
  // is read and its bits are clear.
  JsonStructMasks (*structural)(const unsigned char* p, std::size_t n) noexcept;
};

// The kernels of every level.
const platform::VectorKernels<JsonScanKernels>& json_scan_table() noexcept;

// The kernels in use.
inline const JsonScanKernels& json_scan_kernels() noexcept { return json_scan_table().get(); }

// The scans as the reader calls them: the first 16 bytes are looked at
// inline, since most strings and white space runs end within them, and the
// kernels in use take longer runs.
inline const unsigned char* json_skip_ws(const JsonScanKernels& k, const unsigned char* p,
                                         const unsigned char* end) noexcept {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ws = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFFu;
    if (other != 0) return p + std::countr_zero(other);
    p += 16;
  }
#endif
  return k.skip_ws(p, end);
}

inline const unsigned char* json_string_stop(const JsonScanKernels& k, bool check_utf8,
                                             const unsigned char* p,
                                             const unsigned char* end) noexcept {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control =
        _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
        control);
    const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(hit));
    // Bytes 80-FF before the first stop are left to the kernel's check.
    const unsigned high = check_utf8 ? static_cast<unsigned>(_mm_movemask_epi8(v)) : 0u;
    const unsigned first = stop & (0u - stop);
    if ((high & (first - 1)) == 0) {
      if (first != 0) return p + std::countr_zero(first);
      p += 16;
    }
  }
#endif
  return check_utf8 ? k.string_stop_utf8(p, end) : k.string_stop(p, end);
}

// The end of a string body that starts at p (after its opening quote): the
// first '"' not taken by an escape, or a control byte, or end. An upper bound
// of the decoded length is its distance from p, since no escape decodes to
// more bytes than it spans.
inline const unsigned char* json_string_bound(const JsonScanKernels& k, const unsigned char* p,
                                              const unsigned char* end) noexcept {
  for (;;) {
    const unsigned char* q = k.string_stop(p, end);
    if (q == end || *q != '\\') return q;
    if (end - q < 2) return end;
    p = q + 2;
  }
}

// The x86 kernels, defined in json_scan_simd.cpp (null where the build has
// none).
const JsonScanKernels* json_scan_sse2_kernels() noexcept;
const JsonScanKernels* json_scan_avx2_kernels() noexcept;
const JsonScanKernels* json_scan_avx512_kernels() noexcept;

}  // namespace vntcore::json::detail
