// The lux grid of 200 fixtures over 10,000 sensors (a 100 x 100 floor grid
// at 0.2 m pitch under a rig 6 m up) on one core, and the packed false colour
// of the resulting image. The grid is a single pass over fixtures and sensors
// on the calling thread, so one worker is the only configuration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "photometry/photometry.hpp"

namespace {

using namespace vntcore::photometry;

std::vector<CuPhotometricFixture> rig() {
  std::mt19937 rng(200);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<CuPhotometricFixture> out;
  for (int i = 0; i < 200; ++i) {
    CuPhotometricFixture f;
    f.position_m = {20.0f * u(rng), 20.0f * u(rng), 6.0f};
    f.direction = {u(rng) - 0.5f, u(rng) - 0.5f, -1.5f};
    f.luminous_flux_lm = 5000.0f + 20000.0f * u(rng);
    f.dimmer = 0.2f + 0.8f * u(rng);
    f.beam_half_angle_rad = 0.1f + 0.3f * u(rng);
    f.field_half_angle_rad = f.beam_half_angle_rad * 1.4f;
    f.lens_diameter_m = 0.15f;
    f.shutter_transmission = 1.0f;
    f.gobo_transmission = 1.0f;
    f.frost_light = u(rng);
    f.frost_heavy = 0.3f * u(rng);
    f.cct_kelvin = 2700.0f + 4000.0f * u(rng);
    f.cri = 90.0f;
    f.tlci = 88.0f;
    f.color_rgb = {u(rng), u(rng), u(rng)};
    out.push_back(f);
  }
  return out;
}

std::vector<CuLuxSensor> floor_grid() {
  std::vector<CuLuxSensor> out;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      out.push_back(
          {{0.2f * static_cast<float>(x), 0.2f * static_cast<float>(y), 0.0f}, {0.0f, 0.0f, 1.0f}});
    }
  }
  return out;
}

void BM_LuxGrid_200x10000(benchmark::State& state) {
  const auto fixtures = rig();
  const auto sensors = floor_grid();
  for (auto _ : state) {
    auto samples = cu_photometry_evaluate_lux_grid(fixtures, sensors);
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(fixtures.size() * sensors.size()));
  state.counters["workers"] = 1;
}
BENCHMARK(BM_LuxGrid_200x10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FalseColourBatch_10000(benchmark::State& state) {
  std::vector<float> lux;
  for (const auto& s : cu_photometry_evaluate_lux_grid(rig(), floor_grid())) lux.push_back(s.lux);
  for (auto _ : state) {
    auto packed = cu_photometry_false_color_batch_rgb8(lux, CuFalseColorScale::StageLog);
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lux.size()));
}
BENCHMARK(BM_FalseColourBatch_10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
