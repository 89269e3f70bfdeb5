// Helpers shared by the JSON sources; not part of the area's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "unicode/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VNT_JSON_SSE2 1
#endif

namespace vntcore::json {

// The memory of one parsed tree: chunks taken from the heap and handed out
// front to back; nothing is freed before the whole arena. The arena object
// lives at the start of its first chunk. Arenas taken over from other parsed
// roots (adopt) are freed with it.
class JsonArena final : public std::pmr::memory_resource {
 public:
  // A new arena whose first chunk has room for about first_bytes.
  static JsonArena* create(std::size_t first_bytes);
  // Frees the arena, its chunks and every arena it adopted, without looking
  // at what was built in them.
  static void destroy(JsonArena* arena) noexcept;
  // other (a separate arena, not yet adopted by anyone) is freed with this
  // one from now on.
  void adopt(JsonArena* other) noexcept;
  // The arena that frees this one: itself, or the last of its adopters.
  JsonArena* family() noexcept {
    JsonArena* a = this;
    while (a->owner_ != nullptr) a = a->owner_;
    return a;
  }
  // Gives every chunk the cache keeps back to the heap, so that the next
  // read starts cold (for measurement).
  static void release_kept() noexcept;

 private:
  struct Chunk {
    Chunk* next;
    std::size_t size;  // bytes, the header included
  };
  static constexpr std::size_t kHeader = 16;
  static_assert(sizeof(Chunk) <= kHeader);

  JsonArena(Chunk* first, std::size_t next_size) noexcept;
  void* do_allocate(std::size_t bytes, std::size_t align) override;
  void do_deallocate(void*, std::size_t, std::size_t) noexcept override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
  void* allocate_slow(std::size_t bytes, std::size_t align);

  char* cur_;
  char* end_;
  Chunk* first_;
  Chunk* more_ = nullptr;  // chunks after the first, newest first
  std::size_t next_size_;
  JsonArena* adopted_ = nullptr;  // arenas freed with this one, linked through next_adopted_
  JsonArena* next_adopted_ = nullptr;
  JsonArena* owner_ = nullptr;  // the arena that adopted this one
};

// Whether r is a parsed tree's arena (whose values are never destroyed one by
// one).
bool is_arena(const std::pmr::memory_resource* r) noexcept;

// Direct access to a value's storage for the reader and the tree walks.
class JsonTreeAccess {
 public:
  static JsonKind& kind(JsonValue& v) noexcept { return v.kind_; }
  // Turns a Null value into an empty string / array / object in place, in the
  // value's own memory, or in r when the caller knows it to be that memory.
  static JsonString& make_string(JsonValue& v) noexcept { return make_string(v, v.resource()); }
  static JsonArray& make_array(JsonValue& v) noexcept { return make_array(v, v.resource()); }
  static JsonObject& make_object(JsonValue& v) noexcept { return make_object(v, v.resource()); }
  static JsonString& make_string(JsonValue& v, std::pmr::memory_resource* r) noexcept {
    new (&v.string_) JsonString(JsonAllocator(r));
    v.kind_ = JsonKind::String;
    return v.string_;
  }
  static JsonArray& make_array(JsonValue& v, std::pmr::memory_resource* r) noexcept {
    new (&v.array_) JsonArray(JsonAllocator(r));
    v.kind_ = JsonKind::Array;
    return v.array_;
  }
  static JsonObject& make_object(JsonValue& v, std::pmr::memory_resource* r) noexcept {
    new (&v.object_) JsonObject(JsonAllocator(r));
    v.kind_ = JsonKind::Object;
    return v.object_;
  }
  static void set_number(JsonValue& v, JsonNumber n) noexcept {
    v.scalar_.number_ = n;
    v.kind_ = JsonKind::Number;
  }
  static void set_bool(JsonValue& v, bool b) noexcept {
    v.scalar_.bool_ = b;
    v.kind_ = JsonKind::Bool;
  }
  // A Null value whose strings and containers go to r.
  static void set_resource(JsonValue& v, std::pmr::memory_resource* r) noexcept {
    v.scalar_.resource_ = r == json_heap() ? nullptr : r;
  }
  // Moves src into the Null value dst as it is, whatever its memory (the
  // reader's moves within one tree).
  static void steal(JsonValue& dst, JsonValue& src) noexcept { dst.steal(src); }
  // Makes v, built in arena, the owner of that arena; a scalar needs no
  // arena, which is then freed.
  static void adopt_root(JsonValue& v, JsonArena* arena) noexcept {
    if (v.kind_ >= JsonKind::String) {
      v.owns_ = true;
    } else {
      v.scalar_.resource_ = nullptr;
      JsonArena::destroy(arena);
    }
  }
  static bool owns(const JsonValue& v) noexcept { return v.owns_; }
  // The container a value holds, unchecked.
  static JsonArray& array(JsonValue& v) noexcept { return v.array_; }
  static JsonObject& object(JsonValue& v) noexcept { return v.object_; }
  // Replaces dst by src as it is (both nodes of one container, or of trees
  // whose memory lives as long).
  static void move_node(JsonValue& dst, JsonValue& src) noexcept {
    dst.reset();
    dst.steal(src);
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

// Reads text[start, end) as json_parse_slice does into slot, a Null value
// whose memory (an arena) takes the value's strings and containers. On
// failure slot holds a partial value in that memory and false is returned.
bool read_slice_into(std::string_view text, std::size_t start, std::size_t end, std::uint32_t depth,
                     JsonValue& slot);

// Makes sure the kept scratch of reads holds a set for each of `readers` reads
// at once (up to its bound), so a read spread over the pool takes all it needs
// from the sets its first run made, however its runs fall in time.
void keep_read_scratch(std::size_t readers);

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

// Appends the values separated by commas, each as json_write writes it, all
// through one writer (the canonical orders found for one value serve the
// next ones of the same tree).
void json_write_values(std::vector<std::uint8_t>& out, std::span<const JsonValue> values,
                       bool sort_keys);
// Appends key ':' value of each member, separated by commas, the same way.
void json_write_members(std::vector<std::uint8_t>& out, std::span<const JsonMember* const> members,
                        bool sort_keys);

// SipHash-1-3 with a 128-bit key.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const void* data,
                        std::size_t n) noexcept;

// A random 128-bit hash key, drawn once per thread.
void thread_hash_key(std::uint64_t& k0, std::uint64_t& k1) noexcept;

}  // namespace detail
}  // namespace vntcore::json
