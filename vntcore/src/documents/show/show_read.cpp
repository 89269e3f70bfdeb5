// Reading a show: open the bytes, probe the writer, migrate an older
// document, keep what the application knows and set the rest aside.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "show/show.hpp"

namespace vntcore::show {
namespace {

using json::JsonArray;
using json::JsonKind;
using json::JsonMember;
using json::JsonNumber;
using json::JsonObject;
using json::JsonValue;

using KeySet = std::unordered_set<std::string_view>;

const KeySet& project_keys() {
  static const KeySet keys = {"id",
                              "name",
                              "venue",
                              "dateISO",
                              "notes",
                              "chefOp",
                              "type",
                              "fixtures",
                              "backgroundImageData",
                              "backgroundImageOpacity",
                              "backgroundImageLocked",
                              "show",
                              "design",
                              "designSequences",
                              "currentDesignSequenceID",
                              "currentDesignShotID"};
  return keys;
}

const KeySet& show_keys() {
  static const KeySet keys = {"version",
                              "manualHistoryArchive",
                              "fixtures",
                              "patches",
                              "fixtureLineages",
                              "rawChannels",
                              "conditionalSemanticRawOffsets",
                              "modeNames",
                              "fixtureDegreeRanges",
                              "exactRoles",
                              "channelAttrs",
                              "levels",
                              "scenes",
                              "activeSceneID",
                              "lockedScenes",
                              "sceneSuite",
                              "sceneRawChannels",
                              "savedSceneSuites",
                              "sceneSuiteDraftTileID",
                              "advancedShow",
                              "sceneConditionalSemanticRawOffsets",
                              "sequences",
                              "recordedTimelines",
                              "nextRecordedTimelineCreationNumber",
                              "timelineArrangement",
                              "savedSequences",
                              "nextSavedSequenceCreationNumber",
                              "activeSavedSequenceID",
                              "virtualFixtureBindings",
                              "importedAudioAnalysis",
                              "arrangementAudioOffset",
                              "arrangementAudioGain",
                              "arrangementAudioMuted",
                              "arrangementAudioStart",
                              "arrangementAudioEnd",
                              "arrangementAudioRate",
                              "arrangementAudioFadeIn",
                              "arrangementAudioFadeOut",
                              "arrangementMarkers",
                              "arrangementAudioSegments",
                              "arrangementVideoClips",
                              "arrangementLength",
                              "savedSequenceOrder",
                              "pcQuickKelvins",
                              "pcRoscoOffsets",
                              "masterLevel",
                              "liveMode",
                              "scenePadDisplay",
                              "fxPadTileStyle",
                              "cellsGridOrder",
                              "commandKeypad",
                              "keyboardMappings",
                              "fxProjectEffectIDs",
                              "fxEffectLinks",
                              "streamDeckMappings",
                              "controllerPresets",
                              "activeFxId",
                              "fxPaused",
                              "fxScope",
                              "fxExcluded",
                              "fxBuilderActive",
                              "fxBuilderSource",
                              "fxFaderPresets",
                              "fxFaderAssignments",
                              "cellFaderFXSettings",
                              "benchFaderFXSettings",
                              "benchFaderFXPlayback",
                              "videoMapEnabled",
                              "videoMapSources",
                              "pixelMapAudioReaction",
                              "colorByteAutomationDisabled",
                              "groups",
                              "fixtureLinkGroups",
                              "cellColorSources",
                              "liveFixtureReservations",
                              "moverPresets",
                              "moverPlacements",
                              "moverPlacementExcludedIDs",
                              "moverMountConfigs",
                              "moverPool",
                              "sourceLabels",
                              "fixtureNumbers",
                              "diaphPoints",
                              "djLayout",
                              "parkedChannels",
                              "intensityFloors",
                              "intensityCeilings",
                              "faderRanges",
                              "virtualFaders",
                              "colorTrims",
                              "sourceDisplayOrder",
                              "commandMacros",
                              "outputRouting",
                              "macros",
                              "layoutActionMacros",
                              "motionMaps",
                              "timelineSequenceBridge",
                              "timelineMp3",
                              "customViews",
                              "bankPages"};
  return keys;
}

const KeySet& writer_design_keys() {
  static const KeySet keys = {"corvalisDesign",
                              "corvalisDesignSequences",
                              "corvalisCurrentDesignSequenceID",
                              "corvalisCurrentDesignShotID",
                              "corvalisFxLibrary",
                              "corvalisProjectMeta",
                              "corvalisWriterSchema",
                              "corvalisWriterFields",
                              "corvalisPublishedBy"};
  return keys;
}

constexpr std::string_view kWriterKeys[] = {"corvalisWriterSchema", "corvalisWriterFields",
                                            "corvalisPublishedBy"};

// A double truncated toward zero and saturated to the signed range.
std::int64_t saturate_to_i64(double x) noexcept {
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (x < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// A number as a signed 64-bit value: integers as they are (an unsigned one
// above the signed range wraps negative), doubles truncated and saturated,
// decimals computed in double precision first (an overflow saturates);
// nothing for a double that is not finite.
std::optional<std::int64_t> number_to_i64(const JsonNumber& n) noexcept {
  switch (n.kind()) {
    case json::JsonNumberKind::I64: return n.i64();
    case json::JsonNumberKind::U64: return static_cast<std::int64_t>(n.u64());
    case json::JsonNumberKind::F64: {
      const double x = n.f64();
      if (!std::isfinite(x)) return std::nullopt;
      return saturate_to_i64(x);
    }
    case json::JsonNumberKind::Decimal: {
      const json::JsonDecimal d = n.decimal();
      double x = static_cast<double>(d.mantissa) * std::pow(10.0, static_cast<double>(d.exponent));
      if (d.negative) x = -x;
      if (std::isnan(x)) return 0;
      return saturate_to_i64(x);
    }
  }
  return std::nullopt;
}

std::uint32_t clamp_u32(std::int64_t v) noexcept {
  if (v < 0) return 0;
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// A number or a boolean read as a schema or version: numbers as above and
// clamped, booleans 1 and 0; `other` for every other kind.
std::uint32_t number_or_bool(const JsonValue& v, std::uint32_t other) noexcept {
  if (const JsonNumber* n = v.if_number()) return clamp_u32(number_to_i64(*n).value_or(0));
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  return other;
}

bool is_hex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_link_group_id(std::string_view id) noexcept {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? id[i] != '-' : !is_hex(id[i])) return false;
  }
  return true;
}

VntCoreError parse_failure(json::JsonError e) noexcept {
  return e.kind == json::JsonErrorKind::TooDeep ? VntCoreError::ShowDepth : VntCoreError::ShowJson;
}

std::string_view reason_of(VntCoreError e) noexcept {
  switch (e) {
    case VntCoreError::ShowDepth: return kReasonDepth;
    case VntCoreError::ShowNotObject: return kReasonNotObject;
    case VntCoreError::ShowContainer: return kReasonContainer;
    case VntCoreError::ShowContainerVersion: return kReasonContainerVersion;
    case VntCoreError::ShowJson: return kReasonJson;
    default: return kReasonPanic;
  }
}

// Removes the first member named key; whether there was one.
bool remove_first(JsonObject& object, std::string_view key) {
  const auto it =
      std::find_if(object.begin(), object.end(), [&](const JsonMember& m) { return m.key == key; });
  if (it == object.end()) return false;
  object.erase(it);
  return true;
}

}  // namespace

bool show_is_project_key(std::string_view key) noexcept { return project_keys().contains(key); }
bool show_is_show_key(std::string_view key) noexcept { return show_keys().contains(key); }
bool show_is_writer_design_key(std::string_view key) noexcept {
  return writer_design_keys().contains(key);
}
bool show_is_writer_key(std::string_view key) noexcept {
  return std::find(std::begin(kWriterKeys), std::end(kWriterKeys), key) != std::end(kWriterKeys);
}

ShowDocumentShape show_document_shape(const JsonObject& root) {
  if (root.empty()) return ShowDocumentShape::Unknown;
  const JsonValue* show = json::json_object_get(root, "show");
  if (show != nullptr && show->is_object()) return ShowDocumentShape::Project;
  const auto has_any = [&](std::initializer_list<std::string_view> keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](std::string_view k) { return json::json_object_contains(root, k); });
  };
  const JsonValue* id = json::json_object_get(root, "id");
  const JsonValue* name = json::json_object_get(root, "name");
  const bool show_marks = has_any({"version", "patches", "levels", "scenes", "masterLevel"});
  if (id != nullptr && id->is_string() && name != nullptr && name->is_string() && !show_marks)
    return ShowDocumentShape::Project;
  if (show_marks || has_any({"fixtures", "corvalisWriterSchema"})) return ShowDocumentShape::Show;
  return ShowDocumentShape::Unknown;
}

std::uint32_t show_version_of(const JsonObject& root) {
  const JsonObject* show = &root;
  if (show_document_shape(root) == ShowDocumentShape::Project) {
    const JsonValue* inner = json::json_object_get(root, "show");
    if (inner == nullptr || !inner->is_object()) return 1;
    show = &inner->as_object();
  }
  const JsonValue* version = json::json_object_get(*show, "version");
  if (version == nullptr) return 1;
  return number_or_bool(*version, 0);
}

std::int64_t show_writer_schema_number(const JsonObject& root) {
  const JsonValue* schema = json::json_object_get(root, "corvalisWriterSchema");
  if (schema == nullptr) return 0;
  if (const JsonNumber* n = schema->if_number()) return number_to_i64(*n).value_or(0);
  if (schema->is_bool()) return schema->as_bool() ? 1 : 0;
  return 0;
}

ShowWriterProbe show_writer_probe(const ShowOpenedDocument& doc) {
  ShowWriterProbe p;
  p.container = doc.container;
  p.container_revision = doc.revision;
  const JsonValue* schema = json::json_object_get(doc.root, "corvalisWriterSchema");
  p.has_writer_schema = schema != nullptr;
  p.writer_schema = clamp_u32(show_writer_schema_number(doc.root));
  p.writer_age = ShowWriterAge::Older;
  if (schema != nullptr && schema->is_number()) {
    if (const auto v = number_to_i64(schema->as_number())) {
      p.writer_age = *v < 3    ? ShowWriterAge::Older
                     : *v <= 4 ? ShowWriterAge::Current
                               : ShowWriterAge::Newer;
    }
  }
  p.version = show_version_of(doc.root);
  p.member_count = clamp_u32(static_cast<std::int64_t>(doc.root.size()));
  p.shape = show_document_shape(doc.root);
  return p;
}

Result<ShowOpenedDocument> show_open_document(ByteView bytes, json::JsonParseMode mode) {
  ShowOpenedDocument doc;
  ByteView text = bytes;
  if (bytes.size() >= kContainerPrefix.size() &&
      std::equal(kContainerPrefix.begin(), kContainerPrefix.end(), bytes.begin())) {
    auto opened = show_container_decode(bytes);
    if (!opened) return opened.error();
    doc.container = true;
    doc.revision = opened.value().revision;
    text = opened.value().content;
  }
  doc.content_size = text.size();
  auto parsed = json::json_parse_parallel(text, mode);
  if (!parsed) return parse_failure(parsed.error());
  json::JsonValue tree = std::move(parsed).value();
  JsonObject* root = tree.if_object();
  if (root == nullptr) return VntCoreError::ShowNotObject;
  // The members stay where the read put them; the tree beside them keeps
  // that memory alive.
  JsonObject members(std::move(*root));
  ShowOpenedDocument out(std::move(tree), std::move(members));
  out.container = doc.container;
  out.revision = doc.revision;
  out.content_size = doc.content_size;
  return out;
}

bool show_link_group_check(const JsonValue& group) {
  const JsonObject* o = group.if_object();
  if (o == nullptr) return false;
  const JsonValue* id = json::json_object_get(*o, "id");
  if (id == nullptr || !id->is_string() || !is_link_group_id(id->as_string())) return false;
  const JsonValue* sources = json::json_object_get(*o, "sourceIDs");
  if (sources == nullptr || !sources->is_array()) return false;
  const JsonArray& list = sources->as_array();
  return std::all_of(list.begin(), list.end(), [](const JsonValue& v) { return v.is_string(); });
}

void show_known_split(JsonObject& show, std::string_view prefix, bool root, JsonObject& unknown,
                      JsonObject& lossy, std::vector<ShowIssue>& issues) {
  const auto known = [root](std::string_view key) {
    return show_is_show_key(key) || (root && show_is_writer_design_key(key));
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < show.size(); ++i) {
    if (known(show[i].key)) {
      if (kept != i) show[kept] = std::move(show[i]);
      ++kept;
    } else {
      unknown.push_back(std::move(show[i]));
    }
  }
  show.erase(show.begin() + static_cast<std::ptrdiff_t>(kept), show.end());

  const auto links = std::find_if(show.begin(), show.end(),
                                  [](const JsonMember& m) { return m.key == "fixtureLinkGroups"; });
  if (links == show.end() || links->value.is_null()) return;
  const std::string member_path = std::string(prefix) + ".fixtureLinkGroups";
  if (JsonArray* groups = links->value.if_array()) {
    JsonArray set_aside;
    std::size_t keep = 0;
    for (std::size_t i = 0; i < groups->size(); ++i) {
      JsonValue& g = (*groups)[i];
      if (show_link_group_check(g)) {
        if (keep != i) (*groups)[keep] = std::move(g);
        ++keep;
        continue;
      }
      issues.push_back(
          {member_path + "[" + std::to_string(i) + "]", std::string(kReasonLinkGroup)});
      JsonArray pair;
      pair.push_back(JsonValue::from_i64(static_cast<std::int64_t>(i)));
      pair.push_back(std::move(g));
      set_aside.emplace_back(std::move(pair));
    }
    groups->erase(groups->begin() + static_cast<std::ptrdiff_t>(keep), groups->end());
    if (!set_aside.empty())
      json::json_object_insert(lossy, "fixtureLinkGroups", JsonValue(std::move(set_aside)));
    return;
  }
  issues.push_back({member_path, std::string(kReasonLinkList)});
  json::json_object_insert(lossy, "fixtureLinkGroupsValue", std::move(links->value));
  show.erase(links);
}

ShowReadResult show_read_failure_result(std::string_view reason, bool read_only) {
  ShowReadResult r;
  r.preserved = {'{', '}'};
  r.partial_loss.push_back({std::string(), std::string(reason)});
  r.read_only = read_only;
  return r;
}

ShowReadResult show_read_document(ByteView data, std::optional<bool> parallel) {
  const json::JsonParseMode mode = !parallel   ? json::JsonParseMode::Auto
                                   : *parallel ? json::JsonParseMode::Parallel
                                               : json::JsonParseMode::Sequential;
  auto opened = show_open_document(data, mode);
  if (!opened) {
    const VntCoreError e = opened.error();
    return show_read_failure_result(reason_of(e), e == VntCoreError::ShowContainerVersion);
  }
  ShowOpenedDocument& doc = opened.value();
  const ShowWriterProbe probe = show_writer_probe(doc);

  ShowReadResult result;
  if (probe.writer_age == ShowWriterAge::Newer || probe.version >= 2) {
    result.read_only = true;
  } else if (!show_migrate_legacy(doc.root).empty()) {
    result.migrated_from = probe.writer_schema;
  }

  JsonObject root_unknown, show_unknown, lossy;
  JsonObject& root = doc.root;
  if (probe.shape == ShowDocumentShape::Project) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < root.size(); ++i) {
      if (show_is_project_key(root[i].key)) {
        if (kept != i) root[kept] = std::move(root[i]);
        ++kept;
      } else {
        root_unknown.push_back(std::move(root[i]));
      }
    }
    root.erase(root.begin() + static_cast<std::ptrdiff_t>(kept), root.end());
    if (JsonValue* show = json::json_object_get(root, "show"); show != nullptr && show->is_object())
      show_known_split(show->as_object(), ".show", false, show_unknown, lossy, result.partial_loss);
  } else {
    show_known_split(root, "", true, root_unknown, lossy, result.partial_loss);
  }
  for (std::string_view key : kWriterKeys) remove_first(root_unknown, key);
  for (std::string_view key : kWriterKeys) remove_first(show_unknown, key);

  JsonObject preserved;
  if (!root_unknown.empty()) preserved.push_back({"root", JsonValue(std::move(root_unknown))});
  if (!show_unknown.empty()) preserved.push_back({"show", JsonValue(std::move(show_unknown))});
  if (!lossy.empty()) preserved.push_back({"lossy", JsonValue(std::move(lossy))});

  const bool write_parallel = parallel ? *parallel : data.size() >= kShowParallelWriteBytes;
  Bytes document;
  document.reserve(data.size() + 64);
  json::json_write_object_parallel(document, root, true, write_parallel);
  result.document_json = std::move(document);
  result.preserved.reserve(4096);
  json::json_write(result.preserved, JsonValue(std::move(preserved)), true);

  result.writer_schema = probe.writer_schema;
  if (probe.container) result.container_revision = probe.container_revision;
  return result;
}

}  // namespace vntcore::show
