// Cost of one call on a hostile input, in time and peak memory. Each
// repetition runs the call once in a child process (Linux), which reports its
// wall time and how far the peak of its resident set rose above what it held
// when the call began (the peak is reset through /proc/self/clear_refs), so
// every byte the call touched counts, the XML library's and zlib's included.
// A case registers at two sizes, 1x and 4x; after the run the program prints,
// per case, the growth of the median time and of the median peak from 1x to
// 4x (goal at most about 4.5 for linear cost) and the peak over the input.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "checking_reporter.hpp"
#include "parallel/parallel.hpp"

namespace vntbench {

struct ChildCost {
  double seconds = -1;
  double peak_bytes = -1;
};

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
inline double status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::atof(line.c_str() + key.size()) * 1024;
  }
  return -1;
}

// Runs `work` once in a child process. The parent must not have started the
// worker pool (a child has none of its threads); the child configures its own
// before the measurement starts.
inline ChildCost cost_in_child(const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(fds[0]);
    vntcore::parallel::vntcore_configure_pool();
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    ChildCost c;
    const double base = status_bytes("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    work();
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.peak_bytes = status_bytes("VmHWM") - base;
    const ssize_t n = write(fds[1], &c, sizeof c);
    _exit(n == sizeof c ? 0 : 1);
  }
  close(fds[1]);
  ChildCost c;
  const ssize_t n = read(fds[0], &c, sizeof c);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n != sizeof c || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return c;
}

// Repetitions per case: VNT_COST_REPS, at least 1, 5 when unset.
inline int cost_repetitions() {
  const char* v = std::getenv("VNT_COST_REPS");
  const int n = v ? std::atoi(v) : 5;
  return n < 1 ? 1 : n;
}

inline double stat_min(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
inline double stat_max(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

// Registers `name`/1x and `name`/4x. `make(scale)` builds the input for a
// scale of 1 or 4 and returns the call to measure and the input's size.
struct CostInput {
  std::function<void()> call;
  double input_bytes = 0;
};
inline void register_cost_case(const std::string& name, std::function<CostInput(int)> make) {
  for (const int scale : {1, 4}) {
    benchmark::RegisterBenchmark((name + "/" + std::to_string(scale) + "x").c_str(),
                                 [make, scale](benchmark::State& state) {
                                   const CostInput in = make(scale);
                                   for (auto _ : state) {
                                     const ChildCost c = cost_in_child(in.call);
                                     if (c.seconds < 0) {
                                       state.SkipWithError("the child process failed");
                                       break;
                                     }
                                     state.SetIterationTime(c.seconds);
                                     state.counters["peak_MiB"] = c.peak_bytes / 1048576.0;
                                     state.counters["input_MiB"] = in.input_bytes / 1048576.0;
                                     state.counters["peak_x_input"] = c.peak_bytes / in.input_bytes;
                                   }
                                 })
        ->Iterations(1)
        ->Repetitions(cost_repetitions())
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", stat_min)
        ->ComputeStatistics("max", stat_max);
  }
}

// A reporter that also keeps every run's counters.
class CostReporter : public CheckingReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      for (const auto& [k, v] : r.counters) counters[r.benchmark_name()][k] = v.value;
    }
    CheckingReporter::ReportRuns(runs);
  }
  // The median (or single) value of `what` ("time" or a counter) of the run
  // whose name starts with `prefix`; -1 when it did not run.
  double median(const std::string& prefix, const std::string& what) const {
    const auto pick = [&](const auto& map, auto get) {
      double single = -1;
      for (const auto& [name, v] : map) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.size() > 7 && name.compare(name.size() - 7, 7, "_median") == 0) return get(v);
        if (name.size() > 12 && name.compare(name.size() - 12, 12, "/manual_time") == 0)
          single = get(v);
      }
      return single;
    };
    if (what == "time") return pick(times, [](double t) { return t; });
    return pick(counters, [&](const std::map<std::string, double>& c) {
      const auto it = c.find(what);
      return it == c.end() ? -1.0 : it->second;
    });
  }
  std::map<std::string, std::map<std::string, double>> counters;
};

// Runs the registered cases and prints the growth from 1x to 4x per case.
inline int run_cost_cases(int argc, char** argv, const std::vector<std::string>& cases,
                          double peak_goal_x_input, double peak_goal_mib) {
  benchmark::Initialize(&argc, argv);
  CostReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-28s %10s %10s %8s %10s %10s %8s %10s\n", "case", "1x ms", "4x ms", "time x",
              "1x MiB", "4x MiB", "peak x", "peak/in");
  for (const std::string& c : cases) {
    const double t1 = reporter.median(c + "/1x/", "time"), t4 = reporter.median(c + "/4x/", "time");
    const double m1 = reporter.median(c + "/1x/", "peak_MiB");
    const double m4 = reporter.median(c + "/4x/", "peak_MiB");
    const double r4 = reporter.median(c + "/4x/", "peak_x_input");
    if (t1 < 0 || t4 < 0) continue;
    std::printf("%-28s %10.1f %10.1f %8.2f %10.1f %10.1f %8.2f %10.2f\n", c.c_str(), t1, t4,
                t4 / t1, m1, m4, m1 > 0 ? m4 / m1 : 0.0, r4);
  }
  std::printf("goals: time and peak growth at most about 4.5x for 4x input");
  if (peak_goal_x_input > 0) std::printf("; peak at most %.0fx the input", peak_goal_x_input);
  if (peak_goal_mib > 0) std::printf("; peak at most %.0f MiB", peak_goal_mib);
  std::printf("\n");
  benchmark::Shutdown();
  return 0;
}

}  // namespace vntbench
