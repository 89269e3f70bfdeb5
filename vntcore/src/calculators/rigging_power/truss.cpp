// Truss loads: weights, centre of gravity, and the hoist reactions of a rigid
// body on one or two picks or of a continuous beam on three or more.
#include <algorithm>
#include <array>
#include <cmath>

#include "rigging_power/rigging_power.hpp"

namespace vntcore::rigging_power {
namespace {

using Table = std::array<double, kMaxPicks>;

// A ratio that overflowed, or that comes from a figure that did, is never safe.
CuRiggingSafetyState ratio_state(float ratio) noexcept {
  // The isfinite test comes first because NaN fails both comparisons below it and would drop
  // through to Safe.
  if (!std::isfinite(ratio) || ratio > 1.00001f) return CuRiggingSafetyState::Overload;
  if (ratio >= 0.79999f) return CuRiggingSafetyState::Warning;
  return CuRiggingSafetyState::Safe;
}

// A value against a limit; a limit of 0, below 0 or NaN is no limit.
CuRiggingSafetyState limit_state(double value, float limit) noexcept {
  if (!(limit > 0.0f)) return CuRiggingSafetyState::Safe;
  // The quotient is taken in double and then narrowed, so the thresholds in ratio_state are
  // compared in float: 10 against 12.5 gives 0.8f, a Warning.
  return ratio_state(static_cast<float>(value / static_cast<double>(limit)));
}

float clamp_position(float p, float span) noexcept {
  // An infinite position goes to 0, not to the end of the truss, and NaN has to be caught first
  // because std::clamp would hand it back. On a 10 m span, 12 becomes 10 and -1 becomes 0.
  return std::isfinite(p) ? std::clamp(p, 0.0f, span) : 0.0f;
}

// Infinity becomes 0 like NaN, so an infinite weight can only arise later, when a finite one is
// multiplied by the cable factor.
float floor_zero(float x) noexcept { return std::isfinite(x) ? std::max(x, 0.0f) : 0.0f; }

// Holds the figures after cu_rigging_solve_truss has bounded them: span at least 0.01, w not
// negative, k from 1 to 2.5. The beam solver relies on these ranges and does not check them again.
struct Sanitised {
  float span;
  float w;  // self weight per metre
  float k;  // cable factor
};

// Reactions of the continuous beam over picks x[0..n) (n >= 3, ascending) by
// the three-moment equations, the picks as rigid supports.
void continuous_beam(const Sanitised& t, const std::vector<CuTrussPointLoad>& loads, const Table& x,
                     std::size_t n, Table& reaction) {
  const double w = t.w;
  const double span = t.span;
  Table h{}, rl{}, rr{}, a{}, b{}, m{};
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The floor keeps coincident picks from giving a zero-length span, which is a divisor further
    // down.
    h[i] = std::max(x[i + 1] - x[i], 1e-4);
    rl[i] = rr[i] = 0.5 * w * h[i];
    // These are the load terms of the three-moment equations, w·h³/4 for an even load: 312.5 for
    // 10 kg/m over 5 m.
    a[i] = b[i] = 0.25 * w * h[i] * h[i] * h[i];
  }
  double end_left = 0.0;
  double end_right = 0.0;
  const double left = x[0];
  if (left > 1e-6) {
    end_left = w * left;
    // An overhang acts as a cantilever, so its moment at the end pick is known beforehand and
    // negative. It enters the system as a boundary value, not as an unknown.
    m[0] = -0.5 * w * left * left;
  }
  const double right = std::max(span - x[n - 1], 0.0);
  if (right > 1e-6) {
    end_right = w * right;
    m[n - 1] = -0.5 * w * right * right;
  }
  for (const CuTrussPointLoad& load : loads) {
    const double p = static_cast<double>(floor_zero(load.weight_kg) * t.k);
    if (!(p > 0.0)) continue;
    const double q = clamp_position(load.position_m, t.span);
    if (q < x[0]) {
      end_left += p;
      m[0] -= (x[0] - q) * p;
    } else if (q > x[n - 1]) {
      end_right += p;
      m[n - 1] -= (q - x[n - 1]) * p;
    } else {
      // The search stops at the last span, n - 2. A load exactly on an inner pick stays in the
      // span to its left, where ap equals hj and the pick takes the whole load through rr.
      std::size_t j = 0;
      while (j + 2 < n && x[j + 1] < q) ++j;
      const double hj = h[j];
      const double ap = std::clamp(q - x[j], 0.0, hj);
      const double bp = hj - ap;
      rl[j] += p * bp / hj;
      rr[j] += p * ap / hj;
      // The term for the left support uses the distance to the right one and the reverse, so a and
      // b differ unless the load is at midspan.
      a[j] += p * bp * (hj * hj - bp * bp) / hj;
      b[j] += p * ap * (hj * hj - ap * ap) / hj;
    }
  }

  // Inner moments M(1)..M(n-2): a tridiagonal system, solved by forward
  // elimination and back substitution.
  Table diag{}, upper{}, rhs{};
  for (std::size_t j = 1; j + 1 < n; ++j) {
    diag[j] = 2.0 * (h[j - 1] + h[j]);
    upper[j] = h[j];
    // The pick between two spans takes the right-hand term of the span before it and the left-hand
    // term of the span after it. With three picks, j = 1 is both first and last row, so both end
    // moments are moved to this side.
    rhs[j] = -(b[j - 1] + a[j]);
    if (j == 1) rhs[j] -= h[0] * m[0];
    if (j + 2 == n) rhs[j] -= h[j] * m[n - 1];
  }
  for (std::size_t j = 2; j + 1 < n; ++j) {
    // No pivoting is needed: each diagonal is twice the sum of its two neighbours, and these are
    // positive because h has a floor.
    const double f = h[j - 1] / diag[j - 1];
    diag[j] -= f * upper[j - 1];
    rhs[j] -= f * rhs[j - 1];
  }
  // j is unsigned, so the loop has to end at 1; counting down past 0 would wrap.
  for (std::size_t j = n - 2; j >= 1; --j) {
    const double next = j + 2 < n ? m[j + 1] : 0.0;
    m[j] = (rhs[j] - (j + 2 < n ? upper[j] * next : 0.0)) / diag[j];
  }

  Table d{};
  // The slope of the moment along a span shifts load between its two picks. It is added at one and
  // subtracted at the other, so it cancels in the sum of the reactions. For 100 kg on picks at 0,
  // 5 and 10, m[1] is -31.25 and d[0] is -6.25, which gives 25 - 6.25 = 18.75 at the first pick.
  for (std::size_t i = 0; i + 1 < n; ++i) d[i] = (m[i + 1] - m[i]) / h[i];
  reaction[0] = end_left + rl[0] + d[0];
  for (std::size_t i = 1; i + 1 < n; ++i) reaction[i] = rr[i - 1] - d[i - 1] + rl[i] + d[i];
  reaction[n - 1] = rr[n - 2] - d[n - 2] + end_right;
}

}  // namespace

// Gives a report without computed figures whose states are raised to Warning, so that it cannot be
// read as a passed check.
CuTrussLoadReport cu_truss_fault_answer() {
  CuTrussLoadReport r;
  r.udl_state = CuRiggingSafetyState::Warning;
  r.cpl_state = CuRiggingSafetyState::Warning;
  r.overall_state = CuRiggingSafetyState::Warning;
  return r;
}

// Bounds the input, sums weights and moments about the left end, checks the truss limits, then
// sorts the picks and finds their reactions by a method chosen by their number. Without picks the
// reactions stay empty and the truss limits alone set the overall state.
CuTrussLoadReport cu_rigging_solve_truss(const CuTrussSpec& spec,
                                         const std::vector<CuTrussPointLoad>& loads,
                                         const std::vector<CuHoistPick>& picks) {
  Sanitised t{};
  // The lower bound matters because the span is a divisor: 0 and -4 both become 0.01 m, while NaN
  // or infinity becomes 1 m.
  t.span = std::isfinite(spec.span_m) ? std::max(spec.span_m, 0.01f) : 1.0f;
  t.w = floor_zero(spec.self_weight_kg_per_m);
  t.k = std::isfinite(spec.cable_factor) ? std::clamp(spec.cable_factor, 1.0f, 2.5f) : 1.0f;

  CuTrussLoadReport report;
  const double self = static_cast<double>(t.span) * t.w;
  double raw = 0.0;
  double moment = 0.5 * t.span * self;
  float heaviest = 0.0f;
  for (const CuTrussPointLoad& load : loads) {
    const float m = floor_zero(load.weight_kg);
    const float p = clamp_position(load.position_m, t.span);
    const float with_cable = m * t.k;
    raw += m;
    heaviest = std::max(heaviest, with_cable);
    moment += static_cast<double>(with_cable) * p;
  }
  const double fixtures = t.k * raw;
  const double total = self + fixtures;
  const double cog = total > 1e-5 ? moment / total : 0.5 * t.span;
  const double udl = total / t.span;
  report.truss_self_weight_kg = static_cast<float>(self);
  report.fixtures_raw_weight_kg = static_cast<float>(raw);
  report.fixtures_with_cable_kg = static_cast<float>(fixtures);
  report.total_weight_kg = static_cast<float>(total);
  report.center_of_gravity_m = static_cast<float>(cog);
  report.effective_udl_kg_per_m = static_cast<float>(udl);
  report.max_point_load_kg = heaviest;
  report.udl_state = limit_state(udl, spec.udl_limit_kg_per_m);
  report.cpl_state = limit_state(heaviest, spec.cpl_limit_kg);
  // std::max compares the enumerators by value, so the worst state wins only while they are
  // declared in order of severity.
  report.overall_state = std::max(report.udl_state, report.cpl_state);

  // The first picks, sorted by position; equal positions keep their order.
  const std::size_t n = std::min(picks.size(), kMaxPicks);
  std::array<CuHoistPick, kMaxPicks> used{};
  for (std::size_t i = 0; i < n; ++i) {
    // Positions are clamped before they are compared, so picks at -1 and 0 count as equal and stay
    // in input order.
    const CuHoistPick pick{clamp_position(picks[i].position_m, t.span),
                           floor_zero(picks[i].wll_kg)};
    std::size_t at = i;
    while (at > 0 && used[at - 1].position_m > pick.position_m) {
      used[at] = used[at - 1];
      --at;
    }
    used[at] = pick;
  }
  Table x{}, reaction{};
  for (std::size_t i = 0; i < n; ++i) x[i] = used[i].position_m;

  if (n == 1) {
    reaction[0] = total;
  } else if (n == 2) {
    const double d = x[1] - x[0];
    // Picks at one point leave no lever arm to divide by, so each takes half.
    if (std::fabs(d) < 1e-6) {
      reaction[0] = reaction[1] = total / 2.0;
    } else {
      // Moments about the first pick give the second reaction. With 100 kg centred at 5 m and
      // picks at 0 and 2, it is 5 · 100 / 2 = 250, which leaves -150 on the first.
      reaction[1] = (cog - x[0]) * total / d;
      reaction[0] = total - reaction[1];
    }
  } else if (n >= 3) {
    continuous_beam(t, loads, x, n, reaction);
  }

  report.reactions.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    CuHoistReaction r;
    r.position_m = used[i].position_m;
    r.wll_kg = used[i].wll_kg;
    r.reaction_kg = static_cast<float>(reaction[i]);
    const bool limited = r.wll_kg > 1e-5f;
    r.utilization_ratio = limited ? r.reaction_kg / r.wll_kg : 0.0f;
    if (!std::isfinite(r.reaction_kg)) {
      r.state = CuRiggingSafetyState::Overload;  // overflowed, either way: no limit makes it safe
    } else if (r.reaction_kg < -0.001f) {
      r.state = CuRiggingSafetyState::Uplift;
    } else {
      r.state = limited ? ratio_state(r.utilization_ratio) : CuRiggingSafetyState::Safe;
    }
    // A single hoist off the centre of gravity lets the truss tilt.
    if (n == 1 && r.state == CuRiggingSafetyState::Safe && std::fabs(cog - x[0]) > 0.02 * t.span) {
      // The tolerance is 2% of the span, 0.2 m on a 10 m truss. Only a Safe pick is changed, so an
      // Overload is not lowered to a Warning.
      r.state = CuRiggingSafetyState::Warning;
    }
    report.overall_state = std::max(report.overall_state, r.state);
    report.reactions.push_back(r);
  }
  // Ignored picks make the reactions those of another structure.
  if (picks.size() > kMaxPicks)
    report.overall_state = std::max(report.overall_state, CuRiggingSafetyState::Warning);
  return report;
}

}  // namespace vntcore::rigging_power
