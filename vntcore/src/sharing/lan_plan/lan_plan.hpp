// Design-plan changes: the change lists that machines sharing a show exchange
// instead of whole design plans, the diff that computes them, the applier
// that replays them on a copy, and the plan wire message that carries them.
//
// Vocabulary shared by every design-plan operation:
//
// Plan value: a JsonValue whose numbers are all doubles (plan_normalise_numbers
// has run over it), so 1 and 1.0 are the same value everywhere. Every plan
// operation normalises what it reads and writes only doubles (revision and
// planSchema of the wire message excepted).
//
// PlanChange: a path from the root and an optional value. A value (null
// included) is put at the path; no value removes what is there. A change
// list is applied in order, each change to the result of the one before.
//
// Path elements mean something only against the node they meet:
//   object  any text            the first member of exactly that name ("@"
//                               and "#" have no special meaning here);
//   array   "@" + id            item reference: the first item that is an
//                               object whose first "id" member is a text whose
//                               normalised form equals that of the id;
//   array   "#order" (last)     order marker; its value lists the new order
//                               of the items as their ids;
//   array   any other text      addresses nothing (lists are never addressed
//                               by position);
//   root    "sequences", "#moveShot", shot id, target sequence id
//                               move marker (plain ids, no "@", no value);
//   scalar  anything            addresses nothing.
// Paths carry ids raw, as the document holds them; only comparisons normalise.
//
// Item ids: an item's id is its first member "id" when that is a text. The
// uuid normaliser upper-cases the ASCII letters of a 36-byte
// 8-4-4-4-12 hexadecimal text and leaves every other text unchanged.
//
// Keyed list: every item an object with at least one member whose first "id"
// is a text, all normalised ids distinct. The empty list is keyed.
//
// Wire form of a change list: a JSON array of {"path":[texts...],"value":...}
// objects, "value" only for changes that carry one; other members are
// ignored on reading and never written.
//
// Everything here is a pure function of its arguments; nothing is kept
// between calls and any thread may call at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/json.hpp"

namespace vntcore::lan_plan {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// ---------------------------------------------------------------------------
// Change lists and paths

// Path element markers.
inline constexpr std::string_view kItemRefPrefix = "@";
inline constexpr std::string_view kOrderMarker = "#order";
inline constexpr std::string_view kMoveShotMarker = "#moveShot";
inline constexpr std::string_view kSequencesMember = "sequences";

// One change: the place in the plan, element by element from the root, and
// the value to put there (present, possibly null) or none to remove what is
// there.
struct PlanChange {
  std::vector<std::string> path;
  std::optional<JsonValue> value;
};

// Changes applied one after the other, in this order.
using PlanChangeList = std::vector<PlanChange>;

// Replaces every number, at any depth, by its double value: integers by the
// nearest double, a big decimal by its digits read as a double. Order of
// elements and members is kept. Never fails. Recurses as deep as the value
// nests (meant for values of the JSON reader, 513 levels at most).
void plan_normalise_numbers(JsonValue& value);

// As plan_normalise_numbers, for a value that is only written afterwards: an
// integer whose double the writer gives the same digits (within 2^53 of 0)
// keeps its kind. The value is then written exactly as the normalised one.
void plan_normalise_numbers_for_writing(JsonValue& value);

// The double a JSON number stands for.
double plan_number_value(const json::JsonNumber& number);

// Reads a change list in its wire form; nothing unless the value is an array
// of objects each with a "path" array of texts. An absent "value" is a
// removal; "value": null sets null. Values are normalised.
std::optional<PlanChangeList> plan_changes_read(const JsonValue& list);

// As plan_changes_read, except that "value": null is a removal, as the
// peers' message reader takes it. Used for received wire messages.
std::optional<PlanChangeList> plan_changes_read_wire(const JsonValue& list);

// The wire form: [{"path":[...]} or {"path":[...],"value":...}, ...].
JsonValue plan_changes_to_json(const PlanChangeList& changes);

// The wire form as compact JSON text, members in stored order.
Bytes plan_changes_write(const PlanChangeList& changes);

// Whether some change carries no value (a removal or a move).
bool plan_changes_have_deletion(const PlanChangeList& changes) noexcept;

// Whether the text is a 36-byte 8-4-4-4-12 text of ASCII hexadecimal digits.
bool plan_is_uuid_shaped(std::string_view id) noexcept;

// The id with its letters upper-cased when it is UUID-shaped, else the id
// unchanged, byte for byte.
std::string plan_id_normalise(std::string_view id);

// Whether the normalised form of raw_id is byte-equal to normalised_id.
// Allocates nothing.
bool plan_id_matches(std::string_view raw_id, std::string_view normalised_id) noexcept;

// The first "id" member of an item that is an object, when it is a text;
// nullptr otherwise.
const json::JsonString* plan_item_id(const JsonValue& item) noexcept;

// "@" followed by the raw id, unchanged.
std::string plan_item_ref(std::string_view raw_id);

// One entry of a keyed list index.
struct PlanKeyedEntry {
  const json::JsonString* raw_id = nullptr;  // the item's id as the document holds it
  const JsonValue* item = nullptr;
  std::size_t position = 0;  // the item's place in the list
};

// Normalised id -> entry. Points into the list, which must outlive it and stay
// unchanged.
using PlanKeyedIndex =
    std::unordered_map<std::string, PlanKeyedEntry, json::StringHash, std::equal_to<>>;

// The index of a keyed list, or nothing when the list is not keyed: an item
// that is not an object, an empty object, an item without a text first "id",
// or two ids that normalise alike.
std::optional<PlanKeyedIndex> plan_keyed_index(const JsonArray& list);

// The same index with the normalised ids of UUID-shaped items kept in one
// block rather than one string each: the keys point into `folded`, which is
// reserved up front and moves with the index.
struct PlanFoldedIndex {
  std::vector<char> folded;
  std::unordered_map<std::string_view, PlanKeyedEntry, json::StringHash, std::equal_to<>> first;
};
std::optional<PlanFoldedIndex> plan_folded_index(const JsonArray& list);

// The normalised form of an id without allocating: the id itself, or its
// upper-cased copy in `folded` for a UUID-shaped id.
std::string_view plan_id_normalised_view(std::string_view id, char (&folded)[36]) noexcept;

// Deep equality of two plan values: numbers by double value (NaN equals
// nothing), texts by bytes, arrays element by element, objects by member
// count and, for each member of a, an equal first member of that name in b
// (member order does not matter). Recurses as deep as the values nest.
bool plan_value_equal(const JsonValue& a, const JsonValue& b);

// Shot index: raw shot id -> raw id of the sequence holding it and the shot.
// Built from the root's first "sequences" array: sequences that are objects
// with a text first "id", their first "shots" array, shots that are objects
// with a text first "id". A later shot with the same raw id replaces an
// earlier one. Ids compared raw. Points into the plan.
struct PlanShotEntry {
  const json::JsonString* sequence_id = nullptr;
  const JsonValue* shot = nullptr;
};
using PlanShotIndex =
    std::unordered_map<std::string_view, PlanShotEntry, json::StringHash, std::equal_to<>>;
PlanShotIndex plan_shot_index(const JsonValue& plan);

// ---------------------------------------------------------------------------
// Diff

// The changes that turn from into to (both plan values): objects member by
// member in ascending name order ("modifiedAt" never compared; root
// "advancedShow" and "timeline" only when both have them), keyed lists item
// by item (removals in ascending raw id, then the new list's items, then at
// most one "#order" change), anything else as a whole; a shot that moved to
// another sequence becomes one move change, placed first.
PlanChangeList plan_changes_build(const JsonValue& from, const JsonValue& to);

// ---------------------------------------------------------------------------
// Apply

// Applies one change to a node in place (lenient: a place that does not exist
// is left alone and nothing is created on the way). Walks the path without
// recursion, so any depth the plan has grown to is fine.
void plan_path_apply(JsonValue& node, std::span<const std::string> path,
                     const std::optional<JsonValue>& value);

// Applies the changes in order to the plan (a plan value), with move changes,
// edits inside a shot that the named sequence does not hold following the
// shot to its current sequence, and the top-level "design" mirrored with the
// first shot snapshot. False, with the plan left part-way, when a change
// would put a value deeper than the JSON reader's kJsonMaxDepth (513)
// containers: such a plan could not be read back.
bool plan_changes_apply(JsonValue& plan, const PlanChangeList& changes);

// ---------------------------------------------------------------------------
// Binding surface

// The change list that turns one plan into another, and whether it removes
// something.
struct LanPlanChanges {
  Bytes changes_json;
  bool has_deletion = false;
};

// A design-plan wire message.
struct LanPlanMessage {
  std::string id;
  std::string epoch;
  std::int64_t revision = 0;
  Bytes changes_json;
  std::optional<Bytes> snapshot_json;
  std::optional<std::string> acknowledged_id;
  std::optional<std::string> acknowledged_actor;
  std::optional<std::vector<std::string>> known_fields;
  std::optional<bool> acknowledged_rejected;
  std::optional<std::int64_t> plan_schema;
};

// The changes from `from` to `to`; nothing when either is not JSON.
std::optional<LanPlanChanges> lan_plan_changes(ByteView from, ByteView to);

// `to` with the changes applied, as compact JSON; nothing when changes_json
// is not a change list, `to` is not JSON, or a change would make the plan
// nest deeper than 513 containers.
std::optional<Bytes> lan_plan_apply(ByteView changes_json, ByteView to);

// The message text; nothing when changes_json is not a change list or a
// present snapshot_json is not JSON.
std::optional<Bytes> lan_plan_message_encode(const LanPlanMessage& message);

// The message read back; nothing when the text is not a readable message.
std::optional<LanPlanMessage> lan_plan_message_decode(ByteView data);

}  // namespace vntcore::lan_plan
