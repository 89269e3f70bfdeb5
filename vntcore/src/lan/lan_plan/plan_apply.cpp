// Applying design-plan changes: the lenient path applier, the item order
// marker, shot moves, edits that follow a moved shot, and the mirror between
// the top-level design and the first shot snapshot.
#include <string>
#include <unordered_map>
#include <vector>

#include "lan_plan/lan_plan.hpp"

namespace vntcore::lan_plan {

namespace {

using Path = std::vector<std::string>;

constexpr std::string_view kDesign = "design";
constexpr std::string_view kShots = "shots";
constexpr std::string_view kSnapshot = "snapshot";

bool starts_with_ref(std::string_view e) noexcept {
  return !e.empty() && e.substr(0, kItemRefPrefix.size()) == kItemRefPrefix;
}

// The first item that is an object with at least one member whose first "id"
// is a text matching the normalised id.
JsonArray::iterator find_item(JsonArray& list, std::string_view normalised) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    const JsonObject* o = it->if_object();
    if (o == nullptr || o->empty()) continue;
    const std::string* id = plan_item_id(*it);
    if (id != nullptr && plan_id_matches(*id, normalised)) return it;
  }
  return list.end();
}

// The order marker on a keyed list: the named items first, in the given
// order, then the rest in their previous order.
void reorder(JsonArray& list, const JsonArray& order) {
  // Besides limiting the marker to keyed lists, this check is what the unchecked plan_item_id
  // dereference below relies on.
  if (!plan_keyed_index(list)) return;
  std::vector<std::string> ids;
  std::unordered_map<std::string, std::size_t, json::StringHash, std::equal_to<>> place;
  for (const JsonValue& e : order) {
    const std::string* s = e.if_string();
    if (s == nullptr) continue;
    std::string k = plan_id_normalise(*s);
    // The first mention of an id fixes its place; later mentions that normalise alike are ignored.
    if (place.contains(k)) continue;
    place.emplace(k, ids.size());
    ids.push_back(std::move(k));
  }
  // One slot for each named id. A slot stays empty when the list has no such item: a, b, c, d with
  // order c, x, a becomes c, a, b, d.
  std::vector<std::optional<JsonValue>> named(ids.size());
  JsonArray rest;
  for (JsonValue& item : list) {
    const auto it = place.find(plan_id_normalise(*plan_item_id(item)));
    if (it != place.end()) {
      named[it->second] = std::move(item);
    } else {
      rest.push_back(std::move(item));
    }
  }
  JsonArray out;
  out.reserve(list.size());
  for (auto& item : named)
    if (item) out.push_back(std::move(*item));
  for (JsonValue& item : rest) out.push_back(std::move(item));
  list = std::move(out);
}

// Handles one path element against a list: the order marker or an item reference. Other elements
// are ignored, so a change that does not fit the plan leaves it as it is.
void apply_array(JsonArray& list, std::span<const std::string> path,
                 const std::optional<JsonValue>& value) {
  const std::string& e = path.front();
  if (e.empty()) return;
  if (e == kOrderMarker) {
    // The marker counts only as the last element and with an array as value.
    if (path.size() == 1 && value && value->is_array()) reorder(list, value->as_array());
    return;
  }
  if (!starts_with_ref(e)) return;
  const std::string k = plan_id_normalise(std::string_view(e).substr(kItemRefPrefix.size()));
  auto it = find_item(list, k);
  if (it != list.end()) {
    if (path.size() > 1) {
      plan_path_apply(*it, path.subspan(1), value);
    } else if (value) {
      *it = *value;
    } else {
      // An absent value deletes the item, whereas a JSON null would be stored in its place.
      list.erase(it);
    }
    return;
  }
  // An unknown item is appended only when the path ends at it and the value's own id matches the
  // reference, so that later paths can find it. Edits inside an unknown item are dropped.
  if (path.size() == 1 && value && value->is_object() && !value->as_object().empty()) {
    const std::string* id = plan_item_id(*value);
    if (id != nullptr && plan_id_matches(*id, k)) list.push_back(*value);
  }
}

void apply_object(JsonObject& object, std::span<const std::string> path,
                  const std::optional<JsonValue>& value) {
  const std::string& e = path.front();
  if (path.size() == 1) {
    if (value) {
      json::json_object_insert(object, e, *value);
    } else {
      for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->key == e) {
          object.erase(it);
          // erase invalidates the iterator, so the loop must stop here.
          break;
        }
      }
    }
    return;
  }
  // Missing members on the way are not created; the change is dropped.
  if (JsonValue* member = json::json_object_get(object, e))
    plan_path_apply(*member, path.subspan(1), value);
}

// The path of the first shot snapshot, in document order, and the snapshot
// (inside the plan).
struct Snapshot {
  Path path;
  // Points into the plan, so it must not be read after the plan is edited. The path holds its own
  // strings and can be kept.
  const JsonValue* value = nullptr;
};

std::optional<Snapshot> locate_snapshot(const JsonValue& plan) {
  const JsonObject* root = plan.if_object();
  const JsonValue* sequences = root ? json::json_object_get(*root, kSequencesMember) : nullptr;
  const JsonArray* list = sequences ? sequences->if_array() : nullptr;
  if (list == nullptr) return std::nullopt;
  for (const JsonValue& sequence : *list) {
    const std::string* sequence_id = plan_item_id(sequence);
    // Sequences and shots without an id are passed over, since a path could not refer to them.
    if (sequence_id == nullptr) continue;
    const JsonValue* shots = json::json_object_get(sequence.as_object(), kShots);
    const JsonArray* shot_list = shots ? shots->if_array() : nullptr;
    if (shot_list == nullptr) continue;
    for (const JsonValue& shot : *shot_list) {
      const std::string* shot_id = plan_item_id(shot);
      if (shot_id == nullptr) continue;
      const JsonValue* snapshot = json::json_object_get(shot.as_object(), kSnapshot);
      // Only an absent member is skipped; a snapshot that is JSON null still counts as the first
      // one.
      if (snapshot == nullptr) continue;
      return Snapshot{{std::string(kSequencesMember), plan_item_ref(*sequence_id),
                       std::string(kShots), plan_item_ref(*shot_id), std::string(kSnapshot)},
                      snapshot};
    }
  }
  return std::nullopt;
}

// Tests only the first two elements, so a move of the wrong length also goes to apply_move, which
// ignores it, and is not applied as an ordinary edit.
bool is_move(const PlanChange& c) {
  return c.path.size() >= 2 && c.path[0] == kSequencesMember && c.path[1] == kMoveShotMarker;
}

// The path is the sequences member, the move marker, the shot id and the target sequence id. All
// checks come before the first edit, so a rejected move changes nothing.
void apply_move(JsonValue& plan, const PlanChange& c) {
  if (c.path.size() != 4) return;
  const std::string& s = c.path[2];
  const std::string& t = c.path[3];
  std::string current;
  JsonValue shot;
  {
    const PlanShotIndex index = plan_shot_index(plan);
    const auto it = index.find(std::string_view(s));
    // An unknown shot, or one already in the target, needs no move.
    if (it == index.end() || *it->second.sequence_id == t) return;
    // The target: the first sequence whose raw id is t, holding a shot list.
    // A target without one keeps the shot where it is.
    const JsonArray& sequences =
        json::json_object_get(plan.as_object(), kSequencesMember)->as_array();
    const JsonValue* target = nullptr;
    for (const JsonValue& sequence : sequences) {
      const std::string* id = plan_item_id(sequence);
      if (id != nullptr && *id == t) {
        target = &sequence;
        break;
      }
    }
    if (target == nullptr) return;
    const JsonValue* shots = json::json_object_get(target->as_object(), kShots);
    if (shots == nullptr || !shots->is_array()) return;
    // The index entries point into the plan, so the id and the shot are copied out before the
    // edits below.
    current = *it->second.sequence_id;
    shot = *it->second.shot;
  }
  const std::string shot_ref = plan_item_ref(s);
  const Path from = {std::string(kSequencesMember), plan_item_ref(current), std::string(kShots),
                     shot_ref};
  const Path to = {std::string(kSequencesMember), plan_item_ref(t), std::string(kShots), shot_ref};
  // The removal goes first, then the shot is appended to the end of the target list, or replaces
  // an item there with a matching id.
  plan_path_apply(plan, from, std::nullopt);
  plan_path_apply(plan, to, std::optional<JsonValue>(std::move(shot)));
}

// An edit inside a shot is sent to the sequence that holds the shot now.
void redirect_into_shot(const JsonValue& plan, Path& path) {
  // Five elements are the least that reach inside a shot. A four-element path adds, replaces or
  // deletes the shot itself and keeps the sequence it names.
  if (path.size() < 5 || path[0] != kSequencesMember || !starts_with_ref(path[1]) ||
      path[2] != kShots || !starts_with_ref(path[3]))
    return;
  // Built anew for each edit because earlier changes may have moved shots. After x moves from A to
  // B, an edit addressed to x under A is sent to B.
  const PlanShotIndex index = plan_shot_index(plan);
  const auto it = index.find(std::string_view(path[3]).substr(kItemRefPrefix.size()));
  if (it != index.end()) path[1] = plan_item_ref(*it->second.sequence_id);
}

}  // namespace

void plan_path_apply(JsonValue& node, std::span<const std::string> path,
                     const std::optional<JsonValue>& value) {
  if (path.empty()) {
    node = value ? *value : JsonValue();
    return;
  }
  // A node that is neither a list nor an object cannot be entered, so the rest of the path is
  // ignored.
  if (JsonArray* list = node.if_array()) {
    apply_array(*list, path, value);
  } else if (JsonObject* object = node.if_object()) {
    apply_object(*object, path, value);
  }
}

void plan_changes_apply(JsonValue& plan, const PlanChangeList& changes) {
  // Taken before any change, because it decides which way the mirror runs: a snapshot that first
  // appears during these changes is filled from the design.
  const bool snapshot_before = locate_snapshot(plan).has_value();
  for (const PlanChange& c : changes) {
    if (is_move(c)) {
      apply_move(plan, c);
      continue;
    }
    Path path = c.path;
    redirect_into_shot(plan, path);
    plan_path_apply(plan, path, c.value);
  }

  auto snapshot = locate_snapshot(plan);
  if (!snapshot) return;
  if (!snapshot_before) {
    const JsonValue* design = json::json_object_get(plan.as_object(), kDesign);
    if (design != nullptr && !design->is_null()) {
      // The design lives in the plan being edited, so it is copied before the write.
      std::optional<JsonValue> copy(*design);
      plan_path_apply(plan, snapshot->path, copy);
    }
  } else {
    // If any change touches the sequences, design edits are not replayed and the snapshot as it
    // now stands wins. Otherwise the design edits are repeated on the snapshot.
    bool touches_sequences = false;
    for (const PlanChange& c : changes)
      if (!c.path.empty() && c.path[0] == kSequencesMember) touches_sequences = true;
    if (!touches_sequences) {
      for (const PlanChange& c : changes) {
        if (c.path.empty() || c.path[0] != kDesign) continue;
        // Clearing the whole design is not replayed, so the final step restores the design from
        // the snapshot.
        if (c.path.size() == 1 && (!c.value || c.value->is_null())) continue;
        Path path = snapshot->path;
        // The leading design element is replaced by the snapshot's path: design, a, b becomes the
        // snapshot path followed by a, b.
        path.insert(path.end(), c.path.begin() + 1, c.path.end());
        plan_path_apply(plan, path, c.value);
      }
    }
  }
  // The edits above may have invalidated the earlier pointer, so the snapshot is located again.
  // Whichever branch ran, the design ends as a copy of the first snapshot.
  if (auto again = locate_snapshot(plan)) {
    std::optional<JsonValue> copy(*again->value);
    plan_path_apply(plan, Path{std::string(kDesign)}, copy);
  }
}

}  // namespace vntcore::lan_plan
