// Test helper: a rig of fixtures with mode-dependent channels (conditional
// plans with branches, a crossfade link, claims that conflict, master-scaled,
// direct and capture controls, a 16-bit control) and a shared plan window per
// universe, with frames that feed the plans through their raw and
// plan-driven channel values; for the fuzz target, the benchmark and the
// allocation test.
#pragma once

#include <cstdint>
#include <vector>

#include "compo/testing/compo_frame_testing.hpp"

namespace vntcore::compo::testing {

// The plan of one mode fixture: channel 0 selects RGB (0..85), white
// (86..170) or a crossfade between them along channel 8 (171..255).
inline PlanSpec mode_fixture_plan() {
  using Ch = PlanSpec::ControlChannel;
  auto ctl = [](std::uint32_t branch, std::vector<Ch> channels, std::uint32_t flags,
                std::int32_t dflt = -1) {
    PlanSpec::Control c;
    c.branch = branch;
    c.flags = flags;
    c.default_value = dflt;
    c.channels = std::move(channels);
    c.condition = {{}};
    return c;
  };
  PlanSpec p;
  p.footprint = 9;
  p.owned = {1, 2, 3, 4, 5, 6, 7};
  p.pass = {0, 8};
  p.branches = {{{{{0, 0, 85}}, {{0, 171, 255}, {1, 0, 255}}}, {1}},
                {{{{0, 86, 170}}, {{0, 171, 255}}}, {2}},
                {{{{0, 171, 255}}}, {3}}};
  PlanSpec::Control mode = ctl(0, {{0, kNone, {}}}, kPlanControlNeverEnabled);
  mode.ranges = {{0, 85}, {86, 170}, {171, 255}};
  PlanSpec::Control fade = ctl(0, {{8, kNone, {}}}, kPlanControlNoDefault);
  fade.ranges = {{0, 255}};
  p.controls = {mode,
                fade,
                ctl(0, {{3, kNone, {}}}, kPlanControlMasterScaling),
                ctl(0, {{4, kNone, {}}}, kPlanControlMasterScaling),
                ctl(0, {{5, kNone, {}}}, 0, 0),
                ctl(1, {{6, kNone, {}}}, kPlanControlMasterScaling, 0),
                ctl(0, {{1, 2, {}}}, kPlanControlMasterScaling, 0x1000),
                ctl(1, {{1, 2, {}}}, kPlanControlDirect),
                ctl(2, {{7, kNone, {}}}, kPlanControlCapture, 10)};
  p.links = {{1, 0, 0, 1}};
  p.branch_links = {{0}, {0}, {}};
  p.claims = {{0, 1, 0}, {0, kNone, kNone}, {1, kNone, kNone}, {2, kNone, kNone}};
  return p;
}

// A window of two two-channel fixtures: the first fixture's first channel
// selects which of the two second channels is live.
inline PlanSpec shared_window_plan() {
  PlanSpec p;
  p.footprint = 4;
  p.owned = {1, 3};
  p.branches = {{{{{0, 0, 127}}}, {1}}, {{{{0, 128, 255}}}, {2}}};
  auto ctl = [](std::uint32_t branch, std::uint32_t pos, std::uint32_t flags) {
    PlanSpec::Control c;
    c.branch = branch;
    c.flags = flags;
    c.channels = {{pos, kNone, {}}};
    c.condition = {{}};
    return c;
  };
  p.controls = {ctl(0, 0, kPlanControlNeverEnabled), ctl(0, 1, kPlanControlMasterScaling),
                ctl(1, 3, 0)};
  p.branch_links = {{}, {}};
  return p;
}

// Per universe: eight mode fixtures of nine channels, then two fixtures that
// share a window.
inline RigSpec plan_rig_spec(std::uint32_t universes = 4) {
  RigSpec s;
  s.plans = {build_plan(mode_fixture_plan()), build_plan(shared_window_plan())};
  for (std::uint32_t u = 1; u <= universes; ++u) {
    for (std::uint32_t k = 0; k < 8; ++k) {
      FixtureSpec f;
      f.universe = u;
      f.start = 1 + k * 9;
      f.flags = kFixturePlanRequired;
      f.plan_index = 0;
      f.channels = {{16}, {0}, {0, 1}, {1}, {2}, {3}, {4}, {5}, {17}};
      if (k % 2) f.channels[5] = {13};
      s.fixtures.push_back(f);
    }
    const auto first = static_cast<std::uint32_t>(s.fixtures.size());
    for (std::uint32_t k = 0; k < 2; ++k) {
      FixtureSpec f;
      f.universe = u;
      f.start = 100 + 2 * k;
      f.channels = {{16}, {1}};
      s.fixtures.push_back(f);
    }
    s.placements.push_back({u, 100, 1, {{first, 0}, {first + 1, 2}}});
  }
  return s;
}

// Values and raw entries that walk the modes, the crossfade and the inputs.
inline std::vector<std::uint8_t> plan_frame(std::size_t fixtures, std::uint32_t seed) {
  FrameBuilder f(fixtures, seed % 2 ? 0.5 : 1.0);
  for (std::uint32_t i = 0; i < fixtures; ++i) {
    const std::uint32_t m = (i * 7 + seed * 3) % 11;
    const double mode = m / 10.0;
    f.values(0, i,
             {{0, 0.8},
              {1, mode},
              {2, 1.0 - mode},
              {3, 0.5},
              {4, 0.3},
              {5, m > 5 ? 0.5 : 0.0},
              {16, mode},
              {17, 0.25 * (m % 5)}});
    const std::uint32_t off = m % 9;
    if (m % 3 == 0)
      f.entries(11, i, {off << 8 | (40 * m) | 1u << 30, 8u << 8 | (25 * m) | 1u << 30});
    if (m % 4 == 1) f.entries(12, i, {off << 8 | 77});
    if (m % 5 == 2) f.entries(16, i, {0u << 8 | (23 * m)});
    if (m % 6 == 3) f.entries(15, i, {1, 0x20});
  }
  return f.build();
}

}  // namespace vntcore::compo::testing
