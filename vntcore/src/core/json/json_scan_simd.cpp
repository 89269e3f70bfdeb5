// The x86 scans. Each level classifies one block per step (16, 32 or 64
// bytes) into bit masks: the bytes that stop a string ('"', '\', 00-1F), the
// bytes 80-FF and the white space. A block that would reach past the end is
// read through a zeroed copy (SSE2, AVX2) or a masked load (AVX-512), and
// its bits beyond the end are cleared, so no level reads outside the input.
// Each level is compiled through the function target attributes of the
// vector-level header only and runs only at that level or above.
#include <bit>
#include <cstring>

#include "json/json_scan.hpp"
#include "platform/vector_level.hpp"
#include "unicode/utf8.hpp"

#if VNT_VECTOR_X86
#include <immintrin.h>
#endif

#if defined(__GNUC__) && !defined(__clang__)
// gcc 12 reports the deliberately undefined pass-through operand inside its
// own AVX-512 intrinsics as maybe uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace vntcore::json::detail {

#if VNT_VECTOR_X86

namespace {

// Turns blocks of input into bit masks, bit i for byte i, and finds a scan's answer as the lowest
// set bit. A level's block function hands its masks to the scan loops, which one macro writes out
// for the three levels; the structural scans have their own functions and answer for a single
// block of up to 64 bytes. Where bytes 80-FF come before a stop, the UTF-8 scan tests a full block
// at once, and walks character by character in a short tail, after a reported fault, or at SSE2.
// Constant kernel sets, or null without x86 vectors, are handed out at the end.
struct Masks {
  std::uint64_t stop;  // '"', '\' or 00-1F
  std::uint64_t high;  // 80-FF
  std::uint64_t ws;    // ' ', '\t', '\n', '\r'
};

// Shifting a 64-bit value by 64 is undefined, so n of 64 or more is answered apart. low_bits(3) is
// 7 and low_bits(0) is 0.
inline std::uint64_t low_bits(std::size_t n) noexcept {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// ---------------------------------------------------------------- SSE2

VNT_TARGET_SSE2_INLINE std::uint64_t bits16(__m128i m) noexcept {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(m));
}

// Precondition for the callers: all 16 bytes of v are classified, padding included, so a short
// block has to be trimmed afterwards.
VNT_TARGET_SSE2_INLINE Masks classify_sse2(__m128i v) noexcept {
  // SSE2 has no unsigned less-than for bytes, so a byte counts as control when max(byte, 1F) is
  // still 1F: 0A gives 1F and matches, 20 gives 20 and does not. A signed compare with 20 would
  // take 80-FF for control bytes, since they are negative there.
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  const __m128i stop = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
      control);
  // Tab, line feed and carriage return are below 20 as well, so they are set in both stop and ws;
  // a scan must read only the mask it is about.
  const __m128i ws = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  // The move-mask takes the top bit of each byte, so applied to the raw input it marks exactly
  // 80-FF without a compare.
  return Masks{bits16(stop), bits16(v), bits16(ws)};
}

VNT_TARGET_SSE2_INLINE Masks block_sse2(const unsigned char* p, std::size_t n) noexcept {
  // Bytes after the first 16 are ignored however large n is; the scan loop steps on by the width
  // and calls again.
  if (n >= 16) return classify_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  unsigned char buf[16] = {};
  std::memcpy(buf, p, n);
  Masks m = classify_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buf)));
  // The zero padding classifies as control bytes. Without this cut a 5-byte tail would report a
  // stop at byte 5, which is end; valid is 1F here and leaves bits 0-4.
  const std::uint64_t valid = low_bits(n);
  return Masks{m.stop & valid, m.high & valid, m.ws & valid};
}

// ---------------------------------------------------------------- AVX2

VNT_TARGET_AVX2_INLINE std::uint64_t bits32(__m256i m) noexcept {
  // The intrinsic returns a signed int. Going through 32 unsigned bits keeps a set bit 31 from
  // being sign-extended into bits 32-63, where it would stand for bytes of the upper half in a
  // merged 64-byte mask.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
}

VNT_TARGET_AVX2_INLINE Masks classify_avx2(__m256i v) noexcept {
  // The unsigned maximum stands in for a less-than here too, as AVX2 compares bytes only as signed
  // values.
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

VNT_TARGET_AVX2_INLINE Masks block_avx2(const unsigned char* p, std::size_t n) noexcept {
  if (n >= 32) return classify_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  unsigned char buf[32] = {};
  std::memcpy(buf, p, n);
  Masks m = classify_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf)));
  // Padding counts as control bytes at this width too, so all three masks are cut to the n bytes
  // that came from the input.
  const std::uint64_t valid = low_bits(n);
  return Masks{m.stop & valid, m.high & valid, m.ws & valid};
}

// ---------------------------------------------------------------- AVX-512BW

VNT_TARGET_AVX512_INLINE Masks classify_avx512(__m512i v, std::uint64_t valid) noexcept {
  // AVX-512BW compares unsigned bytes directly and yields a mask, so control bytes need no maximum
  // trick and 80-FF stay out of the result.
  const std::uint64_t stop = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"')) |
                             _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\')) |
                             _mm512_cmplt_epu8_mask(v, _mm512_set1_epi8(0x20));
  const std::uint64_t ws = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
                           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t')) |
                           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')) |
                           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
  // Bytes left out by a masked load arrive as zero and would count as stops; valid removes them.
  // For a full block it is all ones and changes nothing.
  return Masks{stop & valid, _mm512_movepi8_mask(v) & valid, ws & valid};
}

VNT_TARGET_AVX512_INLINE Masks block_avx512(const unsigned char* p, std::size_t n) noexcept {
  if (n >= 64) return classify_avx512(_mm512_loadu_si512(p), ~std::uint64_t{0});
  // Masked-off bytes are not read.
  const std::uint64_t valid = low_bits(n);
  // The same mask picks the bytes to load and the result bits to keep: n = 10 gives 3FF, so bytes
  // 0-9 are read and bits 0-9 can be set.
  return classify_avx512(_mm512_maskz_loadu_epi8(valid, p), valid);
}

// ---------------------------------------------------------------- structural

// A block shorter than 64 bytes is read through a zeroed copy (SSE2, AVX2) or
// a masked load (AVX-512); a zero byte is in no mask.
VNT_TARGET_SSE2_INLINE JsonStructMasks structural16(__m128i v) noexcept {
// The macro compares against the local v, and is undefined again after the function so that the
// next width can define its own under the same name.
#define VNT_EQ(c) _mm_cmpeq_epi8(v, _mm_set1_epi8(c))
  // The initialisers are positional and must follow the member order of JsonStructMasks: quote,
  // backslash, open, close, punct.
  return JsonStructMasks{bits16(VNT_EQ('"')), bits16(VNT_EQ('\\')),
                         bits16(_mm_or_si128(VNT_EQ('['), VNT_EQ('{'))),
                         bits16(_mm_or_si128(VNT_EQ(']'), VNT_EQ('}'))),
                         bits16(_mm_or_si128(VNT_EQ(':'), VNT_EQ(',')))};
#undef VNT_EQ
}

// Fills only bits 0-31 of each mask; the caller shifts the second half of a 64-byte block into
// place.
VNT_TARGET_AVX2_INLINE JsonStructMasks structural32(__m256i v) noexcept {
#define VNT_EQ(c) _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))
  return JsonStructMasks{bits32(VNT_EQ('"')), bits32(VNT_EQ('\\')),
                         bits32(_mm256_or_si256(VNT_EQ('['), VNT_EQ('{'))),
                         bits32(_mm256_or_si256(VNT_EQ(']'), VNT_EQ('}'))),
                         bits32(_mm256_or_si256(VNT_EQ(':'), VNT_EQ(',')))};
#undef VNT_EQ
}

// Puts the masks of a narrower part at its offset in the 64-bit result. The parts must not
// overlap, and shift must stay below 64. A ']' at byte 5 of the third 16-byte part arrives as bit
// 5 with shift 32 and lands at bit 37 of close.
inline void merge(JsonStructMasks& m, const JsonStructMasks& part, int shift) noexcept {
  m.quote |= part.quote << shift;
  m.backslash |= part.backslash << shift;
  m.open |= part.open << shift;
  m.close |= part.close << shift;
  m.punct |= part.punct << shift;
}

// Reads 64 bytes from p without a check, so it is given either a full block or the padded copy.
VNT_TARGET_SSE2_INLINE JsonStructMasks structural_sse2_full(const unsigned char* p) noexcept {
  JsonStructMasks m;
  // Offsets and shifts run together through 0, 16, 32 and 48, which keeps bit i tied to byte i.
  for (int k = 0; k < 4; ++k)
    merge(m, structural16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k))), 16 * k);
  return m;
}

// Reads 64 bytes in two halves, with the same demand on p as the SSE2 form.
VNT_TARGET_AVX2_INLINE JsonStructMasks structural_avx2_full(const unsigned char* p) noexcept {
  JsonStructMasks m;
  merge(m, structural32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))), 0);
  merge(m, structural32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))), 32);
  return m;
}

// The name must end in the level token, because the scan macro pastes it into structural_##level
// when it builds the kernel set. With n above 64 only the first 64 bytes are classified.
VNT_TARGET_SSE2 JsonStructMasks structural_Sse2(const unsigned char* p, std::size_t n) noexcept {
  if (n >= 64) return structural_sse2_full(p);
  // The buffer is zeroed in full so that the bytes after n match nothing. No cut of the masks is
  // needed afterwards, unlike in the block functions, where zero counts as a control byte.
  unsigned char buf[64] = {};
  std::memcpy(buf, p, n);
  return structural_sse2_full(buf);
}

VNT_TARGET_AVX2 JsonStructMasks structural_Avx2(const unsigned char* p, std::size_t n) noexcept {
  if (n >= 64) return structural_avx2_full(p);
  // Zeroed for the same reason as at SSE2; with n = 0 it stays all zero and the five masks come
  // out empty.
  unsigned char buf[64] = {};
  std::memcpy(buf, p, n);
  return structural_avx2_full(buf);
}

VNT_TARGET_AVX512 JsonStructMasks structural_Avx512(const unsigned char* p,
                                                    std::size_t n) noexcept {
  // Masked-off bytes are not read and load as zero.
  const __m512i v = n >= 64 ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(low_bits(n), p);
// The compare already gives 64 mask bits, so one load covers the block and nothing has to be
// merged.
#define VNT_EQ(c) static_cast<std::uint64_t>(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c)))
  return JsonStructMasks{VNT_EQ('"'), VNT_EQ('\\'), VNT_EQ('[') | VNT_EQ('{'),
                         VNT_EQ(']') | VNT_EQ('}'), VNT_EQ(':') | VNT_EQ(',')};
#undef VNT_EQ
}

// ---------------------------------------------------------------- UTF-8 blocks

// Malformed UTF-8 in a block that begins on a character boundary, found from
// each byte and the three before it (a lookup of three nibbles, then the
// continuation bytes a three- or four-byte lead requires). Each table entry
// holds the faults a byte's nibble allows; a pair of bytes is faulty where
// the three lookups share a bit.
constexpr std::uint8_t kTooShort = 1 << 0;      // a lead, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80-9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90-BF, F5-FF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0-BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0-C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5-FF 80-8F
// Can share bit 6 with kTooLarge1000: both need a lead F0-FF followed by 80-8F, and the pair is
// faulty either way, so nothing has to tell them apart.
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80-8F
// Two continuations in a row are right inside a three- or four-byte character, so this bit alone
// is not yet a fault. It has to stay bit 7, since the check for required continuations produces 80
// and cancels it by xor.
constexpr std::uint8_t kTwoConts = 1 << 7;      // a continuation not required
// These faults do not depend on the low nibble of the first byte, so each entry of kByte1Low
// carries them. An entry without them would erase the fault when the three lookups are combined.
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// Indexed by the high nibble of the previous byte: 0-7 ASCII, 8-B continuation, C-D, E and F the
// leads of two, three and four bytes. The alignment is needed by the aligned load that copies the
// table into a vector.
alignas(16) constexpr std::uint8_t kByte1High[16] = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// Indexed by the low nibble of the previous byte, which singles out leads such as E0, ED and F4.
// For ED A0, entry D, entry E of kByte1High and entry A of kByte2High share only kSurrogate, a
// fault. For ED 9F, entry 9 of kByte2High lacks that bit and nothing is shared, so the pair
// passes.
alignas(16) constexpr std::uint8_t kByte1Low[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                                    kCarry | kOverlong2,
                                                    kCarry,
                                                    kCarry,
                                                    kCarry | kTooLarge,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                                    kCarry | kTooLarge | kTooLarge1000,
                                                    kCarry | kTooLarge | kTooLarge1000};
// Indexed by the high nibble of the current byte. Entries 8-B are the continuations; any other
// byte can only be at fault for following a lead too soon.
alignas(16) constexpr std::uint8_t kByte2High[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort};

// How much of a full block of width w holds whole characters: it ends before
// a lead whose character continues in the next block.
inline std::size_t whole_characters(const unsigned char* p, std::size_t w) noexcept {
  // The fault test cannot see a character cut off by the block's end, so the next block starts at
  // its lead instead. With w = 32 and a block ending in E2 82, byte 30 is at least E0 and the
  // result is 30. At least w - 3 is returned, so the scan moves on, and a character cut off by the
  // end of input is left to the walk over the tail.
  if (p[w - 1] >= 0xC0) return w - 1;
  if (p[w - 2] >= 0xE0) return w - 2;
  if (p[w - 3] >= 0xF0) return w - 3;
  return w;
}

// All ones makes the whole-block test fail wherever the first stop is, as the range it is compared
// with includes bit 0.
VNT_TARGET_SSE2_INLINE std::uint64_t utf8_faults_sse2(const unsigned char*) noexcept {
  // No byte shuffle in SSE2: the caller walks the characters instead.
  return ~std::uint64_t{0};
}

VNT_TARGET_AVX2_INLINE __m256i table_avx2(const std::uint8_t* t) noexcept {
  // The byte shuffle looks up within each 128-bit lane, so both lanes need their own copy of the
  // 16 entries.
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// Needs 32 readable bytes and p on a character boundary. A fault is flagged at the byte that
// breaks the sequence, not at its lead: for C3 followed by a quote, the quote's bit is set. The
// scan therefore includes the first stop in its range, and uses the result only as yes or no; the
// walk finds the position to return.
VNT_TARGET_AVX2_INLINE std::uint64_t utf8_faults_avx2(const unsigned char* p) noexcept {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  // The bytes before the block count as ASCII.
  const __m256i before = _mm256_permute2x128_si256(v, v, 0x08);
  // The align works per lane, and before holds the 16 bytes ahead of each lane. Shifting by 15
  // thus brings the true neighbour across the lane border: byte 16 of prev1 is byte 15 of v.
  const __m256i prev1 = _mm256_alignr_epi8(v, before, 15);
  const __m256i prev2 = _mm256_alignr_epi8(v, before, 14);
  const __m256i prev3 = _mm256_alignr_epi8(v, before, 13);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // There is no shift for single bytes. The 16-bit shift drags in bits of the neighbouring byte,
  // and the nibble mask removes them so that the index stays within 0-15.
  const __m256i b1h = _mm256_shuffle_epi8(table_avx2(kByte1High),
                                          _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
  const __m256i b1l = _mm256_shuffle_epi8(table_avx2(kByte1Low), _mm256_and_si256(prev1, nibble));
  const __m256i b2h = _mm256_shuffle_epi8(table_avx2(kByte2High),
                                          _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  // A fault bit survives only if the previous byte's two nibbles and the current byte's high
  // nibble all allow it.
  const __m256i special = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
  // The saturating subtraction leaves the top bit set only for leads that reach this far: two
  // back, E0 or above (E2 - 60 = 82, DF - 60 = 7F); three back, F0 or above (F0 - 70 = 80, EF - 70
  // = 7F).
  const __m256i required = _mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(0x60)),
                                           _mm256_subs_epu8(prev3, _mm256_set1_epi8(0x70)));
  // Bit 7 remains where only one side has it. In E2 82 AC the last byte is required and is a
  // second continuation, so 80 xor 80 is 0. In E2 82 41 it is required but missing, and in C3 A9
  // 82 present but not required; both leave 80.
  const __m256i fault = _mm256_xor_si256(
      _mm256_and_si256(required, _mm256_set1_epi8(static_cast<char>(0x80))), special);
  // The compare marks the faultless bytes, hence the complement. It also sets bits 32-63, which
  // must be cleared, or a block without a stop would always seem faulty.
  return ~bits32(_mm256_cmpeq_epi8(fault, _mm256_setzero_si256())) & 0xFFFFFFFFu;
}

VNT_TARGET_AVX512_INLINE __m512i table_avx512(const std::uint8_t* t) noexcept {
  // One copy of the table for each of the four lanes, as the shuffle stays within a lane at this
  // width too.
  return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// The AVX2 test at twice the width, with the same demands: a full block of 64 readable bytes that
// starts on a character boundary.
VNT_TARGET_AVX512_INLINE std::uint64_t utf8_faults_avx512(const unsigned char* p) noexcept {
  const __m512i v = _mm512_loadu_si512(p);
  // The bytes before the block count as ASCII: lanes [0, v0, v1, v2].
  const __m512i before = _mm512_alignr_epi64(v, _mm512_setzero_si512(), 6);
  // Each lane of before is the lane preceding it in v, so these per-lane shifts give the bytes
  // one, two and three places back across all three lane borders.
  const __m512i prev1 = _mm512_alignr_epi8(v, before, 15);
  const __m512i prev2 = _mm512_alignr_epi8(v, before, 14);
  const __m512i prev3 = _mm512_alignr_epi8(v, before, 13);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i b1h = _mm512_shuffle_epi8(table_avx512(kByte1High),
                                          _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble));
  const __m512i b1l = _mm512_shuffle_epi8(table_avx512(kByte1Low), _mm512_and_si512(prev1, nibble));
  const __m512i b2h = _mm512_shuffle_epi8(table_avx512(kByte2High),
                                          _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble));
  const __m512i special = _mm512_and_si512(_mm512_and_si512(b1h, b1l), b2h);
  const __m512i required = _mm512_or_si512(_mm512_subs_epu8(prev2, _mm512_set1_epi8(0x60)),
                                           _mm512_subs_epu8(prev3, _mm512_set1_epi8(0x70)));
  const __m512i fault = _mm512_xor_si512(
      _mm512_and_si512(required, _mm512_set1_epi8(static_cast<char>(0x80))), special);
  // Sets a bit for each nonzero byte directly, so neither a complement nor a cut is needed.
  return _mm512_test_epi8_mask(fault, fault);
}

// ---------------------------------------------------------------- scans

// Most strings and white space runs end within a few bytes, so every level
// looks at the first 16 bytes alone before it goes on a block at a time: a
// narrow test answers sooner than a wide one.
VNT_TARGET_SSE2_INLINE Masks head16(const unsigned char* p) noexcept {
  // Reads 16 bytes without a check; the scans call it only when end - p is at least 16.
  return classify_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The scans of one level, over its block function and width.
#define VNT_JSON_SCANS(level, TARGET, BLOCK, FAULTS, W)                                     \
  TARGET const unsigned char* string_stop_##level(const unsigned char* p,                   \
                                                  const unsigned char* end) noexcept {      \
    if (end - p >= 16) {                                                                    \
      const std::uint64_t stop = head16(p).stop;                                            \
      if (stop != 0) return p + std::countr_zero(stop);                                     \
      p += 16;                                                                              \
    }                                                                                       \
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
    if (end - p >= 16) {                                                                    \
      const Masks h = head16(p);                                                            \
      const std::uint64_t first = h.stop & (0 - h.stop);                                    \
      if ((h.high & (first - 1)) == 0) {                                                    \
        if (first != 0) return p + std::countr_zero(first);                                 \
        p += 16;                                                                            \
      }                                                                                     \
    }                                                                                       \
    for (;;) {                                                                              \
      const std::size_t n = static_cast<std::size_t>(end - p);                              \
      if (n == 0) return end;                                                               \
      const Masks m = BLOCK(p, n);                                                          \
      /* The bytes 80-FF before the first stop, one character at a time. */                 \
      std::uint64_t high =                                                                  \
          m.high & (m.stop != 0 ? (m.stop & (0 - m.stop)) - 1 : ~std::uint64_t{0});         \
      const unsigned char* next = p + W;                                                    \
      if (high != 0 && n >= W) {                                                            \
        /* A whole block checked at once, up to and with its first stop. */                 \
        const std::uint64_t upto =                                                          \
            m.stop != 0 ? ((m.stop & (0 - m.stop)) << 1) - 1 : ~std::uint64_t{0};           \
        if ((FAULTS(p) & upto) == 0) {                                                      \
          high = 0;                                                                         \
          if (m.stop == 0) next = p + whole_characters(p, W);                               \
        }                                                                                   \
      }                                                                                     \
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
    if (end - p >= 16) {                                                                    \
      const std::uint64_t other = ~head16(p).ws & 0xFFFFu;                                  \
      if (other != 0) return p + std::countr_zero(other);                                   \
      p += 16;                                                                              \
    }                                                                                       \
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
  constexpr JsonScanKernels k_##level{&string_stop_##level, &string_stop_utf8_##level,      \
                                      &skip_ws_##level, &structural_##level};

// W must equal the width that BLOCK and FAULTS work on. In the UTF-8 scan, bytes 80-FF before the
// first stop of the head leave p unmoved, so the block loop starts on a character boundary. FAULTS
// reads W bytes and so runs only when n >= W. A stop at bit 5 gives upto = 3F; at bit 63 the shift
// drops out and upto is all ones. The walk clears len bits per character, and one reaching the
// block's end sets next to its own end, so no block begins inside a character.
VNT_JSON_SCANS(Sse2, VNT_TARGET_SSE2, block_sse2, utf8_faults_sse2, 16)
VNT_JSON_SCANS(Avx2, VNT_TARGET_AVX2, block_avx2, utf8_faults_avx2, 32)
VNT_JSON_SCANS(Avx512, VNT_TARGET_AVX512, block_avx512, utf8_faults_avx512, 64)

}  // namespace

// These getters only return the address of a constant and run no vector instructions, so the table
// can call all three whatever level the processor has.
const JsonScanKernels* json_scan_sse2_kernels() noexcept { return &k_Sse2; }
const JsonScanKernels* json_scan_avx2_kernels() noexcept { return &k_Avx2; }
const JsonScanKernels* json_scan_avx512_kernels() noexcept { return &k_Avx512; }

#else

// The table is always built from four entries, so the getters must exist here too; null marks a
// level without kernels.
const JsonScanKernels* json_scan_sse2_kernels() noexcept { return nullptr; }
const JsonScanKernels* json_scan_avx2_kernels() noexcept { return nullptr; }
const JsonScanKernels* json_scan_avx512_kernels() noexcept { return nullptr; }

#endif

}  // namespace vntcore::json::detail
