// The conditional plan reader: what it builds, its refusals in reading order,
// and the defaults it derives.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "compo/testing/compo_blob_testing.hpp"
#include "compo/compo_conditional.hpp"

namespace vntcore::compo {
namespace {

using namespace testing;

constexpr auto kLen = VntCoreError::Length;
constexpr auto kRng = VntCoreError::Range;

// An accepted description maps to nullopt, so tests can compare acceptance and refusal in the same
// way. The plan itself is dropped.
std::optional<VntCoreError> refusal(const std::vector<std::uint8_t>& bytes) {
  auto r = compo_plan_read(bytes);
  if (r) return std::nullopt;
  return r.error();
}

// `nth` is zero-based and counts down only on a name match, because && skips the decrement for
// other names. A missing mark records a test failure and returns 0, so the calling test goes on
// running.
std::size_t mark_of(const Blob& b, const std::string& name, std::size_t nth = 0) {
  for (const auto& [n, at] : b.marks)
    if (n == name && nth-- == 0) return at;
  ADD_FAILURE() << "no mark " << name;
  return 0;
}

TEST(PlanRead, ReadsEveryPart) {
  auto r = compo_plan_read(build_plan(full_plan_spec()));
  ASSERT_TRUE(r);
  const ConditionalPlan& p = r.value();
  EXPECT_EQ(p.footprint, 8u);
  EXPECT_EQ(p.owned_positions, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(p.owned_mask, (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(p.pass_through_mask, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(p.mask_words, 1u);
  ASSERT_EQ(p.branches.size(), 2u);
  // One mask word per branch here, as mask_words is 1.
  EXPECT_EQ(p.branches[1].mask, (std::vector<std::uint64_t>{2}));
  ASSERT_EQ(p.branches[1].condition.groups.size(), 1u);
  EXPECT_EQ(p.branches[1].condition.groups[0][0].lo, 128);
  ASSERT_EQ(p.controls.size(), 1u);
  const PlanControl& c = p.controls[0];
  ASSERT_EQ(c.channels.size(), 1u);
  EXPECT_EQ(c.channels[0].coarse, 3u);
  EXPECT_EQ(c.channels[0].fine, 4u);
  EXPECT_EQ(c.channels[0].mirrors, (std::vector<std::uint32_t>{6}));
  ASSERT_EQ(c.ranges.size(), 2u);
  EXPECT_EQ(c.ranges[1].lo, 128);
  EXPECT_EQ(c.ranges[1].hi, 255);
  ASSERT_EQ(p.links.size(), 1u);
  EXPECT_EQ(p.links[0].range, 1u);
  EXPECT_EQ(p.links[0].to_branch, 1u);
  // The outer list has an entry per branch, so a branch without links still appears, as an empty
  // list.
  EXPECT_EQ(p.branch_links, (std::vector<std::vector<std::uint32_t>>{{0}, {}}));
  ASSERT_EQ(p.claims.size(), 2u);
  EXPECT_EQ(p.claims[0].partner, 1u);
  EXPECT_EQ(p.claims[1].partner, kNone);
  EXPECT_EQ(p.claims[1].link, kNone);
  // Default 0x1234 on a coarse/fine channel with a mirror.
  EXPECT_EQ(p.default_present, (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 0, 1, 0}));
  EXPECT_EQ(p.default_bytes[3], 0x12);
  EXPECT_EQ(p.default_bytes[4], 0x34);
  EXPECT_EQ(p.default_bytes[6], 0x12);

  // Trailing bytes after the claims are accepted.
  std::vector<std::uint8_t> b = build_plan(full_plan_spec());
  // Seven extra bytes must not change the result, so the reader stops after the claims instead of
  // demanding an exact length.
  b.insert(b.end(), 7, 0xEE);
  EXPECT_EQ(refusal(b), std::nullopt);
}

TEST(PlanRead, FootprintAndShortDescriptions) {
  // Three bytes cannot hold the four-byte footprint.
  EXPECT_EQ(refusal({1, 0, 0}), kLen);
  PlanSpec p;
  p.footprint = 4097;
  // One above kPlanMaxFootprint, to pin the bound from both sides together with the accepted 4096
  // below.
  EXPECT_EQ(refusal(build_plan(p)), kLen);  // Length, not Range
  p.footprint = 4096;
  EXPECT_EQ(refusal(build_plan(p)), std::nullopt);
  p.footprint = 0;
  auto r = compo_plan_read(build_plan(p));
  // An empty footprint is a valid plan whose per-position vectors are simply empty.
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().footprint, 0u);
  EXPECT_TRUE(r.value().owned_mask.empty());
  // The footprint alone: the owned count is missing.
  EXPECT_EQ(refusal({8, 0, 0, 0}), kLen);
}

TEST(PlanRead, DefaultBytes) {
  // Builds a four-position plan with one control whose coarse byte sits at 0 and its mirror at 2,
  // then returns the default per position, or -1 where none is present. A refused plan gives an
  // empty vector, which matches none of the four-entry expectations.
  auto defaults_of = [](std::int32_t value, std::uint32_t fine, std::uint32_t flags) {
    PlanSpec p;
    p.footprint = 4;
    // A control's owning branch must lie below the branch count, so even this small plan needs a
    // branch.
    p.branches = {{{}, {0}}};
    PlanSpec::Control c;
    c.flags = flags;
    c.default_value = value;
    c.channels = {{0, fine, {2}}};
    p.controls = {c};
    auto r = compo_plan_read(build_plan(p));
    std::vector<int> out;
    if (!r) return out;
    for (std::size_t i = 0; i < 4; ++i)
      out.push_back(r.value().default_present[i] ? r.value().default_bytes[i] : -1);
    return out;
  };
  using V = std::vector<int>;
  // An 8-bit default is clamped, so 300 becomes 255 on the coarse position and its mirror.
  EXPECT_EQ(defaults_of(300, kNone, 0), (V{255, -1, 255, -1}));
  // A negative value other than -1 is still a default and clamps to 0, with the positions marked
  // present.
  EXPECT_EQ(defaults_of(-5, kNone, 0), (V{0, -1, 0, -1}));
  // Exactly -1 means that there is no default.
  EXPECT_EQ(defaults_of(-1, kNone, 0), (V{-1, -1, -1, -1}));
  EXPECT_EQ(defaults_of(0x1234, 1, 0), (V{0x12, 0x34, 0x12, -1}));
  // 0x12345 >> 8 is 0x123, or 291, which clamps to 255, while the fine byte keeps 0x45.
  EXPECT_EQ(defaults_of(0x12345, 1, 0),
            (V{255, 0x45, 255, -1}));  // coarse clamped, fine the low byte
  // With a fine channel the low byte of -256 is 0 and the negative coarse part clamps to 0.
  EXPECT_EQ(defaults_of(-256, 1, 0), (V{0, 0, 0, -1}));
  // The flag suppresses an otherwise usable default on coarse, fine and mirror alike.
  EXPECT_EQ(defaults_of(0x1234, 1, kPlanControlNoDefault), (V{-1, -1, -1, -1}));
  // A control that is never enabled still supplies its default.
  EXPECT_EQ(defaults_of(7, kNone, kPlanControlNeverEnabled), (V{7, -1, 7, -1}));

  // A later control overwrites an earlier one's default.
  PlanSpec p;
  p.footprint = 2;
  p.branches = {{{}, {0}}};
  PlanSpec::Control a;
  a.default_value = 10;
  a.channels = {{0, kNone, {}}};
  // Copying the first control makes both drive position 0, so only their order decides which
  // default stays.
  PlanSpec::Control b = a;
  b.default_value = 20;
  p.controls = {a, b};
  auto r = compo_plan_read(build_plan(p));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().default_bytes[0], 20);
}

// One edit applied to a fresh full plan; a `want` of nullopt means the edited plan must still be
// accepted.
struct Case {
  const char* name;
  std::function<void(PlanSpec&)> edit;
  std::optional<VntCoreError> want;
};

TEST(PlanRead, FirstRefusalInReadingOrder) {
  const std::vector<Case> cases = {
      {"full", [](PlanSpec&) {}, std::nullopt},
      {"owned position = F", [](PlanSpec& p) { p.owned = {8}; }, kRng},
      {"pass-through position = F",
       [](PlanSpec& p) {
         // The valid position 1 comes first, so the refusal must come from checking the second
         // entry.
         p.pass = {1, 8};
       },
       kRng},
      {"owning branch = R", [](PlanSpec& p) { p.controls[0].branch = 2; }, kRng},
      {"coarse = F", [](PlanSpec& p) { p.controls[0].channels[0].coarse = 8; }, kRng},
      {"fine = F", [](PlanSpec& p) { p.controls[0].channels[0].fine = 8; }, kRng},
      {"mirror = F", [](PlanSpec& p) { p.controls[0].channels[0].mirrors = {8}; }, kRng},
      {"branch term names control C",
       [](PlanSpec& p) { p.branches[0].condition[0][0].control = 1; }, kRng},
      {"control term names control C",
       [](PlanSpec& p) { p.controls[0].condition[0][0].control = 1; }, kRng},
      {"link control = C", [](PlanSpec& p) { p.links[0][0] = 1; }, kRng},
      {"link range = Q", [](PlanSpec& p) { p.links[0][1] = 2; }, kRng},
      {"link from = R", [](PlanSpec& p) { p.links[0][2] = 2; }, kRng},
      {"link to = R", [](PlanSpec& p) { p.links[0][3] = 2; }, kRng},
      {"branch link = S", [](PlanSpec& p) { p.branch_links[1] = {1}; }, kRng},
      {"claim branch = R", [](PlanSpec& p) { p.claims[0][0] = 2; }, kRng},
      {"claim partner = R", [](PlanSpec& p) { p.claims[0][1] = 2; }, kRng},
      {"claim link = S", [](PlanSpec& p) { p.claims[0][2] = 1; }, kRng},
      {"lo above hi, repeats and K 0 are accepted",
       [](PlanSpec& p) {
         p.owned = {1, 1};
         // Two ranges are kept because the plan's link names range 1, and a shorter list would be
         // refused for that instead.
         p.controls[0].ranges = {{9, 1}, {5, 5}};
         p.k = 0;
         // Masks hold exactly K words, so they have to be emptied along with K.
         for (auto& b : p.branches) b.mask.clear();
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    PlanSpec p = full_plan_spec();
    c.edit(p);
    EXPECT_EQ(refusal(build_plan(p)), c.want) << c.name;
  }
}

TEST(PlanRead, OrderOfChecksBetweenFaults) {
  {
    // A bad owning branch is seen after the first 16 bytes of the header,
    // before its count field must be present.
    PlanSpec p = full_plan_spec();
    // The plan has branches 0 and 1, so 2 is the first index out of range.
    p.controls[0].branch = 2;
    const Blob b = build_plan_marked(p);
    // The mark is the offset of the count field, so stepping back 16 bytes gives the start of this
    // control's header. A cut at head + 16 ends just before the count, and a cut at head + 15
    // leaves the header one byte short.
    const std::size_t head = mark_of(b, "control channel count") - 16;
    EXPECT_EQ(
        refusal(std::vector<std::uint8_t>(b.b.begin(), b.b.begin() + static_cast<long>(head + 16))),
        kRng);
    EXPECT_EQ(
        refusal(std::vector<std::uint8_t>(b.b.begin(), b.b.begin() + static_cast<long>(head + 15))),
        kLen);
  }
  {
    // A term naming control C is refused only after all controls are read:
    // a truncated control wins.
    PlanSpec p = full_plan_spec();
    p.branches[0].condition[0][0].control = 5;
    const Blob b = build_plan_marked(p);
    EXPECT_EQ(refusal(b.b), kRng);
    // Cutting two bytes into the four-byte range count leaves that control incomplete, although
    // the bad term was read long before.
    const std::size_t ranges = mark_of(b, "range count");
    EXPECT_EQ(refusal(std::vector<std::uint8_t>(b.b.begin(),
                                                b.b.begin() + static_cast<long>(ranges + 2))),
              kLen);
  }
  {
    // A link whose control, to-branch and range are all bad: refused for the
    // control, and with a good control the to-branch comes before the range.
    PlanSpec p = full_plan_spec();
    // The fields are control, range, from-branch and to-branch, and the plan has one control, two
    // ranges and two branches.
    p.links = {{1, 9, 0, 9}};
    EXPECT_EQ(refusal(build_plan(p)), kRng);
    p.links = {{0, 9, 0, 9}};
    EXPECT_EQ(refusal(build_plan(p)), kRng);
  }
  {
    // A count larger than L is Length even when its entries would be in range.
    PlanSpec p = full_plan_spec();
    Blob b = build_plan_marked(p);
    // L + 1 is the smallest count above the bound.
    poke_u32(b.b, mark_of(b, "owned count"), static_cast<std::uint32_t>(b.size() + 1));
    EXPECT_EQ(refusal(b.b), kLen);
  }
}

// Every count at 2^32 - 1 (and at L + 1) is Length, with or without the
// rest of the description after it.
TEST(PlanRead, HugeCountsAreLength) {
  const Blob full = build_plan_marked(full_plan_spec());
  for (const auto& [name, at] : full.marks) {
    for (std::uint32_t v : {0xFFFFFFFFu, static_cast<std::uint32_t>(full.size() + 1)}) {
      std::vector<std::uint8_t> b = full.b;
      poke_u32(b, at, v);
      EXPECT_EQ(refusal(b), kLen) << name << " " << v;
      // Cutting right after the changed count leaves no entries at all, so the count has to be
      // refused before storage is sized by it or entries are read.
      b.resize(at + 4);
      EXPECT_EQ(refusal(b), kLen) << name << " cut " << v;
    }
  }
}

TEST(PlanRead, EveryTruncationIsLength) {
  const std::vector<std::uint8_t> full = build_plan(full_plan_spec());
  // The loop stops short of the full size, which is the one length that is accepted. The assertion
  // ends the test at the first wrong prefix.
  for (std::size_t n = 0; n < full.size(); ++n)
    ASSERT_EQ(refusal(std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<long>(n))),
              kLen)
        << n;
}

TEST(PlanRead, TermsBelow) {
  std::vector<PlanBranch> branches(2);
  // The groups name controls 0 and 2, so a count of 3 covers them and a count of 2 does not. The
  // empty group and the branch without groups have no terms to fail.
  branches[1].condition.groups = {{}, {{0, 0, 1}, {2, 0, 1}}};
  EXPECT_TRUE(compo_plan_terms_below(std::span<const PlanBranch>(branches), 3));
  EXPECT_FALSE(compo_plan_terms_below(std::span<const PlanBranch>(branches), 2));
  std::vector<PlanControl> controls(1);
  // Without terms the answer is true even when there are no controls.
  EXPECT_TRUE(compo_plan_terms_below(std::span<const PlanControl>(controls), 0));
  // The reversed bounds 5 and 1 play no part; only the control index is compared.
  controls[0].condition.groups = {{{0, 5, 1}}};
  EXPECT_FALSE(compo_plan_terms_below(std::span<const PlanControl>(controls), 0));
}

}  // namespace
}  // namespace vntcore::compo
