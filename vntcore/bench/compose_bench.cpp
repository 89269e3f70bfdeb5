// Compose of a whole output frame. First a sparse 1,024-universe rig of 10,240 mixed
// fixtures (RGB and RGBW pars, moving heads with 16-bit pan/tilt, dimmers),
// ten to a universe, each with a value record in the frame. Serial and on
// the worker pool (six workers at most) in the same run, reported as
// channels per second; a 44 Hz output leaves 22.7 ms per frame for all of
// the road, of which the compose should take under 2 ms on six workers.
// Then the road example's dense rig (BM_ComposeRoadRig, below).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "compo/compo_frame.hpp"
#include "compo/testing/compo_plan_rig_testing.hpp"
#include "compo/testing/compo_frame_testing.hpp"
#include "parallel/parallel.hpp"
#include "parallel/pool.hpp"
#include "road_rig.h"

namespace {

using namespace vntcore::compo;
using namespace vntcore::compo::testing;

constexpr std::uint32_t kUniverses = 1024;

RigSpec big_rig() {
  RigSpec s;
  const std::vector<ChannelSpec> rgb = {{1}, {2}, {3}};
  const std::vector<ChannelSpec> rgbw = {{0}, {1}, {2}, {3}, {4}};
  const std::vector<ChannelSpec> head = {{0}, {0, 1}, {11}, {11, 1}, {12}, {12, 1}, {1},  {2},
                                         {3}, {4},    {5},  {6},     {19}, {20},    {16}, {24}};
  for (std::uint32_t u = 1; u <= kUniverses; ++u) {
    std::uint32_t start = 1;
    auto add = [&](const std::vector<ChannelSpec>& channels, std::uint32_t flags) {
      FixtureSpec f;
      f.universe = u;
      f.start = start;
      f.channels = channels;
      f.flags = flags;
      if (flags & kFixturePanTiltBlock) {
        f.pt_mode = 3;
        f.limits[0] = 0.05;
        f.limits[1] = 0.95;
        f.strobes = {{10, 0, 9, 0, 0.0, 0.0}, {10, 10, 250, 100, 0.0, 1.0}};
      }
      start += static_cast<std::uint32_t>(channels.size());
      s.fixtures.push_back(f);
    };
    for (int i = 0; i < 3; ++i) add(rgb, 0);
    for (int i = 0; i < 3; ++i) add(rgbw, 0);
    for (int i = 0; i < 2; ++i) add(head, kFixturePanTiltBlock);
    for (int i = 0; i < 2; ++i) add({{0}}, 0);
  }
  return s;
}

std::vector<std::uint8_t> big_frame(std::size_t fixtures, double phase) {
  FrameBuilder f(fixtures, 0.95);
  for (std::uint32_t i = 0; i < fixtures; ++i) {
    const double a = (i % 97) / 97.0 * phase;
    f.values(0, i,
             {{0, a},
              {1, 1.0 - a},
              {2, a},
              {3, 0.5},
              {4, a / 2},
              {5, 0.0},
              {6, 0.3},
              {11, a},
              {12, 1.0 - a},
              {16, 0.1},
              {19, 0.2},
              {20, 0.4}});
  }
  return f.build();
}

struct Fixture {
  std::unique_ptr<ComposeRig> rig;
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint8_t> out;
  Fixture() {
    vntcore::parallel::vntcore_configure_pool();
    RigSpec s = big_rig();
    rig = std::move(compo_rig_read(build_rig(s))).value();
    frames = {big_frame(s.fixtures.size(), 1.0), big_frame(s.fixtures.size(), 0.5)};
    out.assign(rig->universe_count() * kUniverseBytes, 0);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Compose1024Universes(benchmark::State& state) {
  Fixture& f = fixture();
  const bool parallel = state.range(0) != 0;
  std::size_t k = 0;
  for (auto _ : state) {
    auto r = compose_locked(*f.rig, f.frames[k++ % 2], f.out, std::nullopt, parallel);
    if (!r) state.SkipWithError("compose refused the frame");
    benchmark::DoNotOptimize(f.out.data());
  }
  const auto channels = static_cast<double>(f.rig->total_channels);
  state.counters["channels_per_s"] =
      benchmark::Counter(channels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["fixtures"] = static_cast<double>(f.rig->fixtures.size());
  state.counters["workers"] =
      parallel ? static_cast<double>(vntcore::parallel::pool_thread_count()) : 1.0;
}
BENCHMARK(BM_Compose1024Universes)
    ->ArgName("pool")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 256 universes of fixtures with mode-dependent channels: every fixture and
// every shared window applies its conditional plan each frame.
struct PlanFixture {
  std::unique_ptr<ComposeRig> rig;
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint8_t> out;
  PlanFixture() {
    vntcore::parallel::vntcore_configure_pool();
    RigSpec s = plan_rig_spec(256);
    rig = std::move(compo_rig_read(build_rig(s))).value();
    for (std::uint32_t k = 0; k < 4; ++k) frames.push_back(plan_frame(s.fixtures.size(), k));
    out.assign(rig->universe_count() * kUniverseBytes, 0);
  }
};

void BM_ComposeConditionalPlans(benchmark::State& state) {
  static PlanFixture f;
  const bool parallel = state.range(0) != 0;
  std::size_t k = 0;
  for (auto _ : state) {
    auto r = compose_locked(*f.rig, f.frames[k++ % f.frames.size()], f.out, std::nullopt, parallel);
    if (!r) state.SkipWithError("compose refused the frame");
    benchmark::DoNotOptimize(f.out.data());
  }
  state.counters["channels_per_s"] = benchmark::Counter(
      static_cast<double>(f.rig->total_channels), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["plans_per_frame"] =
      static_cast<double>(f.rig->fixtures.size() / 10 * 8 + f.rig->placements.size());
}
BENCHMARK(BM_ComposeConditionalPlans)
    ->ArgName("pool")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The road example's dense rig beside the sparse one above: 64 fixtures and
// 204 channels in each of 1,024 universes (12 dimmers, 24 RGB and 24 RGBW
// pixels, 4 moving heads), the frame filled from one tick of its effects.
// Serial and on a pool of six workers, run from a worker of that pool as the
// road does. Goal: at most 1 ms per frame on six workers, and at least 4.5
// times the speed of one worker.
struct RoadFixture {
  RoadRig road{};
  std::unique_ptr<ComposeRig> rig;
  std::vector<std::uint8_t> out;
  std::unique_ptr<vntcore::parallel::Pool> pool;
  RoadFixture() {
    if (road_rig_init(&road, kUniverses) != 0) return;
    road_tick(&road, 0.25);
    road_fold(&road);
    auto made = compo_rig_read(std::span<const std::uint8_t>(road.desc, road.desc_len));
    if (made) rig = std::move(made).value();
    out.assign(kUniverses * kUniverseBytes, 0);
    pool = vntcore::parallel::Pool::create(vntcore::parallel::PoolConfig{6, "compose-", {}});
  }
  ~RoadFixture() { road_rig_free(&road); }
  RoadFixture(const RoadFixture&) = delete;
  RoadFixture& operator=(const RoadFixture&) = delete;
};

void BM_ComposeRoadRig(benchmark::State& state) {
  static RoadFixture f;
  if (!f.rig || !f.pool) {
    state.SkipWithError("road rig refused");
    return;
  }
  const bool parallel = state.range(0) != 0;
  const std::span<const std::uint8_t> frame(f.road.frame, f.road.frame_len);
  bool ok = true;
  auto once = [&](bool) { ok = compose_locked(*f.rig, frame, f.out, std::nullopt, parallel).ok(); };
  for (auto _ : state) {
    f.pool->install(vntcore::parallel::task_ref(once));
    benchmark::DoNotOptimize(f.out.data());
  }
  if (!ok) state.SkipWithError("compose refused the frame");
  state.counters["channels_per_s"] = benchmark::Counter(
      static_cast<double>(f.rig->total_channels), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["fixtures"] = static_cast<double>(f.rig->fixtures.size());
  state.counters["workers"] = parallel ? static_cast<double>(f.pool->thread_count()) : 1.0;
}
BENCHMARK(BM_ComposeRoadRig)
    ->ArgName("pool")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
