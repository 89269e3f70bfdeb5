/*
 * Checks the truss solver against hand-worked reactions, against its rules for bad input and
 * limits, and against a second solution of the same beam. The early tests feed small tables of
 * cases through cu_rigging_solve_truss and compare weights, reactions and states. Later ones push
 * it to overflow, coincident picks and more picks than it accepts. The randomised test builds
 * beams from a fixed seed and compares each reaction with reference_reactions, a finite element
 * model that shares no code with the solver. Most tests leave the truss limits at 0, so that the
 * overall state comes from the hoists alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "rigging_power/rigging_power.hpp"

namespace vntcore::rigging_power {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using S = CuRiggingSafetyState;

// A 10 m truss of 10 kg/m, cable factor 1, no limits set.
CuTrussSpec ten_metres() { return {10.0f, 10.0f, 1.0f, 0.0f, 0.0f}; }

// The default limit of 1000 kg is far above the loads in the tests that use it, apart from the
// overflow test, so a state other than Safe there comes from uplift or tilt and not from
// utilisation.
CuHoistPick hoist(float at, float wll = 1000.0f) { return {at, wll}; }

// In the first case the self weight gives a moment of 500 and the fixture 50, so the centre is 550
// / 120 = 55/12. The second pick then carries 550 / 10 = 55 and the first the remaining 65. In the
// single-pick case 150 kg on a 100 kg hoist is a ratio of 1.5.
TEST(Truss, WorkedExamples) {
  struct Case {
    const char* what;
    std::vector<CuTrussPointLoad> loads;
    std::vector<CuHoistPick> picks;
    float total, cog;
    std::vector<float> reactions;
    std::vector<S> states;
  };
  const Case cases[] = {
      {"two picks and a fixture",
       {{2.5f, 20}},
       {hoist(0), hoist(10)},
       120,
       55.0f / 12,
       {65, 55},
       {S::Safe, S::Safe}},
      {"two picks, one far in",
       {},
       {hoist(0), hoist(2)},
       100,
       5,
       {-150, 250},
       {S::Uplift, S::Safe}},
      {"three picks",
       {},
       {hoist(0), hoist(5), hoist(10)},
       100,
       5,
       {18.75f, 62.5f, 18.75f},
       {S::Safe, S::Safe, S::Safe}},
      {"descending input",
       {},
       {hoist(10), hoist(5), hoist(0)},
       100,
       5,
       {18.75f, 62.5f, 18.75f},
       {S::Safe, S::Safe, S::Safe}},
      {"one pick", {{1, 50}}, {hoist(5, 100)}, 150, 11.0f / 3, {150}, {S::Overload}},
      {"same position", {}, {hoist(3), hoist(3)}, 100, 5, {50, 50}, {S::Safe, S::Safe}},
  };
  for (const Case& c : cases) {
    const CuTrussLoadReport r = cu_rigging_solve_truss(ten_metres(), c.loads, c.picks);
    EXPECT_FLOAT_EQ(r.total_weight_kg, c.total) << c.what;
    EXPECT_FLOAT_EQ(r.center_of_gravity_m, c.cog) << c.what;
    ASSERT_EQ(r.reactions.size(), c.reactions.size()) << c.what;
    // No truss limit is set, so the overall state has to equal the worst pick state.
    S worst = S::Safe;
    for (std::size_t i = 0; i < c.reactions.size(); ++i) {
      EXPECT_NEAR(r.reactions[i].reaction_kg, c.reactions[i], 1e-4) << c.what << " pick " << i;
      EXPECT_EQ(r.reactions[i].state, c.states[i]) << c.what << " pick " << i;
      worst = std::max(worst, c.states[i]);
      // Reactions come back in ascending position whatever the input order, which the descending
      // case depends on.
      if (i > 0) {
        EXPECT_LE(r.reactions[i - 1].position_m, r.reactions[i].position_m);
      }
    }
    EXPECT_EQ(r.overall_state, worst) << c.what;
  }
}

TEST(Truss, WeightsAndSanitising) {
  const CuTrussLoadReport r =
      cu_rigging_solve_truss({10, 10, 1.5f, 0, 0}, {{2, 20}, {12, 30}, {kNaN, 10}, {4, -5}}, {});
  // The load at 12 m moves to the 10 m end, the one at NaN moves to 0, and the -5 kg load counts
  // as nothing. That leaves 20 + 30 + 10 = 60 kg raw and 60 · 1.5 = 90 with cable, and the
  // heaviest single load is 30 · 1.5 = 45.
  EXPECT_FLOAT_EQ(r.truss_self_weight_kg, 100);
  EXPECT_FLOAT_EQ(r.fixtures_raw_weight_kg, 60);
  EXPECT_FLOAT_EQ(r.fixtures_with_cable_kg, 90);
  EXPECT_FLOAT_EQ(r.total_weight_kg, 190);
  EXPECT_FLOAT_EQ(r.max_point_load_kg, 45);
  EXPECT_FLOAT_EQ(r.effective_udl_kg_per_m, 19);
  // 30 kg clamped to 10 m and 10 kg at 0 m, both with cable.
  EXPECT_FLOAT_EQ(r.center_of_gravity_m, (500.0f + 30 * 2 + 45 * 10) / 190);
  EXPECT_TRUE(r.reactions.empty());

  struct Case {
    CuTrussSpec spec;
    float self, with_cable;
  };
  // A span of 0 or -4 becomes 0.01 m, hence 0.1 kg of self weight at 10 kg/m; a NaN span becomes 1
  // m, hence 10 kg. Cable factors are held between 1 and 2.5, so 3 turns 10 kg into 25 and 0.5
  // leaves it at 10.
  const Case cases[] = {
      {{0, 10, 1, 0, 0}, 0.1f, 10},  {{-4, 10, 1, 0, 0}, 0.1f, 10}, {{kNaN, 10, 1, 0, 0}, 10, 10},
      {{10, -3, 1, 0, 0}, 0, 10},    {{10, kNaN, 3, 0, 0}, 0, 25},  {{10, 1, 0.5f, 0, 0}, 10, 10},
      {{10, 1, kNaN, 0, 0}, 10, 10},
  };
  for (const Case& c : cases) {
    const CuTrussLoadReport s = cu_rigging_solve_truss(c.spec, {{0.5f, 10}}, {});
    EXPECT_FLOAT_EQ(s.truss_self_weight_kg, c.self);
    EXPECT_FLOAT_EQ(s.fixtures_with_cable_kg, c.with_cable);
  }
  // Without any weight the centre of gravity is the middle.
  EXPECT_FLOAT_EQ(cu_rigging_solve_truss({8, 0, 1, 0, 0}, {}, {}).center_of_gravity_m, 4);
}

TEST(Truss, UtilisationThresholds) {
  // A load of `ratio` kg on a weightless truss, against a point-load limit of
  // 1 kg and a hoist of 1 kg under it.
  const std::pair<float, S> cases[] = {{0.7999f, S::Safe},     {0.79999f, S::Warning},
                                       {0.8f, S::Warning},     {1.0f, S::Warning},
                                       {1.00001f, S::Warning}, {1.00002f, S::Overload}};
  // The cases sit on both sides of each threshold. Both bounds themselves count as Warning:
  // 0.79999f because the lower test is inclusive, 1.00001f because the upper one is strict.
  for (const auto& [ratio, state] : cases) {
    const CuTrussLoadReport r =
        cu_rigging_solve_truss({10, 0, 1, 0, 1}, {{3, ratio}}, {hoist(3, 1)});
    EXPECT_EQ(r.cpl_state, state) << ratio;
    ASSERT_EQ(r.reactions.size(), 1u);
    // Exact equality holds because the cable factor is 1, the truss weighs nothing and the limit
    // is 1, so the load passes through unrounded. The hoist hangs at the load's own position,
    // which keeps the tilt warning out of the result.
    EXPECT_EQ(r.reactions[0].utilization_ratio, ratio);
    EXPECT_EQ(r.reactions[0].state, state) << ratio;
    EXPECT_EQ(r.udl_state, S::Safe);  // no limit set
  }
  // The distributed load: 10 kg/m against 12.5 kg/m is 0.8.
  EXPECT_EQ(cu_rigging_solve_truss({10, 10, 1, 12.5f, 0}, {}, {}).udl_state, S::Warning);
  // 10 kg/m against 9 is about 1.11, and with no picks given the overall state still has to carry
  // the truss overload.
  EXPECT_EQ(cu_rigging_solve_truss({10, 10, 1, 9.0f, 0}, {}, {}).overall_state, S::Overload);
  for (float none : {0.0f, -1.0f, kNaN}) {
    const CuTrussLoadReport r = cu_rigging_solve_truss({10, 10, 1, none, none}, {{1, 500}}, {});
    EXPECT_EQ(r.udl_state, S::Safe);
    EXPECT_EQ(r.cpl_state, S::Safe);
  }
}

TEST(Truss, SinglePickOffTheCentreOfGravity) {
  // The centre is at 5 m and the tolerance is 0.2 m: 4.79 is 0.21 off and warns, 5.19 is 0.19 off
  // and does not. The 10000 kg hoists keep utilisation at 0.01, so only the offset decides.
  const std::pair<float, S> cases[] = {
      {4.5f, S::Warning}, {4.79f, S::Warning}, {4.9f, S::Safe}, {5.0f, S::Safe}, {5.19f, S::Safe}};
  for (const auto& [at, state] : cases) {
    const CuTrussLoadReport r = cu_rigging_solve_truss(ten_metres(), {}, {hoist(at, 10000)});
    ASSERT_EQ(r.reactions.size(), 1u);
    EXPECT_FLOAT_EQ(r.reactions[0].reaction_kg, 100);
    EXPECT_EQ(r.reactions[0].state, state) << at;
    EXPECT_EQ(r.overall_state, state);
  }
}

TEST(Truss, HoistsWithoutLimitAndIgnoredPicks) {
  const CuTrussLoadReport r =
      cu_rigging_solve_truss(ten_metres(), {}, {hoist(0, 0), hoist(5, kNaN), hoist(12, -1)});
  ASSERT_EQ(r.reactions.size(), 3u);
  // Limits of 0, NaN and -1 are all reported as 0, which means no limit and gives a ratio of 0
  // instead of a division by zero.
  for (const CuHoistReaction& h : r.reactions) {
    EXPECT_EQ(h.utilization_ratio, 0.0f);
    EXPECT_EQ(h.wll_kg, 0.0f);
  }
  EXPECT_EQ(r.reactions[2].position_m, 10.0f);
  // Picks at one position keep their input order.
  const CuTrussLoadReport same =
      cu_rigging_solve_truss(ten_metres(), {}, {hoist(7, 9), hoist(-1, 8), hoist(0, 7)});
  // The pick at -1 is clamped to 0 and so ties with the one given at 0. It came first in the
  // input, so its 8 kg limit stays ahead of the 7.
  EXPECT_EQ(same.reactions[0].wll_kg, 8.0f);
  EXPECT_EQ(same.reactions[1].wll_kg, 7.0f);
  float sum = 0;
  for (const CuHoistReaction& h : r.reactions) sum += h.reaction_kg;
  EXPECT_NEAR(sum, 100, 1e-3);
  EXPECT_EQ(r.overall_state,
            std::max({r.reactions[0].state, r.reactions[1].state, r.reactions[2].state}));

  // Seventeen picks: the first sixteen are solved, the last gets no
  // reaction, and the overall state warns that the answer is partial.
  std::vector<CuHoistPick> picks;
  // Sixteen picks spread evenly from 0 to 10 m fill the table exactly, so this answer is complete
  // and serves as the baseline.
  for (int i = 0; i < 16; ++i)
    picks.push_back(hoist(static_cast<float>(i) * (10.0f / 15.0f), 10000));
  const CuTrussLoadReport sixteen = cu_rigging_solve_truss(ten_metres(), {}, picks);
  EXPECT_EQ(sixteen.overall_state, S::Safe);
  // The extra pick lies in the middle of the truss, so it is dropped for coming last in the input,
  // not for its position.
  picks.push_back(hoist(5, 10000));
  const CuTrussLoadReport seventeen = cu_rigging_solve_truss(ten_metres(), {}, picks);
  ASSERT_EQ(seventeen.reactions.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    // Exact equality is right here, since both runs solve the same sixteen picks with the same
    // arithmetic.
    EXPECT_EQ(seventeen.reactions[i].reaction_kg, sixteen.reactions[i].reaction_kg);
    EXPECT_EQ(seventeen.reactions[i].state, S::Safe);
  }
  EXPECT_EQ(seventeen.overall_state, S::Warning);
}

TEST(Truss, OverflowedReactionsAreNeverSafe) {
  // 3e38 kg with cable factor 2.5 overflows single precision: the beam's
  // reactions come out NaN or infinite, one pick's reaction infinite. No
  // truss limit is set, so only the hoists can tell.
  const CuTrussSpec spec{10.0f, 10.0f, 2.5f, 0.0f, 0.0f};
  // The weight itself still fits a float and so passes the finite check; only the product with the
  // cable factor, 7.5e38, does not.
  const std::vector<CuTrussPointLoad> huge = {{2.5f, 3e38f}};
  struct Case {
    const char* what;
    std::vector<CuHoistPick> picks;
    bool some_nan;  // at least one reaction is NaN
  };
  // With three picks the first reaction is infinity minus infinity, which is NaN, the second is
  // plus infinity and the third minus infinity. A single pick takes the total without any
  // subtraction, so it can be infinite but not NaN.
  const Case cases[] = {
      {"three picks", {hoist(0), hoist(5), hoist(10)}, true},
      {"three picks without limits", {hoist(0, 0), hoist(5, 0), hoist(10, 0)}, true},
      {"one pick without limit", {hoist(2.5f, 0)}, false},
      {"one pick", {hoist(2.5f)}, false},
  };
  for (const Case& c : cases) {
    const CuTrussLoadReport r = cu_rigging_solve_truss(spec, huge, c.picks);
    ASSERT_EQ(r.reactions.size(), c.picks.size()) << c.what;
    for (const CuHoistReaction& h : r.reactions) {
      EXPECT_FALSE(std::isfinite(h.reaction_kg)) << c.what;  // the figure stays as computed
      // NaN and both infinities alike, limit or not.
      EXPECT_EQ(h.state, S::Overload) << c.what << " " << h.reaction_kg;
    }
    // Here the hoists alone raise the overall state, even where they have no limit of their own.
    EXPECT_EQ(r.overall_state, S::Overload) << c.what;
    EXPECT_EQ(std::any_of(r.reactions.begin(), r.reactions.end(),
                          [](const CuHoistReaction& h) { return std::isnan(h.reaction_kg); }),
              c.some_nan)
        << c.what;
  }

  // A NaN ratio against a truss limit is an overload too: an infinite
  // heaviest load against an infinite limit.
  const CuTrussSpec limited{10.0f, 10.0f, 2.5f, 0.0f, std::numeric_limits<float>::infinity()};
  // An infinite limit is above 0 and so is really applied; infinity over infinity is NaN, which
  // must not pass for a low ratio.
  const CuTrussLoadReport cpl = cu_rigging_solve_truss(limited, huge, {});
  EXPECT_TRUE(std::isinf(cpl.max_point_load_kg));
  EXPECT_EQ(cpl.cpl_state, S::Overload);
  EXPECT_EQ(cpl.overall_state, S::Overload);
}

// Three picks at 4 m make two spans of zero length, which the solver widens to 0.0001 m each.
TEST(Truss, CoincidentPicksOfAContinuousBeam) {
  const CuTrussLoadReport r =
      cu_rigging_solve_truss(ten_metres(), {{4, 30}}, {hoist(4), hoist(4), hoist(4)});
  ASSERT_EQ(r.reactions.size(), 3u);
  double sum = 0;
  for (const CuHoistReaction& h : r.reactions) {
    EXPECT_TRUE(std::isfinite(h.reaction_kg));
    sum += h.reaction_kg;
  }
  // The widened spans add 0.0002 m of truss at 10 kg/m, or 0.002 kg, so the sum can only be near
  // 130. How the three picks share the load is left unchecked.
  EXPECT_NEAR(sum, 130, 1e-2);
}

// Reference: the same beam as Euler-Bernoulli finite elements (nodes at the
// ends, picks and loads; the self weight as consistent nodal loads), the
// picks as pinned supports, solved densely with partial pivoting. The
// nodal values of such a model are exact for a prismatic beam.
std::vector<double> reference_reactions(double span, double w, const std::vector<double>& loads_at,
                                        const std::vector<double>& loads_kg,
                                        const std::vector<double>& picks) {
  // Each pick and load gets a node of its own, so point forces act on nodes and not inside an
  // element. Points closer than 1e-9 are merged, since an element of no length would divide by
  // zero.
  std::vector<double> nodes{0.0, span};
  nodes.insert(nodes.end(), picks.begin(), picks.end());
  nodes.insert(nodes.end(), loads_at.begin(), loads_at.end());
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(
      std::unique(nodes.begin(), nodes.end(), [](double a, double b) { return b - a < 1e-9; }),
      nodes.end());
  const std::size_t n = nodes.size();
  const std::size_t dofs = 2 * n;
  // Merging may have dropped the exact coordinate, so the nearest node is looked up instead of an
  // equal one.
  auto node_of = [&](double x) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i) {
      if (std::fabs(nodes[i] - x) < std::fabs(nodes[best] - x)) best = i;
    }
    return best;
  };
  // Each node has two unknowns, deflection at the even index and rotation at the odd one. The
  // bending stiffness is taken as 1: on rigid supports it scales the deflections but cancels out
  // of the reactions.
  std::vector<std::vector<double>> k(dofs, std::vector<double>(dofs, 0.0));
  std::vector<double> f(dofs, 0.0);  // downward forces, clockwise moments
  for (std::size_t e = 0; e + 1 < n; ++e) {
    const double l = nodes[e + 1] - nodes[e];
    const double ke[4][4] = {{12, 6 * l, -12, 6 * l},
                             {6 * l, 4 * l * l, -6 * l, 2 * l * l},
                             {-12, -6 * l, 12, -6 * l},
                             {6 * l, 2 * l * l, -6 * l, 4 * l * l}};
    const std::size_t at[4] = {2 * e, 2 * e + 1, 2 * e + 2, 2 * e + 3};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) k[at[i]][at[j]] += ke[i][j] / (l * l * l);
    }
    // The self weight of an element becomes half its weight at each end plus end moments of
    // w·l²/12 with opposite signs.
    const double fe[4] = {w * l / 2, w * l * l / 12, w * l / 2, -w * l * l / 12};
    for (int i = 0; i < 4; ++i) f[at[i]] += fe[i];
  }
  for (std::size_t i = 0; i < loads_at.size(); ++i) f[2 * node_of(loads_at[i])] += loads_kg[i];

  std::vector<bool> fixed(dofs, false);
  // Only the deflection is held at a pick. The rotation stays free, so the beam runs over the
  // support without being clamped.
  for (double p : picks) fixed[2 * node_of(p)] = true;
  std::vector<std::size_t> free;
  for (std::size_t d = 0; d < dofs; ++d) {
    if (!fixed[d]) free.push_back(d);
  }
  const std::size_t m = free.size();
  std::vector<std::vector<double>> a(m, std::vector<double>(m + 1));
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) a[i][j] = k[free[i]][free[j]];
    a[i][m] = f[free[i]];
  }
  // Rows are cleared above the pivot as well as below it, so the matrix ends up diagonal and each
  // unknown is a single division, with no back substitution.
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < m; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    std::swap(a[c], a[pivot]);
    for (std::size_t r = 0; r < m; ++r) {
      if (r == c) continue;
      const double q = a[r][c] / a[c][c];
      for (std::size_t j = c; j <= m; ++j) a[r][j] -= q * a[c][j];
    }
  }
  // Held deflections keep their initial 0, which the product below relies on.
  std::vector<double> u(dofs, 0.0);
  for (std::size_t i = 0; i < m; ++i) u[free[i]] = a[i][m] / a[i][i];

  std::vector<double> out;
  for (double p : picks) {
    const std::size_t d = 2 * node_of(p);
    double ku = 0.0;
    for (std::size_t j = 0; j < dofs; ++j) ku += k[d][j] * u[j];
    // The reaction is the load applied at the node minus what the bent beam passes on there,
    // positive upwards. A load right over a pick is in f and so is counted in full.
    out.push_back(f[d] - ku);
  }
  return out;
}

TEST(Truss, ContinuousBeamMatchesAnIndependentSolution) {
  // The fixed seed gives the same random sequence on each run, so a failing trial number can be
  // reproduced.
  std::mt19937 rng(37);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 200; ++trial) {
    const float span = 4.0f + 20.0f * unit(rng);
    const float w = 5.0f + 30.0f * unit(rng);
    const float cable = 1.0f + 1.5f * unit(rng);
    // The factor 13.99 is cut to 0 to 13, giving 3 to 16 picks. That is the range the continuous
    // beam handles without ignoring any.
    const std::size_t picks_n = 3 + static_cast<std::size_t>(unit(rng) * 13.99f);
    // Picks at least 0.2 m apart, possibly at either end, never beyond.
    std::vector<double> picks;
    while (picks.size() < picks_n) {
      // One trial in four starts with a pick at the very end of the truss, so that a beam without
      // a left overhang is covered too.
      const float at = trial % 4 == 0 && picks.empty() ? 0.0f : span * unit(rng);
      bool near = false;
      for (double p : picks) near = near || std::fabs(p - at) < 0.2;
      if (!near) picks.push_back(at);
    }
    std::vector<CuTrussPointLoad> loads;
    std::vector<double> at, kg;
    const std::size_t loads_n = static_cast<std::size_t>(unit(rng) * 12.0f);
    for (std::size_t i = 0; i < loads_n; ++i) {
      const CuTrussPointLoad l{span * unit(rng), 100.0f * unit(rng)};
      loads.push_back(l);
      at.push_back(l.position_m);
      // The product is formed in float before widening, as the solver does, so both sides start
      // from the same load.
      kg.push_back(static_cast<double>(l.weight_kg * cable));
    }
    std::vector<CuHoistPick> hoists;
    for (double p : picks) hoists.push_back({static_cast<float>(p), 5000.0f});

    const CuTrussLoadReport r = cu_rigging_solve_truss({span, w, cable, 0, 0}, loads, hoists);
    // The solver reports in ascending position, while the reference answers in the order it is
    // given, so the picks are sorted before the two are compared index by index.
    std::vector<double> sorted_picks = picks;
    std::sort(sorted_picks.begin(), sorted_picks.end());
    const std::vector<double> want = reference_reactions(span, w, at, kg, sorted_picks);
    ASSERT_EQ(r.reactions.size(), want.size());
    // The margin grows with the total because reactions are reported as floats: for 1000 kg it is
    // 0.0201 kg. The sum below gets four times as much, since it gathers the errors of up to
    // sixteen picks.
    const double tolerance = 2e-5 * r.total_weight_kg + 1e-4;
    double sum = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(r.reactions[i].position_m, static_cast<float>(sorted_picks[i]));
      EXPECT_NEAR(r.reactions[i].reaction_kg, want[i], tolerance)
          << "trial " << trial << " pick " << i;
      sum += r.reactions[i].reaction_kg;
    }
    // Equilibrium is checked separately: whatever the split between picks, together they must
    // carry the total weight.
    EXPECT_NEAR(sum, r.total_weight_kg, tolerance * 4) << "trial " << trial;
  }
}

// The zero weight and the empty reactions show that the report holds no result, so its states must
// not look like a pass.
TEST(Truss, FaultAnswerWarnsInsteadOfReportingSafe) {
  const CuTrussLoadReport r = cu_truss_fault_answer();
  EXPECT_EQ(r.udl_state, S::Warning);
  EXPECT_EQ(r.cpl_state, S::Warning);
  EXPECT_EQ(r.overall_state, S::Warning);
  EXPECT_TRUE(r.reactions.empty());
  EXPECT_EQ(r.total_weight_kg, 0.0f);
}

}  // namespace
}  // namespace vntcore::rigging_power
