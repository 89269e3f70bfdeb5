// Arbitrary bytes as one conditional plan description: the reader refuses
// with Length or Range, or returns a plan in which every index the per-frame
// application uses is inside its list, so that step needs no checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "compo/conditional.hpp"

namespace {

using namespace vntcore;
using namespace vntcore::compo;

void check_at(bool ok, int line) {
  if (!ok) {
    std::fprintf(stderr, "check failed at line %d\n", line);
    __builtin_trap();
  }
}
#define check(ok) check_at((ok), __LINE__)

void check_condition(const PlanCondition& c, std::size_t controls) {
  for (const auto& group : c.groups)
    for (const PlanTerm& t : group) check(t.control < controls);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = compo_plan_read(std::span<const std::uint8_t>(data, size));
  if (!r) {
    check(r.error() == VntCoreError::Length || r.error() == VntCoreError::Range);
    return 0;
  }
  const ConditionalPlan& p = r.value();
  const std::size_t f = p.footprint;
  check(f <= kPlanMaxFootprint);
  check(p.owned_mask.size() == f && p.pass_through_mask.size() == f);
  check(p.default_present.size() == f && p.default_bytes.size() == f);
  for (std::uint32_t pos : p.owned_positions) check(pos < f && p.owned_mask[pos] == 1);
  const std::size_t branches = p.branches.size();
  const std::size_t controls = p.controls.size();
  const std::size_t links = p.links.size();
  for (const PlanBranch& b : p.branches) {
    check(b.mask.size() == p.mask_words);
    check_condition(b.condition, controls);
  }
  for (const PlanControl& c : p.controls) {
    check(c.owning_branch < branches);
    for (const PlanControlChannel& ch : c.channels) {
      check(ch.coarse < f);
      check(ch.fine == kNone || ch.fine < f);
      for (std::uint32_t m : ch.mirrors) check(m < f);
    }
    check_condition(c.condition, controls);
  }
  for (const PlanLink& l : p.links) {
    check(l.control < controls);
    check(l.range < p.controls[l.control].ranges.size());
    check(l.from_branch < branches && l.to_branch < branches);
  }
  check(p.branch_links.size() == branches);
  for (const auto& list : p.branch_links)
    for (std::uint32_t li : list) check(li < links);
  for (const PlanClaim& c : p.claims) {
    check(c.branch < branches);
    check(c.partner == kNone || c.partner < branches);
    check(c.link == kNone || c.link < links);
  }
  return 0;
}
