// Design-plan changes between peers of different builds: the plan fields
// this build knows and the filter of what a peer may erase, removing fields
// an older peer cannot read, the pending changes after a rejected proposal,
// and grafting received changes onto the local plan.
//
// Plan fields: a fixed table of the fields added over the plan's history. A
// peer announces the fields it knows; a deletion of a field its author does
// not know is a side effect of the author's older reader, not an edit.
//
// Graft vocabulary:
//   path template   the path with every item reference written "[]" and
//                   every other element "/" + element ("/looks[]/name");
//                   inside a value, "/" + key for a member, "[]" for list
//                   elements, "/*" for the members of a dictionary;
//   dictionary      an object found at one of the templates of `maps`; its
//                   keys are data, so it is always taken exactly as sent;
//   concrete path   the change path joined with "/", then "/" + key for a
//                   member, "[" index "]" for an item of the new list and
//                   "[#" index "]" for an item of the baseline list. These
//                   paths are display text for the host; nothing parses them.
//
// Everything here is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lan_plan/lan_plan.hpp"

namespace vntcore::lan_plan {

// Whether a path element is an item reference: a non-empty text beginning
// with "@".
bool plan_is_item_reference(std::string_view element) noexcept;

// A change list read from its JSON text; nothing when the text is not JSON or
// not a change list.
std::optional<PlanChangeList> plan_changes_parse(ByteView bytes);

// The plan fields this build knows, in byte order (62 names).
std::span<const std::string_view> plan_field_names() noexcept;

// The names of plan_field_names joined by "," (833 bytes).
std::string lan_plan_fields_announcement();

// The change list without the deletions (no value, or null) its author was
// not entitled to make given the fields it announced; nothing when the text
// is not a change list.
std::optional<Bytes> lan_plan_compatible(ByteView changes_json,
                                         const std::vector<std::string>& known_fields);

// The change list without the changes of the given fields (and those fields
// removed from the values it carries); nothing when the text is not a change
// list. "grip.rigging" and "grip.linkedFixtureID" name those members under
// "grip" only.
std::optional<Bytes> lan_plan_removing_changes(const std::vector<std::string>& fields,
                                               ByteView changes_json);

// The value with its numbers as doubles and the given fields removed, as an
// older peer reads it back; nothing when the text is not JSON.
std::optional<Bytes> lan_plan_removing_value(const std::vector<std::string>& fields,
                                             ByteView value);

// The value inside plan that path designates: object members by exact name,
// items of keyed lists by item reference; nullptr when there is none.
const JsonValue* plan_path_resolve(std::span<const std::string> path, const JsonValue& plan);

// The pending changes rewritten after the proposal was rejected: a list item
// the proposal created that the authoritative plan lacks is sent whole from
// the current plan in place of the pending edits inside it. Nothing when an
// argument is unreadable.
std::optional<Bytes> lan_plan_after_rejection(ByteView changes_json, ByteView proposal_json,
                                              ByteView current, ByteView authoritative);

// A grafted change list and what the graft found.
struct LanPlanGraft {
  Bytes changes_json;
  std::vector<std::string> restored;   // concrete paths put back from the baseline, sorted
  std::vector<std::string> ambiguous;  // unpaired baseline items with unmentioned content, sorted
};

// The bound on the reports of one graft: the bytes of all restored and
// ambiguous paths together at most kGraftReportFactor times the bytes of the
// changes and the baseline, plus kGraftReportFloor. A real plan's reports are
// a small part of it; only values nested hundreds of levels deep under long
// keys, reported at every level, go past.
inline constexpr std::uint64_t kGraftReportFactor = 8;
inline constexpr std::uint64_t kGraftReportFloor = 16u << 20;

// The changes rebuilt on top of the baseline: members the changes never
// mention are put back from it. One output change per input change. Nothing
// when the changes or the baseline are unreadable, or when the reports would
// go past the bound above.
std::optional<LanPlanGraft> lan_plan_graft(ByteView changes_json, ByteView baseline,
                                           std::vector<std::string> maps);

// Whether lan_plan_graft would walk any change; false for unreadable input.
bool lan_plan_needs_graft(ByteView changes_json, ByteView baseline);

// The 23 dictionary templates of the design plan, in their fixed order.
std::vector<std::string> lan_plan_map_templates();

// The plan preservation schema; the show writer schema.
std::uint32_t lan_plan_schema();

// A hash of a plan value that agrees with plan_value_equal.
std::uint64_t plan_value_hash(const JsonValue& value);

}  // namespace vntcore::lan_plan
