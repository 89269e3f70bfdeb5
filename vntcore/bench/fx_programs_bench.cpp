// The evaluation driver of generator programs: a program of n sources whose
// per-source body writes four intention records from its lower base, on the
// calling thread and split into chunks of 64 sources over the worker pool,
// reported as sources per second. Shows where splitting starts to pay
// against the default effects threshold of 2,048 sources.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "fx_api/fx_programs.hpp"
#include "fx_api/testing/fx_programs_testing.hpp"
#include "fx_generator/fx_generator.hpp"
#include "fx_generator/fx_intention.hpp"
#include "json/json.hpp"
#include "parallel/parallel.hpp"

// Allocations of the whole program, counted so that the benchmarks below can
// report how many a frame makes. Kept out of line so that the compiler does
// not pair the replaced functions with the C allocator.
namespace {
std::atomic<std::uint64_t> g_allocations{0};

[[gnu::noinline]] void* counted_allocate(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void counted_release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) { return counted_allocate(n); }
void* operator new[](std::size_t n) { return counted_allocate(n); }
void operator delete(void* p) noexcept { counted_release(p); }
void operator delete[](void* p) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_release(p); }

namespace {

using namespace vntcore;
using fx_generator::FxGenerator;
using fx_generator::FxGeneratorFrameInput;
using fx_generator::FxIntention;

void four_records(const FxGenerator& g, std::uint32_t s, const FxGeneratorFrameInput& in,
                  std::vector<FxIntention>& scratch, std::vector<std::uint8_t>& out) {
  scratch.clear();
  const std::size_t l = g.lower_base.size();
  for (std::uint32_t k = 0; k < 4; ++k) {
    const double base = fx_generator::fx_le_f64_at(in.lower_base, s * l + k % l);
    fx_generator::fx_intention_upsert(scratch,
                                      {k, false, base * std::sin(in.phase + 0.01 * s + k)});
  }
  for (const FxIntention& i : scratch) fx_generator::fx_intention_record_append(out, s, i);
}

struct Setup {
  fx_api::FxGeneratorProgram program;
  std::vector<std::uint8_t> lower_base;
};

Setup setup(std::size_t sources) {
  FxGenerator g;
  for (std::size_t i = 0; i < sources; ++i) g.source_ids.push_back(std::to_string(i));
  g.lower_base = {0, 1};
  std::vector<double> lb(2 * sources, 0.5);
  std::vector<std::uint8_t> bytes;
  fx_generator::fx_le_f64_append(bytes, lb);
  return Setup{fx_api::FxGeneratorProgram(std::move(g), &four_records), std::move(bytes)};
}

void run(benchmark::State& state, bool parallel) {
  const auto sources = static_cast<std::size_t>(state.range(0));
  const Setup s = setup(sources);
  vntcore::parallel::vntcore_configure_pool();
  for (auto _ : state) {
    auto r = s.program.evaluate_forced(0.25, 1.0, NAN, NAN, s.lower_base, parallel);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_GeneratorSequential(benchmark::State& state) { run(state, false); }
void BM_GeneratorSplit(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_GeneratorSequential)->Arg(256)->Arg(2048)->Arg(16384)->UseRealTime();
BENCHMARK(BM_GeneratorSplit)->Arg(256)->Arg(2048)->Arg(16384)->UseRealTime();

// The real evaluation: a compiled pulse with a fixed colour over n colour
// fixtures (intensity, red, green, blue per source), on the calling thread
// (one worker) and split over the pool (six workers on a six-core machine),
// with its allocations per frame.
fx_api::FxGeneratorProgram family_program(std::size_t sources) {
  const std::string text = fx_api::testing::fx_program_text(
      "pulse", sources, [](std::size_t) { return fx_api::testing::kFxColorFixture; },
      R"("color":{"color":{"_0":{"red":1,"green":0.5,"blue":0}}})");
  auto parsed = json::json_parse(text);
  auto g = fx_generator::fx_generator_compile_program(parsed.value().as_object());
  return fx_api::FxGeneratorProgram(std::move(*g));
}

// One frame per iteration over a program, with the allocations a frame makes
// and the same per worker of the path (the pool's workers when split).
void run_frames(benchmark::State& state, const fx_api::FxGeneratorProgram& program,
                const std::vector<std::uint8_t>& lower_base, bool parallel) {
  vntcore::parallel::vntcore_configure_pool();
  double t = 0.0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    auto r = program.evaluate_forced(t, 2.0 * t, NAN, NAN, lower_base, parallel);
    benchmark::DoNotOptimize(r);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    t += 0.01;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  const double per_frame =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  const double workers =
      parallel ? static_cast<double>(vntcore::parallel::pool_thread_count()) : 1.0;
  state.counters["allocs_per_frame"] = benchmark::Counter(per_frame);
  state.counters["allocs_per_worker"] = benchmark::Counter(per_frame / workers);
}

void run_family(benchmark::State& state, bool parallel) {
  const auto sources = static_cast<std::size_t>(state.range(0));
  run_frames(state, family_program(sources), {}, parallel);
}

void BM_GeneratorFamilyOneWorker(benchmark::State& state) { run_family(state, false); }
void BM_GeneratorFamilySixWorkers(benchmark::State& state) { run_family(state, true); }

BENCHMARK(BM_GeneratorFamilyOneWorker)
    ->Arg(2048)
    ->Arg(65536)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_GeneratorFamilySixWorkers)
    ->Arg(2048)
    ->Arg(65536)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The moving families over n moving-head fixtures (intensity, colour, pan,
// tilt, zoom, colour wheel) with lower-base pan and tilt per source: a mover
// on its movement plan, and a chase that finishes with the movement. Each
// reports its allocations per frame.
struct MovingSetup {
  fx_api::FxGeneratorProgram program;
  std::vector<std::uint8_t> lower_base;
};

MovingSetup moving_program(std::size_t sources, const char* family) {
  const std::string text = fx_api::testing::fx_program_text(
      family, sources, [](std::size_t) { return fx_api::testing::kFxMovingHeadFixture; },
      fx_api::testing::kFxMovementValues);
  auto parsed = json::json_parse(text);
  auto g = fx_generator::fx_generator_compile_program(parsed.value().as_object());
  std::vector<double> lb(g->lower_base.size() * sources, 135.0);
  std::vector<std::uint8_t> bytes;
  fx_generator::fx_le_f64_append(bytes, lb);
  return MovingSetup{fx_api::FxGeneratorProgram(std::move(*g)), std::move(bytes)};
}

void run_moving(benchmark::State& state, const char* family, bool parallel) {
  const auto sources = static_cast<std::size_t>(state.range(0));
  const MovingSetup s = moving_program(sources, family);
  run_frames(state, s.program, s.lower_base, parallel);
}

void BM_MoverOneWorker(benchmark::State& state) { run_moving(state, "mover", false); }
void BM_MoverSixWorkers(benchmark::State& state) { run_moving(state, "mover", true); }
void BM_ChaseMovingOneWorker(benchmark::State& state) { run_moving(state, "chase", false); }
void BM_ChaseMovingSixWorkers(benchmark::State& state) { run_moving(state, "chase", true); }

BENCHMARK(BM_MoverOneWorker)->Arg(2048)->Arg(65536)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MoverSixWorkers)->Arg(2048)->Arg(65536)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ChaseMovingOneWorker)
    ->Arg(2048)
    ->Arg(65536)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_ChaseMovingSixWorkers)
    ->Arg(2048)
    ->Arg(65536)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
