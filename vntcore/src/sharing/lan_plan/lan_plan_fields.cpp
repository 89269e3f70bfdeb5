// The plan fields table, its announcement, the compatibility filter of
// received proposals and the removal of fields for older peers.
#include <algorithm>
#include <array>

#include "json/json.hpp"
#include "lan_plan/lan_plan_peers.hpp"

namespace vntcore::lan_plan {

namespace {

// Fields added to the plan over its history, in byte order.
constexpr std::array<std::string_view, 62> kPlanFieldNames = {
    "arrangementLength",
    "bankPages",
    "bgImageAssetSHA",
    "blendModeExtended",
    "booklight",
    "cellFaderFX",
    "colorGrade",
    "crossfadeIn",
    "crossfadeOut",
    "customViews",
    "expression",
    "faceShape",
    "fadeCurve",
    "fadeInCurve",
    "fadeOutCurve",
    "familyFades",
    "fixtureGrades",
    "floorRig",
    "frameTiltDegrees",
    "framing",
    "garment",
    "gdtfBodies",
    "gdtfBody",
    "hairColor",
    "hairstyle",
    "iris",
    "isfColorEditors",
    "jerseyNumber",
    "layoutPhotoAssetSHA",
    "linkedFixtures",
    "miniConsoles",
    "modelAsset",
    "morphotype",
    "musicGrid",
    "nacelle",
    "opticalExplanation",
    "opticalRole",
    "outputFadeIn",
    "outputFadeOut",
    "pixelColorChannelsOnly",
    "pixelExcludedSources",
    "pixelFixture",
    "pixelFolds",
    "pixelHandColorSources",
    "pixelIntensityShaping",
    "pixelSampleRateFormat",
    "pulse",
    "referencePoints",
    "revealsBelow",
    "riggedNacelleSlotOffsetMeters",
    "riggedToNacelleID",
    "rigging",
    "rollDegrees",
    "textile",
    "timelineSequenceBridge",
    "transport",
    "trousers",
    "typeModeColorModes",
    "typeModeValues",
    "universalValues",
    "zoneMix",
    "zonePriority",
};

// Looked up by binary search and announced in this order.
static_assert(std::is_sorted(kPlanFieldNames.begin(), kPlanFieldNames.end()));

// Apart from the names deletion_allowed handles itself, a name missing from the table counts as
// known to the peer, so a newly added plan field needs an entry at its sorted place.
bool in_field_table(std::string_view name) {
  return std::binary_search(kPlanFieldNames.begin(), kPlanFieldNames.end(), name);
}

// Whether a deletion stays in a proposal whose author knows `known`.
bool deletion_allowed(const std::vector<std::string>& path, const json::StringSet& known) {
  const auto knows = [&](std::string_view name) {
    return json::string_set_find(known, name) != nullptr;
  };
  const std::size_t n = path.size();
  if (n == 0) return true;
  // Deleting either of these whole top-level members is dropped whatever the peer knows. Deeper
  // paths, such as advancedShow/palettes, go on to the tests below.
  if (n == 1 && (path[0] == "advancedShow" || path[0] == "timeline")) return false;
  const std::string& last = path[n - 1];
  const std::string* parent = n >= 2 ? &path[n - 2] : nullptr;
  const bool under_grip = parent != nullptr && *parent == "grip";
  // True for a path such as layers/@a/opacity, where an item reference stands between the list
  // name and the field.
  const bool layer_field = n >= 3 && path[n - 3] == "layers" && plan_is_item_reference(*parent);
  // These three names are not in the table, so the final return would keep their deletion. Inside
  // a layer, the peer must know the name itself, revealsBelow or blendModeExtended.
  if ((last == "role" || last == "opacity" || last == "blendMode") && layer_field)
    return knows(last) || knows("revealsBelow") || knows("blendModeExtended");
  // The name is in the table, but only the member directly under grip depends on what the peer
  // knows; elsewhere its deletion is kept.
  if (last == "rigging") return !under_grip || knows("rigging");
  // This name is not in the table either; under grip, knowing one of the two fields is enough to
  // keep the deletion.
  if (last == "linkedFixtureID") return !under_grip || knows("rigging") || knows("opticalRole");
  return !in_field_table(last) || knows(last);
}

// Whether the member or path element `name` under `parent` is one of the
// removed fields.
bool field_removed(const json::StringSet& set, std::string_view parent, std::string_view name) {
  const auto has = [&](std::string_view s) { return json::string_set_find(set, s) != nullptr; };
  const bool under_grip = parent == "grip";
  if (name == "linkedFixtureID") {
    // Under grip the field goes when it is listed with or without the prefix, or when rigging and
    // opticalRole are both listed. This is the counterpart of deletion_allowed: with only rigging
    // listed, the field stays.
    if (under_grip)
      return has("grip.linkedFixtureID") || has("linkedFixtureID") ||
             (has("rigging") && has("opticalRole"));
    return has("linkedFixtureID");
  }
  // Outside grip a member of this name stays even when the set lists it.
  if (name == "rigging") return under_grip && (has("rigging") || has("grip.rigging"));
  return has(name);
}

// x without the removed fields; context is the name holding x (empty inside
// a list).
JsonValue filter_fields(const json::StringSet& set, const JsonValue& x, std::string_view context) {
  if (const JsonObject* object = x.if_object()) {
    JsonObject out;
    out.reserve(object->size());
    for (const json::JsonMember& m : *object) {
      if (field_removed(set, context, m.key)) continue;
      // The key becomes the context one level down, which is how {"grip":{"rigging":1}} loses
      // rigging while a top-level {"rigging":1} keeps it.
      out.push_back(json::JsonMember{m.key, filter_fields(set, m.value, m.key.view())});
    }
    return JsonValue(std::move(out));
  }
  if (const JsonArray* array = x.if_array()) {
    JsonArray out;
    out.reserve(array->size());
    // List items get an empty context, so an object in a list held by grip does not count as being
    // under grip.
    for (const JsonValue& e : *array) out.push_back(filter_fields(set, e, {}));
    return JsonValue(std::move(out));
  }
  return x;
}

}  // namespace

bool plan_is_item_reference(std::string_view element) noexcept {
  return !element.empty() && element.front() == '@';
}

std::optional<PlanChangeList> plan_changes_parse(ByteView bytes) {
  auto parsed = json::json_parse(bytes);
  if (!parsed) return std::nullopt;
  return plan_changes_read(parsed.value());
}

std::span<const std::string_view> plan_field_names() noexcept { return kPlanFieldNames; }

// The names are joined by commas, with none at the end, in the order of the table.
std::string lan_plan_fields_announcement() {
  std::string out;
  out.reserve(1024);
  for (const std::string_view name : kPlanFieldNames) {
    if (!out.empty()) out.push_back(',');
    out.append(name);
  }
  return out;
}

// Only deletions are filtered: a change that sets a value is kept even if the peer does not know
// its field. Returns nullopt when the changes cannot be read.
std::optional<Bytes> lan_plan_compatible(ByteView changes_json,
                                         const std::vector<std::string>& known_fields) {
  std::optional<PlanChangeList> changes = plan_changes_parse(changes_json);
  if (!changes) return std::nullopt;
  const json::StringSet known = json::string_set_from_list(json::string_list_clone(known_fields));
  PlanChangeList kept;
  kept.reserve(changes->size());
  for (PlanChange& change : *changes) {
    // A change without a value and one whose value is JSON null are both deletions.
    const bool deletion = !change.value || change.value->is_null();
    if (!deletion || deletion_allowed(change.path, known)) kept.push_back(std::move(change));
  }
  return plan_changes_write(kept);
}

std::optional<Bytes> lan_plan_removing_changes(const std::vector<std::string>& fields,
                                               ByteView changes_json) {
  const json::StringSet set = json::string_set_from_list(json::string_list_clone(fields));
  std::optional<PlanChangeList> changes = plan_changes_parse(changes_json);
  if (!changes) return std::nullopt;
  PlanChangeList kept;
  kept.reserve(changes->size());
  for (PlanChange& change : *changes) {
    const std::vector<std::string>& path = change.path;
    // The first element has no parent, so it is tested with an empty one; each later element is
    // tested under the one before it. One removed element anywhere drops the whole change. Writing
    // i + 1 < size also keeps an empty path from wrapping around.
    bool dropped = !path.empty() && field_removed(set, {}, path[0]);
    for (std::size_t i = 0; !dropped && i + 1 < path.size(); ++i)
      dropped = field_removed(set, path[i], path[i + 1]);
    if (dropped) continue;
    // The last path element serves as context, so a change at grip with the value {"rigging":1} is
    // sent with {}. A change without a value passes through as a deletion.
    if (change.value)
      change.value = filter_fields(
          set, *change.value, path.empty() ? std::string_view() : std::string_view(path.back()));
    kept.push_back(std::move(change));
  }
  return plan_changes_write(kept);
}

std::optional<Bytes> lan_plan_removing_value(const std::vector<std::string>& fields,
                                             ByteView value) {
  const json::StringSet set = json::string_set_from_list(json::string_list_clone(fields));
  auto parsed = json::json_parse(value);
  if (!parsed) return std::nullopt;
  JsonValue& v = parsed.value();
  // Numbers are normalised before filtering and writing; lan_plan_removing_changes leaves reading
  // entirely to plan_changes_parse.
  plan_normalise_numbers(v);
  return json::json_to_bytes(filter_fields(set, v, {}), false);
}

}  // namespace vntcore::lan_plan
