// Conditional channel plans: the plan of one fixture window, read once from
// the rig description and then shared read-only by every compose thread.
//
// Every index the plan holds is checked by the reader (positions below the
// footprint, branches, controls, ranges, links), so code applying a plan per
// frame needs no range checks on plan data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bytes/byte_cursor.hpp"
#include "error/error.hpp"

namespace vntcore::compo {

// The "none" sentinel of optional u32 fields.
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Largest footprint of a plan window.
inline constexpr std::uint32_t kPlanMaxFootprint = 4096;

// Control c has a value between lo and hi, both inclusive.
struct PlanTerm {
  std::uint32_t control;
  std::int32_t lo;
  std::int32_t hi;
};

// An OR over groups, each group an AND over terms. No groups: never holds.
struct PlanCondition {
  std::vector<std::vector<PlanTerm>> groups;
};

struct PlanControlChannel {
  std::uint32_t coarse;                // position < footprint
  std::uint32_t fine;                  // position < footprint, or kNone
  std::vector<std::uint32_t> mirrors;  // positions carrying the coarse byte too
};

struct PlanValueRange {
  std::int32_t lo;
  std::int32_t hi;
};

// Control flag bits.
inline constexpr std::uint32_t kPlanControlMasterScaling = 0x01;
inline constexpr std::uint32_t kPlanControlNoDefault = 0x02;
inline constexpr std::uint32_t kPlanControlNeverEnabled = 0x04;
inline constexpr std::uint32_t kPlanControlDirect = 0x08;
inline constexpr std::uint32_t kPlanControlCapture = 0x10;

struct PlanControl {
  std::uint32_t flags;
  std::uint32_t owning_branch;  // < branch count
  std::uint32_t fixed_value;    // a signed value when the control has no channel
  std::vector<PlanControlChannel> channels;
  std::vector<PlanValueRange> ranges;
  PlanCondition condition;
};

struct PlanBranch {
  PlanCondition condition;
  std::vector<std::uint64_t> mask;  // exactly mask_words words
};

struct PlanLink {
  std::uint32_t control;      // < control count
  std::uint32_t range;        // < that control's range count
  std::uint32_t from_branch;  // < branch count
  std::uint32_t to_branch;    // < branch count
};

struct PlanClaim {
  std::uint32_t branch;   // < branch count
  std::uint32_t partner;  // < branch count, or kNone
  std::uint32_t link;     // < link count, or kNone
};

struct ConditionalPlan {
  std::uint64_t footprint = 0;                  // F, 0..4096
  std::vector<std::uint32_t> owned_positions;   // description order, repeats kept
  std::vector<std::uint8_t> owned_mask;         // F bytes, 0 or 1
  std::vector<std::uint8_t> pass_through_mask;  // F bytes, 0 or 1
  std::vector<std::uint8_t> default_present;    // F bytes, 1 where a default byte exists
  std::vector<std::uint8_t> default_bytes;      // F bytes, the default (0 where none)
  std::uint32_t mask_words = 0;                 // K, words per branch mask
  std::vector<PlanBranch> branches;
  std::vector<PlanControl> controls;
  std::vector<PlanLink> links;
  std::vector<std::vector<std::uint32_t>> branch_links;  // per branch, link indices
  std::vector<PlanClaim> claims;                         // priority order
};

// Reads one plan description of `bytes.size()` bytes. Refuses with Length
// when a field runs past the end or a count exceeds the description's length
// (or the footprint exceeds 4096), with Range when an index is out of range;
// the first fault in reading order decides.
Result<ConditionalPlan> compo_plan_read(std::span<const std::uint8_t> bytes);

// Reads one condition at the cursor; `limit` is the description's length,
// the bound of every count. Refuses with Length only.
Result<PlanCondition> compo_plan_read_condition(ByteCursor& cursor, std::size_t limit);

// True when every term of every group names a control below `control_count`.
bool compo_plan_terms_below(std::span<const PlanBranch> branches, std::size_t control_count);
bool compo_plan_terms_below(std::span<const PlanControl> controls, std::size_t control_count);

}  // namespace vntcore::compo
