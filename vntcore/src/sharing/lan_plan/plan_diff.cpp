// The diff of two design plans: a walk of both plans together, then the
// recognition of shots that moved between sequences.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "lan_plan/lan_plan.hpp"

namespace vntcore::lan_plan {

namespace {

using Path = std::vector<std::string>;

// Builds the list of changes that turns one plan into another. Differ walks both values together
// and keeps the path to the current place in one shared prefix, which every step pushes to and
// pops again, and each difference is appended with a copy of that prefix. Objects are compared by
// name and keyed lists by id; anything else that differs is replaced whole. Afterwards a shot
// removed from one sequence and inserted in another is rewritten as a single move, with its
// remaining edits at the new place. Names and ids are sorted where their order could vary, so
// equal inputs give equal output.
constexpr std::string_view kModifiedAt = "modifiedAt";

// First member of each name; the reader and the applier never make two.
using MemberMap =
    std::unordered_map<std::string_view, const JsonValue*, json::StringHash, std::equal_to<>>;

// Objects up to this size are searched linearly.
constexpr std::size_t kLinearMembers = 16;

const JsonValue* find_member(const JsonObject& o, const MemberMap* map, std::string_view key) {
  if (map == nullptr) return json::json_object_get(o, key);
  auto it = map->find(key);
  return it == map->end() ? nullptr : it->second;
}

void fill_map(MemberMap& map, const JsonObject& o) {
  map.reserve(o.size());
  for (const json::JsonMember& m : o) map.emplace(m.key, &m.value);
}

class Differ {
 public:
  explicit Differ(PlanChangeList& out) : out_(out) {}

  // Appends the changes that turn a into b under the current prefix.
  void diff(const JsonValue& a, const JsonValue& b) {
    // Prunes equal subtrees. Values that differ only in "modifiedAt" are not equal here; they are
    // walked further and end up emitting nothing.
    if (plan_value_equal(a, b)) return;
    if (a.is_object() && b.is_object()) {
      diff_objects(a.as_object(), b.as_object());
      return;
    }
    if (a.is_array() && b.is_array()) {
      // Both lists must be keyed. If either has a duplicate or missing id, the whole list is
      // replaced by the emit below.
      auto ia = plan_folded_index(a.as_array());
      if (ia) {
        auto ib = plan_folded_index(b.as_array());
        if (ib) {
          diff_keyed(a.as_array(), *ia, b.as_array(), *ib);
          return;
        }
      }
    }
    emit(b);
  }

  // Lets a caller start below the root. A prefix that is not empty also switches off the root rule
  // for "advancedShow" and "timeline".
  Path& prefix() { return prefix_; }

 private:
  void emit(const JsonValue& value) { out_.push_back(PlanChange{prefix_, value}); }
  void emit_removal() { out_.push_back(PlanChange{prefix_, std::nullopt}); }

  void diff_objects(const JsonObject& a, const JsonObject& b) {
    std::vector<std::string_view> names;
    names.reserve(a.size() + b.size());
    for (const json::JsonMember& m : a) names.push_back(m.key);
    for (const json::JsonMember& m : b) names.push_back(m.key);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    MemberMap map_a, map_b;
    const bool hashed = a.size() > kLinearMembers || b.size() > kLinearMembers;
    if (hashed) {
      fill_map(map_a, a);
      fill_map(map_b, b);
    }
    // Has to be read before the loop, which pushes names onto the prefix.
    const bool root = prefix_.empty();
    for (std::string_view name : names) {
      if (name == kModifiedAt) continue;
      const JsonValue* x = find_member(a, hashed ? &map_a : nullptr, name);
      const JsonValue* y = find_member(b, hashed ? &map_b : nullptr, name);
      // At the root these two are compared only when both plans have them, so a one-sided one is
      // neither sent nor removed. Deeper down the names have no special meaning.
      if (root && (name == "advancedShow" || name == "timeline") && !(x && y)) continue;
      prefix_.emplace_back(name);
      if (x && !y) {
        emit_removal();
      } else if (!x && y) {
        emit(*y);
      } else {
        // Both pointers are set here, since every name came from at least one of the two objects.
        diff(*x, *y);
      }
      prefix_.pop_back();
    }
  }

  void diff_keyed(const JsonArray& a, const PlanFoldedIndex& ia, const JsonArray& b,
                  const PlanFoldedIndex& ib) {
    std::vector<std::string_view> removed;
    // Matched by folded id but reported by the raw id from a, so the path shows the spelling of
    // the old plan.
    for (const auto& [id, entry] : ia.first)
      if (!ib.first.contains(id)) removed.push_back(*entry.raw_id);
    std::sort(removed.begin(), removed.end());
    for (std::string_view raw : removed) {
      prefix_.push_back(plan_item_ref(raw));
      emit_removal();
      prefix_.pop_back();
    }
    std::vector<const json::JsonString*> order_b;
    order_b.reserve(b.size());
    bool same_order = a.size() == b.size();
    for (std::size_t i = 0; i < b.size(); ++i) {
      const json::JsonString& raw = *plan_item_id(b[i]);
      order_b.push_back(&raw);
      char folded[36];
      auto it = ia.first.find(plan_id_normalised_view(raw, folded));
      if (it != ia.first.end()) {
        if (it->second.position != i) same_order = false;
        // Most items are unchanged: compare before building their path.
        if (plan_value_equal(*it->second.item, b[i])) continue;
      } else {
        same_order = false;
      }
      // Uses the spelling from b. A UUID that changed only its letter case is matched as the same
      // item, and its "id" member is then reported as changed under the new spelling.
      prefix_.push_back(plan_item_ref(raw));
      if (it == ia.first.end()) {
        emit(b[i]);
      } else {
        diff(*it->second.item, b[i]);
      }
      prefix_.pop_back();
    }
    // Keyed lists have distinct ids, so equal lengths and every item of b at
    // its place in a means equal id orders.
    if (!same_order) {
      JsonArray ids;
      ids.reserve(order_b.size());
      for (const json::JsonString* raw : order_b) ids.emplace_back(*raw);
      // Follows the item changes and lists every id of b, not only the ones that moved: [a,b,c] to
      // [c,a,b] gives ["c","a","b"].
      prefix_.emplace_back(kOrderMarker);
      emit(JsonValue(std::move(ids)));
      prefix_.pop_back();
    }
  }

  PlanChangeList& out_;
  Path prefix_;
};

bool same_path(const Path& a, const Path& b) { return a == b; }

}  // namespace

PlanChangeList plan_changes_build(const JsonValue& from, const JsonValue& to) {
  PlanChangeList list;
  Differ(list).diff(from, to);

  const PlanShotIndex f = plan_shot_index(from);
  const PlanShotIndex t = plan_shot_index(to);
  std::vector<std::string_view> shot_ids;
  shot_ids.reserve(f.size());
  for (const auto& [id, entry] : f) shot_ids.push_back(id);
  std::sort(shot_ids.begin(), shot_ids.end());

  PlanChangeList moves;
  for (std::string_view s : shot_ids) {
    const auto it = t.find(s);
    if (it == t.end()) continue;
    const PlanShotEntry& fe = f.at(s);
    const PlanShotEntry& te = it->second;
    // Sequence ids are compared as written, without folding.
    if (*fe.sequence_id == *te.sequence_id) continue;
    const std::string shot_ref = plan_item_ref(s);
    const Path p1 = {std::string(kSequencesMember), plan_item_ref(*fe.sequence_id), "shots",
                     shot_ref};
    const Path p2 = {std::string(kSequencesMember), plan_item_ref(*te.sequence_id), "shots",
                     shot_ref};
    bool removal = false, insertion = false;
    // A move needs both halves in the list. If the old sequence was removed as a whole, there is
    // no removal at p1, and the shot stays a plain insertion.
    for (const PlanChange& c : list) {
      if (!c.value && same_path(c.path, p1)) removal = true;
      if (c.value && same_path(c.path, p2)) insertion = true;
    }
    if (!(removal && insertion)) continue;
    // Both halves go before the shots are compared, as the insertion carries the complete shot and
    // would repeat the edits added below.
    std::erase_if(
        list, [&](const PlanChange& c) { return same_path(c.path, p1) || same_path(c.path, p2); });
    // Carries no value, so plan_changes_have_deletion counts a move as a deletion.
    moves.push_back(PlanChange{{std::string(kSequencesMember), std::string(kMoveShotMarker),
                                std::string(s), *te.sequence_id},
                               std::nullopt});
    Differ edits(list);
    edits.prefix() = p2;
    edits.diff(*fe.shot, *te.shot);
  }
  if (moves.empty()) return list;
  // Moves go ahead of all other changes, because the edits and "#order" entries that follow
  // already refer to the shot in its new sequence.
  moves.reserve(moves.size() + list.size());
  for (PlanChange& c : list) moves.push_back(std::move(c));
  return moves;
}

}  // namespace vntcore::lan_plan
