#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace vntcore::json {
namespace {

// UTF-8 of a code point.
std::string u8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

TEST(JsonCollate, OrderedChains) {
  // Each list is in canonical order, strictly.
  const std::vector<std::vector<std::string>> chains = {
      {"a2", "a10"},
      {"7", "007"},
      {"a", "A", u8(0xE1), u8(0xC1)},                      // a A á Á
      {"e", u8(0xE9), u8(0xE8), u8(0xEA), u8(0xEB), "f"},  // e é è ê ë f
      {"_", "-", "a"},
      {"1", "a"},
      {"a", "a1"},
      {"ae", u8(0xE6), "af"},  // ae æ af
      {"ss", u8(0xDF), "st"},  // ss ß st
      {"x-y", "xy"},
      {"~", "$", u8(0x20AC)},  // ~ $ €
      {"a\tb", "ab"},
      {"a" + u8(0x301), u8(0xE1)},  // decomposed á, then á
      // Symbols in their fixed order, before digits, before letters, before the rest.
      {" ", "_", "-", ",", ";", ":", "!", "?", ".",  "'", "\"", "(",
       ")", "[", "]", "{", "}", "@", "*", "/", "\\", "&", "#",  "%",
       "`", "^", "+", "<", "=", ">", "|", "~", "$",  "0", "a",  u8(0x3B1)},
      // Digit runs by value, then fewer leading zeros first.
      {"9", "09", "10", "010", "99", "100", "a9b", "a10b"},
      {"0", "00", "1"},
      // Dotless i between i and j; thorn after z.
      {"i", u8(0x131), "j", "z", u8(0xFE)},
      // Accent codes: acute, grave, breve, circumflex, caron, ring, diaeresis,
      // double acute, tilde, dot above, cedilla, ogonek, macron, other, in order.
      {"a", "a" + u8(0x301), "a" + u8(0x300), "a" + u8(0x306), "a" + u8(0x302), "a" + u8(0x30C),
       "a" + u8(0x30A), "a" + u8(0x308), "a" + u8(0x30B), "a" + u8(0x303), "a" + u8(0x307),
       "a" + u8(0x327), "a" + u8(0x328), "a" + u8(0x304), "a" + u8(0x305)},
      {"o", u8(0xF3), u8(0x151), u8(0xF8), "p"},   // o ó ő ø p
      {"d", u8(0x10F), u8(0x111), u8(0xF0), "e"},  // d ď đ ð e
      {"z", u8(0x17E), u8(0x17D)},                 // z ž Ž
      {"i", "I", u8(0x130), "j"},                  // i I İ j
      {"y", u8(0x177), u8(0xFF), u8(0x178)},       // y ŷ ÿ Ÿ
      {"fi", u8(0xFB01), "fj"},                    // fi ﬁ fj
      {"oe", u8(0x153), u8(0x152), "of"},          // oe œ Œ of
      // Other alphanumerics by their lower-case form, the lower-case one first.
      {u8(0x3B1), u8(0x391), u8(0x3B2)},  // α Α β
      {u8(0x436), u8(0x416), u8(0x437)},  // ж Ж з
      // Currency signs weigh above '$'; other symbols by code point.
      {u8(0xA0), u8(0xA9), u8(0xD7), u8(0xF7), u8(0x2014), "$", u8(0xA2), u8(0xA5), u8(0x20AC),
       u8(0x1F600)},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      SCOPED_TRACE(testing::PrintToString(chain[i]) + " < " + testing::PrintToString(chain[i + 1]));
      EXPECT_EQ(json_key_cmp(chain[i], chain[i + 1]), std::strong_ordering::less);
      EXPECT_EQ(json_key_cmp(chain[i + 1], chain[i]), std::strong_ordering::greater);
    }
  }
}

TEST(JsonCollate, Tokens) {
  const std::string key = "Ab_07" + u8(0xE9) + "\x01" + u8(0x3A9) + u8(0xDF) + "$";
  const std::vector<JsonKeyToken> t = json_key_tokens(key);  // digit runs point into key
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[0].kind, JsonKeyTokenKind::LatinLetter);
  EXPECT_EQ(t[0].primary, 0);
  EXPECT_EQ(t[0].letter_case, 2);
  EXPECT_EQ(t[1].primary, 2);
  EXPECT_EQ(t[1].letter_case, 0);
  EXPECT_EQ(t[2].kind, JsonKeyTokenKind::Symbol);
  EXPECT_EQ(t[2].weight, 1u);
  EXPECT_EQ(t[3].kind, JsonKeyTokenKind::DigitRun);
  EXPECT_EQ(t[3].digits, "07");
  EXPECT_EQ(t[4].primary, 8);  // é: e, acute
  EXPECT_EQ(t[4].accent, 1);
  // The control byte gives nothing; Ω is another alphanumeric weighing ω.
  EXPECT_EQ(t[5].kind, JsonKeyTokenKind::OtherAlphanumeric);
  EXPECT_EQ(t[5].weight, 0x3C9u);
  EXPECT_EQ(t[5].changed, 1);
  EXPECT_EQ(t[6].primary, 36);  // ß as s, s
  EXPECT_EQ(t[6].accent, 16);
  EXPECT_EQ(t[7], t[6]);
  EXPECT_EQ(t[8].kind, JsonKeyTokenKind::Symbol);
  EXPECT_EQ(t[8].weight, 0x10020u);
  // A combining mark marks the letter before it once; later marks are ignored.
  const auto m = json_key_tokens("a" + u8(0x308) + u8(0x301));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].accent, 7);
  EXPECT_TRUE(json_key_tokens(u8(0x301)).empty());
  EXPECT_EQ(json_key_tokens("a" + u8(0x301)), json_key_tokens(u8(0xE1)));
  // Other marks of the block get 20; ² is numeric, × a symbol.
  EXPECT_EQ(json_key_tokens("a" + u8(0x36F))[0].accent, 20);
  EXPECT_EQ(json_key_tokens(u8(0xB2))[0].kind, JsonKeyTokenKind::OtherAlphanumeric);
  EXPECT_EQ(json_key_tokens(u8(0xD7))[0].weight, 0xD7u + 32);
  // Characters left to the Unicode data: ĸ, ŉ, Ŋ, ſ.
  for (char32_t cp : {U'\x138', U'\x149', U'\x14A', U'\x17F'}) {
    const auto x = json_key_tokens(u8(cp));
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[0].kind, JsonKeyTokenKind::OtherAlphanumeric)
        << std::hex << static_cast<std::uint32_t>(cp);
  }
  EXPECT_EQ(json_key_tokens(u8(0x14A))[0].weight, 0x14Bu);
  EXPECT_EQ(json_key_tokens(u8(0x14A))[0].changed, 1);
  EXPECT_EQ(json_key_tokens(u8(0x17F))[0].changed, 0);
}

TEST(JsonCollate, TokensCompareAsKeys) {
  const std::string a = "Key2", b = "key10";
  const auto ta = json_key_tokens(a), tb = json_key_tokens(b);
  EXPECT_EQ(json_key_tokens_cmp(ta, tb, a, b), json_key_cmp(a, b));
  EXPECT_EQ(json_key_cmp(a, b), std::strong_ordering::less);
  EXPECT_EQ(json_key_cmp(a, a), std::strong_ordering::equal);
}

TEST(JsonCollate, CodePointOrder) {
  EXPECT_EQ(string_codepoint_cmp("a", "b"), std::strong_ordering::less);
  EXPECT_EQ(string_codepoint_cmp("ab", "a"), std::strong_ordering::greater);
  EXPECT_EQ(string_codepoint_cmp("", ""), std::strong_ordering::equal);
  EXPECT_EQ(string_codepoint_cmp(u8(0xFFFF), u8(0x10000)), std::strong_ordering::less);
  EXPECT_EQ(string_codepoint_cmp("z", u8(0x80)), std::strong_ordering::less);
}

// Random keys drawn from a pool that exercises every branch of the tokeniser.
std::string random_key(std::mt19937& rng) {
  static const std::vector<std::string> pool = [] {
    std::vector<std::string> p = {"a", "A",  "b", "e", "E", "i", "s", "z", "0",  "1",
                                  "7", "00", "_", "-", " ", "$", "~", ".", "\t", "\x7F"};
    for (std::uint32_t cp : std::initializer_list<std::uint32_t>{
             0xC1,  0xE1,  0xE9,  0xE8,   0xC6,  0xE6,    0xDF,   0xD7,    0xF7,
             0xFE,  0xDE,  0x131, 0x130,  0x152, 0x153,   0x178,  0xFF,    0x17D,
             0x17E, 0x301, 0x308, 0x36F,  0x3B1, 0x391,   0x416,  0x4E2D,  0xB2,
             0x660, 0xA0,  0xA9,  0x20AC, 0xA3,  0x1F600, 0xFB01, 0x10400, 0x10428})
      p.push_back(u8(cp));
    return p;
  }();
  std::uniform_int_distribution<std::size_t> len(0, 5), pick(0, pool.size() - 1);
  std::string s;
  for (std::size_t i = len(rng); i > 0; --i) s += pool[pick(rng)];
  return s;
}

TEST(JsonCollate, TotalOrderConsistentWithEquality) {
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  for (int i = 0; i < 600; ++i) keys.push_back(random_key(rng));
  const std::size_t n = keys.size();
  std::vector<std::vector<std::strong_ordering>> c(
      n, std::vector<std::strong_ordering>(n, std::strong_ordering::equal));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) c[i][j] = json_key_cmp(keys[i], keys[j]);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      // Equal exactly when the bytes are; antisymmetric.
      ASSERT_EQ(c[i][j] == 0, keys[i] == keys[j])
          << testing::PrintToString(keys[i]) << " " << testing::PrintToString(keys[j]);
      ASSERT_EQ(c[i][j], 0 <=> c[j][i]);
    }
  }
  // Transitive: sorting gives a chain in which every pair is in order.
  std::vector<std::size_t> idx(n);
  for (std::size_t i = 0; i < n; ++i) idx[i] = i;
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return c[a][b] < 0; });
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      ASSERT_TRUE(c[idx[a]][idx[b]] <= 0)
          << testing::PrintToString(keys[idx[a]]) << " " << testing::PrintToString(keys[idx[b]]);
}

// The order straight from the definition: tokens of both keys, compared.
bool reference_less(const std::string& a, const std::string& b) {
  if (a == b) return false;
  return json_key_tokens_cmp(json_key_tokens(a), json_key_tokens(b), a, b) < 0;
}

// Keys of lower-case letters, '_' and space only, many sharing long prefixes.
std::string plain_key(std::mt19937& rng) {
  static const char* const stems[] = {"",   "a", "profile_", "profile_background", "in_reply_to_",
                                      "x y"};
  std::uniform_int_distribution<std::size_t> stem(0, std::size(stems) - 1), len(0, 4),
      letter(0, 27);
  std::string s = stems[stem(rng)];
  for (std::size_t i = len(rng); i > 0; --i) {
    const std::size_t c = letter(rng);
    s.push_back(c < 26 ? static_cast<char>('a' + c) : c == 26 ? '_' : ' ');
  }
  return s;
}

// Keys of ASCII bytes only (no letters beyond ASCII), many sharing long
// starts, with digit runs long and short, zero-led, and every kind of
// symbol and control byte.
std::string ascii_key(std::mt19937& rng) {
  static const char* const stems[] = {"",
                                      "cue-",
                                      "setting_",
                                      "Profile_Background_Colour_",
                                      "0000000000000000000000000000000000001",
                                      "x9"};
  static const char* const pieces[] = {"a",
                                       "A",
                                       "b",
                                       "Z",
                                       "0",
                                       "00",
                                       "007",
                                       "7",
                                       "12",
                                       "_",
                                       "-",
                                       " ",
                                       "$",
                                       "~",
                                       ".",
                                       "\t",
                                       "\x7F",
                                       "!",
                                       "9999999999999999999999999999999999",
                                       "123456789012345678901234567890",
                                       "\x01"};
  std::uniform_int_distribution<std::size_t> stem(0, std::size(stems) - 1), len(0, 4),
      piece(0, std::size(pieces) - 1);
  std::string s = stems[stem(rng)];
  for (std::size_t i = len(rng); i > 0; --i) s += pieces[piece(rng)];
  return s;
}

TEST(JsonCollate, CanonicalOrderOfAnObject) {
  // Every size (insertion sorts and the full sorts), with mixed keys, with
  // plain keys only (compared by bytes) and with ASCII keys only (compared by
  // their primary weights first), gives the order of a stable sort by the
  // token comparison.
  std::mt19937 rng(11);
  for (const char* kind : {"mixed", "plain", "ascii"}) {
    const std::string k = kind;
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 19u, 20u, 21u, 64u, 300u, 3000u}) {
      JsonObject o;
      for (std::size_t i = 0; i < n; ++i)
        o.push_back(JsonMember{k == "plain"   ? plain_key(rng)
                               : k == "ascii" ? ascii_key(rng)
                                              : random_key(rng),
                               JsonValue::from_i64(static_cast<std::int64_t>(i))});
      // Some members share their key bytes (objects built by code may).
      if (n >= 3) o[n - 1].key = o[0].key;
      std::vector<const JsonMember*> expected;
      for (const JsonMember& m : o) expected.push_back(&m);
      std::stable_sort(
          expected.begin(), expected.end(),
          [](const JsonMember* a, const JsonMember* b) { return reference_less(a->key, b->key); });
      EXPECT_EQ(json_object_canonical_order(o), expected) << n << " " << kind;
    }
  }
}

TEST(JsonCollate, ObjectsSharingKeysInOneWrite) {
  // Many objects of one write with the same keys, or keys that differ in one
  // place only (same count, same first and last keys), each in its own order.
  std::mt19937 rng(13);
  const std::vector<std::string> base = {"id", "name", "Zone", "a10", "a9", "é", "x", "end"};
  JsonArray all;
  std::string expected = "[";
  for (int i = 0; i < 400; ++i) {
    std::vector<std::string> keys(base.begin(), base.begin() + 3 + rng() % 6);
    if (rng() % 3 == 0) keys[1 + rng() % (keys.size() - 2)] = random_key(rng);
    if (rng() % 4 == 0) std::swap(keys[1], keys[keys.size() - 2]);
    JsonObject o;
    for (std::size_t k = 0; k < keys.size(); ++k)
      o.push_back(JsonMember{keys[k], JsonValue::from_i64(static_cast<std::int64_t>(k))});
    if (i > 0) expected += ',';
    expected += json_to_string(JsonValue(JsonObject(o)), true);
    all.push_back(JsonValue(std::move(o)));
  }
  expected += ']';
  EXPECT_EQ(json_to_string(JsonValue(std::move(all)), true), expected);
}

TEST(JsonCollate, KeyComparisonIsTheTokenComparison) {
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    const std::string a = (i & 1) ? plain_key(rng) : random_key(rng);
    const std::string b = (i & 2) ? plain_key(rng) : random_key(rng);
    const auto expected = a == b
                              ? std::strong_ordering::equal
                              : json_key_tokens_cmp(json_key_tokens(a), json_key_tokens(b), a, b);
    ASSERT_EQ(json_key_cmp(a, b), expected)
        << testing::PrintToString(a) << " " << testing::PrintToString(b);
  }
}

TEST(JsonCollate, EqualKeysKeepStoredOrder) {
  JsonObject o;
  o.push_back(JsonMember{"b", JsonValue::from_i64(1)});
  o.push_back(JsonMember{"a", JsonValue::from_i64(2)});
  o.push_back(JsonMember{"b", JsonValue::from_i64(3)});
  EXPECT_EQ(json_to_string(JsonValue(JsonObject(o)), true), R"({"a":2,"b":1,"b":3})");
  JsonObject two;
  two.push_back(JsonMember{"k", JsonValue::from_i64(1)});
  two.push_back(JsonMember{"k", JsonValue::from_i64(2)});
  EXPECT_EQ(json_to_string(JsonValue(std::move(two)), true), R"({"k":1,"k":2})");
}

TEST(JsonCollate, KeysThatAreNotUtf8) {
  // Keys built by code may hold any bytes; the order stays total.
  const std::string bad1 = "a\xFF", bad2 = "a\xFE", bad3 = "a\xC3";
  EXPECT_NE(json_key_cmp(bad1, bad2), std::strong_ordering::equal);
  EXPECT_EQ(json_key_cmp(bad1, bad2), 0 <=> json_key_cmp(bad2, bad1));
  EXPECT_NE(json_key_cmp(bad3, "a"), std::strong_ordering::equal);
}

}  // namespace
}  // namespace vntcore::json
