// Whole output frames through the C exports, as the host builds them every
// tick: artnet_dmx_frame and sacn_data_frame for 1, 64 and 1,024 universes,
// against a plain memcpy of the frame's channel bytes measured in the same
// run. Each call includes the host's work of handing over its argument
// buffers and freeing the result. After the run the target is checked: a
// 1,024-universe frame builds in less than twice the time of the copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "checking_reporter.hpp"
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
    benchmark::RegisterBenchmark("memcpy", BM_memcpy)->Arg(n);
    benchmark::RegisterBenchmark("artnet_dmx_frame", BM_artnet_dmx_frame)->Arg(n);
    benchmark::RegisterBenchmark("sacn_data_frame", BM_sacn_data_frame)->Arg(n);
  }
  benchmark::Initialize(&argc, argv);
  CheckingReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();

  bool ok = true;
  const int64_t largest = kUniverses[2];
  const double copy = time_of(rep, "memcpy", largest);
  for (const char* name : {"artnet_dmx_frame", "sacn_data_frame"}) {
    const double t = time_of(rep, name, largest);
    if (t < 0 || copy < 0 || t >= 2.0 * copy) {
      std::printf("FAIL %s/%lld takes %.1f ns, not less than twice memcpy's %.1f ns\n", name,
                  static_cast<long long>(largest), t, copy);
      ok = false;
    } else {
      std::printf("%s/%lld takes %.2f times memcpy's time\n", name, static_cast<long long>(largest),
                  t / copy);
    }
  }
  std::printf(ok ? "frame targets met\n" : "frame targets missed\n");
  return ok ? 0 : 1;
}
