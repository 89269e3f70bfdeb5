// Applying design-plan changes: the lenient path applier, the item order
// marker, shot moves, edits that follow a moved shot, and the mirror between
// the top-level design and the first shot snapshot.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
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

// The order marker on a keyed list: the named items first, in the given
// order, then the rest in their previous order. The items move within the
// list's own memory, so a parsed plan's items are not copied.
void reorder(JsonArray& list, const JsonArray& order) {
  const auto index = plan_folded_index(list);
  if (!index) return;
  std::vector<std::size_t> places;
  places.reserve(list.size());
  std::vector<bool> taken(list.size(), false);
  for (const JsonValue& e : order) {
    const auto* s = e.if_string();
    if (s == nullptr) continue;
    char folded[36];
    const auto it = index->first.find(plan_id_normalised_view(*s, folded));
    // Keyed ids are distinct: a repeated id finds the item already taken.
    if (it == index->first.end() || taken[it->second.position]) continue;
    taken[it->second.position] = true;
    places.push_back(it->second.position);
  }
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!taken[i]) places.push_back(i);
  JsonArray out(list.get_allocator());
  out.reserve(list.size());
  for (std::size_t i : places) out.push_back(std::move(list[i]));
  list = std::move(out);
}

// The containers a value opens at its deepest (0 for a scalar). Walks
// without recursion.
std::size_t nesting_of(const JsonValue& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const JsonValue*, std::size_t>> stack = {{&value, 1}};
  while (!stack.empty()) {
    const auto [v, level] = stack.back();
    stack.pop_back();
    if (const JsonArray* list = v->if_array()) {
      deepest = std::max(deepest, level);
      for (const JsonValue& e : *list)
        if (e.is_array() || e.is_object()) stack.emplace_back(&e, level + 1);
    } else if (const JsonObject* object = v->if_object()) {
      deepest = std::max(deepest, level);
      for (const json::JsonMember& m : *object)
        if (m.value.is_array() || m.value.is_object()) stack.emplace_back(&m.value, level + 1);
    }
  }
  return deepest;
}

// Applies changes to one plan. Item references in long lists are resolved
// through an index of first positions, kept from change to change while the
// list stays as it was: the diff sends many changes into the same long list.
// The shot index is kept the same way, until a change may have moved, added,
// removed or renamed a sequence or a shot.
class Applier {
 public:
  // max_nesting 0: any depth.
  Applier(bool indexed, std::size_t max_nesting) : indexed_(indexed), max_nesting_(max_nesting) {}

  // Whether a change would have put a value deeper than max_nesting
  // containers (the value was then left out).
  bool too_deep() const noexcept { return too_deep_; }

  // Walks down the path one element at a time (a loop, not a recursion:
  // earlier changes may have made the plan deeper than any stack).
  void apply(JsonValue& root, std::span<const std::string> path,
             const std::optional<JsonValue>& value) {
    // A value put at the end of the path sits inside path.size() containers.
    blocked_ = max_nesting_ != 0 && value && (value->is_array() || value->is_object()) &&
               path.size() + nesting_of(*value) > max_nesting_;
    if (path.empty()) {
      if (refuse_placing()) return;
      forget_all();
      root = value ? *value : JsonValue();
      return;
    }
    JsonValue* node = &root;
    while (node != nullptr) {
      JsonValue* next = nullptr;
      if (JsonArray* list = node->if_array()) {
        next = apply_array(*list, path, value);
      } else if (JsonObject* object = node->if_object()) {
        next = apply_object(*object, path, value);
      }
      node = next;
      path = path.subspan(1);
    }
  }

  // Whether path (at least four elements, "sequences", an item reference,
  // "shots", an item reference) reaches a shot the way apply walks it.
  bool reaches_shot(JsonValue& root, std::span<const std::string> path) {
    JsonObject* object = root.if_object();
    JsonValue* sequences = object ? json::json_object_get(*object, path[0]) : nullptr;
    JsonArray* list = sequences ? sequences->if_array() : nullptr;
    if (list == nullptr) return false;
    const auto sequence = find_item(list, path[1]);
    if (sequence == list->end()) return false;
    JsonValue* shots = json::json_object_get(sequence->as_object(), path[2]);
    JsonArray* shot_list = shots ? shots->if_array() : nullptr;
    return shot_list != nullptr && find_item(shot_list, path[3]) != shot_list->end();
  }

  // The shot index of the plan as it is now.
  const PlanShotIndex& shot_index(const JsonValue& root) {
    if (!shots_) shots_ = plan_shot_index(root);
    return *shots_;
  }

 private:
  JsonArray::iterator find_item(JsonArray* list, std::string_view reference) {
    return find_item(*list, plan_id_normalise(reference.substr(kItemRefPrefix.size())));
  }

  // True when the value must not be placed; remembers why.
  bool refuse_placing() {
    if (blocked_) too_deep_ = true;
    return blocked_;
  }

  // Lists shorter than this are searched from the start each time.
  static constexpr std::size_t kIndexedItems = 32;

  struct ListIndex {
    const JsonValue* data = nullptr;  // the list's storage when indexed
    std::size_t size = 0;
    std::unordered_map<std::string, std::size_t, json::StringHash, std::equal_to<>> first;
  };

  static bool item_matches(const JsonValue& item, std::string_view normalised) {
    const JsonObject* o = item.if_object();
    if (o == nullptr || o->empty()) return false;
    const auto* id = plan_item_id(item);
    return id != nullptr && plan_id_matches(*id, normalised);
  }

  // The first item that is an object with at least one member whose first
  // "id" is a text matching the normalised id.
  JsonArray::iterator find_item(JsonArray& list, std::string_view normalised) {
    if (!indexed_ || list.size() < kIndexedItems) {
      for (auto it = list.begin(); it != list.end(); ++it)
        if (item_matches(*it, normalised)) return it;
      return list.end();
    }
    ListIndex& index = indexes_[&list];
    if (index.data != list.data() || index.size != list.size()) {
      index.first.clear();
      index.first.reserve(list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        const JsonObject* o = list[i].if_object();
        if (o == nullptr || o->empty()) continue;
        if (const auto* id = plan_item_id(list[i])) index.first.emplace(plan_id_normalise(*id), i);
      }
      index.data = list.data();
      index.size = list.size();
    }
    const auto hit = index.first.find(normalised);
    if (hit == index.first.end()) return list.end();
    return list.begin() + static_cast<std::ptrdiff_t>(hit->second);
  }

  void forget_all() {
    indexes_.clear();
    shots_.reset();
  }

  // The index entry of a list that was current before its last change.
  ListIndex* current_index(const JsonArray& list, std::size_t size_before) {
    auto it = indexes_.find(&list);
    if (it == indexes_.end()) return nullptr;
    if (it->second.size != size_before) {
      indexes_.erase(it);
      return nullptr;
    }
    return &it->second;
  }

  // An item appended under the normalised id k (which no item had).
  void after_append(const JsonArray& list, std::string_view k) {
    shots_.reset();
    ListIndex* index = current_index(list, list.size() - 1);
    if (index == nullptr) return;
    index->first.emplace(std::string(k), list.size() - 1);
    index->data = list.data();
    index->size = list.size();
  }

  // The item at `at`, found as the first one under k, erased.
  void after_erase(const JsonArray& list, std::size_t at, std::string_view k) {
    shots_.reset();
    ListIndex* index = current_index(list, list.size() + 1);
    if (index == nullptr) return;
    const auto hit = index->first.find(k);
    if (hit == index->first.end() || hit->second != at) {
      indexes_.erase(&list);
      return;
    }
    index->first.erase(hit);
    for (auto& [id, position] : index->first)
      if (position > at) --position;
    // A later item with the same id is now the first one.
    for (std::size_t i = at; i < list.size(); ++i) {
      if (item_matches(list[i], k)) {
        index->first.emplace(std::string(k), i);
        break;
      }
    }
    index->data = list.data();
    index->size = list.size();
  }

  // Drops the indexes of the lists inside a value about to be replaced: its
  // place may hold another list afterwards.
  void forget_within(const JsonValue& old) {
    if (!(old.is_array() || old.is_object())) return;
    shots_.reset();
    if (indexes_.empty()) return;
    std::vector<const JsonValue*> stack = {&old};
    while (!stack.empty()) {
      const JsonValue* v = stack.back();
      stack.pop_back();
      if (const JsonArray* list = v->if_array()) {
        indexes_.erase(list);
        for (const JsonValue& e : *list)
          if (e.is_array() || e.is_object()) stack.push_back(&e);
      } else if (const JsonObject* object = v->if_object()) {
        for (const json::JsonMember& m : *object)
          if (m.value.is_array() || m.value.is_object()) stack.push_back(&m.value);
      }
    }
  }

  // Each applies the first path element to its node; the node to go on with
  // when the path goes further and reaches one, else nullptr.
  JsonValue* apply_array(JsonArray& list, std::span<const std::string> path,
                         const std::optional<JsonValue>& value) {
    const std::string& e = path.front();
    if (e.empty()) return nullptr;
    if (e == kOrderMarker) {
      if (path.size() == 1 && value && value->is_array()) {
        forget_all();
        reorder(list, value->as_array());
      }
      return nullptr;
    }
    if (!starts_with_ref(e)) return nullptr;
    const std::string k = plan_id_normalise(std::string_view(e).substr(kItemRefPrefix.size()));
    auto it = find_item(list, k);
    if (it != list.end()) {
      if (path.size() > 1) {
        // A new or removed "id" moves the item in the index.
        if (path.size() == 2 && path[1] == "id") {
          indexes_.erase(&list);
          shots_.reset();
        }
        return &*it;
      } else if (value) {
        if (refuse_placing()) return nullptr;
        forget_within(*it);
        indexes_.erase(&list);
        shots_.reset();
        *it = *value;
      } else {
        forget_within(*it);
        const std::size_t at = static_cast<std::size_t>(it - list.begin());
        list.erase(it);
        after_erase(list, at, k);
      }
      return nullptr;
    }
    if (path.size() == 1 && value && value->is_object() && !value->as_object().empty()) {
      const auto* id = plan_item_id(*value);
      if (id != nullptr && plan_id_matches(*id, k)) {
        if (refuse_placing()) return nullptr;
        list.push_back(*value);
        after_append(list, k);
      }
    }
    return nullptr;
  }

  JsonValue* apply_object(JsonObject& object, std::span<const std::string> path,
                          const std::optional<JsonValue>& value) {
    const std::string& e = path.front();
    if (path.size() == 1) {
      JsonValue* member = json::json_object_get(object, e);
      if (value) {
        if (refuse_placing()) return nullptr;
        if (member != nullptr) {
          forget_within(*member);
          // A sequence or a shot may have been renamed, or a list of them set.
          if (e == "id" || value->is_array() || value->is_object()) shots_.reset();
          *member = *value;
        } else {
          forget_all();
          object.push_back(json::JsonMember{e, *value});
        }
      } else if (member != nullptr) {
        forget_all();
        for (auto it = object.begin(); it != object.end(); ++it) {
          if (it->key == e) {
            object.erase(it);
            break;
          }
        }
      }
      return nullptr;
    }
    return json::json_object_get(object, e);
  }

  bool indexed_;
  std::size_t max_nesting_;
  bool blocked_ = false;    // the current change's value would be too deep
  bool too_deep_ = false;   // some change's was
  std::unordered_map<const JsonArray*, ListIndex> indexes_;
  std::optional<PlanShotIndex> shots_;  // absent: to be rebuilt
};

// The path of the first shot snapshot, in document order, and the snapshot
// (inside the plan).
struct Snapshot {
  Path path;
  const JsonValue* value = nullptr;
};

std::optional<Snapshot> locate_snapshot(const JsonValue& plan) {
  const JsonObject* root = plan.if_object();
  const JsonValue* sequences = root ? json::json_object_get(*root, kSequencesMember) : nullptr;
  const JsonArray* list = sequences ? sequences->if_array() : nullptr;
  if (list == nullptr) return std::nullopt;
  for (const JsonValue& sequence : *list) {
    const auto* sequence_id = plan_item_id(sequence);
    if (sequence_id == nullptr) continue;
    const JsonValue* shots = json::json_object_get(sequence.as_object(), kShots);
    const JsonArray* shot_list = shots ? shots->if_array() : nullptr;
    if (shot_list == nullptr) continue;
    for (const JsonValue& shot : *shot_list) {
      const auto* shot_id = plan_item_id(shot);
      if (shot_id == nullptr) continue;
      const JsonValue* snapshot = json::json_object_get(shot.as_object(), kSnapshot);
      if (snapshot == nullptr) continue;
      return Snapshot{{std::string(kSequencesMember), plan_item_ref(*sequence_id),
                       std::string(kShots), plan_item_ref(*shot_id), std::string(kSnapshot)},
                      snapshot};
    }
  }
  return std::nullopt;
}

// A move marker: exactly the four elements (a value is ignored). Any other
// change through a "#moveShot" element is an ordinary change: it addresses
// that member of a "sequences" object, or nothing.
bool is_move(const PlanChange& c) {
  return c.path.size() == 4 && c.path[0] == kSequencesMember && c.path[1] == kMoveShotMarker;
}

void apply_move(Applier& applier, JsonValue& plan, const PlanChange& c) {
  const std::string& s = c.path[2];
  const std::string& t = c.path[3];
  std::string current;
  JsonValue shot;
  {
    const PlanShotIndex& index = applier.shot_index(plan);
    const auto it = index.find(std::string_view(s));
    if (it == index.end() || *it->second.sequence_id == t) return;
    // The target: the first sequence whose raw id is t, holding a shot list.
    // A target without one keeps the shot where it is.
    const JsonArray& sequences =
        json::json_object_get(plan.as_object(), kSequencesMember)->as_array();
    const JsonValue* target = nullptr;
    for (const JsonValue& sequence : sequences) {
      const auto* id = plan_item_id(sequence);
      if (id != nullptr && *id == t) {
        target = &sequence;
        break;
      }
    }
    if (target == nullptr) return;
    const JsonValue* shots = json::json_object_get(target->as_object(), kShots);
    if (shots == nullptr || !shots->is_array()) return;
    current = *it->second.sequence_id;
    shot = *it->second.shot;
  }
  const std::string shot_ref = plan_item_ref(s);
  const Path from = {std::string(kSequencesMember), plan_item_ref(current), std::string(kShots),
                     shot_ref};
  const Path to = {std::string(kSequencesMember), plan_item_ref(t), std::string(kShots), shot_ref};
  applier.apply(plan, from, std::nullopt);
  applier.apply(plan, to, std::optional<JsonValue>(std::move(shot)));
}

// An edit inside a shot that the named sequence does not hold (any more) is
// sent to the sequence that holds the shot now.
void redirect_into_shot(Applier& applier, JsonValue& plan, Path& path) {
  if (path.size() < 5 || path[0] != kSequencesMember || !starts_with_ref(path[1]) ||
      path[2] != kShots || !starts_with_ref(path[3]))
    return;
  if (applier.reaches_shot(plan, path)) return;
  const PlanShotIndex& index = applier.shot_index(plan);
  const auto it = index.find(std::string_view(path[3]).substr(kItemRefPrefix.size()));
  if (it != index.end()) path[1] = plan_item_ref(*it->second.sequence_id);
}

}  // namespace

void plan_path_apply(JsonValue& node, std::span<const std::string> path,
                     const std::optional<JsonValue>& value) {
  Applier(false, 0).apply(node, path, value);
}

bool plan_changes_apply(JsonValue& plan, const PlanChangeList& changes) {
  const bool snapshot_before = locate_snapshot(plan).has_value();
  Applier applier(true, json::kJsonMaxDepth);
  for (const PlanChange& c : changes) {
    if (is_move(c)) {
      apply_move(applier, plan, c);
      continue;
    }
    Path path = c.path;
    redirect_into_shot(applier, plan, path);
    applier.apply(plan, path, c.value);
    if (applier.too_deep()) return false;
  }

  auto snapshot = locate_snapshot(plan);
  if (!snapshot) return true;
  if (!snapshot_before) {
    const JsonValue* design = json::json_object_get(plan.as_object(), kDesign);
    if (design != nullptr && !design->is_null()) {
      std::optional<JsonValue> copy(*design);
      applier.apply(plan, snapshot->path, copy);
    }
  } else {
    bool touches_sequences = false;
    for (const PlanChange& c : changes)
      if (!c.path.empty() && c.path[0] == kSequencesMember) touches_sequences = true;
    if (!touches_sequences) {
      for (const PlanChange& c : changes) {
        if (c.path.empty() || c.path[0] != kDesign) continue;
        if (c.path.size() == 1 && (!c.value || c.value->is_null())) continue;
        Path path = snapshot->path;
        path.insert(path.end(), c.path.begin() + 1, c.path.end());
        applier.apply(plan, path, c.value);
      }
    }
  }
  if (auto again = locate_snapshot(plan)) {
    std::optional<JsonValue> copy(*again->value);
    applier.apply(plan, Path{std::string(kDesign)}, copy);
  }
  return !applier.too_deep();
}

}  // namespace vntcore::lan_plan
