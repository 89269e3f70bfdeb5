// The incoming document merge: the walk down an incoming document and the
// local copy in step, putting back the members the incoming writer did not
// know and reporting the local list items it lost.
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "show/show.hpp"

namespace vntcore::show {
namespace {

using json::JsonArray;
using json::JsonMember;
using json::JsonObject;
using json::JsonValue;
using json::StringSet;

// This name has its own rule under templates ending in "/grip", applied in three places:
// writer_knows, merge_objects and the learning of vocabulary at the end. They need to stay in
// agreement.
constexpr std::string_view kLinkedFixtureId = "linkedFixtureID";

using KeyMap = std::unordered_map<std::string, StringSet, json::StringHash, std::equal_to<>>;

// State shared by one merge. A template names a kind of place and a path names one place: member b
// of the item with id 7 in list a has the template "/a[]/b" and the path ".a[7].b". Knowledge is
// kept by template, reports are made by path.
struct MergeContext {
  std::vector<std::string> restored;
  std::vector<std::string> missing;
  // Templates whose objects are dictionaries, whatever their keys look like.
  StringSet templates;
  KeyMap record_keys;  // template -> member names the incoming records hold there
  // Entries are a template and a member name joined by "|", such as "/a[]|b".
  StringSet vocabulary;
  // Bare member names the writer listed itself; they count at any template.
  StringSet declared;
  std::optional<StringSet> restorable;  // absent: every field may be restored
};

bool contains(const StringSet& set, std::string_view s) {
  return json::string_set_find(set, s) != nullptr;
}

// Matches when the last step is grip: "/a/grip" does, "/a/grip[]" does not.
bool ends_with_grip(std::string_view t) noexcept { return t.size() >= 5 && t.ends_with("/grip"); }

// A lower-case ASCII letter, then letters, digits or underscores. "fooBar" passes; "7", "A1" and
// "a-b" do not, which marks the object holding them as a dictionary.
bool is_field_name(std::string_view k) noexcept {
  if (k.empty() || k[0] < 'a' || k[0] > 'z') return false;
  return std::all_of(k.begin(), k.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Null, [] and {} are empty. False, 0 and an empty string count as content, so they can be
// restored.
bool non_empty(const JsonValue& v) noexcept {
  if (v.is_null()) return false;
  if (const JsonArray* a = v.if_array()) return !a->empty();
  if (const JsonObject* o = v.if_object()) return !o->empty();
  return true;
}

bool has_non_field_key(const JsonObject& o) noexcept {
  return std::any_of(o.begin(), o.end(), [](const JsonMember& m) { return !is_field_name(m.key); });
}

std::string child(std::string_view base, std::string_view step, std::string_view name = {}) {
  std::string out;
  out.reserve(base.size() + step.size() + name.size());
  out.append(base).append(step).append(name);
  return out;
}

// Both passes over the documents. survey_keys has to finish before merge starts, because merge
// asks writer_knows, which reads the record_keys that the survey fills.
class Walk {
 public:
  explicit Walk(MergeContext& ctx) : ctx_(ctx) {}

  // One key that is not a field name, on either side, is enough. With b given, both documents are
  // read the same way at that place even if just one of them shows such a key.
  bool is_dictionary(std::string_view t, const JsonObject& a, const JsonObject* b = nullptr) const {
    if (contains(ctx_.templates, t)) return true;
    return has_non_field_key(a) || (b != nullptr && has_non_field_key(*b));
  }

  // Decides what an absent member means: if the writer knows the name here, it left the member
  // out; if not, it may have lost it. Any one source is enough: its declared list, a record of
  // this template in the incoming document, or the vocabulary.
  bool writer_knows(std::string_view t, std::string_view k) const {
    if (contains(ctx_.declared, k)) return true;
    // A declared list that has opticalRole or rigging is taken to cover this name as well, under
    // grip templates.
    if (k == kLinkedFixtureId && ends_with_grip(t) && !ctx_.declared.empty() &&
        (contains(ctx_.declared, "opticalRole") || contains(ctx_.declared, "rigging")))
      return true;
    if (auto it = ctx_.record_keys.find(t); it != ctx_.record_keys.end() && contains(it->second, k))
      return true;
    std::string entry = child(t, "|", k);
    return contains(ctx_.vocabulary, entry);
  }

  // True if v holds, at any depth, a non-empty member the writer does not know. With a known and x
  // unknown, {"a":1,"x":2} gives true and {"a":1,"x":null} gives false. Scalars and dictionaries
  // end the search with false.
  bool unknown_content(const JsonValue& v, std::string_view t) const {
    if (const JsonArray* a = v.if_array()) {
      if (a->empty()) return false;
      const std::string it = child(t, "[]");
      return std::any_of(a->begin(), a->end(),
                         [&](const JsonValue& e) { return unknown_content(e, it); });
    }
    const JsonObject* o = v.if_object();
    if (o == nullptr || is_dictionary(t, *o)) return false;
    for (const JsonMember& m : *o) {
      // A known member can still hide an unknown one further down, so it is searched; an unknown
      // one counts by itself unless it is a writer key or empty.
      if (writer_knows(t, m.key)) {
        if (unknown_content(m.value, child(t, "/", m.key))) return true;
      } else if (!show_is_writer_key(m.key) && non_empty(m.value)) {
        return true;
      }
    }
    return false;
  }

  // The value with the members the writer does not know removed, so a local item can be compared
  // with what that writer would have sent. Dictionaries are copied whole, as their keys are data
  // rather than fields.
  JsonValue known_projection(const JsonValue& v, std::string_view t) const {
    if (const JsonArray* a = v.if_array()) {
      const std::string it = child(t, "[]");
      JsonArray out;
      out.reserve(a->size());
      for (const JsonValue& e : *a) out.push_back(known_projection(e, it));
      return JsonValue(std::move(out));
    }
    const JsonObject* o = v.if_object();
    if (o == nullptr || is_dictionary(t, *o)) return json::json_value_clone(v);
    JsonObject out;
    for (const JsonMember& m : *o)
      if (writer_knows(t, m.key))
        out.push_back(JsonMember{m.key, known_projection(m.value, child(t, "/", m.key))});
    return JsonValue(std::move(out));
  }

  void survey_keys(const JsonValue& v, std::string_view t) {
    if (const JsonArray* a = v.if_array()) {
      const std::string it = child(t, "[]");
      for (const JsonValue& e : *a) survey_keys(e, it);
      return;
    }
    const JsonObject* o = v.if_object();
    if (o == nullptr) return;
    if (is_dictionary(t, *o)) {
      const std::string ct = child(t, "/*");
      for (const JsonMember& m : *o) survey_keys(m.value, ct);
      return;
    }
    auto it = ctx_.record_keys.find(t);
    if (it == ctx_.record_keys.end())
      it = ctx_.record_keys.emplace(std::string(t), StringSet{}).first;
    for (const JsonMember& m : *o) it->second.insert(m.key);
    // The map may rehash while surveying below: the iterator is not kept.
    for (const JsonMember& m : *o) survey_keys(m.value, child(t, "/", m.key));
  }

  // Changes inc in place and only reads loc. t and p describe the same spot, as template and as
  // path, and are extended together on the way down.
  void merge(JsonValue& inc, const JsonValue& loc, std::string_view t, std::string_view p) {
    if (inc.is_object() && loc.is_object()) {
      merge_objects(inc.as_object(), loc.as_object(), t, p);
    } else if (inc.is_array() && loc.is_array()) {
      merge_lists(inc.as_array(), loc.as_array(), t, p);
    }
    // Otherwise the incoming value wins; scalars are never merged.
  }

 private:
  void merge_objects(JsonObject& inc, const JsonObject& loc, std::string_view t,
                     std::string_view p) {
    // Needs both sides: a dictionary that is empty in one document can still be recognised by its
    // keys in the other.
    const bool dict = is_dictionary(t, inc, &loc);
    const std::string dict_template = dict ? child(t, "/*") : std::string();
    for (const JsonMember& m : loc) {
      const std::string ct = dict ? dict_template : child(t, "/", m.key);
      std::string cp = child(p, ".", m.key);
      if (JsonValue* mine = json::json_object_get(inc, m.key)) {
        merge(*mine, m.value, ct, cp);
        continue;
      }
      // A dictionary entry absent from the incoming side stays absent, because it may have been
      // deleted on purpose. Writer keys describe the writer and are not carried over from the
      // local copy.
      if (dict || show_is_writer_key(m.key)) continue;
      // When a restorable set is given, other names are left out even if the writer does not know
      // them; linkedFixtureID under a grip is the exception.
      if (ctx_.restorable && !contains(*ctx_.restorable, m.key) &&
          !(m.key == kLinkedFixtureId && ends_with_grip(t)))
        continue;
      // Absence of a field the writer knows is read as a removal and respected.
      if (writer_knows(t, m.key) || !non_empty(m.value)) continue;
      inc.push_back(JsonMember{m.key, json::json_value_clone(m.value)});
      ctx_.restored.push_back(std::move(cp));
    }
  }

  // All or nothing: one item without a usable id gives no ids for the list, and merge_lists then
  // matches by content. An empty list gives an empty vector, which still counts as having ids.
  static std::optional<std::vector<std::string>> item_ids(const JsonArray& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const JsonValue& item : items) {
      const JsonObject* o = item.if_object();
      const JsonValue* id = o ? json::json_object_get(*o, "id") : nullptr;
      if (id == nullptr) return std::nullopt;
      std::string text;
      if (const auto* s = id->if_string()) {
        text = *s;
      } else if (id->is_number()) {
        text = json::json_to_string(*id, false);
      } else if (id->is_bool()) {
        // Ids are compared as text, so true matches the string "1".
        text.assign(1, id->as_bool() ? '1' : '0');
      } else {
        return std::nullopt;
      }
      // UUIDs are brought to upper case so that the same id written in either case matches. Other
      // ids stay case-sensitive.
      if (is_uuid_shape(text))
        std::transform(text.begin(), text.end(), text.begin(), [](char c) {
          return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
        });
      ids.push_back(std::move(text));
    }
    return ids;
  }

  // 36 characters with dashes at 8, 13, 18 and 23 and hex digits elsewhere; version and variant
  // digits are not looked at.
  static bool is_uuid_shape(std::string_view s) noexcept {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (dash_place ? c != '-' : !hex) return false;
    }
    return true;
  }

  void merge_lists(JsonArray& inc, const JsonArray& loc, std::string_view t, std::string_view p) {
    const std::string it = child(t, "[]");
    const auto inc_ids = item_ids(inc);
    const auto loc_ids = item_ids(loc);
    // Both sides need ids. An empty incoming list against local items with ids also goes this way,
    // so those items can be reported as missing.
    if (inc_ids && loc_ids) {
      merge_by_id(inc, loc, *inc_ids, *loc_ids, it, p);
    } else {
      merge_by_content(inc, loc, it, p);
    }
  }

  void merge_by_id(JsonArray& inc, const JsonArray& loc, const std::vector<std::string>& inc_ids,
                   const std::vector<std::string>& loc_ids, const std::string& it,
                   std::string_view p) {
    // The keys are views into loc_ids, which outlives the map and is not changed here.
    std::unordered_map<std::string_view, std::size_t> first_local;
    // emplace keeps the existing entry, so of several local items with one id the first is used.
    for (std::size_t j = 0; j < loc_ids.size(); ++j) first_local.emplace(loc_ids[j], j);
    // Missing ids are collected when every field may be restored, which show_merge_incoming sets
    // up for older writers.
    if (!ctx_.restorable) {
      const std::unordered_set<std::string_view> incoming(inc_ids.begin(), inc_ids.end());
      for (const std::string& id : loc_ids)
        if (!incoming.contains(id)) ctx_.missing.push_back(child(p, "[", id) + "]");
    }
    // The incoming list decides the items and their order; local items are used to fill them in,
    // not added.
    for (std::size_t i = 0; i < inc.size(); ++i) {
      const auto found = first_local.find(inc_ids[i]);
      if (found == first_local.end()) continue;
      merge(inc[i], loc[found->second], it, child(p, "[", inc_ids[i]) + "]");
    }
  }

  // Pairs items without ids by comparing each incoming item with the known projection of the local
  // ones. An item the writer edited matches no projection and stays as it came.
  void merge_by_content(JsonArray& inc, const JsonArray& loc, const std::string& it,
                        std::string_view p) {
    std::vector<bool> flagged(loc.size(), false);
    bool any = false;
    for (std::size_t j = 0; j < loc.size(); ++j) {
      flagged[j] = unknown_content(loc[j], it);
      any = any || flagged[j];
    }
    // With no unknown content in the local items there is nothing to put back, so the serialising
    // below is skipped.
    if (!any) return;

    // Local items with equal projections wait in list order. For local {"a":1,"x":5} and
    // {"a":1,"x":6} with x unknown, two incoming {"a":1} get x 5 and then x 6. Both sides must be
    // serialised with the same flag, or equal items would not match.
    std::unordered_map<std::string, std::deque<std::size_t>> queues;
    for (std::size_t j = 0; j < loc.size(); ++j)
      queues[json::json_to_string(known_projection(loc[j], it), true)].push_back(j);

    std::vector<bool> paired(loc.size(), false);
    for (JsonValue& item : inc) {
      const auto found = queues.find(json::json_to_string(item, true));
      if (found == queues.end() || found->second.empty()) continue;
      const std::size_t j = found->second.front();
      // Taken off the queue so that one local item cannot fill two incoming ones.
      found->second.pop_front();
      paired[j] = true;
      merge(item, loc[j], it, index_path(p, j));
    }

    for (std::size_t j = 0; j < loc.size(); ++j) {
      // Looks for flagged items that found no partner, whose unknown content would be lost.
      if (!flagged[j] || paired[j]) continue;
      bool lost = false;
      if (const JsonObject* o = loc[j].if_object()) {
        // An id at the top of the item is not a loss in itself, so an item whose one unknown
        // member is its id goes unreported. Ids deeper inside still count.
        JsonObject without_id;
        for (const JsonMember& m : *o)
          if (m.key != "id")
            without_id.push_back(JsonMember{m.key, json::json_value_clone(m.value)});
        lost = unknown_content(JsonValue(std::move(without_id)), it);
      } else {
        lost = unknown_content(loc[j], it);
      }
      if (lost) ctx_.missing.push_back(index_path(p, j));
    }
  }

  // The "#" marks a position, so "[#2]" is the third local item and cannot be confused with "[2]",
  // the item with id 2.
  static std::string index_path(std::string_view p, std::size_t j) {
    return child(p, "[#", std::to_string(j)) + "]";
  }

  // Held by reference: the context must outlive the Walk and receives its results.
  MergeContext& ctx_;
};

enum class Age { Older, Current, Newer };

// Takes the higher of the document's own number and the caller's, with an absent one as 0. 2 is
// Older, 3 and 4 are Current, 5 is Newer.
Age writer_age(const JsonObject& root, std::optional<std::uint32_t> writer_schema) {
  const std::int64_t w = std::max(show_writer_schema_number(root),
                                  static_cast<std::int64_t>(writer_schema.value_or(0)));
  if (w < 3) return Age::Older;
  return w <= 4 ? Age::Current : Age::Newer;
}

// Sorting comes first because std::unique drops only neighbouring duplicates.
void sort_unique(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// A missing or non-array member gives an empty set, and entries that are not strings are skipped.
StringSet declared_fields(const JsonObject& root) {
  StringSet out;
  const JsonValue* fields = json::json_object_get(root, "corvalisWriterFields");
  if (fields == nullptr || !fields->is_array()) return out;
  for (const JsonValue& f : fields->as_array())
    if (const auto* s = f.if_string()) out.insert(*s);
  return out;
}

}  // namespace

ShowMergeResult show_merge_incoming(ByteView incoming, const std::optional<Bytes>& local,
                                    std::optional<std::uint32_t> writer_schema,
                                    const std::vector<std::string>& known_vocabulary,
                                    const std::vector<std::string>& extra_templates) {
  ShowMergeResult result;
  // The fallback answer is set before anything can fail: each early return below hands back the
  // incoming bytes unchanged, with the caller's vocabulary sorted and free of duplicates.
  result.merged.assign(incoming.begin(), incoming.end());
  result.writer_vocabulary = known_vocabulary;
  sort_unique(result.writer_vocabulary);

  auto opened = show_open_document(incoming, json::JsonParseMode::Auto);
  if (!opened || !local) return result;
  auto local_opened = show_open_document(*local, json::JsonParseMode::Auto);
  if (!local_opened) return result;
  ShowOpenedDocument& doc = opened.value();

  const Age age = writer_age(doc.root, writer_schema);
  // A newer writer is taken at its word: nothing is restored or reported.
  if (age == Age::Newer) return result;
  const bool older = age == Age::Older;

  MergeContext ctx;
  for (std::string& t : show_map_templates()) ctx.templates.insert(std::move(t));
  for (const std::string& t : extra_templates) ctx.templates.insert(t);
  ctx.vocabulary.insert(result.writer_vocabulary.begin(), result.writer_vocabulary.end());
  StringSet writer_fields;
  for (std::string_view f : show_writer_fields()) writer_fields.insert(std::string(f));
  // For an older writer both stay unset, so any unknown field may come back and lost list items
  // are reported. A current writer has its declared list honoured, and restoring is limited to the
  // writer fields.
  if (!older) {
    ctx.declared = declared_fields(doc.root);
    ctx.restorable = writer_fields;
  }

  Walk walk(ctx);
  JsonValue root(json::json_object_clone(doc.root));
  // Surveys the incoming document before the merge adds local members to it. Afterwards, restored
  // fields would pass for names the writer knew.
  walk.survey_keys(root, "");
  walk.merge(root, JsonValue(std::move(local_opened.value().root)), "", "");

  std::sort(ctx.restored.begin(), ctx.restored.end());
  std::vector<std::string> learned;
  // Turns the surveyed names into vocabulary entries for later merges. From an older writer all
  // names are learned, from a current one just the writer fields and linkedFixtureID under a grip.
  for (const auto& [t, names] : ctx.record_keys)
    for (const std::string& k : names)
      if (older || contains(writer_fields, k) || (k == kLinkedFixtureId && ends_with_grip(t)))
        learned.push_back(child(t, "|", k));
  std::sort(learned.begin(), learned.end());

  // merge_by_content also fills missing for a current writer; those entries are dropped here, and
  // keeps_local_copy stays at its default.
  if (older) {
    std::sort(ctx.missing.begin(), ctx.missing.end());
    result.older_writer = true;
    result.keeps_local_copy = !ctx.missing.empty();
    result.missing_items = std::move(ctx.missing);
  }
  if (older || !learned.empty()) {
    result.writer_vocabulary.insert(result.writer_vocabulary.end(), learned.begin(), learned.end());
    sort_unique(result.writer_vocabulary);
  }
  // The document is written out again when something was restored; otherwise the result keeps the
  // exact incoming bytes. The root is moved into doc first, since show_document_write serialises
  // from there.
  if (!ctx.restored.empty() && root.is_object()) {
    doc.root = std::move(root.as_object());
    result.merged = show_document_write(doc, false, doc.content_size >= kShowParallelWriteBytes);
  }
  result.restored_fields = std::move(ctx.restored);
  return result;
}

}  // namespace vntcore::show
