// Whole output frames through the C exports, as the host builds them every
// tick: artnet_dmx_frame and sacn_data_frame for 1, 64 and 1,024 universes,
// against two copies of the frame's channel bytes measured in the same run:
// one memcpy of all of them into a buffer of their size, and one memcpy per
// universe into the frame's own layout (each universe's 512 bytes at the
// offset and stride of its packet), which is the copy every frame builder
// must make. Each call includes the host's work of handing over its argument
// buffers and freeing the result. The result comes from the library's cache
// of large blocks, so like the copies' buffers it is warm: no page faults on
// either side. After the run the target is checked at 1,024 universes: the
// median frame builds in at most 1.5 times the median time of the single
// copy; the copy into the layout is printed beside it for reference.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "checking_reporter.hpp"
#include "run_stats.hpp"
#include "platform/dynlib.hpp"
#include "vntcore/bridge.h"

namespace {

using Bytes = std::vector<uint8_t>;

vntcore::platform::DynLib g_lib;
decltype(ffi_vntcore_buffer_free)* g_free;
decltype(ffi_vntcore_buffer_from_bytes)* g_from_bytes;
ByteBuffer (*g_artnet_frame)(ByteBuffer, ByteBuffer, ForeignBytes, CallStatus*);
ByteBuffer (*g_sacn_frame)(ByteBuffer, ByteBuffer, uint32_t, int8_t, ByteBuffer, ByteBuffer,
                           ForeignBytes, CallStatus*);

constexpr int64_t kUniverses[] = {1, 64, 1024};

void put_u32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Encoded list of u32: big-endian count, then first, first + 1, ... each
// taken modulo `wrap`.
Bytes u32_list(size_t n, uint32_t first, uint32_t wrap) {
  Bytes b;
  b.reserve(4 + 4 * n);
  put_u32(b, static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) put_u32(b, (first + static_cast<uint32_t>(i)) % wrap);
  return b;
}

// Encoded byte list: big-endian length, then the bytes.
Bytes byte_list(const Bytes& content) {
  Bytes b;
  b.reserve(4 + content.size());
  put_u32(b, static_cast<uint32_t>(content.size()));
  b.insert(b.end(), content.begin(), content.end());
  return b;
}

ByteBuffer arg(const Bytes& encoded, CallStatus* st) {
  return g_from_bytes(ForeignBytes{static_cast<int32_t>(encoded.size()), encoded.data()}, st);
}

Bytes channels(size_t universes) {
  Bytes data(universes * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  return data;
}

void set_rate(benchmark::State& state) {
  state.counters["universes/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * state.range(0) * 512);
}

void BM_memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) * 512;
  const Bytes src = channels(static_cast<size_t>(state.range(0)));
  Bytes dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

// One memcpy per universe into a buffer of the frame's size, at the place
// of that universe's channels: range(1) is the packet size, range(2) the
// bytes before the channels. The size is hidden from the compiler so that
// each copy is the C library's, as in the frame builders.
void BM_memcpy_layout(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const size_t packet = static_cast<size_t>(state.range(1));
  const size_t head = static_cast<size_t>(state.range(2));
  const Bytes src = channels(n);
  Bytes dst(n * packet);
  size_t size = 512;
  benchmark::DoNotOptimize(size);
  for (auto _ : state) {
    uint8_t* out = dst.data() + head;
    const uint8_t* in = src.data();
    for (size_t i = 0; i < n; ++i, out += packet, in += 512) std::memcpy(out, in, size);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

void BM_artnet_dmx_frame(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const Bytes ports = u32_list(n, 0, 32768);
  const Bytes seqs = u32_list(n, 0, 256);
  const Bytes data = channels(n);
  for (auto _ : state) {
    CallStatus st{};
    ByteBuffer out =
        g_artnet_frame(arg(ports, &st), arg(seqs, &st),
                       ForeignBytes{static_cast<int32_t>(data.size()), data.data()}, &st);
    if (st.code != 0 || out.len != 4 + n * 530) {
      state.SkipWithError("artnet_dmx_frame failed");
      break;
    }
    benchmark::DoNotOptimize(out.data);
    g_free(out, &st);
  }
  set_rate(state);
}

void BM_sacn_data_frame(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const Bytes universes = u32_list(n, 1, 64000);
  const Bytes seqs = u32_list(n, 0, 256);
  const Bytes cid = byte_list(Bytes(16, 0xC1));
  const std::string name = "Vantarel bench";
  const Bytes name_bytes(name.begin(), name.end());
  const Bytes data = channels(n);
  for (auto _ : state) {
    CallStatus st{};
    ByteBuffer out = g_sacn_frame(
        arg(universes, &st), arg(seqs, &st), 100, 0, arg(cid, &st), arg(name_bytes, &st),
        ForeignBytes{static_cast<int32_t>(data.size()), data.data()}, &st);
    if (st.code != 0 || out.len != 4 + n * 638) {
      state.SkipWithError("sacn_data_frame failed");
      break;
    }
    benchmark::DoNotOptimize(out.data);
    g_free(out, &st);
  }
  set_rate(state);
}

using vntbench::CheckingReporter;
using vntbench::time_of;

template <class F>
bool resolve(F*& f, const char* name) {
  f = reinterpret_cast<F*>(g_lib.symbol(name));
  return f != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = std::getenv("VNT_CORE_LIB");
  if (path == nullptr) path = VNT_DEFAULT_LIB;
  if (!g_lib.open(path)) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, g_lib.error().c_str());
    return 2;
  }
  if (!resolve(g_free, "ffi_vntcore_buffer_free") ||
      !resolve(g_from_bytes, "ffi_vntcore_buffer_from_bytes") ||
      !resolve(g_artnet_frame, "bind_vntcore_fn_func_artnet_dmx_frame") ||
      !resolve(g_sacn_frame, "bind_vntcore_fn_func_sacn_data_frame")) {
    std::fprintf(stderr, "missing exports in %s\n", path);
    return 2;
  }

  for (int64_t n : kUniverses) {
    vntbench::add_extremes(benchmark::RegisterBenchmark("memcpy", BM_memcpy)->Arg(n));
    vntbench::add_extremes(
        benchmark::RegisterBenchmark("memcpy_artnet_layout", BM_memcpy_layout)->Args({n, 530, 18}));
    vntbench::add_extremes(
        benchmark::RegisterBenchmark("memcpy_sacn_layout", BM_memcpy_layout)->Args({n, 638, 126}));
    vntbench::add_extremes(
        benchmark::RegisterBenchmark("artnet_dmx_frame", BM_artnet_dmx_frame)->Arg(n));
    vntbench::add_extremes(
        benchmark::RegisterBenchmark("sacn_data_frame", BM_sacn_data_frame)->Arg(n));
  }
  benchmark::Initialize(&argc, argv);
  CheckingReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();

  // Fastest, median and slowest run of `name` (the plain time without
  // repetitions).
  const auto stats = [&](const std::string& name) {
    const double median = time_of(rep, name);
    const auto stat = [&](const char* s) {
      const auto it = rep.times.find(name + "_" + s);
      return it == rep.times.end() ? median : it->second;
    };
    return std::array<double, 3>{stat("min"), median, stat("max")};
  };
  const auto show = [](const char* what, const std::array<double, 3>& t) {
    std::printf("  %-28s min %9.1f  median %9.1f  max %9.1f ns\n", what, t[0], t[1], t[2]);
  };
  const auto show_ratio = [](const char* what, const std::array<double, 3>& a,
                             const std::array<double, 3>& b) {
    std::printf("  %-28s min %9.2f  median %9.2f  max %9.2f\n", what, a[0] / b[0], a[1] / b[1],
                a[2] / b[2]);
  };

  bool ok = true;
  // Names are put together by appending: gcc 12 warns falsely about
  // operator+ on strings at this optimisation level.
  const auto named = [](const char* base, std::initializer_list<std::int64_t> args) {
    std::string s(base);
    for (std::int64_t a : args) {
      s += '/';
      s += std::to_string(a);
    }
    return s;
  };
  const std::int64_t largest = kUniverses[2];
  const auto copy = stats(named("memcpy", {largest}));
  struct Frame {
    const char* name;
    std::string layout;
  };
  const Frame frames[] = {{"artnet_dmx_frame", named("memcpy_artnet_layout", {largest, 530, 18})},
                          {"sacn_data_frame", named("memcpy_sacn_layout", {largest, 638, 126})}};
  for (const Frame& f : frames) {
    const auto t = stats(named(f.name, {largest}));
    const auto in_layout = stats(f.layout);
    std::printf("%s/%lld:\n", f.name, static_cast<long long>(largest));
    show("frame", t);
    show("memcpy", copy);
    show("memcpy into the layout", in_layout);
    show_ratio("frame / memcpy", t, copy);
    show_ratio("frame / memcpy into layout", t, in_layout);
    if (t[1] < 0 || copy[1] < 0 || in_layout[1] < 0) {
      std::printf("FAIL %s/%lld: a run is missing\n", f.name, static_cast<long long>(largest));
      ok = false;
      continue;
    }
    if (t[1] > 1.5 * copy[1]) {
      std::printf("FAIL %s/%lld takes %.1f ns, more than 1.5 times memcpy's %.1f ns\n", f.name,
                  static_cast<long long>(largest), t[1], copy[1]);
      ok = false;
    }
  }
  std::printf(ok ? "frame targets met\n" : "frame targets missed\n");
  return ok ? 0 : 1;
}
