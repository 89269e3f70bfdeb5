// The whole output road per frame, as the road example drives it: tick the
// effect engine, fold its values into the compose frame, compose the
// universes on a ComposeRig, build the frame's Art-Net packets. 64, 256 and
// 1,024 universes of 64 fixtures each (dimmers, RGB and RGBW pixels, moving
// heads), on a pool of one worker and on a pool of six, in the same run.
// Counters: each stage's mean time per frame in milliseconds ("tick_ms",
// "fold_ms", "compose_ms", "packets_ms") and its share of the road
// ("tick_pct" ...). At 1,024 universes on six workers the whole road should
// take well under one 44 Hz frame (22.7 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "artnet/artnet.hpp"
#include "compo/compo.hpp"
#include "parallel/pool.hpp"
#include "road_rig.h"

namespace {

using vntcore::compo::ComposeRig;
using vntcore::parallel::Pool;
using vntcore::parallel::PoolConfig;
using Clock = std::chrono::steady_clock;

Pool& pool_of(std::size_t workers) {
  static std::unique_ptr<Pool> one = Pool::create(PoolConfig{1, "road-a-", {}});
  static std::unique_ptr<Pool> six = Pool::create(PoolConfig{6, "road-b-", {}});
  return workers == 1 ? *one : *six;
}

void BM_Road(benchmark::State& state) {
  const auto universes = static_cast<std::uint32_t>(state.range(0));
  Pool& pool = pool_of(static_cast<std::size_t>(state.range(1)));
  RoadRig rig;
  if (road_rig_init(&rig, universes) != 0) {
    state.SkipWithError("rig refused");
    return;
  }
  auto made = ComposeRig::create(std::span<const std::uint8_t>(rig.desc, rig.desc_len));
  if (!made) {
    state.SkipWithError("compose rig refused");
    road_rig_free(&rig);
    return;
  }
  ComposeRig& compose_rig = *made.value();
  std::vector<std::uint32_t> ports(universes), sequences(universes, 1);
  for (std::uint32_t u = 0; u < universes; ++u) ports[u] = u;

  enum { kTick, kFold, kCompose, kPackets, kStages };
  double spent[kStages] = {};
  bool ok = true;
  std::uint32_t sequence = 1;
  // The frame runs on a worker of the chosen pool, so the tick's chunks and
  // the compose's work groups go to that pool.
  auto frame = [&](bool) {
    const auto t0 = Clock::now();
    ok = road_tick(&rig, 1.0 / 44.0) == 0 && ok;
    const auto t1 = Clock::now();
    road_fold(&rig);
    const auto t2 = Clock::now();
    auto composed = compose_rig.compose(std::span<const std::uint8_t>(rig.frame, rig.frame_len));
    const auto t3 = Clock::now();
    ok = composed.ok() && ok;
    if (composed.ok()) {
      for (auto& s : sequences) s = sequence;
      sequence = sequence % 255 + 1;
      auto packets = vntcore::artnet::artnet_dmx_frame(
          ports, sequences,
          std::span<const std::uint8_t>(composed.value().data(), composed.value().size()));
      ok = packets.ok() && ok;
      benchmark::DoNotOptimize(packets);
    }
    const auto t4 = Clock::now();
    const Clock::time_point t[5] = {t0, t1, t2, t3, t4};
    for (int s = 0; s < kStages; ++s)
      spent[s] += std::chrono::duration<double, std::milli>(t[s + 1] - t[s]).count();
  };
  for (auto _ : state) pool.install(vntcore::parallel::task_ref(frame));
  if (!ok) state.SkipWithError("a stage failed");

  static const char* const kNames[kStages] = {"tick", "fold", "compose", "packets"};
  double road = 0.0;
  for (double s : spent) road += s;
  const double frames = static_cast<double>(state.iterations());
  for (int s = 0; s < kStages; ++s) {
    state.counters[std::string(kNames[s]) + "_ms"] = frames > 0 ? spent[s] / frames : 0.0;
    state.counters[std::string(kNames[s]) + "_pct"] = road > 0 ? 100.0 * spent[s] / road : 0.0;
  }
  state.counters["fixtures"] = static_cast<double>(rig.fixture_count);
  state.counters["workers"] = static_cast<double>(pool.thread_count());
  road_rig_free(&rig);
}
BENCHMARK(BM_Road)
    ->ArgNames({"universes", "workers"})
    ->ArgsProduct({{64, 256, 1024}, {1, 6}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
