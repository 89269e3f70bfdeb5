// Cost of one operation on hostile input at two sizes: each repetition runs
// in a forked child, which reports its wall time and the growth of its peak
// resident memory over what it held before the call (the input is built
// before the fork, so it is not counted). A repetition that outlives the
// time cap, or runs out of the address space it is allowed, is stopped and
// reported as such; the other repetitions of that size are skipped.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vntbench {

struct CostSample {
  double seconds = 0.0;
  double peak_mib = 0.0;
  bool timed_out = false;
  bool out_of_memory = false;
};

// The address space a repetition may take.
inline constexpr std::size_t kCostMemoryCapMiB = 4096;

struct CostFigures {
  std::vector<CostSample> runs;
  bool timed_out = false;
  bool out_of_memory = false;
  double cap_seconds = 0.0;
  double median_seconds() const { return median(&CostSample::seconds); }
  double median_mib() const { return median(&CostSample::peak_mib); }
  double min_of(double CostSample::*f) const {
    double m = runs.empty() ? 0.0 : runs.front().*f;
    for (const CostSample& s : runs) m = std::min(m, s.*f);
    return m;
  }
  double max_of(double CostSample::*f) const {
    double m = 0.0;
    for (const CostSample& s : runs) m = std::max(m, s.*f);
    return m;
  }
  double median(double CostSample::*f) const {
    std::vector<double> v;
    for (const CostSample& s : runs) v.push_back(s.*f);
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

inline double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// One repetition in a child process.
inline CostSample cost_once(const std::function<void()>& op, double cap_seconds) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(fds[0]);
    alarm(static_cast<unsigned>(cap_seconds) + 1);
    const rlimit cap{kCostMemoryCapMiB << 20, kCostMemoryCapMiB << 20};
    setrlimit(RLIMIT_AS, &cap);
    const double before = peak_rss_mib();
    CostSample s;
    const auto t0 = std::chrono::steady_clock::now();
    try {
      op();
    } catch (const std::bad_alloc&) {
      s.out_of_memory = true;
    }
    const auto t1 = std::chrono::steady_clock::now();
    s.seconds = std::chrono::duration<double>(t1 - t0).count();
    s.peak_mib = std::max(0.0, peak_rss_mib() - before);
    if (write(fds[1], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  CostSample s;
  const bool got = read(fds[0], &s, sizeof s) == static_cast<ssize_t>(sizeof s);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got) {
    s = CostSample{};
    s.seconds = cap_seconds;
    s.timed_out = true;
  }
  return s;
}

inline CostFigures cost_of(const std::function<void()>& op, int repetitions, double cap_seconds) {
  CostFigures f;
  f.cap_seconds = cap_seconds;
  for (int i = 0; i < repetitions; ++i) {
    CostSample s = cost_once(op, cap_seconds);
    if (s.timed_out || s.out_of_memory) {
      f.timed_out = s.timed_out;
      f.out_of_memory = s.out_of_memory;
      break;
    }
    f.runs.push_back(s);
    // One run past a third of the cap is enough to show the trend.
    if (s.seconds > cap_seconds / 3) break;
  }
  return f;
}

inline void cost_print_line(const char* label, double input_mib, const CostFigures& f) {
  if (f.runs.empty()) {
    if (f.out_of_memory)
      std::printf("  %-4s input %8.2f MiB   stopped: peak > %zu MiB\n", label, input_mib,
                  kCostMemoryCapMiB);
    else
      std::printf("  %-4s input %8.2f MiB   stopped: time > %.0f s\n", label, input_mib,
                  f.cap_seconds);
    return;
  }
  std::printf(
      "  %-4s input %8.2f MiB   time min/med/max %9.4f %9.4f %9.4f s   peak min/med/max "
      "%8.1f %8.1f %8.1f MiB  (%zu runs%s)\n",
      label, input_mib, f.min_of(&CostSample::seconds), f.median_seconds(),
      f.max_of(&CostSample::seconds), f.min_of(&CostSample::peak_mib), f.median_mib(),
      f.max_of(&CostSample::peak_mib), f.runs.size(), f.timed_out || f.out_of_memory ? ", later run stopped" : "");
}

// Runs op at 1x and 4x input and prints both and their ratios.
inline void cost_compare(const std::string& name, double input1_mib,
                         const std::function<void()>& op1, double input4_mib,
                         const std::function<void()>& op4, int repetitions, double cap_seconds) {
  std::printf("%s\n", name.c_str());
  const CostFigures a = cost_of(op1, repetitions, cap_seconds);
  cost_print_line("1x", input1_mib, a);
  const CostFigures b = cost_of(op4, repetitions, cap_seconds);
  cost_print_line("4x", input4_mib, b);
  if (a.runs.empty() || b.runs.empty()) {
    std::printf("  ratio 4x/1x: time > %.1f\n\n",
                a.runs.empty() ? 0.0 : b.cap_seconds / std::max(a.median_seconds(), 1e-9));
    return;
  }
  const double mib_floor = 0.1;  // below this the peak is noise
  std::printf("  ratio 4x/1x: time %.2f, peak %.2f; peak/input at 4x %.2f\n\n",
              b.median_seconds() / std::max(a.median_seconds(), 1e-9),
              std::max(b.median_mib(), mib_floor) / std::max(a.median_mib(), mib_floor),
              b.median_mib() / std::max(input4_mib, 1e-9));
}

}  // namespace vntbench
