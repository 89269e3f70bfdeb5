// Change lists, their readers and writer, plan numbers, item ids, keyed list
// indexes, plan equality and the shot index.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "lan_plan/lan_plan.hpp"

namespace vntcore::lan_plan {

using json::JsonNumber;

namespace {

// Holds the rules that plan changes rest on: how a change list is read and written, when two ids
// name the same item, and when two values are equal. Both readers run one strict parse, which
// turns every number in a value into a double and differs only in how a null value is taken. Ids
// are folded to capitals only when they are UUID-shaped, and the keyed indexes use that folded
// form to refuse duplicates. The indexes hold pointers and views into the JSON they were built
// from, so that JSON must outlive them and stay unmodified.
double decimal_value(const json::JsonDecimal& d) {
  // Out of range only for a decimal built by code; stay sensible anyway.
  const std::optional<double> v = json::json_decimal_to_f64(d);
  if (v) return *v;
  const double far = d.exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return d.negative ? -far : far;
}

// One change list element; nothing refuses the whole list.
std::optional<PlanChange> read_change(const JsonValue& element, bool null_removes) {
  const JsonObject* o = element.if_object();
  if (o == nullptr) return std::nullopt;
  const JsonValue* path = json::json_object_get(*o, "path");
  if (path == nullptr) return std::nullopt;
  const JsonArray* elements = path->if_array();
  if (elements == nullptr) return std::nullopt;
  PlanChange change;
  change.path.reserve(elements->size());
  for (const JsonValue& e : *elements) {
    const auto* s = e.if_string();
    if (s == nullptr) return std::nullopt;
    change.path.push_back(*s);
  }
  if (const JsonValue* value = json::json_object_get(*o, "value")) {
    // An absent value marks a removal. An explicit null is kept as a value by the plain reader but
    // is a removal for the wire reader: {"path":["a"],"value":null} sets "a" to null in the first
    // case and removes it in the second.
    if (!(value->is_null() && null_removes)) {
      change.value = *value;
      // Works on the copy held by the change, so the list passed in keeps its integers and
      // decimals.
      plan_normalise_numbers(*change.value);
    }
  }
  return change;
}

std::optional<PlanChangeList> read_changes(const JsonValue& list, bool null_removes) {
  const JsonArray* elements = list.if_array();
  if (elements == nullptr) return std::nullopt;
  PlanChangeList out;
  out.reserve(elements->size());
  for (const JsonValue& e : *elements) {
    auto change = read_change(e, null_removes);
    if (!change) return std::nullopt;
    out.push_back(std::move(*change));
  }
  return out;
}

// Plain ASCII ranges, so the answer does not depend on the locale or on the sign of char.
bool is_hex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Folds ASCII letters only, 'a' (97) to 'A' (65); digits, dashes and bytes of multi-byte
// characters pass through unchanged.
char upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Objects this large are compared through a hash of b's members.
constexpr std::size_t kLinearObjectMembers = 16;

}  // namespace

// Integers beyond 2^53 may round to a neighbour: 9007199254740993 gives 9007199254740992. Two
// numbers with different digits can therefore count as one value in plan_value_equal.
double plan_number_value(const JsonNumber& n) {
  switch (n.kind()) {
    case json::JsonNumberKind::I64: return static_cast<double>(n.i64());
    case json::JsonNumberKind::U64: return static_cast<double>(n.u64());
    case json::JsonNumberKind::F64: return n.f64();
    case json::JsonNumberKind::Decimal: return decimal_value(n.decimal());
  }
  return 0;
}

namespace {

// Integers up to this magnitude are doubles exactly, and the writer gives
// such a double the digits of the integer (%.17g writes no exponent below
// 1e17).
constexpr std::int64_t kExactIntegers = std::int64_t{1} << 53;

// Replaces the numbers that need it by their doubles: every number but the
// doubles, or with exact_integers_stay also not the integers kExactIntegers
// covers.
void normalise(JsonValue& value, bool exact_integers_stay) {
  switch (value.kind()) {
    case json::JsonKind::Number: {
      const JsonNumber& n = value.as_number();
      if (n.is_f64()) return;
      // Both bounds are inclusive: 9007199254740992 stays an integer, while 9007199254740993
      // becomes a double and is written as 9007199254740992.
      if (exact_integers_stay && n.is_i64() && n.i64() >= -kExactIntegers &&
          n.i64() <= kExactIntegers)
        return;
      // n refers into value, so the double has to be computed in full before the assignment
      // replaces the number that n reads.
      value = JsonValue::from_f64(plan_number_value(n));
      return;
    }
    case json::JsonKind::Array:
      for (JsonValue& e : value.as_array()) normalise(e, exact_integers_stay);
      return;
    case json::JsonKind::Object:
      for (json::JsonMember& m : value.as_object()) normalise(m.value, exact_integers_stay);
      return;
    default: return;
  }
}

}  // namespace

void plan_normalise_numbers(JsonValue& value) { normalise(value, false); }

void plan_normalise_numbers_for_writing(JsonValue& value) { normalise(value, true); }

std::optional<PlanChangeList> plan_changes_read(const JsonValue& list) {
  return read_changes(list, false);
}

std::optional<PlanChangeList> plan_changes_read_wire(const JsonValue& list) {
  return read_changes(list, true);
}

JsonValue plan_changes_to_json(const PlanChangeList& changes) {
  JsonArray out;
  out.reserve(changes.size());
  for (const PlanChange& c : changes) {
    JsonArray path;
    path.reserve(c.path.size());
    for (const std::string& e : c.path) path.emplace_back(e);
    JsonObject o;
    o.push_back(json::JsonMember{"path", JsonValue(std::move(path))});
    // A removal leaves the member out instead of writing null, so that the plain reader can tell
    // it from a change that sets null.
    if (c.value) o.push_back(json::JsonMember{"value", *c.value});
    out.emplace_back(std::move(o));
  }
  return JsonValue(std::move(out));
}

// Has to stay in step with plan_changes_to_json: "path" first, then "value" only when there is
// one, with no spaces between them.
Bytes plan_changes_write(const PlanChangeList& changes) {
  // The bytes json_write gives for plan_changes_to_json, written straight
  // from the changes rather than through a copy of every value.
  Bytes out;
  out.reserve(4096);
  out.push_back('[');
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const PlanChange& c = changes[i];
    if (i > 0) out.push_back(',');
    constexpr std::string_view kPath = R"({"path":[)";
    out.insert(out.end(), kPath.begin(), kPath.end());
    for (std::size_t k = 0; k < c.path.size(); ++k) {
      if (k > 0) out.push_back(',');
      json::json_write_string(out, c.path[k]);
    }
    out.push_back(']');
    if (c.value) {
      constexpr std::string_view kValue = R"(,"value":)";
      out.insert(out.end(), kValue.begin(), kValue.end());
      json::json_write(out, *c.value, false);
    }
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

bool plan_changes_have_deletion(const PlanChangeList& changes) noexcept {
  for (const PlanChange& c : changes)
    if (!c.value) return true;
  return false;
}

// Checks the 8-4-4-4-12 layout only, with dashes at offsets 8, 13, 18 and 23 and hex digits of
// either case elsewhere. Braces or a missing dash make the id an ordinary string, which is then
// compared byte for byte.
bool plan_is_uuid_shaped(std::string_view s) noexcept {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

std::string plan_id_normalise(std::string_view id) {
  std::string out(id);
  if (plan_is_uuid_shaped(id))
    for (char& c : out) c = upper(c);
  return out;
}

// Gives the result of plan_id_normalise(raw) == normalised without building a string. The second
// argument must already be normalised: a lower-case UUID there does not match even itself, because
// only raw is folded.
bool plan_id_matches(std::string_view raw, std::string_view normalised) noexcept {
  if (raw.size() != normalised.size()) return false;
  // Most ids differ early: reject those before looking at the UUID shape.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // Lets a lower-case hex letter pass against its capital for now, since the shape of raw is
    // still unknown. "abc" against "ABC" gets through this loop and is refused by the exact
    // comparison below.
    if (c != normalised[i] && !(c >= 'a' && c <= 'f' && c - 32 == normalised[i])) return false;
  }
  if (!plan_is_uuid_shaped(raw)) return raw == normalised;
  // Still needed after the first loop, which also accepts a lower-case letter equal to itself; for
  // a UUID-shaped id that means the right side was not folded.
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (upper(raw[i]) != normalised[i]) return false;
  return true;
}

// The pointer refers into the item and is valid only as long as the item is. Null covers a value
// that is no object, a missing "id" and an "id" that is not a string, such as 7.
const json::JsonString* plan_item_id(const JsonValue& item) noexcept {
  const JsonObject* o = item.if_object();
  if (o == nullptr) return nullptr;
  const JsonValue* id = json::json_object_get(*o, "id");
  return id ? id->if_string() : nullptr;
}

std::string plan_item_ref(std::string_view raw_id) {
  std::string out;
  out.reserve(raw_id.size() + 1);
  out += kItemRefPrefix;
  out += raw_id;
  return out;
}

// An empty list is keyed and gives an empty index; nullopt means that the list can't be addressed
// by id. One item without a string id is enough for that.
std::optional<PlanKeyedIndex> plan_keyed_index(const JsonArray& list) {
  PlanKeyedIndex index;
  index.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const JsonObject* o = list[i].if_object();
    if (o == nullptr || o->empty()) return std::nullopt;
    const auto* id = plan_item_id(list[i]);
    if (id == nullptr) return std::nullopt;
    // emplace reports false when the normalised id is already there, so two spellings of one UUID
    // refuse the list just as two equal ids do.
    if (!index.emplace(plan_id_normalise(*id), PlanKeyedEntry{id, &list[i], i}).second)
      return std::nullopt;
  }
  return index;
}

// Accepts the same lists as plan_keyed_index but makes no string per id: a UUID key is a view into
// the folded buffer, any other key a view of the id inside the list.
std::optional<PlanFoldedIndex> plan_folded_index(const JsonArray& list) {
  PlanFoldedIndex index;
  // Keeps the keys valid. Each item adds at most 36 characters, so three items need no more than
  // 108 and the buffer never reallocates while views into it are being stored. A smaller reserve
  // could leave earlier keys dangling.
  index.folded.reserve(list.size() * 36);
  index.first.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const JsonObject* o = list[i].if_object();
    if (o == nullptr || o->empty()) return std::nullopt;
    const auto* id = plan_item_id(list[i]);
    if (id == nullptr) return std::nullopt;
    std::string_view key = *id;
    if (plan_is_uuid_shaped(*id)) {
      const std::size_t at = index.folded.size();
      for (char c : *id) index.folded.push_back(upper(c));
      key = std::string_view(index.folded.data() + at, 36);
    }
    if (!index.first.emplace(key, PlanKeyedEntry{id, &list[i], i}).second) return std::nullopt;
  }
  return index;
}

// The result views either id itself or the caller's buffer, so both must live as long as it is
// used. The buffer is left untouched for an id that is not UUID-shaped.
std::string_view plan_id_normalised_view(std::string_view id, char (&folded)[36]) noexcept {
  if (!plan_is_uuid_shaped(id)) return id;
  for (std::size_t i = 0; i < 36; ++i) folded[i] = upper(id[i]);
  return std::string_view(folded, 36);
}

bool plan_value_equal(const JsonValue& a, const JsonValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::JsonKind::Null: return true;
    case json::JsonKind::Bool: return a.as_bool() == b.as_bool();
    case json::JsonKind::Number:
      // Compared as doubles, so 1 equals 1.0 and 0 equals -0, while NaN is unequal even to itself.
      return plan_number_value(a.as_number()) == plan_number_value(b.as_number());
    case json::JsonKind::String: return a.as_string() == b.as_string();
    case json::JsonKind::Array: {
      const JsonArray& x = a.as_array();
      const JsonArray& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!plan_value_equal(x[i], y[i])) return false;
      return true;
    }
    case json::JsonKind::Object: {
      const JsonObject& x = a.as_object();
      const JsonObject& y = b.as_object();
      // With equal counts and distinct names, finding every member of x in y proves the objects
      // equal; y cannot hold an extra one.
      if (x.size() != y.size()) return false;
      // Same names at the same places is the common case: no search needed.
      std::size_t i = 0;
      // i stops at the first place where the names differ. The pairs before it are already
      // compared, so both searches below carry on from i.
      for (; i < x.size() && x[i].key == y[i].key; ++i)
        if (!plan_value_equal(x[i].value, y[i].value)) return false;
      if (i == x.size()) return true;
      if (y.size() <= kLinearObjectMembers) {
        for (; i < x.size(); ++i) {
          const JsonValue* other = json::json_object_get(y, x[i].key);
          if (other == nullptr || !plan_value_equal(x[i].value, *other)) return false;
        }
        return true;
      }
      std::unordered_map<std::string_view, const JsonValue*, json::StringHash, std::equal_to<>>
          members;
      members.reserve(y.size());
      for (const json::JsonMember& m : y) members.emplace(m.key, &m.value);  // first wins
      for (; i < x.size(); ++i) {
        auto it = members.find(x[i].key);
        if (it == members.end() || !plan_value_equal(x[i].value, *it->second)) return false;
      }
      return true;
    }
  }
  return false;
}

// Maps raw shot ids, without case folding, to the shot and the id of its sequence. Malformed
// sequences and shots are passed over, and a plan without a sequence list gives an empty index.
PlanShotIndex plan_shot_index(const JsonValue& plan) {
  PlanShotIndex index;
  const JsonObject* root = plan.if_object();
  const JsonValue* sequences = root ? json::json_object_get(*root, kSequencesMember) : nullptr;
  const JsonArray* list = sequences ? sequences->if_array() : nullptr;
  if (list == nullptr) return index;
  for (const JsonValue& sequence : *list) {
    const auto* sequence_id = plan_item_id(sequence);
    // A non-null id also proves that the sequence is an object, which as_object below relies on.
    if (sequence_id == nullptr) continue;
    const JsonValue* shots = json::json_object_get(sequence.as_object(), "shots");
    const JsonArray* shot_list = shots ? shots->if_array() : nullptr;
    if (shot_list == nullptr) continue;
    for (const JsonValue& shot : *shot_list) {
      const auto* shot_id = plan_item_id(shot);
      if (shot_id == nullptr) continue;
      // A shot id met again replaces the entry, so "a" in s1 and later in s3 ends up belonging to
      // s3.
      index.insert_or_assign(std::string_view(*shot_id), PlanShotEntry{sequence_id, &shot});
    }
  }
  return index;
}

}  // namespace vntcore::lan_plan
