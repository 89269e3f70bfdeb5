// Reading a show: open the bytes, probe the writer, migrate an older
// document, keep what the application knows and set the rest aside.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

#include "parallel/parallel.hpp"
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

// Names a project document keeps at its root. Any other root member, the writer keys apart, goes
// to the "root" part of the preserved text. Since "show" is listed, a show value that is not an
// object still stays in the document as it is.
const KeySet& project_keys() {
  // Built at the first call and shared by later ones. The set holds views, which stay valid
  // because string literals live as long as the program.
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

// Names a show keeps, whether the show is the document's root or the object under a project's
// "show". A name missing here, such as cueStack, is moved to the preserved text on reading, so a
// new show member must be listed here to reach the document.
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

// Names kept beside the show's own when the show is the document's root. In a project they are
// unknown at both levels: corvalisDesign inside a project's show is set aside, not kept in the
// document.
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

// A subset of writer_design_keys. At a show root these names are known and stay in the document;
// in a project, drop_writer_keys takes them off the set-aside lists, so they end up in neither
// text.
constexpr std::string_view kWriterKeys[] = {"corvalisWriterSchema", "corvalisWriterFields",
                                            "corvalisPublishedBy"};

// A double truncated toward zero and saturated to the signed range.
std::int64_t saturate_to_i64(double x) noexcept {
  // The bound is 2 to the power 63, which a double holds exactly; the largest signed value, one
  // less, has no double of its own. The >= keeps the bound itself away from the cast below, which
  // is undefined outside the signed range.
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // The lowest signed value is exactly minus 2 to the power 63, so here the bound itself is in
  // range and goes on to the cast.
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
    // The wrap is modulo 2 to the power 64: 18446744073709551615 becomes -1, which clamp_u32 later
    // turns into 0 and the probe ranks as an older writer.
    case json::JsonNumberKind::U64: return static_cast<std::int64_t>(n.u64());
    case json::JsonNumberKind::F64: {
      const double x = n.f64();
      // Infinity and NaN have no integer reading. The callers replace the empty result by 0 or,
      // for the writer's age, leave the default.
      if (!std::isfinite(x)) return std::nullopt;
      return saturate_to_i64(x);
    }
    case json::JsonNumberKind::Decimal: {
      const json::JsonDecimal d = n.decimal();
      // A mantissa of 5 with an exponent of 400 gives infinity here, which the saturation then
      // turns into the largest signed value. The sign is applied afterwards because it is held
      // apart from the mantissa.
      double x = static_cast<double>(d.mantissa) * std::pow(10.0, static_cast<double>(d.exponent));
      if (d.negative) x = -x;
      // Zero times an infinite power of ten is NaN, as with mantissa 0 and exponent 400. NaN fails
      // both range tests in saturate_to_i64 and would reach its cast, so the value zero is
      // returned here.
      if (std::isnan(x)) return 0;
      return saturate_to_i64(x);
    }
  }
  return std::nullopt;
}

// Negative values become 0 and values past 32 bits become 4294967295, so -7 reads as 0 and a
// saturated 64-bit schema as 4294967295.
std::uint32_t clamp_u32(std::int64_t v) noexcept {
  if (v < 0) return 0;
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// A number or a boolean read as a schema or version: numbers as above and
// clamped, booleans 1 and 0; `other` for every other kind.
std::uint32_t number_or_bool(const JsonValue& v, std::uint32_t other) noexcept {
  // A number without an integer reading counts as 0, not as `other`, which is kept for kinds that
  // are neither number nor boolean.
  if (const JsonNumber* n = v.if_number()) return clamp_u32(number_to_i64(*n).value_or(0));
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  return other;
}

bool is_hex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts the 36-character text form of a UUID, in groups of 8, 4, 4, 4 and 12 digits of either
// letter case. The version and variant digits are not examined, and a form in braces is refused.
bool is_link_group_id(std::string_view id) noexcept {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // Each position has one accepted class: a hyphen at the four marked places, a hex digit
    // elsewhere. A hyphen out of place therefore fails as a non-digit.
    if (hyphen ? id[i] != '-' : !is_hex(id[i])) return false;
  }
  return true;
}

// Excess nesting keeps an error of its own so that the user-facing reason can name it; the other
// parse errors share one.
VntCoreError parse_failure(json::JsonError e) noexcept {
  return e.kind == json::JsonErrorKind::TooDeep ? VntCoreError::ShowDepth : VntCoreError::ShowJson;
}

// Maps an opening error to the text reported in partial_loss. Errors without a case of their own
// fall to the panic reason.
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

// The members of `members` in the order `order` (holding them all and more)
// gives them.
std::vector<const JsonMember*> in_order(const std::vector<const JsonMember*>& order,
                                        const std::vector<JsonMember*>& members) {
  // Members are matched by address, not by name, so two members sharing a name stay distinct. One
  // pass over `order` then gives the sorted subset without sorting again.
  std::unordered_set<const JsonMember*> wanted(members.begin(), members.end());
  std::vector<const JsonMember*> out;
  out.reserve(members.size());
  for (const JsonMember* m : order)
    if (wanted.contains(m)) out.push_back(m);
  return out;
}

// Keeps the members `kept` (pointers into object, in its order) and removes
// the others.
void keep_only(JsonObject& object, const std::vector<JsonMember*>& kept) {
  // Compacts in place. Because `kept` follows the object's order, the write position never passes
  // the member being read: keeping members 0, 2 and 3 moves 2 into slot 1 and 3 into slot 2, then
  // erases from slot 3 on.
  std::size_t n = 0;
  for (JsonMember* m : kept) {
    JsonMember& dst = object[n++];
    // A member already in its slot is left alone, which avoids moving it onto itself.
    if (&dst != m) dst = std::move(*m);
  }
  // Pointers to members that moved or were erased no longer stand for the same members after this,
  // so no earlier pointer list may be used on the object.
  object.erase(object.begin() + static_cast<std::ptrdiff_t>(n), object.end());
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

// Decides by the strongest evidence first. An object under "show" makes a project even beside a
// root "version"; next come string id and name without show marks; then the show marks, fixtures
// or a writer schema. What remains is Unknown, which the reader handles like a show root.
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
  // "fixtures" is left out of these marks because projects and shows both have it: id, name and
  // fixtures give a project, while id, name and levels give a show.
  const bool show_marks = has_any({"version", "patches", "levels", "scenes", "masterLevel"});
  if (id != nullptr && id->is_string() && name != nullptr && name->is_string() && !show_marks)
    return ShowDocumentShape::Project;
  if (show_marks || has_any({"fixtures", "corvalisWriterSchema"})) return ShowDocumentShape::Show;
  return ShowDocumentShape::Unknown;
}

// Reads the version from the show itself, so a project's root "version" is not consulted. A
// missing show object or version counts as 1, while a version of an unreadable kind, such as the
// string "2", counts as 0. Both stay below the 2 that makes a document read-only.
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

// Looks at the given root alone, so a schema inside a project's show has no effect. Missing and
// unreadable values give 0. The result is signed and not clamped; show_writer_probe does that.
std::int64_t show_writer_schema_number(const JsonObject& root) {
  const JsonValue* schema = json::json_object_get(root, "corvalisWriterSchema");
  if (schema == nullptr) return 0;
  if (const JsonNumber* n = schema->if_number()) return number_to_i64(*n).value_or(0);
  if (schema->is_bool()) return schema->as_bool() ? 1 : 0;
  return 0;
}

// Gathers what the reader needs before anything is changed. It has to run ahead of the migration,
// which edits the root these answers are taken from.
ShowWriterProbe show_writer_probe(const ShowOpenedDocument& doc) {
  ShowWriterProbe p;
  p.container = doc.container;
  p.container_revision = doc.revision;
  const JsonValue* schema = json::json_object_get(doc.root, "corvalisWriterSchema");
  p.has_writer_schema = schema != nullptr;
  p.writer_schema = clamp_u32(show_writer_schema_number(doc.root));
  p.writer_age = ShowWriterAge::Older;
  // The age is set from numbers alone: `true` gives writer_schema 1 but leaves the age at Older,
  // and so does a number without an integer reading.
  if (schema != nullptr && schema->is_number()) {
    if (const auto v = number_to_i64(schema->as_number())) {
      // Compared before clamping and after truncation: 4.9 reads as 4 and is current, 5.9 reads as
      // 5 and is newer, -7 is older.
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

// Turns raw bytes, bare JSON or a container, into a root object plus the tree that owns its
// memory. Container faults are reported before JSON faults, and JSON faults before a root of the
// wrong kind.
Result<ShowOpenedDocument> show_open_document(ByteView bytes, json::JsonParseMode mode) {
  ShowOpenedDocument doc;
  ByteView text = bytes;
  std::string_view digest;
  // The length test comes first so that the comparison cannot read past the end of short input.
  if (bytes.size() >= kContainerPrefix.size() &&
      std::equal(kContainerPrefix.begin(), kContainerPrefix.end(), bytes.begin())) {
    auto opened = show_container_header(bytes);
    if (!opened) return opened.error();
    doc.container = true;
    doc.revision = opened.value().revision;
    // From here on the text is the content without its header, so content_size and the parallel
    // threshold do not count the header.
    text = opened.value().content;
    digest = opened.value().digest;
  }
  doc.content_size = text.size();
  // A container's digest is checked before its content counts as read; when
  // the content is read on the pool, the digest is computed there beside
  // the reading.
  std::optional<json::JsonResult<JsonValue>> parsed;
  // Stays true for bare JSON, which carries no digest to compare.
  bool digest_ok = true;
  const bool read_parallel =
      mode == json::JsonParseMode::Parallel ||
      (mode == json::JsonParseMode::Auto && text.size() >= json::kJsonParallelParseBytes);
  if (doc.container && read_parallel) {
    // Each task writes a variable of its own, so they need no lock. The content may be parsed in
    // vain here, since the digest result is looked at only after both tasks are done.
    parallel::pool_join([&] { parsed.emplace(json::json_parse_parallel(text, mode)); },
                        [&] { digest_ok = sha256_hex(text) == digest; });
  } else {
    if (doc.container) digest_ok = sha256_hex(text) == digest;
    // A wrong digest leaves `parsed` empty. The return just below covers that case, so the later
    // dereference always finds a value.
    if (digest_ok) parsed.emplace(json::json_parse_parallel(text, mode));
  }
  if (!digest_ok) return VntCoreError::ShowContainer;
  // The outer optional holds a value by now; this tests the parse result inside it.
  if (!*parsed) return parse_failure(parsed->error());
  json::JsonValue tree = std::move(*parsed).value();
  JsonObject* root = tree.if_object();
  if (root == nullptr) return VntCoreError::ShowNotObject;
  // The members stay where the read put them; the tree beside them keeps
  // that memory alive.
  JsonObject members(std::move(*root));
  // A second object is built because the first one served only to collect the container fields,
  // which are copied over next.
  ShowOpenedDocument out(std::move(tree), std::move(members));
  out.container = doc.container;
  out.revision = doc.revision;
  out.content_size = doc.content_size;
  return out;
}

// A group passes with a UUID-shaped id and an array of strings under sourceIDs. An empty array
// passes, and further members are ignored.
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

// Splits a show's members by pointer and also takes unreadable link groups out of it. The pointers
// lead into `show`, so the caller must not add or remove members while it uses them. `prefix`
// starts the reported paths, and `root` makes the writer and design names known too.
ShowKnownSplit show_known_split(JsonObject& show, std::string_view prefix, bool root,
                                JsonObject& lossy, std::vector<ShowIssue>& issues) {
  const auto known = [root](std::string_view key) {
    return show_is_show_key(key) || (root && show_is_writer_design_key(key));
  };
  ShowKnownSplit split;
  JsonMember* links = nullptr;
  for (JsonMember& m : show) {
    if (!known(m.key)) {
      split.unknown.push_back(&m);
      continue;
    }
    if (links == nullptr && m.key == "fixtureLinkGroups") links = &m;
    split.known.push_back(&m);
  }
  // A null list is valid and stays in the document without an issue.
  if (links == nullptr || links->value.is_null()) return split;
  const std::string member_path = std::string(prefix) + ".fixtureLinkGroups";
  if (JsonArray* groups = links->value.if_array()) {
    JsonArray set_aside;
    // `keep` is the next slot for a readable group and never exceeds i. With groups good, bad,
    // good, the second good one moves from slot 2 to slot 1 and the erase starts at slot 2.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < groups->size(); ++i) {
      JsonValue& g = (*groups)[i];
      if (show_link_group_check(g)) {
        if (keep != i) (*groups)[keep] = std::move(g);
        ++keep;
        continue;
      }
      // The path gives the index in the list as it was read, not the one after compaction.
      issues.push_back(
          {member_path + "[" + std::to_string(i) + "]", std::string(kReasonLinkGroup)});
      // Each set-aside group is stored with its original index, as in [1, group], so its former
      // place remains known.
      JsonArray pair;
      pair.push_back(JsonValue::from_i64(static_cast<std::int64_t>(i)));
      pair.push_back(std::move(g));
      set_aside.emplace_back(std::move(pair));
    }
    groups->erase(groups->begin() + static_cast<std::ptrdiff_t>(keep), groups->end());
    if (!set_aside.empty())
      json::json_object_insert(lossy, "fixtureLinkGroups", JsonValue(std::move(set_aside)));
    return split;
  }
  // A list that is not an array is set aside whole, under a key of its own that tells it from the
  // list of index pairs.
  issues.push_back({member_path, std::string(kReasonLinkList)});
  json::json_object_insert(lossy, "fixtureLinkGroupsValue", std::move(links->value));
  // The value has been moved out, so the member must leave `known` or it would be written empty.
  // It does not join `unknown` either; its value lives in `lossy`.
  std::erase(split.known, links);
  return split;
}

// Builds the result of a failed read: no document, an empty preserved object and one loss whose
// empty path stands for the whole input.
ShowReadResult show_read_failure_result(std::string_view reason, bool read_only) {
  ShowReadResult r;
  r.preserved = {'{', '}'};
  r.partial_loss.push_back({std::string(), std::string(reason)});
  r.read_only = read_only;
  return r;
}

// Runs the whole read: open, probe, migrate if allowed, split the members, then write the document
// and the preserved text. Without a value in `parallel`, size thresholds choose separately for
// reading and for writing.
ShowReadResult show_read_document(ByteView data, std::optional<bool> parallel) {
  const json::JsonParseMode mode = !parallel   ? json::JsonParseMode::Auto
                                   : *parallel ? json::JsonParseMode::Parallel
                                               : json::JsonParseMode::Sequential;
  auto opened = show_open_document(data, mode);
  if (!opened) {
    const VntCoreError e = opened.error();
    // Of the opening failures, only a newer container version makes the result read-only.
    return show_read_failure_result(reason_of(e), e == VntCoreError::ShowContainerVersion);
  }
  ShowOpenedDocument& doc = opened.value();
  const ShowWriterProbe probe = show_writer_probe(doc);

  ShowReadResult result;
  // A document from a newer writer, or of version 2 and up, skips the migration and keeps its old
  // members as they were. The migration runs before any member pointer is taken, because it may
  // change the root.
  if (probe.writer_age == ShowWriterAge::Newer || probe.version >= 2) {
    result.read_only = true;
  } else if (!show_migrate_legacy(doc.root).empty()) {
    // Set only if the migration reports a change, and to the schema found before it; a writer
    // without a schema gives 0.
    result.migrated_from = probe.writer_schema;
  }

  // The members are sorted out by pointer, in place: they stay in the read
  // tree (whose parts lie in several arenas after a parallel read), and
  // each part is written from there.
  JsonObject lossy;
  JsonObject& root = doc.root;
  std::vector<JsonMember*> root_known;
  std::vector<JsonMember*> root_unknown;
  ShowKnownSplit show_split;
  JsonObject* show = nullptr;
  if (probe.shape == ShowDocumentShape::Project) {
    for (JsonMember& m : root)
      (show_is_project_key(m.key) ? root_known : root_unknown).push_back(&m);
    if (JsonValue* inner = json::json_object_get(root, "show");
        inner != nullptr && inner->is_object()) {
      show = &inner->as_object();
      show_split = show_known_split(*show, ".show", false, lossy, result.partial_loss);
    }
  } else {
    ShowKnownSplit split = show_known_split(root, "", true, lossy, result.partial_loss);
    root_known = std::move(split.known);
    root_unknown = std::move(split.unknown);
  }
  // The writer keys are never set aside (the first of each name).
  const auto drop_writer_keys = [](std::vector<JsonMember*>& members) {
    // Does nothing for a show root, where these names were already sorted as known.
    for (std::string_view key : kWriterKeys) {
      const auto it = std::find_if(members.begin(), members.end(),
                                   [&](const JsonMember* m) { return m->key == key; });
      if (it != members.end()) members.erase(it);
    }
  };
  drop_writer_keys(root_unknown);
  drop_writer_keys(show_split.unknown);

  const bool write_parallel = parallel ? *parallel : data.size() >= kShowParallelWriteBytes;
  // Both orders are taken once, before either text is written, and filtered per part by in_order.
  // They hold pointers into the objects, so those may not change until the part using them is
  // written.
  const std::vector<const JsonMember*> root_order = json::json_object_canonical_order(root);
  const std::vector<const JsonMember*> show_order =
      show != nullptr ? json::json_object_canonical_order(*show) : std::vector<const JsonMember*>();
  const auto write_preserved = [&] {
    // {"lossy":…,"root":…,"show":…}, each part only when it holds members.
    Bytes& out = result.preserved;
    out.reserve(4096);
    out.push_back('{');
    const auto part = [&](std::string_view key, std::span<const JsonMember* const> order) {
      if (order.empty()) return;
      // A size above 1 means that a part already follows the opening brace, so a comma is due.
      if (out.size() > 1) out.push_back(',');
      json::json_write_string(out, key);
      out.push_back(':');
      json::json_write_ordered_members_parallel(out, order, true, write_parallel);
    };
    std::vector<const JsonMember*> lossy_order = json::json_object_canonical_order(lossy);
    part("lossy", lossy_order);
    part("root", in_order(root_order, root_unknown));
    part("show", in_order(show_order, show_split.unknown));
    out.push_back('}');
  };
  const auto write_document = [&] {
    // A project's show loses its unknown members before it is written.
    if (show != nullptr) keep_only(*show, show_split.known);
    // The text is built in a local buffer and handed over when complete. The input's size serves
    // as the first guess for the capacity.
    Bytes document;
    document.reserve(data.size() + 64);
    json::json_write_ordered_members_parallel(document, in_order(root_order, root_known), true,
                                              write_parallel);
    result.document_json = std::move(document);
  };
  // A project's show is cut down for the document after its set-aside
  // members are written; otherwise the two texts are written side by side.
  if (write_parallel && show == nullptr) {
    // The two tasks write different fields of the result and only read the root and its order.
    parallel::pool_join(write_document, write_preserved);
  } else {
    // This order is required when there is a show: the preserved text reads members that writing
    // the document removes.
    write_preserved();
    write_document();
  }

  result.writer_schema = probe.writer_schema;
  if (probe.container) result.container_revision = probe.container_revision;
  return result;
}

}  // namespace vntcore::show
