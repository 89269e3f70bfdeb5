// The x86 scans. Each level classifies one block per step (16, 32 or 64
// bytes) into bit masks: the bytes that stop a string ('"', '\', 00-1F), the
// bytes 80-FF and the white space. A block that would reach past the end is
// read through a zeroed copy (SSE2, AVX2) or a masked load (AVX-512), and
// its bits beyond the end are cleared, so no level reads outside the input.
// The wider levels are compiled through function target attributes only and
// run only after the processor and the operating system have reported their
// registers usable.
#include <bit>
#include <cstring>

#include "json/json_scan.hpp"
#include "unicode/utf8.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define VNT_JSON_SCAN_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vntcore::json::detail {

#if VNT_JSON_SCAN_X86

namespace {

struct Masks {
  std::uint64_t stop;  // '"', '\' or 00-1F
  std::uint64_t high;  // 80-FF
  std::uint64_t ws;    // ' ', '\t', '\n', '\r'
};

inline std::uint64_t low_bits(std::size_t n) noexcept {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

#define VNT_SSE2 __attribute__((target("sse2"), always_inline)) inline
#define VNT_AVX2 __attribute__((target("avx2"), always_inline)) inline
#define VNT_AVX512 __attribute__((target("avx512f,avx512bw,avx2"), always_inline)) inline

// ---------------------------------------------------------------- SSE2

VNT_SSE2 std::uint64_t bits16(__m128i m) noexcept {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(m));
}

VNT_SSE2 Masks classify_sse2(__m128i v) noexcept {
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  const __m128i stop = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
      control);
  const __m128i ws = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  return Masks{bits16(stop), bits16(v), bits16(ws)};
}

VNT_SSE2 Masks block_sse2(const unsigned char* p, std::size_t n) noexcept {
  if (n >= 16) return classify_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  unsigned char buf[16] = {};
  std::memcpy(buf, p, n);
  Masks m = classify_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buf)));
  const std::uint64_t valid = low_bits(n);
  return Masks{m.stop & valid, m.high & valid, m.ws & valid};
}

// ---------------------------------------------------------------- AVX2

VNT_AVX2 std::uint64_t bits32(__m256i m) noexcept {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
}

VNT_AVX2 Masks classify_avx2(__m256i v) noexcept {
  const __m256i control =
      _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(0x1F)), _mm256_set1_epi8(0x1F));
  const __m256i stop =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')),
                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
                      control);
  const __m256i ws = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')),
                                                     _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t'))),
                                     _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                                                     _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))));
  return Masks{bits32(stop), bits32(v), bits32(ws)};
}

VNT_AVX2 Masks block_avx2(const unsigned char* p, std::size_t n) noexcept {
  if (n >= 32) return classify_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  unsigned char buf[32] = {};
  std::memcpy(buf, p, n);
  Masks m = classify_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf)));
  const std::uint64_t valid = low_bits(n);
  return Masks{m.stop & valid, m.high & valid, m.ws & valid};
}

// ---------------------------------------------------------------- AVX-512BW

VNT_AVX512 Masks classify_avx512(__m512i v, std::uint64_t valid) noexcept {
  const std::uint64_t stop = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"')) |
                             _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\')) |
                             _mm512_cmplt_epu8_mask(v, _mm512_set1_epi8(0x20));
  const std::uint64_t ws = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
                           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t')) |
                           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')) |
                           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
  return Masks{stop & valid, _mm512_movepi8_mask(v) & valid, ws & valid};
}

VNT_AVX512 Masks block_avx512(const unsigned char* p, std::size_t n) noexcept {
  if (n >= 64) return classify_avx512(_mm512_loadu_si512(p), ~std::uint64_t{0});
  // Masked-off bytes are not read.
  const std::uint64_t valid = low_bits(n);
  return classify_avx512(_mm512_maskz_loadu_epi8(valid, p), valid);
}

// ---------------------------------------------------------------- scans

// The scans of one level, over its block function and width.
#define VNT_JSON_SCANS(level, TARGET, BLOCK, W)                                             \
  TARGET const unsigned char* string_stop_##level(const unsigned char* p,                   \
                                                  const unsigned char* end) noexcept {      \
    for (;;) {                                                                              \
      const std::size_t n = static_cast<std::size_t>(end - p);                              \
      if (n == 0) return end;                                                               \
      const std::uint64_t stop = BLOCK(p, n).stop;                                          \
      if (stop != 0) return p + std::countr_zero(stop);                                     \
      if (n <= W) return end;                                                               \
      p += W;                                                                               \
    }                                                                                       \
  }                                                                                         \
                                                                                            \
  TARGET const unsigned char* string_stop_utf8_##level(const unsigned char* p,              \
                                                       const unsigned char* end) noexcept { \
    for (;;) {                                                                              \
      const std::size_t n = static_cast<std::size_t>(end - p);                              \
      if (n == 0) return end;                                                               \
      const Masks m = BLOCK(p, n);                                                          \
      /* The bytes 80-FF before the first stop, one character at a time. */                 \
      std::uint64_t high =                                                                  \
          m.high & (m.stop != 0 ? (m.stop & (0 - m.stop)) - 1 : ~std::uint64_t{0});         \
      const unsigned char* next = p + W;                                                    \
      while (high != 0) {                                                                   \
        const std::size_t i = static_cast<std::size_t>(std::countr_zero(high));             \
        const std::size_t len = unicode::utf8_char_length(p + i, end);                      \
        if (len == 0) return p + i;                                                         \
        if (i + len >= W) {                                                                 \
          /* The character runs to or past the end of the block. */                         \
          next = p + i + len;                                                               \
          break;                                                                            \
        }                                                                                   \
        high &= ~(low_bits(len) << i);                                                      \
      }                                                                                     \
      if (m.stop != 0) return p + std::countr_zero(m.stop);                                 \
      if (next >= end) return end;                                                          \
      p = next;                                                                             \
    }                                                                                       \
  }                                                                                         \
                                                                                            \
  TARGET const unsigned char* skip_ws_##level(const unsigned char* p,                       \
                                              const unsigned char* end) noexcept {          \
    for (;;) {                                                                              \
      const std::size_t n = static_cast<std::size_t>(end - p);                              \
      if (n == 0) return end;                                                               \
      const std::uint64_t other = ~BLOCK(p, n).ws & low_bits(n < W ? n : W);                \
      if (other != 0) return p + std::countr_zero(other);                                   \
      if (n <= W) return end;                                                               \
      p += W;                                                                               \
    }                                                                                       \
  }                                                                                         \
                                                                                            \
  constexpr JsonScanKernels k_##level{JsonScanLevel::level, &string_stop_##level,           \
                                      &string_stop_utf8_##level, &skip_ws_##level};

#define VNT_SSE2_FN __attribute__((target("sse2")))
#define VNT_AVX2_FN __attribute__((target("avx2")))
#define VNT_AVX512_FN __attribute__((target("avx512f,avx512bw,avx2")))

VNT_JSON_SCANS(Sse2, VNT_SSE2_FN, block_sse2, 16)
VNT_JSON_SCANS(Avx2, VNT_AVX2_FN, block_avx2, 32)
VNT_JSON_SCANS(Avx512, VNT_AVX512_FN, block_avx512, 64)

}  // namespace

const JsonScanKernels* json_scan_sse2_kernels() noexcept { return &k_Sse2; }
const JsonScanKernels* json_scan_avx2_kernels() noexcept { return &k_Avx2; }
const JsonScanKernels* json_scan_avx512_kernels() noexcept { return &k_Avx512; }

JsonScanLevel json_scan_detect_x86() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return JsonScanLevel::Portable;
  if ((d & (1u << 26)) == 0) return JsonScanLevel::Portable;  // SSE2
  const bool osxsave = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  if (!osxsave || !avx) return JsonScanLevel::Sse2;
  if (__get_cpuid_max(0, nullptr) < 7) return JsonScanLevel::Sse2;
  // The registers the operating system saves: XMM and YMM, then the
  // AVX-512 mask and upper ZMM state.
  std::uint32_t xlo = 0, xhi = 0;
  __asm__ volatile("xgetbv" : "=a"(xlo), "=d"(xhi) : "c"(0));
  if ((xlo & 0x6u) != 0x6u) return JsonScanLevel::Sse2;
  __cpuid_count(7, 0, a, b, c, d);
  if ((b & (1u << 5)) == 0) return JsonScanLevel::Sse2;  // AVX2
  const bool f = (b & (1u << 16)) != 0, bw = (b & (1u << 30)) != 0;
  if (f && bw && (xlo & 0xE0u) == 0xE0u) return JsonScanLevel::Avx512;
  return JsonScanLevel::Avx2;
}

#else

const JsonScanKernels* json_scan_sse2_kernels() noexcept { return nullptr; }
const JsonScanKernels* json_scan_avx2_kernels() noexcept { return nullptr; }
const JsonScanKernels* json_scan_avx512_kernels() noexcept { return nullptr; }
JsonScanLevel json_scan_detect_x86() noexcept { return JsonScanLevel::Portable; }

#endif

}  // namespace vntcore::json::detail
