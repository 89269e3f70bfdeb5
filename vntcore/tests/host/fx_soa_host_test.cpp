// The struct-of-arrays effect engine through the built library's plain C
// exports, looked up by name as the host's bridge does: records in host
// memory, ticks, refusals that change nothing. The engine stays below the
// parallel threshold: the process-wide pool of a library that is unloaded at
// exit would show up as a leak, and the chunked tick is covered by the
// engine's own tests.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host.hpp"
#include "vntcore/fx_soa.h"

namespace vnthost {
namespace {

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

struct SoaApi {
  decltype(vnt_fx_soa_create)* create = core().fn<decltype(vnt_fx_soa_create)>("vnt_fx_soa_create");
  decltype(vnt_fx_soa_destroy)* destroy =
      core().fn<decltype(vnt_fx_soa_destroy)>("vnt_fx_soa_destroy");
  decltype(vnt_fx_soa_set_fixtures)* set_fixtures =
      core().fn<decltype(vnt_fx_soa_set_fixtures)>("vnt_fx_soa_set_fixtures");
  decltype(vnt_fx_soa_set_effects)* set_effects =
      core().fn<decltype(vnt_fx_soa_set_effects)>("vnt_fx_soa_set_effects");
  decltype(vnt_fx_soa_set_base_values)* set_base_values =
      core().fn<decltype(vnt_fx_soa_set_base_values)>("vnt_fx_soa_set_base_values");
  decltype(vnt_fx_soa_set_masters)* set_masters =
      core().fn<decltype(vnt_fx_soa_set_masters)>("vnt_fx_soa_set_masters");
  decltype(vnt_fx_soa_set_stomp)* set_stomp =
      core().fn<decltype(vnt_fx_soa_set_stomp)>("vnt_fx_soa_set_stomp");
  decltype(vnt_fx_soa_set_stomp_all)* set_stomp_all =
      core().fn<decltype(vnt_fx_soa_set_stomp_all)>("vnt_fx_soa_set_stomp_all");
  decltype(vnt_fx_soa_set_effect_live_size)* set_effect_live_size =
      core().fn<decltype(vnt_fx_soa_set_effect_live_size)>("vnt_fx_soa_set_effect_live_size");
  decltype(vnt_fx_soa_release_effect)* release_effect =
      core().fn<decltype(vnt_fx_soa_release_effect)>("vnt_fx_soa_release_effect");
  decltype(vnt_fx_soa_tick)* tick = core().fn<decltype(vnt_fx_soa_tick)>("vnt_fx_soa_tick");
};

const SoaApi& soa() {
  static SoaApi api;
  return api;
}

TEST(FxSoaHost, ChaseThroughTheExports) {
  const SoaApi& api = soa();
  EXPECT_EQ(api.create(0, 4), nullptr);
  EXPECT_EQ(api.create(10, 33), nullptr);
  const std::uint32_t n = 120;
  const std::uint16_t v = 5;
  FxSoaEngine* e = api.create(n, v);
  ASSERT_NE(e, nullptr);

  // A gate chase over the first 100 fixtures, open for half the cycle.
  std::vector<FxSoaEffect> fx(1);
  FxSoaEffect& g = fx[0];
  g.effect_id = 42;
  g.end_fixture = 100;
  g.flags = VNT_FX_SOA_ENABLED;
  g.kind = 9;
  g.priority = 1;
  g.period = 1.0f;
  g.level = 1.0f;
  g.size = 1.0f;
  g.speed = 1.0f;
  g.high = 1.0f;
  g.duty = 0.5f;
  g.mapping.order_mode = 1;
  g.mapping.phase_end = 360.0f;
  ASSERT_EQ(api.set_effects(e, fx.data(), 1), 0u);

  std::vector<float> out(n * v + 1, -1.0f);
  ASSERT_EQ(api.tick(e, 0.0, out.data(), out.size()), 0u);
  for (std::uint32_t f = 0; f < n; ++f) {
    // Offsets f / 100: the gate is open while fract(f / 100) < 0.5.
    const float want = f < 50 ? 1.0f : 0.0f;
    EXPECT_EQ(out[f * v], want) << f;
    EXPECT_EQ(out[f * v + 4], 5600.0f) << f;
  }
  EXPECT_EQ(out[n * v], -1.0f);

  // A quarter cycle later the open half has moved along.
  ASSERT_EQ(api.tick(e, 0.25, out.data(), out.size()), 0u);
  for (std::uint32_t f = 0; f < 100; ++f) {
    const float phase = std::fmod(0.25f + static_cast<float>(f) / 100.0f, 1.0f);
    EXPECT_EQ(out[f * v], phase < 0.5f ? 1.0f : 0.0f) << f;
  }

  // Stomped fixtures keep their base value; a release with fade-out 0 ends it.
  ASSERT_EQ(api.set_stomp(e, 10, VNT_FX_SOA_FAMILY_INTENSITY), 0u);
  EXPECT_EQ(api.set_stomp(e, n, 1), 1u);
  ASSERT_EQ(api.tick(e, 0.0, out.data(), out.size()), 0u);
  EXPECT_EQ(out[10 * v], 0.0f);
  EXPECT_EQ(out[11 * v], 1.0f);
  EXPECT_EQ(api.release_effect(e, 43), 1u);
  ASSERT_EQ(api.release_effect(e, 42), 0u);
  ASSERT_EQ(api.tick(e, 0.1, out.data(), out.size()), 0u);
  for (std::uint32_t f = 0; f < n; ++f) EXPECT_EQ(out[f * v], 0.0f) << f;

  // Refusals.
  EXPECT_EQ(api.tick(e, 0.1, out.data(), n * v - 1), 1u);
  EXPECT_EQ(api.set_base_values(e, out.data(), 3), 1u);
  EXPECT_EQ(api.set_masters(e, nullptr), 1u);
  const std::uint8_t masks[2] = {0, 0};
  EXPECT_EQ(api.set_stomp_all(e, masks, 2), 1u);
  EXPECT_EQ(api.set_effect_live_size(e, 7, 1.0f), 1u);
  const FxSoaFixture one{};
  EXPECT_EQ(api.set_fixtures(e, &one, 1, out.data(), 4), 1u);
  ASSERT_EQ(api.set_fixtures(e, &one, 1, nullptr, 0), 0u);
  ASSERT_EQ(api.tick(e, 0.1, out.data(), v), 0u);
  api.destroy(e);
  api.destroy(nullptr);
}

}  // namespace
}  // namespace vnthost
