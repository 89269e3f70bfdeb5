// What crossing the boundary costs: vntcore_bench_lift, _lower and _lower_ref
// through the C exports at 64 B, 49 KB, 1 MB and 4 MB, against a plain memcpy
// of the same size measured in the same run, and a round trip of 1 MB: the
// host copies its bytes into a fresh argument buffer, hands it to _lower,
// takes a result of the same size from _lift, copies it out and frees it.
// Every call's buffers are new, as a host makes them; each run reports its
// minor page faults per call. After the run the targets are reported:
// _lower_ref takes the same time at every size, _lift/_lower move bytes at no
// less than half memcpy's speed (from 49 KB, where bytes rather than the call
// itself dominate), and the round trip takes at most three times memcpy's
// time for the same bytes. With --benchmark_repetitions the runs also give
// their fastest and slowest.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "checking_reporter.hpp"
#include "run_stats.hpp"
#include "platform/dynlib.hpp"
#include "vntcore/bridge.h"

namespace {

vntcore::platform::DynLib g_lib;
decltype(ffi_vntcore_buffer_free)* g_free;
decltype(ffi_vntcore_buffer_from_bytes)* g_from_bytes;
ByteBuffer (*g_lift)(uint32_t, CallStatus*);
uint32_t (*g_lower)(ByteBuffer, CallStatus*);
uint32_t (*g_lower_ref)(ForeignBytes, CallStatus*);

constexpr int64_t kSizes[] = {64, 49 * 1024, 1024 * 1024, 4 * 1024 * 1024};
constexpr int64_t kRoundTrip = 1024 * 1024;

// A byte list of n bytes 0x5A in the binding encoding (big-endian count first).
std::vector<uint8_t> encoded_list(size_t n) {
  std::vector<uint8_t> encoded(n + 4, 0x5A);
  encoded[0] = static_cast<uint8_t>(n >> 24);
  encoded[1] = static_cast<uint8_t>(n >> 16);
  encoded[2] = static_cast<uint8_t>(n >> 8);
  encoded[3] = static_cast<uint8_t>(n);
  return encoded;
}

void BM_memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_lift(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const vntbench::FaultCount faults;
  for (auto _ : state) {
    CallStatus st{};
    ByteBuffer b = g_lift(n, &st);
    benchmark::DoNotOptimize(b.data);
    g_free(b, &st);
  }
  faults.report(state, "faults/call");
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_lower(benchmark::State& state) {
  const std::vector<uint8_t> encoded = encoded_list(static_cast<size_t>(state.range(0)));
  const vntbench::FaultCount faults;
  for (auto _ : state) {
    CallStatus st{};
    // The host writes the bytes into an intermediate buffer, then hands it over.
    ByteBuffer b =
        g_from_bytes(ForeignBytes{static_cast<int32_t>(encoded.size()), encoded.data()}, &st);
    benchmark::DoNotOptimize(g_lower(b, &st));
  }
  faults.report(state, "faults/call");
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// An argument in and a result of the same size out, as a host's call with a
// large argument and a large result makes them.
void BM_round_trip(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> encoded = encoded_list(n);
  std::vector<uint8_t> result(n + 4);
  const vntbench::FaultCount faults;
  for (auto _ : state) {
    CallStatus st{};
    ByteBuffer arg =
        g_from_bytes(ForeignBytes{static_cast<int32_t>(encoded.size()), encoded.data()}, &st);
    benchmark::DoNotOptimize(g_lower(arg, &st));
    ByteBuffer out = g_lift(static_cast<uint32_t>(n), &st);
    std::memcpy(result.data(), out.data, static_cast<size_t>(out.len));
    benchmark::DoNotOptimize(result.data());
    g_free(out, &st);
  }
  faults.report(state, "faults/call");
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_lower_ref(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> data(n, 0x5A);
  for (auto _ : state) {
    CallStatus st{};
    benchmark::DoNotOptimize(g_lower_ref(ForeignBytes{static_cast<int32_t>(n), data.data()}, &st));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

using vntbench::CheckingReporter;
using vntbench::time_of;

}  // namespace

int main(int argc, char** argv) {
  const char* path = std::getenv("VNT_CORE_LIB");
  if (path == nullptr) path = VNT_DEFAULT_LIB;
  if (!g_lib.open(path)) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, g_lib.error().c_str());
    return 2;
  }
  g_free = reinterpret_cast<decltype(g_free)>(g_lib.symbol("ffi_vntcore_buffer_free"));
  g_from_bytes =
      reinterpret_cast<decltype(g_from_bytes)>(g_lib.symbol("ffi_vntcore_buffer_from_bytes"));
  g_lift =
      reinterpret_cast<decltype(g_lift)>(g_lib.symbol("bind_vntcore_fn_func_vntcore_bench_lift"));
  g_lower =
      reinterpret_cast<decltype(g_lower)>(g_lib.symbol("bind_vntcore_fn_func_vntcore_bench_lower"));
  g_lower_ref = reinterpret_cast<decltype(g_lower_ref)>(
      g_lib.symbol("bind_vntcore_fn_func_vntcore_bench_lower_ref"));
  if (!g_free || !g_from_bytes || !g_lift || !g_lower || !g_lower_ref) {
    std::fprintf(stderr, "missing exports in %s\n", path);
    return 2;
  }

  for (int64_t s : kSizes) {
    benchmark::RegisterBenchmark("memcpy", BM_memcpy)->Arg(s)->Apply(vntbench::add_extremes);
    benchmark::RegisterBenchmark("lift", BM_lift)->Arg(s)->Apply(vntbench::add_extremes);
    benchmark::RegisterBenchmark("lower", BM_lower)->Arg(s)->Apply(vntbench::add_extremes);
    benchmark::RegisterBenchmark("lower_ref", BM_lower_ref)->Arg(s)->Apply(vntbench::add_extremes);
    if (s == kRoundTrip)
      benchmark::RegisterBenchmark("round_trip", BM_round_trip)
          ->Arg(s)
          ->Apply(vntbench::add_extremes);
  }
  benchmark::Initialize(&argc, argv);
  CheckingReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();

  // The targets, as figures and ratios beside what they should be. A miss is
  // reported, not failed: on a slow or shared machine the timings say more
  // about the machine than the code. Only a benchmark that did not run fails.
  bool ran = true, met = true;
  const double ref_small = time_of(rep, "lower_ref", kSizes[0]);
  for (int64_t s : kSizes) {
    const double ref = time_of(rep, "lower_ref", s);
    if (ref < 0 || ref_small < 0) {
      ran = false;
      continue;
    }
    // Same time at every size: within a factor of two of the smallest size,
    // with a few nanoseconds of slack for timer noise.
    const bool ok = ref <= 2.0 * ref_small + 5.0;
    met = met && ok;
    std::printf(
        "target lower_ref/%lld: %.1f ns, %.2fx the 64 B time (target: at most 2x + 5 ns) %s\n",
        static_cast<long long>(s), ref, ref / ref_small, ok ? "met" : "MISSED");
    if (s == kSizes[0]) continue;
    const double copy = time_of(rep, "memcpy", s);
    for (const char* name : {"lift", "lower"}) {
      const double t = time_of(rep, name, s);
      if (t < 0 || copy <= 0) {
        ran = false;
        continue;
      }
      const bool fast = t <= 2.0 * copy;
      met = met && fast;
      std::printf("target %s/%lld: %.1f ns, %.2fx memcpy's %.1f ns (target: at most 2x) %s\n", name,
                  static_cast<long long>(s), t, t / copy, copy, fast ? "met" : "MISSED");
    }
  }
  {
    const double t = time_of(rep, "round_trip", kRoundTrip);
    const double copy = time_of(rep, "memcpy", kRoundTrip);
    if (t < 0 || copy <= 0) {
      ran = false;
    } else {
      const bool ok = t <= 3.0 * copy;
      met = met && ok;
      std::printf(
          "target round_trip/%lld: %.1f ns, %.2fx memcpy's %.1f ns (target: at most 3x) %s\n",
          static_cast<long long>(kRoundTrip), t, t / copy, copy, ok ? "met" : "MISSED");
    }
  }
  if (!ran) std::printf("some benchmarks did not run\n");
  std::printf(met ? "boundary targets met\n" : "boundary targets missed on this machine\n");
  return ran ? 0 : 1;
}
