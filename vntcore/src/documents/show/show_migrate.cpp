// Migration of documents written by older writers: missing members added,
// a retired member removed, display orders cleaned and fixture lineages
// repaired so that every patched fixture has exactly one lineage.
#include <algorithm>

#include "show/show.hpp"

namespace vntcore::show {
namespace {

using json::JsonArray;
using json::JsonMember;
using json::JsonObject;
using json::JsonValue;

// Generated lineage ids are this prefix followed by the hex of the patch id. The tests hold their
// own copy of the text, so a change here must be made there too.
constexpr std::string_view kLegacyLineagePrefix = "fixture-lineage-legacy-v1-";

// Erases at most one member, so a later duplicate of the same key would stay. The result lets a
// caller report a change only when something was removed; pointers into the object should be taken
// as invalid afterwards.
bool remove_first(JsonObject& object, std::string_view key) {
  const auto it =
      std::find_if(object.begin(), object.end(), [&](const JsonMember& m) { return m.key == key; });
  if (it == object.end()) return false;
  object.erase(it);
  return true;
}

// A creation counter that is missing, null or a signed integer of 0 or below
// becomes 1.
void fix_creation_number(JsonObject& show, std::string_view key,
                         std::vector<std::string>& changes) {
  const JsonValue* v = json::json_object_get(show, key);
  // The i64 test runs before the comparison, so other kinds are left alone: -5 and null become 1,
  // while 0.5, -0.5 and the text "0" stay as they are.
  const bool fix = v == nullptr || v->is_null() ||
                   (v->is_number() && v->as_number().is_i64() && v->as_number().i64() <= 0);
  if (!fix) return;
  json::json_object_insert(show, key, JsonValue::from_i64(1));
  changes.emplace_back(key);
}

// A display order keeps its first occurrence of each non-empty text; any
// other content removes the member.
void clean_order(JsonObject& show, std::string_view key, std::vector<std::string>& changes) {
  JsonValue* v = json::json_object_get(show, key);
  if (v == nullptr) return;
  const JsonArray* list = v->if_array();
  // An empty array passes all_of and so is kept; it then leaves at the size comparison without a
  // change.
  if (list == nullptr ||
      !std::all_of(list->begin(), list->end(), [](const JsonValue& e) { return e.is_string(); })) {
    // Both v and list point into the member erased here, so the function must return without
    // touching them again.
    remove_first(show, key);
    changes.emplace_back(key);
    return;
  }
  json::StringSet seen;
  JsonArray cleaned;
  for (const JsonValue& e : *list) {
    const auto& s = e.as_string();
    // The empty text is rejected before it reaches the set, and insert reports false for a repeat.
    // ["a","","b","a"] therefore becomes ["a","b"].
    if (s.empty() || !seen.insert(s).second) continue;
    cleaned.emplace_back(s);
  }
  // Filtering only drops elements, so equal sizes mean equal content and no change is reported.
  if (cleaned.size() == list->size()) return;
  *v = JsonValue(std::move(cleaned));
  changes.emplace_back(key);
}

// Code point order makes the result independent of the stored order; "10" comes before "2".
std::vector<std::string> sorted_names(const JsonObject& object) {
  std::vector<std::string> names;
  names.reserve(object.size());
  for (const JsonMember& m : object) names.push_back(m.key);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return json::string_codepoint_cmp(a, b) < 0;
  });
  return names;
}

// Repairs the lineages against the patches; false when the document's
// patches or lineages are of a form the repair does not touch.
void repair_lineages(JsonObject& show, std::vector<std::string>& changes) {
  // Missing or null patches leave this list empty, and the repair then goes on and strips the
  // engine ids from the lineages.
  std::vector<std::string> patch_ids;
  if (const JsonValue* patches = json::json_object_get(show, "patches");
      patches != nullptr && !patches->is_null()) {
    if (!patches->is_object()) return;
    patch_ids = sorted_names(patches->as_object());
  }
  // This pointer into show is read again in the final comparison, so show must not be modified
  // before then. Edits go to a clone, which also means an early return leaves the document as it
  // was.
  const JsonValue* current = json::json_object_get(show, "fixtureLineages");
  JsonObject working;
  if (current != nullptr && !current->is_null()) {
    if (!current->is_object()) return;
    working = json::json_object_clone(current->as_object());
  }
  // Checking the lineages up front lets the claiming pass call as_object without a test of its
  // own.
  for (const JsonMember& lineage : working) {
    const json::JsonObject* o = lineage.value.if_object();
    if (o == nullptr) return;
    const JsonValue* engine = json::json_object_get(*o, "currentEngineID");
    if (engine != nullptr && !engine->is_null() && !engine->is_string()) return;
  }

  json::StringSet patches;
  for (const std::string& id : patch_ids) patches.insert(id);
  json::StringSet claimed;
  // Indices are sorted instead of the members, so the stored order survives while the smallest key
  // claims first. With "b" and "a" both naming patch "p", "a" keeps it.
  std::vector<std::size_t> order(working.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return json::string_codepoint_cmp(working[a].key, working[b].key) < 0;
  });
  for (std::size_t i : order) {
    JsonObject& lineage = working[i].value.as_object();
    const JsonValue* engine = json::json_object_get(lineage, "currentEngineID");
    // The insert must come last: it records a claim only for an existing patch, and its false
    // result marks a patch already claimed by an earlier lineage.
    const bool keeps = engine != nullptr && engine->is_string() &&
                       patches.contains(engine->as_string()) &&
                       claimed.insert(engine->as_string()).second;
    // A null engine id is removed as well. The lineage itself stays, with its other members.
    if (!keeps) remove_first(lineage, "currentEngineID");
  }

  // Lineages that lost their engine id still occupy their names, so they are collected here too.
  json::StringSet ids;
  for (const JsonMember& m : working) ids.insert(m.key);
  for (const std::string& patch : patch_ids) {
    if (claimed.contains(patch)) continue;
    const std::string base = show_legacy_lineage_id(patch);
    std::string id = base;
    // Suffixes start at 2: with the base id and its "-2" form both taken, the new lineage gets
    // "-3".
    for (std::uint64_t n = 2; ids.contains(id); ++n) id = base + "-" + std::to_string(n);
    ids.insert(id);
    JsonObject lineage;
    lineage.push_back({"currentEngineID", JsonValue(patch)});
    working.push_back({std::move(id), JsonValue(std::move(lineage))});
    claimed.insert(patch);
  }

  JsonValue repaired(std::move(working));
  // A null or missing member differs from even an empty repaired object, so it is written as {}
  // and reported.
  if (current != nullptr && json::json_value_eq(*current, repaired)) return;
  json::json_object_insert(show, "fixtureLineages", std::move(repaired));
  changes.emplace_back("fixtureLineages");
}

}  // namespace

// Writes two lowercase hex digits per byte, high half first, so different patch ids give different
// lineage ids: "10" becomes the prefix and "3130". The cast to unsigned char keeps bytes from 0x80
// up from turning into negative table indices.
std::string show_legacy_lineage_id(std::string_view patch_id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(kLegacyLineagePrefix);
  id.reserve(id.size() + 2 * patch_id.size());
  for (char c : patch_id) {
    const auto b = static_cast<unsigned char>(c);
    id += kHex[b >> 4];
    id += kHex[b & 0x0F];
  }
  return id;
}

// Edits root in place and returns the names of the changed members in the order the steps ran.
// That order also decides where missing members are appended, so moving a step changes both the
// list and the written document.
std::vector<std::string> show_migrate_legacy(JsonObject& root) {
  std::vector<std::string> changes;
  JsonObject* show = nullptr;
  // The shape is decided before any edit. A project whose show is missing or not an object leaves
  // the pointer null, as does an unknown shape, and nothing is changed.
  switch (show_document_shape(root)) {
    case ShowDocumentShape::Show: show = &root; break;
    case ShowDocumentShape::Project:
      if (JsonValue* inner = json::json_object_get(root, "show"); inner != nullptr)
        show = inner->if_object();
      break;
    case ShowDocumentShape::Unknown: break;
  }
  if (show == nullptr) return changes;

  if (!json::json_object_contains(*show, "version")) {
    show->push_back({"version", JsonValue::from_i64(1)});
    changes.emplace_back("version");
  }
  if (remove_first(*show, "cueStack")) changes.emplace_back("cueStack");
  fix_creation_number(*show, "nextRecordedTimelineCreationNumber", changes);
  fix_creation_number(*show, "nextSavedSequenceCreationNumber", changes);
  clean_order(*show, "cellsGridOrder", changes);
  clean_order(*show, "sourceDisplayOrder", changes);
  repair_lineages(*show, changes);
  return changes;
}

}  // namespace vntcore::show
