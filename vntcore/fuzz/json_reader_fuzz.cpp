// Arbitrary bytes through the JSON reader, then read-write-read round trips.
//
// What must hold for every input:
//   - the reader answers with a value or one of its error kinds, InvalidUtf8
//     exactly when the text is not UTF-8, and a slice
//     read over the same valid UTF-8 text gives the same answer;
//   - the text the writer makes of a value always reads back, to a tree of the
//     same shape (numbers may change kind: a double written as 100 reads back as
//     an integer, -0 as the integer 0, and a decimal such as 0.000001 as a
//     double);
//   - reading and writing reaches a fixed point: the fourth read equals the
//     third, and their texts are equal, sorted or not;
//   - the canonical order of an object's members is in order pairwise.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "json/json_internal.hpp"

namespace {

using namespace vntcore::json;

double nearest_double(const std::string& text) {
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

// Same variants, strings, keys and order; numbers by their written text, or,
// where a number changed kind, by the double nearest to each text.
bool same_shape(const JsonValue& a, const JsonValue& b) {
  if (a.is_number() && b.is_number()) {
    const std::string x = json_to_string(a, false), y = json_to_string(b, false);
    return x == y || nearest_double(x) == nearest_double(y);
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonKind::Null: return true;
    case JsonKind::Bool: return a.as_bool() == b.as_bool();
    case JsonKind::String: return a.as_string() == b.as_string();
    case JsonKind::Array: {
      const JsonArray& x = a.as_array();
      const JsonArray& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!same_shape(x[i], y[i])) return false;
      return true;
    }
    case JsonKind::Object: {
      const JsonObject& x = a.as_object();
      const JsonObject& y = b.as_object();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i].key != y[i].key || !same_shape(x[i].value, y[i].value)) return false;
      return true;
    }
    case JsonKind::Number: break;
  }
  return false;
}

void check_order(const JsonValue& v) {
  const JsonObject* o = v.if_object();
  if (o == nullptr) return;
  const auto order = json_object_canonical_order(*o);
  for (std::size_t i = 1; i < order.size(); ++i) {
    const auto c = json_key_cmp(order[i - 1]->key, order[i]->key);
    if (c > 0 || json_key_cmp(order[i]->key, order[i - 1]->key) != (0 <=> c)) __builtin_trap();
  }
}

// Reads what was written until the tree stops changing: a number changes kind
// at most twice (a decimal 0.08000000000000000000 is written 0.08, which reads
// as a double written 0.080000000000000002, which reads as a decimal), so the
// fourth read must equal the third, and every read keeps the shape.
void round_trip(const JsonValue& first, bool sort_keys) {
  JsonValue prev = json_value_clone(first);
  std::string text;
  for (int step = 0; step < 3; ++step) {
    text = json_to_string(prev, sort_keys);
    auto next = json_parse(text);
    if (!next) __builtin_trap();
    if (!sort_keys && !same_shape(prev, next.value())) __builtin_trap();
    if (step == 2 && !json_value_eq(prev, next.value())) __builtin_trap();
    prev = std::move(next).value();
  }
  if (json_to_string(prev, sort_keys) != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = json_parse(text);

  // InvalidUtf8 exactly when the text after a byte-order mark is not UTF-8
  // (a read that succeeds has checked every byte of its strings).
  const bool marked = size >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
  const bool valid = vntcore::json::detail::utf8_valid(marked ? text.substr(3) : text);
  if (r ? !valid : (r.error().kind == JsonErrorKind::InvalidUtf8) == valid) __builtin_trap();

  // Without a byte-order mark, a valid UTF-8 text reads the same as a slice.
  if (!marked && (r || r.error().kind != JsonErrorKind::InvalidUtf8)) {
    auto s = json_parse_slice(text, 0, size, 0);
    if (s.ok() != r.ok()) __builtin_trap();
    if (r ? !json_value_eq(s.value(), r.value()) : s.error().kind != r.error().kind)
      __builtin_trap();
  }
  if (!r) return 0;

  check_order(r.value());
  round_trip(r.value(), false);
  round_trip(r.value(), true);
  return 0;
}
