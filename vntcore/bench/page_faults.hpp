// Minor page faults of the whole process over a benchmark's timed loop,
// reported as a counter per iteration (Linux; elsewhere no counter).
#pragma once

#include <benchmark/benchmark.h>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace vntbench {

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
