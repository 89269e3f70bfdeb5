// Arbitrary bytes as one conditional plan description: the reader refuses
// with Length or Range, or returns a plan in which every index the per-frame
// application uses is inside its list, so that step needs no checks.
#include <cstddef>
#include <cstdint>

#include "compo/compo_conditional.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vntcore;
using namespace vntcore::compo;

// Terms name controls by index, and every term of every group must stay below the control count. A
// condition with no groups passes.
void check_condition(const PlanCondition& c, std::size_t controls) {
  for (const auto& group : c.groups)
    for (const PlanTerm& t : group) VNT_FUZZ_CHECK(t.control < controls);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = compo_plan_read(std::span<const std::uint8_t>(data, size));
  if (!r) {
    // These two errors are the only refusals accepted; another code fails the check even though
    // the input was refused.
    VNT_FUZZ_CHECK(r.error() == VntCoreError::Length || r.error() == VntCoreError::Range);
    return 0;
  }
  const ConditionalPlan& p = r.value();
  const std::size_t f = p.footprint;
  VNT_FUZZ_CHECK(f <= kPlanMaxFootprint);
  // Must come before the loop over owned positions, which indexes the mask on the strength of this
  // size.
  VNT_FUZZ_CHECK(p.owned_mask.size() == f && p.pass_through_mask.size() == f);
  VNT_FUZZ_CHECK(p.default_present.size() == f && p.default_bytes.size() == f);
  // The range test comes first so that the mask is read only inside its bounds. With a footprint
  // of 4, position 4 fails before the read.
  for (std::uint32_t pos : p.owned_positions) VNT_FUZZ_CHECK(pos < f && p.owned_mask[pos] == 1);
  const std::size_t branches = p.branches.size();
  const std::size_t controls = p.controls.size();
  const std::size_t links = p.links.size();
  for (const PlanBranch& b : p.branches) {
    VNT_FUZZ_CHECK(b.mask.size() == p.mask_words);
    check_condition(b.condition, controls);
  }
  for (const PlanControl& c : p.controls) {
    VNT_FUZZ_CHECK(c.owning_branch < branches);
    for (const PlanControlChannel& ch : c.channels) {
      VNT_FUZZ_CHECK(ch.coarse < f);
      // kNone marks a channel without a fine position; the coarse position has no such exception.
      VNT_FUZZ_CHECK(ch.fine == kNone || ch.fine < f);
      for (std::uint32_t m : ch.mirrors) VNT_FUZZ_CHECK(m < f);
    }
    check_condition(c.condition, controls);
  }
  for (const PlanLink& l : p.links) {
    VNT_FUZZ_CHECK(l.control < controls);
    // Relies on the check just above, because l.control is used here to index the controls.
    VNT_FUZZ_CHECK(l.range < p.controls[l.control].ranges.size());
    VNT_FUZZ_CHECK(l.from_branch < branches && l.to_branch < branches);
  }
  // One list per branch, even if empty, each holding indices into p.links.
  VNT_FUZZ_CHECK(p.branch_links.size() == branches);
  for (const auto& list : p.branch_links)
    for (std::uint32_t li : list) VNT_FUZZ_CHECK(li < links);
  for (const PlanClaim& c : p.claims) {
    VNT_FUZZ_CHECK(c.branch < branches);
    // Partner and link may each be kNone, while the branch must always be a real index.
    VNT_FUZZ_CHECK(c.partner == kNone || c.partner < branches);
    VNT_FUZZ_CHECK(c.link == kNone || c.link < links);
  }
  return 0;
}
