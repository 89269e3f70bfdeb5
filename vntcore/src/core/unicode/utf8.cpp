/*
 * Holds the scanning, decoding and encoding loops built on the inline decoder of the header.
 * Validation skips ASCII in blocks and measures other characters with utf8_char_length, while the
 * decoders step by the length utf8_at reports. That length is at least 1 even for ill-formed
 * input, so each loop moves forward and ends.
 */
#include "unicode/utf8.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VNT_UTF8_SSE2 1
#else
#define VNT_UTF8_SSE2 0
#endif

namespace vntcore::unicode {

constexpr char32_t kReplacement = 0xFFFD;

std::size_t utf8_valid_prefix(const unsigned char* p, std::size_t n) noexcept {
  std::size_t i = 0;
  while (i < n) {
#if VNT_UTF8_SSE2
    while (i + 16 <= n) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // The mask collects the top bit of each of the 16 bytes. A block with any non-ASCII byte is
      // not skipped; the code below steps through it.
      if (_mm_movemask_epi8(v) != 0) break;
      i += 16;
    }
#else
    while (i + 8 <= n) {
      std::uint64_t w;
      // memcpy reads the word at any alignment.
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
#endif
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8_char_length(p + i, p + n);
    // i still stands at the start of the bad or cut-off character, so the prefix ends on a
    // boundary.
    if (len == 0) return i;
    i += len;
  }
  return n;
}

Utf8Decoded utf8_decode(std::string_view s, std::size_t i) noexcept {
  const Utf8Char ch = utf8_at(s, i);
  // The length is 1 even where utf8_at reports a longer ill-formed part: a cut E2 82 comes out as
  // two invalid bytes. The offset lies far above U+10FFFF, so these values never collide with
  // characters.
  if (!ch.valid) return {kInvalidByte + ch.cp, 1};
  return {ch.cp, static_cast<std::uint32_t>(ch.len)};
}

std::u32string utf8_decode_replacing(std::span<const std::uint8_t> in) {
  std::u32string out;
  out.reserve(in.size());
  const unsigned char* p = in.data();
  const unsigned char* const end = p + in.size();
  while (p < end) {
    const Utf8Char ch = utf8_at(p, end);
    out.push_back(ch.valid ? ch.cp : kReplacement);
    p += ch.len;
  }
  return out;
}

void utf8_append_lossy(std::string& out, std::string_view bytes) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = begin + bytes.size();
  const unsigned char* p = begin;
  const unsigned char* run = begin;  // start of the bytes not yet copied
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Utf8Char ch = utf8_at(p, end);
    if (!ch.valid) {
      // Copies the pending well-formed bytes in one go before the replacement; the run then
      // restarts after the ill-formed part.
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      out.append("\xEF\xBF\xBD");
      run = p + ch.len;
    }
    p += ch.len;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(end - run));
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Only a first estimate: one bad byte can become three.
  out.reserve(bytes.size());
  utf8_append_lossy(out, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  return out;
}

std::size_t utf8_encode(char32_t cp, char (&buf)[4]) noexcept {
  std::size_t n;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC.
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  return n;
}

void utf8_append(std::string& out, char32_t cp) {
  char buf[4];
  out.append(buf, utf8_encode(cp, buf));
}

}  // namespace vntcore::unicode
