// The colour exports' bodies on one core and on the worker pool: a light
// batch operation (RGB to HSV) and the locus search (xy to CCT) on 1 and
// 1,000,000 records, and pixels to DMX on 170,000 RGB pixels (1,000
// universes of 170 pixels), with the measured speed-up of the pool.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "color_api/color_api.hpp"
#include "parallel/parallel.hpp"

namespace {

using namespace vntcore;
using namespace vntcore::color_api;

struct ConfigureOnce {
  ConfigureOnce() { parallel::vntcore_configure_pool(); }
};
const ConfigureOnce configure_once;

std::vector<std::uint8_t> records(std::size_t n, std::size_t arity, double lo, double hi) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<std::uint8_t> out(n * arity * 8);
  for (std::size_t i = 0; i < n * arity; ++i) {
    const double v = d(rng);
    std::memcpy(out.data() + 8 * i, &v, 8);
  }
  return out;
}

// Args: record count, parallel (0 or 1).
void batch(benchmark::State& state, std::uint32_t op, double lo, double hi) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const bool par = state.range(1) != 0;
  const std::vector<std::uint8_t> in = records(n, color_batch_shape(op)->in, lo, hi);
  for (auto _ : state) {
    Result<ByteList> r = color_batch_forced(op, 0, in, par);
    benchmark::DoNotOptimize(r.value().data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["workers"] = par ? static_cast<double>(parallel::pool_thread_count()) : 1.0;
}

void BM_ColorBatch_RgbToHsv(benchmark::State& state) { batch(state, 1, 0.0, 1.0); }
BENCHMARK(BM_ColorBatch_RgbToHsv)
    ->ArgsProduct({{1, 1'000'000}, {0, 1}})
    ->ArgNames({"records", "parallel"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_ColorBatch_XyToCct(benchmark::State& state) { batch(state, 16, 0.25, 0.45); }
BENCHMARK(BM_ColorBatch_XyToCct)
    ->ArgsProduct({{1, 1'000'000}, {0, 1}})
    ->ArgNames({"records", "parallel"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

constexpr std::size_t kPixels = 170'000;

std::vector<std::uint8_t> pixel_run() {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> px(kPixels * 3);
  for (auto& b : px) b = static_cast<std::uint8_t>(rng());
  return px;
}

// Args: layout (3 or 4), parallel (0 or 1).
void BM_PixelsToDmx(benchmark::State& state) {
  const std::vector<std::uint8_t> px = pixel_run();
  const auto layout = static_cast<std::uint32_t>(state.range(0));
  const bool par = state.range(1) != 0;
  for (auto _ : state) {
    Result<ByteList> r = color_pixels_to_dmx_forced(layout, px, par);
    benchmark::DoNotOptimize(r.value().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPixels));
  state.counters["workers"] = par ? static_cast<double>(parallel::pool_thread_count()) : 1.0;
}
BENCHMARK(BM_PixelsToDmx)
    ->ArgsProduct({{3, 4}, {0, 1}})
    ->ArgNames({"layout", "parallel"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Both paths in turn; the counter "speedup" is one core's time over the
// pool's (goal: at least 3 on six workers).
void BM_PixelsToDmx_Speedup(benchmark::State& state) {
  const std::vector<std::uint8_t> px = pixel_run();
  const auto layout = static_cast<std::uint32_t>(state.range(0));
  using Clock = std::chrono::steady_clock;
  Clock::duration seq{0};
  Clock::duration par{0};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    Result<ByteList> a = color_pixels_to_dmx_forced(layout, px, false);
    benchmark::DoNotOptimize(a.value().data());
    const Clock::time_point t1 = Clock::now();
    Result<ByteList> b = color_pixels_to_dmx_forced(layout, px, true);
    benchmark::DoNotOptimize(b.value().data());
    const Clock::time_point t2 = Clock::now();
    seq += t1 - t0;
    par += t2 - t1;
  }
  state.counters["workers"] = static_cast<double>(parallel::pool_thread_count());
  state.counters["speedup"] =
      par.count() > 0 ? static_cast<double>(seq.count()) / static_cast<double>(par.count()) : 0.0;
}
BENCHMARK(BM_PixelsToDmx_Speedup)
    ->Arg(3)
    ->Arg(4)
    ->ArgName("layout")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
