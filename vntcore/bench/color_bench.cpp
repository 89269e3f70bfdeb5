// Per-call cost of the heaviest colour kernels: the locus search of
// color_xy_to_cct and the Oklab fade, with the other fade paths and the
// forward temperature conversion for comparison. Each iteration is one call.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "color/color.hpp"

namespace {

using vntcore::color::ColorRgb;
using vntcore::color::ColorXy;

// A spread of chromaticities near and off the locus.
constexpr std::array<ColorXy, 8> kPoints = {{{0.3127, 0.329},
                                             {0.4476, 0.4074},
                                             {0.42318180676269535, 0.3990776851656569},
                                             {0.2, 0.1},
                                             {0.28, 0.29},
                                             {0.5, 0.41},
                                             {0.35, 0.36},
                                             {0.33, 0.31}}};

constexpr std::array<ColorRgb, 8> kColours = {{{1.0, 0.0, 0.0},
                                               {0.0, 0.0, 1.0},
                                               {0.2, 0.7, 0.1},
                                               {0.9, 0.8, 0.05},
                                               {0.5, 0.5, 0.5},
                                               {0.0, 1.0, 1.0},
                                               {0.3, 0.1, 0.6},
                                               {1.0, 1.0, 1.0}}};

void BM_ColorXyToCct(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const ColorXy& p = kPoints[i++ % kPoints.size()];
    benchmark::DoNotOptimize(vntcore::color::color_xy_to_cct(p.x, p.y));
  }
}
BENCHMARK(BM_ColorXyToCct);

void BM_ColorCctToXy(benchmark::State& state) {
  double k = 1667.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vntcore::color::color_cct_to_xy(k, 0.004));
    k = k > 25000.0 ? 1667.0 : k + 97.0;
  }
}
BENCHMARK(BM_ColorCctToXy);

void BM_ColorFadeByPath(benchmark::State& state) {
  const auto path = static_cast<std::uint8_t>(state.range(0));
  std::size_t i = 0;
  double t = 0.01;
  for (auto _ : state) {
    const ColorRgb& a = kColours[i % kColours.size()];
    const ColorRgb& b = kColours[(i * 3 + 1) % kColours.size()];
    benchmark::DoNotOptimize(vntcore::color::color_fade_by_path(a, b, t, path));
    ++i;
    t = t > 0.98 ? 0.01 : t + 0.013;
  }
}
// 0 linear RGB, 1 short hue arc, 2 long hue arc, 3 line in xy, 4 line in Oklab.
BENCHMARK(BM_ColorFadeByPath)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
