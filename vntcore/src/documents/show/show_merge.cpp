// The incoming document merge: the walk down an incoming document and the
// local copy in step, putting back the members the incoming writer did not
// know and reporting the local list items it lost.
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "show/show.hpp"
#include "text_tree/text_tree.hpp"

namespace vntcore::show {
namespace {

using json::JsonArray;
using json::JsonMember;
using json::JsonObject;
using json::JsonValue;
using json::StringSet;

// The name gets special treatment only at templates ending in "/grip": there a current writer may
// have it restored and it may be learned, besides whatever the writer field list allows.
constexpr std::string_view kLinkedFixtureId = "linkedFixtureID";

using Template = TextTree::Node;

// The paths and entries a merge reports grew past their bound.
struct ReportsTooLarge {};

// Path templates are nodes of one text tree, where a template and the ones
// below it share their bytes; the vocabulary entries are texts of the same
// tree, so "template|member" is looked up from the template's node. The
// document path of the value being walked is one buffer, extended going
// down and cut back coming up.
struct MergeContext {
  // The marks are separate bits combined with |=, because one text of the tree may carry both.
  static constexpr std::uint32_t kDictionary = 1;  // a dictionary template
  static constexpr std::uint32_t kVocabulary = 2;  // a received vocabulary entry

  // `report_limit` is one byte budget shared by the restored paths, the missing items and the
  // learned vocabulary entries.
  explicit MergeContext(std::uint64_t report_limit) : path(report_limit) {}

  std::vector<std::string> restored;
  std::vector<std::string> missing;
  // Set to false for a current writer, for whom a list item that is gone counts as deleted and not
  // as lost.
  bool keep_missing = true;
  TextTree texts;
  // Filled from the incoming document alone, by `survey_keys`, before anything is restored. Names
  // are pooled per template, so a member seen in one record is known for its siblings too.
  std::unordered_map<Template, StringSet> record_keys;  // member names the incoming records hold
  // Names the incoming document declares for itself. They count as known at every template, and
  // the set stays empty for an older writer.
  StringSet declared;
  // Its absence also marks an older writer: `merge_by_id` reports lost items only then.
  std::optional<StringSet> restorable;  // absent: every field may be restored
  WalkPath path;

  // Builds the template of a list's items, so "/list" becomes "/list[]" whatever the item's
  // position.
  Template items(Template t) { return texts.extend(t, "[]"); }
  Template entries(Template t) { return texts.extend(t, "/*"); }
  Template member(Template t, std::string_view key) { return texts.extend(t, "/", key); }

  // Counts bytes against the bound; throws past it.
  void count(std::uint64_t bytes) {
    if (!path.count(bytes)) throw ReportsTooLarge{};
  }
  // The current path with a suffix, into one of the reports; throws past the bound.
  void report(std::vector<std::string>& into, std::string_view open = {},
              std::string_view name = {}, std::string_view close = {}) {
    if (!path.report(into, open, name, close)) throw ReportsTooLarge{};
  }
};

// The first member of an object by name, through a hash index once the
// object is large; members appended through `appended` join the index.
class MemberFinder {
 public:
  explicit MemberFinder(JsonObject& object) : object_(object) {}

  // The returned pointer goes into the object's own storage, so it must not be kept across a
  // push_back to that object. The index holds positions instead of pointers and therefore survives
  // growth.
  JsonValue* find(std::string_view key) {
    // An object that grows past the threshold through appends is indexed at the next lookup, and
    // that build covers the members already appended.
    if (!built_ && object_.size() < json::kJsonKeyIndexThreshold)
      return json::json_object_get(object_, key);
    if (!built_) {
      first_.reserve(object_.size());
      // try_emplace keeps the earlier position when a key repeats, which gives the first member of
      // that name.
      for (std::size_t i = 0; i < object_.size(); ++i) first_.try_emplace(object_[i].key, i);
      built_ = true;
    }
    const auto it = first_.find(key);
    return it == first_.end() ? nullptr : &object_[it->second].value;
  }

  // Call this after the push_back, since it reads the last member. Before the index exists there
  // is nothing to do, because building it scans the whole object.
  void appended() {
    if (built_) first_.try_emplace(object_.back().key, object_.size() - 1);
  }

 private:
  JsonObject& object_;
  bool built_ = false;
  std::unordered_map<std::string, std::size_t, json::StringHash, std::equal_to<>> first_;
};

bool contains(const StringSet& set, std::string_view s) {
  return json::string_set_find(set, s) != nullptr;
}

// A field name starts with a lower case ASCII letter and goes on with letters, digits or
// underscores. "cue1" is one; "Cue 1", "12" and the empty key are not.
bool is_field_name(std::string_view k) noexcept {
  if (k.empty() || k[0] < 'a' || k[0] > 'z') return false;
  return std::all_of(k.begin(), k.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Only null, an empty list and an empty object count as empty. An empty text, 0 and false are
// values a user may have set, so they are worth restoring.
bool non_empty(const JsonValue& v) noexcept {
  if (v.is_null()) return false;
  if (const JsonArray* a = v.if_array()) return !a->empty();
  if (const JsonObject* o = v.if_object()) return !o->empty();
  return true;
}

// A single key that is not a field name is enough to make the whole object a dictionary.
bool has_non_field_key(const JsonObject& o) noexcept {
  return std::any_of(o.begin(), o.end(), [](const JsonMember& m) { return !is_field_name(m.key); });
}

class Walk {
 public:
  explicit Walk(MergeContext& ctx) : ctx_(ctx) {}

  bool ends_with_grip(Template t) const { return ctx_.texts.ends_with(t, "/grip"); }

  // Decides between a record, whose absent members may be unknown to the writer, and a dictionary,
  // whose absent entries were removed. Keys of either side can decide it: an incoming {} against a
  // local {"12":1} is a dictionary, although the incoming object alone looks like a record.
  bool is_dictionary(Template t, const JsonObject& a, const JsonObject* b = nullptr) const {
    if ((ctx_.texts.marks(t) & MergeContext::kDictionary) != 0) return true;
    return has_non_field_key(a) || (b != nullptr && has_non_field_key(*b));
  }

  // Tells whether the incoming writer could have written member `k` here, so that its absence
  // means a deletion. The answer depends on `survey_keys` having run over the incoming document.
  bool writer_knows(Template t, std::string_view k) const {
    if (contains(ctx_.declared, k)) return true;
    // A writer that declares "opticalRole" or "rigging" is taken to know the linked fixture of a
    // grip even when it does not declare that name.
    if (k == kLinkedFixtureId && ends_with_grip(t) && !ctx_.declared.empty() &&
        (contains(ctx_.declared, "opticalRole") || contains(ctx_.declared, "rigging")))
      return true;
    if (auto it = ctx_.record_keys.find(t); it != ctx_.record_keys.end() && contains(it->second, k))
      return true;
    // The mark is tested as well, because the tree also holds texts that were not received as
    // vocabulary entries.
    const auto entry = ctx_.texts.find(t, "|", k);
    return entry && (ctx_.texts.marks(*entry) & MergeContext::kVocabulary) != 0;
  }

  // Tells whether a local value holds something the incoming writer would have dropped. With "x"
  // known, {"x":1,"secret":2} gives true, while {"x":1,"secret":null} gives false. Dictionaries
  // give false without a look at their entries.
  bool unknown_content(const JsonValue& v, Template t) {
    if (const JsonArray* a = v.if_array()) {
      if (a->empty()) return false;
      const Template it = ctx_.items(t);
      return std::any_of(a->begin(), a->end(),
                         [&](const JsonValue& e) { return unknown_content(e, it); });
    }
    const JsonObject* o = v.if_object();
    if (o == nullptr || is_dictionary(t, *o)) return false;
    for (const JsonMember& m : *o) {
      if (writer_knows(t, m.key)) {
        if (unknown_content(m.value, ctx_.member(t, m.key))) return true;
      } else if (!show_is_writer_key(m.key) && non_empty(m.value)) {
        return true;
      }
    }
    return false;
  }

  // Rebuilds a local value as the incoming writer would have kept it: with "x" known,
  // {"x":1,"secret":2} becomes {"x":1}. An incoming item equal to this projection is taken for the
  // same item, unchanged. Dictionaries are copied whole.
  JsonValue known_projection(const JsonValue& v, Template t) {
    if (const JsonArray* a = v.if_array()) {
      const Template it = ctx_.items(t);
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
        out.push_back(JsonMember{m.key, known_projection(m.value, ctx_.member(t, m.key))});
    return JsonValue(std::move(out));
  }

  void survey_keys(const JsonValue& v, Template t) {
    if (const JsonArray* a = v.if_array()) {
      const Template it = ctx_.items(t);
      for (const JsonValue& e : *a) survey_keys(e, it);
      return;
    }
    const JsonObject* o = v.if_object();
    if (o == nullptr) return;
    if (is_dictionary(t, *o)) {
      const Template ct = ctx_.entries(t);
      for (const JsonMember& m : *o) survey_keys(m.value, ct);
      return;
    }
    // With items {"id":1,"a":1} and {"id":2,"b":0}, "/list[]" knows id, a and b. A local "b"
    // absent from the first item then counts as deleted.
    StringSet& names = ctx_.record_keys[t];
    for (const JsonMember& m : *o) names.insert(m.key);
    // The map may rehash while surveying below: the reference is not kept.
    for (const JsonMember& m : *o) survey_keys(m.value, ctx_.member(t, m.key));
  }

  // Changes `inc` in place and only reads `loc`. Both sides must be of the same kind to be walked
  // further; an incoming list against a local object stays as it came.
  void merge(JsonValue& inc, const JsonValue& loc, Template t) {
    if (inc.is_object() && loc.is_object()) {
      merge_objects(inc.as_object(), loc.as_object(), t);
    } else if (inc.is_array() && loc.is_array()) {
      merge_lists(inc.as_array(), loc.as_array(), t);
    }
    // Otherwise the incoming value wins; scalars are never merged.
  }

 private:
  void merge_objects(JsonObject& inc, const JsonObject& loc, Template t) {
    // Decided once, before members are appended, with the keys of both sides.
    const bool dict = is_dictionary(t, inc, &loc);
    const Template dict_template = dict ? ctx_.entries(t) : TextTree::kEmpty;
    MemberFinder mine_of(inc);
    for (const JsonMember& m : loc) {
      // `step` must live through the recursive merge and the report below, because both use the
      // path that includes this member.
      const auto step = ctx_.path.step(".", m.key);
      if (JsonValue* mine = mine_of.find(m.key)) {
        // Members present on both sides are descended into even when their name is known, since
        // something unknown may lie deeper. The pointer is used up before this object can grow.
        merge(*mine, m.value, dict ? dict_template : ctx_.member(t, m.key));
        continue;
      }
      // An entry absent from a dictionary was removed by the writer, and the writer keys describe
      // whoever wrote the document, so neither is carried over from the local copy.
      if (dict || show_is_writer_key(m.key)) continue;
      // For a current writer only its own fields may come back, plus the linked fixture of a grip.
      if (ctx_.restorable && !contains(*ctx_.restorable, m.key) &&
          !(m.key == kLinkedFixtureId && ends_with_grip(t)))
        continue;
      if (writer_knows(t, m.key) || !non_empty(m.value)) continue;
      // The member is copied with everything below it, so a restored subtree gives one reported
      // path and not one for each nested member.
      inc.push_back(JsonMember{m.key, json::json_value_clone(m.value)});
      mine_of.appended();
      ctx_.report(ctx_.restored);
    }
  }

  // Gives one text per item in list order, or nothing as soon as one item lacks a usable id. An
  // empty list gives an empty set of ids, so it still pairs by id and the local items count as
  // lost.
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
        // Numbers and booleans become text so that ids written in different types still pair: 7
        // matches "7", and true matches "1".
        text = json::json_to_string(*id, false);
      } else if (id->is_bool()) {
        text.assign(1, id->as_bool() ? '1' : '0');
      } else {
        return std::nullopt;
      }
      // Ids shaped like a UUID are compared in upper case, and reports spell them that way too.
      // Other texts keep their case.
      if (is_uuid_shape(text))
        std::transform(text.begin(), text.end(), text.begin(), [](char c) {
          return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
        });
      ids.push_back(std::move(text));
    }
    return ids;
  }

  // Accepts 36 characters with dashes at positions 8, 13, 18 and 23 and hexadecimal digits
  // elsewhere; one "g" among the digits rejects the text.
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

  void merge_lists(JsonArray& inc, const JsonArray& loc, Template t) {
    const Template it = ctx_.items(t);
    const auto inc_ids = item_ids(inc);
    const auto loc_ids = item_ids(loc);
    // Ids are used only if both lists have them throughout. One item without an id sends both
    // lists to pairing by content.
    if (inc_ids && loc_ids) {
      merge_by_id(inc, loc, *inc_ids, *loc_ids, it);
    } else {
      merge_by_content(inc, loc, it);
    }
  }

  void merge_by_id(JsonArray& inc, const JsonArray& loc, const std::vector<std::string>& inc_ids,
                   const std::vector<std::string>& loc_ids, Template it) {
    // The keys are views into `loc_ids`, which the caller keeps alive. For a repeated local id the
    // first item is the partner.
    std::unordered_map<std::string_view, std::size_t> first_local;
    for (std::size_t j = 0; j < loc_ids.size(); ++j) first_local.emplace(loc_ids[j], j);
    if (!ctx_.restorable && ctx_.keep_missing) {
      const std::unordered_set<std::string_view> incoming(inc_ids.begin(), inc_ids.end());
      // Runs over the list of local ids and not the map, so an id lost twice is reported twice.
      for (const std::string& id : loc_ids)
        if (!incoming.contains(id)) ctx_.report(ctx_.missing, "[", id, "]");
    }
    for (std::size_t i = 0; i < inc.size(); ++i) {
      const auto found = first_local.find(inc_ids[i]);
      // An incoming item with no local partner is new and stays as it is.
      if (found == first_local.end()) continue;
      const auto step = ctx_.path.step("[", inc_ids[i], "]");
      merge(inc[i], loc[found->second], it);
    }
  }

  void merge_by_content(JsonArray& inc, const JsonArray& loc, Template it) {
    std::vector<bool> flagged(loc.size(), false);
    bool any = false;
    for (std::size_t j = 0; j < loc.size(); ++j) {
      // Flags are taken for the whole list first; the loop at the end needs them to tell which
      // unpaired items matter.
      flagged[j] = unknown_content(loc[j], it);
      any = any || flagged[j];
    }
    // With no unknown content in the local items, the list is left alone before anything is
    // serialized.
    if (!any) return;

    // Local items with equal projections wait in list order. Three that all project to {"x":1}
    // serve two equal incoming items as #0 and #1, leaving #2 unpaired. Unflagged items queue too,
    // so an incoming item can take its plain counterpart.
    std::unordered_map<std::string, std::deque<std::size_t>> queues;
    for (std::size_t j = 0; j < loc.size(); ++j)
      queues[json::json_to_string(known_projection(loc[j], it), true)].push_back(j);

    std::vector<bool> paired(loc.size(), false);
    for (JsonValue& item : inc) {
      const auto found = queues.find(json::json_to_string(item, true));
      if (found == queues.end() || found->second.empty()) continue;
      const std::size_t j = found->second.front();
      found->second.pop_front();
      paired[j] = true;
      // The path names the local position, which may differ from the item's place in the incoming
      // list.
      const auto step = ctx_.path.step("[#", std::to_string(j), "]");
      merge(item, loc[j], it);
    }

    if (!ctx_.keep_missing) return;
    for (std::size_t j = 0; j < loc.size(); ++j) {
      // An unpaired item without unknown content holds nothing the incoming writer could not have
      // seen, so its absence is a plain deletion.
      if (!flagged[j] || paired[j]) continue;
      bool lost = false;
      if (const JsonObject* o = loc[j].if_object()) {
        // The item's own "id" is left out of the check: a lost {"id":5} is not reported if the id
        // is its only unknown member.
        JsonObject without_id;
        for (const JsonMember& m : *o)
          if (m.key != "id")
            without_id.push_back(JsonMember{m.key, json::json_value_clone(m.value)});
        lost = unknown_content(JsonValue(std::move(without_id)), it);
      } else {
        lost = unknown_content(loc[j], it);
      }
      if (lost) ctx_.report(ctx_.missing, "[#", std::to_string(j), "]");
    }
  }

  MergeContext& ctx_;
};

enum class Age { Older, Current, Newer };

Age writer_age(const JsonObject& root, std::optional<std::uint32_t> writer_schema) {
  // The higher of the document's mark and the argument wins: mark 2 with argument 3 gives 3,
  // current. With neither a usable mark nor an argument the result is below 3, so the writer is
  // older.
  const std::int64_t w = std::max(show_writer_schema_number(root),
                                  static_cast<std::int64_t>(writer_schema.value_or(0)));
  if (w < 3) return Age::Older;
  return w <= 4 ? Age::Current : Age::Newer;
}

void sort_unique(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Anything but a list gives an empty set, and entries that are not texts are skipped.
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
  // The result starts as the untouched outcome, so each early return below hands back the incoming
  // bytes exactly, with the given vocabulary sorted and free of duplicates.
  result.merged.assign(incoming.begin(), incoming.end());
  result.writer_vocabulary = known_vocabulary;
  sort_unique(result.writer_vocabulary);

  auto opened = show_open_document(incoming, json::JsonParseMode::Auto);
  if (!opened || !local) return result;
  auto local_opened = show_open_document(*local, json::JsonParseMode::Auto);
  if (!local_opened) return result;
  ShowOpenedDocument& doc = opened.value();

  const Age age = writer_age(doc.root, writer_schema);
  if (age == Age::Newer) return result;
  const bool older = age == Age::Older;

  std::uint64_t input_bytes = incoming.size() + local->size();
  for (const std::string& t : extra_templates) input_bytes += t.size();
  for (const std::string& entry : result.writer_vocabulary) input_bytes += entry.size();
  // The bound grows with the input, templates and vocabulary included, because each reported entry
  // spells its full path and deep nesting multiplies those bytes.
  MergeContext ctx(kShowMergeReportFactor * input_bytes + kShowMergeReportFloor);
  for (const std::string& t : show_map_templates())
    ctx.texts.marks(ctx.texts.extend(TextTree::kEmpty, t)) |= MergeContext::kDictionary;
  for (const std::string& t : extra_templates)
    ctx.texts.marks(ctx.texts.extend(TextTree::kEmpty, t)) |= MergeContext::kDictionary;
  for (const std::string& entry : result.writer_vocabulary)
    ctx.texts.marks(ctx.texts.extend(TextTree::kEmpty, entry)) |= MergeContext::kVocabulary;
  StringSet writer_fields;
  for (std::string_view f : show_writer_fields()) writer_fields.insert(std::string(f));
  // An older writer gets neither set: nothing is declared for it, and `restorable` stays absent so
  // that every field may come back.
  if (!older) {
    ctx.declared = declared_fields(doc.root);
    ctx.restorable = writer_fields;
  }
  ctx.keep_missing = older;

  Walk walk(ctx);
  JsonValue root(json::json_object_clone(doc.root));
  std::vector<std::string> learned;
  try {
    // The survey must come before the merge. Afterwards the restored members would be in `root`
    // and would pass for names the writer knows.
    walk.survey_keys(root, TextTree::kEmpty);
    walk.merge(root, JsonValue(std::move(local_opened.value().root)), TextTree::kEmpty);

    // The learned entries, counted against the same bound before they are written.
    std::vector<std::pair<Template, const std::string*>> pairs;
    // An older writer teaches every member name it used; a current one only the writer fields and
    // the linked fixture of a grip. The collected pointers go into the name sets, which do not
    // change until the entries are written.
    for (const auto& [t, names] : ctx.record_keys)
      for (const std::string& k : names)
        if (older || contains(writer_fields, k) || (k == kLinkedFixtureId && walk.ends_with_grip(t))) {
          // The extra byte is the '|' between template and name. Sizes are counted first, so an
          // overrun throws before the long texts are built.
          ctx.count(ctx.texts.length(t) + 1 + k.size());
          pairs.emplace_back(t, &k);
        }
    learned.reserve(pairs.size());
    for (const auto& [t, k] : pairs) {
      std::string entry;
      entry.reserve(ctx.texts.length(t) + 1 + k->size());
      ctx.texts.append_text(t, entry);
      entry.push_back('|');
      entry.append(*k);
      learned.push_back(std::move(entry));
    }
  } catch (const ReportsTooLarge&) {
    // The result has not been changed since its setup, so `older_writer` stays false here even for
    // an older writer.
    return result;
  }
  // Restored paths come in walk order and learned entries from hash containers; sorting makes the
  // output repeatable.
  std::sort(ctx.restored.begin(), ctx.restored.end());
  std::sort(learned.begin(), learned.end());

  if (older) {
    std::sort(ctx.missing.begin(), ctx.missing.end());
    result.older_writer = true;
    // The local copy is worth keeping as soon as one of its items was lost with content the writer
    // did not know.
    result.keeps_local_copy = !ctx.missing.empty();
    result.missing_items = std::move(ctx.missing);
  }
  if (older || !learned.empty()) {
    result.writer_vocabulary.insert(result.writer_vocabulary.end(), learned.begin(), learned.end());
    sort_unique(result.writer_vocabulary);
  }
  // Without a restored member the incoming bytes stand, spacing and container included; only a
  // real change causes a rewrite.
  if (!ctx.restored.empty() && root.is_object()) {
    doc.root = std::move(root.as_object());
    result.merged = show_document_write(doc, false, doc.content_size >= kShowParallelWriteBytes);
  }
  result.restored_fields = std::move(ctx.restored);
  return result;
}

}  // namespace vntcore::show
