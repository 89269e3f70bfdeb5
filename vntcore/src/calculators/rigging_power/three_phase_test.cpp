/*
 * Checks the three-phase solver through its public function: supply voltage, placement of loads,
 * power figures, breaker states, neutral current and imbalance. Small builders make loads and
 * supplies. Tests that examine one phase's figures often pin a load there, so its watts translate
 * directly into that phase's current, while the placement tests leave loads unpinned and read the
 * phase from the assignments. Those follow the input order, so an index in the list given is also
 * the index in the result. The later tests cover overflow, the switch from sorting to bands, and
 * the fault answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "rigging_power/rigging_power.hpp"

namespace vntcore::rigging_power {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
using P = CuElectricalPhase;

const CuVoltageSystem kEurope{CuVoltageSystem::Europe230V{}};

CuVoltageSystem custom(float v) { return {CuVoltageSystem::Custom{v}}; }

// The default power factor of 1 makes apparent power equal to watts, so placements can be followed
// from the watts alone.
CuElectricalLoad load(std::uint32_t id, float watts, float pf = 1.0f,
                      std::optional<P> pin = std::nullopt) {
  return {id, watts, pf, pin};
}

TEST(ThreePhase, NoLoadsAndTheSupplyVoltage) {
  struct Case {
    CuVoltageSystem supply;
    float volts;
  };
  // Finite custom values are clamped at both ends, 5 to 12 V and 2000 to 1000 V, but negative
  // infinity takes the 230 V default, not the lower clamp.
  const Case cases[] = {{kEurope, 230},       {{CuVoltageSystem::NorthAmerica120V{}}, 120},
                        {custom(5), 12},      {custom(kNaN), 230},
                        {custom(-kInf), 230}, {custom(2000), 1000},
                        {custom(400), 400}};
  for (const Case& c : cases) {
    const CuThreePhaseReport r = cu_power_solve_three_phase_lpt({}, c.supply, 16.0f);
    EXPECT_EQ(r.voltage_ln, c.volts);
    // Three summaries are expected even without loads. The assertion stops the test before the
    // loop would index a shorter list.
    ASSERT_EQ(r.phases.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(r.phases[i].phase, static_cast<P>(i));
      EXPECT_EQ(r.phases[i].load_count, 0u);
      EXPECT_EQ(r.phases[i].apparent_va, 0.0f);
      EXPECT_EQ(r.phases[i].breaker_state, CuBreakerSafetyState::Ok);
      EXPECT_EQ(r.phases[i].breaker_amps, 16.0f);
    }
    EXPECT_EQ(r.neutral_amps, 0.0f);
    EXPECT_EQ(r.imbalance_percent, 0.0f);
    EXPECT_EQ(r.overall_breaker_state, CuBreakerSafetyState::Ok);
    EXPECT_TRUE(r.assignments.empty());
  }
}

TEST(ThreePhase, LargestFirstWithIdTiesAndInputOrderAssignments) {
  const auto r =
      cu_power_solve_three_phase_lpt({load(3, 1000), load(1, 1000), load(2, 1000)}, kEurope, 16);
  ASSERT_EQ(r.assignments.size(), 3u);
  EXPECT_EQ(r.assignments[0].id, 3u);
  // Equal loads are placed by ascending id, so id 1 goes to L1, 2 to L2 and 3 to L3, while the
  // list stays in the input order 3, 1, 2.
  EXPECT_EQ(r.assignments[0].phase, P::L3);
  EXPECT_EQ(r.assignments[1].id, 1u);
  EXPECT_EQ(r.assignments[1].phase, P::L1);
  EXPECT_EQ(r.assignments[2].phase, P::L2);

  // 5000 goes first to L1, then 3000 and 2500 to L2 and L3, 2000 joins 2500.
  const auto lpt = cu_power_solve_three_phase_lpt(
      {load(1, 2000), load(2, 3000), load(3, 5000), load(4, 2500)}, kEurope, 0);
  EXPECT_EQ(lpt.assignments[0].phase, P::L3);
  EXPECT_EQ(lpt.assignments[1].phase, P::L2);
  EXPECT_EQ(lpt.assignments[2].phase, P::L1);
  EXPECT_EQ(lpt.assignments[3].phase, P::L3);
  // When the 2000 W load is placed the phases carry 5000, 3000 and 2500 VA, so it joins L3 and
  // brings it to 4500.
  EXPECT_EQ(lpt.phases[2].load_count, 2u);
  EXPECT_EQ(lpt.phases[2].real_watts, 4500.0f);

  // A pinned load counts before any unpinned one is placed, wherever it is listed.
  const auto pinned =
      cu_power_solve_three_phase_lpt({load(1, 1000), load(2, 500, 1, P::L1)}, kEurope, 16);
  // L1 already carries 500 VA, and the tie between the empty L2 and L3 goes to the lower phase.
  // Had the pin been added later, load 1 would sit on L1.
  EXPECT_EQ(pinned.assignments[0].phase, P::L2);
  EXPECT_EQ(pinned.assignments[1].phase, P::L1);
}

TEST(ThreePhase, LoadPowersAndTheirDefaults) {
  // 1150 W at 0.5 is 2300 VA, which is 10 A at 230 V. The reactive part is 1150 times the square
  // root of 3, about 1992 var.
  const auto r = cu_power_solve_three_phase_lpt({load(7, 1150, 0.5f)}, kEurope, 16);
  EXPECT_FLOAT_EQ(r.phases[0].apparent_va, 2300.0f);
  EXPECT_NEAR(r.phases[0].reactive_var, 1150.0 * std::sqrt(3.0), 0.01);
  EXPECT_FLOAT_EQ(r.phases[0].current_amps, 10.0f);
  EXPECT_FLOAT_EQ(r.total_real_watts, 1150.0f);
  EXPECT_FLOAT_EQ(r.total_apparent_va, 2300.0f);

  struct Case {
    float watts, pf, va;
  };
  // Factors of 0 and -2 are raised to 0.1, giving 1000 VA, and 3 is cut to 1. NaN reads 0.95, so
  // 95 W gives 100 VA. Infinite watts count as 0, not as an overflow.
  const Case cases[] = {{100, 0, 1000}, {100, -2, 1000}, {100, 3, 100},  {95, kNaN, 100},
                        {-5, 1, 0},     {kNaN, 1, 0},    {kInf, 0.5f, 0}};
  for (const Case& c : cases) {
    const auto one = cu_power_solve_three_phase_lpt({load(1, c.watts, c.pf)}, kEurope, 16);
    EXPECT_FLOAT_EQ(one.phases[0].apparent_va, c.va) << c.watts << " W at " << c.pf;
    // A load whose power reads as 0 is still placed and counted.
    EXPECT_EQ(one.phases[0].load_count, 1u);
  }
}

TEST(ThreePhase, BreakerThresholds) {
  struct Case {
    float watts;  // one load on L1 at 230 V, 16 A breaker
    CuBreakerSafetyState state;
  };
  // The utilisations are 0.79375, 0.8, 1.0 and 1.00625: a breaker loaded exactly to its rating
  // warns but does not trip.
  const Case cases[] = {{12.7f * 230, CuBreakerSafetyState::Ok},
                        {12.8f * 230, CuBreakerSafetyState::Warning},
                        {16.0f * 230, CuBreakerSafetyState::Warning},
                        {16.1f * 230, CuBreakerSafetyState::Tripped}};
  for (const Case& c : cases) {
    const auto r = cu_power_solve_three_phase_lpt({load(1, c.watts, 1, P::L1)}, kEurope, 16);
    EXPECT_EQ(r.phases[0].breaker_state, c.state) << c.watts;
    EXPECT_EQ(r.overall_breaker_state, c.state);
    // The states are kept per phase, so trouble on L1 leaves L2 at Ok while the overall state
    // takes the worst.
    EXPECT_EQ(r.phases[1].breaker_state, CuBreakerSafetyState::Ok);
  }
  // Utilisation at 100 V with a 100 A breaker is watts / 10000.
  const std::pair<float, CuBreakerSafetyState> ratios[] = {
      {0.7999f, CuBreakerSafetyState::Ok},       {0.79999f, CuBreakerSafetyState::Warning},
      {0.8f, CuBreakerSafetyState::Warning},     {1.0f, CuBreakerSafetyState::Warning},
      {1.00001f, CuBreakerSafetyState::Warning}, {1.00002f, CuBreakerSafetyState::Tripped}};
  for (const auto& [ratio, state] : ratios) {
    const auto r =
        cu_power_solve_three_phase_lpt({load(1, ratio * 10000, 1, P::L2)}, custom(100), 100);
    EXPECT_EQ(r.phases[1].breaker_state, state) << ratio;
  }
  // No rating: every state Ok, every utilisation 0.
  for (float none : {0.0f, -16.0f, kNaN, kInf}) {
    // 9000 W on one phase is about 39 A, enough to trip a 16 A breaker, so Ok here comes from the
    // absent rating. An infinite rating is treated as absent too.
    const auto r = cu_power_solve_three_phase_lpt({load(1, 9000, 1, P::L1)}, kEurope, none);
    EXPECT_EQ(r.phases[0].breaker_utilization, 0.0f);
    EXPECT_EQ(r.phases[0].breaker_state, CuBreakerSafetyState::Ok);
    EXPECT_EQ(r.phases[0].breaker_amps, 0.0f);
  }
}

TEST(ThreePhase, NeutralAndImbalance) {
  struct Case {
    float amps[3];
    double neutral, imbalance;
  };
  // One loaded phase gives the spread 10 over the mean 10 / 3, or 300 percent. For 16, 12 and 0 A
  // the neutral is sqrt(208), about 14.4 A, and the imbalance about 171 percent.
  const Case cases[] = {
      {{10, 0, 0}, 10, 300},
      {{10, 10, 10}, 0, 0},
      {{10, 20, 30}, std::sqrt(300.0), 100},
      {{16, 12, 0}, std::sqrt(256.0 + 144.0 - 192.0), 16.0 / (28.0 / 3.0) * 100},
  };
  for (const Case& c : cases) {
    std::vector<CuElectricalLoad> loads;
    for (std::uint32_t i = 0; i < 3; ++i) {
      // Pinning puts each current on its intended phase; without it the solver would order the
      // loads by size and, for 10, 20 and 30 A, swap L1 and L3.
      if (c.amps[i] > 0) loads.push_back(load(i, c.amps[i] * 230, 1, static_cast<P>(i)));
    }
    const auto r = cu_power_solve_three_phase_lpt(loads, kEurope, 32);
    EXPECT_NEAR(r.neutral_amps, c.neutral, 1e-4);
    EXPECT_NEAR(r.imbalance_percent, c.imbalance, 1e-3);
    EXPECT_FLOAT_EQ(r.max_phase_amps, std::max({c.amps[0], c.amps[1], c.amps[2]}));
  }
}

TEST(ThreePhase, OverflowedCurrentsAreTheWorstState) {
  using B = CuBreakerSafetyState;
  // 3e38 W at power factor 0.5 overflows the apparent power to infinity.
  struct Case {
    const char* what;
    float breaker;
  };
  const Case cases[] = {{"no breaker", 0}, {"16 A breaker", 16}, {"NaN breaker", kNaN}};
  for (const Case& c : cases) {
    const auto r = cu_power_solve_three_phase_lpt(
        {load(1, 3e38f, 0.5f, P::L1), load(2, 1000, 1, P::L2)}, kEurope, c.breaker);
    ASSERT_EQ(r.phases.size(), 3u);
    EXPECT_TRUE(std::isinf(r.phases[0].current_amps)) << c.what;  // the figure stays
    // Overflow counts as Tripped in all three rows, including those without a usable rating.
    EXPECT_EQ(r.phases[0].breaker_state, B::Tripped) << c.what;
    // With one infinite phase the spread and the mean are both infinite, and their quotient is
    // NaN.
    EXPECT_TRUE(std::isnan(r.imbalance_percent)) << c.what;
    EXPECT_EQ(r.overall_breaker_state, B::Tripped) << c.what;
  }
  // A finite but huge load on an unrated supply is still just unrated.
  const auto big = cu_power_solve_three_phase_lpt({load(1, 3e38f)}, kEurope, 0);
  // 3e38 VA over 230 V is about 1.3e36 A, which a float still holds, so no overflow rule applies.
  EXPECT_TRUE(std::isfinite(big.phases[0].current_amps));
  EXPECT_EQ(big.overall_breaker_state, B::Ok);
}

// 'extra' small loads after the given ones; pinned loads do not count
// towards the sorted placement.
std::vector<CuElectricalLoad> with_small_loads(std::vector<CuElectricalLoad> loads,
                                               std::size_t extra) {
  // The small loads follow the given ones, whose indices therefore stay 0, 1 and so on, and their
  // ids from 1000 up stay clear of the ids used in these tests.
  for (std::size_t i = 0; i < extra; ++i)
    loads.push_back(load(1000 + static_cast<std::uint32_t>(i), 10));
  return loads;
}

TEST(ThreePhase, BeyondTheSortTableLoadsArePlacedByBands) {
  // 256 unpinned loads (and a pinned one) are sorted: 450 VA goes first.
  const auto sorted = cu_power_solve_three_phase_lpt(
      with_small_loads({load(1, 300), load(2, 450), load(3, 5, 1, P::L3)}, 254), kEurope, 16);
  // Two given loads and 254 small ones make exactly 256 unpinned, the last count that is sorted.
  // The pinned 5 VA sits on L3, so after 450 VA on L1 the 300 VA goes to the empty L2.
  EXPECT_EQ(sorted.assignments[1].phase, P::L1);
  EXPECT_EQ(sorted.assignments[0].phase, P::L2);

  // 257: both lie in the band above 200 up to 500 and keep their input order.
  const auto banded = cu_power_solve_three_phase_lpt(
      with_small_loads({load(1, 300), load(2, 450)}, 255), kEurope, 16);
  ASSERT_EQ(banded.assignments.size(), 257u);
  // One more load switches to bands: 300 VA now comes before 450 VA, the reverse of the sorted
  // result.
  EXPECT_EQ(banded.assignments[0].phase, P::L1);
  EXPECT_EQ(banded.assignments[1].phase, P::L2);
  // The bands are walked in separate passes, so the sum shows that no load is skipped or placed
  // twice.
  EXPECT_EQ(banded.phases[0].load_count + banded.phases[1].load_count + banded.phases[2].load_count,
            257u);
  for (std::size_t i = 0; i < banded.assignments.size(); ++i) {
    EXPECT_EQ(banded.assignments[i].id, i < 2 ? i + 1 : 1000 + (i - 2));
  }

  // A band includes its upper bound: 10000 VA is placed after 10001 VA.
  const auto bounds = cu_power_solve_three_phase_lpt(
      with_small_loads({load(1, 10000), load(2, 10001)}, 255), kEurope, 16);
  // 10001 VA lies above the first floor of 10000 and is placed in the first pass. 10000 VA waits
  // for the second pass although it is listed earlier.
  EXPECT_EQ(bounds.assignments[1].phase, P::L1);
  EXPECT_EQ(bounds.assignments[0].phase, P::L2);

  // The small loads of 10 VA then fill the lightest phase in input order.
  EXPECT_FLOAT_EQ(banded.total_apparent_va, 750.0f + 2550.0f);
}

TEST(ThreePhase, FaultAnswerWarnsInsteadOfReportingOk) {
  const CuThreePhaseReport r = cu_three_phase_fault_answer();
  EXPECT_EQ(r.overall_breaker_state, CuBreakerSafetyState::Warning);
  // The lists are empty here, unlike in a solved report without loads, which still has three
  // phases. Code that reads phases by index must check the size first.
  EXPECT_TRUE(r.phases.empty());
  EXPECT_TRUE(r.assignments.empty());
  EXPECT_EQ(r.voltage_ln, 0.0f);
  EXPECT_EQ(r.total_apparent_va, 0.0f);
}

}  // namespace
}  // namespace vntcore::rigging_power
