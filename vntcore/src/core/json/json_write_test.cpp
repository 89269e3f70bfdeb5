#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "json/json.hpp"

namespace vntcore::json {
namespace {

JsonValue parse_ok(std::string_view text) {
  auto r = json_parse(text);
  EXPECT_TRUE(r.ok()) << "text: " << text;
  if (!r) return JsonValue();
  return std::move(r).value();
}

std::string rewrite(std::string_view text, bool sort_keys) {
  return json_to_string(parse_ok(text), sort_keys);
}

// Recorded from one build; see SameBytesOnEveryPlatform.
constexpr std::size_t kGoldenCanonicalSize = 294385;
constexpr std::uint64_t kGoldenCanonicalHash = 4274552465938268244ull;
constexpr std::size_t kGoldenStoredSize = 294385;
constexpr std::uint64_t kGoldenStoredHash = 4006824602249036480ull;
constexpr std::uint64_t kGoldenDoublesHash = 6713047034514780930ull;

TEST(JsonWrite, DocumentExample) {
  const char* text = R"({"b":1,"a":[true,null,-0.0,1E2,0.1]})";
  EXPECT_EQ(rewrite(text, true), R"({"a":[true,null,-0,100,0.10000000000000001],"b":1})");
  EXPECT_EQ(rewrite(text, false), R"({"b":1,"a":[true,null,-0,100,0.10000000000000001]})");
  // The byte form gives the same bytes, reserved at 4,096.
  const std::vector<std::uint8_t> bytes = json_to_bytes(parse_ok(text), true);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            R"({"a":[true,null,-0,100,0.10000000000000001],"b":1})");
  EXPECT_GE(bytes.capacity(), 4096u);
}

TEST(JsonWrite, AppendsToTheBuffer) {
  std::string out = "x";
  json_write(out, parse_ok("[1]"), false);
  std::vector<std::uint8_t> bytes = {'y'};
  json_write(bytes, parse_ok("{}"), true);
  EXPECT_EQ(out, "x[1]");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "y{}");
}

TEST(JsonWrite, ValueForms) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {" [ ] ", "[]"},
      {" { } ", "{}"},
      {"[[],{},[{}]]", "[[],{},[{}]]"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"-0", "0"},
      {"1.5", "1.5"},
      {"123.456", "123.456"},
      {"1e17", "1e+17"},
      {"1e16", "10000000000000000"},
      {"0.0001", "0.0001"},
      {"0.00001", "1.0000000000000001e-05"},
      {"0.3", "0.29999999999999999"},
      {"4.9406564584124654e-324", "4.9406564584124654e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"1e-400", "0"},
      {"-1e-400", "-0"},
      {"1e100", "1e+100"},
      {"1.0000000000000002", "1.0000000000000002"},
      {"-2.5e-10", "-2.5000000000000002e-10"},
      // Decimals are written from their digits.
      {"1.23456789012345678", "1.23456789012345678"},
      {"18446744073709551616", "18446744073709551616"},
      {"1" + std::string(20, '0'), "1" + std::string(20, '0')},
      {"0." + std::string(17, '0') + "5", "0." + std::string(17, '0') + "5"},
      {"-1.00000000000000000", "-1"},
      {"0.000000000000000000", "0"},
      {"-0.000000000000000000", "0"},
      {"123456789012345678e3", "123456789012345678000"},
      {"12345678901234567.8e-1", "1234567890123456.78"},
      {"340282366920938463463374607431768211455", "340282366920938463463374607431768211455"},
      {"-340282366920938463463374607431768211455e-130", ""},  // out of range: not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.written.empty()) {
      EXPECT_FALSE(json_parse(c.text).ok());
      continue;
    }
    EXPECT_EQ(rewrite(c.text, true), c.written);
  }
}

TEST(JsonWrite, DecimalFormsFromCode) {
  struct Case {
    JsonDecimal d;
    const char* written;
  };
  const Case cases[] = {
      {{false, 3, 12}, "12000"},
      {{false, -2, 12345}, "123.45"},
      {{false, -3, 5}, "0.005"},
      {{false, -1, 5}, "0.5"},
      {{true, -5, 12345}, "-0.12345"},
      {{true, 0, 0}, "0"},
      {{false, 7, 0}, "0"},
      {{false, 0, 7}, "7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_to_string(JsonValue(JsonNumber::from_decimal(c.d)), false), c.written);
  }
}

TEST(JsonWrite, NonFiniteDoublesAreZero) {
  for (double x :
       {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(json_format_double(x), "0");
    EXPECT_EQ(json_to_string(JsonValue::from_f64(x), false), "0");
  }
  EXPECT_EQ(json_format_double(0.0), "0");
  EXPECT_EQ(json_format_double(-0.0), "-0");
}

TEST(JsonWrite, Escapes) {
  const std::string s = std::string("/\"\\\t\x01\xC3\xA9");
  EXPECT_EQ(json_to_string(JsonValue(s), false), "\"\\/\\\"\\\\\\t\\u0001\xC3\xA9\"");
  std::string all;
  for (int c = 0; c < 0x20; ++c) all.push_back(static_cast<char>(c));
  all += "\x7F";
  std::string out;
  json_write_string(out, all);
  EXPECT_EQ(
      out,
      "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u00"
      "0f"
      "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c"
      "\\u001d\\u001e\\u001f\x7F\"");
  // Long plain runs around escapes (the vectorised scan and its tail).
  std::string longs =
      std::string(37, 'a') + "\"" + std::string(16, 'b') + "/" + std::string(3, 'c');
  std::string lo;
  json_write_string(lo, longs);
  EXPECT_EQ(lo, "\"" + std::string(37, 'a') + "\\\"" + std::string(16, 'b') + "\\/" +
                    std::string(3, 'c') + "\"");
  // Keys are written the same way; raw non-ASCII is kept.
  EXPECT_EQ(rewrite("{\"\\u00e9/\\n\":\"\\u2028\"}", true),
            "{\"\xC3\xA9\\/\\n\":\"\xE2\x80\xA8\"}");
}

TEST(JsonWrite, SortKeysAtEveryDepth) {
  EXPECT_EQ(rewrite(R"([{"b":{"d":1,"c":2},"a":[{"z":0,"y":0}]}])", true),
            R"([{"a":[{"y":0,"z":0}],"b":{"c":2,"d":1}}])");
  EXPECT_EQ(rewrite(R"([{"b":{"d":1,"c":2},"a":[{"z":0,"y":0}]}])", false),
            R"([{"b":{"d":1,"c":2},"a":[{"z":0,"y":0}]}])");
}

// Successive writes on one thread share scratch memory; each tree (dropped
// after its write) is ordered from its own keys, including trees whose
// objects look alike to the order cache.
TEST(JsonWrite, SortKeysAcrossSuccessiveWrites) {
  const struct {
    const char* text;
    const char* sorted;
  } cases[] = {
      {R"({"b1":1,"a1":2,"c1":3})", R"({"a1":2,"b1":1,"c1":3})"},
      {R"({"b2":1,"c2":2,"a2":3})", R"({"a2":3,"b2":1,"c2":2})"},
      {R"({"b3":1,"a3":2,"c3":3})", R"({"a3":2,"b3":1,"c3":3})"},
      {R"([{"b1":1,"a1":2,"c1":3},{"b1":1,"c1":2,"a1":3}])",
       R"([{"a1":2,"b1":1,"c1":3},{"a1":3,"b1":1,"c1":2}])"},
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) EXPECT_EQ(rewrite(c.text, true), c.sorted) << c.text;
}

TEST(JsonWrite, DeepTreeWritesWithoutRecursion) {
  // A tree far deeper than the reader allows, built by code, on a second thread.
  JsonValue root;
  {
    JsonValue v = JsonValue::from_i64(1);
    for (int i = 0; i < 200000; ++i) {
      JsonArray a;
      a.push_back(std::move(v));
      if (i % 2 == 0) {
        v = JsonValue(std::move(a));
      } else {
        JsonObject o;
        o.push_back(JsonMember{"k", JsonValue(std::move(a))});
        v = JsonValue(std::move(o));
      }
    }
    root = std::move(v);
  }
  std::string out;
  std::thread t([&] {
    out = json_to_string(root, true);
    JsonValue copy = json_value_clone(root);
    EXPECT_TRUE(json_value_eq(copy, root));
  });
  t.join();
  EXPECT_EQ(out.size(), 200000u * 2 + 100000u * 6 + 1);
}

TEST(JsonWrite, DoublesMatchPrintfAndReadBack) {
  std::mt19937_64 rng(20261231);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> exp10(-30, 30);
  auto check = [](double x) {
    const std::string s = json_format_double(x);
    char ref[64];
    std::snprintf(ref, sizeof ref, "%.17g", x);
#if !defined(_WIN32)
    // The C library's conversion is exact here; on Windows it may not be.
    ASSERT_EQ(s, ref) << "bits " << std::bit_cast<std::uint64_t>(x);
#endif
    // The text converts back to the same bits.
    double back = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), back);
    ASSERT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << s;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x)) << s;
    // The reader may give the text another kind (an integer, or a decimal when
    // leading fraction zeros bring it to 18 digits or more), whose text is the same.
    auto again = json_parse(s);
    ASSERT_TRUE(again.ok()) << s;
    if (x != 0) {
      ASSERT_EQ(json_to_string(again.value(), false), s);
    }
  };
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = rng();
    double x = std::bit_cast<double>(bits);
    if (!std::isfinite(x)) continue;
    check(x);
    // Values of the sizes documents hold, and short decimals.
    check(unit(rng) * std::pow(10.0, exp10(rng)));
    check(static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 1000.0);
  }
  for (double x : {5e-324, 2.2250738585072009e-308, 2.2250738585072014e-308, 1.7976931348623157e308,
                   1e22, 1e23, 9007199254740993.0, 0.1, 1.0 / 3.0, 123456789012345680.0})
    check(x);
}

TEST(JsonWrite, DoublesMatchTheStandardConversion) {
  // The writer's own digits against the standard library's correctly rounded
  // %.17g form, on every platform: powers of two and ten with their
  // neighbours, integers, binary fractions, long integers and their halves
  // (exact ties at 17 digits), and decimal texts of 18 digits ending in 5.
  auto reference = [](double x) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 17);
    return std::string(buf, r.ptr);
  };
  int checked = 0;
  auto check = [&](double x) {
    if (!std::isfinite(x) || x == 0) return;
    ++checked;
    ASSERT_EQ(json_format_double(x), reference(x)) << "bits " << std::bit_cast<std::uint64_t>(x);
    ASSERT_EQ(json_format_double(-x), "-" + reference(x));
  };
  for (int e = -1074; e <= 1023; ++e) {
    const double x = std::ldexp(1.0, e);
    check(x);
    check(std::nextafter(x, 0.0));
    check(std::nextafter(x, 2 * x));
  }
  for (int k = -325; k <= 308; ++k) {
    const std::string text = "1e" + std::to_string(k);
    double x = 0;
    std::from_chars(text.data(), text.data() + text.size(), x);
    check(x);
    check(std::nextafter(x, 0.0));
    check(std::nextafter(x, 2 * x));
  }
  std::mt19937_64 rng(99);
  for (std::int64_t i = 1; i <= 20000; ++i) {
    check(static_cast<double>(i));
    check(static_cast<double>(i) / 8);
    check(static_cast<double>(i) / 1000);
    const double big = static_cast<double>(
        (std::int64_t{1} << 53) + static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 60)));
    check(big);
    check(big + 0.5);
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%llu5e%d",
                                static_cast<unsigned long long>(rng() % 100000000000000000ull),
                                static_cast<int>(rng() % 80) - 40);
    double x = 0;
    std::from_chars(text, text + n, x);
    check(x);
  }
  // Random bit patterns (every exponent, subnormals included) and values of
  // the sizes documents hold.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    check(std::fabs(std::bit_cast<double>(rng())));
    check(unit(rng) * std::pow(10.0, static_cast<int>(rng() % 61) - 30));
  }
  EXPECT_GT(checked, 300000);
}

TEST(JsonWrite, ReadWriteReadRoundTrip) {
  const char* texts[] = {
      R"({"k":[1,-2,3.25,1e-7,18446744073709551615,-9223372036854775808,1.23456789012345678]})",
      R"(["\u0000\u001f\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00",{"":{"":[]}}])",
      R"({"a10":1,"a2":2,"A":3,"a":4,"\u00e1":5,"_":6,"-":7,"$":8,"~":9,"007":10,"7":11})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    JsonValue first = parse_ok(text);
    for (bool sort : {false, true}) {
      JsonValue second = parse_ok(json_to_string(first, sort));
      if (!sort) {
        EXPECT_TRUE(json_value_eq(first, second));
      }
      // Writing is stable: the text of the second read is the text of the first.
      EXPECT_EQ(json_to_string(second, sort), json_to_string(first, sort));
    }
  }
}

// 64-bit FNV-1a of a text.
std::uint64_t fnv1a64(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return h;
}

// A tree drawn from the raw output of mt19937_64 (the same sequence on every
// platform; the standard distributions are not): objects of 0 to 30 members
// (every sorting path), keys and strings mixing ASCII, escapes, accented and
// other letters, digits and symbols, and numbers of all four kinds.
JsonValue random_tree(std::mt19937_64& rng, int depth) {
  static const char* const pieces[] = {"a",
                                       "B",
                                       "z",
                                       "7",
                                       "007",
                                       "10",
                                       "_",
                                       "-",
                                       "$",
                                       "~",
                                       " ",
                                       "/",
                                       "\"",
                                       "\\",
                                       "\t",
                                       "\x01",
                                       "\x7F",
                                       "\xC3\xA9",
                                       "\xC3\x89",
                                       "\xC3\x9F",
                                       "\xC3\xA6",
                                       "e\xCC\x81",
                                       "\xC4\xB1",
                                       "\xC3\xBE",
                                       "\xCE\xB1",
                                       "\xCE\x91",
                                       "\xE2\x82\xAC",
                                       "\xC2\xB2",
                                       "\xE4\xB8\xAD",
                                       "\xF0\x9F\x98\x80",
                                       "\xEF\xAC\x81"};
  auto text = [&] {
    std::string s;
    for (std::uint64_t i = rng() % 6; i > 0; --i) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  const std::uint64_t pick = depth >= 4 ? rng() % 6 : rng() % 8;
  switch (pick) {
    case 0: return JsonValue();
    case 1: return JsonValue((rng() & 1) != 0);
    case 2: {
      double x = std::bit_cast<double>(rng());
      if (!std::isfinite(x)) x = static_cast<double>(rng() % 1000) / 8.0;
      return JsonValue::from_f64(
          (rng() & 1)
              ? x
              : static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 1000.0);
    }
    case 3: return JsonValue::from_i64(static_cast<std::int64_t>(rng()));
    case 4: {
      const JsonU128 high = rng();
      const JsonU128 low = rng();
      const JsonU128 m = (high << 64 | low) >> (rng() % 120);
      return JsonValue(JsonNumber::from_decimal(
          JsonDecimal{(rng() & 1) != 0, static_cast<std::int32_t>(rng() % 80) - 40, m}));
    }
    case 5: return JsonValue(text());
    case 6: {
      JsonArray a;
      for (std::uint64_t i = rng() % 8; i > 0; --i) a.push_back(random_tree(rng, depth + 1));
      return JsonValue(std::move(a));
    }
    default: {
      JsonObject o;
      for (std::uint64_t i = rng() % 31; i > 0; --i)
        o.push_back(JsonMember{text(), random_tree(rng, depth + 1)});
      return JsonValue(std::move(o));
    }
  }
}

TEST(JsonWrite, SameBytesOnEveryPlatform) {
  // The texts of a fixed random tree and of fixed random doubles hash to the
  // values recorded once; every build, on Linux and on Windows, must give them.
  std::mt19937_64 rng(0x5EED);
  JsonArray forest;
  for (int i = 0; i < 300; ++i) forest.push_back(random_tree(rng, 0));
  const JsonValue tree(std::move(forest));
  const std::string canonical = json_to_string(tree, true);
  const std::string stored = json_to_string(tree, false);
  std::string doubles;
  for (int i = 0; i < 100000; ++i) {
    const double x = std::bit_cast<double>(rng());
    doubles += json_format_double(x);
    doubles += ',';
  }
  EXPECT_EQ(canonical.size(), kGoldenCanonicalSize);
  EXPECT_EQ(fnv1a64(canonical), kGoldenCanonicalHash);
  EXPECT_EQ(stored.size(), kGoldenStoredSize);
  EXPECT_EQ(fnv1a64(stored), kGoldenStoredHash);
  EXPECT_EQ(fnv1a64(doubles), kGoldenDoublesHash);
  EXPECT_TRUE(json_parse(canonical).ok());
}

}  // namespace
}  // namespace vntcore::json
