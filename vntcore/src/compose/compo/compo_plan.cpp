/*
 * Runs a conditional plan on one window of channel bytes. Control values decide which branches and
 * links are live, claims settle which of them may write, and the enabled controls then fill the
 * plan's owned positions with weighted bytes. The steps in compo_plan_apply pass their results
 * along in PlanScratch, so later steps depend on earlier ones and their order is fixed. The finish
 * reads that same scratch, including the bytes captured after apply, which is why one scratch must
 * serve one window from reset to finish.
 */
#include "compo/compo_plan.hpp"

#include <algorithm>
#include <cmath>

namespace vntcore::compo {
namespace {

// Every position of a control: coarse, fine (if any), mirrors.
template <typename F>
void for_each_position(const PlanControl& c, F&& f) {
  for (const PlanControlChannel& ch : c.channels) {
    f(ch.coarse);
    if (ch.fine != kNone) f(ch.fine);
    for (std::uint32_t m : ch.mirrors) f(m);
  }
}

bool in_range(std::int32_t v, std::int32_t lo, std::int32_t hi) { return lo <= v && v <= hi; }

// The groups are alternatives, and the terms inside a group must hold together. A group without
// terms holds, a condition without groups does not, and a term on an invalid control fails
// whatever its range.
bool condition_holds(const PlanCondition& cond, const PlanScratch& s) {
  for (const auto& group : cond.groups) {
    bool all = true;
    for (const PlanTerm& t : group) {
      if (!s.valid[t.control] || !in_range(s.value[t.control], t.lo, t.hi)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

// The intensity clamped to 0..1, 0 when not finite.
double unit_intensity(double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; }

}  // namespace

// The input writers add attribute bytes after this call and compo_plan_apply does not clear them,
// so skipping it would carry the previous window's attributes into this one.
void compo_plan_reset_scratch(PlanScratch& s, const ConditionalPlan& plan) {
  const auto f = static_cast<std::size_t>(plan.footprint);
  for (auto* v : {&s.input, &s.output, &s.effective, &s.attribute, &s.attr_present, &s.attr_driven,
                  &s.restore, &s.marked, &s.scaled, &s.capture})
    v->assign(f, 0);
}

namespace {

// 1. The window copy and the per-frame state of every control, branch and link.
void window_state(const ConditionalPlan& plan, std::span<const std::uint8_t> dst, std::size_t start,
                  std::size_t n, PlanScratch& s) {
  for (std::size_t i = 0; i < n; ++i) {
    s.input[i] = dst[start + i];
    s.output[i] = s.input[i];
    // Conditions read this mix: a driven or restored attribute byte replaces the window byte for
    // the control values, while input keeps the original.
    s.effective[i] = s.attr_present[i] ? s.attribute[i] : s.input[i];
    s.marked[i] = 0;
    s.scaled[i] = 0;
  }
  const std::size_t nc = plan.controls.size();
  const std::size_t nb = plan.branches.size();
  const std::size_t nl = plan.links.size();
  s.value.assign(nc, 0);
  s.valid.assign(nc, 1);
  s.range.assign(nc, -1);
  s.condition.assign(nc, 0);
  s.enabled.assign(nc, 0);
  s.active.assign(nb, 0);
  s.chosen.assign(nb, -1);
  s.conflict.assign(nb, 0);
  // Weight 1.0 is the neutral start: a branch that no engaged link touches writes its bytes at
  // full size. The -1 in range and chosen above stands for none.
  s.weight.assign(nb, 1.0);
  s.link_active.assign(nl, 0);
  s.engaged.assign(nl, 0);
  s.accepted.clear();
  s.claimed.assign(plan.mask_words, 0);
}

// 2. Each control's value (valid when its channels and mirrors agree) and
// the range it falls in.
void control_values(const ConditionalPlan& plan, PlanScratch& s) {
  for (std::size_t j = 0; j < plan.controls.size(); ++j) {
    const PlanControl& c = plan.controls[j];
    if (c.channels.empty()) {
      s.value[j] = static_cast<std::int32_t>(c.fixed_value);
      s.valid[j] = 1;
    } else {
      bool valid = true;
      std::int32_t first = 0;
      for (std::size_t k = 0; k < c.channels.size(); ++k) {
        const PlanControlChannel& ch = c.channels[k];
        std::int32_t o = s.effective[ch.coarse];
        // The fine byte is the low half: coarse 0x64 and fine 0x10 read as 0x6410 and are compared
        // as one value between channels.
        if (ch.fine != kNone) o = o << 8 | s.effective[ch.fine];
        if (k == 0)
          first = o;
        else if (o != first)
          valid = false;
        for (std::uint32_t m : ch.mirrors)
          if (s.effective[m] != s.effective[ch.coarse]) valid = false;
      }
      s.value[j] = first;
      s.valid[j] = valid ? 1 : 0;
    }
    if (s.valid[j]) {
      // The first range that contains the value wins, so the order of overlapping ranges matters.
      // An invalid control keeps range -1 and cannot run a link.
      for (std::size_t k = 0; k < c.ranges.size(); ++k) {
        if (in_range(s.value[j], c.ranges[k].lo, c.ranges[k].hi)) {
          s.range[j] = static_cast<std::int32_t>(k);
          break;
        }
      }
    }
  }
}

// 3. Branch activity; 4. control conditions; 5. link activity.
void activity(const ConditionalPlan& plan, PlanScratch& s) {
  for (std::size_t b = 0; b < plan.branches.size(); ++b)
    s.active[b] = condition_holds(plan.branches[b].condition, s) ? 1 : 0;
  for (std::size_t j = 0; j < plan.controls.size(); ++j)
    s.condition[j] = (s.valid[j] && condition_holds(plan.controls[j].condition, s)) ? 1 : 0;
  for (std::size_t l = 0; l < plan.links.size(); ++l) {
    const PlanLink& k = plan.links[l];
    s.link_active[l] = (s.range[k.control] == static_cast<std::int32_t>(k.range) &&
                        s.condition[k.control] && s.active[k.from_branch] && s.active[k.to_branch])
                           ? 1
                           : 0;
  }
}

// 6. Link choice: a link survives only as the first active link of both its branches.
void link_choice(const ConditionalPlan& plan, PlanScratch& s) {
  const std::size_t nl = plan.links.size();
  // Each branch takes the first active link in its own list, not the lowest index. Say link 0
  // joins A and B, and link 1 joins A and C. If A lists 1 before 0, A and C take link 1 and B
  // takes link 0, which then drops because A did not take it.
  for (std::size_t b = 0; b < plan.branches.size(); ++b) {
    for (std::uint32_t l : plan.branch_links[b]) {
      if (s.link_active[l]) {
        s.chosen[b] = static_cast<std::int32_t>(l);
        break;
      }
    }
  }
  for (std::size_t l = 0; l < nl; ++l) {
    const auto li = static_cast<std::int32_t>(l);
    if (s.link_active[l] &&
        !(s.chosen[plan.links[l].from_branch] == li && s.chosen[plan.links[l].to_branch] == li))
      s.link_active[l] = 0;
  }
  // chosen still names links that were just dropped. Rebuilding it gives those branches -1 again,
  // which lets a claim without a link succeed for them.
  std::fill(s.chosen.begin(), s.chosen.end(), -1);
  for (std::size_t l = 0; l < nl; ++l) {
    if (!s.link_active[l]) continue;
    s.chosen[plan.links[l].from_branch] = static_cast<std::int32_t>(l);
    s.chosen[plan.links[l].to_branch] = static_cast<std::int32_t>(l);
  }
}

// 7. Claims, first come first served: a claim that overlaps any accepted
// claim overlaps their union.
void claims(const ConditionalPlan& plan, PlanScratch& s) {
  for (std::size_t n_claim = 0; n_claim < plan.claims.size(); ++n_claim) {
    const PlanClaim& c = plan.claims[n_claim];
    // A claim with a link needs that link to have survived. One without a link needs its own
    // branch to be live and not taken by a link.
    if (c.link != kNone ? !s.link_active[c.link] : !(s.active[c.branch] && s.chosen[c.branch] < 0))
      continue;
    const auto& mb = plan.branches[c.branch].mask;
    const std::vector<std::uint64_t>* mp =
        c.partner != kNone ? &plan.branches[c.partner].mask : nullptr;
    bool overlap = false;
    for (std::size_t k = 0; k < plan.mask_words; ++k) {
      const std::uint64_t m = mb[k] | (mp ? (*mp)[k] : 0);
      if (m & s.claimed[k]) overlap = true;
    }
    if (overlap) {
      // A refused claim adds nothing to claimed and so cannot block a later one. The mark can also
      // land on a branch that an earlier claim won.
      s.conflict[c.branch] = 1;
      if (c.partner != kNone) s.conflict[c.partner] = 1;
      continue;
    }
    for (std::size_t k = 0; k < plan.mask_words; ++k) s.claimed[k] |= mb[k] | (mp ? (*mp)[k] : 0);
    s.accepted.push_back(static_cast<std::uint32_t>(n_claim));
    if (c.link != kNone) s.engaged[c.link] = 1;
  }
}

// 8. Enabled controls; 9. crossfade weights along the engaged links.
void enabled_and_weights(const ConditionalPlan& plan, PlanScratch& s) {
  for (std::size_t j = 0; j < plan.controls.size(); ++j) {
    const PlanControl& c = plan.controls[j];
    s.enabled[j] = (s.condition[j] && s.active[c.owning_branch] && !s.conflict[c.owning_branch] &&
                    (c.flags & (kPlanControlNoDefault | kPlanControlNeverEnabled)) == 0)
                       ? 1
                       : 0;
  }
  for (std::size_t l = 0; l < plan.links.size(); ++l) {
    const PlanLink& k = plan.links[l];
    // Runs after the last claim because a later refusal can mark a branch of an engaged link. Both
    // weights then stay 1.0.
    if (!s.engaged[l] || s.conflict[k.from_branch] || s.conflict[k.to_branch]) continue;
    const PlanValueRange& r = plan.controls[k.control].ranges[k.range];
    // A range with lo equal to hi would divide by zero, so its width counts as 1 and j becomes 0.
    // For 0..255 at 51, j is 0.2 and the weights are 0.8 and 0.2. The 64-bit subtraction cannot
    // overflow for 32-bit ends.
    const std::int64_t width = std::max<std::int64_t>(std::int64_t{r.hi} - r.lo, 1);
    const double j =
        static_cast<double>(std::int64_t{s.value[k.control]} - r.lo) / static_cast<double>(width);
    s.weight[k.from_branch] = 1.0 - j;
    s.weight[k.to_branch] = j;
  }
}

// 12. One enabled control written into the output, scaled by its branch
// weight and (master-scaled) the intensity x; y is whether x is above 0.
void write_control(const PlanControl& c, double x, bool y, PlanScratch& s) {
  std::size_t sum = 0, count = 0;
  for_each_position(c, [&](std::uint32_t p) {
    sum += s.attr_driven[p];
    ++count;
  });
  // The test sum > 0 keeps a control without channels from counting as covered, since 0 equals 0
  // there. When just some positions are driven, a control that is not direct falls back to input,
  // and the driven bytes are marked to be written back.
  const bool covered = sum == count && sum > 0;
  if (sum > 0 && sum < count)
    for_each_position(c, [&](std::uint32_t p) {
      if (s.attr_driven[p]) s.restore[p] = 1;
    });
  const bool direct = (c.flags & kPlanControlDirect) != 0;
  const bool master = (c.flags & kPlanControlMasterScaling) != 0;
  double g = 1.0;
  bool bypass = false;
  if (!direct) {
    g = s.weight[c.owning_branch];
    // Intensity scales attribute bytes. Window bytes are left at their weight, except that
    // intensity 0 blanks them.
    if (covered && master)
      g *= x;
    else if (master && !y)
      g = 0.0;
  } else if (covered && master) {
    g = x;
  } else {
    bypass = true;
  }
  const std::vector<std::uint8_t>& src = direct ? s.effective : covered ? s.attribute : s.input;
  for (const PlanControlChannel& ch : c.channels) {
    const bool wide = ch.fine != kNone;
    std::uint32_t b = src[ch.coarse];
    if (wide) b = b << 8 | src[ch.fine];
    std::uint32_t result = b;
    if (!bypass)
      result =
          std::isfinite(g) ? round_clamp(b * std::clamp(g, 0.0, 1.0), wide ? 65535.0 : 255.0) : 0;
    if (wide) {
      s.output[ch.coarse] = static_cast<std::uint8_t>(result >> 8);
      s.output[ch.fine] = static_cast<std::uint8_t>(result);
    } else {
      s.output[ch.coarse] = static_cast<std::uint8_t>(result);
    }
    for (std::uint32_t m : ch.mirrors) s.output[m] = s.output[ch.coarse];
  }
  for_each_position(c, [&](std::uint32_t p) {
    s.marked[p] = direct ? 0 : 1;
    if (!direct && master) s.scaled[p] = 1;
  });
}

}  // namespace

bool compo_plan_apply(const ConditionalPlan& plan, std::span<std::uint8_t> dst, std::size_t start,
                      double intensity, PlanScratch& s) {
  const std::uint64_t f = plan.footprint;
  // The size test comes first so that the subtraction cannot wrap; comparing start + f with the
  // size could overflow.
  if (f == 0 || dst.size() < start || dst.size() - start < f) return false;
  // Catches a scratch sized for another footprint. At equal size the attribute bytes written
  // before this call are kept.
  if (s.input.size() != f) compo_plan_reset_scratch(s, plan);
  const std::size_t n = static_cast<std::size_t>(f);

  window_state(plan, dst, start, n, s);  // 1
  control_values(plan, s);               // 2
  activity(plan, s);                     // 3, 4, 5
  link_choice(plan, s);                  // 6
  claims(plan, s);                       // 7
  enabled_and_weights(plan, s);          // 8, 9

  // 10. Defaults of the owned positions.
  for (std::uint32_t p : plan.owned_positions)
    s.output[p] = plan.default_present[p] ? plan.default_bytes[p] : 0;

  // 11. Intensity; 12. the enabled controls.
  const double x = unit_intensity(intensity);
  for (std::size_t j = 0; j < plan.controls.size(); ++j)
    if (s.enabled[j]) write_control(plan.controls[j], x, x != 0.0, s);

  // 13. Attribute pass-through; 14. the owned positions.
  for (std::size_t i = 0; i < n; ++i)
    if (s.attr_driven[i] && (s.restore[i] || plan.pass_through_mask[i]))
      s.output[i] = s.attribute[i];
  for (std::uint32_t p : plan.owned_positions) dst[start + p] = s.output[p];
  return true;
}

// Must run between apply and finish, because the finish takes the captured byte at each marked
// owned position and the reset left zeros there.
void compo_plan_capture_marked(const ConditionalPlan& plan, std::span<const std::uint8_t> dst,
                               std::size_t start, PlanScratch& s) {
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(plan.footprint), s.marked.size());
  for (std::size_t i = 0; i < n; ++i)
    if (s.marked[i] && start + i < dst.size()) s.capture[i] = dst[start + i];
}

void compo_plan_capture(const ConditionalPlan& plan, std::span<const std::uint8_t> dst,
                        std::size_t start, PlanScratch& s) {
  const std::uint64_t f = std::min<std::uint64_t>(plan.footprint, s.capture.size());
  for (std::size_t j = 0; j < plan.controls.size() && j < s.enabled.size(); ++j) {
    const PlanControl& c = plan.controls[j];
    if (!s.enabled[j] ||
        (c.flags & (kPlanControlDirect | kPlanControlCapture)) != kPlanControlCapture)
      continue;
    // Replaces the byte kept by compo_plan_capture_marked, so a capture control ends with what the
    // ordinary composition wrote, while other marked positions keep the earlier byte.
    for_each_position(c, [&](std::uint32_t p) {
      if (p < f && start + p < dst.size()) s.capture[p] = dst[start + p];
    });
  }
}

void compo_plan_finish(const ConditionalPlan& plan, std::span<std::uint8_t> dst, std::size_t start,
                       double intensity, PlanScratch& s) {
  const std::uint64_t f = plan.footprint;
  // Only a window that compo_plan_apply accepted.
  if (f == 0 || s.input.size() != f || dst.size() < start || dst.size() - start < f) return;
  const std::size_t n = static_cast<std::size_t>(f);
  for (std::uint32_t p : plan.owned_positions)
    dst[start + p] = s.marked[p] ? s.capture[p] : s.output[p];
  const bool finite = std::isfinite(intensity);
  const double c = unit_intensity(intensity);
  for (std::size_t i = 0; i < n; ++i) {
    // Restored bytes go back over the whole window, owned or not, and after the captures so that
    // they win.
    if (!s.restore[i]) continue;
    if (!s.scaled[i])
      dst[start + i] = s.attribute[i];
    else
      dst[start + i] =
          finite ? static_cast<std::uint8_t>(round_clamp(s.attribute[i] * c, 255.0)) : 0;
  }
  // A master-scaled 16-bit channel is rescaled as one value.
  for (std::size_t j = 0; j < plan.controls.size() && j < s.enabled.size(); ++j) {
    const PlanControl& ctl = plan.controls[j];
    if (!s.enabled[j] ||
        (ctl.flags & (kPlanControlMasterScaling | kPlanControlDirect)) != kPlanControlMasterScaling)
      continue;
    // Scaling the bytes apart would lose the carry between them: 0x8101 at 0.5 is 16512.5, rounded
    // to 0x4081, but byte by byte it would give 0x41 and 0x01.
    for (const PlanControlChannel& ch : ctl.channels) {
      if (ch.fine == kNone || ch.coarse >= f || ch.fine >= f) continue;
      if (!s.restore[ch.coarse] || !s.restore[ch.fine]) continue;
      const std::uint32_t raw =
          static_cast<std::uint32_t>(s.attribute[ch.coarse]) << 8 | s.attribute[ch.fine];
      const std::uint32_t v = round_clamp(raw * c, 65535.0);
      dst[start + ch.coarse] = static_cast<std::uint8_t>(v >> 8);
      dst[start + ch.fine] = static_cast<std::uint8_t>(v);
    }
  }
}

}  // namespace vntcore::compo
