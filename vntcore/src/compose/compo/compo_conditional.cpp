#include "compo/compo_conditional.hpp"

#include <algorithm>

namespace vntcore::compo {
namespace {

// No list is reserved for more than this many entries at a time.
constexpr std::size_t kReserveCap = 4096;

constexpr VntCoreError kLength = VntCoreError::Length;
constexpr VntCoreError kRange = VntCoreError::Range;

// Reads a count that must not exceed the description length.
bool read_count(ByteCursor& c, std::size_t limit, std::uint32_t& out) {
  return c.u32(out) && out <= limit;
}

bool terms_below(const PlanCondition& cond, std::size_t control_count) {
  for (const auto& group : cond.groups)
    for (const PlanTerm& t : group)
      if (t.control >= control_count) return false;
  return true;
}

std::uint8_t clamp_byte(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

Result<PlanCondition> compo_plan_read_condition(ByteCursor& c, std::size_t limit) {
  PlanCondition cond;
  std::uint32_t groups = 0;
  if (!read_count(c, limit, groups)) return kLength;
  cond.groups.reserve(reserve_for(groups, c.remaining(), 4, kReserveCap));
  for (std::uint32_t g = 0; g < groups; ++g) {
    std::uint32_t terms = 0;
    if (!read_count(c, limit, terms)) return kLength;
    std::vector<PlanTerm> group;
    group.reserve(reserve_for(terms, c.remaining(), 12, kReserveCap));
    for (std::uint32_t t = 0; t < terms; ++t) {
      PlanTerm term{};
      if (!c.u32(term.control) || !c.i32(term.lo) || !c.i32(term.hi)) return kLength;
      group.push_back(term);
    }
    cond.groups.push_back(std::move(group));
  }
  return cond;
}

bool compo_plan_terms_below(std::span<const PlanBranch> branches, std::size_t control_count) {
  return std::all_of(branches.begin(), branches.end(),
                     [&](const PlanBranch& b) { return terms_below(b.condition, control_count); });
}

bool compo_plan_terms_below(std::span<const PlanControl> controls, std::size_t control_count) {
  return std::all_of(controls.begin(), controls.end(),
                     [&](const PlanControl& k) { return terms_below(k.condition, control_count); });
}

Result<ConditionalPlan> compo_plan_read(std::span<const std::uint8_t> bytes) {
  const std::size_t limit = bytes.size();
  ByteCursor c(bytes);
  ConditionalPlan plan;

  // Footprint: too large a window is a length fault of the description.
  std::uint32_t f = 0;
  if (!c.u32(f) || f > kPlanMaxFootprint) return kLength;
  plan.footprint = f;

  // Owned positions.
  plan.owned_mask.assign(f, 0);
  std::uint32_t n1 = 0;
  if (!read_count(c, limit, n1)) return kLength;
  plan.owned_positions.reserve(reserve_for(n1, c.remaining(), 4, kReserveCap));
  for (std::uint32_t i = 0; i < n1; ++i) {
    std::uint32_t p = 0;
    if (!c.u32(p)) return kLength;
    if (p >= f) return kRange;
    plan.owned_positions.push_back(p);
    plan.owned_mask[p] = 1;
  }

  // Pass-through positions: only the mask is kept.
  plan.pass_through_mask.assign(f, 0);
  std::uint32_t n2 = 0;
  if (!read_count(c, limit, n2)) return kLength;
  for (std::uint32_t i = 0; i < n2; ++i) {
    std::uint32_t p = 0;
    if (!c.u32(p)) return kLength;
    if (p >= f) return kRange;
    plan.pass_through_mask[p] = 1;
  }

  std::uint32_t k = 0;
  std::uint32_t r = 0;
  if (!read_count(c, limit, k)) return kLength;
  if (!read_count(c, limit, r)) return kLength;
  plan.mask_words = k;

  // Branches: a condition, then K 64-bit words (low half first).
  plan.branches.reserve(reserve_for(r, c.remaining(), 4, kReserveCap));
  for (std::uint32_t b = 0; b < r; ++b) {
    PlanBranch branch;
    auto cond = compo_plan_read_condition(c, limit);
    if (!cond) return cond.error();
    branch.condition = std::move(cond).value();
    branch.mask.reserve(reserve_for(k, c.remaining(), 8, kReserveCap));
    for (std::uint32_t w = 0; w < k; ++w) {
      std::uint32_t lo = 0;
      std::uint32_t hi = 0;
      if (!c.u32(lo) || !c.u32(hi)) return kLength;
      branch.mask.push_back(static_cast<std::uint64_t>(hi) << 32 | lo);
    }
    plan.branches.push_back(std::move(branch));
  }

  // Controls.
  std::uint32_t cc = 0;
  if (!read_count(c, limit, cc)) return kLength;
  plan.default_present.assign(f, 0);
  plan.default_bytes.assign(f, 0);
  plan.controls.reserve(reserve_for(cc, c.remaining(), 20, kReserveCap));
  for (std::uint32_t i = 0; i < cc; ++i) {
    PlanControl ctl{};
    std::int32_t default_value = -1;
    if (!c.u32(ctl.flags) || !c.u32(ctl.owning_branch) || !c.u32(ctl.fixed_value) ||
        !c.i32(default_value))
      return kLength;
    if (ctl.owning_branch >= r) return kRange;
    std::uint32_t m = 0;
    if (!read_count(c, limit, m)) return kLength;
    ctl.channels.reserve(reserve_for(m, c.remaining(), 12, kReserveCap));
    for (std::uint32_t j = 0; j < m; ++j) {
      PlanControlChannel ch{};
      if (!c.u32(ch.coarse)) return kLength;
      if (ch.coarse >= f) return kRange;
      if (!c.u32(ch.fine)) return kLength;
      if (ch.fine != kNone && ch.fine >= f) return kRange;
      std::uint32_t mirrors = 0;
      if (!read_count(c, limit, mirrors)) return kLength;
      ch.mirrors.reserve(reserve_for(mirrors, c.remaining(), 4, kReserveCap));
      for (std::uint32_t q = 0; q < mirrors; ++q) {
        std::uint32_t p = 0;
        if (!c.u32(p)) return kLength;
        if (p >= f) return kRange;
        ch.mirrors.push_back(p);
      }
      ctl.channels.push_back(std::move(ch));
    }
    std::uint32_t q = 0;
    if (!read_count(c, limit, q)) return kLength;
    ctl.ranges.reserve(reserve_for(q, c.remaining(), 8, kReserveCap));
    for (std::uint32_t j = 0; j < q; ++j) {
      PlanValueRange range{};
      if (!c.i32(range.lo) || !c.i32(range.hi)) return kLength;
      ctl.ranges.push_back(range);
    }
    auto cond = compo_plan_read_condition(c, limit);
    if (!cond) return cond.error();
    ctl.condition = std::move(cond).value();

    // The default value fills the default bytes of the control's channels;
    // a later control overwrites an earlier one at the same position.
    if ((ctl.flags & kPlanControlNoDefault) == 0 && default_value != -1) {
      auto put = [&plan](std::uint32_t p, std::uint8_t v) {
        plan.default_present[p] = 1;
        plan.default_bytes[p] = v;
      };
      for (const PlanControlChannel& ch : ctl.channels) {
        const std::uint8_t coarse =
            ch.fine == kNone ? clamp_byte(default_value) : clamp_byte(default_value >> 8);
        put(ch.coarse, coarse);
        for (std::uint32_t mp : ch.mirrors) put(mp, coarse);
        if (ch.fine != kNone) put(ch.fine, static_cast<std::uint8_t>(default_value & 0xFF));
      }
    }
    plan.controls.push_back(std::move(ctl));
  }

  if (!compo_plan_terms_below(std::span<const PlanBranch>(plan.branches), cc) ||
      !compo_plan_terms_below(std::span<const PlanControl>(plan.controls), cc))
    return kRange;

  // Links.
  std::uint32_t s = 0;
  if (!read_count(c, limit, s)) return kLength;
  plan.links.reserve(reserve_for(s, c.remaining(), 16, kReserveCap));
  for (std::uint32_t i = 0; i < s; ++i) {
    PlanLink link{};
    if (!c.u32(link.control) || !c.u32(link.range) || !c.u32(link.from_branch) ||
        !c.u32(link.to_branch))
      return kLength;
    if (link.control >= cc || link.to_branch >= r || link.from_branch >= r ||
        link.range >= plan.controls[link.control].ranges.size())
      return kRange;
    plan.links.push_back(link);
  }

  // Link lists, one per branch.
  plan.branch_links.reserve(reserve_for(r, c.remaining(), 4, kReserveCap));
  for (std::uint32_t b = 0; b < r; ++b) {
    std::uint32_t t = 0;
    if (!read_count(c, limit, t)) return kLength;
    std::vector<std::uint32_t> list;
    list.reserve(reserve_for(t, c.remaining(), 4, kReserveCap));
    for (std::uint32_t j = 0; j < t; ++j) {
      std::uint32_t li = 0;
      if (!c.u32(li)) return kLength;
      if (li >= s) return kRange;
      list.push_back(li);
    }
    plan.branch_links.push_back(std::move(list));
  }

  // Claims.
  std::uint32_t u = 0;
  if (!read_count(c, limit, u)) return kLength;
  plan.claims.reserve(reserve_for(u, c.remaining(), 12, kReserveCap));
  for (std::uint32_t i = 0; i < u; ++i) {
    PlanClaim claim{};
    if (!c.u32(claim.branch) || !c.u32(claim.partner) || !c.u32(claim.link)) return kLength;
    if (claim.branch >= r || (claim.partner != kNone && claim.partner >= r) ||
        (claim.link != kNone && claim.link >= s))
      return kRange;
    plan.claims.push_back(claim);
  }
  return plan;
}

}  // namespace vntcore::compo
