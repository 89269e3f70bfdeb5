// Cost of building a compose rig from its description: a patch of N fixtures
// of 24 channels each (dimmer pair, colour, strobe with ranges, an auxiliary
// pair, an extra channel, pan/tilt block), 16 to a universe, with fixture
// levels and one shared plan. Reading happens once per patch, so this bounds
// how long a patch change takes; the cost per fixture stays flat as N grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "compo/compo.hpp"
#include "compo/testing/compo_blob_testing.hpp"

namespace {

using namespace vntcore::compo;
using namespace vntcore::compo::testing;

std::vector<std::uint8_t> patch(std::uint32_t fixtures) {
  RigSpec s;
  for (std::uint32_t f = 0; f < fixtures; ++f) {
    FixtureSpec fx;
    fx.universe = 1 + f / 16;
    fx.start = 1 + (f % 16) * 32;
    fx.flags = kFixturePanTiltBlock;
    fx.level_coarse = 0;
    fx.level_fine = 1;
    fx.channels = {{0},  {0, 1}, {1},  {2},  {3},  {4},  {5},  {6},  {7},  {8},  {9},  {11},
                   {12}, {13},   {14}, {15}, {16}, {17}, {19}, {20}, {21}, {22}, {23}, {25}};
    fx.strobes = {
        {6, 0, 9, 0, 0.0, 0.0}, {6, 10, 200, 100, 0.0, 1.0}, {6, 201, 255, 255, 1.0, 1.0}};
    fx.aux = {{0, 22, kNone, 0.0, 1.0}};
    fx.extra_flags = 1;
    fx.extras = {{23, kNone, 2, 1, {}}};
    fx.plan_index = 0;
    s.fixtures.push_back(fx);
    s.levels.emplace_back(f, 0.8);
  }
  s.plans = {build_plan(full_plan_spec())};
  return build_rig(s);
}

void BM_CompoRigRead(benchmark::State& state) {
  const std::vector<std::uint8_t> blob = patch(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto rig = compo_rig_read(blob);
    benchmark::DoNotOptimize(rig);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(blob.size()));
  state.counters["fixtures"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CompoRigRead)->Arg(64)->Arg(1024)->Arg(8192);

void BM_CompoPlanRead(benchmark::State& state) {
  const std::vector<std::uint8_t> plan = build_plan(full_plan_spec());
  for (auto _ : state) {
    auto p = compo_plan_read(plan);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_CompoPlanRead);

}  // namespace

BENCHMARK_MAIN();
