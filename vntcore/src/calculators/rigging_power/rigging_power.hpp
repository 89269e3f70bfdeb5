// Rigging and power checks of the visualiser: electrical loads balanced over
// the three phases of a supply with the state of each phase's breaker, and a
// straight truss hung from hoists with its weights, centre of gravity and the
// reaction of every hoist.
//
// Pure functions. No number is an error: values that are not finite or lie
// out of range take the defaults and clamps documented at each field. Safety
// states are ordered by severity; a utilisation from 0.79999 on is a warning
// and one above 1.00001 is over the limit. A limit of 0, below 0 or NaN (a
// breaker rating, a truss limit, a hoist's working load limit) means "no
// limit set": the state it governs then reads Ok or Safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>


namespace vntcore::rigging_power {

// ------------------------------------------------------------ three-phase power

enum class CuElectricalPhase : std::uint32_t { L1, L2, L3 };

// The supply; Custom gives its line-to-neutral voltage, clamped to 12..1000 V
// (230 V when not finite).
struct CuVoltageSystem {
  struct Europe230V {};
  struct NorthAmerica120V {};
  struct Custom {
    float volts_ln;
  };
  std::variant<Europe230V, NorthAmerica120V, Custom> value;
};

enum class CuBreakerSafetyState : std::uint32_t { Ok, Warning, Tripped };

struct CuElectricalLoad {
  std::uint32_t id = 0;                           // the caller's key
  float watts = 0.0f;                             // real power; below 0 or not finite counts as 0
  float power_factor = 0.0f;                      // clamped to 0.1..1; 0.95 when not finite
  std::optional<CuElectricalPhase> pinned_phase;  // absent: the solver chooses
};

struct CuPhaseSummary {
  CuElectricalPhase phase = CuElectricalPhase::L1;
  std::uint32_t load_count = 0;
  float real_watts = 0.0f;
  float apparent_va = 0.0f;
  float reactive_var = 0.0f;
  float current_amps = 0.0f;
  float breaker_amps = 0.0f;
  float breaker_utilization = 0.0f;  // 0 when no breaker rating is set
  CuBreakerSafetyState breaker_state = CuBreakerSafetyState::Ok;
};

struct CuPhaseAssignment {
  std::uint32_t id = 0;
  CuElectricalPhase phase = CuElectricalPhase::L1;
};

struct CuThreePhaseReport {
  float voltage_ln = 0.0f;
  std::vector<CuPhaseSummary> phases;  // L1, L2, L3
  float total_real_watts = 0.0f;
  float total_apparent_va = 0.0f;
  float max_phase_amps = 0.0f;
  float neutral_amps = 0.0f;
  float imbalance_percent = 0.0f;
  CuBreakerSafetyState overall_breaker_state = CuBreakerSafetyState::Ok;
  std::vector<CuPhaseAssignment> assignments;  // one per load, in input order
};

// Unpinned loads placed largest first (by a full sort up to this many, by
// bands of apparent power beyond).
inline constexpr std::size_t kMaxSortedLoads = 256;

// Pinned loads go to their phase; the others are placed one by one, largest
// apparent power first, on the phase carrying the least apparent power.
CuThreePhaseReport cu_power_solve_three_phase_lpt(const std::vector<CuElectricalLoad>& loads,
                                                  const CuVoltageSystem& voltage,
                                                  float breaker_amps_per_phase);

// ------------------------------------------------------------ truss loads

enum class CuRiggingSafetyState : std::uint32_t { Safe, Warning, Overload, Uplift };

// Positions are metres from the left end of the truss, weights kilograms.
struct CuTrussSpec {
  float span_m = 0.0f;                // at least 0.01; 1 when not finite
  float self_weight_kg_per_m = 0.0f;  // at least 0
  float cable_factor = 0.0f;          // on fixture weights, clamped to 1..2.5
  float udl_limit_kg_per_m = 0.0f;
  float cpl_limit_kg = 0.0f;
};

struct CuTrussPointLoad {
  float position_m = 0.0f;  // clamped to the truss
  float weight_kg = 0.0f;   // at least 0
};

struct CuHoistPick {
  float position_m = 0.0f;  // clamped to the truss
  float wll_kg = 0.0f;      // working load limit, at least 0
};

struct CuHoistReaction {
  float position_m = 0.0f;
  float reaction_kg = 0.0f;  // negative: the hoist would have to push down
  float wll_kg = 0.0f;
  float utilization_ratio = 0.0f;
  CuRiggingSafetyState state = CuRiggingSafetyState::Safe;
};

struct CuTrussLoadReport {
  float truss_self_weight_kg = 0.0f;
  float fixtures_raw_weight_kg = 0.0f;
  float fixtures_with_cable_kg = 0.0f;
  float total_weight_kg = 0.0f;
  float center_of_gravity_m = 0.0f;
  float effective_udl_kg_per_m = 0.0f;
  float max_point_load_kg = 0.0f;
  CuRiggingSafetyState udl_state = CuRiggingSafetyState::Safe;
  CuRiggingSafetyState cpl_state = CuRiggingSafetyState::Safe;
  CuRiggingSafetyState overall_state = CuRiggingSafetyState::Safe;
  std::vector<CuHoistReaction> reactions;  // ascending position
};

// Hoists taken into account: the first this many of the list. When more are
// given the others get no reaction and the overall state is at least Warning.
inline constexpr std::size_t kMaxPicks = 16;

// The truss as a rigid body on one or two picks, as a continuous beam on
// three or more.
CuTrussLoadReport cu_rigging_solve_truss(const CuTrussSpec& spec,
                                         const std::vector<CuTrussPointLoad>& loads,
                                         const std::vector<CuHoistPick>& picks);

// The answers after a stopped fault: zeros and no lists, and every state
// Warning, so a failed check is never shown as a passed one.
CuThreePhaseReport cu_three_phase_fault_answer();
CuTrussLoadReport cu_truss_fault_answer();

}  // namespace vntcore::rigging_power
