// Canonical decomposition and composition (the two halves of NFD and NFC),
// from the platform's normalisation library. Compatibility mappings are never
// applied.
#pragma once

#include <string>
#include <string_view>

namespace vntcore::unicode {

// The full canonical decomposition of cp in canonical order (cp itself when
// it has none; a code point above U+10FFFF or a surrogate is kept as is).
std::u32string unicode_canonical_decompose(char32_t cp);

// NFD of valid UTF-8 text: every character's full canonical decomposition,
// then the combining marks put in canonical order across characters. Text
// the library refuses (invalid UTF-8) gives an empty answer.
std::u32string unicode_nfd(std::string_view utf8);

// The canonical composition step of NFC applied to s (which should already be
// in canonical order), in place.
void unicode_canonical_compose(std::u32string& s);

}  // namespace vntcore::unicode
