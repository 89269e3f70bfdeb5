// ChaCha20-Poly1305 sealing and opening of LAN messages (64 B, 1.5 KB, 1 MB)
// through the library's C exports lan_aead_seal and lan_aead_open, as the
// host calls them, without the benchmark library, so the Windows build (run
// under Wine) and the Linux build give figures from the same probe. Each call
// copies its arguments into fresh buffers, calls the export and frees the
// result. Beside them, the same calls of the C++ functions linked in
// (direct_*), which leave out the boundary's buffers. 21 repetitions of
// about two milliseconds per size, printed as min/median/max nanoseconds per
// call; compare the two builds run on the same machine in turn.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lan_wire/lan_wire.hpp"
#include "probe_kit.hpp"
#include "vntcore/bridge.h"

namespace {

// Many short repetitions: on a machine shared with other work the fastest
// of them comes closest to the unloaded time, and the median is steadier
// than over a few long ones.
constexpr int kRepetitions = 21;

using AeadExport = ByteBuffer (*)(ByteBuffer, uint64_t, ByteBuffer, ByteBuffer, CallStatus*);

struct Exports : vntbench::BufferExports {
  explicit Exports(const vntcore::platform::DynLib& lib)
      : BufferExports(lib),
        seal(vntbench::export_of<AeadExport>(lib, "bind_vntcore_fn_func_lan_aead_seal")),
        open(vntbench::export_of<AeadExport>(lib, "bind_vntcore_fn_func_lan_aead_open")) {}
  AeadExport seal, open;
};

// The lowered form of a byte string: big-endian length, then the bytes.
std::vector<uint8_t> lowered(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out(4 + bytes.size());
  const auto n = static_cast<uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(n >> (24 - 8 * i));
  std::copy(bytes.begin(), bytes.end(), out.begin() + 4);
  return out;
}

using vntbench::Spread;
using vntbench::spread;

// Nanoseconds per call of body(i) over `calls` calls, kRepetitions times.
template <class Body>
Spread time_calls(int calls, Body&& body) {
  std::vector<double> per_call;
  for (int r = 0; r < kRepetitions; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) body(i);
    const auto end = std::chrono::steady_clock::now();
    per_call.push_back(std::chrono::duration<double, std::nano>(end - start).count() / calls);
  }
  return spread(per_call);
}

void print(const char* what, std::size_t bytes, const Spread& t) {
  std::printf("%-16s/%-8zu min %10.0f ns  median %10.0f ns  max %10.0f ns\n", what, bytes, t.min,
              t.median, t.max);
}

class Probe {
 public:
  explicit Probe(const Exports& x) : x_(x) {}

  // One call of `fn` with fresh argument buffers; the result's bytes without
  // their length prefix, or nothing when the call failed.
  bool call(AeadExport fn, const std::vector<uint8_t>& key, uint64_t seq,
            const std::vector<uint8_t>& aad, const std::vector<uint8_t>& data,
            std::vector<uint8_t>* result) {
    CallStatus st{};
    ByteBuffer k = buffer(key, &st), a = buffer(aad, &st), d = buffer(data, &st);
    ByteBuffer out = fn(k, seq, a, d, &st);
    const bool ok = st.code == 0 && out.len >= 4;
    if (ok && result) result->assign(out.data + 4, out.data + out.len);
    if (st.code == 0) x_.free(out, &st);
    return ok;
  }

 private:
  ByteBuffer buffer(const std::vector<uint8_t>& bytes, CallStatus* st) {
    return x_.from_bytes(ForeignBytes{static_cast<int32_t>(bytes.size()), bytes.data()}, st);
  }
  Exports x_;
};

}  // namespace

int main() {
  vntcore::platform::DynLib lib;
  if (!vntbench::open_core(lib)) return 2;
  const Exports x(lib);
  if (!x.free || !x.from_bytes || !x.seal || !x.open) {
    std::fprintf(stderr, "missing exports\n");
    return 2;
  }
  Probe probe(x);
  const auto key = lowered(std::vector<uint8_t>(32, 0x5A));
  const auto aad = lowered(std::vector<uint8_t>(16, 0x11));
  struct Size {
    std::size_t bytes;
    int calls;
  } sizes[] = {{64, 2000}, {1536, 1000}, {1 << 20, 5}};
  for (const Size& s : sizes) {
    const auto plain = lowered(std::vector<uint8_t>(s.bytes, 0xA5));
    std::vector<uint8_t> sealed, opened;
    if (!probe.call(x.seal, key, 7, aad, plain, &sealed) ||
        !probe.call(x.open, key, 7, aad, lowered(sealed), &opened) ||
        !std::equal(opened.begin(), opened.end(), plain.begin() + 4, plain.end())) {
      std::fprintf(stderr, "a call failed at %zu bytes\n", s.bytes);
      return 1;
    }
    const auto sealed_arg = lowered(sealed);
    bool ok = true;
    for (const bool seal : {true, false}) {
      print(seal ? "lan_aead_seal" : "lan_aead_open", s.bytes, time_calls(s.calls, [&](int i) {
              ok &= seal ? probe.call(x.seal, key, static_cast<uint64_t>(i) + 1, aad, plain,
                                      nullptr)
                         : probe.call(x.open, key, 7, aad, sealed_arg, nullptr);
            }));
    }
    const std::span<const uint8_t> k(key.data() + 4, 32), a(aad.data() + 4, 16),
        p(plain.data() + 4, s.bytes), c(sealed);
    print("direct_seal", s.bytes, time_calls(s.calls, [&](int i) {
            ok &= vntcore::lan_wire::lan_aead_seal(k, static_cast<uint64_t>(i) + 1, a, p).ok();
          }));
    print("direct_open", s.bytes, time_calls(s.calls, [&](int) {
            ok &= vntcore::lan_wire::lan_aead_open(k, 7, a, c).ok();
          }));
    if (!ok) {
      std::fprintf(stderr, "a call failed at %zu bytes\n", s.bytes);
      return 1;
    }
  }
  return 0;
}
