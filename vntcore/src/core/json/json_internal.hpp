// Helpers shared by the JSON sources; not part of the area's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "unicode/utf8.hpp"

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

inline bool is_ws(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// UTF-8 comes from unicode/, under the names the JSON code uses.
using unicode::kInvalidByte;
using unicode::utf8_char_length;
using unicode::utf8_decode;
using unicode::utf8_valid;
using unicode::utf8_valid_prefix;
using Decoded = unicode::Utf8Decoded;

// Scratch space of the canonical member order, kept across the objects of
// one write.
struct PlainKey {
  JsonU128 prefix;  // an order-keeping summary of the key's start (see json_collate.cpp)
  const JsonMember* member;
  std::string_view key;
};
// The order of an object's members, by position, remembered with its keys:
// the many objects of a document that share their keys share their order.
struct CachedOrder {
  std::vector<std::string_view> keys;
  std::vector<std::uint32_t> order;
};
constexpr std::size_t kCanonicalCacheSlots = 32;
struct CanonicalScratch {
  std::vector<PlainKey> plain;
  std::vector<JsonKeyToken> tokens;
  std::vector<std::size_t> starts;
  // Orders of the objects written so far (the keys point into the tree being
  // written, so the scratch lives no longer than one write).
  std::vector<CachedOrder> cache;  // kCanonicalCacheSlots once used
};

// Appends pointers to the members of an object to order, in canonical order
// (json_object_canonical_order).
void canonical_order_append(const JsonObject& members, std::vector<const JsonMember*>& order,
                            CanonicalScratch& scratch);

// SipHash-1-3 with a 128-bit key.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const void* data,
                        std::size_t n) noexcept;

// A random 128-bit hash key, drawn once per thread.
void thread_hash_key(std::uint64_t& k0, std::uint64_t& k1) noexcept;

}  // namespace detail
}  // namespace vntcore::json
