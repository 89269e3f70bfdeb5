// Design-plan wire messages and change lists against plans. The input is a
// message (or a bare change list), a 0xFF byte (never part of UTF-8 JSON)
// and a plan; without the separator the plan is {}.
//
// What must hold for every input:
//   - a decoded message encodes again and decodes again, after which the
//     record no longer changes;
//   - its changes apply to any readable plan, and a result the reader takes
//     diffs against the plan; a plan diffed against itself gives [];
//   - the input read as a bare change list applies exactly when it is one.
// fuzz-options: -rss_limit_mb=512 -timeout=5
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "json/json.hpp"
#include "lan_plan/lan_plan.hpp"

using namespace vntcore::lan_plan;

namespace {

bool same(const LanPlanMessage& a, const LanPlanMessage& b) {
  return a.id == b.id && a.epoch == b.epoch && a.revision == b.revision &&
         a.changes_json == b.changes_json && a.snapshot_json == b.snapshot_json &&
         a.acknowledged_id == b.acknowledged_id && a.acknowledged_actor == b.acknowledged_actor &&
         a.known_fields == b.known_fields && a.acknowledged_rejected == b.acknowledged_rejected &&
         a.plan_schema == b.plan_schema;
}

// A change list applies to a readable plan, and its result always reads
// back; the only list that does not apply is one with a change that would
// nest the plan deeper than the reader's limit.
void check_applied(const std::optional<Bytes>& applied, ByteView changes, ByteView plan,
                   bool applies) {
  if (applied) {
    VNT_FUZZ_CHECK(applies);
    VNT_FUZZ_CHECK(vntcore::json::json_parse(*applied).ok());
    return;
  }
  if (!applies) return;
  auto list = plan_changes_read(vntcore::json::json_parse(changes).value());
  auto value = vntcore::json::json_parse(plan);
  VNT_FUZZ_CHECK(list.has_value() && value.ok());
  JsonValue p = std::move(value).value();
  plan_normalise_numbers(p);
  VNT_FUZZ_CHECK(!plan_changes_apply(p, *list));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);
  const auto sep = std::find(in.begin(), in.end(), std::uint8_t{0xFF});
  const ByteView head(in.data(), static_cast<std::size_t>(sep - in.begin()));
  static const std::uint8_t kEmpty[] = {'{', '}'};
  const ByteView plan =
      sep == in.end() ? ByteView(kEmpty) : ByteView(&*sep + 1, in.end() - sep - 1);
  const bool plan_readable = vntcore::json::json_parse(plan).ok();

  if (const auto m = lan_plan_message_decode(head)) {
    const auto wire = lan_plan_message_encode(*m);
    VNT_FUZZ_CHECK(wire.has_value());
    const auto again = lan_plan_message_decode(*wire);
    VNT_FUZZ_CHECK(again.has_value());
    // One more round changes nothing (a -0 written as "-0" reads back as 0,
    // so the first round may still move).
    const auto third = lan_plan_message_decode(*lan_plan_message_encode(*again));
    VNT_FUZZ_CHECK(third && same(*third, *again));
    const auto applied = lan_plan_apply(m->changes_json, plan);
    check_applied(applied, m->changes_json, plan, plan_readable);
    if (applied) VNT_FUZZ_CHECK(lan_plan_changes(plan, *applied).has_value());
  }

  const auto parsed = vntcore::json::json_parse(head);
  const bool list = parsed.ok() && plan_changes_read(parsed.value()).has_value();
  const auto applied = lan_plan_apply(head, plan);
  check_applied(applied, head, plan, list && plan_readable);

  if (const auto self = lan_plan_changes(plan, plan)) {
    VNT_FUZZ_CHECK(plan_readable);
    VNT_FUZZ_CHECK(self->changes_json == Bytes({'[', ']'}) && !self->has_deletion);
  }
  return 0;
}
