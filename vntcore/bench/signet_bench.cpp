// Sig-Net key derivation time (reported, no target) and the cost of signing
// and checking one full-universe level message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "signet/signet.hpp"

namespace {

using namespace vntcore::signet;

// 100,000 PBKDF2 iterations, two compressions each.
void BM_SignetRootKey(benchmark::State& state) {
  // DoNotOptimize counts the result as used, so the compiler cannot drop the derivation from the
  // timed loop.
  for (auto _ : state) {
    auto k = signet_root_key("Stage-Left_Lamp42!");
    benchmark::DoNotOptimize(k);
  }
}
// The count is fixed at 10, so the library does not search for one and a run stays bounded at ten
// derivations.
BENCHMARK(BM_SignetRootKey)->Unit(benchmark::kMillisecond)->Iterations(10);

const std::vector<std::string> kUri = {"sig-net", "v1", "level", "1"};
const SignetSecurityOptions kOptions{0, {1, 2, 3, 4, 5, 6, 0, 1}, 0x1234, 1, 2};

// Key and payload are made before the loop, so the time covers signet_build alone, on the same 512
// levels of 0x80 in each iteration.
void BM_SignetBuildSigned512(benchmark::State& state) {
  const std::vector<std::uint8_t> key(32, 7);
  const auto payload = signet_level_payload(std::vector<std::uint8_t>(512, 0x80), 100u).value();
  for (auto _ : state) {
    auto m = signet_build(kUri, kOptions, payload, key, 1);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_SignetBuildSigned512);

void BM_SignetParseVerify512(benchmark::State& state) {
  const std::vector<std::uint8_t> key(32, 7);
  const auto payload = signet_level_payload(std::vector<std::uint8_t>(512, 0x80), 100u).value();
  const auto message = signet_build(kUri, kOptions, payload, key, 1).value();
  for (auto _ : state) {
    auto p = signet_parse(message);
    // The && keeps a failed parse from being dereferenced; the key holds the same 32 bytes that
    // signed the message above.
    bool ok = p && signet_verify(*p, key);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_SignetParseVerify512);

}  // namespace

BENCHMARK_MAIN();
