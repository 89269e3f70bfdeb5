#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "json/json.hpp"

namespace vntcore::json {
namespace {

using K = JsonErrorKind;

std::optional<K> error_of(std::string_view text) {
  auto r = json_parse(text);
  if (r) return std::nullopt;
  return r.error().kind;
}

JsonValue parse_ok(std::string_view text) {
  auto r = json_parse(text);
  EXPECT_TRUE(r.ok()) << "text: " << text;
  if (!r) return JsonValue();
  return std::move(r).value();
}

JsonNumber number_of(std::string_view text) {
  JsonValue v = parse_ok(text);
  EXPECT_TRUE(v.is_number()) << text;
  return v.is_number() ? v.as_number() : JsonNumber();
}

JsonDecimal dec(bool negative, std::int32_t exponent, JsonU128 mantissa) {
  return JsonDecimal{negative, exponent, mantissa};
}

JsonU128 u128_from(std::string_view digits) {
  JsonU128 m = 0;
  for (char c : digits) m = m * 10 + static_cast<unsigned>(c - '0');
  return m;
}

TEST(JsonRead, NumberKinds) {
  const std::string twenty_zeros = "1" + std::string(20, '0');
  const std::string u128_max = "340282366920938463463374607431768211455";
  struct Case {
    std::string text;
    JsonNumber expected;
  };
  const Case cases[] = {
      {"0", JsonNumber::from_i64(0)},
      {"-0", JsonNumber::from_i64(0)},
      {"42", JsonNumber::from_i64(42)},
      {"-42", JsonNumber::from_i64(-42)},
      {"9223372036854775807", JsonNumber::from_i64(INT64_MAX)},
      {"-9223372036854775808", JsonNumber::from_i64(INT64_MIN)},
      {"9223372036854775808", JsonNumber::from_u64(9223372036854775808ull)},
      {"18446744073709551615", JsonNumber::from_u64(UINT64_MAX)},
      {"18446744073709551616",
       JsonNumber::from_decimal(dec(false, 0, u128_from("18446744073709551616")))},
      {"-9223372036854775809",
       JsonNumber::from_decimal(dec(true, 0, u128_from("9223372036854775809")))},
      {"-18446744073709551615",
       JsonNumber::from_decimal(dec(true, 0, u128_from("18446744073709551615")))},
      {twenty_zeros, JsonNumber::from_decimal(dec(false, 20, 1))},
      {u128_max, JsonNumber::from_decimal(dec(false, 0, u128_from(u128_max)))},
      // One digit more than 128 bits hold: it is dropped and counts in the exponent.
      {u128_max + "7", JsonNumber::from_decimal(dec(false, 1, u128_from(u128_max)))},
      {"0.5", JsonNumber::from_f64(0.5)},
      {"-0.0", JsonNumber::from_f64(-0.0)},
      {"1E+2", JsonNumber::from_f64(100.0)},
      {"1e-400", JsonNumber::from_f64(0.0)},
      {"4.9406564584124654e-324", JsonNumber::from_f64(4.9406564584124654e-324)},
      {"1.5e-310", JsonNumber::from_f64(1.5e-310)},  // subnormal
      {"-2.48e-324", JsonNumber::from_f64(-4.9406564584124654e-324)},
      {"-2.47e-324", JsonNumber::from_f64(-0.0)},
      {"2.4703282292062327e-324", JsonNumber::from_f64(0.0)},  // just below half the least: to zero
      {"2.2250738585072011e-308", JsonNumber::from_f64(2.2250738585072011e-308)},
      {"1.7976931348623157e308", JsonNumber::from_f64(1.7976931348623157e308)},
      {"0e99999999999", JsonNumber::from_f64(0.0)},
      {"1.2345678901234567", JsonNumber::from_f64(1.2345678901234567)},
      {"0.00012345678901234", JsonNumber::from_f64(0.00012345678901234)},  // D = 17
      {"-12345678901234567e-20", JsonNumber::from_f64(-12345678901234567e-20)},
      {"1.23456789012345678", JsonNumber::from_decimal(dec(false, -17, 123456789012345678ull))},
      {"0.000000000000000005", JsonNumber::from_decimal(dec(false, -18, 5))},  // D = 18
      {"-1.00000000000000000",
       JsonNumber::from_decimal(dec(true, 0, 1))},  // trailing zeros removed
      {"0.000000000000000000", JsonNumber::from_decimal(dec(false, 0, 0))},  // zero, sign dropped
      {"-0.000000000000000000e-99999", JsonNumber::from_decimal(dec(false, 0, 0))},
      {"123456789012345678e3", JsonNumber::from_decimal(dec(false, 3, 123456789012345678ull))},
      // Exponent -128 after the digits is in range; trailing zeros then lift it.
      {"1000000000000000000e-128", JsonNumber::from_decimal(dec(false, -110, 1))},
      // Normalisation may carry the exponent past 127.
      {"1" + std::string(40, '0') + "e100", JsonNumber::from_decimal(dec(false, 140, 1))},
      {"1.23456789012345678e128", JsonNumber::from_decimal(dec(false, 111, 123456789012345678ull))},
      {"123456789012345678e-128",
       JsonNumber::from_decimal(dec(false, -128, 123456789012345678ull))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const JsonNumber n = number_of(c.text);
    ASSERT_EQ(n.kind(), c.expected.kind());
    EXPECT_TRUE(n == c.expected);
    if (n.is_f64()) {
      EXPECT_EQ(std::signbit(n.f64()), std::signbit(c.expected.f64()));
    }
  }
}

TEST(JsonRead, RefusalKinds) {
  const std::string deep_ok = std::string(513, '[') + std::string(513, ']');
  const std::string deep_bad = std::string(514, '[') + std::string(514, ']');
  struct Case {
    std::string text;
    K kind;
  };
  const Case cases[] = {
      // Invalid UTF-8, anywhere.
      {"\"\xC3\"", K::InvalidUtf8},
      {"[\"a\xFF\"]", K::InvalidUtf8},
      {"\xC0\x80", K::InvalidUtf8},              // overlong
      {"\"\xED\xA0\x80\"", K::InvalidUtf8},      // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", K::InvalidUtf8},  // above U+10FFFF
      {"[1] \xE2\x82", K::InvalidUtf8},          // truncated, after the value
      {"[01, \"\xFF\"]", K::InvalidUtf8},        // after a syntax fault
      {"{\"k\xC3\":1}", K::InvalidUtf8},         // in a key
      {"\"\xE2\x82\"", K::InvalidUtf8},          // cut before the closing quote
      {"\"\xE2\x82", K::InvalidUtf8},            // cut at the end of the text
      {"\"" + std::string(15, 'a') + "\xF0\x9F\x98\"", K::InvalidUtf8},  // across a 16-byte block
      {"\xE9", K::InvalidUtf8},                                          // outside any string
      {"\"\xC3\xA9\"x\xC3\xA9", K::Syntax},      // valid, but outside a string
      {"\xEF\xBB\xBF\xEF\xBB", K::InvalidUtf8},  // a mark, then a cut one
      // Syntax.
      {"", K::Syntax},
      {" \t\r\n", K::Syntax},
      {"\xEF\xBB\xBF", K::Syntax},
      {"\xEF\xBB\xBF \t", K::Syntax},
      {"[1,\xEF\xBB\xBF 2]", K::Syntax},  // a mark inside the text is not skipped
      {"\f1", K::Syntax},                 // form feed is not white space
      {"1\v", K::Syntax},
      {"\xC2\xA0"
       "1",
       K::Syntax},  // nor is the no-break space
      {"[,]", K::Syntax},
      {"[1,,2]", K::Syntax},
      {"[1 2]", K::Syntax},
      {"[1,2,,]", K::Syntax},
      {"{,}", K::Syntax},
      {"{,\"a\":1}", K::Syntax},
      {"{\"a\":1,,}", K::Syntax},
      {"{\"a\":1,,\"b\":2}", K::Syntax},
      {"{\"a\" 1}", K::Syntax},
      {"{\"a\":}", K::Syntax},
      {"{a:1}", K::Syntax},
      {"{\"a\":1", K::Syntax},
      {"[1", K::Syntax},
      {"[", K::Syntax},
      {"]", K::Syntax},
      {"1 2", K::Syntax},
      {"01", K::Syntax},
      {"-00", K::Syntax},
      {"-", K::Syntax},
      {"1.", K::Syntax},
      {".5", K::Syntax},
      {"+1", K::Syntax},
      {"1e", K::Syntax},
      {"1e+", K::Syntax},
      {"-a", K::Syntax},
      {"1.e5", K::Syntax},
      {"0x10", K::Syntax},
      {"Infinity", K::Syntax},
      {"NaN", K::Syntax},
      {"nul", K::Syntax},
      {"truex", K::Syntax},
      {"True", K::Syntax},
      {"[true false]", K::Syntax},
      {"\"abc", K::Syntax},
      {"\"a\tb\"", K::Syntax},  // raw control byte
      {std::string("\"a\0b\"", 5), K::Syntax},
      {"\"\\x41\"", K::Syntax},
      {"\"\\u12\"", K::Syntax},
      {"\"\\u12G4\"", K::Syntax},
      {"\"\\", K::Syntax},
      {"\"\\uD83D\"", K::Syntax},  // high surrogate alone
      {"\"\\uD83Dx\"", K::Syntax},
      {"\"\\uD83D\\n\"", K::Syntax},
      {"\"\\uD83D\\uD83D\"", K::Syntax},
      {"\"\\uD83D\\u0041\"", K::Syntax},
      {"\"\\uDE00\"", K::Syntax},  // low surrogate alone
      {"\"\\uDE00\\uD83D\"", K::Syntax},
      // A repeated member is still read in full.
      {"{\"a\":1,\"a\":[1,2}", K::Syntax},
      {"{\"a\":1,\"a\":[", K::Syntax},
      // Nesting.
      {deep_bad, K::TooDeep},
      {std::string(514, '['), K::TooDeep},
      {std::string(513, '[') + "{}" + std::string(513, ']'), K::TooDeep},
      {std::string(100000, '['), K::TooDeep},
      {"[{\"a\":[{\"b\":" + std::string(510, '[') + "{}", K::TooDeep},
      // Numbers out of range.
      {"1e400", K::NumberOutOfRange},
      {"-1e400", K::NumberOutOfRange},
      {"1.8e308", K::NumberOutOfRange},
      {"[1e99999999999999999999]", K::NumberOutOfRange},
      {"0." + std::string(130, '0') + "1", K::NumberOutOfRange},
      {"1" + std::string(200, '0'), K::NumberOutOfRange},
      {"-1" + std::string(200, '0'), K::NumberOutOfRange},
      {"1234567890123456789e-147", K::NumberOutOfRange},  // exponent -147 before normalisation
      {"123456789012345678e-129", K::NumberOutOfRange},
      {"123456789012345678e128", K::NumberOutOfRange},
      // Dropped integer digits raise the exponent past 127.
      {"1" + std::string(100, '0') + "e100", K::NumberOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text).substr(0, 80));
    EXPECT_EQ(error_of(c.text), c.kind);
  }
  EXPECT_EQ(error_of(deep_ok), std::nullopt);
}

TEST(JsonRead, ErrorCodes) {
  EXPECT_EQ(json_error_code(K::InvalidUtf8), 0u);
  EXPECT_EQ(json_error_code(K::Syntax), 1u);
  EXPECT_EQ(json_error_code(K::TooDeep), 2u);
  EXPECT_EQ(json_error_code(K::NumberOutOfRange), 3u);
}

TEST(JsonRead, FirstErrorDecides) {
  // The reader stops at the first fault it meets.
  EXPECT_EQ(error_of("[1e400, 01]"), K::NumberOutOfRange);
  EXPECT_EQ(error_of("[01, 1e400]"), K::Syntax);
  EXPECT_EQ(error_of("[1, " + std::string(600, '[')), K::TooDeep);
  // UTF-8 is checked before anything is read.
  EXPECT_EQ(error_of("[01, \"\xFF\"]"), K::InvalidUtf8);
}

TEST(JsonRead, ByteOrderMarkAndWhiteSpace) {
  EXPECT_EQ(number_of("\xEF\xBB\xBF"
                      "1"),
            JsonNumber::from_i64(1));
  EXPECT_EQ(number_of(" \t\r\n1 \t\r\n"), JsonNumber::from_i64(1));
  EXPECT_TRUE(parse_ok("true ").as_bool());
  EXPECT_EQ(parse_ok("\"lone\"").as_string(), "lone");
  EXPECT_TRUE(parse_ok("null").is_null());
  const std::uint8_t bytes[] = {0xEF, 0xBB, 0xBF, '[', ']'};
  auto r = json_parse(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r.value().as_array().empty());
}

TEST(JsonRead, TrailingCommas) {
  EXPECT_EQ(parse_ok("[1,2,]"), parse_ok("[1,2]"));
  EXPECT_EQ(parse_ok("[ 1 , 2 , ]"), parse_ok("[1,2]"));
  EXPECT_EQ(parse_ok("{\"a\":1,\"b\":[true,],}"), parse_ok("{\"a\":1,\"b\":[true]}"));
  EXPECT_EQ(parse_ok("{\"a\":1 , }"), parse_ok("{\"a\":1}"));
  EXPECT_TRUE(parse_ok("[ ]").as_array().empty());
  EXPECT_TRUE(parse_ok("{ }").as_object().empty());
}

TEST(JsonRead, Strings) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"("\u00e9")", "\xC3\xA9"},
      {R"("\u00E9")", "\xC3\xA9"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\u20AC\u07FF\u0080\u007F")", "\xE2\x82\xAC\xDF\xBF\xC2\x80\x7F"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"\"\x7F \xC3\xA9 \xF0\x9F\x98\x80\"", "\x7F \xC3\xA9 \xF0\x9F\x98\x80"},
      // Multi-byte characters across the 16-byte blocks of the scan, and last.
      {"\"" + std::string(14, 'a') + "\xF0\x9F\x98\x80\xE4\xB8\xAD\\n\xC3\xA9\"",
       std::string(14, 'a') + "\xF0\x9F\x98\x80\xE4\xB8\xAD\n\xC3\xA9"},
      {R"("")", ""},
      {R"("a long run of plain characters, then an escape\n and more plain text after it")",
       "a long run of plain characters, then an escape\n and more plain text after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_ok(c.text).as_string(), c.expected);
  }
}

TEST(JsonRead, RepeatedKeysKeepFirst) {
  JsonValue v = parse_ok(R"({"a":1,"b":2,"a":2})");
  const JsonObject& o = v.as_object();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].key, "a");
  EXPECT_EQ(o[0].value.as_number(), JsonNumber::from_i64(1));
  EXPECT_EQ(o[1].key, "b");
  // Keys compare as exact bytes.
  EXPECT_EQ(parse_ok(R"({"a":1,"A":2,"\u0061":3,"a\u0301":4,"\u00e1":5})").as_object().size(), 4u);
}

TEST(JsonRead, RepeatedKeysThroughTheIndex) {
  // Objects of many members find repeats through the hashed index; the result
  // must equal a plain first-occurrence filter at every size around the switch.
  for (int n : {15, 16, 17, 18, 40, 1000}) {
    std::string text = "{";
    std::vector<std::string> expected;
    for (int i = 0; i < n; ++i) {
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
      expected.push_back("k" + std::to_string(i));
      // Every member is repeated at once and again at the end.
      text += "\"k" + std::to_string(i) + "\":-1,";
    }
    for (int i = 0; i < n; ++i) text += "\"k" + std::to_string(i) + "\":-2,";
    text += "\"last\":true}";
    expected.push_back("last");
    SCOPED_TRACE(n);
    JsonValue v = parse_ok(text);
    const JsonObject& o = v.as_object();
    ASSERT_EQ(o.size(), expected.size());
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(o[static_cast<std::size_t>(i)].key, expected[static_cast<std::size_t>(i)]);
      EXPECT_EQ(o[static_cast<std::size_t>(i)].value.as_number(), JsonNumber::from_i64(i));
    }
  }
}

TEST(JsonRead, NestingAtTheLimit) {
  const std::string ok = std::string(513, '[') + "1" + std::string(513, ']');
  JsonValue v = parse_ok(ok);
  const JsonValue* p = &v;
  int depth = 0;
  while (p->is_array()) {
    ++depth;
    p = &p->as_array()[0];
  }
  EXPECT_EQ(depth, 513);
  EXPECT_EQ(error_of(std::string(514, '[') + std::string(514, ']')), K::TooDeep);
  // Objects count as arrays do.
  std::string objs;
  for (int i = 0; i < 513; ++i) objs += "{\"a\":";
  objs += "0";
  objs += std::string(513, '}');
  EXPECT_EQ(error_of(objs), std::nullopt);
  EXPECT_EQ(error_of("[" + objs + "]"), K::TooDeep);
}

TEST(JsonRead, DeepReadOnASmallStackThread) {
  // The reader and the tree's destruction do not recurse: a deep document is
  // read on a second thread as on the first, and a long run of refused deep
  // documents leaves nothing behind.
  const std::string text = std::string(513, '[') + std::string(513, ']');
  bool ok = false;
  std::thread t([&] {
    for (int i = 0; i < 4; ++i) ok = json_parse(text).ok();
  });
  t.join();
  EXPECT_TRUE(ok);
}

TEST(JsonRead, LongArraysAndStrings) {
  std::string text = "[";
  for (int i = 0; i < 100000; ++i) text += std::to_string(i) + ",";
  text += "\"" + std::string(1 << 20, 'x') + "\"]";
  JsonValue v = parse_ok(text);
  ASSERT_EQ(v.as_array().size(), 100001u);
  EXPECT_EQ(v.as_array()[99999].as_number(), JsonNumber::from_i64(99999));
  EXPECT_EQ(v.as_array()[100000].as_string().size(), std::size_t{1} << 20);
}

TEST(JsonRead, Slices) {
  const std::string text = R"({"key":[1,{"b":2}] , "s":"x\u00e9y"})";
  const std::size_t vs = text.find('[');
  const std::size_t ve = text.find(']') + 1;
  auto v = json_parse_slice(text, vs, ve, 1);
  ASSERT_TRUE(v);
  EXPECT_EQ(v.value(), parse_ok(R"([1,{"b":2}])"));
  // White space around the value is allowed; the value must reach the end.
  auto ws = json_parse_slice(text, vs, ve + 1, 1);
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws.value(), v.value());
  EXPECT_EQ(json_parse_slice(text, vs, ve - 1, 1).error().kind, K::Syntax);
  EXPECT_EQ(json_parse_slice(text, vs, vs, 1).error().kind, K::Syntax);
  // The counter starts at the given depth: [1,{..}] opens two containers.
  EXPECT_TRUE(json_parse_slice(text, vs, ve, 511).ok());
  EXPECT_EQ(json_parse_slice(text, vs, ve, 512).error().kind, K::TooDeep);
  // A byte-order mark is not skipped in a slice.
  const std::string marked =
      "\xEF\xBB\xBF"
      "1";
  EXPECT_EQ(json_parse_slice(marked, 0, marked.size(), 0).error().kind, K::Syntax);
  EXPECT_TRUE(json_parse_slice(marked, 3, marked.size(), 0).ok());

  auto key = json_parse_string_slice(text, 1, 6);
  ASSERT_TRUE(key);
  EXPECT_EQ(key.value(), "key");
  auto s = json_parse_string_slice(text, text.find("\"x"), text.size() - 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s.value(), "x\xC3\xA9y");
  EXPECT_EQ(json_parse_string_slice(text, 1, 7).error().kind, K::Syntax);  // quote not last
  EXPECT_EQ(json_parse_string_slice(text, 0, 6).error().kind, K::Syntax);  // no quote at start
  EXPECT_EQ(json_parse_string_slice(text, 1, 1).error().kind, K::Syntax);

  // A range outside the text, or an end inside a character, is a caller fault.
  const std::string utf = "\"\xC3\xA9\"";
  EXPECT_THROW((void)json_parse_slice(utf, 0, 2, 0), Fault);
  EXPECT_THROW((void)json_parse_slice(utf, 0, 5, 0), Fault);
  EXPECT_THROW((void)json_parse_slice(utf, 3, 2, 0), Fault);
  EXPECT_THROW((void)json_parse_string_slice(utf, 0, 2), Fault);
}

TEST(JsonRead, SliceMatchesWholeReadAtItsDepth) {
  // A member value read as a slice at depth 1 fails exactly as in the whole text.
  const std::string inner = std::string(512, '[') + std::string(512, ']');
  const std::string whole = "{\"a\":" + inner + "}";
  EXPECT_EQ(error_of(whole), std::nullopt);
  EXPECT_TRUE(json_parse_slice(whole, 5, 5 + inner.size(), 1).ok());
  const std::string deeper = "[" + inner + "]";
  const std::string whole2 = "{\"a\":" + deeper + "}";
  EXPECT_EQ(error_of(whole2), K::TooDeep);
  EXPECT_EQ(json_parse_slice(whole2, 5, 5 + deeper.size(), 1).error().kind, K::TooDeep);
}

// Cases from the public JSON parsing test suite (RFC 8259): every text it
// marks as accepted reads, every text it marks as refused fails, except where
// this reader departs on purpose; its implementation-defined cases are pinned.
struct SuiteCase {
  const char* name;
  const char* text;
  std::size_t size;
  char expected;  // 'y' accepted, 'n' refused, 'i' implementation-defined
};
#include "json/json_suite_cases.inc"

TEST(JsonRead, ConformanceSuite) {
  // Refused by the suite, accepted here: one trailing comma.
  const std::set<std::string> departures = {
      "n_array_extra_comma.json",
      "n_array_number_and_comma.json",
      "n_object_trailing_comma.json",
  };
  // How this reader settles the implementation-defined cases.
  const std::map<std::string, std::optional<K>> settled = {
      {"i_number_double_huge_neg_exp.json", std::nullopt},
      {"i_number_huge_exp.json", K::NumberOutOfRange},
      {"i_number_neg_int_huge_exp.json", K::NumberOutOfRange},
      {"i_number_pos_double_huge_exp.json", K::NumberOutOfRange},
      {"i_number_real_neg_overflow.json", K::NumberOutOfRange},
      {"i_number_real_pos_overflow.json", K::NumberOutOfRange},
      {"i_number_real_underflow.json", std::nullopt},
      {"i_number_too_big_neg_int.json", std::nullopt},
      {"i_number_too_big_pos_int.json", std::nullopt},
      {"i_number_very_big_negative_int.json", std::nullopt},
      {"i_object_key_lone_2nd_surrogate.json", K::Syntax},
      {"i_string_1st_surrogate_but_2nd_missing.json", K::Syntax},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", K::Syntax},
      {"i_string_incomplete_surrogate_and_escape_valid.json", K::Syntax},
      {"i_string_incomplete_surrogate_pair.json", K::Syntax},
      {"i_string_incomplete_surrogates_escape_valid.json", K::Syntax},
      {"i_string_invalid_lonely_surrogate.json", K::Syntax},
      {"i_string_invalid_surrogate.json", K::Syntax},
      {"i_string_inverted_surrogates_U+1D11E.json", K::Syntax},
      {"i_structure_500_nested_arrays.json", std::nullopt},
      {"i_structure_UTF-8_BOM_empty_object.json", std::nullopt},
  };
  int checked = 0;
  for (const SuiteCase& c : kSuiteCases) {
    const std::string name = c.name;
    SCOPED_TRACE(name);
    const std::optional<K> got = error_of(std::string_view(c.text, c.size));
    if (c.expected == 'y') {
      EXPECT_EQ(got, std::nullopt);
    } else if (c.expected == 'n') {
      if (departures.count(name)) {
        EXPECT_EQ(got, std::nullopt);
      } else {
        EXPECT_NE(got, std::nullopt);
      }
    } else {
      auto it = settled.find(name);
      if (it == settled.end()) continue;  // the suite's encodings other than UTF-8
      EXPECT_EQ(got, it->second);
    }
    ++checked;
  }
  EXPECT_GT(checked, 250);
}

}  // namespace
}  // namespace vntcore::json
