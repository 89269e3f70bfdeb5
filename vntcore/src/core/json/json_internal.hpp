// Helpers shared by the JSON sources; not part of the area's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "json/json.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VNT_JSON_SSE2 1
#endif

namespace vntcore::json {

// Direct access to a value's storage for the reader and the tree walks.
class JsonTreeAccess {
 public:
  static JsonKind& kind(JsonValue& v) noexcept { return v.kind_; }
  // Turns a Null value into an empty string / array / object in place.
  static std::string& make_string(JsonValue& v) noexcept {
    new (&v.string_) std::string();
    v.kind_ = JsonKind::String;
    return v.string_;
  }
  static JsonArray& make_array(JsonValue& v) noexcept {
    new (&v.array_) JsonArray();
    v.kind_ = JsonKind::Array;
    return v.array_;
  }
  static JsonObject& make_object(JsonValue& v) noexcept {
    new (&v.object_) JsonObject();
    v.kind_ = JsonKind::Object;
    return v.object_;
  }
  static void set_number(JsonValue& v, JsonNumber n) noexcept {
    new (&v.number_) JsonNumber(n);
    v.kind_ = JsonKind::Number;
  }
  static void set_bool(JsonValue& v, bool b) noexcept {
    v.bool_ = b;
    v.kind_ = JsonKind::Bool;
  }
};

namespace detail {

inline bool is_ws(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The length of the valid UTF-8 character at p (whose first byte is 80-FF),
// or 0 when it is not one.
inline std::size_t utf8_char_length(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char c = *p;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;       // no overlong forms
    else if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;       // no overlong forms
    else if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < len || p[1] < lo || p[1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  return len;
}

// Length of the longest prefix of [p, end) that is valid UTF-8 ending on a
// character boundary; the whole length when all of it is valid.
std::size_t utf8_valid_prefix(const unsigned char* p, std::size_t n) noexcept;

inline bool utf8_valid(std::string_view s) noexcept {
  return utf8_valid_prefix(reinterpret_cast<const unsigned char*>(s.data()), s.size()) == s.size();
}

// Decodes one UTF-8 character at s[i] (i < s.size()). Returns the code point
// and its length; a byte that does not start a valid character gives
// kInvalidByte + the byte value and length 1.
inline constexpr char32_t kInvalidByte = 0x80000000u;
struct Decoded {
  char32_t cp;
  std::uint32_t len;
};
Decoded utf8_decode(std::string_view s, std::size_t i) noexcept;

// Scratch space of the canonical member order, kept across the objects of
// one write.
struct PlainKey {
  std::uint64_t prefix;
  const JsonMember* member;
};
struct CanonicalScratch {
  std::vector<PlainKey> plain;
  std::vector<JsonKeyToken> tokens;
  std::vector<std::size_t> starts;
};

// Appends pointers to the members of an object to order, in canonical order
// (json_object_canonical_order).
void canonical_order_append(const JsonObject& members, std::vector<const JsonMember*>& order,
                            CanonicalScratch& scratch);

// SipHash-1-3 with a 128-bit key.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t n) noexcept;

// A random 128-bit hash key, drawn once per thread.
void thread_hash_key(std::uint64_t& k0, std::uint64_t& k1) noexcept;

}  // namespace detail
}  // namespace vntcore::json
