// The rig description reader: the first refusal of hostile and edge blobs,
// and the rig model it derives (universes, channels, levels, work groups).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "compo/compo.hpp"
#include "compo/testing/compo_blob_testing.hpp"

namespace vntcore::compo {
namespace {

using namespace testing;

constexpr auto kLen = VntCoreError::Length;
constexpr auto kRng = VntCoreError::Range;

// nullopt when the blob builds a rig, else its refusal.
std::optional<VntCoreError> refusal(const std::vector<std::uint8_t>& blob) {
  auto r = compo_rig_read(blob);
  if (r) return std::nullopt;
  return r.error();
}

std::unique_ptr<ComposeRig> read_ok(const std::vector<std::uint8_t>& blob) {
  auto r = compo_rig_read(blob);
  if (!r) {
    ADD_FAILURE() << "refused with " << static_cast<int>(r.error());
    return nullptr;
  }
  return std::move(r).value();
}

std::unique_ptr<ComposeRig> read_ok(const RigSpec& spec) { return read_ok(build_rig(spec)); }

FixtureSpec fixture(std::uint32_t universe, std::uint32_t start,
                    std::vector<ChannelSpec> channels) {
  FixtureSpec f;
  f.universe = universe;
  f.start = start;
  f.channels = std::move(channels);
  return f;
}

ChannelSpec role(std::uint8_t r, std::uint8_t role_flags = 0) {
  ChannelSpec c;
  c.role = r;
  c.role_flags = role_flags;
  return c;
}

// ---------------------------------------------------------------- header

TEST(RigHeader, ShortBlobsAndMagic) {
  const std::vector<std::uint8_t> magic = {'1', 'R', 'C', 'V'};
  for (std::size_t n = 0; n < 4; ++n)
    EXPECT_EQ(
        refusal(std::vector<std::uint8_t>(magic.begin(), magic.begin() + static_cast<long>(n))),
        kLen)
        << n;
  EXPECT_EQ(refusal({'1', 'R', 'C', 'W'}), kRng);
  EXPECT_EQ(refusal(magic), kLen);

  // Header and six zero counts: 36 bytes, a rig without universes.
  const std::vector<std::uint8_t> empty = build_rig(RigSpec{});
  ASSERT_EQ(empty.size(), 36u);
  auto rig = read_ok(empty);
  ASSERT_TRUE(rig);
  EXPECT_TRUE(rig->universe_list.empty());
  EXPECT_TRUE(rig->work_groups.empty());
  EXPECT_EQ(rig->output_states.size(), 1u);  // the extra state
  EXPECT_EQ(rig->universe_slots.size(), 1u);
  EXPECT_EQ(refusal(std::vector<std::uint8_t>(empty.begin(), empty.end() - 4)), kLen);
  // Trailing bytes are ignored.
  std::vector<std::uint8_t> trailing = empty;
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  EXPECT_EQ(refusal(trailing), std::nullopt);
}

TEST(RigHeader, FixtureCountUpToTheBlobLengthPassesTheHeader) {
  // Header and a fixture head whose universe is 0: 40 bytes. A fixture count
  // of 40 reaches the universe check (Range), 41 fails in the header.
  Blob b;
  b.u32(kRigMagic).u32(40).u32(0).u32(0).u32(1).u32(1).u32(0).u32(0).f64(0.0);
  ASSERT_EQ(b.size(), 40u);
  EXPECT_EQ(refusal(b.b), kRng);
  poke_u32(b.b, 4, 41);
  EXPECT_EQ(refusal(b.b), kLen);
}

// ---------------------------------------------------------------- first refusal

struct Case {
  const char* name;
  std::function<void(RigSpec&)> edit;
  std::optional<VntCoreError> want;
};

// One valid fixture on universe 1, channels of role 16, and one plan of
// footprint 8, edited by each case.
RigSpec base_spec() {
  RigSpec s;
  s.fixtures = {fixture(1, 1, {role(16), role(16), role(16), role(16)})};
  PlanSpec p;
  p.footprint = 8;
  p.branches = {{{}, {0}}};
  s.plans = {build_plan(p)};
  return s;
}

TEST(RigFirstRefusal, TableOfEdgeAndHostileBlobs) {
  auto f0 = [](std::function<void(FixtureSpec&)> e) {
    return [e](RigSpec& s) { e(s.fixtures[0]); };
  };
  const std::vector<Case> cases = {
      {"base", [](RigSpec&) {}, std::nullopt},
      {"universe 0", f0([](FixtureSpec& f) { f.universe = 0; }), kRng},
      {"universe 64000", f0([](FixtureSpec& f) { f.universe = 64000; }), kRng},
      {"universe 63999", f0([](FixtureSpec& f) { f.universe = 63999; }), std::nullopt},
      {"start 0", f0([](FixtureSpec& f) { f.start = 0; }), kRng},
      {"start 513", f0([](FixtureSpec& f) { f.start = 513; }), kRng},
      {"start 512 runs past 512 unflagged", f0([](FixtureSpec& f) { f.start = 512; }),
       std::nullopt},
      {"footprint 0", f0([](FixtureSpec& f) {
         f.footprint = 0;
         f.channels.clear();
       }),
       kRng},
      {"footprint 4097", f0([](FixtureSpec& f) { f.footprint = 4097; }), kRng},
      {"footprint 4096", f0([](FixtureSpec& f) { f.channels.assign(4096, role(16)); }),
       std::nullopt},
      {"pair offset = footprint", f0([](FixtureSpec& f) { f.pair[3] = 4; }), kRng},
      {"pair offsets none or inside", f0([](FixtureSpec& f) {
         f.pair[0] = 3;
         f.pair[2] = 0;
       }),
       std::nullopt},
      {"range map form 3", f0([](FixtureSpec& f) { f.form = 3; }), kRng},
      {"aux coarse = footprint", f0([](FixtureSpec& f) {
         f.aux = {{0, 4, kNone}};
       }),
       kRng},
      {"aux coarse none", f0([](FixtureSpec& f) {
         f.aux = {{0, kNone, kNone}};
       }),
       kRng},
      {"aux fine = footprint", f0([](FixtureSpec& f) {
         f.aux = {{0, 0, 4}};
       }),
       kRng},
      {"aux inside", f0([](FixtureSpec& f) {
         f.aux = {{1, 3, 0}};
       }),
       std::nullopt},
      {"role 27", f0([](FixtureSpec& f) { f.channels[2].role = 27; }), kRng},
      {"role 30", f0([](FixtureSpec& f) { f.channels[2].role = 30; }), kRng},
      {"role 255", f0([](FixtureSpec& f) { f.channels[2].role = 255; }), kRng},
      {"roles 28 and 29", f0([](FixtureSpec& f) {
         f.channels[0].role = 28;
         f.channels[1].role = 29;
       }),
       std::nullopt},
      {"required plan missing", f0([](FixtureSpec& f) { f.flags = kFixturePlanRequired; }), kRng},
      {"plan index = plan count", f0([](FixtureSpec& f) { f.plan_index = 1; }), kRng},
      {"plan index inside", f0([](FixtureSpec& f) {
         f.plan_index = 0;
         f.flags = kFixturePlanRequired;
       }),
       std::nullopt},
      {"fixed value fixture = count",
       [](RigSpec& s) {
         s.fixed = {{1, 0, 5}};
       },
       kRng},
      {"fixed value offset outside is skipped",
       [](RigSpec& s) {
         s.fixed = {{0, 9, 5}};
       },
       std::nullopt},
      {"fixture level fixture = count",
       [](RigSpec& s) {
         s.levels = {{1, 0.5}};
       },
       kRng},
      {"rule kind 3",
       [](RigSpec& s) {
         s.rules = {{1, 0, 0, 3}};
       },
       kRng},
      {"rule of an unknown universe",
       [](RigSpec& s) {
         s.rules = {{77, 0, 0, 2}};
       },
       std::nullopt},
      {"level coarse 0",
       [](RigSpec& s) {
         s.values = {{1, {{0, kNone, 1}}, {}}};
       },
       kRng},
      {"level coarse 513",
       [](RigSpec& s) {
         s.values = {{1, {{513, kNone, 1}}, {}}};
       },
       kRng},
      {"level fine 513",
       [](RigSpec& s) {
         s.values = {{1, {{1, 513, 1}}, {}}};
       },
       kRng},
      {"value address 0",
       [](RigSpec& s) {
         s.values = {{1, {}, {{0, 1}}}};
       },
       kRng},
      {"values of an unknown universe are still checked",
       [](RigSpec& s) {
         s.values = {{9, {}, {{513, 1}}}};
       },
       kRng},
      {"values of an unknown universe",
       [](RigSpec& s) {
         s.values = {{9, {{512, 512, 1}}, {{512, 1}}}};
       },
       std::nullopt},
      {"plan F 4097 is Length", [](RigSpec& s) { poke_u32(s.plans[0], 0, 4097); }, kLen},
      {"plan owned position = F",
       [](RigSpec& s) {
         PlanSpec p;
         p.owned = {8};
         s.plans = {build_plan(p)};
       },
       kRng},
      {"placement universe unknown",
       [](RigSpec& s) {
         s.placements = {{2, 1, 0, {}}};
       },
       kRng},
      {"placement address 0",
       [](RigSpec& s) {
         s.placements = {{1, 0, 0, {}}};
       },
       kRng},
      {"placement address 513",
       [](RigSpec& s) {
         s.placements = {{1, 513, 0, {}}};
       },
       kRng},
      {"placement plan = count",
       [](RigSpec& s) {
         s.placements = {{1, 1, 1, {}}};
       },
       kRng},
      {"placement member fixture = count",
       [](RigSpec& s) {
         s.placements = {{1, 1, 0, {{1, 0}}}};
       },
       kRng},
      {"placement member past the window",
       [](RigSpec& s) {
         s.placements = {{1, 1, 0, {{0, 5}}}};
       },
       kRng},
      {"placement member filling the window",
       [](RigSpec& s) {
         s.placements = {{1, 1, 0, {{0, 4}}}};
       },
       std::nullopt},
      {"placement without universes",
       [](RigSpec& s) {
         s.fixtures.clear();
         s.placements = {{1, 1, 0, {}}};
       },
       kRng},
  };
  for (const Case& c : cases) {
    RigSpec s = base_spec();
    c.edit(s);
    EXPECT_EQ(refusal(build_rig(s)), c.want) << c.name;
  }
}

// Blobs with two faults, or a fault and a truncation: the order of reading
// decides which one is reported.
TEST(RigFirstRefusal, ReadingOrderDecides) {
  auto cut_after = [](const Blob& b, const std::string& mark, std::size_t extra) {
    for (const auto& [name, at] : b.marks)
      if (name == mark)
        return std::vector<std::uint8_t>(b.b.begin(), b.b.begin() + static_cast<long>(at + extra));
    ADD_FAILURE() << mark;
    return std::vector<std::uint8_t>{};
  };
  {
    // A bad role is seen after the first 4 bytes of its record.
    RigSpec s = base_spec();
    s.fixtures[0].channels = {role(27)};
    const Blob b = build_rig_marked(s);
    // aux count, strobe count, then the channel record.
    EXPECT_EQ(refusal(cut_after(b, "strobe count", 4 + 4)), kRng);
    EXPECT_EQ(refusal(cut_after(b, "strobe count", 4 + 3)), kLen);
  }
  {
    // All five auxiliary fields are read before the offsets are checked.
    RigSpec s = base_spec();
    s.fixtures[0].aux = {{0, 99, kNone}};
    const Blob b = build_rig_marked(s);
    EXPECT_EQ(refusal(cut_after(b, "aux count", 4 + 27)), kLen);
    EXPECT_EQ(refusal(cut_after(b, "aux count", 4 + 28)), kRng);
  }
  {
    // A fixture level's index is checked before its level is read.
    RigSpec s = base_spec();
    s.levels = {{5, 0.5}};
    const Blob b = build_rig_marked(s);
    EXPECT_EQ(refusal(cut_after(b, "level record count", 4 + 4)), kRng);
  }
  {
    // The rule kind is checked only after all 40 bytes are read.
    RigSpec s = base_spec();
    s.rules = {{1, 0, 0, 3}};
    const Blob b = build_rig_marked(s);
    EXPECT_EQ(refusal(cut_after(b, "rule count", 4 + 39)), kLen);
  }
  {
    // A plan index past the plans is checked after the placements: a
    // truncated placement section wins.
    RigSpec s = base_spec();
    s.fixtures[0].plan_index = 3;
    s.placements = {{1, 1, 0, {}}};
    const Blob b = build_rig_marked(s);
    EXPECT_EQ(refusal(b.b), kRng);
    EXPECT_EQ(refusal(cut_after(b, "placement count", 4 + 15)), kLen);
  }
  {
    // Placement: member count and universe before plan index and address.
    RigSpec s = base_spec();
    s.placements = {{1, 0, 7, {}}};
    Blob b = build_rig_marked(s);
    EXPECT_EQ(refusal(b.b), kRng);
    // A member count above the blob length is Range, not Length.
    for (const auto& [name, at] : b.marks)
      if (name == "member count") poke_u32(b.b, at, 0xFFFFFFFFu);
    EXPECT_EQ(refusal(b.b), kRng);
  }
  {
    // A plan's byte length that runs past the blob is Length.
    RigSpec s = base_spec();
    Blob b = build_rig_marked(s);
    for (const auto& [name, at] : b.marks)
      if (name == "plan length") poke_u32(b.b, at, static_cast<std::uint32_t>(b.size()));
    EXPECT_EQ(refusal(b.b), kLen);
  }
}

// Every cut of a description that uses every section is refused as
// truncated; the whole one builds.
TEST(RigFirstRefusal, EveryTruncationIsLength) {
  const std::vector<std::uint8_t> full = build_rig(full_rig_spec());
  ASSERT_EQ(refusal(full), std::nullopt);
  for (std::size_t n = 0; n < full.size(); ++n)
    ASSERT_EQ(refusal(std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<long>(n))),
              kLen)
        << n;
}

// A count of 2^32 - 1 followed by the end of the blob is refused without
// reserving for the count (the bounded-allocation test measures that).
TEST(RigFirstRefusal, HugeCountsAtTheEnd) {
  const Blob full = build_rig_marked(full_rig_spec());
  for (const auto& [name, at] : full.marks) {
    std::vector<std::uint8_t> b(full.b.begin(), full.b.begin() + static_cast<long>(at + 4));
    poke_u32(b, at, 0xFFFFFFFFu);
    // A member count is a Range fault; an extra count of FFFFFFFF means
    // none, and the blob then ends inside the fixture.
    const VntCoreError want = name == "member count" ? kRng : kLen;
    EXPECT_EQ(refusal(b), want) << name << " at " << at;
  }
}

// ---------------------------------------------------------------- universes

std::vector<std::uint32_t> universes_of(const RigSpec& s) {
  auto rig = read_ok(s);
  return rig ? rig->universe_list : std::vector<std::uint32_t>{};
}

TEST(RigUniverses, FixturesThenKeysThenSpans) {
  RigSpec keys_only;
  keys_only.keys = {3, 1, 3, 2, 1};
  EXPECT_EQ(universes_of(keys_only), (std::vector<std::uint32_t>{3, 1, 2}));

  RigSpec s;
  s.keys = {5, 7};
  s.fixtures = {fixture(7, 1, {role(16)})};
  EXPECT_EQ(universes_of(s), (std::vector<std::uint32_t>{7, 5}));

  // A spanning fixture's further universes come after all keys.
  FixtureSpec span = fixture(3, 500, std::vector<ChannelSpec>(30, role(16)));
  span.flags = kFixtureSpans;
  s.keys = {9};
  s.fixtures = {span, fixture(2, 1, {role(16)})};
  EXPECT_EQ(universes_of(s), (std::vector<std::uint32_t>{3, 2, 9, 4}));

  // Without the flag the same fixture stays in its universe.
  s.fixtures[0].flags = 0;
  EXPECT_EQ(universes_of(s), (std::vector<std::uint32_t>{3, 2, 9}));
}

TEST(RigUniverses, WorkGroupsAreJoinedBySpanningFixtures) {
  RigSpec s;
  // Universes in list order: 1, 3, 5, 4, 6, 7 (fixtures 1 and 3, keys 5 and
  // 1, then 4 spanned from 3 and 6, 7 spanned from 5).
  FixtureSpec a = fixture(3, 500, std::vector<ChannelSpec>(30, role(16)));
  a.flags = kFixtureSpans;
  FixtureSpec b = fixture(1, 1, {role(16)});
  FixtureSpec c = fixture(5, 1, std::vector<ChannelSpec>(1100, role(16)));
  c.flags = kFixtureSpans;
  FixtureSpec d = fixture(4, 100, {role(16)});  // inside a's group
  s.fixtures = {a, b, c, d};
  s.keys = {5, 1};
  PlanSpec p;
  p.footprint = 8;
  s.plans = {build_plan(p)};
  s.placements = {{4, 1, 0, {}}, {1, 1, 0, {}}, {7, 1, 0, {}}};
  auto rig = read_ok(s);
  ASSERT_TRUE(rig);
  ASSERT_EQ(rig->universe_list, (std::vector<std::uint32_t>{3, 1, 5, 4, 6, 7}));
  ASSERT_EQ(rig->work_groups.size(), 3u);
  // Groups in the order of their lowest universe index.
  EXPECT_EQ(rig->work_groups[0].universes, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(rig->work_groups[0].fixtures, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(rig->work_groups[0].placements, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(rig->work_groups[1].universes, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(rig->work_groups[1].fixtures, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(rig->work_groups[1].placements, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(rig->work_groups[2].universes, (std::vector<std::uint32_t>{2, 4, 5}));
  EXPECT_EQ(rig->work_groups[2].fixtures, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(rig->work_groups[2].placements, (std::vector<std::uint32_t>{2}));
  // Slice positions: the position of each covered universe in the group.
  auto slices = [&](std::uint32_t f) {
    const Span sp = rig->fixtures[f].slice_positions;
    return std::vector<std::uint32_t>(rig->slice_positions.begin() + sp.start,
                                      rig->slice_positions.begin() + sp.start + sp.count);
  };
  EXPECT_EQ(slices(0), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(slices(1), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(slices(2), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(slices(3), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(rig->total_channels, 30u + 1u + 1100u + 1u);
  EXPECT_EQ(rig->output_states.size(), 7u);
  EXPECT_EQ(rig->universe_slots.size(), 7u);
}

// ---------------------------------------------------------------- fixtures

TEST(RigFixture, RangeMapsAndPanTiltBlock) {
  RigSpec s;
  FixtureSpec f = fixture(1, 1, {role(16)});
  f.form = 1;
  f.form_words = {10, 20, 30, 40, 0, 0, 5, 3};
  s.fixtures.push_back(f);
  f.form = 2;
  f.form_words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 0};
  f.flags = kFixturePanTiltBlock;
  f.pt_flags = 0x05;
  f.pt_mode = 0x23;
  f.limits[0] = std::numeric_limits<double>::quiet_NaN();
  f.limits[1] = 1.5;
  f.limits[2] = -0.5;
  f.limits[3] = 0.25;
  s.fixtures.push_back(f);
  f.pt_mode = 0x47;  // curve 7 and mode 4 read as 0
  s.fixtures.push_back(f);
  f.form = 0;
  f.form_words.clear();
  f.flags = 0;
  s.fixtures.push_back(f);
  auto rig = read_ok(s);
  ASSERT_TRUE(rig);
  const auto& a = rig->fixtures[0];
  EXPECT_EQ(a.range_map_a.values, (std::array<double, 8>{10, 10, 19, 20, 30, 31, 40, 40}));
  EXPECT_EQ(a.range_map_a.tag, 0);
  // b - 1 below a and c + 1 above d: max and min keep the pairs ordered.
  EXPECT_EQ(a.range_map_b.values, (std::array<double, 8>{0, 0, 0, 0, 5, 3, 3, 3}));
  const auto& b = rig->fixtures[1];
  EXPECT_EQ(b.range_map_a.values, (std::array<double, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(b.range_map_a.tag, 1);
  EXPECT_EQ(b.range_map_b.values, (std::array<double, 8>{10, 20, 30, 40, 50, 60, 70, 80}));
  EXPECT_EQ(b.range_map_b.tag, 0);
  EXPECT_TRUE(b.pan_invert);
  EXPECT_FALSE(b.tilt_invert);
  EXPECT_TRUE(b.pan_tilt_swap);
  EXPECT_EQ(b.dimmer_curve, 3);
  EXPECT_EQ(b.mode_code, 2);
  EXPECT_EQ(b.pan_limit_min, 0.0);  // NaN reads as 0, not its default
  EXPECT_EQ(b.pan_limit_max, 1.0);
  EXPECT_EQ(b.tilt_limit_min, 0.0);
  EXPECT_EQ(b.tilt_limit_max, 0.25);
  EXPECT_EQ(rig->fixtures[2].dimmer_curve, 0);
  EXPECT_EQ(rig->fixtures[2].mode_code, 0);
  const auto& d = rig->fixtures[3];
  EXPECT_EQ(d.range_map_a.tag, 2);
  EXPECT_EQ(d.range_map_b.tag, 2);
  EXPECT_EQ(d.pan_limit_min, 0.0);
  EXPECT_EQ(d.pan_limit_max, 1.0);
  EXPECT_EQ(d.tilt_limit_min, 0.0);
  EXPECT_EQ(d.tilt_limit_max, 1.0);
  EXPECT_FALSE(d.pan_invert || d.tilt_invert || d.pan_tilt_swap);
}

TEST(RigFixture, RoleReductionsAndFlags) {
  RigSpec s;
  FixtureSpec f =
      fixture(1, 1,
              {role(16, 0x02),            // unused bit: role 24
               role(28), role(28, 0x01),  // fine role 28: unused in the role list
               role(0), role(13, 0x01), role(22), role(23), role(10), role(18), role(5), role(14)});
  f.channels[5].response_flags = kResponseKept;
  f.extra_flags = 0x102;
  f.extras = {{3, kNone, 2, 1, {}}};
  s.fixtures = {f};
  auto rig = read_ok(s);
  ASSERT_TRUE(rig);
  const RigFixture& fx = rig->fixtures[0];
  auto ch = [&](std::uint32_t i) { return rig->channels[fx.channel_base + i]; };
  EXPECT_EQ(ch(0).role, R_UNUSED);
  EXPECT_EQ(ch(1).role, R_CIRCULAR);
  EXPECT_EQ(ch(2).role, R_UNUSED);
  EXPECT_FALSE(ch(2).fine);
  EXPECT_EQ(ch(4).role, 13);
  EXPECT_TRUE(ch(4).fine);
  // The pairing list keeps the fine role-28 channel: one pair (1, 2).
  ASSERT_EQ(fx.pairs_a.count, 1u);
  EXPECT_EQ(rig->pairs[fx.pairs_a.start].coarse, 1u);
  EXPECT_EQ(rig->pairs[fx.pairs_a.start].fine, 2u);
  EXPECT_EQ(fx.pairs_b.count, 0u);
  EXPECT_TRUE(fx.has_coarse_dimmer);
  EXPECT_TRUE(fx.has_cyan);  // a fine one counts
  EXPECT_TRUE(fx.has_coarse_cool_warm_white);
  EXPECT_TRUE(fx.has_coarse_tint);
  EXPECT_TRUE(fx.has_color_control);
  EXPECT_FALSE(fx.has_cct_range);
  EXPECT_FALSE(fx.extra_flag_0);
  EXPECT_TRUE(fx.extra_flag_1);
  ASSERT_EQ(fx.extra_channels.count, 1u);
  EXPECT_EQ(rig->extra_channels[fx.extra_channels.start].kind, 2u);
  EXPECT_TRUE(rig->extra_channels[fx.extra_channels.start].flag);
  const std::uint32_t base = fx.channel_base;
  const std::vector<std::uint8_t> klass = {0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0};
  const std::vector<std::uint8_t> r1315 = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  const std::vector<std::uint8_t> r5 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(rig->class_flags.begin() + base,
                                      rig->class_flags.begin() + base + 11),
            klass);
  EXPECT_EQ(std::vector<std::uint8_t>(rig->subtractive_flags.begin() + base,
                                      rig->subtractive_flags.begin() + base + 11),
            r1315);
  EXPECT_EQ(std::vector<std::uint8_t>(rig->strobe_flags.begin() + base,
                                      rig->strobe_flags.begin() + base + 11),
            r5);
  EXPECT_EQ(rig->kept_flags[base + 5], 1);

  // Without the extra channels both extra flags are false.
  s.fixtures[0].extra_flags.reset();
  s.fixtures[0].extras.clear();
  rig = read_ok(s);
  ASSERT_TRUE(rig);
  EXPECT_FALSE(rig->fixtures[0].extra_flag_1);
  EXPECT_EQ(rig->fixtures[0].extra_channels.count, 0u);
}

TEST(RigFixture, PairListsKeptOrDropped) {
  auto pairs = [](std::vector<ChannelSpec> channels, std::array<std::uint32_t, 4> given) {
    RigSpec s;
    FixtureSpec f = fixture(1, 1, std::move(channels));
    std::copy(given.begin(), given.end(), f.pair);
    s.fixtures = {f};
    auto rig = read_ok(s);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> a, b;
    if (!rig) return std::make_pair(a, b);
    const RigFixture& fx = rig->fixtures[0];
    for (std::uint32_t i = 0; i < fx.pairs_a.count; ++i)
      a.emplace_back(rig->pairs[fx.pairs_a.start + i].coarse,
                     rig->pairs[fx.pairs_a.start + i].fine);
    for (std::uint32_t i = 0; i < fx.pairs_b.count; ++i)
      b.emplace_back(rig->pairs[fx.pairs_b.start + i].coarse,
                     rig->pairs[fx.pairs_b.start + i].fine);
    return std::make_pair(a, b);
  };
  using P = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  constexpr std::array<std::uint32_t, 4> none = {kNone, kNone, kNone, kNone};
  // Both lists: kept, the given pair first, a channel already given not repeated.
  auto both =
      pairs({role(28), role(28, 1), role(29), role(28), role(29)}, {3, kNone, kNone, kNone});
  EXPECT_EQ(both.first, (P{{3, kNone}, {0, 1}}));
  EXPECT_EQ(both.second, (P{{2, kNone}, {4, kNone}}));
  // List A alone: kept without roles 1 to 3, dropped with one.
  EXPECT_EQ(pairs({role(28), role(16)}, none).first, (P{{0, kNone}}));
  EXPECT_EQ(pairs({role(28), role(2, 1)}, none).first, P{});
  // List B alone is dropped.
  EXPECT_EQ(pairs({role(29), role(16)}, none).second, P{});
  // Given pairs alone count as entries.
  auto given = pairs({role(16), role(16)}, {0, 1, 1, kNone});
  EXPECT_EQ(given.first, (P{{0, 1}}));
  EXPECT_EQ(given.second, (P{{1, kNone}}));
}

TEST(RigFixture, SourcesPartnersAndResponses) {
  ChannelSpec fine1 = role(1, 0x01);
  ChannelSpec coarse1 = role(1);
  coarse1.response_flags = kResponseInvert;
  coarse1.output_high = 0.5;
  RigSpec s;
  s.fixtures = {
      // Two coarse role-1 channels: each its own source.
      fixture(1, 1, {role(1), role(1)}),
      // Coarse and fine role 1: the fine one takes the coarse one's response.
      fixture(1, 10, {coarse1, fine1}),
      // Two coarse role-16 channels: the second repeats the first.
      fixture(1, 20, {role(16), role(16), role(16, 0x01)}),
      // A fine channel without a coarse partner uses the default response.
      fixture(1, 30, {role(11, 0x01)}),
  };
  auto rig = read_ok(s);
  ASSERT_TRUE(rig);
  auto ch = [&](std::uint32_t f, std::uint32_t i) {
    return rig->channels[rig->fixtures[f].channel_base + i];
  };
  EXPECT_EQ(ch(0, 0).source_channel, 0u);
  EXPECT_EQ(ch(0, 1).source_channel, 1u);
  EXPECT_FALSE(ch(0, 0).has_fine_partner);

  EXPECT_EQ(ch(1, 1).response_index, ch(1, 0).response_index);
  EXPECT_NE(ch(1, 0).response_index, 0u);
  EXPECT_TRUE(ch(1, 0).has_fine_partner);
  EXPECT_TRUE(ch(1, 0).next_is_fine);
  EXPECT_FALSE(ch(1, 1).detached_fine);
  const ChannelResponse& r = rig->responses[ch(1, 0).response_index];
  EXPECT_TRUE(r.invert);
  EXPECT_EQ(r.output_high, 0.5);

  EXPECT_EQ(ch(2, 0).source_channel, 0u);
  EXPECT_EQ(ch(2, 1).source_channel, 0u);
  EXPECT_EQ(ch(2, 2).source_channel, 2u);  // the first with its role and fine flag
  EXPECT_TRUE(ch(2, 0).has_fine_partner);  // not a special role: true
  EXPECT_TRUE(ch(2, 1).has_fine_partner);
  // The fine one's partner is the coarse channel just before it.
  EXPECT_EQ(ch(2, 2).response_index, ch(2, 1).response_index);

  EXPECT_EQ(ch(3, 0).response_index, 0u);
  // Index 0 is the default response, and equal responses are held once.
  const ChannelResponse& d = rig->responses[0];
  EXPECT_FALSE(d.has_range || d.invert || d.quantise);
  EXPECT_EQ(d.output_low, 0.0);
  EXPECT_EQ(d.output_high, 1.0);
  EXPECT_EQ(d.steps, 0u);
  EXPECT_EQ(ch(0, 0).response_index, 0u);
  EXPECT_EQ(rig->responses.size(), 2u);
}

TEST(RigFixture, DetachedFineChannelsOfSpecialRoles) {
  // Two coarse role-0 channels make a role-0 group: a fine one right after
  // its coarse is attached, one elsewhere is detached.
  RigSpec s;
  s.fixtures = {fixture(1, 1, {role(0), role(0, 1), role(16), role(0), role(16), role(0, 1)})};
  auto rig = read_ok(s);
  ASSERT_TRUE(rig);
  auto ch = [&](std::uint32_t i) { return rig->channels[i]; };
  EXPECT_FALSE(ch(1).detached_fine);
  EXPECT_TRUE(ch(5).detached_fine);
  EXPECT_TRUE(ch(0).has_fine_partner);   // next is fine
  EXPECT_FALSE(ch(3).has_fine_partner);  // next is not
  EXPECT_EQ(ch(3).source_channel, 3u);   // group members are their own source
}

TEST(RigFixture, ChromaticityRangesAndColourTemperature) {
  auto ranged = [](std::uint8_t r, double lo, double hi) {
    ChannelSpec c = role(r);
    c.response_flags = kResponseRange;
    c.range_low = lo;
    c.range_high = hi;
    return c;
  };
  RigSpec s;
  s.fixtures = {
      fixture(1, 1, {role(25), ranged(26, 0.2, 0.2), ranged(25, 0.1, 0.5), ranged(6, 3000, 5600)}),
      fixture(1, 10, {ranged(6, 5600, 3000)}), fixture(1, 20, {role(6, 0x01)})};
  auto rig = read_ok(s);
  ASSERT_TRUE(rig);
  auto resp = [&](std::uint32_t i) { return rig->responses[rig->channels[i].response_index]; };
  for (std::uint32_t i : {0u, 1u}) {
    EXPECT_TRUE(resp(i).has_range) << i;
    EXPECT_EQ(resp(i).range_low, 0.0) << i;
    EXPECT_EQ(resp(i).range_high, 0.800000011920929) << i;
  }
  EXPECT_TRUE(rig->channels[0].chromaticity);
  EXPECT_EQ(rig->channels[0].response_index, rig->channels[1].response_index);
  EXPECT_EQ(resp(2).range_low, 0.1);
  EXPECT_EQ(resp(2).range_high, 0.5);
  // The own response of a chromaticity channel keeps what was read.
  EXPECT_EQ(rig->own_responses[0], 0u);
  EXPECT_TRUE(rig->fixtures[0].has_cct_range);
  EXPECT_EQ(rig->fixtures[0].cct_low, 3000.0);
  EXPECT_EQ(rig->fixtures[0].cct_high, 5600.0);
  EXPECT_TRUE(rig->fixtures[1].has_cct_range);  // low not below high: defaults
  EXPECT_EQ(rig->fixtures[1].cct_low, 2700.0);
  EXPECT_EQ(rig->fixtures[1].cct_high, 6500.0);
  EXPECT_FALSE(rig->fixtures[2].has_cct_range);  // only a fine one
}

TEST(RigFixture, StrobeRangesGoToTheirChannels) {
  RigSpec s;
  FixtureSpec f = fixture(1, 1, {role(5), role(5, 0x01), role(16), role(5)});
  f.strobes = {{3, 1, 2, 300, 0.5, 0.6},
               {0, 10, kNone, 7, 0.1, 0.2},
               {0, 10, 20, 8, 0.3, 0.4},
               {2, 0, 0, 0}};
  s.fixtures = {f};
  auto rig = read_ok(s);
  ASSERT_TRUE(rig);
  auto ranges = [&](std::uint32_t i) {
    const Span sp = rig->channels[i].strobe_span;
    return std::vector<StrobeRange>(rig->strobe_ranges.begin() + sp.start,
                                    rig->strobe_ranges.begin() + sp.start + sp.count);
  };
  auto r0 = ranges(0);
  ASSERT_EQ(r0.size(), 2u);
  EXPECT_EQ(r0[0].dmx_value, 7u);
  EXPECT_FALSE(r0[0].has_dmx_range);  // one end none
  EXPECT_EQ(r0[1].dmx_value, 8u);
  EXPECT_TRUE(r0[1].has_dmx_range);
  EXPECT_EQ(r0[1].dmx_low, 10u);
  EXPECT_EQ(r0[1].dmx_high, 20u);
  EXPECT_EQ(r0[1].value_a, 0.3);
  // The fine strobe channel takes its partner's ranges.
  auto r1 = ranges(1);
  ASSERT_EQ(r1.size(), 2u);
  EXPECT_EQ(r1[1].dmx_value, 8u);
  EXPECT_TRUE(ranges(2).empty());  // not a strobe channel
  auto r3 = ranges(3);
  ASSERT_EQ(r3.size(), 1u);
  EXPECT_EQ(r3[0].dmx_value, 300u);
  EXPECT_EQ(r3[0].value_b, 0.6);
}

// ---------------------------------------------------------------- per-universe lists

TEST(RigOutputStates, FixedValuesAreFiledAndSorted) {
  RigSpec s;
  FixtureSpec span = fixture(2, 510, std::vector<ChannelSpec>(6, role(16)));
  span.flags = kFixtureSpans;
  s.fixtures = {fixture(1, 508, std::vector<ChannelSpec>(8, role(16))), span};
  s.fixed = {{0, 2, 0x1FF}, {0, 1, 9}, {0, 1, 3}, {0, 5, 1},  // offset 5 is channel 513: skipped
             {0, 8, 1},                                       // offset outside the footprint
             {1, 4, 44},    {1, 1, 11}};
  auto rig = read_ok(s);
  ASSERT_TRUE(rig);
  ASSERT_EQ(rig->universe_list, (std::vector<std::uint32_t>{1, 2, 3}));
  auto fixed = [&](std::size_t u) {
    std::vector<std::pair<std::uint32_t, int>> out;
    for (const FixedValue& v : rig->output_states[u].fixed_values)
      out.emplace_back(v.address, v.value);
    return out;
  };
  using F = std::vector<std::pair<std::uint32_t, int>>;
  EXPECT_EQ(fixed(0), (F{{509, 3}, {509, 9}, {510, 0xFF}}));
  EXPECT_EQ(fixed(1), (F{{511, 11}}));
  EXPECT_EQ(fixed(2), (F{{2, 44}}));  // 510 - 1 + 4 = 513th channel: universe 3, address 2
}

TEST(RigOutputStates, FixtureLevels) {
  RigSpec s;
  FixtureSpec with_fine = fixture(1, 1, {role(16), role(16)});
  with_fine.level_coarse = 0;
  with_fine.level_fine = 1;
  FixtureSpec coarse_only = fixture(1, 10, {role(16)});
  coarse_only.level_coarse = 0;
  FixtureSpec no_level = fixture(1, 20, {role(16)});
  FixtureSpec fine_past_512 = fixture(1, 512, {role(16), role(16)});
  fine_past_512.level_coarse = 0;
  fine_past_512.level_fine = 1;
  FixtureSpec coarse_past_512 = fixture(1, 512, {role(16), role(16)});
  coarse_past_512.level_coarse = 1;
  FixtureSpec span = fixture(2, 512, {role(16), role(16)});
  span.flags = kFixtureSpans;
  span.level_coarse = 0;
  span.level_fine = 1;  // in the next universe: not used
  s.fixtures = {with_fine, coarse_only, no_level, fine_past_512, coarse_past_512, span};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  s.levels = {{0, 1.5}, {1, 1.5}, {1, 1e-6}, {1, nan}, {1, -1.0},
              {2, 0.5}, {3, 0.5}, {4, 0.5},  {5, 0.5}, {0, 0.25}};
  auto rig = read_ok(s);
  ASSERT_TRUE(rig);
  auto levels = [&](std::size_t u) {
    std::vector<std::array<std::uint32_t, 3>> out;
    for (const LevelEntry& e : rig->output_states[u].levels)
      out.push_back({e.coarse, e.fine, e.level});
    return out;
  };
  using L = std::vector<std::array<std::uint32_t, 3>>;
  // Sorted by coarse address, stable: the two records of fixture 0 keep their order.
  EXPECT_EQ(levels(0),
            (L{{1, 2, 65535}, {1, 2, 16384}, {10, kNone, 65280}, {512, kNone, 128 * 256}}));
  EXPECT_EQ(levels(1), (L{{512, kNone, 128 * 256}}));
}

TEST(RigOutputStates, RulesValuesAndZeroedChannels) {
  RigSpec s;
  FixtureSpec z505 = fixture(1, 505, std::vector<ChannelSpec>(8, role(16)));
  z505.flags = kFixtureZeroOffset7;
  FixtureSpec z506 = fixture(1, 506, std::vector<ChannelSpec>(7, role(16)));
  z506.flags = kFixtureZeroOffset7;
  FixtureSpec z1 = fixture(2, 1, std::vector<ChannelSpec>(8, role(16)));
  z1.flags = kFixtureZeroOffset7;
  s.fixtures = {z505, z506, z1};
  s.rules = {{2, 1, 2, 1, 0x0102030405060708ull, 2, 3}, {0, 3, 4, 2}, {99, 0, 0, 0}, {2, 5, 6, 0}};
  s.values = {{1, {{10, 11, 1000}, {5, kNone, 0}}, {{12, 0x1FE}, {3, 1}}},
              {0, {}, {{1, 2}}},
              {42, {}, {{7, 7}}}};
  auto rig = read_ok(s);
  ASSERT_TRUE(rig);
  const OutputState& u1 = rig->output_states[0];
  const OutputState& u2 = rig->output_states[1];
  const OutputState& extra = rig->extra_state();
  EXPECT_EQ(u1.zeroed_channels, (std::vector<std::uint32_t>{511}));
  EXPECT_EQ(u2.zeroed_channels, (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(extra.zeroed_channels, (std::vector<std::uint32_t>{511, 7}));
  ASSERT_EQ(u2.rules.size(), 2u);
  EXPECT_EQ(u2.rules[0].a, 1u);
  EXPECT_EQ(u2.rules[0].kind, 1u);
  EXPECT_EQ(u2.rules[0].value_a, (std::array<std::uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(u2.rules[1].a, 5u);
  ASSERT_EQ(extra.rules.size(), 1u);
  EXPECT_EQ(extra.rules[0].kind, 2u);
  EXPECT_TRUE(u1.rules.empty());
  // Universe values: appended as given, not sorted.
  ASSERT_EQ(u1.levels.size(), 2u);
  EXPECT_EQ(u1.levels[0].coarse, 10u);
  EXPECT_EQ(u1.levels[0].fine, 11u);
  EXPECT_EQ(u1.levels[0].level, 1000u);
  EXPECT_EQ(u1.levels[1].coarse, 5u);
  ASSERT_EQ(u1.fixed_values.size(), 2u);
  EXPECT_EQ(u1.fixed_values[0].address, 12u);
  EXPECT_EQ(u1.fixed_values[0].value, 0xFE);
  EXPECT_EQ(u1.fixed_values[1].address, 3u);
  ASSERT_EQ(extra.fixed_values.size(), 1u);
  EXPECT_EQ(extra.fixed_values[0].value, 2);
}

// ---------------------------------------------------------------- plan update

TEST(RigPlanUpdate, ReplacesListsAndKeepsWhatWasReadBeforeARefusal) {
  RigSpec s = full_rig_spec();
  auto rig = read_ok(s);
  ASSERT_TRUE(rig);
  const std::vector<std::vector<std::uint32_t>> zeroed = [&] {
    std::vector<std::vector<std::uint32_t>> z;
    for (const OutputState& st : rig->output_states) z.push_back(st.zeroed_channels);
    return z;
  }();
  auto empty_everywhere = [&] {
    for (const OutputState& st : rig->output_states)
      if (!st.levels.empty() || !st.fixed_values.empty() || !st.rules.empty()) return false;
    return true;
  };
  // An empty update is refused as truncated, after emptying the lists.
  EXPECT_EQ(compo_update_plans(*rig, {}).error(), kLen);
  EXPECT_TRUE(empty_everywhere());

  Blob u;
  write_rules(u, {{1, 7, 8, 1}, {5, 9, 9, 0}});
  write_values(u, {{1, {{3, kNone, 100}}, {{4, 40}, {2, 20}}}});
  EXPECT_TRUE(compo_update_plans(*rig, u.b).ok());
  const OutputState& u1 = rig->output_states[rig->universe_index(1)];
  ASSERT_EQ(u1.rules.size(), 1u);
  EXPECT_EQ(u1.rules[0].a, 7u);
  ASSERT_EQ(u1.fixed_values.size(), 2u);
  EXPECT_EQ(u1.fixed_values[0].address, 4u);  // not sorted
  EXPECT_EQ(rig->output_states[rig->universe_index(5)].rules.size(), 1u);

  // A refusal in the universe values keeps the rules and the records before it.
  Blob bad;
  write_rules(bad, {{1, 1, 1, 0}});
  write_values(bad, {{1, {{3, kNone, 100}}, {{4, 40}, {0, 1}, {6, 6}}}});
  EXPECT_EQ(compo_update_plans(*rig, bad.b).error(), kRng);
  EXPECT_EQ(u1.rules.size(), 1u);
  EXPECT_EQ(u1.levels.size(), 1u);
  ASSERT_EQ(u1.fixed_values.size(), 1u);
  EXPECT_EQ(u1.fixed_values[0].address, 4u);
  // The zeroed channels never change.
  for (std::size_t i = 0; i < rig->output_states.size(); ++i)
    EXPECT_EQ(rig->output_states[i].zeroed_channels, zeroed[i]);
}

}  // namespace
}  // namespace vntcore::compo
