// UTF-8 for the whole engine: decoding, validation (with a fast path over
// ASCII runs), lossy decoding and encoding; every other reader of UTF-8 text
// goes through utf8_at. Well-formed means the Unicode definition: no
// overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vntcore::unicode {

// The one UTF-8 decoder: the character at p (p < end). A well-formed
// character gives its code point and length. Otherwise `valid` is false, `cp`
// is the first byte, `len` the length of the maximal ill-formed subsequence
// (the lead byte and the continuation bytes that still fit it, 1 to 3 bytes,
// which a lossy decoder replaces by one U+FFFD) and `truncated` says the
// input ended inside it.
struct Utf8Char {
  char32_t cp;
  std::size_t len;
  bool valid;
  bool truncated;
};

// What a lead byte starts: the length of its character and the allowed range
// of the second byte; len 0 for a byte that starts no multi-byte character.
struct Utf8Lead {
  std::size_t len;
  unsigned char lo, hi;
};

inline Utf8Lead utf8_lead(unsigned char c) noexcept {
  Utf8Lead lead{0, 0x80, 0xBF};
  if (c >= 0xC2 && c <= 0xDF) {
    lead.len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    lead.len = 3;
    if (c == 0xE0)
      lead.lo = 0xA0;  // no overlong forms
    else if (c == 0xED)
      lead.hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    lead.len = 4;
    if (c == 0xF0)
      lead.lo = 0x90;  // no overlong forms
    else if (c == 0xF4)
      lead.hi = 0x8F;  // nothing above U+10FFFF
  }
  return lead;
}

inline Utf8Char utf8_at(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char c = *p;
  if (c < 0x80) return {c, 1, true, false};
  const Utf8Lead lead = utf8_lead(c);
  if (lead.len == 0) return {c, 1, false, false};
  char32_t cp = c & (0x7Fu >> lead.len);
  unsigned char lo = lead.lo, hi = lead.hi;
  for (std::size_t k = 1; k < lead.len; ++k) {
    if (static_cast<std::size_t>(end - p) <= k) return {c, k, false, true};
    const unsigned char b = p[k];
    if (b < lo || b > hi) return {c, k, false, false};
    cp = (cp << 6) | (b & 0x3Fu);
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, lead.len, true, false};
}

// The character at s[i]; i must be below s.size().
inline Utf8Char utf8_at(std::string_view s, std::size_t i) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return utf8_at(p + i, p + s.size());
}

// The length of the well-formed character at p (whose first byte is 80-FF),
// or 0 when it is not one: utf8_at's answer without the code point, written
// out for the validating scans (JSON strings, whole texts), whose speed
// depends on it.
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

// Decodes the whole of `in`, each maximal ill-formed subsequence (see
// Utf8Char) replaced by one U+FFFD.
std::u32string utf8_decode_replacing(std::span<const std::uint8_t> in);

// Appends `bytes` to out as UTF-8, each maximal ill-formed subsequence
// replaced by U+FFFD; utf8_lossy returns the same as a new string.
void utf8_append_lossy(std::string& out, std::string_view bytes);
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// Writes the UTF-8 form of cp (below U+110000) to out; returns its length.
std::size_t utf8_encode(char32_t cp, char (&out)[4]) noexcept;

// Appends the UTF-8 form of cp (below U+110000) to out.
void utf8_append(std::string& out, char32_t cp);

}  // namespace vntcore::unicode
