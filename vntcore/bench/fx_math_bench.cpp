// Per-call cost of the effect maths kernels the generator programs call per
// source and frame: the random source, the layered noise and the fader wave
// (a plain sine, the fire with its two noise curves, and a humanised pulse).
// Each iteration is one call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "fx_math/fx_math.hpp"

namespace {

using namespace vntcore::fx_math;

void BM_FxRandomUnit(benchmark::State& state) {
  const std::string fixture = "fixture-0042";
  const std::string parameter = "intensity";
  std::int64_t bucket = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fx_random_unit(0x5eed, fixture, parameter, bucket++));
  }
}
BENCHMARK(BM_FxRandomUnit);

void BM_FxNoiseLayered(benchmark::State& state) {
  double x = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fx_noise_layered(x, 0x5eed));
    x += 0.0173;
  }
}
BENCHMARK(BM_FxNoiseLayered);

void run_fader(benchmark::State& state, const FxFaderPlan& plan) {
  double t = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fx_fader_wave_eval(plan, 0.4, t, false, 0.0));
    t += 0.0167;
  }
}

void BM_FxFaderWaveSine(benchmark::State& state) {
  FxFaderPlan plan;
  plan.duty = 0.3;
  run_fader(state, plan);
}
BENCHMARK(BM_FxFaderWaveSine);

void BM_FxFaderWaveFire(benchmark::State& state) {
  FxFaderPlan plan;
  plan.wave_type = FxFaderWaveType::Fire;
  plan.humanize_phase = 0.4;
  plan.humanize_level = 0.7;
  plan.crackle_divisions = 0.5;
  plan.crackle_density = 0.8;
  plan.crackle_high = 1.0;
  plan.softness = 0.5;
  plan.soft_edges = true;
  plan.curve = FxFaderWaveCurve::Smooth;
  run_fader(state, plan);
}
BENCHMARK(BM_FxFaderWaveFire);

void BM_FxFaderWavePulseHumanised(benchmark::State& state) {
  FxFaderPlan plan;
  plan.wave_type = FxFaderWaveType::Pulse;
  plan.pulse_gap = 0.5;
  plan.soft_edges = true;
  plan.softness = 0.4;
  plan.curve = FxFaderWaveCurve::Custom;
  plan.humanize_phase = 0.2;
  plan.humanize_level = 0.1;
  plan.mix = 0.8;
  plan.range_low = 0.1;
  plan.range_high = 0.9;
  run_fader(state, plan);
}
BENCHMARK(BM_FxFaderWavePulseHumanised);

}  // namespace

BENCHMARK_MAIN();
