// UTF-8 for the whole engine: validation (with a fast path over ASCII runs),
// decoding and encoding. Well-formed means the Unicode definition: no
// overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vntcore::unicode {

// The length of the well-formed character at p (whose first byte is 80-FF),
// or 0 when it is not one.
inline std::size_t utf8_char_length(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char c = *p;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0)
      lo = 0xA0;  // no overlong forms
    else if (c == 0xED)
      hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0)
      lo = 0x90;  // no overlong forms
    else if (c == 0xF4)
      hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < len || p[1] < lo || p[1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  return len;
}

// Length of the longest prefix of [p, p + n) that is well-formed UTF-8 ending
// on a character boundary; n when all of it is.
std::size_t utf8_valid_prefix(const unsigned char* p, std::size_t n) noexcept;

inline bool utf8_valid(std::string_view s) noexcept {
  return utf8_valid_prefix(reinterpret_cast<const unsigned char*>(s.data()), s.size()) == s.size();
}
inline bool utf8_valid(std::span<const std::uint8_t> s) noexcept {
  return utf8_valid_prefix(s.data(), s.size()) == s.size();
}

// Decodes one character at s[i] (i < s.size()): the code point and its length;
// a byte that does not start a well-formed character gives kInvalidByte + the
// byte value and length 1.
inline constexpr char32_t kInvalidByte = 0x80000000u;
struct Utf8Decoded {
  char32_t cp;
  std::uint32_t len;
};
Utf8Decoded utf8_decode(std::string_view s, std::size_t i) noexcept;

// Decodes the whole of `in`, each maximal ill-formed subsequence replaced by
// one U+FFFD: a lead byte that cannot start a character is one subsequence;
// after a valid lead, the bytes that still fit the allowed continuation
// ranges are taken with it, and the first byte that does not fit starts afresh.
std::u32string utf8_decode_replacing(std::span<const std::uint8_t> in);

// Writes the UTF-8 form of cp (below U+110000) to out; returns its length.
std::size_t utf8_encode(char32_t cp, char (&out)[4]) noexcept;

// Appends the UTF-8 form of cp (below U+110000) to out.
void utf8_append(std::string& out, char32_t cp);

}  // namespace vntcore::unicode
