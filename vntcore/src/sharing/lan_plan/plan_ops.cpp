// The diff and apply operations of the binding interface: JSON text in,
// JSON text out.
#include "lan_plan/lan_plan.hpp"

namespace vntcore::lan_plan {

std::optional<LanPlanChanges> lan_plan_changes(ByteView from, ByteView to) {
  auto a = json::json_parse(from);
  if (!a.ok()) return std::nullopt;
  auto b = json::json_parse(to);
  if (!b.ok()) return std::nullopt;
  // The walk sees numbers only through plan_value_equal, which compares them
  // by double value whatever their kind: the plans as read give the changes
  // of the normalised plans once the values copied out are normalised.
  PlanChangeList changes = plan_changes_build(a.value(), b.value());
  for (PlanChange& c : changes)
    if (c.value) plan_normalise_numbers(*c.value);
  LanPlanChanges out;
  out.changes_json = plan_changes_write(changes);
  out.has_deletion = plan_changes_have_deletion(changes);
  return out;
}

std::optional<Bytes> lan_plan_apply(ByteView changes_json, ByteView to) {
  std::optional<PlanChangeList> changes;
  {
    // The tree of the change list goes before the plan is read: its memory
    // can serve the plan's read.
    auto parsed = json::json_parse(changes_json);
    if (!parsed.ok()) return std::nullopt;
    changes = plan_changes_read(parsed.value());
  }
  if (!changes) return std::nullopt;
  auto parsed_plan = json::json_parse(to);
  if (!parsed_plan.ok()) return std::nullopt;
  JsonValue plan = std::move(parsed_plan).value();
  // The applier reads ids and copies values, never compares numbers: the
  // plan's own numbers matter only for the written text.
  plan_normalise_numbers_for_writing(plan);
  if (!plan_changes_apply(plan, *changes)) return std::nullopt;
  Bytes out;
  out.reserve(to.size() + changes_json.size());
  json::json_write(out, plan, false);
  return out;
}

}  // namespace vntcore::lan_plan
