// Writing a show back: the members the application did not know and the link
// groups set aside at reading go back where they were; what the application
// wrote itself always wins.
#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "parallel/parallel.hpp"
#include "show/show.hpp"

namespace vntcore::show {
namespace {

using json::JsonArray;
using json::JsonMember;
using json::JsonObject;
using json::JsonValue;

VntCoreError parse_failure(json::JsonError e) noexcept {
  return e.kind == json::JsonErrorKind::TooDeep ? VntCoreError::ShowDepth : VntCoreError::ShowJson;
}

const JsonValue* member_of(const JsonValue* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  return json::json_object_get(object->as_object(), key);
}

// The final places of items inserted one after the other into a list of
// `base` items, the k-th at at[k] (at most the list's size at that moment):
// the same places as repeated insertion, found in one pass when every item
// goes after the one before (the order the reader writes), else from the
// last insertion back, each taking the at[k]-th place not taken yet.
std::vector<std::size_t> insertion_places(const std::vector<std::size_t>& at, std::size_t base) {
  std::vector<std::size_t> place(at);
  bool ascending = true;
  for (std::size_t k = 1; k < at.size() && ascending; ++k) ascending = at[k] > at[k - 1];
  if (ascending) return place;
  // Fenwick tree of free places, all free at first.
  const std::size_t n = base + at.size();
  std::vector<std::size_t> tree(n + 1, 0);
  for (std::size_t i = 1; i <= n; ++i) {
    tree[i] += 1;
    if (const std::size_t up = i + (i & (~i + 1)); up <= n) tree[up] += tree[i];
  }
  std::size_t top = 1;
  while (top * 2 <= n) top *= 2;
  for (std::size_t k = at.size(); k-- > 0;) {
    // The smallest place with at[k] + 1 free places up to it.
    std::size_t pos = 0;
    std::size_t rest = at[k] + 1;
    for (std::size_t step = top; step != 0; step /= 2) {
      if (pos + step <= n && tree[pos + step] < rest) {
        pos += step;
        rest -= tree[pos];
      }
    }
    place[k] = pos;  // 0-based: the place is pos + 1 in the tree
    for (std::size_t i = pos + 1; i <= n; i += i & (~i + 1)) tree[i] -= 1;
  }
  return place;
}

// Puts the set-aside link groups back into target's `fixtureLinkGroups`: each
// at its recorded index as if inserted in turn (an index past the end goes
// last, a negative one first), all in one merge.
void restore_link_groups(JsonObject& target, const JsonValue* lossy) {
  if (lossy == nullptr || !lossy->is_object()) return;
  if (const JsonValue* pairs = member_of(lossy, "fixtureLinkGroups");
      pairs != nullptr && pairs->is_array()) {
    JsonValue* groups = json::json_object_get(target, "fixtureLinkGroups");
    if (groups == nullptr || !groups->is_array()) {
      json::json_object_insert(target, "fixtureLinkGroups", JsonValue(JsonArray{}));
      groups = json::json_object_get(target, "fixtureLinkGroups");
    }
    JsonArray& list = groups->as_array();
    std::vector<const JsonValue*> inserted;
    std::vector<std::size_t> at;
    for (const JsonValue& pair : pairs->as_array()) {
      const JsonArray* p = pair.if_array();
      if (p == nullptr || p->size() != 2 || !(*p)[0].is_number() || !(*p)[0].as_number().is_i64())
        continue;
      const std::int64_t index = (*p)[0].as_number().i64();
      const std::size_t size = list.size() + inserted.size();
      at.push_back(index <= 0 ? 0
                              : std::min(static_cast<std::size_t>(static_cast<std::uint64_t>(index)),
                                         size));
      inserted.push_back(&(*p)[1]);
    }
    if (!inserted.empty()) {
      const std::vector<std::size_t> place = insertion_places(at, list.size());
      constexpr std::size_t kKept = static_cast<std::size_t>(-1);
      std::vector<std::size_t> slot(list.size() + inserted.size(), kKept);
      for (std::size_t k = 0; k < inserted.size(); ++k) slot[place[k]] = k;
      JsonArray merged(list.get_allocator());
      merged.reserve(slot.size());
      std::size_t next = 0;
      for (const std::size_t k : slot) {
        if (k == kKept) {
          merged.push_back(std::move(list[next++]));
        } else {
          merged.push_back(json::json_value_clone(*inserted[k]));
        }
      }
      list = std::move(merged);
    }
  }
  if (const JsonValue* value = member_of(lossy, "fixtureLinkGroupsValue");
      value != nullptr && !json::json_object_contains(target, "fixtureLinkGroups")) {
    target.push_back({"fixtureLinkGroups", json::json_value_clone(*value)});
  }
}

// Appends each member of from whose name target lacks, taken by `take`.
template <class From, class Take>
void merge_missing(JsonObject& target, From& from, Take take) {
  if (from.empty()) return;
  json::StringSet present;
  for (const JsonMember& m : target) present.insert(m.key);
  for (auto& m : from) {
    if (!present.insert(m.key).second) continue;
    target.push_back({m.key, take(m.value)});
  }
}

// The same with the members of a tree the caller owns and drops afterwards:
// moved instead of copied.
void merge_missing_owned(JsonObject& target, JsonValue* source) {
  if (source == nullptr || !source->is_object()) return;
  merge_missing(target, source->as_object(), [](JsonValue& v) { return std::move(v); });
}

// Names whose arrival from what was set aside could change the document's
// shape or the target of the link groups.
bool shapes_document(std::string_view key) noexcept {
  static constexpr std::string_view kKeys[] = {
      "show",
      "id",
      "name",
      "version",
      "patches",
      "levels",
      "scenes",
      "masterLevel",
      "fixtures",
      "corvalisWriterSchema",
      "fixtureLinkGroups",
  };
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

// For a document whose root is the target of what was set aside (not a
// project), and to which the set-aside root members add no name that
// shapes it: the link groups put back, then the canonical order of the root
// members and the added ones together, the added ones left where they are
// read. Nothing otherwise (the caller then merges the trees).
std::optional<std::vector<const JsonMember*>> merged_order(JsonObject& root, JsonValue& aside) {
  if (show_document_shape(root) == ShowDocumentShape::Project) return std::nullopt;
  std::vector<const JsonMember*> added;
  const JsonValue* from = json::json_object_get(aside.as_object(), "root");
  if (from != nullptr && from->is_object() && !from->as_object().empty()) {
    json::StringSet present;
    for (const JsonMember& m : root) present.insert(m.key);
    for (const JsonMember& m : from->as_object()) {
      if (!present.insert(m.key).second) continue;
      if (shapes_document(m.key)) return std::nullopt;
      added.push_back(&m);
    }
  }
  restore_link_groups(root, member_of(&aside, "lossy"));
  std::vector<const JsonMember*> order = json::json_object_canonical_order(root);
  if (added.empty()) return order;
  // The added members in canonical order: the order of their object, kept
  // to them.
  const std::unordered_set<const JsonMember*> wanted(added.begin(), added.end());
  std::vector<const JsonMember*> extra;
  extra.reserve(added.size());
  for (const JsonMember* m : json::json_object_canonical_order(from->as_object()))
    if (wanted.contains(m)) extra.push_back(m);
  std::vector<const JsonMember*> merged(order.size() + extra.size());
  std::merge(order.begin(), order.end(), extra.begin(), extra.end(), merged.begin(),
             [](const JsonMember* a, const JsonMember* b) {
               return json::json_key_cmp(a->key, b->key) < 0;
             });
  return merged;
}

}  // namespace

void show_merge_missing_members(JsonObject& target, const JsonValue* source) {
  if (source == nullptr || !source->is_object()) return;
  merge_missing(target, source->as_object(),
                [](const JsonValue& v) { return json::json_value_clone(v); });
}

Result<Bytes> show_write_document(ByteView document_json, ByteView preserved,
                                  std::optional<bool> parallel) {
  const json::JsonParseMode mode = !parallel   ? json::JsonParseMode::Auto
                                   : *parallel ? json::JsonParseMode::Parallel
                                               : json::JsonParseMode::Sequential;
  static constexpr std::uint8_t kEmptyObject[] = {'{', '}'};
  const ByteView kept_text = preserved.empty() ? ByteView(kEmptyObject) : preserved;
  // A document read on the pool is read there beside what was set aside.
  std::optional<json::JsonResult<JsonValue>> parsed;
  std::optional<json::JsonResult<JsonValue>> kept;
  const bool read_parallel =
      mode == json::JsonParseMode::Parallel ||
      (mode == json::JsonParseMode::Auto && document_json.size() >= json::kJsonParallelParseBytes);
  if (read_parallel) {
    parallel::pool_join([&] { parsed.emplace(json::json_parse_parallel(document_json, mode)); },
                        [&] { kept.emplace(json::json_parse_parallel(kept_text, mode)); });
  } else {
    parsed.emplace(json::json_parse_parallel(document_json, mode));
  }
  if (!*parsed) return parse_failure(parsed->error());
  JsonObject* root = parsed->value().if_object();
  if (root == nullptr) return VntCoreError::ShowNotObject;
  if (!kept) kept.emplace(json::json_parse(kept_text));
  if (!*kept || !kept->value().is_object()) return VntCoreError::ShowJson;
  JsonValue& aside = kept->value();

  const bool write_parallel =
      parallel ? *parallel : document_json.size() >= kShowParallelWriteBytes;
  Bytes out;
  out.reserve(document_json.size() + preserved.size() + 64);
  if (const auto order = merged_order(*root, aside)) {
    json::json_write_ordered_members_parallel(out, *order, true, write_parallel);
    return out;
  }

  merge_missing_owned(*root, json::json_object_get(aside.as_object(), "root"));
  JsonObject* target = root;
  if (show_document_shape(*root) == ShowDocumentShape::Project) {
    JsonValue* show = json::json_object_get(*root, "show");
    target = show != nullptr ? show->if_object() : nullptr;
    if (target != nullptr)
      merge_missing_owned(*target, json::json_object_get(aside.as_object(), "show"));
  }
  if (target != nullptr) restore_link_groups(*target, member_of(&aside, "lossy"));
  json::json_write_object_parallel(out, *root, true, write_parallel);
  return out;
}

}  // namespace vntcore::show
