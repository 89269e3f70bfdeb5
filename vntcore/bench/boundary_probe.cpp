// The 1 MB round trip of bench_boundary without the benchmark library, for a
// build that has none (the Windows build, run under Wine): the host copies
// its bytes into a fresh argument buffer, hands it to vntcore_bench_lower,
// takes a result of the same size from vntcore_bench_lift, copies it out and
// frees it. Five repetitions of the loop, each beside a memcpy of the same
// bytes in the same run, printed as min/median/max and the ratio of the
// medians (target: at most 3x memcpy). A miss is reported, not failed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "probe_kit.hpp"
#include "vntcore/bridge.h"

namespace {

constexpr std::size_t kBytes = 1024 * 1024;
constexpr int kCalls = 500;
constexpr int kRepetitions = 5;

struct Exports : vntbench::BufferExports {
  using Lift = ByteBuffer (*)(uint32_t, CallStatus*);
  using Lower = uint32_t (*)(ByteBuffer, CallStatus*);
  explicit Exports(const vntcore::platform::DynLib& lib)
      : BufferExports(lib),
        lift(vntbench::export_of<Lift>(lib, "bind_vntcore_fn_func_vntcore_bench_lift")),
        lower(vntbench::export_of<Lower>(lib, "bind_vntcore_fn_func_vntcore_bench_lower")) {}
  Lift lift;
  Lower lower;
};

// Nanoseconds per call of body over kCalls calls.
template <class Body>
double time_per_call(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) body();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / kCalls;
}

using vntbench::Spread;
using vntbench::spread;

}  // namespace

int main() {
  vntcore::platform::DynLib lib;
  if (!vntbench::open_core(lib)) return 2;
  const Exports x(lib);
  if (!x.free || !x.from_bytes || !x.lift || !x.lower) {
    std::fprintf(stderr, "missing exports\n");
    return 2;
  }

  std::vector<uint8_t> encoded(kBytes + 4, 0x5A), result(kBytes + 4), copy(kBytes);
  encoded[0] = 0;
  encoded[1] = static_cast<uint8_t>(kBytes >> 16);
  encoded[2] = static_cast<uint8_t>(kBytes >> 8);
  encoded[3] = static_cast<uint8_t>(kBytes);
  bool ok = true;
  auto round_trip = [&] {
    CallStatus st{};
    ByteBuffer arg =
        x.from_bytes(ForeignBytes{static_cast<int32_t>(encoded.size()), encoded.data()}, &st);
    if (x.lower(arg, &st) != kBytes) ok = false;
    ByteBuffer out = x.lift(static_cast<uint32_t>(kBytes), &st);
    if (out.len != kBytes + 4) ok = false;
    std::memcpy(result.data(), out.data, std::min<std::size_t>(out.len, result.size()));
    x.free(out, &st);
    if (st.code != 0) ok = false;
  };
  auto memcpy_once = [&] {
    std::memcpy(copy.data(), encoded.data() + 4, kBytes);
    // Keeps the copy from being optimised away.
    if (copy[kBytes / 2] != 0x5A) ok = false;
  };

  round_trip();  // the first call loads what the library loads once
  std::vector<double> trips, copies;
  for (int r = 0; r < kRepetitions; ++r) {
    copies.push_back(time_per_call(memcpy_once));
    trips.push_back(time_per_call(round_trip));
  }
  if (!ok) {
    std::fprintf(stderr, "a call failed\n");
    return 1;
  }
  const Spread t = spread(trips), c = spread(copies);
  std::printf("memcpy/%zu      min %.0f ns  median %.0f ns  max %.0f ns\n", kBytes, c.min, c.median,
              c.max);
  std::printf("round_trip/%zu  min %.0f ns  median %.0f ns  max %.0f ns\n", kBytes, t.min, t.median,
              t.max);
  const double ratio = t.median / c.median;
  std::printf("target round_trip/%zu: %.2fx memcpy (target: at most 3x) %s\n", kBytes, ratio,
              ratio <= 3.0 ? "met" : "MISSED");
  return 0;
}
