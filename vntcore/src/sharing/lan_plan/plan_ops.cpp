// The diff and apply operations of the binding interface: JSON text in,
// JSON text out.
#include "lan_plan/lan_plan.hpp"

namespace vntcore::lan_plan {

namespace {

std::optional<JsonValue> read_plan(ByteView bytes) {
  auto parsed = json::json_parse(bytes);
  if (!parsed.ok()) return std::nullopt;
  JsonValue v = std::move(parsed).value();
  plan_normalise_numbers(v);
  return v;
}

}  // namespace

std::optional<LanPlanChanges> lan_plan_changes(ByteView from, ByteView to) {
  auto a = read_plan(from);
  if (!a) return std::nullopt;
  auto b = read_plan(to);
  if (!b) return std::nullopt;
  const PlanChangeList changes = plan_changes_build(*a, *b);
  LanPlanChanges out;
  out.changes_json = plan_changes_write(changes);
  out.has_deletion = plan_changes_have_deletion(changes);
  return out;
}

std::optional<Bytes> lan_plan_apply(ByteView changes_json, ByteView to) {
  auto parsed = json::json_parse(changes_json);
  if (!parsed.ok()) return std::nullopt;
  auto changes = plan_changes_read(parsed.value());
  if (!changes) return std::nullopt;
  auto plan = read_plan(to);
  if (!plan) return std::nullopt;
  if (!plan_changes_apply(*plan, *changes)) return std::nullopt;
  return json::json_to_bytes(*plan, false);
}

}  // namespace vntcore::lan_plan
