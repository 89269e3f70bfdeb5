// The plan path resolver, the pending changes after a rejected proposal, and
// the graft of received changes onto the local plan with its list matching.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "json/json.hpp"
#include "lan_plan/lan_plan_peers.hpp"
#include "show/show.hpp"
#include "text_tree/text_tree.hpp"

namespace vntcore::lan_plan {

namespace {

// Upper bound on the item pairs compared by similarity in one list: 64 unpaired new items against
// 64 unused baseline items still run, 65 against 64 do not.
constexpr std::size_t kSimilarityBudget = 4096;

// Places whose keys are data and not field names. The spelling must match what of_path builds:
// videos/@a/isf/values becomes /videos[]/isf/values. The table is only handed out by
// lan_plan_map_templates; lan_plan_graft marks the templates its caller passes in.
constexpr std::array<std::string_view, 23> kMapTemplates = {
    "/design/counters",
    "/sequences[]/shots[]/snapshot/counters",
    "/planLegend",
    "/advancedShow/palettes[]/values",
    "/advancedShow/palettes[]/colorModes",
    "/advancedShow/palettes[]/cellFaderFX",
    "/advancedShow/palettes[]/universalValues",
    "/advancedShow/palettes[]/typeModeValues",
    "/advancedShow/palettes[]/typeModeColorModes",
    "/design/production/electrical/modelPowers",
    "/design/production/tutorial/anchors",
    "/sequences[]/shots[]/snapshot/production/electrical/modelPowers",
    "/sequences[]/shots[]/snapshot/production/tutorial/anchors",
    "/pixelFolds/views",
    "/pixelFolds/plan",
    "/timeline/arrangement[]/conflictRules",
    "/timeline/library[]/tracks[]/conflictRules",
    "/timeline/arrangement[]/familyFades",
    "/timeline/library[]/tracks[]/familyFades",
    "/videos[]/pixelFixture/fixtureGrades",
    "/videos[]/isf/values",
    "/videos[]/isf/isfColorEditors",
    "/videos[]/isf/audioSync/links",
};

// One element starting with '#' is enough to exclude a change: it adds nothing to the shape set
// and is passed on without grafting.
bool has_special_element(const std::vector<std::string>& path) noexcept {
  return std::any_of(path.begin(), path.end(),
                     [](const std::string& e) { return !e.empty() && e.front() == '#'; });
}

bool is_container(const JsonValue& v) noexcept { return v.is_object() || v.is_array(); }

std::optional<JsonValue> read_plan(ByteView bytes) {
  auto parsed = json::json_parse(bytes);
  if (!parsed) return std::nullopt;
  JsonValue v = std::move(parsed.value());
  plan_normalise_numbers(v);
  return v;
}

// Compares whole elements, and a path is a prefix of itself. The size test must come first because
// std::equal reads as many elements from path as prefix has.
bool is_prefix(std::span<const std::string> prefix, std::span<const std::string> path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// There is no leading slash, so reported paths begin like videos/@a, unlike templates, which begin
// with a slash.
std::string concrete_path(std::span<const std::string> path) {
  std::string c;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i != 0) c.push_back('/');
    c.append(path[i]);
  }
  return c;
}

// Scrambles the bits with arithmetic that wraps modulo 2^64 by design. Distinct inputs give
// distinct outputs, so collisions come only from how the callers combine values.
std::uint64_t mix(std::uint64_t x) noexcept {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint64_t bytes_hash(std::string_view s) noexcept {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : s) {
    // Without the cast, bytes above 127 would be sign-extended where char is signed, and the hash
    // would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  return mix(h ^ s.size());
}

// The reports of a graft grew past their bound.
struct ReportsTooLarge {};

using Template = TextTree::Node;

// Everything one graft shares. Path templates are nodes of one text tree
// (a template and the one below it share their bytes); the concrete path of
// the value being walked is one buffer, extended going down and cut back
// coming up.
struct GraftContext {
  static constexpr std::uint32_t kMap = 1;    // a dictionary template
  static constexpr std::uint32_t kShape = 2;  // in the change shape set

  explicit GraftContext(std::uint64_t report_limit) : path(report_limit) {}

  TextTree templates;
  WalkPath path;
  std::vector<std::string> restored;
  std::vector<std::string> ambiguous;

  bool is_map(Template t) const { return (templates.marks(t) & kMap) != 0; }
  Template items(Template t) { return templates.extend(t, "[]"); }
  // All keys of a dictionary share this one template, so its data keys do not each become a field
  // name.
  Template entries(Template t) { return templates.extend(t, "/*"); }
  Template member(Template t, std::string_view key) { return templates.extend(t, "/", key); }
  // Whether t + "/" + key is in the shape set (creating nothing).
  bool member_in_shape(Template t, std::string_view key) const {
    const auto m = templates.find(t, "/", key);
    return m && (templates.marks(*m) & kShape) != 0;
  }
  Template of_path(std::span<const std::string> change_path) {
    Template t = TextTree::kEmpty;
    // Item references lose their id here, so what is learned about one item of a list holds for
    // its siblings too.
    for (const std::string& e : change_path)
      t = plan_is_item_reference(e) ? items(t) : member(t, e);
    return t;
  }

  // The current path with a suffix, into one of the reports; throws past the bound.
  void report(std::vector<std::string>& into, std::string_view open, std::string_view name,
              std::string_view close = {}) {
    // Throwing gets out of the nested walk at once; lan_plan_graft catches it and returns nullopt.
    if (!path.report(into, open, name, close)) throw ReportsTooLarge{};
  }
};

// Marks the template of each member found below x, but not t itself, which the caller marks. Items
// of a list share one template, so the result is a union: [{"a":1},{"b":2}] makes both a and b
// known for all items.
void collect_shape(GraftContext& g, const JsonValue& x, Template t) {
  if (const JsonArray* array = x.if_array()) {
    const Template e = g.items(t);
    for (const JsonValue& v : *array) collect_shape(g, v, e);
  } else if (const JsonObject* object = x.if_object()) {
    // Map marks must therefore be set before the first call.
    const bool dictionary = g.is_map(t);
    for (const json::JsonMember& m : *object) {
      const Template member = dictionary ? g.entries(t) : g.member(t, m.key);
      collect_shape(g, m.value, member);
      g.templates.marks(member) |= GraftContext::kShape;
    }
  }
}

// Looks through nested lists, so [[{}]] counts, while an empty list or a list of scalars does not.
bool holds_objects(const JsonValue& v) {
  if (v.is_object()) return true;
  if (const JsonArray* array = v.if_array())
    return std::any_of(array->begin(), array->end(), holds_objects);
  return false;
}

// What the sender's changes mention of a baseline value.
JsonValue prune(GraftContext& g, const JsonValue& x, Template t) {
  // Dictionaries are compared whole, since their keys say nothing about which fields the sender
  // knows.
  if (g.is_map(t)) return x;
  if (const JsonArray* array = x.if_array()) {
    const Template e = g.items(t);
    JsonArray out;
    out.reserve(array->size());
    for (const JsonValue& v : *array) out.push_back(prune(g, v, e));
    return JsonValue(std::move(out));
  }
  if (const JsonObject* object = x.if_object()) {
    JsonObject out;
    for (const json::JsonMember& m : *object)
      if (g.member_in_shape(t, m.key))
        out.push_back(json::JsonMember{m.key, prune(g, m.value, g.member(t, m.key))});
    return JsonValue(std::move(out));
  }
  return x;
}

void strip_ids(JsonValue& v) {
  if (JsonObject* object = v.if_object())
    std::erase_if(*object, [](const json::JsonMember& m) { return m.key == "id"; });
}

// Empty strings, zero and false count as content here, so losing them is still worth a report.
bool is_empty_value(const JsonValue& v) noexcept {
  if (v.is_null()) return true;
  if (const JsonArray* a = v.if_array()) return a->empty();
  if (const JsonObject* o = v.if_object()) return o->empty();
  return false;
}

// Whether x holds content the sender's changes never mention.
bool unknown_content(GraftContext& g, const JsonValue& x, Template t) {
  if (g.is_map(t)) return false;
  if (const JsonObject* object = x.if_object()) {
    for (const json::JsonMember& m : *object) {
      // An id alone is not content that would be lost.
      if (m.key == "id") continue;
      if (!g.member_in_shape(t, m.key)) {
        // Unknown members holding null, [] or {} are ignored; known ones are searched for unknown
        // content deeper down.
        if (!is_empty_value(m.value)) return true;
      } else if (unknown_content(g, m.value, g.member(t, m.key))) {
        return true;
      }
    }
    return false;
  }
  if (const JsonArray* array = x.if_array()) {
    const Template e = g.items(t);
    return std::any_of(array->begin(), array->end(),
                       [&](const JsonValue& v) { return unknown_content(g, v, e); });
  }
  return false;
}

// Declared ahead because walk and match_lists call each other, one step down the value at a time.
JsonValue walk(GraftContext& g, const JsonValue& n, const JsonValue& b, Template t);

JsonValue match_lists(GraftContext& g, const JsonArray& n_list, const JsonValue& b_value,
                      Template t) {
  const JsonArray* b_array = b_value.if_array();
  // A baseline that is not a list, or a list without objects, has no members to put back, so the
  // sent list is taken as it is.
  if (b_array == nullptr || !std::any_of(b_array->begin(), b_array->end(), holds_objects))
    return JsonValue(n_list);
  const JsonArray& b_list = *b_array;
  const Template e = g.items(t);
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> pair_of(n_list.size(), kNone);
  std::vector<bool> used(b_list.size(), false);
  // Both tables change together, which keeps the pairing one to one: later stages skip new items
  // already paired and baseline items already used.
  const auto pair = [&](std::size_t j, std::size_t i) {
    pair_of[j] = i;
    used[i] = true;
  };
  std::vector<const json::JsonString*> n_ids(n_list.size()), b_ids(b_list.size());
  for (std::size_t j = 0; j < n_list.size(); ++j) n_ids[j] = plan_item_id(n_list[j]);
  for (std::size_t i = 0; i < b_list.size(); ++i) b_ids[i] = plan_item_id(b_list[i]);

  // By id.
  {
    std::unordered_map<std::string, std::size_t, json::StringHash, std::equal_to<>> index;
    // If the baseline repeats an id, emplace keeps the first item. If the new list repeats it,
    // only the first new item gets that partner.
    for (std::size_t i = 0; i < b_list.size(); ++i)
      if (b_ids[i] != nullptr) index.emplace(plan_id_normalise(*b_ids[i]), i);
    for (std::size_t j = 0; j < n_list.size(); ++j) {
      if (n_ids[j] == nullptr) continue;
      const auto it = index.find(plan_id_normalise(*n_ids[j]));
      if (it != index.end() && !used[it->second]) pair(j, it->second);
    }
  }
  // When all items on both sides have ids, an unpaired item is simply an addition or a removal, so
  // no guessing by content follows and nothing is reported as ambiguous.
  const bool fully_keyed = std::all_of(n_ids.begin(), n_ids.end(),
                                       [](const json::JsonString* s) { return s != nullptr; }) &&
                           std::all_of(b_ids.begin(), b_ids.end(),
                                       [](const json::JsonString* s) { return s != nullptr; });

  if (!fully_keyed) {
    // By equal content: what the sender could know of each baseline item.
    std::vector<JsonValue> vb(b_list.size()), vn(n_list.size());
    for (std::size_t i = 0; i < b_list.size(); ++i) {
      // The baseline side is reduced to what the sender knows, while the new side is used whole.
      // Ids are removed from both, since an item may have one on one side only.
      vb[i] = prune(g, b_list[i], e);
      strip_ids(vb[i]);
    }
    for (std::size_t j = 0; j < n_list.size(); ++j) {
      vn[j] = n_list[j];
      strip_ids(vn[j]);
    }
    // Baseline items with equal pruned content. The two cursors only move forward, so identical
    // items are handed out in baseline order without rescanning. They are separate because an item
    // with an id skips partners that an item without one may still take.
    struct Group {
      std::vector<std::size_t> members;
      std::size_t with_id = 0;  // cursor for new items with a string id
      std::size_t other = 0;    // cursor for the other new items
    };
    std::vector<Group> groups;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_hash;
    const auto find_group = [&](const JsonValue& v, std::uint64_t h) -> Group* {
      const auto it = by_hash.find(h);
      if (it == by_hash.end()) return nullptr;
      for (const std::size_t gi : it->second)
        if (plan_value_equal(vb[groups[gi].members.front()], v)) return &groups[gi];
      return nullptr;
    };
    for (std::size_t i = 0; i < b_list.size(); ++i) {
      const std::uint64_t h = plan_value_hash(vb[i]);
      if (Group* group = find_group(vb[i], h)) {
        group->members.push_back(i);
      } else {
        by_hash[h].push_back(groups.size());
        groups.push_back(Group{{i}, 0, 0});
      }
    }
    for (std::size_t j = 0; j < n_list.size(); ++j) {
      if (pair_of[j] != kNone) continue;
      Group* group = find_group(vn[j], plan_value_hash(vn[j]));
      if (group == nullptr) continue;
      const bool j_has_id = n_ids[j] != nullptr;
      std::size_t& cursor = j_has_id ? group->with_id : group->other;
      while (cursor < group->members.size()) {
        const std::size_t m = group->members[cursor++];
        // If both items carry ids, matching by id was already tried and failed, and equal content
        // does not override that.
        if (used[m] || (j_has_id && b_ids[m] != nullptr)) continue;
        pair(j, m);
        break;
      }
    }

    // By similarity, within a bounded number of comparisons.
    const auto unused_b = static_cast<std::size_t>(std::count(used.begin(), used.end(), false));
    const auto unpaired_n =
        static_cast<std::size_t>(std::count(pair_of.begin(), pair_of.end(), kNone));
    // The zero test guards the division, and dividing the budget avoids a product that could
    // overflow. Beyond the budget, the remaining new items go out unpaired.
    if (unused_b == 0 || unpaired_n <= kSimilarityBudget / unused_b) {
      for (std::size_t j = 0; j < n_list.size(); ++j) {
        if (pair_of[j] != kNone) continue;
        const JsonObject* nj = vn[j].if_object();
        // An item with no members besides its id offers nothing to compare.
        if (nj == nullptr || nj->empty()) continue;
        std::size_t best = kNone;
        std::size_t best_score = 0;
        for (std::size_t i = 0; i < b_list.size(); ++i) {
          if (used[i] || (n_ids[j] != nullptr && b_ids[i] != nullptr)) continue;
          const JsonObject* bi = vb[i].if_object();
          if (bi == nullptr) continue;
          std::size_t score = 0;
          for (const json::JsonMember& m : *nj) {
            const JsonValue* other = json::json_object_get(*bi, m.key);
            if (other != nullptr && plan_value_equal(m.value, *other)) ++score;
          }
          // At least half of the new item's members must match: with three members one match is
          // too few (2 < 3) and two are enough (4 >= 3). The strict comparison gives ties to the
          // earlier baseline item. Pairs are fixed in new-list order, so an earlier item can take
          // a later one's best partner.
          if (2 * score >= nj->size() && score > best_score) {
            best = i;
            best_score = score;
          }
        }
        if (best != kNone) pair(j, best);
      }
    }

    // A leftover baseline item is absent from the result. It is reported only if it holds content
    // the sender did not mention, because that may be a loss and not an intended removal. The
    // index after # is the baseline position, whereas the path steps below use positions in the
    // new list.
    for (std::size_t i = 0; i < b_list.size(); ++i)
      if (!used[i] && unknown_content(g, b_list[i], e))
        g.report(g.ambiguous, "[#", std::to_string(i), "]");
  }

  // The result has the length and order of the sent list; the baseline only fills in members of
  // paired items.
  JsonArray out;
  out.reserve(n_list.size());
  for (std::size_t j = 0; j < n_list.size(); ++j) {
    if (pair_of[j] == kNone) {
      out.push_back(n_list[j]);
    } else {
      const auto step = g.path.step("[", std::to_string(j), "]");
      out.push_back(walk(g, n_list[j], b_list[pair_of[j]], e));
    }
  }
  return JsonValue(std::move(out));
}

// The value n sends, with what the baseline b holds and the changes never
// mention put back.
JsonValue walk(GraftContext& g, const JsonValue& n, const JsonValue& b, Template t) {
  // A dictionary is taken as sent, so a key missing from it is a removed entry and is not
  // restored.
  if (g.is_map(t)) return n;
  if (const JsonObject* n_object = n.if_object()) {
    const JsonObject* b_object = b.if_object();
    if (b_object == nullptr) return n;
    JsonObject out;
    out.reserve(n_object->size());
    // The keys are laid down first so that the sent member order survives, although the loop below
    // fills the values in baseline order.
    for (const json::JsonMember& m : *n_object) out.push_back(json::JsonMember{m.key, JsonValue()});
    std::vector<bool> walked(n_object->size(), false);
    std::unordered_map<std::string_view, std::size_t, json::StringHash, std::equal_to<>> position;
    for (std::size_t k = 0; k < n_object->size(); ++k) position.emplace((*n_object)[k].key, k);
    JsonObject appended;
    for (const json::JsonMember& m : *b_object) {
      const auto it = position.find(m.key);
      if (it != position.end()) {
        // Must stay alive during the recursive call, so that reports made deeper down carry this
        // member in their path.
        const auto step = g.path.step("/", m.key);
        out[it->second].value = walk(g, (*n_object)[it->second].value, m.value, g.member(t, m.key));
        walked[it->second] = true;
      } else if (!g.member_in_shape(t, m.key)) {
        appended.push_back(m);
        g.report(g.restored, "/", m.key);
      }
    }
    // Members the baseline lacks were not visited above and still hold a placeholder.
    for (std::size_t k = 0; k < n_object->size(); ++k)
      if (!walked[k]) out[k].value = (*n_object)[k].value;
    for (json::JsonMember& m : appended) json::json_object_insert(out, m.key, std::move(m.value));
    return JsonValue(std::move(out));
  }
  if (const JsonArray* n_array = n.if_array()) return match_lists(g, *n_array, b, t);
  // For scalars the sent value wins, even if the baseline holds a container there.
  return n;
}

// Plain byte order with a shorter string before its extensions, so the order of the reports does
// not depend on locale.
bool sorted_bytes_less(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int r = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  return r != 0 ? r < 0 : a.size() < b.size();
}

}  // namespace

// Must agree with plan_value_equal: values that compare equal need equal hashes, or match_lists
// would miss the pair. Each kind mixes in its own small number, so that an empty list and an empty
// object, for example, start differently.
std::uint64_t plan_value_hash(const JsonValue& value) {
  switch (value.kind()) {
    case json::JsonKind::Null: return mix(1);
    case json::JsonKind::Bool: return mix(value.as_bool() ? 3 : 2);
    case json::JsonKind::Number: {
      // Hashes the numeric value and not its spelling.
      double d = plan_number_value(value.as_number());
      if (d == 0.0) d = 0.0;  // -0 hashes as 0
      return mix(4 ^ std::bit_cast<std::uint64_t>(d));
    }
    case json::JsonKind::String: return mix(5 ^ bytes_hash(value.as_string()));
    case json::JsonKind::Array: {
      std::uint64_t h = mix(6 ^ value.as_array().size());
      // Feeding each step into the next makes the hash depend on item order, unlike the sum used
      // for objects.
      for (const JsonValue& e : value.as_array()) h = mix(h ^ plan_value_hash(e));
      return h;
    }
    case json::JsonKind::Object: {
      // Keys are unique in a parsed or built object; the sum does not depend
      // on member order.
      std::uint64_t sum = 0;
      for (const json::JsonMember& m : value.as_object())
        sum += mix(bytes_hash(m.key) ^ (plan_value_hash(m.value) * 0x9E3779B97F4A7C15ull));
      return mix(7 ^ value.as_object().size()) ^ mix(sum);
    }
  }
  return 0;
}

namespace {

// Resolves paths in one plan that stays unchanged while the resolver lives,
// keeping the index of every list it meets for the paths after.
class PathResolver {
 public:
  // Keeps only a reference, so the plan must outlive the resolver.
  explicit PathResolver(const JsonValue& plan) : plan_(plan) {}

  // An empty path gives the plan itself; a step that cannot be followed gives nullptr.
  const JsonValue* resolve(std::span<const std::string> path) {
    const JsonValue* current = &plan_;
    for (const std::string& element : path) {
      if (const JsonObject* object = current->if_object()) {
        current = json::json_object_get(*object, element);
      } else if (const JsonArray* array = current->if_array()) {
        // Lists are entered by id reference only, not by position.
        if (!plan_is_item_reference(element)) return nullptr;
        auto known = lists_.find(array);
        // Indexes are keyed by the address of the list, which is why the plan may not change
        // meanwhile. A list that yields no index is remembered too, and paths through it fail.
        if (known == lists_.end()) known = lists_.emplace(array, plan_keyed_index(*array)).first;
        const std::optional<PlanKeyedIndex>& index = known->second;
        if (!index) return nullptr;
        // Drops the '@' and normalises the id as match_lists does, so differing spellings of one
        // id can meet.
        const auto it = index->find(plan_id_normalise(std::string_view(element).substr(1)));
        current = it == index->end() ? nullptr : it->second.item;
      } else {
        return nullptr;
      }
      if (current == nullptr) return nullptr;
    }
    return current;
  }

 private:
  const JsonValue& plan_;
  std::unordered_map<const JsonArray*, std::optional<PlanKeyedIndex>> lists_;
};

}  // namespace

// The result points into plan and outlives the temporary resolver. The list indexes do not, so
// several lookups in one plan are cheaper through a single PathResolver.
const JsonValue* plan_path_resolve(std::span<const std::string> path, const JsonValue& plan) {
  return PathResolver(plan).resolve(path);
}

// When a proposal that added an item is rejected, the hub lacks that item and later changes inside
// it have nothing to apply to. Such changes are replaced by one that carries the whole local item.
// For example, a pending videos/@a/name becomes videos/@a with the full item if the proposal had
// added videos/@a.
std::optional<Bytes> lan_plan_after_rejection(ByteView changes_json, ByteView proposal_json,
                                              ByteView current, ByteView authoritative) {
  const std::optional<PlanChangeList> pending = plan_changes_parse(changes_json);
  const std::optional<PlanChangeList> proposal = plan_changes_parse(proposal_json);
  if (!pending || !proposal) return std::nullopt;
  const std::optional<JsonValue> local = read_plan(current);
  const std::optional<JsonValue> hub = read_plan(authoritative);
  if (!local || !hub) return std::nullopt;
  // A copy, because the test for touched items must see the original pending changes while the
  // result is being edited.
  PlanChangeList result = *pending;
  PathResolver in_hub(*hub), in_local(*local);
  for (const PlanChange& p : *proposal) {
    // Only changes that set a whole list item matter here; field changes and deletions are passed
    // over.
    if (p.path.empty() || !plan_is_item_reference(p.path.back()) || !p.value) continue;
    if (in_hub.resolve(p.path) != nullptr) continue;
    const JsonValue* item = in_local.resolve(p.path);
    // The item has since been removed locally, so there is nothing to send in its place.
    if (item == nullptr) continue;
    const bool touched = std::any_of(pending->begin(), pending->end(), [&](const PlanChange& c) {
      return is_prefix(p.path, c.path);
    });
    if (!touched) continue;
    // Clearing before adding also leaves a single change if the proposal names the same item
    // twice.
    std::erase_if(result, [&](const PlanChange& c) { return is_prefix(p.path, c.path); });
    result.push_back(PlanChange{p.path, *item});
  }
  return plan_changes_write(result);
}

std::optional<LanPlanGraft> lan_plan_graft(ByteView changes_json, ByteView baseline,
                                           std::vector<std::string> maps) {
  std::optional<PlanChangeList> changes = plan_changes_parse(changes_json);
  if (!changes) return std::nullopt;
  const std::optional<JsonValue> base = read_plan(baseline);
  if (!base) return std::nullopt;
  // The bound on report text grows with the input, since long paths repeated for many members
  // could otherwise far exceed it.
  GraftContext g(kGraftReportFactor * (changes_json.size() + baseline.size()) + kGraftReportFloor);
  for (const std::string& m : maps)
    g.templates.marks(g.templates.extend(TextTree::kEmpty, m)) |= GraftContext::kMap;
  // The shape must be complete before any value is walked: a field mentioned by the last change
  // counts as known while the first one is grafted.
  for (const PlanChange& change : *changes) {
    if (!change.value || has_special_element(change.path)) continue;
    const Template t = g.of_path(change.path);
    collect_shape(g, *change.value, t);
    // The change's own path is marked as well, so setting videos/@a/iris makes iris known for all
    // videos.
    g.templates.marks(t) |= GraftContext::kShape;
  }
  PlanChangeList out;
  out.reserve(changes->size());
  PathResolver in_base(*base);
  try {
    for (PlanChange& change : *changes) {
      if (!has_special_element(change.path) && change.value && is_container(*change.value)) {
        const JsonValue* resolved = in_base.resolve(change.path);
        // An item new to the baseline, or a scalar there, has nothing to put back, so the change
        // goes out unaltered.
        if (resolved != nullptr && is_container(*resolved)) {
          // Starts the shared path buffer afresh for this change; walk extends it from here.
          g.path.text() = concrete_path(change.path);
          JsonValue grafted = walk(g, *change.value, *resolved, g.of_path(change.path));
          out.push_back(PlanChange{std::move(change.path), std::move(grafted)});
          continue;
        }
      }
      out.push_back(std::move(change));
    }
  } catch (const ReportsTooLarge&) {
    return std::nullopt;
  }
  std::stable_sort(g.restored.begin(), g.restored.end(), sorted_bytes_less);
  std::stable_sort(g.ambiguous.begin(), g.ambiguous.end(), sorted_bytes_less);
  return LanPlanGraft{plan_changes_write(out), std::move(g.restored), std::move(g.ambiguous)};
}

// Applies the same tests as the loop in lan_plan_graft without walking the values. True means
// there is a pair of containers to walk, not that something will be restored. Unreadable input
// gives false here, where the graft returns nullopt.
bool lan_plan_needs_graft(ByteView changes_json, ByteView baseline) {
  const std::optional<PlanChangeList> changes = plan_changes_parse(changes_json);
  if (!changes) return false;
  const std::optional<JsonValue> base = read_plan(baseline);
  if (!base) return false;
  PathResolver in_base(*base);
  return std::any_of(changes->begin(), changes->end(), [&](const PlanChange& change) {
    if (has_special_element(change.path) || !change.value || !is_container(*change.value))
      return false;
    const JsonValue* resolved = in_base.resolve(change.path);
    return resolved != nullptr && is_container(*resolved);
  });
}

std::vector<std::string> lan_plan_map_templates() {
  return std::vector<std::string>(kMapTemplates.begin(), kMapTemplates.end());
}

// Taken from the show writer, so raising the schema there raises the number reported here as well.
std::uint32_t lan_plan_schema() { return show::kShowWriterSchema; }

}  // namespace vntcore::lan_plan
