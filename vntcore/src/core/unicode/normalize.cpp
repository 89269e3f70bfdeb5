/*
 * Passes text to utf8proc for canonical decomposition and composition. A single code point is
 * encoded as UTF-8 and takes the same path as a whole text, while composition rewrites the
 * caller's string in place.
 */
#include "unicode/normalize.hpp"

#include <utf8proc.h>

#include <cstdint>
#include <new>

#include "unicode/utf8.hpp"

namespace vntcore::unicode {

std::u32string unicode_nfd(std::string_view utf8) {
  // Canonical decomposition grows a text by a few code points per character
  // at most; a larger answer is asked for again at its size.
  std::u32string out(utf8.size() + 32, U'\0');
  for (;;) {
    const utf8proc_ssize_t n = utf8proc_decompose(
        reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
        static_cast<utf8proc_ssize_t>(utf8.size()), reinterpret_cast<utf8proc_int32_t*>(out.data()),
        static_cast<utf8proc_ssize_t>(out.size()), UTF8PROC_DECOMPOSE);
    if (n < 0) {
      if (n == UTF8PROC_ERROR_NOMEM) throw std::bad_alloc();
      return {};
    }
    const auto len = static_cast<std::size_t>(n);
    // n is the number of code points needed even when the buffer was too small: 300 bytes start
    // with 332 slots, and if 400 are needed the loop runs again with exactly 400.
    if (len <= out.size()) {
      out.resize(len);
      return out;
    }
    out.assign(len, U'\0');
  }
}

std::u32string unicode_canonical_decompose(char32_t cp) {
  // These have no well-formed UTF-8 form, so unicode_nfd could not take them.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::u32string(1, cp);
  std::string utf8;
  utf8_append(utf8, cp);
  std::u32string out = unicode_nfd(utf8);
  if (out.empty()) out.assign(1, cp);
  return out;
}

void unicode_canonical_compose(std::u32string& s) {
  if (s.size() < 2) return;
  const utf8proc_ssize_t n =
      utf8proc_normalize_utf32(reinterpret_cast<utf8proc_int32_t*>(s.data()),
                               static_cast<utf8proc_ssize_t>(s.size()), UTF8PROC_COMPOSE);
  if (n >= 0 && static_cast<std::size_t>(n) <= s.size()) s.resize(static_cast<std::size_t>(n));
}

}  // namespace vntcore::unicode
