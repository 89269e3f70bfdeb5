// The value tree: special members (without recursion), equality, copies,
// object helpers, string sets, and the small UTF-8 and hashing helpers.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <random>
#include <utility>

#include "bytes/byte_cursor.hpp"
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
// Destruction. Children are released by recursion down to kRecurseLimit levels
// below the value being destroyed; below that every container is moved out into
// a heap work list and freed one by one, so the stack use stays bounded.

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

}  // namespace

void JsonValue::release(JsonValue& v, int depth) noexcept {
  switch (v.kind_) {
    case JsonKind::Null:
    case JsonKind::Bool:
    case JsonKind::Number: break;
    case JsonKind::String: v.string_.~basic_string(); break;
    case JsonKind::Array:
    case JsonKind::Object:
      if (depth < kRecurseLimit) {
        if (v.kind_ == JsonKind::Array) {
          for (JsonValue& c : v.array_)
            if (is_container(c)) release(c, depth + 1);
        } else {
          for (JsonMember& m : v.object_)
            if (is_container(m.value)) release(m.value, depth + 1);
        }
      } else {
        // Every container below this one goes to a work list; each one taken
        // from it holds no container children any more and is freed flat.
        std::vector<JsonValue> work;
        take_containers(v, work);
        while (!work.empty()) {
          JsonValue item = std::move(work.back());
          work.pop_back();
          take_containers(item, work);
        }
      }
      if (v.kind_ == JsonKind::Array)
        v.array_.~vector();
      else
        v.object_.~vector();
      break;
  }
  v.kind_ = JsonKind::Null;
}

void JsonValue::move_from(JsonValue& o) noexcept {
  kind_ = o.kind_;
  switch (kind_) {
    case JsonKind::Null: break;
    case JsonKind::Bool: bool_ = o.bool_; break;
    case JsonKind::Number: new (&number_) JsonNumber(o.number_); break;
    case JsonKind::String:
      new (&string_) std::string(std::move(o.string_));
      o.string_.~basic_string();
      break;
    case JsonKind::Array:
      new (&array_) JsonArray(std::move(o.array_));
      o.array_.~vector();
      break;
    case JsonKind::Object:
      new (&object_) JsonObject(std::move(o.object_));
      o.object_.~vector();
      break;
  }
  o.kind_ = JsonKind::Null;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    // other may live inside this tree: take it out before destroying.
    JsonValue tmp(std::move(other));
    if (kind_ >= JsonKind::String) release(*this, 0);
    move_from(tmp);
  }
  return *this;
}

JsonValue::JsonValue(const JsonValue& other) : JsonValue(json_value_clone(other)) {}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) *this = json_value_clone(other);
  return *this;
}

// ---------------------------------------------------------------------------
// Copies: an explicit work list of (source, destination) pairs; destination
// containers are sized before their children are filled, so the pointers to
// them stay valid.

namespace {

void clone_into(const JsonValue& src, JsonValue& dst) {
  std::vector<std::pair<const JsonValue*, JsonValue*>> work;
  work.emplace_back(&src, &dst);
  while (!work.empty()) {
    auto [s, d] = work.back();
    work.pop_back();
    switch (s->kind()) {
      case JsonKind::Null: *d = JsonValue(); break;
      case JsonKind::Bool: JsonTreeAccess::set_bool(*d, s->as_bool()); break;
      case JsonKind::Number: JsonTreeAccess::set_number(*d, s->as_number()); break;
      case JsonKind::String: JsonTreeAccess::make_string(*d) = s->as_string(); break;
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
          dobj[i].key = so[i].key;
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
    out[i].key = members[i].key;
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
  object.push_back(JsonMember{std::string(key), std::move(value)});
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
