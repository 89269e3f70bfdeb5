// Cost of the pool's primitives: an ordered map over 1,000 tiny items against
// the plain loop, a join of two empty tasks, and a map with enough work per
// item to show the speed-up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "parallel/parallel.hpp"

namespace {

using vntcore::parallel::pool_join;
using vntcore::parallel::pool_map_index;

struct ConfigureOnce {
  ConfigureOnce() { vntcore::parallel::vntcore_configure_pool(); }
};
const ConfigureOnce configure_once;

std::uint64_t tiny(std::size_t i) { return i * 2654435761u; }

void BM_TinyItems_Sequential(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<std::uint64_t> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(tiny(i));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TinyItems_Sequential)->Arg(1000);

// The overhead of the ordered map itself: the items do next to nothing.
void BM_TinyItems_OrderedMap(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<std::uint64_t> out = pool_map_index(n, tiny);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["workers"] = static_cast<double>(vntcore::parallel::pool_thread_count());
}
BENCHMARK(BM_TinyItems_OrderedMap)->Arg(1000)->UseRealTime();

void BM_EmptyJoin(benchmark::State& state) {
  for (auto _ : state) pool_join([] {}, [] {});
}
BENCHMARK(BM_EmptyJoin)->UseRealTime();

double heavy(std::size_t i) {
  double x = static_cast<double>(i);
  for (int k = 0; k < 2000; ++k) x = std::sqrt(x + k);
  return x;
}

void BM_HeavyItems_Sequential(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<double> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(heavy(i));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_HeavyItems_Sequential)->Arg(10000)->UseRealTime();

void BM_HeavyItems_OrderedMap(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<double> out = pool_map_index(n, heavy);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_HeavyItems_OrderedMap)->Arg(10000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
