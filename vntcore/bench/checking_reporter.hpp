// A console reporter that keeps the time per iteration of every run, so a
// benchmark program can check its targets after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vntbench {

class CheckingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// The time of run `name`, or with --benchmark_repetitions the median of its
// runs; -1 when it did not run.
inline double time_of(const CheckingReporter& rep, const std::string& name) {
  auto it = rep.times.find(name + "_median");
  if (it == rep.times.end()) it = rep.times.find(name);
  return it == rep.times.end() ? -1.0 : it->second;
}

// The same for run `name/arg`.
inline double time_of(const CheckingReporter& rep, const char* name, std::int64_t arg) {
  return time_of(rep, std::string(name) + "/" + std::to_string(arg));
}

}  // namespace vntbench
