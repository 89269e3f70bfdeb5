// The value tree: special members (without recursion), equality, copies,
// object helpers, string sets, and the small UTF-8 and hashing helpers.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <utility>

#include "bytes/byte_cursor.hpp"
#include "bytes/kept_blocks.hpp"
#include "json/json.hpp"
#include "json/json_internal.hpp"

namespace vntcore::json {

bool operator==(const JsonNumber& a, const JsonNumber& b) noexcept {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind()) {
    case JsonNumberKind::I64: return a.i64_ == b.i64_;
    case JsonNumberKind::U64: return a.u64_ == b.u64_;
    case JsonNumberKind::F64: return a.f64_ == b.f64_;
    case JsonNumberKind::Decimal:
      return a.negative_ == b.negative_ && a.exponent_ == b.exponent_ &&
             a.mantissa_[0] == b.mantissa_[0] && a.mantissa_[1] == b.mantissa_[1];
  }
  return false;
}

// ---------------------------------------------------------------------------
// Arenas

namespace {

// The chunks of the last arenas freed are kept for the next reads: the heap
// would otherwise give large blocks back to the system and fault them in
// again on the next read. It keeps up to 128 MB for each thread the machine
// runs at once (at most eight), what reads and writes spread over the pool
// hold. Chunk sizes are rounded up to block classes, so a kept chunk serves
// any later request of its class: readers on several threads take chunks in
// whatever order they run, and every one still finds a chunk of its own size
// when the last read freed as many.
constexpr std::size_t kKeptBytesPerThread = std::size_t{128} << 20;
constexpr unsigned kKeptThreads = 8;
constexpr int kKeptChunks = 128;

KeptBlocks& kept_chunks() noexcept {
  static KeptBlocks* const kept = new KeptBlocks(
      kKeptBytesPerThread * std::clamp(std::thread::hardware_concurrency(), 1u, kKeptThreads),
      kKeptChunks);
  return *kept;
}

// A chunk of at least want bytes: the smallest kept one that is large enough
// (small reads leave the large chunks to the large ones), else a new one of
// want's class. size is set to the chunk's size.
void* chunk_alloc(std::size_t want, std::size_t& size) {
  want = block_class(want);
  if (void* p = kept_chunks().take(want, SIZE_MAX, size)) return p;
  size = want;
  return ::operator new(want);
}

void chunk_delete(void* p, std::size_t) noexcept { ::operator delete(p); }

void chunk_free(void* p, std::size_t size) noexcept {
  if (!kept_chunks().keep(p, size, chunk_delete)) chunk_delete(p, size);
}

constexpr std::size_t kMinChunk = 4096;

std::size_t align_up(std::size_t n, std::size_t a) noexcept { return (n + a - 1) & ~(a - 1); }

}  // namespace

JsonArena::JsonArena(Chunk* first, std::size_t next_size) noexcept
    : cur_(reinterpret_cast<char*>(first) + kHeader + align_up(sizeof(JsonArena), kHeader)),
      end_(reinterpret_cast<char*>(first) + first->size),
      first_(first),
      next_size_(next_size) {}

JsonArena* JsonArena::create(std::size_t first_bytes) {
  std::size_t size = align_up(
      std::max(first_bytes, kMinChunk) + kHeader + align_up(sizeof(JsonArena), kHeader), kHeader);
  void* block = chunk_alloc(size, size);
  Chunk* c = static_cast<Chunk*>(block);
  c->next = nullptr;
  c->size = size;
  return ::new (static_cast<char*>(block) + kHeader) JsonArena(c, size);
}

void JsonArena::destroy(JsonArena* arena) noexcept {
  // Arenas still to free, linked through next_adopted_; each one freed adds
  // the arenas it adopted.
  JsonArena* pending = nullptr;
  while (arena != nullptr) {
    if (JsonArena* head = arena->adopted_) {
      JsonArena* tail = head;
      while (tail->next_adopted_ != nullptr) tail = tail->next_adopted_;
      tail->next_adopted_ = pending;
      pending = head;
    }
    for (Chunk* c = arena->more_; c != nullptr;) {
      Chunk* n = c->next;
      chunk_free(c, c->size);
      c = n;
    }
    Chunk* first = arena->first_;
    arena->~JsonArena();
    chunk_free(first, first->size);
    arena = pending;
    if (arena != nullptr) pending = arena->next_adopted_;
  }
}

void JsonArena::release_kept() noexcept { kept_chunks().drain(chunk_delete); }

void JsonArena::adopt(JsonArena* other) noexcept {
  VNT_CHECK(other != this, "JsonArena: an arena cannot adopt itself");
  other->next_adopted_ = adopted_;
  other->owner_ = this;
  adopted_ = other;
}

void* JsonArena::do_allocate(std::size_t bytes, std::size_t align) {
  const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(cur_) + align - 1) & ~(align - 1);
  char* p = reinterpret_cast<char*>(at);
  if (p <= end_ && bytes <= static_cast<std::size_t>(end_ - p)) {
    cur_ = p + bytes;
    return p;
  }
  return allocate_slow(bytes, align);
}

void* JsonArena::allocate_slow(std::size_t bytes, std::size_t align) {
  const std::size_t need = align_up(bytes + align + kHeader, kHeader);
  // A block larger than half the next chunk gets a chunk of its own; the
  // chunk with more room left is used on.
  const bool alone = need > next_size_ / 2;
  std::size_t size = 0;
  // A chunk that serves the following blocks too is at least the next size,
  // so the sizes keep doubling from chunks that really have the room.
  const std::size_t want = alone ? need : next_size_;
  void* block = chunk_alloc(want, size);
  Chunk* c = static_cast<Chunk*>(block);
  c->size = size;
  c->next = more_;
  more_ = c;
  char* begin = static_cast<char*>(block) + kHeader;
  const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(begin) + align - 1) & ~(align - 1);
  char* p = reinterpret_cast<char*>(at);
  char* const block_end = static_cast<char*>(block) + size;
  if (block_end - (p + bytes) > end_ - cur_) {
    cur_ = p + bytes;
    end_ = block_end;
  }
  if (!alone) next_size_ *= 2;
  return p;
}

bool is_arena(const std::pmr::memory_resource* r) noexcept {
  return r != nullptr && r != json_heap() && dynamic_cast<const JsonArena*>(r) != nullptr;
}

// ---------------------------------------------------------------------------
// Special members. Heap values are destroyed node by node: children are
// released by recursion down to kRecurseLimit levels below the value being
// destroyed; below that every container is moved out into a heap work list
// and freed one by one, so the stack use stays bounded. Values in an arena
// are never destroyed one by one; the arena goes with its root.

namespace {

constexpr int kRecurseLimit = 24;

bool is_container(const JsonValue& v) noexcept { return v.is_array() || v.is_object(); }

void take_containers(JsonValue& v, std::vector<JsonValue>& work) {
  if (JsonArray* a = v.if_array()) {
    for (JsonValue& c : *a)
      if (is_container(c)) work.push_back(std::move(c));
  } else if (JsonObject* o = v.if_object()) {
    for (JsonMember& m : *o)
      if (is_container(m.value)) work.push_back(std::move(m.value));
  }
}

void clone_into(const JsonValue& src, JsonValue& dst);

}  // namespace

std::pmr::memory_resource* JsonValue::resource() const noexcept {
  switch (kind_) {
    case JsonKind::String: return string_.get_allocator().resource();
    case JsonKind::Array: return array_.get_allocator().resource();
    case JsonKind::Object: return object_.get_allocator().resource();
    default: return scalar_.resource_ != nullptr ? scalar_.resource_ : json_heap();
  }
}

void JsonValue::release(JsonValue& v, int depth) noexcept {
  switch (v.kind_) {
    case JsonKind::Null:
    case JsonKind::Bool:
    case JsonKind::Number: break;
    case JsonKind::String: v.string_.~JsonString(); break;
    case JsonKind::Array:
    case JsonKind::Object:
      if (depth < kRecurseLimit) {
        if (v.kind_ == JsonKind::Array) {
          for (JsonValue& c : v.array_)
            if (is_container(c) && !c.owns_) release(c, depth + 1);
        } else {
          for (JsonMember& m : v.object_)
            if (is_container(m.value) && !m.value.owns_) release(m.value, depth + 1);
        }
      } else {
        // Every container below this one goes to a work list; each one taken
        // from it holds no container children any more and is freed flat.
        std::vector<JsonValue> work;
        take_containers(v, work);
        while (!work.empty()) {
          JsonValue item = std::move(work.back());
          work.pop_back();
          if (!item.owns_) take_containers(item, work);
        }
      }
      if (v.kind_ == JsonKind::Array)
        v.array_.~JsonArray();
      else
        v.object_.~JsonObject();
      break;
  }
  v.kind_ = JsonKind::Null;
  new (&v.scalar_) Scalar();
}

void JsonValue::reset() noexcept {
  if (owns_) {
    auto* arena = static_cast<JsonArena*>(resource());
    owns_ = false;
    kind_ = JsonKind::Null;
    new (&scalar_) Scalar();
    JsonArena::destroy(arena);
    return;
  }
  if (kind_ < JsonKind::String) return;
  std::pmr::memory_resource* r = resource();
  if (is_arena(r)) {
    // Freed with the arena; the slot stays in it.
    kind_ = JsonKind::Null;
    new (&scalar_) Scalar();
    scalar_.resource_ = r;
    return;
  }
  release(*this, 0);
}

void JsonValue::steal(JsonValue& o) noexcept {
  std::pmr::memory_resource* left = o.owns_ ? nullptr : o.resource();
  if (left == json_heap()) left = nullptr;
  kind_ = o.kind_;
  owns_ = o.owns_;
  switch (kind_) {
    case JsonKind::Null:
    case JsonKind::Bool:
    case JsonKind::Number: scalar_ = o.scalar_; break;
    case JsonKind::String:
      new (&string_) JsonString(std::move(o.string_));
      o.string_.~JsonString();
      break;
    case JsonKind::Array:
      new (&array_) JsonArray(std::move(o.array_));
      o.array_.~JsonArray();
      break;
    case JsonKind::Object:
      new (&object_) JsonObject(std::move(o.object_));
      o.object_.~JsonObject();
      break;
  }
  o.kind_ = JsonKind::Null;
  o.owns_ = false;
  new (&o.scalar_) Scalar();
  o.scalar_.resource_ = left;
}

// this is Null. r is the memory this value is in: nullptr (or any memory
// that is not an arena) for a free-standing value or a heap container's
// element, which takes heap values and parsed roots as they are; an arena
// takes its own values as they are, adopts parsed roots and copies the rest.
void JsonValue::place(std::pmr::memory_resource* r, JsonValue&& o) {
  if (r == json_heap()) r = nullptr;
  if (o.kind_ < JsonKind::String) {
    kind_ = o.kind_;
    scalar_ = o.scalar_;
    scalar_.resource_ = r;
    if (o.owns_) o.reset();
    return;
  }
  std::pmr::memory_resource* src = o.resource();
  if (src == r) {
    steal(o);
    return;
  }
  if (r == nullptr || !is_arena(r)) {
    if (o.owns_ || !is_arena(src)) {
      steal(o);
    } else {
      scalar_.resource_ = r;
      clone_into(o, *this);
      o.reset();  // a move leaves Null behind, as always
    }
    return;
  }
  if (o.owns_) {
    static_cast<JsonArena*>(r)->adopt(static_cast<JsonArena*>(src));
    o.owns_ = false;
    steal(o);
    return;
  }
  // Arenas freed together (a parallel read's runs under its root) share
  // their nodes' lifetime: the value moves as it is.
  if (is_arena(src) &&
      static_cast<JsonArena*>(src)->family() == static_cast<JsonArena*>(r)->family()) {
    steal(o);
    return;
  }
  scalar_.resource_ = r;
  clone_into(o, *this);
  o.reset();
}

JsonValue::JsonValue(JsonString s)
    : kind_(JsonKind::String), string_(std::move(s), JsonAllocator(json_heap())) {}

JsonValue::JsonValue(JsonArray a)
    : kind_(JsonKind::Array), array_(std::move(a), JsonAllocator(json_heap())) {}

JsonValue::JsonValue(JsonObject o)
    : kind_(JsonKind::Object), object_(std::move(o), JsonAllocator(json_heap())) {}

JsonValue::JsonValue(std::allocator_arg_t, const allocator_type& alloc, const JsonValue& other)
    : kind_(JsonKind::Null), scalar_{} {
  JsonTreeAccess::set_resource(*this, alloc.resource());
  clone_into(other, *this);
}

JsonValue::JsonValue(std::allocator_arg_t, const allocator_type& alloc, JsonValue&& other) noexcept
    : kind_(JsonKind::Null), scalar_{} {
  place(alloc.resource(), std::move(other));
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    // The memory this value is in: an arena for a node of a parsed tree,
    // else none. other may live inside this tree: it is taken out first.
    std::pmr::memory_resource* r = owns_ ? nullptr : resource();
    if (!is_arena(r)) r = nullptr;
    JsonValue tmp;
    tmp.place(r, std::move(other));
    reset();
    steal(tmp);
    if (kind_ < JsonKind::String) scalar_.resource_ = r;
  }
  return *this;
}

JsonValue::JsonValue(const JsonValue& other) : kind_(JsonKind::Null), scalar_{} {
  clone_into(other, *this);
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) {
    std::pmr::memory_resource* r = owns_ ? nullptr : resource();
    if (!is_arena(r)) r = nullptr;
    JsonValue tmp;
    tmp.scalar_.resource_ = r;
    clone_into(other, tmp);
    reset();
    steal(tmp);
    if (kind_ < JsonKind::String) scalar_.resource_ = r;
  }
  return *this;
}

JsonMember::JsonMember(JsonMember&& other) noexcept
    : key(std::move(other.key), JsonAllocator(json_heap())), value(std::move(other.value)) {}

JsonMember::JsonMember(std::allocator_arg_t, const allocator_type& alloc,
                       JsonMember&& other) noexcept
    : key(std::move(other.key), alloc), value(std::allocator_arg, alloc, std::move(other.value)) {}

JsonMember& JsonMember::operator=(JsonMember&& other) noexcept {
  key = std::move(other.key);
  value = std::move(other.value);
  return *this;
}

// ---------------------------------------------------------------------------
// Copies: an explicit work list of (source, destination) pairs; destination
// containers are sized before their children are filled, so the pointers to
// them stay valid. Every destination node is built in the memory of the
// destination root.

namespace {

void clone_into(const JsonValue& src, JsonValue& dst) {
  std::vector<std::pair<const JsonValue*, JsonValue*>> work;
  work.emplace_back(&src, &dst);
  while (!work.empty()) {
    auto [s, d] = work.back();
    work.pop_back();
    switch (s->kind()) {
      case JsonKind::Null: break;
      case JsonKind::Bool: JsonTreeAccess::set_bool(*d, s->as_bool()); break;
      case JsonKind::Number: JsonTreeAccess::set_number(*d, s->as_number()); break;
      case JsonKind::String: JsonTreeAccess::make_string(*d).assign(s->as_string().view()); break;
      case JsonKind::Array: {
        const JsonArray& sa = s->as_array();
        JsonArray& da = JsonTreeAccess::make_array(*d);
        da.resize(sa.size());
        for (std::size_t i = sa.size(); i-- > 0;) work.emplace_back(&sa[i], &da[i]);
        break;
      }
      case JsonKind::Object: {
        const JsonObject& so = s->as_object();
        JsonObject& dobj = JsonTreeAccess::make_object(*d);
        dobj.resize(so.size());
        for (std::size_t i = so.size(); i-- > 0;) {
          dobj[i].key.assign(so[i].key.view());
          work.emplace_back(&so[i].value, &dobj[i].value);
        }
        break;
      }
    }
  }
}

}  // namespace

JsonValue json_value_clone(const JsonValue& value) {
  JsonValue out;
  clone_into(value, out);
  return out;
}

JsonObject json_object_clone(const JsonObject& members) {
  JsonObject out(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    out[i].key.assign(members[i].key.view());
    clone_into(members[i].value, out[i].value);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Equality: a work list of pairs still to compare.

namespace {

bool eq_walk(std::vector<std::pair<const JsonValue*, const JsonValue*>>& work) noexcept {
  while (!work.empty()) {
    auto [a, b] = work.back();
    work.pop_back();
    if (a->kind() != b->kind()) return false;
    switch (a->kind()) {
      case JsonKind::Null: break;
      case JsonKind::Bool:
        if (a->as_bool() != b->as_bool()) return false;
        break;
      case JsonKind::Number:
        if (!(a->as_number() == b->as_number())) return false;
        break;
      case JsonKind::String:
        if (a->as_string() != b->as_string()) return false;
        break;
      case JsonKind::Array: {
        const JsonArray& x = a->as_array();
        const JsonArray& y = b->as_array();
        if (x.size() != y.size()) return false;
        for (std::size_t i = x.size(); i-- > 0;) work.emplace_back(&x[i], &y[i]);
        break;
      }
      case JsonKind::Object: {
        const JsonObject& x = a->as_object();
        const JsonObject& y = b->as_object();
        if (x.size() != y.size()) return false;
        for (std::size_t i = x.size(); i-- > 0;) {
          if (x[i].key != y[i].key) return false;
          work.emplace_back(&x[i].value, &y[i].value);
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace

bool json_value_eq(const JsonValue& a, const JsonValue& b) {
  std::vector<std::pair<const JsonValue*, const JsonValue*>> work;
  work.emplace_back(&a, &b);
  return eq_walk(work);
}

bool operator==(const JsonMember& a, const JsonMember& b) {
  return a.key == b.key && json_value_eq(a.value, b.value);
}

// ---------------------------------------------------------------------------
// Object helpers

const JsonValue* json_object_get(const JsonObject& object, std::string_view key) noexcept {
  for (const JsonMember& m : object)
    if (m.key == key) return &m.value;
  return nullptr;
}

JsonValue* json_object_get(JsonObject& object, std::string_view key) noexcept {
  for (JsonMember& m : object)
    if (m.key == key) return &m.value;
  return nullptr;
}

void json_object_insert(JsonObject& object, std::string_view key, JsonValue value) {
  if (JsonValue* v = json_object_get(object, key)) {
    *v = std::move(value);
    return;
  }
  object.emplace_back(key, std::move(value));
}

bool json_object_contains(const JsonObject& object, std::string_view key) noexcept {
  return json_object_get(object, key) != nullptr;
}

// ---------------------------------------------------------------------------
// String lists and sets

StringHash::StringHash() noexcept { detail::thread_hash_key(k0, k1); }

std::size_t StringHash::operator()(std::string_view s) const noexcept {
  return static_cast<std::size_t>(detail::siphash13(k0, k1, s.data(), s.size()));
}

std::vector<std::string> string_list_clone(std::span<const std::string> list) {
  return std::vector<std::string>(list.begin(), list.end());
}

StringSet string_set_from_list(std::vector<std::string> list) {
  StringSet set;
  set.reserve(list.size());
  for (std::string& s : list) set.insert(std::move(s));
  return set;
}

const std::string* string_set_find(const StringSet& set, std::string_view s) noexcept {
  auto it = set.find(s);
  return it == set.end() ? nullptr : &*it;
}

// ---------------------------------------------------------------------------
// UTF-8 and hashing

namespace detail {

namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() noexcept {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const void* data,
                        std::size_t n) noexcept {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t m = load_le64(p + i);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
  for (std::size_t k = 0; i + k < n; ++k) last |= static_cast<std::uint64_t>(p[i + k]) << (8 * k);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

void thread_hash_key(std::uint64_t& k0, std::uint64_t& k1) noexcept {
  struct Key {
    std::uint64_t k0 = 0, k1 = 0;
    Key() noexcept {
      try {
        std::random_device rd;
        k0 = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
        k1 = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
      } catch (...) {
        // No random source: fall back to addresses and time-free constants;
        // only the spread of hash values depends on the key.
        k0 = reinterpret_cast<std::uintptr_t>(this) * 0x9E3779B97F4A7C15ull;
        k1 = reinterpret_cast<std::uintptr_t>(&k0) ^ 0xD6E8FEB86659FD93ull;
      }
    }
  };
  static thread_local const Key key;
  k0 = key.k0;
  k1 = key.k1;
}

}  // namespace detail

std::optional<double> json_decimal_to_f64(const JsonDecimal& d) {
  char text[64];
  char* end = text + 40;
  char* p = end;
  JsonU128 m = d.mantissa;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, d.exponent).ptr;
  double v = 0.0;
  const auto r = std::from_chars(p, end, v);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return d.negative ? -v : v;
}

}  // namespace vntcore::json
