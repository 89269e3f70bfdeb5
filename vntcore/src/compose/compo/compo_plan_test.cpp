// Conditional plans at frame time: control values, branch and link choice,
// claims, crossfade weights, master scaling and the finish; the plan inputs
// taken from raw channel values; a fixture's own plan and plan placements
// through a whole compose.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <limits>
#include <string>
#include <vector>

#include "compo/compo_frame.hpp"
#include "compo/compo_plan.hpp"
#include "compo/testing/compo_plan_rig_testing.hpp"
#include "compo/testing/compo_frame_testing.hpp"

namespace vntcore::compo {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A plan that cannot be read fails the test but still yields an empty plan, so the callers go on
// without touching a missing value.
ConditionalPlan read_plan(const PlanSpec& p) {
  auto r = compo_plan_read(build_plan(p));
  EXPECT_TRUE(r);
  return r ? std::move(r).value() : ConditionalPlan{};
}

PlanSpec::ControlChannel at(std::uint32_t coarse, std::uint32_t fine = kNone) {
  return {coarse, fine, {}};
}

PlanSpec::Control control(std::uint32_t branch, std::vector<PlanSpec::ControlChannel> channels,
                          std::uint32_t flags = 0) {
  PlanSpec::Control c;
  c.branch = branch;
  c.flags = flags;
  c.channels = std::move(channels);
  c.condition = {{}};  // a group without terms always holds
  return c;
}

// A selector control (0) at position 0 with one range, three always-live
// branches A, B, C with masks 1, 2, 4, and one control per branch writing
// position 1, 2 or 3. Links and claims are added per case.
PlanSpec crossfade_spec(std::int32_t lo = 0, std::int32_t hi = 255) {
  PlanSpec p;
  p.footprint = 4;
  // Position 0 is left out of the owned list, so the selector byte is read but survives the
  // finish; the link cases check that.
  p.owned = {1, 2, 3};
  p.branches = {{{{}}, {1}}, {{{}}, {2}}, {{{}}, {4}}};
  // Never enabled, yet its value and condition are still computed, which is what a link needs from
  // it.
  PlanSpec::Control sel = control(0, {at(0)}, kPlanControlNeverEnabled);
  sel.ranges = {{lo, hi}};
  p.controls = {sel, control(0, {at(1)}), control(1, {at(2)}), control(2, {at(3)})};
  p.branch_links = {{}, {}, {}};
  return p;
}

// Applies and finishes a plan on `window` (placed at 2 inside a 12-byte buffer)
// with the attribute bytes given per position (driven flag, byte).
struct WindowRun {
  // Stays false when apply refuses the window; finished then equals the starting bytes.
  bool applied = false;
  Bytes applied_bytes;  // the window after compo_plan_apply
  Bytes finished;       // the window after compo_plan_finish
  PlanScratch s;
};
// Stands in for the input writers: the attributes are filled in by hand between reset and apply,
// since the reset would clear them. No ordinary composition runs, so the marked bytes captured are
// the ones apply wrote. The same intensity goes to apply and finish, as both scale by it.
WindowRun run(const ConditionalPlan& plan, Bytes window, double intensity = 1.0,
              std::vector<std::tuple<std::uint32_t, bool, std::uint8_t>> attrs = {}) {
  WindowRun r;
  Bytes dst(12, 0xAA);
  std::copy(window.begin(), window.end(), dst.begin() + 2);
  compo_plan_reset_scratch(r.s, plan);
  for (auto [p, driven, b] : attrs) {
    r.s.attr_present[p] = 1;
    r.s.attr_driven[p] = driven ? 1 : 0;
    r.s.restore[p] = driven ? 0 : 1;
    r.s.attribute[p] = b;
  }
  r.applied = compo_plan_apply(plan, dst, 2, intensity, r.s);
  r.applied_bytes.assign(dst.begin() + 2,
                         dst.begin() + 2 + static_cast<std::ptrdiff_t>(window.size()));
  if (r.applied) {
    compo_plan_capture_marked(plan, dst, 2, r.s);
    compo_plan_finish(plan, dst, 2, intensity, r.s);
  }
  r.finished.assign(dst.begin() + 2, dst.begin() + 2 + static_cast<std::ptrdiff_t>(window.size()));
  return r;
}

TEST(PlanApply, WindowsThatDoNotApply) {
  PlanSpec p = crossfade_spec();
  Bytes dst(5, 7);
  PlanScratch s;
  const ConditionalPlan plan = read_plan(p);
  compo_plan_reset_scratch(s, plan);
  EXPECT_FALSE(compo_plan_apply(plan, dst, 2, 1.0, s));  // needs 2 + 4 bytes
  EXPECT_EQ(dst, Bytes(5, 7));
  EXPECT_TRUE(compo_plan_apply(plan, dst, 1, 1.0, s));

  PlanSpec empty;
  empty.footprint = 0;
  const ConditionalPlan none = read_plan(empty);
  compo_plan_reset_scratch(s, none);
  // A footprint of 0 empties the per-position areas, so apply has to refuse before it indexes
  // them.
  EXPECT_TRUE(s.input.empty());
  Bytes d2(4, 9);
  EXPECT_FALSE(compo_plan_apply(none, d2, 0, 1.0, s));
  EXPECT_EQ(d2, Bytes(4, 9));
}

// Positions 1 to 3 start as 200, 100 and 40 for branches A, B and C, so each expected byte shows
// the weight its branch ended with. With the selector at 51 in 0..255, j is 0.2, so 200 * 0.8 =
// 160 and 100 * 0.2 = 20.
TEST(PlanApply, LinkChoiceAndCrossfadeWeights) {
  struct Case {
    std::string name;
    std::function<void(PlanSpec&)> edit;
    std::uint8_t selector;
    Bytes want;  // positions 1..3
  };
  const std::vector<Case> cases = {
      {"no link: full weights", [](PlanSpec&) {}, 51, {200, 100, 40}},
      {"range 0..255 at 51: 0.8 and 0.2",
       [](PlanSpec& p) {
         p.links = {{0, 0, 0, 1}};
         p.branch_links = {{0}, {0}, {}};
         p.claims = {{0, 1, 0}};
       },
       51,
       {160, 20, 40}},
      {"link not claimed sets no weights",
       [](PlanSpec& p) {
         // The link survives the choice, but with no claim naming it engaged stays 0 and the
         // weights stay 1.0.
         p.links = {{0, 0, 0, 1}};
         p.branch_links = {{0}, {0}, {}};
       },
       51,
       {200, 100, 40}},
      {"range lo = hi at its value: J = 0",
       [](PlanSpec& p) {
         // The width of 0 counts as 1, so j is (51 - 51) / 1 = 0: A keeps 200 and B drops to 0.
         p.controls[0].ranges = {{51, 51}};
         p.links = {{0, 0, 0, 1}};
         p.branch_links = {{0}, {0}, {}};
         p.claims = {{0, 1, 0}};
       },
       51,
       {200, 0, 40}},
      {"value outside the range: link idle",
       [](PlanSpec& p) {
         p.controls[0].ranges = {{0, 50}};
         p.links = {{0, 0, 0, 1}};
         p.branch_links = {{0}, {0}, {}};
         p.claims = {{0, 1, 0}};
       },
       51,
       {200, 100, 40}},
      {"two links on A: only the first of both its branches survives",
       [](PlanSpec& p) {
         p.links = {{0, 0, 0, 1}, {0, 0, 0, 2}};
         // A prefers link 1, so link 0 loses even though B lists it and its claim comes first.
         // Link 1 gives A 160 and C 40 * 0.2 = 8; B is left at full weight with 100.
         p.branch_links = {{1, 0}, {0}, {1}};
         p.claims = {{0, 1, 0}, {0, 2, 1}};
       },
       51,
       {160, 100, 8}},
      {"link whose condition fails",
       [](PlanSpec& p) {
         // The selector is valid and in range at 51, but its own condition asks for 0..10, and
         // failing that is enough to idle the link.
         p.controls[0].condition = {{{0, 0, 10}}};
         p.links = {{0, 0, 0, 1}};
         p.branch_links = {{0}, {0}, {}};
         p.claims = {{0, 1, 0}};
       },
       51,
       {200, 100, 40}},
      {"a link not first in its from-branch's list drops",
       [](PlanSpec& p) {
         p.controls[0].ranges = {{0, 255}, {0, 102}};
         p.links = {{0, 0, 0, 1}, {0, 0, 1, 2}};
         p.branch_links = {{0}, {0}, {1}};
         p.claims = {{0, 1, 0}};
       },
       51,
       {160, 20, 40}},
  };
  for (const Case& c : cases) {
    PlanSpec p = crossfade_spec();
    c.edit(p);
    const WindowRun r = run(read_plan(p), {c.selector, 200, 100, 40});
    ASSERT_TRUE(r.applied) << c.name;
    EXPECT_EQ(Bytes(r.finished.begin() + 1, r.finished.end()), c.want) << c.name;
    EXPECT_EQ(r.finished[0], c.selector) << c.name;
  }
}

TEST(PlanApply, ClaimConflicts) {
  struct Case {
    std::string name;
    // Two branches clash when their masks share a bit. The bits are sets chosen per case and need
    // not match the positions the branches write.
    std::vector<std::uint64_t> masks;  // of A, B, C
    // Branch, partner and link of a claim, with kNone where it has no partner or no link. List
    // order is the order of service.
    std::vector<std::array<std::uint32_t, 3>> claims;
    bool with_link;
    Bytes want;
    std::vector<std::uint8_t> conflict;
  };
  // With masks 1 and 3, A's claim leaves bit 0 taken and B's 3 meets it, so B's control is not
  // enabled and position 2 falls to the default 0. With a partner the masks are joined first: 2 |
  // 5 is 7, which meets A's 1, and both B and C lose.
  const std::vector<Case> cases = {
      {"disjoint claims",
       {1, 2, 4},
       {{0, kNone, kNone}, {1, kNone, kNone}},
       false,
       {200, 100, 40},
       {0, 0, 0}},
      {"overlap: the second branch conflicts",
       {1, 3, 4},
       {{0, kNone, kNone}, {1, kNone, kNone}},
       false,
       {200, 0, 40},
       {0, 1, 0}},
      {"overlap through a partner marks both",
       {1, 2, 5},
       {{0, kNone, kNone}, {1, 2, kNone}},
       false,
       {200, 0, 0},
       {0, 1, 1}},
      {"an earlier claim always wins",
       {3, 3, 4},
       {{1, kNone, kNone}, {0, kNone, kNone}},
       false,
       {0, 100, 40},
       {1, 0, 0}},
      {"masks of zero never overlap",
       {0, 0, 0},
       {{0, kNone, kNone}, {1, kNone, kNone}},
       false,
       {200, 100, 40},
       {0, 0, 0}},
      // The engaged link A->B loses its weights when B conflicts later;
      // B's claim of its own is skipped because a link chose B.
      {"conflict on a linked branch: no weights",
       {1, 2, 6},
       {{0, 1, 0}, {1, kNone, kNone}, {2, 1, kNone}},
       true,
       {200, 0, 0},
       {0, 1, 1}},
  };
  for (const Case& c : cases) {
    PlanSpec p = crossfade_spec();
    for (std::size_t b = 0; b < 3; ++b) p.branches[b].mask = {c.masks[b]};
    // In the linked case the first claim takes 1 | 2 = 3. C's claim with partner B brings 6 | 2 =
    // 6, which shares bit 1, so B and C conflict and A goes back to weight 1.0: 200, not 160.
    if (c.with_link) {
      p.links = {{0, 0, 0, 1}};
      p.branch_links = {{0}, {0}, {}};
    }
    p.claims = c.claims;
    const WindowRun r = run(read_plan(p), {51, 200, 100, 40});
    EXPECT_EQ(Bytes(r.finished.begin() + 1, r.finished.end()), c.want) << c.name;
    EXPECT_EQ(r.s.conflict, c.conflict) << c.name;
  }
}

TEST(PlanApply, ControlValuesAndBranchConditions) {
  // Branch A holds for control 0 in 0..127 or control 1 at 5; B never (no groups).
  PlanSpec p;
  p.footprint = 6;
  p.owned = {4, 5};
  // A has two groups, so either one makes it live. B has no groups and is never live, which is why
  // position 5 ends at 0 in the cases below despite the 66 in the window.
  p.branches = {{{{{0, 0, 127}}, {{1, 5, 5}}}, {1}}, {{}, {2}}};
  // Reads position 0 with a mirror at 1, and position 2 as a second channel; the three bytes must
  // be equal for the value to be valid.
  PlanSpec::Control sel = control(0, {{0, kNone, {1}}, at(2)}, kPlanControlNeverEnabled);
  PlanSpec::Control fixed = control(0, {}, kPlanControlNeverEnabled);
  fixed.fixed = 5;
  PlanSpec::Control wide = control(0, {at(0, 3)}, kPlanControlNeverEnabled);
  // The ranges meet without a gap at 0x4000 and 0x4001, so the case at exactly 0x4000 tests the
  // inclusive upper end.
  wide.ranges = {{0, 0x4000}, {0x4001, 0xFFFF}};
  p.controls = {sel, fixed, wide, control(0, {at(4)}), control(1, {at(5)})};
  p.branch_links = {{}, {}};
  struct Case {
    std::string name;
    std::uint32_t fixed;
    Bytes window;
    std::vector<std::uint8_t> valid;
    // value0 is checked in the invalid cases too: the first channel's 100 is kept while valid is
    // 0.
    std::int32_t value0, value2, range2;
    Bytes want;  // positions 4, 5
  };
  // Position 0 is shared by the selector and the 16-bit control: byte 100 is 0x64, and with 0x10
  // at position 3 the latter reads 0x6410, above 0x4000 and so in range 1. In the third case the
  // selector is invalid, but the fixed 5 satisfies the second group and A writes 77.
  const std::vector<Case> cases = {
      {"channels and mirror agree",
       9,
       {100, 100, 100, 0x10, 77, 66},
       {1, 1, 1, 1, 1},
       100,
       0x6410,
       1,
       {77, 0}},
      {"a mirror differs: invalid",
       9,
       {100, 101, 100, 0, 77, 66},
       {0, 1, 1, 1, 1},
       100,
       0x6400,
       1,
       {0, 0}},
      {"second channel differs: invalid, fixed control holds",
       5,
       {100, 100, 99, 0, 77, 66},
       {0, 1, 1, 1, 1},
       100,
       0x6400,
       1,
       {77, 0}},
      {"16-bit value in the first range",
       9,
       {0x40, 0x40, 0x40, 0x00, 77, 66},
       {1, 1, 1, 1, 1},
       0x40,
       0x4000,
       0,
       {77, 0}},
      {"outside the branch range",
       9,
       {200, 200, 200, 0, 77, 66},
       {1, 1, 1, 1, 1},
       200,
       0xC800,
       1,
       {0, 0}},
  };
  for (const Case& c : cases) {
    PlanSpec q = p;
    q.controls[1].fixed = c.fixed;
    const WindowRun r = run(read_plan(q), c.window);
    EXPECT_EQ(r.s.valid, c.valid) << c.name;
    EXPECT_EQ(r.s.value[0], c.value0) << c.name;
    EXPECT_EQ(r.s.value[2], c.value2) << c.name;
    EXPECT_EQ(r.s.range[2], c.range2) << c.name;
    EXPECT_EQ(Bytes(r.finished.begin() + 4, r.finished.end()), c.want) << c.name;
  }
}

TEST(PlanApply, MasterScalingDirectAndDefaults) {
  using Attr = std::vector<std::tuple<std::uint32_t, bool, std::uint8_t>>;
  struct Case {
    std::string name;
    std::uint32_t flags;
    bool wide;
    double intensity;
    Attr attrs;
    Bytes applied;   // positions 1, 2 after apply
    Bytes finished;  // positions 1, 2 after finish
  };
  // The 16-bit restore case in steps: the control is partly driven, so apply scales the window's
  // 0x8000 by weight 0.5 to 0x4000, and the driven low byte is put back, giving 0x40, 0x01. The
  // finish rescales the attributes as one value: 0x8101 * 0.5 is 16512.5, written as 0x40, 0x81.
  const std::vector<Case> cases = {
      {"plain: input through weight 1", 0, false, 0.5, {}, {200, 9}, {200, 9}},
      {"master, covered, intensity 0.5: half the attributes",
       kPlanControlMasterScaling,
       false,
       0.5,
       {{1, true, 100}},
       {50, 9},
       {50, 9}},
      {"master, not covered, intensity 0: 0",
       kPlanControlMasterScaling,
       false,
       0.0,
       {},
       {0, 9},
       {0, 9}},
      {"master, not covered, intensity 0.5: unscaled",
       kPlanControlMasterScaling,
       false,
       0.5,
       {},
       {200, 9},
       {200, 9}},
      {"master, NaN intensity counts as 0",
       kPlanControlMasterScaling,
       false,
       kNaN,
       {},
       {0, 9},
       {0, 9}},
      {"direct copies effective bytes, unmarked",
       kPlanControlDirect,
       false,
       0.5,
       {{1, true, 33}},
       {33, 9},
       {33, 9}},
      {"direct and master, covered: intensity",
       kPlanControlDirect | kPlanControlMasterScaling,
       false,
       0.5,
       {{1, true, 100}},
       {50, 9},
       {50, 9}},
      {"never enabled: default", kPlanControlNeverEnabled, false, 1.0, {}, {0x12, 9}, {0x12, 9}},
      {"16-bit at weight 0.5", 0, true, 1.0, {}, {0x40, 0x00}, {0x40, 0x00}},
      {"16-bit master restored and rescaled as one value",
       kPlanControlMasterScaling,
       true,
       0.5,
       {{1, false, 0x81}, {2, true, 0x01}},
       {0x40, 0x01},
       {0x40, 0x81}},
      {"restored as given, unscaled when not master",
       0,
       false,
       0.5,
       {{1, false, 77}},
       {200, 9},
       {77, 9}},
  };
  for (const Case& c : cases) {
    PlanSpec p;
    p.footprint = 4;
    p.owned = c.wide ? std::vector<std::uint32_t>{1, 2} : std::vector<std::uint32_t>{1};
    p.branches = {{{{}}, {1}}, {{{}}, {2}}};
    PlanSpec::Control ctl = control(0, {c.wide ? at(1, 2) : at(1)}, c.flags);
    ctl.default_value = c.wide ? -1 : 0x12;
    PlanSpec::Control sel = control(0, {at(0)}, kPlanControlNeverEnabled);
    sel.ranges = {{0, 256}};  // 0x80 gives J = 0.5
    p.controls = {sel, ctl, control(1, {at(3)})};
    p.branch_links = {{0}, {0}};
    p.links = {{0, 0, 0, 1}};
    // In the 8-bit cases no claim names the link, so it is not engaged and the branch weight stays
    // 1.0.
    if (c.wide) p.claims = {{0, 1, 0}};
    const Bytes window = c.wide ? Bytes{0x80, 0x80, 0x00, 5} : Bytes{0, 200, 9, 5};
    const WindowRun r = run(read_plan(p), window, c.intensity, c.attrs);
    ASSERT_TRUE(r.applied) << c.name;
    EXPECT_EQ(Bytes(r.applied_bytes.begin() + 1, r.applied_bytes.begin() + 3), c.applied) << c.name;
    EXPECT_EQ(Bytes(r.finished.begin() + 1, r.finished.begin() + 3), c.finished) << c.name;
    const bool direct = (c.flags & kPlanControlDirect) != 0;
    const bool enabled = (c.flags & kPlanControlNeverEnabled) == 0;
    EXPECT_EQ(r.s.marked[1], enabled && !direct ? 1 : 0) << c.name;
  }
}

TEST(PlanApply, FinishWritesCapturesAndPassThrough) {
  // Control 1 (capture) and control 2 (plain) both write; the marked bytes
  // captured after the ordinary composition replace the plan's.
  PlanSpec p;
  p.footprint = 4;
  p.owned = {0, 1};
  p.pass = {3};
  p.branches = {{{{}}, {1}}};
  // Besides their positions the two controls differ in the capture flag alone, so a difference
  // between them at the end comes from compo_plan_capture.
  p.controls = {control(0, {at(0)}, kPlanControlCapture), control(0, {at(1)})};
  p.branch_links = {{}};
  const ConditionalPlan plan = read_plan(p);
  PlanScratch s;
  Bytes dst{10, 20, 30, 40};
  compo_plan_reset_scratch(s, plan);
  s.attr_present[3] = 1;
  s.attr_driven[3] = 1;
  s.attribute[3] = 99;
  ASSERT_TRUE(compo_plan_apply(plan, dst, 0, 1.0, s));
  EXPECT_EQ(s.output[3], 99);  // driven and passed through, but not owned
  EXPECT_EQ(dst, (Bytes{10, 20, 30, 40}));
  // The buffer changes before each capture, so the final bytes tell which capture they came from:
  // 11 and 21 are kept here, then 12 replaces 11 for the capture control.
  dst = {11, 21, 31, 41};  // what the raw values wrote
  compo_plan_capture_marked(plan, dst, 0, s);
  dst = {12, 22, 32, 42};  // the ordinary composition
  compo_plan_capture(plan, dst, 0, s);
  compo_plan_finish(plan, dst, 0, 1.0, s);
  // Position 1 goes back to 21 from the first capture. Positions 2 and 3 are not owned and have no
  // restore mark, so 32 and 42 stay.
  EXPECT_EQ(dst, (Bytes{12, 21, 32, 42}));
}

// ------------------------------------------------------------ plan inputs

// Hand-made columns: one record per section for fixture 0.
struct Columns {
  std::array<Bytes, kFrameSections> bytes;
  std::vector<std::vector<std::uint32_t>> tables = frame_index_tables_new(1);
  ComposeColumns c;
  // Points into this object, so a copied Columns would still look records up in the original's
  // tables.
  Columns() { c.tables = &tables; }
  void words(std::size_t j, std::vector<std::uint32_t> w) {
    Blob b;
    b.u32(1).u32(0).u32(static_cast<std::uint32_t>(w.size()));
    for (std::uint32_t x : w) b.u32(x);
    bytes[j] = b.b;
    c.sections[j] = bytes[j];
    c.present[j] = true;
    // The record begins at byte 8, at the count, after two 4-byte words; the fixture's index entry
    // holds that offset.
    tables[j][0] = 8;
  }
};

std::uint32_t raw(std::uint32_t offset, std::uint8_t value, bool driven = false,
                  bool unblockable = false) {
  // The value sits in the low 8 bits, the channel offset above it, driven in bit 30 and
  // unblockable in bit 31. For example, raw(1, 200) is 0x1C8.
  return value | offset << 8 | (driven ? 1u << 30 : 0) | (unblockable ? 1u << 31 : 0);
}

TEST(PlanInputs, BlockingLockingDimmingAndMapping) {
  // Channels: 0 strobe (role 5), 1 red (class flag), 2 cyan
  // (role 13), 3 plain with a 0.2..0.6 response, 4 the same inverted,
  // 5-6 a 16-bit red pair, 7 unused, 8 red owned by the plan.
  FixtureSpec f;
  f.flags = kFixturePlanRequired;
  f.plan_index = 0;
  ChannelSpec band{16};
  band.output_low = 0.2;
  band.output_high = 0.6;
  ChannelSpec inverted = band;
  inverted.response_flags = kResponseInvert;
  f.channels = {{5}, {1}, {13}, band, inverted, {1}, {1, 0x01}, {24}, {1}};
  PlanSpec plan;
  plan.footprint = 9;
  plan.owned = {8};
  plan.branches = {};
  RigSpec rs;
  rs.fixtures = {f};
  rs.plans = {build_plan(plan)};
  auto rig = compo_rig_read(build_rig(rs));
  ASSERT_TRUE(rig);
  const ComposeRig& r = *rig.value();
  const ConditionalPlan& p = r.plans[0];
  // Checks the assumption of the dimming cases: without the class flag, channel 1 would keep 200
  // at half intensity.
  ASSERT_TRUE(r.class_flags[1]) << "fixture channel 1 should carry the class flag";

  struct Case {
    std::string name;
    // Entries of sections 11, 12 and 13, and the offset and mask pairs of section 15; an empty
    // list means the fixture has no record there.
    std::vector<std::uint32_t> s11, s12, s13, s15;
    std::uint32_t block;
    double intensity;
    bool use12, use13;
    std::vector<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>>
        want;  // position, driven, byte
  };
  // Expected bytes worked out: the subtractive channel gives 255 - (255 - 200) * 0.5 = 227.5,
  // stored as 228. The 0.2..0.6 response gives 0.6 * 255 = 153 and 0.2 * 255 = 51, swapped when
  // inverted. The pair 0x8001 at 0.5 is 16384.5, stored as 0x4001.
  const std::vector<Case> cases = {
      {"strobe blocked by role bit 5", {raw(0, 200)}, {}, {}, {}, 1u << 5, 1.0, true, true, {}},
      {"unblockable bit lets it through",
       {raw(0, 200, false, true)},
       {},
       {},
       {},
       1u << 5,
       1.0,
       true,
       true,
       {{0, 0, 200}}},
      {"section 15 mask blocks", {raw(1, 9)}, {}, {}, {1, 0x100}, 0x100, 1.0, true, true, {}},
      {"section 15 mask of another bit lets through",
       {raw(1, 9)},
       {},
       {},
       {1, 0x200},
       0x100,
       1.0,
       true,
       true,
       {{1, 0, 9}}},
      {"section-12 entry locks its channel: driven becomes restored",
       {raw(1, 9, true)},
       {raw(1, 7)},
       {},
       {},
       0,
       1.0,
       true,
       true,
       {{1, 0, 7}}},
      {"without section 12 the entry is driven",
       {raw(1, 9, true)},
       {raw(1, 7)},
       {},
       {},
       0,
       1.0,
       false,
       true,
       {{1, 1, 9}}},
      {"section-12 entry with bit 31 is ignored",
       {},
       {raw(1, 7, false, true)},
       {},
       {},
       0,
       1.0,
       true,
       true,
       {}},
      {"section 13 only when asked", {}, {}, {raw(1, 5)}, {}, 0, 1.0, true, false, {}},
      {"section 13 after 12",
       {},
       {raw(1, 7)},
       {raw(1, 5, true)},
       {},
       0,
       1.0,
       true,
       true,
       {{1, 0, 5}}},
      {"class channel at half intensity",
       {raw(1, 200)},
       {},
       {},
       {},
       0,
       0.5,
       true,
       true,
       {{1, 0, 100}}},
      {"cyan dimmed towards full", {raw(2, 200)}, {}, {}, {}, 0, 0.5, true, true, {{2, 0, 228}}},
      {"strobe at intensity 0 becomes 0",
       {raw(0, 200)},
       {},
       {},
       {},
       0,
       0.0,
       true,
       true,
       {{0, 0, 0}}},
      {"NaN intensity darkens", {raw(1, 200)}, {}, {}, {}, 0, kNaN, true, true, {{1, 0, 0}}},
      {"response 0.2..0.6 maps 255 and 0",
       {raw(3, 255), raw(4, 255)},
       {},
       {},
       {},
       0,
       1.0,
       true,
       true,
       {{3, 0, 153}, {4, 0, 51}}},
      {"response inverted maps 0 to 153",
       {raw(3, 0), raw(4, 0)},
       {},
       {},
       {},
       0,
       1.0,
       true,
       true,
       {{3, 0, 51}, {4, 0, 153}}},
      {"16-bit pair dimmed as one value",
       {raw(5, 0x80), raw(6, 0x01)},
       {},
       {},
       {},
       0,
       0.5,
       true,
       true,
       {{5, 0, 0x40}, {6, 0, 0x01}}},
      {"owned channel is not dimmed", {raw(8, 200)}, {}, {}, {}, 0, 0.5, true, true, {{8, 0, 200}}},
      {"unused role is never blocked",
       {raw(7, 200)},
       {},
       {},
       {},
       1u << 24,
       1.0,
       true,
       true,
       {{7, 0, 200}}},
      {"offset past the channels skipped", {raw(9, 200)}, {}, {}, {}, 0, 1.0, true, true, {}},
  };
  for (const Case& c : cases) {
    Columns cols;
    if (!c.s11.empty()) cols.words(11, c.s11);
    if (!c.s12.empty()) cols.words(12, c.s12);
    if (!c.s13.empty()) cols.words(13, c.s13);
    if (!c.s15.empty()) cols.words(15, c.s15);
    PlanScratch s;
    compo_plan_reset_scratch(s, p);
    PlanInputs in;
    in.block = c.block;
    in.intensity = c.intensity;
    in.use_section_12 = c.use12;
    in.use_section_13 = c.use13;
    plan_inputs_write(r, p, 0, in, cols.c, s);
    // Positions that a case does not list must stay 0 in all four areas, so a stray write fails
    // the test as well.
    Bytes present(9, 0), driven(9, 0), byte(9, 0), restore(9, 0);
    for (auto [pos, d, b] : c.want) {
      present[pos] = 1;
      driven[pos] = d;
      byte[pos] = b;
      restore[pos] = static_cast<std::uint8_t>(1 - d);
    }
    EXPECT_EQ(s.attr_present, present) << c.name;
    EXPECT_EQ(s.attr_driven, driven) << c.name;
    EXPECT_EQ(s.attribute, byte) << c.name;
    EXPECT_EQ(s.restore, restore) << c.name;
  }
}

TEST(PlanInputs, DrivenValuesAtTheWindowOffset) {
  Columns cols;
  cols.words(16, {raw(0, 10), raw(1, 11), raw(3, 13)});
  ConditionalPlan p;
  p.footprint = 4;
  PlanScratch s;
  compo_plan_reset_scratch(s, p);
  // Set to 1 by hand so that the 0 expected at positions 2 and 3 shows the writer clearing it.
  s.restore.assign(4, 1);
  plan_driven_values_write(3, 0, 2, 4, cols.c, s);  // offset 3 is past the channels
  EXPECT_EQ(s.attr_present, (Bytes{0, 0, 1, 1}));
  EXPECT_EQ(s.attr_driven, (Bytes{0, 0, 1, 1}));
  EXPECT_EQ(s.restore, (Bytes{1, 1, 0, 0}));
  EXPECT_EQ(s.attribute, (Bytes{0, 0, 10, 11}));
}

// ------------------------------------------------------------ through a compose

// A mode plan on three plain channels: the value of channel 0 selects
// branch A (0..127, writes channel 1) or B (128..255, writes channel 2).
PlanSpec mode_spec() {
  PlanSpec p;
  p.footprint = 3;
  p.owned = {1, 2};
  // The two ranges cover 0..255 without overlap, so exactly one branch is live for a valid 8-bit
  // value.
  p.branches = {{{{{0, 0, 127}}}, {1}}, {{{{0, 128, 255}}}, {2}}};
  p.controls = {control(0, {at(0)}, kPlanControlNeverEnabled), control(0, {at(1)}),
                control(1, {at(2)})};
  p.branch_links = {{}, {}};
  return p;
}

std::vector<std::uint8_t> compose_rig(const RigSpec& s, const FrameBuilder& f) {
  auto rig = compo_rig_read(build_rig(s));
  EXPECT_TRUE(rig);
  // An unreadable rig gives an empty vector, so callers check the size before taking bytes from
  // it.
  if (!rig) return {};
  std::vector<std::uint8_t> out(rig.value()->universe_count() * 512, 0xEE);
  EXPECT_TRUE(compose_locked(*rig.value(), f.build(), out, std::nullopt, false));
  return out;
}

TEST(PlanCompose, FixtureWithItsOwnPlan) {
  FixtureSpec f;
  f.start = 10;
  f.flags = kFixturePlanRequired;
  f.plan_index = 0;
  f.channels = {{16}, {17}, {16}};
  RigSpec rs;
  rs.fixtures = {f};
  rs.plans = {build_plan(mode_spec())};
  struct Case {
    std::string name;
    double slot16;
    std::vector<std::uint32_t> raw11;
    Bytes want;
  };
  // 0.2 * 255 is 51, in A's range, so channel 1 keeps 0.6 * 255 = 153 and channel 2 takes the
  // default 0. A driven 200 selects B, yet byte 0 still shows the composed 51, as it is neither
  // owned nor marked for restoring. The raw 7 is not driven, and the finish writes it over the
  // 153.
  const std::vector<Case> cases = {
      {"composed mode value selects A", 0.2, {}, {51, 153, 0}},
      {"composed mode value selects B", 0.6, {}, {153, 0, 153}},
      {"a driven raw value selects B", 0.2, {raw(0, 200, true)}, {51, 0, 51}},
      {"a restored raw value is written back", 0.2, {raw(1, 7)}, {51, 7, 0}},
  };
  for (const Case& c : cases) {
    FrameBuilder fb(1);
    fb.values(2, 0, {{16, c.slot16}, {17, 0.6}});
    if (!c.raw11.empty()) fb.entries(11, 0, c.raw11);
    const Bytes out = compose_rig(rs, fb);
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(Bytes(out.begin() + 9, out.begin() + 12), c.want) << c.name;
  }
}

TEST(PlanCompose, ModeFixtureWithCrossfade) {
  // Mode 0..85 RGB, 86..170 white, 171..255 a crossfade along channel 8 whose
  // claim wins over the conflicting third branch (its strobe default stays).
  RigSpec rs = plan_rig_spec(1);
  rs.fixtures.resize(1);
  rs.placements.clear();
  struct Case {
    std::string name;
    double mode;
    Bytes want;
  };
  // Channel 8 holds 0.2 * 255 = 51, so the crossfade runs at 0.2: 255 * 0.8 = 204, 102 * 0.8 =
  // 81.6 to 82, 51 * 0.8 = 40.8 to 41, and the white 153 * 0.2 = 30.6 to 31.
  const std::vector<Case> cases = {
      {"RGB", 0.2, {51, 0xCC, 0xCC, 255, 102, 51, 0, 10, 51}},
      {"white, direct dimmer", 0.5, {128, 0xCC, 0xCC, 0, 0, 0, 153, 10, 51}},
      {"crossfade at 51: 0.8 RGB, 0.2 white", 0.8, {204, 0xCC, 0xCC, 204, 82, 41, 31, 10, 51}},
  };
  for (const Case& c : cases) {
    FrameBuilder fb(1);
    fb.values(2, 0, {{0, 0.8}, {1, 1.0}, {2, 0.4}, {3, 0.2}, {4, 0.6}, {16, c.mode}, {17, 0.2}});
    const Bytes out = compose_rig(rs, fb);
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), c.want) << c.name;
  }
}

TEST(PlanCompose, Placements) {
  // Two fixtures of two channels at 10 and 12 share a four-byte window.
  PlanSpec p;
  p.footprint = 4;
  p.owned = {1, 3};
  // Both branches depend on position 0, the first fixture's mode channel, so that fixture decides
  // what happens to the second one's byte at position 3.
  p.branches = {{{{{0, 0, 127}}}, {1}}, {{{{0, 128, 255}}}, {2}}};
  p.controls = {control(0, {at(0)}, kPlanControlNeverEnabled), control(0, {at(1)}),
                control(1, {at(3)})};
  p.branch_links = {{}, {}};
  FixtureSpec a;
  a.start = 10;
  a.channels = {{16}, {17}};
  FixtureSpec b = a;
  b.start = 12;
  RigSpec rs;
  rs.fixtures = {a, b};
  rs.plans = {build_plan(p)};
  struct Case {
    std::string name;
    std::uint32_t address;
    double mode;
    Bytes want;  // bytes 9..12
  };
  // Mode 0.2 is 51 and picks A, which keeps 153 at position 1 and leaves position 3 at 0; 0.8 is
  // 204 and picks B, the reverse. From address 511 the window starts at byte 510, where two of its
  // four bytes would not fit, so apply refuses it.
  const std::vector<Case> cases = {
      {"branch A", 10, 0.2, {51, 153, 153, 0}},
      {"branch B", 10, 0.8, {204, 0, 153, 153}},
      {"window past the universe leaves it untouched", 511, 0.8, {204, 153, 153, 153}},
  };
  for (const Case& c : cases) {
    RigSpec s = rs;
    // The member pairs are fixture and window offset: fixture 1 sits at offset 2, matching start
    // addresses 10 and 12.
    s.placements = {{1, c.address, 0, {{0, 0}, {1, 2}}}};
    FrameBuilder fb(2);
    fb.values(2, 0, {{16, c.mode}, {17, 0.6}});
    fb.values(2, 1, {{16, 0.6}, {17, 0.6}});
    const Bytes out = compose_rig(s, fb);
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(Bytes(out.begin() + 9, out.begin() + 13), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vntcore::compo
