// The design-plan wire message: the LanPlanMessage record to its JSON text
// and back, with the peers' field rules on reading.
#include <cmath>
#include <limits>

#include "lan_plan/lan_plan.hpp"

namespace vntcore::lan_plan {

namespace {

// Whole numbers of doubles and big decimals must stay below this magnitude.
constexpr double kIntegerLimit = 9.2e18;

// The integer rule of "revision" and "planSchema".
std::optional<std::int64_t> read_integer(const JsonValue& v) {
  // A non-number, such as the string "7" or true, has no JsonNumber and is refused here, so
  // nothing is coerced.
  const json::JsonNumber* n = v.if_number();
  if (n == nullptr) return std::nullopt;
  // The stored kind picks the path: I64 is taken as it is, U64 only up to the int64 maximum, and
  // other kinds go through their double value. So 7.0 reads as 7 and -7e2 as -700, while 7.5 is
  // refused.
  switch (n->kind()) {
    case json::JsonNumberKind::I64: return n->i64();
    case json::JsonNumberKind::U64:
      if (n->u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
      return static_cast<std::int64_t>(n->u64());
    default: {
      const double d = plan_number_value(*n);
      // The range test must come before the cast, because casting a double outside int64 is
      // undefined behaviour. 9.2e18 itself is refused here, though the plain integer
      // 9223372036854775807 passes through the I64 case.
      if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= kIntegerLimit)
        return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
  }
}

// An optional member that may be absent or null.
const JsonValue* optional_member(const JsonObject& o, std::string_view key) {
  const JsonValue* v = json::json_object_get(o, key);
  return (v == nullptr || v->is_null()) ? nullptr : v;
}

// The first member that breaks its rule drops the whole message; no partly filled record is
// returned. Members with other names are ignored.
std::optional<LanPlanMessage> decode(const JsonObject& o) {
  LanPlanMessage m;
  if (const JsonValue* v = optional_member(o, "knownFields")) {
    const JsonArray* list = v->if_array();
    if (list == nullptr) return std::nullopt;
    std::vector<std::string> fields;
    fields.reserve(list->size());
    for (const JsonValue& e : *list) {
      // One element that is not a string refuses the message. An empty list is still stored, so it
      // stays distinct from an absent one.
      const auto* s = e.if_string();
      if (s == nullptr) return std::nullopt;
      fields.push_back(*s);
    }
    m.known_fields = std::move(fields);
  }
  if (const JsonValue* v = optional_member(o, "acknowledgedRejected")) {
    if (!v->is_bool()) return std::nullopt;
    m.acknowledged_rejected = v->as_bool();
  }
  if (const JsonValue* v = optional_member(o, "planSchema")) {
    m.plan_schema = read_integer(*v);
    // An empty result here means the member was present but not a whole number, which is an error
    // and not the same as leaving it out.
    if (!m.plan_schema) return std::nullopt;
  }
  const JsonValue* id = json::json_object_get(o, "id");
  const JsonValue* epoch = json::json_object_get(o, "epoch");
  // The required members are looked up without optional_member, so an explicit null fails the type
  // test like any other wrong type.
  if (id == nullptr || !id->is_string() || epoch == nullptr || !epoch->is_string())
    return std::nullopt;
  m.id = id->as_string();
  m.epoch = epoch->as_string();
  const JsonValue* revision = json::json_object_get(o, "revision");
  if (revision == nullptr) return std::nullopt;
  const auto rev = read_integer(*revision);
  if (!rev) return std::nullopt;
  m.revision = *rev;
  const JsonValue* changes = json::json_object_get(o, "changes");
  if (changes == nullptr) return std::nullopt;
  auto list = plan_changes_read_wire(*changes);
  if (!list) return std::nullopt;
  // The list is written out again from its parsed form rather than copied from the input, so
  // {"path":["a"],"value":1,"x":0} is stored without "x".
  m.changes_json = plan_changes_write(*list);
  if (const JsonValue* v = optional_member(o, "snapshot")) {
    // Normalising works in place and the parsed tree is const, hence the copy. A snapshot
    // {"n":[1,2.0]} is stored as {"n":[1,2]}.
    JsonValue snapshot = *v;
    plan_normalise_numbers(snapshot);
    m.snapshot_json = json::json_to_bytes(snapshot, false);
  }
  // Each key is paired with a pointer to its field in m, so both strings follow one rule: absent
  // or null leaves the field empty, another type refuses the message.
  for (auto [key, field] : {std::pair{"acknowledgedID", &m.acknowledged_id},
                            std::pair{"acknowledgedActor", &m.acknowledged_actor}}) {
    if (const JsonValue* v = optional_member(o, key)) {
      if (!v->is_string()) return std::nullopt;
      *field = v->as_string();
    }
  }
  return m;
}

}  // namespace

std::optional<Bytes> lan_plan_message_encode(const LanPlanMessage& message) {
  // The outer optional tells "no snapshot" from a snapshot whose JSON is null. The latter is still
  // written as "snapshot":null, which decode then reads as absent.
  std::optional<JsonValue> snapshot;
  if (message.snapshot_json) {
    auto parsed = json::json_parse(*message.snapshot_json);
    if (!parsed.ok()) return std::nullopt;
    snapshot = std::move(parsed).value();
    plan_normalise_numbers(*snapshot);
  }
  auto parsed = json::json_parse(message.changes_json);
  if (!parsed.ok()) return std::nullopt;
  // The decoder uses plan_changes_read_wire instead. With this reader an explicit "value":null in
  // a change stays in the text that is sent.
  auto changes = plan_changes_read(parsed.value());
  if (!changes) return std::nullopt;

  // The order of the push_back calls is the member order of the text, which the tests compare
  // character by character.
  JsonObject o;
  o.push_back({"id", JsonValue(message.id)});
  o.push_back({"epoch", JsonValue(message.epoch)});
  o.push_back({"revision", JsonValue::from_i64(message.revision)});
  o.push_back({"changes", plan_changes_to_json(*changes)});
  if (snapshot) o.push_back({"snapshot", std::move(*snapshot)});
  if (message.acknowledged_id) o.push_back({"acknowledgedID", JsonValue(*message.acknowledged_id)});
  if (message.acknowledged_actor)
    o.push_back({"acknowledgedActor", JsonValue(*message.acknowledged_actor)});
  if (message.known_fields) {
    JsonArray fields;
    fields.reserve(message.known_fields->size());
    for (const std::string& f : *message.known_fields) fields.emplace_back(f);
    o.push_back({"knownFields", JsonValue(std::move(fields))});
  }
  // This tests presence, not the value: a stored false is written too.
  if (message.acknowledged_rejected)
    o.push_back({"acknowledgedRejected", JsonValue(*message.acknowledged_rejected)});
  if (message.plan_schema) o.push_back({"planSchema", JsonValue::from_i64(*message.plan_schema)});
  return json::json_to_bytes(JsonValue(std::move(o)), false);
}

std::optional<LanPlanMessage> lan_plan_message_decode(ByteView data) {
  auto parsed = json::json_parse(data);
  if (!parsed.ok()) return std::nullopt;
  // The pointer refers into parsed, which must stay alive until decode has copied what it needs.
  const JsonObject* o = parsed.value().if_object();
  if (o == nullptr) return std::nullopt;
  return decode(*o);
}

}  // namespace vntcore::lan_plan
