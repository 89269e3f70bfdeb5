// The bulk scans at every level this machine runs give the portable scan's
// answers: the kernels on exactly sized buffers with a stop byte, a malformed
// character or a white-space end at every offset around the block widths and
// at the end of the buffer (AddressSanitizer sees any read past it), and the
// reader on the fuzz corpus and on random documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/json_parallel.hpp"
#include "json/json_scan.hpp"
#include "platform/vector_level.hpp"
#include "unicode/utf8.hpp"

namespace {

using namespace vntcore::json;
using detail::JsonScanKernels;
using vntcore::platform::VectorLevel;

// Checks the wide vector scans against the portable one on two paths. The kernel tests call two
// kernel tables directly through expect_kernels_agree, which runs both on the same heap copy from
// many start offsets. The reader tests go through expect_levels_agree: read_all switches the level
// in use, runs the parsers and the span scan, and puts the old level back, and the results are
// then compared with those read at the portable level. No test states what a text should parse to,
// only that the levels agree, so malformed and cut texts serve as well as valid ones. The list
// built here drives all the comparisons.
std::vector<VectorLevel> wide_levels() {
  std::vector<VectorLevel> out;
  for (VectorLevel l : {VectorLevel::Sse2, VectorLevel::Avx2, VectorLevel::Avx512})
    if (detail::json_scan_table().has(l)) out.push_back(l);
  return out;
}

// Callers ask for Portable or for a level that wide_levels() has listed.
const JsonScanKernels& kernels_of(VectorLevel level) { return detail::json_scan_table().of(level); }

// A heap copy of exactly the text's size, so that a read past its end is
// caught.
struct Exact {
  explicit Exact(std::string_view s)
      : n(s.size()), p(new unsigned char[s.size() == 0 ? 1 : s.size()]) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (n != 0) std::memcpy(p.get(), s.data(), n);
  }
  const unsigned char* begin() const { return p.get(); }
  const unsigned char* end() const { return p.get() + n; }
  std::string_view view() const { return {reinterpret_cast<const char*>(p.get()), n}; }
  std::size_t n;
  std::unique_ptr<unsigned char[]> p;
};

// The ASSERT macros return from this helper only, so a caller that loops has to check
// HasFatalFailure() itself to stop. Results are compared as distances from p, so a failure prints
// offsets rather than addresses.
void expect_kernels_agree(const JsonScanKernels& k, const JsonScanKernels& ref,
                          std::string_view text, const std::string& what) {
  const Exact buf(text);
  // Start offsets up to 70: the blocks then fall at every alignment.
  for (std::size_t s = 0; s <= buf.n && s <= 70; ++s) {
    // For a text of up to 70 bytes the last start is the end itself, which gives every kernel an
    // empty range. A text of 130 bytes is tried from 0 to 70, so at least 60 bytes remain.
    const unsigned char* p = buf.begin() + s;
    ASSERT_EQ(k.string_stop(p, buf.end()) - p, ref.string_stop(p, buf.end()) - p)
        << what << " start " << s;
    ASSERT_EQ(k.string_stop_utf8(p, buf.end()) - p, ref.string_stop_utf8(p, buf.end()) - p)
        << what << " start " << s;
    ASSERT_EQ(k.skip_ws(p, buf.end()) - p, ref.skip_ws(p, buf.end()) - p) << what << " start " << s;
    // The structural scan takes a byte count instead of an end pointer. The count falls to 0 at
    // the last start of a short text, so partial blocks are covered too.
    const std::size_t left = static_cast<std::size_t>(buf.end() - p);
    const detail::JsonStructMasks got = k.structural(p, left);
    const detail::JsonStructMasks want = ref.structural(p, left);
    ASSERT_EQ(got.quote, want.quote) << what << " start " << s;
    ASSERT_EQ(got.backslash, want.backslash) << what << " start " << s;
    ASSERT_EQ(got.open, want.open) << what << " start " << s;
    ASSERT_EQ(got.close, want.close) << what << " start " << s;
    ASSERT_EQ(got.punct, want.punct) << what << " start " << s;
  }
}

TEST(JsonScan, KernelsMatchThePortableScanAtEveryOffset) {
  const JsonScanKernels& ref = kernels_of(VectorLevel::Portable);
  // Fillers of every UTF-8 length, so that characters straddle the blocks.
  const std::string fillers[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " \n\t\r"};
  // What lands at the offset: stops, malformed bytes (a lone continuation, a
  // lead cut short, a surrogate, an overlong form, beyond U+10FFFF, FF), a
  // valid character, white space and its end.
  const std::string marks[] = {"\"",
                               "\\",
                               std::string(1, '\0'),
                               "\x1F",
                               "\x7F",
                               "\x80",
                               "\xC3",
                               "\xE2\x82",
                               "\xED\xA0\x80",
                               "\xC0\x80",
                               "\xF4\x90\x80\x80",
                               "\xFF",
                               "\xF0\x9F\x98\x80",
                               "x",
                               " ",
                               "{[",
                               "]}",
                               ":,"};
  for (VectorLevel level : wide_levels()) {
    const JsonScanKernels& k = kernels_of(level);
    for (const std::string& fill : fillers) {
      for (const std::string& mark : marks) {
        // The lengths lie just below, at and above multiples of 16, 32 and 64, so a text may fill
        // its blocks exactly or leave a tail of a few bytes.
        for (std::size_t n :
             {1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 66u, 67u, 100u, 129u, 130u}) {
          // The filler is repeated until it reaches n bytes and then cut to n, which can split its
          // last character. With the three-byte filler and n = 16, the text grows to 18 bytes and
          // is cut to five characters and a single lead byte.
          std::string base;
          while (base.size() < n) base += fill;
          base.resize(n);
          for (std::size_t i = 0; i < n; ++i) {
            std::string text = base;
            // The mark overwrites bytes and is itself cut at the end, so the text stays n bytes
            // long. With n = 16 and i = 15, only the first byte of a four-byte mark is written.
            // Inside a multi-byte filler it also leaves broken characters beside it.
            text.replace(i, std::min(mark.size(), n - i), mark.substr(0, n - i));
            const std::string what = std::to_string(static_cast<int>(level)) + " fill " +
                                     std::to_string(fill.size()) + " n " + std::to_string(n) +
                                     " at " + std::to_string(i);
            expect_kernels_agree(k, ref, text, what);
            // A fatal failure in the helper does not end this test by itself; without this check
            // every later combination would still run and report.
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

TEST(JsonScan, KernelsMatchThePortableScanOnRandomBytes) {
  const JsonScanKernels& ref = kernels_of(VectorLevel::Portable);
  // The three-byte and four-byte entries include the edges of the valid ranges: U+D7FF just before
  // the surrogates, U+0800 as the lowest three-byte character and U+10FFFF as the highest of all.
  // Neighbouring pieces can also join: C3 followed by BF is the valid character U+00FF.
  const std::string pieces[] = {"a",
                                "Z",
                                " ",
                                "\n",
                                "\"",
                                "\\",
                                "\x01",
                                "\xC3\xA9",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                "\xED\x9F\xBF",
                                "\xE0\xA0\x80",
                                "\xF4\x8F\xBF\xBF",
                                "\xC3",
                                "\xBF",
                                "\xF8"};
  // The seed is fixed, so a failing trial can be repeated. The generator runs on from one level to
  // the next, so each level gets texts of its own, while both kernels in a comparison see the same
  // text.
  std::mt19937 rng(7);
  for (VectorLevel level : wide_levels()) {
    const JsonScanKernels& k = kernels_of(level);
    for (int trial = 0; trial < 300; ++trial) {
      std::string text;
      const std::size_t len = rng() % 200;
      while (text.size() < len) {
        // Mostly plain text, so that the scans run whole blocks.
        const std::size_t r = rng() % 64;
        // Values 0 to 15 pick one of the 16 pieces, 16 to 39 give "a" and 40 to 63 a two-byte
        // character. The bound 16 must stay equal to the number of pieces.
        text += r < 16 ? pieces[r] : (r < 40 ? "a" : "\xC3\xA9");
      }
      expect_kernels_agree(k, ref, text, "random " + std::to_string(trial));
      if (HasFatalFailure()) return;
    }
  }
}

// Restores the level in use when a test ends.
struct LevelGuard {
  explicit LevelGuard(VectorLevel l) : old(vntcore::platform::exchange_vector_level(l)) {}
  // Runs on every way out of the scope, an exception included, so a later read does not start at
  // the wrong level.
  ~LevelGuard() { vntcore::platform::exchange_vector_level(old); }
  VectorLevel old;
};

// The fields start as Syntax errors. A reader that read_all skips keeps that value at both levels,
// and the comparison then sees two equal errors.
struct ReadResults {
  JsonResult<JsonValue> whole{JsonErrorKind::Syntax};
  JsonResult<JsonValue> slice{JsonErrorKind::Syntax};
  JsonResult<std::string> literal{JsonErrorKind::Syntax};
  std::optional<JsonContainerSpans> spans;  // of the first container, found by the structural scan
};

// The guard is declared first and so destroyed last: everything in the body runs at the requested
// level. The results outlive buf and are compared after it is gone.
ReadResults read_all(VectorLevel level, std::string_view text) {
  const LevelGuard guard(level);
  const Exact buf(text);
  ReadResults r;
  r.whole = json_parse(buf.view());
  // The two slice readers are only given valid UTF-8, whereas json_parse above gets any bytes.
  if (vntcore::unicode::utf8_valid(text)) {
    r.slice = json_parse_slice(buf.view(), 0, buf.n, 0);
    r.literal = json_parse_string_slice(buf.view(), 0, buf.n);
  }
  // The bracket is found by its byte alone and may lie inside a string: in "a[b" with its quotes
  // it is at offset 2. The scan starts there all the same, since only agreement counts.
  const std::size_t open = text.find_first_of("[{");
  if (open != std::string_view::npos) r.spans = json_element_spans(buf.view(), open);
  return r;
}

template <class T>
void expect_same(const JsonResult<T>& got, const JsonResult<T>& want, const std::string& what) {
  // Stops here on a mismatch, because the code below reads an error or a value from both sides.
  ASSERT_EQ(got.ok(), want.ok()) << what;
  if (!want.ok()) {
    // Errors are compared by kind alone.
    EXPECT_EQ(got.error().kind, want.error().kind) << what;
    return;
  }
  if constexpr (std::is_same_v<T, JsonValue>) {
    EXPECT_TRUE(got.value() == want.value()) << what;
    // The written text is a second comparison beside operator==, and it shows in a failure message
    // how the two trees differ.
    EXPECT_EQ(json_to_string(got.value(), false), json_to_string(want.value(), false)) << what;
  } else {
    EXPECT_EQ(got.value(), want.value()) << what;
  }
}

// The portable results are read once and serve as the reference for every wide level.
void expect_levels_agree(std::string_view text, const std::string& what) {
  const ReadResults want = read_all(VectorLevel::Portable, text);
  for (VectorLevel level : wide_levels()) {
    const ReadResults got = read_all(level, text);
    const std::string at = what + " level " + std::to_string(static_cast<int>(level));
    expect_same(got.whole, want.whole, at);
    expect_same(got.slice, want.slice, at + " (slice)");
    expect_same(got.literal, want.literal, at + " (literal)");
    ASSERT_EQ(got.spans.has_value(), want.spans.has_value()) << at << " (spans)";
    // Neither side has spans at this point, so there is nothing more to compare for this level.
    if (!want.spans) continue;
    ASSERT_EQ(got.spans->end, want.spans->end) << at << " (spans)";
    // The sizes must match before the loop below indexes both lists with the same i.
    ASSERT_EQ(got.spans->elements.size(), want.spans->elements.size()) << at << " (spans)";
    for (std::size_t i = 0; i < want.spans->elements.size(); ++i) {
      const JsonElementSpan& g = got.spans->elements[i];
      const JsonElementSpan& w = want.spans->elements[i];
      EXPECT_TRUE(g.key_start == w.key_start && g.key_end == w.key_end &&
                  g.value_start == w.value_start && g.value_end == w.value_end)
          << at << " (span " << i << ")";
    }
  }
}

TEST(JsonScan, ReaderAgreesAcrossLevelsOnTheFuzzCorpus) {
  const std::filesystem::path root = VNT_JSON_CORPUS_DIR;
  std::size_t files = 0;
  for (const auto& dir : std::filesystem::directory_iterator(root)) {
    // rfind with position 0 matches only at the start of the name, so this keeps the entries
    // beginning with "json". Each of them must be a directory, as the inner iterator throws on a
    // plain file.
    if (dir.path().filename().string().rfind("json", 0) != 0) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      // Binary mode keeps the bytes as stored, without newline translation.
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      expect_levels_agree(text, entry.path().filename().string());
      ++files;
    }
  }
  // Without this, a corpus directory with no matching files would let the test pass with nothing
  // compared.
  EXPECT_GT(files, 0u);
}

// A string literal's content: plain runs, escapes, characters of every
// length and, with damage, raw control bytes, a lone backslash, malformed
// UTF-8 or an unpaired surrogate.
std::string random_string_body(std::mt19937& rng, bool damage) {
  static const char* const parts[] = {"a",
                                      "bc",
                                      "\\\"",
                                      "\\\\",
                                      "\\/",
                                      "\\n",
                                      "\\t",
                                      "\\u00e9",
                                      "\\u20AC",
                                      "\\ud83d\\ude00",
                                      "\xC3\xA9",
                                      "\xE2\x82\xAC",
                                      "\xF0\x9F\x98\x80",
                                      " ",
                                      "0123456789abcdef"};
  static const char* const faults[] = {"\x01", "\x1F",         "\\",      "\\x",     "\xC3",
                                       "\xFF", "\xED\xA0\x80", "\\ud800", "\\udc00", "\\u12",
                                       "\n"};
  std::string s;
  // The target is 0 to 89 bytes, and the last part may overshoot it: 88 bytes plus the 16-byte
  // part give 104.
  const std::size_t len = rng() % 90;
  while (s.size() < len) s += parts[rng() % std::size(parts)];
  // The position may be either end of the string or the middle of an escape or a multi-byte
  // character.
  if (damage) s.insert(rng() % (s.size() + 1), faults[rng() % std::size(faults)]);
  return s;
}

std::string random_ws(std::mt19937& rng) {
  static const char ws[] = {' ', '\t', '\n', '\r'};
  std::string s;
  // One run in four has 0 to 69 bytes, enough to cross a 64-byte block; the others have at most
  // one byte.
  const std::size_t len = rng() % 4 == 0 ? rng() % 70 : rng() % 2;
  for (std::size_t i = 0; i < len; ++i) s += ws[rng() % 4];
  return s;
}

std::string random_document(std::mt19937& rng, int depth, bool damage) {
  // One draw picks the kind: 0 to 3 a string, 4 a number, 5 to 7 an object, 8 and 9 an array.
  const unsigned r = rng() % 10;
  // Past depth 3 only strings are made, which ends the recursion: containers nest at most four
  // deep. With damage allowed, about one string value in four gets a fault, and below one key in
  // six.
  if (depth > 3 || r < 4) return "\"" + random_string_body(rng, damage && rng() % 4 == 0) + "\"";
  if (r == 4) return std::to_string(rng() % 100000);
  std::string s;
  const bool object = r < 8;
  s += object ? "{" : "[";
  const unsigned n = rng() % 5;
  for (unsigned i = 0; i < n; ++i) {
    if (i != 0) s += ",";
    s += random_ws(rng);
    if (object) {
      s += "\"" + random_string_body(rng, damage && rng() % 6 == 0) + "\"";
      s += random_ws(rng) + ":" + random_ws(rng);
    }
    s += random_document(rng, depth + 1, damage);
    s += random_ws(rng);
  }
  s += object ? "}" : "]";
  return s;
}

TEST(JsonScan, ReaderAgreesAcrossLevelsOnRandomDocuments) {
  if (wide_levels().empty()) GTEST_SKIP() << "only the portable scan runs here";
  std::mt19937 rng(19);
  for (int trial = 0; trial < 400; ++trial) {
    // Odd trials allow damage. The trials cut short below are multiples of 20, hence even, so
    // their only defect is the cut.
    const std::string doc =
        random_ws(rng) + random_document(rng, 0, trial % 2 == 1) + random_ws(rng);
    expect_levels_agree(doc, "doc " + std::to_string(trial));
    // Cut short at every length up to 80, so that strings and white space
    // meet the end of the buffer.
    if (trial % 20 == 0)
      for (std::size_t cut = 0; cut < doc.size() && cut < 80; ++cut)
        expect_levels_agree(doc.substr(0, cut),
                            "doc " + std::to_string(trial) + " cut " + std::to_string(cut));
    // HasFailure() also counts EXPECT failures, which HasFatalFailure() would miss.
    if (HasFailure()) return;
  }
}

TEST(JsonScan, ReaderAgreesAcrossLevelsWithAMarkAtEveryOffset) {
  if (wide_levels().empty()) GTEST_SKIP() << "only the portable scan runs here";
  // Inside a key and a value, at every offset of strings up to 130 bytes,
  // with the document whole, ending just after the string and ending inside
  // it; and white space runs of every length.
  const std::string marks[] = {"\\\"", "\\n", "\\u00e9",  "\\ud83d\\ude00",   "\"",
                               "\x01", "\\",  "\xC3\xA9", "\xF0\x9F\x98\x80", "\xC3",
                               "\xFF"};
  for (std::size_t len : {15u, 16u, 31u, 32u, 63u, 64u, 65u, 130u}) {
    for (const std::string& mark : marks) {
      for (std::size_t i = 0; i <= len; ++i) {
        // The filler alternates with the offset, so plain letters and spaces inside a string are
        // both covered. At i = len the mark comes last, where a lone backslash escapes the closing
        // quote.
        std::string body(len, i % 2 == 0 ? 'a' : ' ');
        body.insert(i, mark);
        const std::string what = "len " + std::to_string(len) + " at " + std::to_string(i);
        // The same body lands at two alignments: the key's content starts at offset 2 and the
        // value's at the body's size plus 5. With len 16 and the two-byte \n mark at i = 3, the
        // marks are at offsets 5 and 26.
        expect_levels_agree("{\"" + body + "\":\"" + body + "\"}", what);
        expect_levels_agree("[\"" + body + "\"", what + " open");
        expect_levels_agree("\"" + body, what + " cut");
        if (HasFailure()) return;
      }
    }
  }
  for (std::size_t n = 0; n <= 130; ++n) {
    const std::string ws(n, n % 3 == 0 ? ' ' : '\n');
    // The five runs start at offsets 1, n + 2, 2n + 3, 3n + 6 and 4n + 7, so each meets the blocks
    // differently; for n = 64 these are 1, 66, 131, 198 and 263. With n = 0 the text has no white
    // space at all.
    expect_levels_agree("[" + ws + "1" + ws + "," + ws + "\"x\"" + ws + "]" + ws,
                        "ws " + std::to_string(n));
    // Here the white space runs up to the end of the buffer while a value is still awaited.
    expect_levels_agree("[1," + ws, "ws cut " + std::to_string(n));
  }
}

}  // namespace
