// Three-phase power balancing by the LPT rule.
#include <algorithm>
#include <array>
#include <cmath>

#include "rigging_power/rigging_power.hpp"

namespace vntcore::rigging_power {
namespace {

// A load's real, apparent and reactive power, the same wherever it is used.
struct Power {
  float w;
  float s;
  float q;
};

// Recomputed from the load on each use instead of being stored. Equal input gives equal floats, so
// sorting, band tests and sums agree. For 1150 W at 0.5, s is 2300 and q is sqrt(2300^2 - 1150^2),
// about 1992.
Power power_of(const CuElectricalLoad& load) noexcept {
  // The finite test has to come first: std::max(NaN, 0.0f) returns its first argument and would
  // let the NaN through.
  const float w = std::isfinite(load.watts) ? std::max(load.watts, 0.0f) : 0.0f;
  // The lower clamp keeps the division away from zero and limits s to ten times w.
  const float pf =
      std::isfinite(load.power_factor) ? std::clamp(load.power_factor, 0.1f, 1.0f) : 0.95f;
  const float s = w / pf;
  const float d = s * s - w * w;
  return {w, s, d > 0.0f ? std::sqrt(d) : 0.0f};  // also 0 for inf - inf
}

// Running sums in double, so that many small loads are not rounded away beside a large one.
struct Phase {
  double w = 0.0;
  double s = 0.0;
  double q = 0.0;
  std::uint32_t count = 0;
};

// Holds references to the input and to the report's list, so both must outlive it, and assignments
// must already have one entry per load because add writes by index.
struct Solver {
  const std::vector<CuElectricalLoad>& loads;
  std::array<Phase, 3> phases{};
  std::vector<CuPhaseAssignment>& assignments;

  void add(std::size_t at, std::size_t phase) {
    const Power p = power_of(loads[at]);
    Phase& ph = phases[phase];
    ph.w += p.w;
    ph.s += p.s;
    ph.q += p.q;
    ph.count += 1;
    // Indexed by input position, so the list keeps the input order however the loads are placed.
    // The cast relies on L1, L2, L3 being 0, 1, 2.
    assignments[at] = {loads[at].id, static_cast<CuElectricalPhase>(phase)};
  }

  // The phase with the least apparent power; the lower phase on a tie.
  std::size_t lightest() const noexcept {
    std::size_t best = 0;
    for (std::size_t i = 1; i < 3; ++i) {
      if (phases[i].s < phases[best].s) best = i;
    }
    return best;
  }
};

// A current or utilisation that overflowed is the worst state, rated or not.
CuBreakerSafetyState breaker_state(float amps, float utilization, bool rated) noexcept {
  // Overflow is tested before the rating; in the other order an infinite current on an unrated
  // supply would read Ok.
  if (!std::isfinite(amps) || !std::isfinite(utilization)) return CuBreakerSafetyState::Tripped;
  if (!rated) return CuBreakerSafetyState::Ok;
  if (utilization > 1.00001f) return CuBreakerSafetyState::Tripped;
  if (utilization >= 0.79999f) return CuBreakerSafetyState::Warning;
  return CuBreakerSafetyState::Ok;
}

// Bands of apparent power for the placement of many loads, largest first:
// each holds the values above its lower bound up to its upper bound.
constexpr std::array<float, 8> kBandFloors{10000.0f, 4000.0f, 2000.0f, 1000.0f,
                                           500.0f,   200.0f,  50.0f,   -1.0f};

}  // namespace

CuThreePhaseReport cu_three_phase_fault_answer() {
  CuThreePhaseReport r;
  r.overall_breaker_state = CuBreakerSafetyState::Warning;
  return r;
}

CuThreePhaseReport cu_power_solve_three_phase_lpt(const std::vector<CuElectricalLoad>& loads,
                                                  const CuVoltageSystem& voltage,
                                                  float breaker_amps_per_phase) {
  float volts = 230.0f;
  if (std::holds_alternative<CuVoltageSystem::NorthAmerica120V>(voltage.value)) {
    volts = 120.0f;
  } else if (const auto* custom = std::get_if<CuVoltageSystem::Custom>(&voltage.value)) {
    volts = std::isfinite(custom->volts_ln) ? std::clamp(custom->volts_ln, 12.0f, 1000.0f) : 230.0f;
  }
  // A NaN, infinite or negative rating becomes 0, which means unrated below.
  const float breaker =
      std::isfinite(breaker_amps_per_phase) ? std::max(breaker_amps_per_phase, 0.0f) : 0.0f;

  CuThreePhaseReport report;
  report.assignments.resize(loads.size());
  Solver solver{loads, {}, report.assignments};

  // Left uninitialised: the sort path reads just the entries written in the loop below. unpinned
  // keeps counting past the table's end, and that count selects the placement method.
  std::array<std::uint32_t, kMaxSortedLoads> table;
  std::size_t unpinned = 0;
  for (std::size_t i = 0; i < loads.size(); ++i) {
    if (loads[i].pinned_phase) {
      // Pinned loads are all added in this pass, before the first call of lightest(), so their
      // power counts wherever they stand in the list.
      solver.add(i, static_cast<std::size_t>(*loads[i].pinned_phase));
    } else {
      if (unpinned < table.size()) table[unpinned] = static_cast<std::uint32_t>(i);
      ++unpinned;
    }
  }

  if (unpinned <= table.size()) {
    const auto first = table.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(unpinned);
    // Ties on apparent power go to the lower id, so the input order matters only for loads equal
    // in both. s can be infinite but not NaN, which keeps the ordering valid for std::sort.
    std::sort(first, last, [&](std::uint32_t a, std::uint32_t b) {
      const float sa = power_of(loads[a]).s;
      const float sb = power_of(loads[b]).s;
      if (sa != sb) return sa > sb;
      return loads[a].id < loads[b].id;
    });
    for (auto it = first; it != last; ++it) solver.add(*it, solver.lightest());
  } else {
    // One pass over the loads per band, with no extra memory. Within a band loads keep their input
    // order, so largest first holds only between bands.
    for (std::size_t band = 0; band < kBandFloors.size(); ++band) {
      const float floor = kBandFloors[band];
      for (std::size_t i = 0; i < loads.size(); ++i) {
        if (loads[i].pinned_phase) continue;
        const float s = power_of(loads[i]).s;
        // Strict, so 10000 VA misses the first band and falls into the one above 4000. The last
        // floor of -1 catches loads of 0 VA, so each unpinned load is placed exactly once.
        if (!(s > floor)) continue;
        if (band > 0 && s > kBandFloors[band - 1]) continue;
        solver.add(i, solver.lightest());
      }
    }
  }

  const bool rated = breaker > 1e-5f;
  std::array<double, 3> amps{};
  report.phases.resize(3);
  for (std::size_t i = 0; i < 3; ++i) {
    const Phase& ph = solver.phases[i];
    amps[i] = ph.s / static_cast<double>(volts);
    CuPhaseSummary& out = report.phases[i];
    out.phase = static_cast<CuElectricalPhase>(i);
    out.load_count = ph.count;
    out.real_watts = static_cast<float>(ph.w);
    out.apparent_va = static_cast<float>(ph.s);
    out.reactive_var = static_cast<float>(ph.q);
    out.current_amps = static_cast<float>(amps[i]);
    out.breaker_amps = breaker;
    out.breaker_utilization =
        rated ? static_cast<float>(amps[i] / static_cast<double>(breaker)) : 0.0f;
    out.breaker_state = breaker_state(out.current_amps, out.breaker_utilization, rated);
    // std::max picks the worst state because the enumerators ascend in severity.
    report.overall_breaker_state = std::max(report.overall_breaker_state, out.breaker_state);
  }

  const auto& p = solver.phases;
  report.voltage_ln = volts;
  report.total_real_watts = static_cast<float>(p[0].w + p[1].w + p[2].w);
  report.total_apparent_va = static_cast<float>(p[0].s + p[1].s + p[2].s);
  const double hi = std::max({amps[0], amps[1], amps[2]});
  const double lo = std::min({amps[0], amps[1], amps[2]});
  report.max_phase_amps = static_cast<float>(hi);
  // Squared length of the sum of three currents taken as 120 degrees apart: 10, 20 and 30 A give
  // 1400 - 1100 = 300, so about 17.3 A. Rounding below zero, or NaN from infinite currents, reads
  // as 0.
  const double n2 = amps[0] * amps[0] + amps[1] * amps[1] + amps[2] * amps[2] - amps[0] * amps[1] -
                    amps[1] * amps[2] - amps[0] * amps[2];
  report.neutral_amps = n2 > 0.0 ? static_cast<float>(std::sqrt(n2)) : 0.0f;
  const double mean = (amps[0] + amps[1] + amps[2]) / 3.0;
  // Spread over mean: 10, 20 and 30 A give 20 / 20, or 100 percent. The guard avoids 0 / 0 on an
  // unloaded supply.
  report.imbalance_percent = mean > 1e-6 ? static_cast<float>((hi - lo) / mean * 100.0) : 0.0f;
  if (!std::isfinite(report.imbalance_percent))
    report.overall_breaker_state = CuBreakerSafetyState::Tripped;
  return report;
}

}  // namespace vntcore::rigging_power
