// The reader against the previous one (json_read_reference.cpp): on the fuzz
// seed corpus, on the public suite's cases and on random documents, valid and
// damaged, both readers give the same tree (and the same written bytes) or
// the same error kind. The parallel reader, with small cut points so that
// small texts reach its split paths, must agree as well.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/json_parallel.hpp"
#include "json/testing/json_read_reference.hpp"

namespace {

using namespace vntcore::json;

// Views the same memory without a copy, so the bytes live only as long as the text behind them.
// The split attempt in expect_agree takes bytes, not characters.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Compares error kinds only, not where a fault was found. An ASSERT here leaves just this helper
// and the caller runs on, which is why the loops in the tests look at HasFatalFailure themselves.
void expect_same(const JsonResult<JsonValue>& got, const JsonResult<JsonValue>& want,
                 const std::string& what) {
  // Fatal because the lines below take the value or the error of both results, which needs both to
  // have ended the same way.
  ASSERT_EQ(got.ok(), want.ok()) << what;
  if (!want.ok()) {
    EXPECT_EQ(got.error().kind, want.error().kind) << what;
    return;
  }
  EXPECT_TRUE(got.value() == want.value()) << what;
  // Equality treats 0.0 and -0.0 alike; the written bytes do not.
  EXPECT_EQ(json_to_string(got.value(), false), json_to_string(want.value(), false)) << what;
}

constexpr detail::JsonParallelLimits kTiny{24, 12, 2, 3, 2, 20};

// The reference result is computed once and is the yardstick for the sequential, the parallel and
// the split read. The slice read has its own reference call.
void expect_agree(std::string_view text, const std::string& what) {
  const JsonResult<JsonValue> want = reference::reference_parse(text);
  expect_same(json_parse(text), want, what);
  expect_same(json_parse_parallel(text, JsonParseMode::Parallel), want, what + " (parallel)");
  // An empty result means the attempt gave no tree, and this accepts it. A tree for a text the
  // reference refuses is a failure: "[1" must never yield one.
  if (const auto par = detail::json_parse_parallel_attempt(as_bytes(text), kTiny)) {
    ASSERT_TRUE(want.ok()) << what;
    EXPECT_TRUE(*par == want.value()) << what << " (split)";
  }
  // A slice read of the same text, where the text is UTF-8.
  if (want.ok() || want.error().kind != JsonErrorKind::InvalidUtf8) {
    // A whole read skips a leading byte-order mark, a slice read does not. Starting at 3 lets a
    // marked text such as the mark followed by "1" reach its value; from 0 both slice readers
    // would merely refuse the mark.
    std::size_t start = text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    expect_same(json_parse_slice(text, start, text.size(), 0),
                reference::reference_parse_slice(text, start, text.size(), 0), what + " (slice)");
  }
}

TEST(JsonReadDiff, FuzzCorpus) {
  const std::filesystem::path root = VNT_JSON_CORPUS_DIR;
  std::size_t files = 0;
  for (const char* dir : {"json_reader", "json_parallel"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / dir)) {
      // Binary mode keeps line ends and control bytes exactly as stored.
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      expect_agree(text, entry.path().filename().string());
      ++files;
    }
  }
  // Without this, empty directories would let the test pass with nothing compared.
  EXPECT_GT(files, 0u);
}

// Random documents: nested containers with repeated keys, strings with
// escapes and non-ASCII text, numbers of every kind and length, then the same
// texts damaged by a few byte edits.
class Gen {
 public:
  // The seed fixes the whole sequence, and every draw advances the shared engine. Adding or
  // reordering a pick therefore changes all later documents.
  explicit Gen(std::uint64_t seed) : rng_(seed) {}

  std::string document() {
    std::string s;
    value(s, 0);
    return s;
  }

  // Makes one to three edits on its own copy. The result may still be valid, since an edit can hit
  // white space or write the byte already there; the readers only have to agree on it. The loop
  // stops on an empty string because pick(0) would divide by zero.
  std::string damage(std::string s) {
    const int edits = pick(3) + 1;
    static const char kBytes[] = "[]{}\",:\\ 0-.eE+tfnu\x80\xC3\xA9\xF0\x1F";
    for (int i = 0; i < edits && !s.empty(); ++i) {
      const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(s.size())));
      // The -1 leaves out the literal's terminating zero.
      const char b = kBytes[pick(sizeof kBytes - 1)];
      switch (pick(3)) {
        case 0: s.erase(at, 1); break;
        case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), b); break;
        default: s[at] = b;
      }
    }
    return s;
  }

 private:
  // Gives 0 to n - 1; n must be positive.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

  void ws(std::string& s) {
    static const char* const kWs[] = {"", "", "", " ", "\n", "\t ", "\r\n  "};
    s += kWs[pick(7)];
  }

  void string(std::string& s) {
    static const char* const kParts[] = {"a",
                                         "key",
                                         "light",
                                         "\\n",
                                         "\\\"",
                                         "\\\\",
                                         "\\/",
                                         "\\u00e9",
                                         "\\uD83D\\uDE00",
                                         "é",
                                         "舞台",
                                         "😀",
                                         "\\t\\b\\f\\r",
                                         "\\u0000",
                                         "0123456789abcdefghij",
                                         "x y z",
                                         "\\u20AC"};
    s += '"';
    const int n = pick(6);
    for (int i = 0; i < n; ++i) s += kParts[pick(std::size(kParts))];
    s += '"';
  }

  void number(std::string& s) {
    if (pick(2) == 0) {
      // Values at the edges between number kinds and at rounding limits. For example,
      // 9223372036854775807 is the largest signed 64-bit integer and 9223372036854775808 needs an
      // unsigned one; 9007199254740993.0 is 2^53 + 1, halfway between two doubles.
      static const char* const kFixed[] = {
          "0",
          "-0",
          "1",
          "-1",
          "9223372036854775807",
          "-9223372036854775808",
          "9223372036854775808",
          "18446744073709551615",
          "18446744073709551616",
          "-9223372036854775809",
          "0.1",
          "1e308",
          "1.7976931348623157e308",
          "2e308",
          "-1e400",
          "5e-324",
          "2.4703282292062327e-324",
          "1e-400",
          "4.9406564584124654e-324",
          "123456789012345678",
          "0.12345678901234567",
          "1.2345678901234567e-300",
          "1.00000000000000011102230246251565404236316680908203125",
          "1E+2",
          "-0.0e-5",
          "9007199254740993",
          "9007199254740993.0",
          "0.30000000000000004",
          "1e-128",
          "1e127",
          "12345678901234567890123456789012345678901234567890e-140"};
      s += kFixed[pick(std::size(kFixed))];
      return;
    }
    if (pick(3) == 0) s += '-';
    const int int_digits = pick(22) + 1;
    // The first digit is never 0, as a leading zero before other digits is a syntax error.
    s += static_cast<char>('1' + pick(9));
    for (int i = 1; i < int_digits; ++i) s += static_cast<char>('0' + pick(10));
    if (pick(2)) {
      s += '.';
      // At least one digit must follow the point; "1." is refused.
      const int frac = pick(20) + 1;
      for (int i = 0; i < frac; ++i) s += static_cast<char>('0' + pick(10));
    }
    if (pick(2)) {
      s += "eE"[pick(2)];
      if (pick(2)) s += "+-"[pick(2)];
      // Half of the exponents stay below 30, the rest go up to 399, so some numbers overflow and
      // the whole document is refused.
      s += std::to_string(pick(2) ? pick(30) : pick(400));
    }
  }

  void value(std::string& s, int depth) {
    ws(s);
    // Containers open only at depths 0 to 5, which bounds the recursion at six nested levels with
    // plain values inside.
    const int k = depth > 5 ? pick(5) : pick(7);
    switch (k) {
      case 0: s += "null"; break;
      case 1: s += pick(2) ? "true" : "false"; break;
      case 2: string(s); break;
      case 3:
      case 4: number(s); break;
      case 5: {
        s += '[';
        const int n = pick(6);
        for (int i = 0; i < n; ++i) {
          if (i) s += ',';
          value(s, depth + 1);
        }
        // One trailing comma is accepted, but only after an element: "[,]" is an error, hence the
        // test of n.
        if (n && pick(8) == 0) s += ',';
        ws(s);
        s += ']';
        break;
      }
      default: {
        s += '{';
        const int n = pick(pick(4) == 0 ? 40 : 6);
        // About a quarter of the objects draw up to 39 members instead of 5, enough to reach the
        // hashed lookup of repeated keys.
        for (int i = 0; i < n; ++i) {
          if (i) s += ',';
          ws(s);
          if (pick(3) == 0) {
            // Only 24 such names exist, so large objects tend to repeat keys.
            s += "\"k" + std::to_string(pick(24)) + '"';
          } else {
            string(s);
          }
          ws(s);
          s += ':';
          value(s, depth + 1);
        }
        if (n && pick(8) == 0) s += ',';
        ws(s);
        s += '}';
      }
    }
    ws(s);
  }

  std::mt19937_64 rng_;
};

TEST(JsonReadDiff, RandomDocuments) {
  Gen gen(19);
  int read = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string text = gen.document();
    read += json_parse(text).ok() ? 1 : 0;
    expect_agree(text, "document " + std::to_string(i) + ": " + text);
    const std::string damaged = gen.damage(text);
    expect_agree(damaged, "damaged " + std::to_string(i) + ": " + damaged);
    if (HasFatalFailure()) return;
  }
  // Most undamaged documents read (some hold numbers out of range).
  EXPECT_GT(read, 900);
}

// Literals of at most 17 digits read as the standard library's correctly
// rounded conversion reads them: 17-digit texts of random doubles, random
// digit strings with random exponents, and exact ties (odd integers above
// 2^53 written with a fraction or an exponent).
TEST(JsonReadDiff, DoublesMatchTheStandardConversion) {
  std::mt19937_64 rng(7);
  int checked = 0;
  auto check = [&checked](const std::string& text) {
    double want = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), want);
    // Skips texts the library reports as out of range, and zeros.
    if (r.ec != std::errc() || want == 0 || std::isinf(want)) return;
    const JsonResult<JsonValue> got = json_parse(text);
    ASSERT_TRUE(got.ok()) << text;
    // Leading fraction zeros count as digits: 0.000123... may be a decimal.
    if (!got.value().as_number().is_f64()) return;
    ++checked;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got.value().as_number().f64()),
              std::bit_cast<std::uint64_t>(want))
        << text;
  };
  char buf[64];
  for (int i = 0; i < 20000; ++i) {
    // The mask clears the sign and the lowest exponent bit. The exponent can then never be all
    // ones, so x is neither infinite nor NaN.
    const double x = std::bit_cast<double>(rng() & 0x7FEFFFFFFFFFFFFFull);
    std::snprintf(buf, sizeof buf, "%.17g", x);
    std::string t = buf;
    // A text without point or exponent would be read as an integer and never reach the double
    // conversion.
    if (t.find_first_of(".e") == std::string::npos) t += ".0";
    if (t.size() > 23) continue;  // 17 digits, a point and "e+308" at most
    check(t);
    if (HasFatalFailure()) return;

    // Adding 1 avoids zero, which check skips. The cast comes before the subtraction so that
    // exponents from -340 to 299 do not wrap as unsigned.
    std::string d = std::to_string(rng() % 100000000000000000ull + 1) + "e" +
                    std::to_string(static_cast<int>(rng() % 640) - 340);
    check(d);
    if (HasFatalFailure()) return;

    // 16 digits, so that both forms below count 17.
    const std::uint64_t odd =
        (std::uint64_t{1} << 53) + 2 * (rng() % ((10000000000000000ull - (1ull << 53)) / 2)) + 1;
    // Doubles lie 2 apart here, so each odd integer is an exact tie. 9007199254740993 is tried as
    // "9007199254740993.0" and "900719925474099.3e1"; both must round to the even neighbour
    // 9007199254740992.
    check(std::to_string(odd) + ".0");
    check(std::to_string(odd / 10) + "." + std::to_string(odd % 10) + "e1");
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(checked, 70000);
}

TEST(JsonReadDiff, StringSlices) {
  // The slice includes both quotes, and the closing one must be its last byte, so the text with a
  // space after "x" is refused like the malformed ones.
  for (const std::string_view lit :
       {"\"\"", "\"a\\u00e9b\"", "\"\\uD800\"", "\"x\" ", "\"\\q\"", "\"unterminated", "\"\t\""}) {
    const auto got = json_parse_string_slice(lit, 0, lit.size());
    const auto want = reference::reference_parse_string_slice(lit, 0, lit.size());
    ASSERT_EQ(got.ok(), want.ok()) << lit;
    if (want.ok())
      EXPECT_EQ(got.value(), want.value()) << lit;
    else
      EXPECT_EQ(got.error().kind, want.error().kind) << lit;
  }
}

}  // namespace
