#include "unicode/utf8.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VNT_UTF8_SSE2 1
#else
#define VNT_UTF8_SSE2 0
#endif

namespace vntcore::unicode {

std::size_t utf8_valid_prefix(const unsigned char* p, std::size_t n) noexcept {
  std::size_t i = 0;
  while (i < n) {
#if VNT_UTF8_SSE2
    while (i + 16 <= n) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (_mm_movemask_epi8(v) != 0) break;
      i += 16;
    }
#else
    while (i + 8 <= n) {
      std::uint64_t w;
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
    if (len == 0) return i;
    i += len;
  }
  return n;
}

Utf8Decoded utf8_decode(std::string_view s, std::size_t i) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const std::size_t n = s.size() - i;
  const unsigned char c = p[0];
  if (c < 0x80) return {c, 1};
  const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (need > n || utf8_valid_prefix(p, need) != need) return {kInvalidByte + c, 1};
  char32_t cp;
  if (need == 2)
    cp = (c & 0x1Fu) << 6 | (p[1] & 0x3Fu);
  else if (need == 3)
    cp = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
  else
    cp = (c & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
  return {cp, static_cast<std::uint32_t>(need)};
}

constexpr char32_t kReplacement = 0xFFFD;

std::u32string utf8_decode_replacing(std::span<const std::uint8_t> in) {
  std::u32string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t lead = in[i++];
    if (lead < 0x80) {
      out.push_back(lead);
      continue;
    }
    std::size_t need = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) lower = 0xA0;  // no overlong forms
      if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) lower = 0x90;  // no overlong forms
      if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
      out.push_back(kReplacement);
      continue;
    }
    bool complete = true;
    for (std::size_t k = 0; k < need; ++k) {
      if (i >= in.size() || in[i] < lower || in[i] > upper) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (in[i] & 0x3F);
      ++i;
      lower = 0x80;
      upper = 0xBF;
    }
    out.push_back(complete ? cp : kReplacement);
  }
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
