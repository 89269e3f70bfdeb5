// The diff and apply operations of the binding interface: JSON text in,
// JSON text out. Large plans are read and written on the worker pool (the
// parallel reader and writer give exactly the sequential trees and bytes);
// the diff reads its two plans at once.
#include <optional>

#include "json/json_parallel.hpp"
#include "lan_plan/lan_plan.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::lan_plan {

namespace {

using json::JsonResult;

JsonResult<JsonValue> read_plan_text(ByteView bytes) {
  return json::json_parse_parallel(bytes, json::JsonParseMode::Auto);
}

// Array values from this many elements are normalised in runs on the pool.
constexpr std::size_t kParallelNormaliseElements = 1024;
constexpr std::size_t kNormaliseRun = 256;

// plan_normalise_numbers_for_writing, with the long lists of the root's
// members done in runs on the pool (each value is normalised on its own).
void normalise_for_writing(JsonValue& plan) {
  json::JsonObject* root = plan.if_object();
  if (root == nullptr) {
    plan_normalise_numbers_for_writing(plan);
    return;
  }
  for (json::JsonMember& m : *root) {
    json::JsonArray* list = m.value.if_array();
    if (list == nullptr || list->size() < kParallelNormaliseElements) {
      plan_normalise_numbers_for_writing(m.value);
      continue;
    }
    parallel::pool_split_range(list->size(), kNormaliseRun, [list](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) plan_normalise_numbers_for_writing((*list)[i]);
    });
  }
}

}  // namespace

std::optional<LanPlanChanges> lan_plan_changes(ByteView from, ByteView to) {
  std::optional<JsonResult<JsonValue>> a, b;
  if (from.size() + to.size() >= json::kJsonParallelParseBytes) {
    parallel::pool_join([&] { a.emplace(read_plan_text(from)); },
                        [&] { b.emplace(read_plan_text(to)); });
  } else {
    a.emplace(json::json_parse(from));
    if (!a->ok()) return std::nullopt;
    b.emplace(json::json_parse(to));
  }
  if (!a->ok() || !b->ok()) return std::nullopt;
  // The walk sees numbers only through plan_value_equal, which compares them
  // by double value whatever their kind: the plans as read give the changes
  // of the normalised plans once the values copied out are normalised.
  PlanChangeList changes = plan_changes_build(a->value(), b->value());
  for (PlanChange& c : changes)
    if (c.value) plan_normalise_numbers(*c.value);
  LanPlanChanges out;
  out.changes_json = plan_changes_write(changes);
  out.has_deletion = plan_changes_have_deletion(changes);
  return out;
}

std::optional<Bytes> lan_plan_apply(ByteView changes_json, ByteView to) {
  std::optional<PlanChangeList> changes;
  std::optional<JsonResult<JsonValue>> parsed_plan;
  // The change list is read (and its tree dropped) while the plan is read.
  auto read_changes = [&] {
    auto parsed = json::json_parse(changes_json);
    if (parsed.ok()) changes = plan_changes_read(parsed.value());
  };
  if (to.size() >= json::kJsonParallelParseBytes) {
    parallel::pool_join(read_changes, [&] { parsed_plan.emplace(read_plan_text(to)); });
  } else {
    // The tree of the change list goes before the plan is read: its memory
    // can serve the plan's read.
    read_changes();
    if (!changes) return std::nullopt;
    parsed_plan.emplace(json::json_parse(to));
  }
  if (!changes || !parsed_plan->ok()) return std::nullopt;
  JsonValue plan = std::move(*parsed_plan).value();
  // The applier reads ids and copies values, never compares numbers: the
  // plan's own numbers matter only for the written text.
  normalise_for_writing(plan);
  if (!plan_changes_apply(plan, *changes)) return std::nullopt;
  Bytes out;
  out.reserve(to.size() + changes_json.size());
  if (const json::JsonObject* root = plan.if_object()) {
    json::json_write_object_parallel(out, *root, false,
                                     to.size() >= json::kJsonParallelWriteBytes);
  } else {
    json::json_write(out, plan, false);
  }
  return out;
}

}  // namespace vntcore::lan_plan
