#include "unicode/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unicode/trim.hpp"
#include "unicode/unicode.hpp"

namespace vntcore::unicode {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string encoded(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) utf8_append(out, c);
  return out;
}

TEST(Utf8, DecodesOneCharacterAtTheEdges) {
  struct Case {
    std::string_view bytes;
    bool valid;
    char32_t cp;  // the first byte when not valid
    std::size_t len;
    bool truncated;
  };
  const Case cases[] = {
      {"A", true, 0x41, 1, false},
      {"\x7F", true, 0x7F, 1, false},
      {"\xC2\x80", true, 0x80, 2, false},
      {"\xDF\xBF", true, 0x7FF, 2, false},
      {"\xE0\xA0\x80", true, 0x800, 3, false},
      {"\xED\x9F\xBF", true, 0xD7FF, 3, false},
      {"\xEE\x80\x80", true, 0xE000, 3, false},
      {"\xEF\xBF\xBF", true, 0xFFFF, 3, false},
      {"\xF0\x90\x80\x80", true, 0x10000, 4, false},
      {"\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4, false},
      // Overlong forms: the lead byte alone is the ill-formed part.
      {"\xC0\x80", false, 0xC0, 1, false},
      {"\xC1\xBF", false, 0xC1, 1, false},
      {"\xE0\x9F\xBF", false, 0xE0, 1, false},
      {"\xF0\x8F\xBF\xBF", false, 0xF0, 1, false},
      // Surrogates and code points above U+10FFFF.
      {"\xED\xA0\x80", false, 0xED, 1, false},
      {"\xED\xBF\xBF", false, 0xED, 1, false},
      {"\xF4\x90\x80\x80", false, 0xF4, 1, false},
      {"\xF5\x80\x80\x80", false, 0xF5, 1, false},
      {"\xFF", false, 0xFF, 1, false},
      {"\x80", false, 0x80, 1, false},
      // Cut by the end of the input, or by a byte that does not continue it.
      {"\xC3", false, 0xC3, 1, true},
      {"\xE2\x82", false, 0xE2, 2, true},
      {"\xF0\x9F\x98", false, 0xF0, 3, true},
      {"\xE0", false, 0xE0, 1, true},
      {"\xC3" "A", false, 0xC3, 1, false},
      {"\xE2\x82" "A", false, 0xE2, 2, false},
      {"\xF0\x9F\x98" "A", false, 0xF0, 3, false},
      {"\xF0\x9F\x98\xC0", false, 0xF0, 3, false},
  };
  for (const Case& c : cases) {
    const Utf8Char ch = utf8_at(c.bytes, 0);
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(ch.valid, c.valid);
    EXPECT_EQ(ch.cp, c.cp);
    EXPECT_EQ(ch.len, c.len);
    EXPECT_EQ(ch.truncated, c.truncated);
    const Utf8Decoded d = utf8_decode(c.bytes, 0);
    EXPECT_EQ(d.cp, c.valid ? c.cp : kInvalidByte + c.cp);
    EXPECT_EQ(d.len, c.valid ? c.len : 1u);
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    if (p[0] >= 0x80) {
      EXPECT_EQ(utf8_char_length(p, p + c.bytes.size()), c.valid ? c.len : 0u);
    }
  }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  // The first row is the Unicode Standard's example of U+FFFD substitution
  // of maximal subparts.
  struct Case {
    std::string_view in;
    std::string out;
  };
  const std::string_view r = "\xEF\xBF\xBD";
  const std::string rr = std::string(r) + std::string(r);
  const std::string rrr = rr + std::string(r);
  const Case cases[] = {
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD\xEF\xBF\xBD"
       "d"},
      {"", ""},
      {"plain text", "plain text"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"\xC0\xAF", rr},
      {"\xE0\x80\xAF", rrr},
      {"\xED\xA0\x80", rrr},
      {"\xF4\x90\x80\x80", rr + rr},
      {"a\xF0\x9F\x98", "a\xEF\xBF\xBD"},
      {"\xE2\x82\xE2\x82\xAC", "\xEF\xBF\xBD\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(utf8_lossy(bytes_of(c.in)), c.out);
    std::string appended = "x";
    utf8_append_lossy(appended, c.in);
    EXPECT_EQ(appended, "x" + std::string(c.out));
    EXPECT_EQ(encoded(utf8_decode_replacing(bytes_of(c.in))), c.out);
  }
}

// Every text of up to three bytes drawn from the bytes at the edges of the
// encoding, and long texts with one such byte at each position (so the ASCII
// fast path of validation meets it at every alignment): validation, the
// decoder and both lossy decoders agree.
TEST(Utf8, ValidationDecodingAndLossyDecodingAgree) {
  const std::uint8_t edge[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                               0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                               0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::vector<std::string> texts{""};
  for (std::size_t n = 0, from = 0; n < 3; ++n) {
    const std::size_t to = texts.size();
    for (std::size_t t = from; t < to; ++t)
      for (std::uint8_t b : edge) texts.push_back(texts[t] + static_cast<char>(b));
    from = to;
  }
  for (std::size_t at = 0; at < 40; ++at)
    for (std::string_view bad : {"\xE2\x82", "\xED\xA0\x80", "\xF4\x90", "\xC3\xA9"})
      texts.push_back(std::string(at, 'a') + std::string(bad) + std::string(40 - at, 'b'));

  for (const std::string& s : texts) {
    SCOPED_TRACE(testing::PrintToString(s));
    std::size_t first_bad = s.size();
    std::string kept;
    for (std::size_t i = 0; i < s.size();) {
      const Utf8Char ch = utf8_at(s, i);
      ASSERT_GE(ch.len, 1u);
      ASSERT_LE(i + ch.len, s.size());
      if (ch.valid)
        utf8_append(kept, ch.cp);
      else
        kept += "\xEF\xBF\xBD";
      if (!ch.valid && first_bad == s.size()) first_bad = i;
      i += ch.len;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    EXPECT_EQ(utf8_valid_prefix(p, s.size()), first_bad);
    EXPECT_EQ(utf8_valid(s), first_bad == s.size());
    EXPECT_EQ(utf8_lossy(bytes_of(s)), kept);
    EXPECT_EQ(encoded(utf8_decode_replacing(bytes_of(s))), kept);
    EXPECT_EQ(kept == s, utf8_valid(s));
  }
}

TEST(Utf8, TrimsWholeCharactersAndStopsAtIllFormedOnes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {" \t\n x y \r\x0B", "x y"},
      {"\xE3\x80\x80\xC2\xA0x\xE2\x80\xA8\xC2\x85", "x"},  // U+3000, U+00A0, U+2028, U+0085
      {" \xE3\x80\x80 ", ""},
      // A stray continuation byte after a space, a cut sequence, a surrogate:
      // each is kept, with what stands between it and the text.
      {"x\xE3\x80\x80\x80", "x\xE3\x80\x80\x80"},
      {"\xE3\x80 x", "\xE3\x80 x"},
      {" \xED\xA0\x80 ", "\xED\xA0\x80"},
      {"\x80 x ", "\x80 x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(utf8_trim(c.in, unicode_is_white_space), c.out);
  }
}

}  // namespace
}  // namespace vntcore::unicode
