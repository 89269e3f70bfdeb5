/*
 * Checks the property lookups, lower-casing and normalisation against chosen code points and short
 * texts. Most tests walk a table of cases whose rows sit at the ends of ranges, in the gaps
 * between them or where two related answers differ. Values outside Unicode are included because
 * the lookups accept any char32_t.
 */
#include <gtest/gtest.h>

#include "unicode/normalize.hpp"
#include "unicode/unicode.hpp"

namespace vntcore::unicode {
namespace {

// Pins major and minor only, so tables with another update number still pass.
TEST(Unicode, Version) {
  const UnicodeVersion v = unicode_version();
  EXPECT_EQ(v.major, 17);
  EXPECT_EQ(v.minor, 0);
}

// The three properties are independent: U+2160 is both alphabetic and numeric, and U+0345 is
// alphabetic although it is a combining mark, unlike U+0301. U+200B and U+180E look like spaces
// but must not count as white space. A surrogate or a value above U+10FFFF must simply answer
// false.
TEST(Unicode, Properties) {
  struct Case {
    char32_t cp;
    bool alphabetic, numeric, white_space;
  };
  const Case cases[] = {
      {U'a', true, false, false},
      {U'Z', true, false, false},
      {U'5', false, true, false},
      {U' ', false, false, true},
      {U'\t', false, false, true},
      {U'_', false, false, false},
      {0xAA, true, false, false},
      {0xB2, false, true, false},
      {0xBD, false, true, false},
      {0xA0, false, false, true},
      {0xD7, false, false, false},
      {0x345, true, false, false},
      {0x301, false, false, false},
      {0x3A9, true, false, false},
      {0x660, false, true, false},
      {0x2160, true, true, false},
      {0x2028, false, false, true},
      {0x3000, false, false, true},
      {0x4E00, true, false, false},
      {0x9FFF, true, false, false},
      {0xAC00, true, false, false},
      {0x1F600, false, false, false},
      {0x10FFFF, false, false, false},
      {0x110000, false, false, false},
      {0xD800, false, false, false},
      {0x200B, false, false, false},
      {0x180E, false, false, false},
      // Added in Unicode 16 (Cyrillic Tje, Kirat Rai, outlined digits, Ol Onal)
      // and 17 (Sidetic, CJK extension J), absent from older tables.
      {0x1C89, true, false, false},
      {0x16D40, true, false, false},
      {0x1CCF0, false, true, false},
      {0x1E5F1, false, true, false},
      {0x10940, true, false, false},
      {0x323B0, true, false, false},
  };
  for (const Case& c : cases) {
    // Shows the code point as a number when a row fails, since the expectations themselves print
    // only the property values.
    SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(unicode_is_alphabetic(c.cp), c.alphabetic);
    EXPECT_EQ(unicode_is_numeric(c.cp), c.numeric);
    EXPECT_EQ(unicode_is_white_space(c.cp), c.white_space);
  }
}

// Covers mappings up and down, near and far: U+212A lands in ASCII, and U+A7CB goes a long way
// down to U+0264. Letters already in lower case, such as U+0101 beside U+0100, must stay put,
// which exercises the stride check.
TEST(Unicode, LowerCase) {
  struct Case {
    char32_t cp, lower;
  };
  const Case cases[] = {
      {U'A', U'a'},       {U'a', U'a'},     {U'1', U'1'},     {0xC0, 0xE0},
      {0xDE, 0xFE},       {0xDF, 0xDF},     {0x100, 0x101},   {0x101, 0x101},
      {0x130, 0x69},      {0x178, 0xFF},    {0x181, 0x253},   {0x391, 0x3B1},
      {0x3A3, 0x3C3},     {0x3C2, 0x3C2},   {0x410, 0x430},   {0x400, 0x450},
      {0x10A0, 0x2D00},   {0x1E9E, 0xDF},   {0x2126, 0x3C9},  {0x212A, U'k'},
      {0x2160, 0x2170},   {0x24B6, 0x24D0}, {0xFF21, 0xFF41}, {0x10400, 0x10428},
      {0x1E900, 0x1E922}, {0x1C89, 0x1C8A}, {0xA7CB, 0x264},  {0x110000, 0x110000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(unicode_lower_simple(c.cp), c.lower);
  }
  char32_t out[3];
  // The simple mapping above gives U+0069 alone for this letter; the full one adds U+0307, so the
  // special table has to be consulted first.
  ASSERT_EQ(unicode_lower_full(0x130, out), 2u);
  EXPECT_EQ(out[0], U'i');
  EXPECT_EQ(out[1], 0x307u);
  // A letter without a special entry falls back to the simple mapping, and only out[0] is
  // meaningful.
  ASSERT_EQ(unicode_lower_full(U'B', out), 1u);
  EXPECT_EQ(out[0], U'b');
}

// U+0903 is a mark that does not extend, which keeps the two tables apart. U+200C must be false in
// both, as it is a format character and not a mark. U+E01EF and U+E01F0 stand on either side of
// the end of the last range.
TEST(Unicode, Marks) {
  const struct {
    char32_t cp;
    bool mark, extending;
  } cases[] = {
      {U'a', false, false},    {0x300, true, true},    {0x20DD, true, true},  // Mn, Me
      {0x903, true, false},    {0x9BE, true, true},  // Mc; Mc with Other_Grapheme_Extend
      {0x3099, true, true},    {0x1611E, true, true},  {0xE01EF, true, true},  // 16.0 mark, last
      {0xE01F0, false, false}, {0x200C, false, false}, {0x110000, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(unicode_is_mark(c.cp), c.mark);
    EXPECT_EQ(unicode_is_extending_mark(c.cp), c.extending);
  }
}

// Refused text and empty text give the same empty answer, so a caller cannot tell them apart by
// the result alone.
TEST(Unicode, NfdOfTexts) {
  struct Case {
    const char* utf8;
    std::u32string nfd;
  };
  const Case cases[] = {
      {"", {}},
      {"\xC3", {}},     // cut off inside a character: refused
      {"a\xFF" "b", {}},  // not UTF-8: refused
      {"\xC3\xA9", {U'e', 0x301}},
      // Marks put in canonical order across characters: below (220) before above (230).
      {"a\xCC\x81\xCC\xA3", {U'a', 0x323, 0x301}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(unicode_nfd(c.utf8), c.nfd);
  }
  // A text that decomposes to more code points than its bytes.
  std::string long_text;
  // 100 characters of 3 bytes make 300 bytes but 400 code points, more than the 332 slots
  // unicode_nfd starts with, so its second pass is exercised.
  std::u32string want;
  for (int i = 0; i < 100; ++i) {
    long_text += "\xE1\xBE\x82";  // U+1F82
    want += std::u32string{0x3B1, 0x313, 0x300, 0x345};
  }
  EXPECT_EQ(unicode_nfd(long_text), want);
}

TEST(Unicode, CanonicalDecomposeAndCompose) {
  EXPECT_EQ(unicode_canonical_decompose(0x1E69), (std::u32string{U's', 0x323, 0x307}));
  EXPECT_EQ(unicode_canonical_decompose(0x1E08), (std::u32string{U'C', 0x327, 0x301}));
  // Hangul syllables decompose by arithmetic: U+AC01 is one past U+AC00, so it has the first
  // leading consonant, the first vowel and the first trailing consonant, U+11A8.
  EXPECT_EQ(unicode_canonical_decompose(0xAC01), (std::u32string{0x1100, 0x1161, 0x11A8}));
  EXPECT_EQ(unicode_canonical_decompose(0xFB01), std::u32string{0xFB01});  // compatibility only
  EXPECT_EQ(unicode_canonical_decompose(0xD800), std::u32string{0xD800});
  // Five code points shrink to three; the 'x' between the two sequences composes with neither.
  std::u32string s{U'e', 0x301, U'x', 0x1100, 0x1161};
  unicode_canonical_compose(s);
  EXPECT_EQ(s, (std::u32string{0xE9, U'x', 0xAC00}));
  std::u32string excluded{0x5E9, 0x5C1};  // its composite is a composition exclusion
  unicode_canonical_compose(excluded);
  EXPECT_EQ(excluded, (std::u32string{0x5E9, 0x5C1}));
}

}  // namespace
}  // namespace vntcore::unicode
