// What the benchmarks report beside their times: the fastest and slowest of
// repeated runs, and the minor page faults of a timed loop.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace vntbench {

// With --benchmark_repetitions the runs also give their fastest and slowest
// (for Benchmark::Apply).
inline void add_extremes(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->ComputeStatistics(
      "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// Minor page faults of the whole process over a benchmark's timed loop,
// reported as a counter per iteration (Linux; elsewhere no counter).
class FaultCount {
 public:
  FaultCount() noexcept : start_(now()) {}

  void report(benchmark::State& state, const char* name) const {
    if (start_ < 0 || state.iterations() == 0) return;
    state.counters[name] =
        static_cast<double>(now() - start_) / static_cast<double>(state.iterations());
  }

 private:
  static long now() noexcept {
#if defined(__linux__)
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) == 0) return u.ru_minflt;
#endif
    return -1;
  }
  long start_;
};

}  // namespace vntbench
