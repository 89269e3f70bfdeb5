// Pairs of small plans through the graft and the filters for peers of other
// builds. The input is a control byte, then a change list, a 0xFF byte (never
// part of UTF-8 JSON) and a plan; without the separator the plan is "{}".
// The control byte picks a set of plan fields and whether the built-in
// dictionary templates are used.
//
// What must hold for every input:
//   - the graft answers exactly when the changes are a change list and the
//     plan is JSON, with one change per change given, restored and ambiguous
//     paths in byte order;
//   - when nothing needs a graft, the changes come back as written and
//     nothing is restored or ambiguous;
//   - the filters answer exactly when their input is readable, and never
//     give more changes than they were given.
// fuzz-options: -rss_limit_mb=512 -timeout=5
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "json/json.hpp"
#include "lan_plan/lan_plan_peers.hpp"

using namespace vntcore::lan_plan;

namespace {

std::size_t count_of(const std::optional<Bytes>& list) {
  VNT_FUZZ_CHECK(list.has_value());
  const std::optional<PlanChangeList> changes = plan_changes_parse(*list);
  VNT_FUZZ_CHECK(changes.has_value());
  return changes->size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const ByteView rest(data + 1, size - 1);
  const auto sep = std::find(rest.begin(), rest.end(), std::uint8_t{0xFF});
  const ByteView changes_json(rest.data(), static_cast<std::size_t>(sep - rest.begin()));
  static const std::uint8_t kEmptyPlan[] = {'{', '}'};
  ByteView plan_json(kEmptyPlan, sizeof kEmptyPlan);
  if (sep != rest.end())
    plan_json = ByteView(&*sep + 1, static_cast<std::size_t>(rest.end() - sep - 1));

  static const std::vector<std::string> kFieldSets[4] = {
      {}, {"pulse", "rigging"}, {"grip.rigging", "opticalRole", "id"}, {"name", "linkedFixtureID"}};
  const std::vector<std::string>& fields = kFieldSets[control & 3];
  std::vector<std::string> maps;
  if ((control & 4) != 0)
    maps = lan_plan_map_templates();
  else
    maps = {"", "/l[]", "/a/*"};

  const std::optional<PlanChangeList> changes = plan_changes_parse(changes_json);
  const bool plan_ok = vntcore::json::json_parse(plan_json).ok();

  const std::optional<LanPlanGraft> graft = lan_plan_graft(changes_json, plan_json, maps);
  VNT_FUZZ_CHECK(graft.has_value() == (changes.has_value() && plan_ok));
  const bool needs = lan_plan_needs_graft(changes_json, plan_json);
  if (graft) {
    VNT_FUZZ_CHECK(count_of(graft->changes_json) == changes->size());
    const auto bytes_less = [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
          });
    };
    VNT_FUZZ_CHECK(std::is_sorted(graft->restored.begin(), graft->restored.end(), bytes_less));
    VNT_FUZZ_CHECK(std::is_sorted(graft->ambiguous.begin(), graft->ambiguous.end(), bytes_less));
    if (!needs) {
      VNT_FUZZ_CHECK(graft->changes_json == plan_changes_write(*changes));
      VNT_FUZZ_CHECK(graft->restored.empty() && graft->ambiguous.empty());
    }
  } else {
    VNT_FUZZ_CHECK(!needs);
  }

  const std::optional<Bytes> compatible = lan_plan_compatible(changes_json, fields);
  const std::optional<Bytes> removing = lan_plan_removing_changes(fields, changes_json);
  VNT_FUZZ_CHECK(compatible.has_value() == changes.has_value());
  VNT_FUZZ_CHECK(removing.has_value() == changes.has_value());
  if (changes) {
    VNT_FUZZ_CHECK(count_of(compatible) <= changes->size());
    VNT_FUZZ_CHECK(count_of(removing) <= changes->size());
  }
  VNT_FUZZ_CHECK(lan_plan_removing_value(fields, plan_json).has_value() == plan_ok);
  const std::optional<Bytes> after =
      lan_plan_after_rejection(changes_json, changes_json, plan_json, kEmptyPlan);
  VNT_FUZZ_CHECK(after.has_value() == (changes.has_value() && plan_ok));
  return 0;
}
