// Trimming a UTF-8 text of the characters of one class (white space, the
// horizontal spaces) at both ends.
#pragma once

#include <cstddef>
#include <string_view>

#include "unicode/utf8.hpp"

namespace vntcore::unicode {

// s without the leading and trailing characters for which is_space(code
// point) holds; an ill-formed sequence ends the trimming on its side.
// is_space must hold for no ASCII character other than tab to carriage
// return and the space.
template <class IsSpace>
std::string_view utf8_trim(std::string_view s, IsSpace is_space) noexcept {
  // Most values neither start nor end with a space.
  const auto plain = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x80 && u != ' ' && (u < 0x09 || u > 0x0D);
  };
  if (s.empty() || (plain(s.front()) && plain(s.back()))) return s;
  std::size_t b = 0;
  while (b < s.size()) {
    const Utf8Char ch = utf8_at(s, b);
    if (!ch.valid || !is_space(ch.cp)) break;
    b += ch.len;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character.
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4)
      --start;
    const Utf8Char ch = utf8_at(s, start);
    if (!ch.valid || start + ch.len != e || !is_space(ch.cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

}  // namespace vntcore::unicode
