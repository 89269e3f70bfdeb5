// Test helpers: a little-endian blob writer and a builder of rig
// descriptions with every section, for the compose rig tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compo/compo.hpp"

namespace vntcore::compo::testing {

// Appends fields in little-endian order whatever the host's byte order. Each writer returns the
// blob, so calls chain in the order of the fields.
class Blob {
 public:
  Blob& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Blob& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Blob& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Blob& f64(double v) {
    // Copies the bit pattern, so NaN payloads and signed zeros are written exactly as given.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
  }
  Blob& zeros(std::size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  Blob& bytes(const std::vector<std::uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  // Notes where the next field starts, under a name.
  Blob& mark(std::string name) {
    marks.emplace_back(std::move(name), b.size());
    return *this;
  }
  std::size_t size() const { return b.size(); }
  std::vector<std::uint8_t> b;
  std::vector<std::pair<std::string, std::size_t>> marks;
};

struct ChannelSpec {
  std::uint8_t role = 16;
  std::uint8_t role_flags = 0;
  std::uint8_t response_flags = 0;
  std::uint32_t steps = 0;
  double range_low = 0.0;
  double range_high = 0.0;
  double output_low = 0.0;
  double output_high = 1.0;
};

// Takes 28 bytes in the blob: three words and two doubles.
struct AuxSpec {
  std::uint32_t flag = 0;
  std::uint32_t coarse = 0;
  std::uint32_t fine = kNone;
  double a = 0.0;
  double b = 1.0;
};

struct StrobeSpec {
  std::uint32_t channel = 0;
  std::uint32_t low = kNone;
  std::uint32_t high = kNone;
  std::uint32_t value = 0;
  double a = 0.0;
  double b = 0.0;
};

// Only the response part of the ChannelSpec is written for an extra; its role and role_flags are
// ignored.
struct ExtraSpec {
  std::uint32_t coarse = 0;
  std::uint32_t fine = kNone;
  std::uint32_t kind = 0;
  std::uint32_t flag = 0;
  ChannelSpec response;
};

struct FixtureSpec {
  std::uint32_t universe = 1;
  std::uint32_t start = 1;
  // Set it to declare a footprint that differs from the number of channels actually written.
  std::optional<std::uint32_t> footprint;  // default: the channel count
  std::uint32_t flags = 0;
  std::uint32_t kind = 0;
  double kind_parameter = 0.0;
  std::uint32_t pair[4] = {kNone, kNone, kNone, kNone};
  std::uint32_t level_coarse = kNone;
  std::uint32_t level_fine = kNone;
  std::uint32_t form = 0;
  // The length is not checked against form, so a wrong number of words shifts every field after
  // it.
  std::vector<std::uint32_t> form_words;  // 8 for form 1, 18 for form 2
  std::vector<AuxSpec> aux;
  std::vector<StrobeSpec> strobes;
  std::vector<ChannelSpec> channels = std::vector<ChannelSpec>(1);
  std::uint32_t plan_index = kNone;
  // While this is absent the extras are not written, even if the list has entries.
  std::optional<std::uint32_t> extra_flags;  // absent: extra count none
  std::vector<ExtraSpec> extras;
  // These two and limits are written only when flags contains kFixturePanTiltBlock.
  std::uint8_t pt_flags = 0;
  std::uint8_t pt_mode = 0;
  double limits[4] = {0.0, 1.0, 0.0, 1.0};  // used with flags bit 0x200
};

struct LevelRecord {
  std::uint32_t coarse;
  std::uint32_t fine;
  std::uint32_t level;
};
struct ValueBlock {
  std::uint32_t universe;
  std::vector<LevelRecord> levels;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> values;
};
struct RuleRecord {
  std::uint32_t universe = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t kind = 0;
  // Raw 64-bit patterns, not numbers to convert: a 1 here is the lowest bit of a double, not 1.0.
  // This lets a test place any pattern, including NaN.
  std::uint64_t va = 0;
  std::uint64_t vb = 0;
  std::uint64_t vc = 0;
};
struct PlacementRecord {
  std::uint32_t universe;
  std::uint32_t address;
  std::uint32_t plan;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> members;
};

// Holds the whole description before it is serialised. A default one still builds, to nine words:
// the magic number and eight zero counts, 36 bytes in all.
struct RigSpec {
  std::vector<std::uint32_t> keys;
  std::vector<FixtureSpec> fixtures;
  std::vector<std::array<std::uint32_t, 3>> fixed;  // fixture, offset, value
  std::vector<std::pair<std::uint32_t, double>> levels;
  std::vector<RuleRecord> rules;
  std::vector<ValueBlock> values;
  std::vector<std::vector<std::uint8_t>> plans;
  std::vector<PlacementRecord> placements;
};

// Writes 40 bytes: the flags byte, three bytes of padding, the step count and four doubles.
inline void write_response(Blob& o, const ChannelSpec& c) {
  o.u8(c.response_flags)
      .zeros(3)
      .u32(c.steps)
      .f64(c.range_low)
      .f64(c.range_high)
      .f64(c.output_low)
      .f64(c.output_high);
}

// Writes one fixture in stream order. Nothing is validated, so a test can produce a malformed
// fixture simply by filling the spec inconsistently.
inline void write_fixture(Blob& o, const FixtureSpec& f) {
  o.u32(f.universe)
      .u32(f.start)
      .u32(f.footprint.value_or(static_cast<std::uint32_t>(f.channels.size())));
  o.u32(f.flags).u32(f.kind).f64(f.kind_parameter);
  for (std::uint32_t p : f.pair) o.u32(p);
  o.u32(f.level_coarse).u32(f.level_fine).u32(f.form);
  // Form 0 is padded to 32 bytes, the size of the eight words of form 1. form_words is written for
  // form 0 too, so it should be left empty there.
  if (f.form == 0) o.zeros(32);
  for (std::uint32_t w : f.form_words) o.u32(w);
  o.mark("aux count").u32(static_cast<std::uint32_t>(f.aux.size()));
  for (const AuxSpec& a : f.aux) o.u32(a.flag).u32(a.coarse).u32(a.fine).f64(a.a).f64(a.b);
  o.mark("strobe count").u32(static_cast<std::uint32_t>(f.strobes.size()));
  for (const StrobeSpec& s : f.strobes)
    o.u32(s.channel).u32(s.low).u32(s.high).u32(s.value).f64(s.a).f64(s.b);
  // No channel count precedes these 44-byte entries; the footprint written at the start is the
  // only number in the stream that can tell how many there are.
  for (const ChannelSpec& c : f.channels) {
    o.u8(c.role).u8(c.role_flags).zeros(2);
    write_response(o, c);
  }
  o.u32(f.plan_index);
  if (!f.extra_flags) {
    // kNone takes the place of the count and no flags word follows. That differs from an empty
    // list, which writes a count of 0 and then the flags.
    o.u32(kNone);
  } else {
    o.mark("extra count").u32(static_cast<std::uint32_t>(f.extras.size())).u32(*f.extra_flags);
    for (const ExtraSpec& e : f.extras) {
      o.u32(e.coarse).u32(e.fine).u32(e.kind).u32(e.flag);
      write_response(o, e.response);
    }
  }
  // The block adds 36 bytes at the end of the fixture, and only the flags word announces it.
  if (f.flags & kFixturePanTiltBlock) {
    o.u8(f.pt_flags).u8(f.pt_mode).zeros(2);
    for (double l : f.limits) o.f64(l);
  }
}

// Each rule takes 40 bytes: four words, then three 64-bit patterns with the low word first.
inline void write_rules(Blob& o, const std::vector<RuleRecord>& rules) {
  o.mark("rule count").u32(static_cast<std::uint32_t>(rules.size()));
  for (const RuleRecord& r : rules) {
    o.u32(r.universe).u32(r.a).u32(r.b).u32(r.kind);
    for (std::uint64_t v : {r.va, r.vb, r.vc})
      o.u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32));
  }
}

inline void write_values(Blob& o, const std::vector<ValueBlock>& blocks) {
  o.mark("value block count").u32(static_cast<std::uint32_t>(blocks.size()));
  for (const ValueBlock& v : blocks) {
    o.u32(v.universe).mark("level count").u32(static_cast<std::uint32_t>(v.levels.size()));
    for (const LevelRecord& l : v.levels) o.u32(l.coarse).u32(l.fine).u32(l.level);
    o.mark("value count").u32(static_cast<std::uint32_t>(v.values.size()));
    for (auto [a, x] : v.values) o.u32(a).u32(x);
  }
}

// The rig description with the offset of every count field noted.
inline Blob build_rig_marked(const RigSpec& s) {
  Blob o;
  // The fixture count comes before the key count, but the keys themselves are written before the
  // fixtures.
  o.u32(kRigMagic).mark("fixture count").u32(static_cast<std::uint32_t>(s.fixtures.size()));
  o.mark("key count").u32(static_cast<std::uint32_t>(s.keys.size()));
  for (std::uint32_t k : s.keys) o.u32(k);
  for (const FixtureSpec& f : s.fixtures) write_fixture(o, f);
  o.mark("fixed count").u32(static_cast<std::uint32_t>(s.fixed.size()));
  for (const auto& r : s.fixed) o.u32(r[0]).u32(r[1]).u32(r[2]);
  o.mark("level record count").u32(static_cast<std::uint32_t>(s.levels.size()));
  for (auto [f, l] : s.levels) o.u32(f).f64(l);
  write_rules(o, s.rules);
  write_values(o, s.values);
  o.mark("plan count").u32(static_cast<std::uint32_t>(s.plans.size()));
  // Each plan is stored behind its length in bytes, so its contents can be anything, including a
  // damaged plan.
  for (const auto& p : s.plans)
    o.mark("plan length").u32(static_cast<std::uint32_t>(p.size())).bytes(p);
  o.mark("placement count").u32(static_cast<std::uint32_t>(s.placements.size()));
  for (const PlacementRecord& p : s.placements) {
    o.u32(p.universe)
        .u32(p.address)
        .u32(p.plan)
        .mark("member count")
        .u32(static_cast<std::uint32_t>(p.members.size()));
    for (auto [f, off] : p.members) o.u32(f).u32(off);
  }
  return o;
}

inline std::vector<std::uint8_t> build_rig(const RigSpec& s) { return build_rig_marked(s).b; }

// Writes a little-endian u32 at `at` of a blob.
inline void poke_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

// A plan description built field by field.
struct PlanSpec {
  struct Term {
    std::uint32_t control;
    std::int32_t lo;
    std::int32_t hi;
  };
  using Condition = std::vector<std::vector<Term>>;
  struct ControlChannel {
    std::uint32_t coarse;
    std::uint32_t fine = kNone;
    std::vector<std::uint32_t> mirrors;
  };
  struct Control {
    std::uint32_t flags = 0;
    std::uint32_t branch = 0;
    std::uint32_t fixed = 0;
    std::int32_t default_value = -1;
    std::vector<ControlChannel> channels;
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    Condition condition;
  };
  struct Branch {
    Condition condition;
    // Has to hold k entries, since the stream gives the mask length once for all branches and not
    // for each one.
    std::vector<std::uint64_t> mask;
  };
  std::uint32_t footprint = 8;
  std::vector<std::uint32_t> owned;
  std::vector<std::uint32_t> pass;
  std::uint32_t k = 1;
  std::vector<Branch> branches;
  std::vector<Control> controls;
  std::vector<std::array<std::uint32_t, 4>> links;       // control, range, from, to
  std::vector<std::vector<std::uint32_t>> branch_links;  // one list per branch
  std::vector<std::array<std::uint32_t, 3>> claims;      // branch, partner, link
};

// An empty condition is written as a single group count of 0.
inline void write_condition(Blob& o, const PlanSpec::Condition& c) {
  o.mark("group count").u32(static_cast<std::uint32_t>(c.size()));
  for (const auto& g : c) {
    o.mark("term count").u32(static_cast<std::uint32_t>(g.size()));
    for (const auto& t : g) o.u32(t.control).i32(t.lo).i32(t.hi);
  }
}

inline Blob build_plan_marked(const PlanSpec& p) {
  Blob o;
  o.u32(p.footprint).mark("owned count").u32(static_cast<std::uint32_t>(p.owned.size()));
  for (auto x : p.owned) o.u32(x);
  o.mark("pass count").u32(static_cast<std::uint32_t>(p.pass.size()));
  for (auto x : p.pass) o.u32(x);
  o.mark("mask words")
      .u32(p.k)
      .mark("branch count")
      .u32(static_cast<std::uint32_t>(p.branches.size()));
  for (const auto& b : p.branches) {
    write_condition(o, b.condition);
    for (std::uint64_t w : b.mask)
      o.u32(static_cast<std::uint32_t>(w)).u32(static_cast<std::uint32_t>(w >> 32));
  }
  o.mark("control count").u32(static_cast<std::uint32_t>(p.controls.size()));
  for (const auto& c : p.controls) {
    o.u32(c.flags).u32(c.branch).u32(c.fixed).i32(c.default_value);
    o.mark("control channel count").u32(static_cast<std::uint32_t>(c.channels.size()));
    for (const auto& ch : c.channels) {
      o.u32(ch.coarse)
          .u32(ch.fine)
          .mark("mirror count")
          .u32(static_cast<std::uint32_t>(ch.mirrors.size()));
      for (auto m : ch.mirrors) o.u32(m);
    }
    o.mark("range count").u32(static_cast<std::uint32_t>(c.ranges.size()));
    for (auto [lo, hi] : c.ranges) o.i32(lo).i32(hi);
    write_condition(o, c.condition);
  }
  o.mark("link count").u32(static_cast<std::uint32_t>(p.links.size()));
  for (const auto& l : p.links) o.u32(l[0]).u32(l[1]).u32(l[2]).u32(l[3]);
  // Loops over the branches and not over branch_links, so a branch without a list gets a count of
  // 0 and surplus lists are dropped. The stream always has one list for each branch.
  for (std::size_t b = 0; b < p.branches.size(); ++b) {
    // The conditional yields a temporary vector, which the reference keeps alive until the end of
    // the loop body.
    const auto& list = b < p.branch_links.size() ? p.branch_links[b] : std::vector<std::uint32_t>{};
    o.mark("branch link count").u32(static_cast<std::uint32_t>(list.size()));
    for (auto x : list) o.u32(x);
  }
  o.mark("claim count").u32(static_cast<std::uint32_t>(p.claims.size()));
  for (const auto& c : p.claims) o.u32(c[0]).u32(c[1]).u32(c[2]);
  return o;
}

inline std::vector<std::uint8_t> build_plan(const PlanSpec& p) { return build_plan_marked(p).b; }

// A plan using every part of the description: two branches, one control
// with a coarse/fine channel and a mirror, a link, link lists and claims.
inline PlanSpec full_plan_spec() {
  PlanSpec p;
  p.footprint = 8;
  p.owned = {0, 1, 2};
  p.pass = {5};
  p.k = 1;
  // The two branches split the range of control 0 at 127 and 128, the same split as the control's
  // ranges below, and each has its own mask bit.
  p.branches = {{{{{0, 0, 127}}}, {0x1}}, {{{{0, 128, 255}}}, {0x2}}};
  PlanSpec::Control c;
  c.branch = 0;
  // Larger than a byte, so it needs the coarse and fine offsets 3 and 4 together.
  c.default_value = 0x1234;
  c.channels = {{3, 4, {6}}};
  c.ranges = {{0, 127}, {128, 255}};
  c.condition = {{{0, 0, 255}}};
  p.controls = {c};
  p.links = {{0, 1, 0, 1}};
  // Branch 0 lists link 0 and branch 1 lists none, which covers both a filled and an empty list.
  p.branch_links = {{0}, {}};
  // The second claim uses kNone for both partner and link, the case of a branch that claims
  // without either.
  p.claims = {{0, 1, 0}, {1, kNone, kNone}};
  return p;
}

// A rig with every section present: two fixtures on universe 1 (one of them
// with every optional part), a spanning fixture at universe 3, keys, fixed
// values, levels, rules, universe values, one plan and one placement.
inline RigSpec full_rig_spec() {
  RigSpec s;
  s.keys = {5, 1};
  FixtureSpec a;
  a.universe = 1;
  a.start = 1;
  a.flags = kFixturePanTiltBlock | kFixtureZeroOffset7 | kFixturePlanRequired;
  a.pair[0] = 2;
  a.pair[1] = 3;
  a.level_coarse = 0;
  a.level_fine = 1;
  a.form = 2;
  // Eighteen words, as form 2 needs.
  a.form_words = {1, 2, 3, 4, 5, 6, 7, 8, 1, 10, 20, 30, 40, 50, 60, 70, 80, 0};
  a.aux = {{1, 4, 5, 0.0, 1.0}};
  a.strobes = {{6, 10, 20, 15, 0.1, 0.9}};
  // Eight channels, equal to the footprint of the plan that plan_index 0 points to. The first four
  // form two pairs that share a role and differ in role_flags.
  a.channels = {{0, 0x00}, {0, 0x01}, {28, 0x00}, {28, 0x01}, {16}, {17}, {5}, {24}};
  a.plan_index = 0;
  a.extra_flags = 3;
  a.extras = {{1, kNone, 2, 1, {}}};
  a.pt_flags = 5;
  a.pt_mode = 0x23;
  a.limits[0] = 0.1;
  a.limits[1] = 0.9;
  FixtureSpec b;
  b.universe = 1;
  b.start = 20;
  b.form = 1;
  b.form_words = {10, 20, 30, 40, 100, 200, 300, 400};
  b.channels = {{1}, {2}, {3}};
  FixtureSpec span;
  span.universe = 3;
  // Thirty channels from 500 run to 529, past the 512 addresses of one universe, which is the case
  // kFixtureSpans is set for.
  span.start = 500;
  span.flags = kFixtureSpans;
  span.channels.assign(30, ChannelSpec{});
  s.fixtures = {a, b, span};
  // The second entry puts a value at offset 20 of the spanning fixture, address 520 counted from
  // its start, so it lies beyond the first universe.
  s.fixed = {{1, 1, 200}, {2, 20, 7}};
  s.levels = {{0, 0.5}};
  // The second rule passes 1, 2 and 3 as bit patterns, which are tiny doubles when read back; they
  // are there to tell the three fields apart.
  s.rules = {{1, 1, 2, 0, 0, 0, 0}, {0, 3, 4, 2, 1, 2, 3}};
  s.values = {{1, {{10, 11, 1000}}, {{12, 99}}}};
  s.plans = {build_plan(full_plan_spec())};
  s.placements = {{1, 100, 0, {{1, 2}}}};
  return s;
}

}  // namespace vntcore::compo::testing
