/*
 * Parses a request, works out which fixtures the new target means, compares them with those
 * cycling now and writes the answer as JSON bytes. read_target turns the target into an id list or
 * nothing, and the resolver splits the current ids against that list with kept_in and not_in. On a
 * tick the cycle keeps only current fixtures that are still wanted and a differing target is
 * reported as pending; otherwise the target is taken over at once. Nothing is remembered between
 * calls, so each request must carry the whole situation.
 */
#include "fx_runtime/fx_target.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fx_steps/fx_steps.hpp"
#include "json/json.hpp"

namespace vntcore::fx_runtime {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using Ids = std::vector<std::string>;

// The string items of an array value; anything else gives no ids.
Ids json_string_items(const JsonValue* value) {
  Ids ids;
  if (value != nullptr)
    if (const JsonArray* items = value->if_array()) fx_steps::json_string_items_append(ids, *items);
  return ids;
}

JsonValue json_string_array(const Ids& ids) {
  JsonArray items;
  items.reserve(ids.size());
  for (const std::string& id : ids) items.emplace_back(id);
  return JsonValue(std::move(items));
}

// -1 stands for "ready"; a count of missing fixtures is written as a number.
JsonValue fx_target_state_value(std::int64_t missing) {
  if (missing < 0) return JsonValue("ready");
  return JsonValue::from_i64(missing);
}

// The ids of `ids` that `keep` holds, in order, repeats kept.
Ids kept_in(const Ids& ids, const std::unordered_set<std::string_view>& keep) {
  Ids out;
  for (const std::string& id : ids)
    if (keep.contains(id)) out.push_back(id);
  return out;
}

// The counterpart of kept_in: the ids that `drop` lacks, in order, repeats kept.
Ids not_in(const Ids& ids, const std::unordered_set<std::string_view>& drop) {
  Ids out;
  for (const std::string& id : ids)
    if (!drop.contains(id)) out.push_back(id);
  return out;
}

// The set holds views into the strings of `ids`, so `ids` must outlive it and stay unchanged
// meanwhile.
std::unordered_set<std::string_view> set_of(const Ids& ids) {
  return std::unordered_set<std::string_view>(ids.begin(), ids.end());
}

// A usable target: its fixtures in the target's own order, and the count of unknown ids, which
// stays -1 when there are none.
struct Target {
  Ids ids;
  std::int64_t missing = -1;
};

// Gives nothing for a malformed target, an unknown group or an empty result; the resolver then
// releases every current fixture.
std::optional<Target> read_target(const JsonObject& request, const Ids& ordered) {
  const JsonValue* value = json::json_object_get(request, "target");
  const JsonObject* target = value != nullptr ? value->if_object() : nullptr;
  if (target == nullptr || target->empty()) return std::nullopt;
  const json::JsonMember& chosen = target->front();
  Target out;
  if (chosen.key == "fixtures") {
    const JsonObject* fixtures = chosen.value.if_object();
    if (fixtures == nullptr) return std::nullopt;
    const Ids ids = json_string_items(json::json_object_get(*fixtures, "ids"));
    out.ids = kept_in(ids, set_of(ordered));
    // Counts entries and not distinct ids: c, x, a against a, b, c gives 3 - 2 = 1, and x listed
    // twice would count twice. Zero leaves -1 in place, so the state reads "ready" and not 0.
    const std::size_t missing = ids.size() - out.ids.size();
    if (missing != 0) out.missing = static_cast<std::int64_t>(missing);
  } else if (chosen.key == "dynamicGroup") {
    const JsonObject* group = chosen.value.if_object();
    if (group == nullptr) return std::nullopt;
    const JsonValue* id = json::json_object_get(*group, "id");
    if (id == nullptr || !id->is_string()) return std::nullopt;
    // A later member of "groups" with the same id replaces an earlier one.
    const JsonValue* groups = json::json_object_get(request, "groups");
    const JsonObject* members = groups != nullptr ? groups->if_object() : nullptr;
    if (members == nullptr) return std::nullopt;
    const JsonValue* found = nullptr;
    bool named = false;
    for (const json::JsonMember& m : *members)
      if (m.key == id->as_string()) {
        found = &m.value;
        named = true;
      }
    if (!named) return std::nullopt;
    // Group members outside "ordered" are dropped without being counted, so a group target still
    // reports "ready".
    out.ids = kept_in(json_string_items(found), set_of(ordered));
  } else {
    out.ids = ordered;
  }
  // When no requested fixture is known the count of missing ones is lost too, and the state is
  // "retarget".
  if (out.ids.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> fx_target_resolver_resolve(
    std::span<const std::uint8_t> request) {
  auto parsed = json::json_parse(request);
  if (!parsed) return std::nullopt;
  const JsonObject* root = parsed.value().if_object();
  if (root == nullptr) return std::nullopt;

  const Ids ordered = json_string_items(json::json_object_get(*root, "ordered"));
  const std::optional<Target> target = read_target(*root, ordered);
  const JsonValue* current_value = json::json_object_get(*root, "current");
  // An absent list and an empty one differ on a tick: without a list the target starts at once,
  // with an empty one the cycle is empty and the target waits.
  const bool has_current = current_value != nullptr && current_value->is_array();
  const Ids current = json_string_items(current_value);
  const JsonValue* event = json::json_object_get(*root, "event");
  const bool tick = event != nullptr && event->is_string() && event->as_string() == "tick";

  Ids cycle;
  std::optional<Ids> pending;
  Ids released;
  JsonValue state("retarget");
  if (!target) {
    released = current;
  } else {
    state = fx_target_state_value(target->missing);
    if (!has_current) {
      cycle = target->ids;
    } else {
      const auto in_target = set_of(target->ids);
      released = not_in(current, in_target);
      if (!tick) {
        cycle = target->ids;
      } else {
        cycle = kept_in(current, in_target);
        // The comparison includes order and repeats: with a, c cycling and c, a wanted, the cycle
        // stays a, c and the new order is pending.
        if (cycle != target->ids) pending = target->ids;
      }
    }
  }
  // std::unique removes only neighbouring repeats, so the sort has to come first.
  std::sort(released.begin(), released.end());
  released.erase(std::unique(released.begin(), released.end()), released.end());

  JsonObject response;
  json::json_object_insert(response, "cycle", json_string_array(cycle));
  if (pending) json::json_object_insert(response, "pending", json_string_array(*pending));
  json::json_object_insert(response, "released", json_string_array(released));
  json::json_object_insert(response, "state", std::move(state));
  return json::json_to_bytes(JsonValue(std::move(response)), false);
}

}  // namespace vntcore::fx_runtime
