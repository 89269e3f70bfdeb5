#include "fx_compose/fx_compose.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vntcore::fx_compose {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Header {
  double id, precedence, sub, amount, mode, layer, member;
};

struct Triple {
  double target, absolute, value;
};

// Builds a contributions array, contribution after contribution.
struct Input {
  std::vector<double> c;
  Input& add(const Header& h, std::initializer_list<Triple> triples) {
    c.insert(c.end(), {h.id, h.precedence, h.sub, h.amount, h.mode, h.layer, h.member,
                       static_cast<double>(triples.size())});
    for (const Triple& t : triples) c.insert(c.end(), {t.target, t.absolute, t.value});
    return *this;
  }
};

std::vector<double> unit_bounds(std::size_t targets) {
  std::vector<double> b;
  for (std::size_t i = 0; i < targets; ++i) b.insert(b.end(), {0.0, 1.0});
  return b;
}

std::vector<double> compose(const Input& in, const std::vector<double>& bounds,
                            const std::vector<double>& base) {
  auto out = fx_compositor_compose(in.c, bounds, base);
  EXPECT_TRUE(out.has_value());
  return out.value_or(std::vector<double>{});
}

TEST(FxCompositor, RefusesContributionsThatRunPastTheEnd) {
  EXPECT_EQ(compose({}, {}, {}), (std::vector<double>{0, 0}));
  Input two;
  two.add({1, 0, 0, 1, 1, -1, 0}, {{0, 0, 0.5}, {0, 0, 0.5}});
  const std::vector<std::vector<double>> refused = {
      std::vector<double>(two.c.begin(), two.c.end() - 1),  // one triple value short
      std::vector<double>(7, 0.0),                          // a header short
      {1, 0, 0, 1, 1, -1, 0, 1e300},                        // T x 3 beyond any length
      {1, 0, 0, 1, 1, -1, 0, kInf},
  };
  for (const auto& c : refused) EXPECT_FALSE(fx_compositor_compose(c, unit_bounds(1), {}));
  // A negative or NaN count is no triple at all.
  for (double count : {-3.0, kNaN})
    EXPECT_EQ(compose(Input{{1, 0, 0, 1, 1, -1, 0, count}}, {}, {}), (std::vector<double>{0, 0}));
}

TEST(FxCompositor, SingleContributionBlendsOnTheLowerBaseAndClamps) {
  Input in;
  in.add({7, 0, 0, 0.5, 1, -1, 0}, {{0, 0, 0.2}});
  EXPECT_EQ(compose(in, {0, 1}, {0.4}), (std::vector<double>{1, 0, 0, 0.5, 7}));
  EXPECT_EQ(compose(in, {0, 0.45}, {0.4}), (std::vector<double>{1, 0, 0, 0.45, 7}));
  EXPECT_EQ(compose(in, {0.45, 0}, {0.4}), (std::vector<double>{1, 0, 0, 0.45, 7}));
  EXPECT_EQ(compose(in, {0.3, kNaN}, {0.4}), (std::vector<double>{1, 0, 0, 0.3, 7}));
  // No lower base, or a NaN one, blends on 0.
  EXPECT_EQ(compose(in, {0, 1}, {}), (std::vector<double>{1, 0, 0, 0.1, 7}));
  EXPECT_EQ(compose(in, {0, 1}, {kNaN}), (std::vector<double>{1, 0, 0, 0.1, 7}));
}

TEST(FxCompositor, BlendModes) {
  struct Case {
    double mode, amount, absolute, value, base, expect;
  };
  const Case cases[] = {
      {1, 0.5, 0, 0.2, 0.4, 0.5},     // add
      {2, 1.0, 0, 0.5, 0.5, 0.25},    // multiply
      {2, 0.5, 0, 0.0, 0.8, 0.4},     // half-way multiply by 0
      {3, 0.5, 0, 1.0, 0.2, 0.6},     // mix
      {3, 0.5, 1, 0.2, 0.2, 0.3},     // absolute adds
      {200, 2.0, 0, 0.7, 0.1, 0.7},   // amount clamped to 1
      {3, -1.0, 0, 0.7, 0.1, 0.1},    // negative amount is 0
      {1, kInf, 0, 0.5, 0.1, 0.1},    // an infinite amount is 0 outside the layer mode
      {kNaN, 0.5, 0, 0.9, 0.1, 0.5},  // NaN mode is the layer mode
      {0, kInf, 0, 0.7, 0.2, 0.7},    // a lone layer record takes an infinite amount as 1
      {0, 0.5, 1, 0.2, 0.2, 0.3},     // lone layer record, absolute
      {0, 0.5, 0, kInf, 0.2, 1.0},    // lone layer record uses a non-finite value
      {1, 0.5, 0, kNaN, 0.3, 0.3},    // other modes skip it
  };
  for (const Case& c : cases) {
    Input in;
    in.add({1, 0, 0, c.amount, c.mode, -1, 0}, {{0, c.absolute, c.value}});
    const auto out = compose(in, {0, 1}, {c.base});
    ASSERT_EQ(out.size(), 5u);
    EXPECT_DOUBLE_EQ(out[3], c.expect) << c.mode << " " << c.amount << " " << c.value;
  }
}

TEST(FxCompositor, HigherPrecedenceIsAppliedLast) {
  for (bool reversed : {false, true}) {
    Input in;
    const Header high{1, 2, 0, 1, 3, -1, 0};
    const Header low{2, 1, 0, 1, 3, -1, 0};
    if (reversed) {
      in.add(low, {{0, 0, 0.0}}).add(high, {{0, 0, 1.0}});
    } else {
      in.add(high, {{0, 0, 1.0}}).add(low, {{0, 0, 0.0}});
    }
    EXPECT_EQ(compose(in, {0, 1}, {0.5}), (std::vector<double>{1, 0, 0, 1.0, 1})) << reversed;
  }
  // Sub-precedence breaks ties; a NaN precedence sorts after every number.
  Input in;
  in.add({1, kNaN, 0, 1, 3, -1, 0}, {{0, 0, 0.9}})
      .add({2, 1, 0, 1, 3, -1, 0}, {{0, 0, 0.2}})
      .add({3, 1, 5, 1, 1, -1, 0}, {{0, 0, 0.1}});
  // Applied: NaN (0.9), then id 2 mix to 0.2, then id 3 adds 0.1.
  const auto out = compose(in, {0, 1}, {0});
  EXPECT_DOUBLE_EQ(out[3], 0.3);
  EXPECT_EQ(out[4], 3);
}

TEST(FxCompositor, LayerMembersAddAndShadowTheRest) {
  // Layer 1 of two members over a base-layer record of layer 7; an add on
  // top; a mix below the layer is shadowed.
  Input in;
  in.add({1, 3, 0, 1, 1, -1, 0}, {{0, 0, 0.125}})     // add, above the layer
      .add({2, 2, 0, 1, 0, 1, 10}, {{0, 0, 0.75}})    // member
      .add({5, 2, 0, 0.5, 0, 1, 11}, {{0, 0, 1.0}})   // member
      .add({4, 1.5, 0, 0.5, 0, 7, 0}, {{0, 0, 1.0}})  // base layer
      .add({3, 1, 0, 1, 3, -1, 0}, {{0, 0, 0.0}});    // shadowed mix
  // base 0 -> base layer 0.5; members 0.5 + 1 * 0.25 + 0.5 * 0.5 = 1.0; add 0.125.
  const auto out = compose(in, {0, 2}, {0});
  EXPECT_EQ(out, (std::vector<double>{1, 1, 0, 1.125, 2, 0, 2, 1, 3}));

  // Equal member keys: only the first in sorted order counts; the second is
  // shadowed.
  Input dup;
  dup.add({2, 2, 0, 1, 0, 1, 10}, {{0, 0, 0.5}}).add({6, 1, 0, 1, 0, 1, 10}, {{0, 0, 0.75}});
  EXPECT_EQ(compose(dup, {0, 1}, {0.25}), (std::vector<double>{1, 1, 0, 0.5, 2, 0, 2, 1, 6}));
  // Different member keys: both deltas add; the greatest amount speaks.
  Input two;
  two.add({2, 2, 0, 0.5, 0, 1, 10}, {{0, 0, 0.6}}).add({6, 1, 0, 1, 0, 1, 11}, {{0, 0, 0.5}});
  const auto both = compose(two, {0, 1}, {0.2});
  ASSERT_EQ(both.size(), 5u);
  EXPECT_DOUBLE_EQ(both[3], 0.7);
  EXPECT_EQ(both[4], 6);
}

TEST(FxCompositor, NegativeLayerKeyEndsTheStack) {
  Input in;
  in.add({1, 2, 0, 1, 1, -1, 0}, {{0, 0, 0.125}})
      .add({2, 1, 0, kInf, 0, -1, 0}, {{0, 0, 0.5}})  // infinite amount: 0 in the stack
      .add({3, 0, 0, 1, 3, -1, 0}, {{0, 0, 0.9}});
  EXPECT_EQ(compose(in, {0, 1}, {0.25}), (std::vector<double>{1, 1, 0, 0.375, 1, 0, 1, 1, 3}));
}

TEST(FxCompositor, ShadowedIdsSortedByTotalOrderAndMerged) {
  Input in;
  in.add({9, 10, 0, 1, 0, 1, 0}, {{0, 0, 0.5}})
      .add({5, 1, 0, 1, 3, -1, 0}, {{0, 0, 0.1}})
      .add({0.0, 1, 0, 1, 3, -1, 0}, {{0, 0, 0.1}})
      .add({-0.0, 1, 0, 1, 3, -1, 0}, {{0, 0, 0.1}})
      .add({kNaN, 1, 0, 1, 3, -1, 0}, {{0, 0, 0.1}})
      .add({-2, 1, 0, 1, 3, -1, 0}, {{0, 0, 0.1}});
  const auto out = compose(in, {0, 1}, {0});
  ASSERT_EQ(out.size(), 5u + 3u + 4u);
  EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 8),
            (std::vector<double>{1, 1, 0, 0.5, 9, 0, 9, 4}));
  EXPECT_EQ(out[8], -2);
  EXPECT_TRUE(out[9] == 0.0 && std::signbit(out[9]));  // -0 first, +0 merged into it
  EXPECT_EQ(out[10], 5);
  EXPECT_TRUE(std::isnan(out[11]));
}

TEST(FxCompositor, NonFiniteValuesInTheStackAreSkippedNotShadowed) {
  Input in;
  in.add({1, 2, 0, 1, 3, -1, 0}, {{0, 0, kNaN}}).add({2, 1, 0, 0.5, 3, -1, 0}, {{0, 0, 1.0}});
  EXPECT_EQ(compose(in, {0, 1}, {0}), (std::vector<double>{1, 0, 0, 0.5, 1}));
  // inf x 0 is NaN, which takes the lower bound.
  Input inf;
  inf.add({1, 2, 0, 1, 2, -1, 0}, {{0, 0, 0.0}}).add({2, 1, 0, 1, 1, -1, 0}, {{0, 0, 1e308}});
  inf.add({3, 0, 0, 1, 1, -1, 0}, {{0, 0, 1e308}});
  const auto out = compose(inf, {0.2, 1}, {0});
  EXPECT_EQ(out[3], 0.2);
}

TEST(FxCompositor, TargetsByIndexInOrderOfFirstAppearance) {
  Input in;
  in.add({1, 0, 0, 1, 3, -1, 0}, {{2.7, 0, 0.5}, {-1, 0, 0.25}, {9, 0, 0.4}, {3, 0, 0.6}})
      .add({2, 1, 0, 1, 1, -1, 0}, {{kNaN, 0, 0.125}, {1, 0, 0.75}});
  std::vector<double> bounds = unit_bounds(4);
  bounds[6] = kNaN;  // target 3 has no usable bounds
  const auto out = compose(in, bounds, {});
  // Target 2, target 0 (from -1, then NaN), target 1; 9 and 3 skipped.
  ASSERT_EQ(out.size(), 2u + 9u);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(std::vector<double>(out.begin() + 2, out.end()),
            (std::vector<double>{2, 0.5, 1, 0, 0.375, 2, 1, 0.75, 2}));
}

TEST(FxCompositor, MergeLayerPicksBaseLayerAndRepresentative) {
  const std::vector<FxContribution> sorted = {
      {.id = 1, .amount = 1, .layer_key = 3, .mode = 1, .value = 0.9},  // not a layer record
      {.id = 2, .amount = 0.5, .layer_key = 3, .member_key = kNaN, .value = 0.4},
      {.id = 3, .amount = 0.5, .layer_key = 3, .member_key = kNaN, .value = 0.4},
      {.id = 4, .amount = 0.5, .layer_key = kNaN, .value = 1.0, .absolute = true},
      {.id = 5, .amount = 1, .layer_key = 8, .value = 0.0},  // a second base layer: ignored
  };
  const FxLayerMerge m = fx_compositor_merge_layer(3, sorted, 0.0);
  // base 0 + 0.5 * 1 = 0.5; two NaN-keyed members: 0.5 + 2 * 0.5 * (0.4 - 0.5).
  EXPECT_DOUBLE_EQ(m.value, 0.4);
  EXPECT_EQ(m.representative->id, 2);
  ASSERT_EQ(m.members.size(), 3u);
  EXPECT_EQ(m.members[2]->id, 4);
  const FxLayerMerge none = fx_compositor_merge_layer(9, sorted, 0.1);
  EXPECT_EQ(none.representative->id, 1);
  EXPECT_EQ(none.members.size(), 1u);
}

}  // namespace
}  // namespace vntcore::fx_compose
