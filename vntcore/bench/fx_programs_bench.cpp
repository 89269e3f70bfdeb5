// The evaluation driver of generator programs: a program of n sources whose
// per-source body writes four intention records from its lower base, on the
// calling thread and split into chunks of 64 sources over the worker pool,
// reported as sources per second. Shows where splitting starts to pay
// against the default effects threshold of 2,048 sources.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fx_api/fx_programs.hpp"
#include "fx_generator/fx_generator.hpp"
#include "fx_generator/fx_intention.hpp"
#include "json/json.hpp"
#include "parallel/parallel.hpp"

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
// (one worker) and split over the pool (six workers on a six-core machine).
fx_api::FxGeneratorProgram family_program(std::size_t sources) {
  std::string ids = "[", fixtures = "{";
  for (std::size_t i = 0; i < sources; ++i) {
    // Built by appends: gcc 12 at -O3 misreads operator+ chains (-Wrestrict).
    std::string id = "s";
    id += std::to_string(i);
    ids += i ? ",\"" : "\"";
    ids += id;
    ids += '"';
    fixtures += i ? ",\"" : "\"";
    fixtures += id;
    fixtures += R"(":{"parameters":{"intensity":{"lower":0,"upper":1},"red":{"lower":0,"upper":1},)"
                R"("green":{"lower":0,"upper":1},"blue":{"lower":0,"upper":1}}})";
  }
  const std::string text =
      R"({"profile":"current","family":"pulse","seed":"3","ids":)" + ids + R"(],"fixtures":)" +
      fixtures +
      R"(},"cycleSeconds":2,"values":{"color":{"color":{"_0":{"red":1,"green":0.5,"blue":0}}}}})";
  auto parsed = json::json_parse(text);
  auto g = fx_generator::fx_generator_compile_program(parsed.value().as_object());
  return fx_api::FxGeneratorProgram(std::move(*g));
}

void run_family(benchmark::State& state, bool parallel) {
  const auto sources = static_cast<std::size_t>(state.range(0));
  const fx_api::FxGeneratorProgram program = family_program(sources);
  const std::vector<std::uint8_t> lower_base;
  vntcore::parallel::vntcore_configure_pool();
  double t = 0.0;
  for (auto _ : state) {
    auto r = program.evaluate_forced(t, 2.0 * t, NAN, NAN, lower_base, parallel);
    benchmark::DoNotOptimize(r);
    t += 0.01;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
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

}  // namespace

BENCHMARK_MAIN();
