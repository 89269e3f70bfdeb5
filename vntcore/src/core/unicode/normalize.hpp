// Canonical decomposition and composition (the two halves of NFD and NFC),
// from the platform's normalisation library. Compatibility mappings are never
// applied.
#pragma once

#include <string>

namespace vntcore::unicode {

// The full canonical decomposition of cp in canonical order (cp itself when
// it has none; a code point above U+10FFFF or a surrogate is kept as is).
std::u32string unicode_canonical_decompose(char32_t cp);

// The canonical composition step of NFC applied to s (which should already be
// in canonical order), in place.
void unicode_canonical_compose(std::u32string& s);

}  // namespace vntcore::unicode
