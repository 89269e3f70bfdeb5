// Ticks of the struct-of-arrays effect engine: 1,000, 10,000 and 65,536
// fixtures of 16 values with 8 running effects over every fixture, on a pool
// of one worker and on a pool of six, in the same run. The counter
// "ns_per_value" is the tick's wall time per fixture value (printed in
// seconds with a unit prefix, as "8.1ns"); the six-worker
// tick should be at least three times faster than the one-worker tick from
// 10,000 fixtures on.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fx_soa/fx_soa.hpp"
#include "parallel/pool.hpp"
#include "platform/vector_level.hpp"

namespace {

using vntcore::fx_soa::FxSoaEngine;
using vntcore::parallel::Pool;
using vntcore::parallel::PoolConfig;

constexpr std::uint16_t kValues = 16;

Pool& pool_of(std::size_t workers) {
  static std::unique_ptr<Pool> one = Pool::create(PoolConfig{1, "bench-a-", {}});
  static std::unique_ptr<Pool> six = Pool::create(PoolConfig{6, "bench-b-", {}});
  return workers == 1 ? *one : *six;
}

// Eight effects over every fixture: waves, a pulse, a colour wave, fire,
// ridged noise, a figure, sparkle and flash, laid out as chases and ripples.
std::vector<FxSoaEffect> eight_effects() {
  const std::uint8_t kinds[8] = {0, 1, 2, 3, 4, 6, 7, 8};
  std::vector<FxSoaEffect> t;
  for (std::uint32_t i = 0; i < 8; ++i) {
    FxSoaEffect e{};
    e.effect_id = i + 1;
    e.order = i;
    e.target = static_cast<std::uint16_t>(i % 2 == 0 ? 0 : 7 + i);
    e.flags = VNT_FX_SOA_ENABLED | VNT_FX_SOA_WITH_COLOUR;
    e.kind = kinds[i];
    e.shape = static_cast<std::uint8_t>(i);
    e.blend = static_cast<std::uint8_t>(i % 4);
    e.priority = 1;
    e.period = 1.0f + 0.25f * static_cast<float>(i);
    e.level = 1.0f;
    e.size = 1.0f;
    e.speed = 1.0f;
    e.high = 1.0f;
    e.duty = 0.4f;
    e.color_a[0] = 1.0f;
    e.color_b[2] = 1.0f;
    e.kelvin_a = 2700.0f;
    e.kelvin_b = 6500.0f;
    e.pan_amplitude = e.tilt_amplitude = 0.5f;
    e.attack = 0.1f;
    e.decay = 0.3f;
    e.seed = 0x5EED + i;
    e.mapping.order_mode = 1;
    e.mapping.phase_end = 360.0f;
    e.mapping.wings = i % 3;
    e.mapping.mirror = 1;
    e.mapping.spatial = static_cast<std::uint8_t>(i % 4 == 3 ? 5 : 0);
    t.push_back(e);
  }
  return t;
}

std::vector<FxSoaFixture> matrix(std::size_t n) {
  std::vector<FxSoaFixture> fx(n);
  for (std::size_t i = 0; i < n; ++i) {
    fx[i] =
        FxSoaFixture{static_cast<float>(i % 256),        static_cast<float>(i / 256),        0.0f,
                     static_cast<std::uint32_t>(i / 16), static_cast<std::uint16_t>(i % 16), 16};
  }
  return fx;
}

void BM_FxSoaTick(benchmark::State& state) {
  const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
  Pool& pool = pool_of(static_cast<std::size_t>(state.range(1)));
  auto made = FxSoaEngine::create(n, kValues);
  if (!made.ok()) {
    state.SkipWithError("engine not created");
    return;
  }
  FxSoaEngine& e = *made.value();
  const std::vector<FxSoaFixture> fx = matrix(n);
  const std::vector<FxSoaEffect> t = eight_effects();
  if (!e.set_fixtures(fx, nullptr, 0).ok() || !e.set_effects(t).ok()) {
    state.SkipWithError("tables refused");
    return;
  }
  std::vector<float> out(std::size_t{n} * kValues);
  // The tick runs on a worker of the chosen pool, so its chunks go to that
  // pool, as when the host calls from outside and waits.
  auto one_tick = [&](bool) { (void)e.tick(1.0 / 60.0, out); };
  for (auto _ : state) {
    pool.install(vntcore::parallel::task_ref(one_tick));
    benchmark::DoNotOptimize(out.data());
  }
  const double values = static_cast<double>(n) * kValues;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n * kValues);
  state.counters["workers"] = static_cast<double>(pool.thread_count());
  state.counters["ns_per_value"] = benchmark::Counter(
      values, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FxSoaTick)
    ->ArgNames({"fixtures", "workers"})
    ->ArgsProduct({{1000, 10000, 65536}, {1, 6}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// One effect of one kind (the mix's settings for it, or of the kind's
// own index past the mix) over 10,000 fixtures on one worker: each kind's
// cost per value of the tick, the output stage included. The counter
// "level" is the vector level the kernels ran on (0 portable, 2 AVX2,
// 3 AVX-512), set by the second argument (a level above the processor's
// runs at its best).
void BM_FxSoaKind(benchmark::State& state) {
  const std::uint8_t kind = static_cast<std::uint8_t>(state.range(0));
  const auto level = static_cast<vntcore::platform::VectorLevel>(state.range(1));
  const std::uint32_t n = 10000;
  Pool& pool = pool_of(1);
  auto made = FxSoaEngine::create(n, kValues);
  if (!made.ok()) {
    state.SkipWithError("engine not created");
    return;
  }
  FxSoaEngine& e = *made.value();
  std::vector<FxSoaEffect> mix = eight_effects();
  FxSoaEffect one = mix[0];
  for (const FxSoaEffect& m : mix) {
    if (m.kind == kind) one = m;
  }
  one.kind = kind;
  if (!e.set_fixtures(matrix(n), nullptr, 0).ok() || !e.set_effects({&one, 1}).ok()) {
    state.SkipWithError("tables refused");
    return;
  }
  const auto before = vntcore::platform::exchange_vector_level(level);
  const auto used = vntcore::platform::vector_level();
  std::vector<float> out(std::size_t{n} * kValues);
  auto one_tick = [&](bool) { (void)e.tick(1.0 / 60.0, out); };
  for (auto _ : state) {
    pool.install(vntcore::parallel::task_ref(one_tick));
    benchmark::DoNotOptimize(out.data());
  }
  vntcore::platform::exchange_vector_level(before);
  state.counters["level"] = static_cast<double>(used);
  state.counters["ns_per_value"] = benchmark::Counter(
      static_cast<double>(n) * kValues,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FxSoaKind)
    ->ArgNames({"kind", "level"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 2, 3}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
