// The diff and apply operations of the binding interface: JSON text in,
// JSON text out.
#include <cstdint>

#include "lan_plan/lan_plan.hpp"

namespace vntcore::lan_plan {

namespace {

// Integers up to this magnitude are doubles exactly, and the writer gives
// such a double the digits of the integer (%.17g writes no exponent below
// 1e17).
constexpr std::int64_t kExactIntegers = std::int64_t{1} << 53;

// plan_normalise_numbers for a plan that is only written afterwards: an
// integer that its double writes alike keeps its kind, the rest become
// doubles. The written text is that of the normalised plan.
void normalise_for_writing(JsonValue& value) {
  switch (value.kind()) {
    case json::JsonKind::Number: {
      const json::JsonNumber& n = value.as_number();
      if (n.is_f64() || (n.is_i64() && n.i64() >= -kExactIntegers && n.i64() <= kExactIntegers))
        return;
      value = JsonValue::from_f64(plan_number_value(n));
      return;
    }
    case json::JsonKind::Array:
      for (JsonValue& e : value.as_array()) normalise_for_writing(e);
      return;
    case json::JsonKind::Object:
      for (json::JsonMember& m : value.as_object()) normalise_for_writing(m.value);
      return;
    default: return;
  }
}

}  // namespace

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
  normalise_for_writing(plan);
  if (!plan_changes_apply(plan, *changes)) return std::nullopt;
  Bytes out;
  out.reserve(to.size() + changes_json.size());
  json::json_write(out, plan, false);
  return out;
}

}  // namespace vntcore::lan_plan
