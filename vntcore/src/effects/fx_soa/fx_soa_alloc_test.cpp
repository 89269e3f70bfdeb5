// The tick allocates nothing in the steady state: a counting allocator
// replaces the global allocation functions of this program (so it is built
// apart from the other engine tests) and counts every allocation, on any
// thread, while a tick runs.
#include <gtest/gtest.h>

#include <vector>

#include "counting_alloc.hpp"
#include "fx_soa/testing/fx_soa_testing.hpp"

namespace vntcore::fx_soa {
namespace {

using testing::Engine;
using testing::make_effect;

// Allocations made by `ticks` ticks of dt after a first warm-up tick.
long allocations_per_ticks(Engine& e, int ticks, double dt) {
  EXPECT_EQ(e.tick(dt), 0u);  // the process-wide pool may start here
  return static_cast<long>(vnttest::allocations_in([&] {
    for (int i = 0; i < ticks; ++i) EXPECT_EQ(e.tick(dt), 0u);
  }));
}

std::vector<FxSoaEffect> every_kind(std::size_t copies) {
  std::vector<FxSoaEffect> t;
  for (std::size_t c = 0; c < copies; ++c) {
    for (std::uint8_t k = 0; k <= 10; ++k) {
      FxSoaEffect fx = make_effect(static_cast<std::uint32_t>(c * 16 + k), k);
      fx.flags |= VNT_FX_SOA_WITH_COLOUR | VNT_FX_SOA_WITH_TEMPERATURE_COLOUR;
      fx.mapping.order_mode = 1;
      fx.mapping.phase_end = 360.0f;
      fx.fade_in = 0.5f;
      t.push_back(fx);
    }
  }
  return t;
}

TEST(FxSoaAllocation, CountingAllocatorSeesAllocations) {
  std::vector<int>* volatile v = nullptr;  // kept, so the pair cannot be elided
  const std::size_t n = vnttest::allocations_in([&] { v = new std::vector<int>(100); });
  delete v;
  EXPECT_GE(n, 2u);
}

TEST(FxSoaAllocation, SteadyTicksAllocateNothing) {
  struct Case {
    std::uint32_t fixtures;
    std::size_t copies;
  } cases[] = {{100, 1}, {127, 4}, {128, 1}, {3000, 2}, {20000, 1}};
  for (const Case& c : cases) {
    Engine e(c.fixtures, 16);
    const std::vector<FxSoaEffect> table = every_kind(c.copies);
    ASSERT_EQ(e.effects(table), 0u);
    FxSoaMasters m = testing::default_masters();
    m.smoothing_time = 0.1f;
    m.flash_rate_limit = 5.0f;
    ASSERT_EQ(vnt_fx_soa_set_masters(e.h(), &m), 0u);
    EXPECT_EQ(allocations_per_ticks(e, 20, 1.0 / 60.0), 0) << c.fixtures << " fixtures";
  }
}

TEST(FxSoaAllocation, FullTableAndReleasedEffectsAllocateNothing) {
  // 1024 effects, all contributing: the active list was reserved for them.
  Engine e(200, 8);
  std::vector<FxSoaEffect> table;
  for (std::uint32_t i = 0; i < 1024; ++i) {
    FxSoaEffect fx = make_effect(i, static_cast<std::uint8_t>(i % 11));
    fx.first_fixture = i % 200;
    fx.end_fixture = i % 200 + 1;
    fx.fade_out = 0.2f;
    table.push_back(fx);
  }
  ASSERT_EQ(e.effects(table), 0u);
  EXPECT_EQ(allocations_per_ticks(e, 3, 0.02), 0);
  for (std::int32_t id = 0; id < 1024; id += 3) ASSERT_EQ(vnt_fx_soa_release_effect(e.h(), id), 0u);
  EXPECT_EQ(allocations_per_ticks(e, 20, 0.02), 0);
}

}  // namespace
}  // namespace vntcore::fx_soa
