// Cost of one call on a hostile input, in time and peak memory, at two input
// sizes, 1x and 4x. Each repetition runs the call once in a child process
// (Linux), which reports its wall time and how far the peak of its resident
// set rose above what it held when the call began (the peak is reset through
// /proc/self/clear_refs, the input is built before the fork and the free heap
// returned to the system), so every byte the call touched counts, the XML
// library's and zlib's included.
//
// A repetition that outlives the time cap is stopped, one that runs out of
// the address space it may take ends as out of memory; either is reported as
// such ("> 60 s") and the other repetitions of that size are skipped, so the
// quadratic cost of earlier code can be measured as well. One repetition past
// a third of the time cap is enough to show the trend.
//
// The cases register as Google Benchmark runs (`name`/1x and `name`/4x,
// chosen with --benchmark_filter); after the run the program prints, per
// case and size, the time and the peak (min/median/max over the
// repetitions), and the growth of the median time and peak from 1x to 4x
// (goal at most about 4.5 for linear cost) with the peak over the input.
//
//   VNT_COST_REPS          repetitions per size (at least 1, 5 when unset)
//   VNT_COST_CAP_SECONDS   time cap of one repetition (60 when unset)
//   VNT_COST_CAP_MIB       address space of one repetition (4096 when unset)
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "parallel/parallel.hpp"

namespace vntbench {

// How one repetition ended.
enum class CostEnd : int { Done, TimedOut, OutOfMemory, Failed };

struct CostSample {
  CostEnd end = CostEnd::Failed;
  double seconds = 0;
  double peak_bytes = 0;
};

inline double cost_env(const char* name, double fallback, double least) {
  const char* v = std::getenv(name);
  const double n = v ? std::atof(v) : fallback;
  return n < least ? least : n;
}
// Repetitions per size.
inline int cost_repetitions() { return static_cast<int>(cost_env("VNT_COST_REPS", 5, 1)); }
inline double cost_cap_seconds() { return cost_env("VNT_COST_CAP_SECONDS", 60, 1); }
inline double cost_cap_mib() { return cost_env("VNT_COST_CAP_MIB", 4096, 64); }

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

// Runs `work` once in a child process under the caps. The parent must not
// have started the worker pool (a child has none of its threads); the child
// configures its own before the measurement starts.
inline CostSample cost_in_child(const std::function<void()>& work) {
  const double cap_seconds = cost_cap_seconds();
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    close(fds[0]);
    const auto cap_bytes = static_cast<rlim_t>(cost_cap_mib() * 1048576.0);
    const rlimit cap{cap_bytes, cap_bytes};
    setrlimit(RLIMIT_AS, &cap);
    vntcore::parallel::vntcore_configure_pool();
    // Free heap left from building the input goes back to the system, so
    // that what the call takes shows in its resident set.
    malloc_trim(0);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    CostSample c;
    const double base = status_bytes("VmRSS");
    alarm(static_cast<unsigned>(cap_seconds) + 1);
    const auto t0 = std::chrono::steady_clock::now();
    try {
      work();
      c.end = CostEnd::Done;
    } catch (const std::bad_alloc&) {
      c.end = CostEnd::OutOfMemory;
    }
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.peak_bytes = std::max(0.0, status_bytes("VmHWM") - base);
    const ssize_t n = write(fds[1], &c, sizeof c);
    _exit(n == sizeof c ? 0 : 1);
  }
  close(fds[1]);
  CostSample c;
  const ssize_t n = read(fds[0], &c, sizeof c);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n == sizeof c && WIFEXITED(status) && WEXITSTATUS(status) == 0) return c;
  c = CostSample{};
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    c.end = CostEnd::TimedOut;
    c.seconds = cap_seconds;
  }
  return c;
}

// The input of one case at one size: the call to measure and the input's
// size in bytes.
struct CostInput {
  std::function<void()> call;
  double input_bytes = 0;
};

// The repetitions of one case at one size.
struct CostFigures {
  std::vector<CostSample> runs;     // the repetitions that completed
  CostEnd stopped = CostEnd::Done;  // how the last repetition tried ended
  bool enough = false;              // a run past a third of the time cap
  int tried = 0;                    // repetitions started
  double input_bytes = 0;

  bool empty() const { return runs.empty(); }
  // Min, median and max of a field over the completed runs.
  std::vector<double> sorted(double CostSample::*f) const {
    std::vector<double> v;
    for (const CostSample& s : runs) v.push_back(s.*f);
    std::sort(v.begin(), v.end());
    return v;
  }
  double min(double CostSample::*f) const { return sorted(f).front(); }
  double median(double CostSample::*f) const {
    const std::vector<double> v = sorted(f);
    return v[v.size() / 2];
  }
  double max(double CostSample::*f) const { return sorted(f).back(); }
};

// Every case registered, by name, at 1x and 4x.
struct CostCase {
  std::string name;
  std::string about;
  CostFigures sizes[2];
};
inline std::vector<std::unique_ptr<CostCase>>& cost_cases() {
  static std::vector<std::unique_ptr<CostCase>> cases;
  return cases;
}

// Registers `name`/1x and `name`/4x. `make(scale)` builds the input for a
// scale of 1 or 4; it runs once per size, before the first repetition.
// `about` says what the sizes are, for the summary.
inline void register_cost_case(const std::string& name, std::function<CostInput(int)> make,
                               const std::string& about = {}) {
  cost_cases().push_back(std::make_unique<CostCase>(CostCase{name, about, {}}));
  CostCase* c = cost_cases().back().get();
  for (const int scale : {1, 4}) {
    CostFigures* f = &c->sizes[scale == 1 ? 0 : 1];
    auto input = std::make_shared<std::unique_ptr<CostInput>>();
    auto left = std::make_shared<int>(cost_repetitions());
    benchmark::RegisterBenchmark(
        (name + "/" + std::to_string(scale) + "x").c_str(),
        [make, scale, f, input, left](benchmark::State& state) {
          const bool last = --*left == 0;
          for (auto _ : state) {
            if (f->stopped != CostEnd::Done || f->enough) {
              state.SkipWithError(f->enough ? "skipped: one long run shows the trend"
                                            : "skipped: an earlier repetition was stopped");
              break;
            }
            if (!*input) *input = std::make_unique<CostInput>(make(scale));
            f->input_bytes = (*input)->input_bytes;
            ++f->tried;
            const CostSample s = cost_in_child((*input)->call);
            if (s.end != CostEnd::Done) {
              f->stopped = s.end;
              state.SkipWithError(s.end == CostEnd::TimedOut      ? "stopped: time cap"
                                  : s.end == CostEnd::OutOfMemory ? "stopped: memory cap"
                                                                  : "the child process failed");
              break;
            }
            f->runs.push_back(s);
            f->enough = s.seconds > cost_cap_seconds() / 3;
            state.SetIterationTime(s.seconds);
            state.counters["peak_MiB"] = s.peak_bytes / 1048576.0;
            state.counters["input_MiB"] = f->input_bytes / 1048576.0;
            state.counters["peak_x_input"] = s.peak_bytes / f->input_bytes;
          }
          if (last || f->stopped != CostEnd::Done || f->enough) input->reset();
        })
        ->Iterations(1)
        ->Repetitions(cost_repetitions())
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

// What stopped a size, for the summary.
inline std::string cost_stop_text(const CostFigures& f) {
  char buf[64];
  switch (f.stopped) {
    case CostEnd::TimedOut: std::snprintf(buf, sizeof buf, "> %.0f s", cost_cap_seconds()); break;
    case CostEnd::OutOfMemory:
      std::snprintf(buf, sizeof buf, "peak > %.0f MiB", cost_cap_mib());
      break;
    case CostEnd::Failed: std::snprintf(buf, sizeof buf, "failed"); break;
    case CostEnd::Done: buf[0] = '\0'; break;
  }
  return buf;
}

// Runs the registered cases and prints, per case, both sizes and the growth
// from 1x to 4x.
inline int run_cost_cases(int argc, char** argv, double peak_goal_x_input, double peak_goal_mib) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-30s %4s %9s  %-30s  %-27s %s\n", "case", "size", "input MiB",
              "time ms min/median/max", "peak MiB min/median/max", "runs");
  constexpr double mib = 1048576.0;
  for (const auto& c : cost_cases()) {
    const CostFigures& a = c->sizes[0];
    const CostFigures& b = c->sizes[1];
    if (a.tried == 0 && b.tried == 0) continue;  // not selected
    if (!c->about.empty()) std::printf("%s\n", c->about.c_str());
    for (int k = 0; k < 2; ++k) {
      const CostFigures& f = c->sizes[k];
      if (f.tried == 0) continue;
      std::printf("%-30s %4s %9.2f  ", k == 0 || a.tried == 0 ? c->name.c_str() : "",
                  k == 0 ? "1x" : "4x", f.input_bytes / mib);
      if (f.empty()) {
        std::printf("stopped: %s\n", cost_stop_text(f).c_str());
        continue;
      }
      std::printf("%9.1f %9.1f %9.1f  %8.1f %8.1f %8.1f  %zu%s%s\n",
                  1e3 * f.min(&CostSample::seconds), 1e3 * f.median(&CostSample::seconds),
                  1e3 * f.max(&CostSample::seconds), f.min(&CostSample::peak_bytes) / mib,
                  f.median(&CostSample::peak_bytes) / mib, f.max(&CostSample::peak_bytes) / mib,
                  f.runs.size(),
                  f.stopped == CostEnd::Done ? "" : ", then stopped: ", cost_stop_text(f).c_str());
    }
    if (a.tried == 0 || b.tried == 0) continue;
    if (a.empty()) {
      std::printf("%-30s 4x/1x: not measured (1x stopped)\n", "");
    } else if (b.empty()) {
      std::printf("%-30s 4x/1x: time > %.1f\n", "",
                  cost_cap_seconds() / std::max(a.median(&CostSample::seconds), 1e-9));
    } else {
      const double floor = 0.1 * mib;  // below this the peak is noise
      std::printf("%-30s 4x/1x: time %.2f, peak %.2f; peak/input at 4x %.2f\n", "",
                  b.median(&CostSample::seconds) / std::max(a.median(&CostSample::seconds), 1e-9),
                  std::max(b.median(&CostSample::peak_bytes), floor) /
                      std::max(a.median(&CostSample::peak_bytes), floor),
                  b.median(&CostSample::peak_bytes) / std::max(b.input_bytes, 1.0));
    }
  }
  std::printf("goals: time and peak growth at most about 4.5x for 4x input");
  if (peak_goal_x_input > 0) std::printf("; peak at most %.0fx the input", peak_goal_x_input);
  if (peak_goal_mib > 0) std::printf("; peak at most %.0f MiB", peak_goal_mib);
  std::printf("\n");
  benchmark::Shutdown();
  return 0;
}

}  // namespace vntbench
