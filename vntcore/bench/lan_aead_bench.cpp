// ChaCha20-Poly1305 sealing and opening of LAN messages (64 B, 1.5 KB, 1 MB)
// against OpenSSL's EVP ChaCha20-Poly1305 in the same run (when built with
// it). Goal: at least 0.9x OpenSSL's speed at 1 MB; with
// --benchmark_repetitions the ratio is printed for the fastest, median and
// slowest runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "checking_reporter.hpp"
#include "lan_wire/lan_wire.hpp"
#include "run_stats.hpp"

#if defined(VNT_BENCH_OPENSSL)
#include <openssl/evp.h>
#endif

namespace {

using vntcore::lan_wire::lan_aead_open;
using vntcore::lan_wire::lan_aead_seal;

// Both libraries' benchmarks use this one key and associated data, so their timings cover the same
// inputs. The 32 bytes are the key length ChaCha20-Poly1305 requires.
const std::vector<std::uint8_t> kKey(32, 0x5A);
const std::vector<std::uint8_t> kAad(16, 0x11);

void BM_LanSeal(benchmark::State& state) {
  const std::vector<std::uint8_t> plain(static_cast<std::size_t>(state.range(0)), 0xA5);
  std::uint64_t seq = 1;
  // Each iteration seals under the next sequence number, starting at 1, while key, associated data
  // and plaintext stay fixed.
  for (auto _ : state) benchmark::DoNotOptimize(lan_aead_seal(kKey, seq++, kAad, plain));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_LanOpen(benchmark::State& state) {
  const std::vector<std::uint8_t> plain(static_cast<std::size_t>(state.range(0)), 0xA5);
  auto sealed = lan_aead_seal(kKey, 7, kAad, plain);
  // The view borrows the sealed bytes, so sealed has to outlive the loop. Opening repeats the
  // sequence number 7 used for sealing, because the tag only verifies with matching inputs.
  const std::span<const std::uint8_t> view(sealed.value().data(), sealed.value().size());
  for (auto _ : state) benchmark::DoNotOptimize(lan_aead_open(kKey, 7, kAad, view));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
  // UseRealTime also appends "/real_time" to the benchmark names, and main builds its lookup keys
  // with that suffix. A size changed here must be changed in main's list too.
  b->Arg(64)->Arg(1536)->Arg(1 << 20)->UseRealTime();
  vntbench::add_extremes(b);
}

BENCHMARK(BM_LanSeal)->Apply(sizes);
BENCHMARK(BM_LanOpen)->Apply(sizes);

#if defined(VNT_BENCH_OPENSSL)
// Seals or opens one message with a fresh context, so context setup and the output allocation are
// part of the measured time. When opening, in holds the ciphertext without its tag and tag_in
// points to the 16 tag bytes; sealing ignores tag_in.
std::vector<std::uint8_t> openssl_run(bool seal, const std::vector<std::uint8_t>& in,
                                      std::uint64_t seq, const std::uint8_t* tag_in) {
  std::uint8_t nonce[12] = {};
  // The nonce is four zero bytes followed by seq in big-endian order: seq 7 gives eleven zero
  // bytes and then 07.
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(seq >> (56 - 8 * i));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, kKey.data(), nonce, seal ? 1 : 0);
  int len = 0;
  // A null output pointer marks this input as associated data, which has to go in before the
  // message itself.
  EVP_CipherUpdate(ctx, nullptr, &len, kAad.data(), static_cast<int>(kAad.size()));
  std::vector<std::uint8_t> out(in.size() + (seal ? 16 : 0));
  EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size()));
  // The expected tag must be set before the final call, which does the comparison.
  if (!seal) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<std::uint8_t*>(tag_in));
  EVP_CipherFinal_ex(ctx, out.data() + len, &len);
  // The tag exists only after the final call; it goes into the 16 extra bytes after the
  // ciphertext.
  if (seal) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + in.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

void BM_OpenSslSeal(benchmark::State& state) {
  const std::vector<std::uint8_t> plain(static_cast<std::size_t>(state.range(0)), 0xA5);
  std::uint64_t seq = 1;
  for (auto _ : state) benchmark::DoNotOptimize(openssl_run(true, plain, seq++, nullptr));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslOpen(benchmark::State& state) {
  const std::vector<std::uint8_t> plain(static_cast<std::size_t>(state.range(0)), 0xA5);
  auto sealed = lan_aead_seal(kKey, 7, kAad, plain);
  const std::uint8_t* bytes = sealed.value().data();
  // Splits the sealed message into ciphertext, as long as the plaintext, and the tag right behind
  // it, which the loop reads through bytes.
  const std::vector<std::uint8_t> ct(bytes, bytes + plain.size());
  for (auto _ : state) benchmark::DoNotOptimize(openssl_run(false, ct, 7, bytes + ct.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_OpenSslSeal)->Apply(sizes);
BENCHMARK(BM_OpenSslOpen)->Apply(sizes);
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vntbench::CheckingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // OpenSSL's time over ours: 1 or more is as fast as OpenSSL or faster.
  for (const char* op : {"Seal", "Open"}) {
    for (const int size : {64, 1536, 1 << 20}) {
      // Gives keys such as "BM_LanSeal/64/real_time", to which the statistic's suffix is added for
      // the lookup.
      const std::string ours = "BM_Lan" + std::string(op) + "/" + std::to_string(size) + "/real_time";
      const std::string anchor =
          "BM_OpenSsl" + std::string(op) + "/" + std::to_string(size) + "/real_time";
      std::string line;
      for (const char* stat : {"_min", "_median", "_max"}) {
        const auto a = reporter.times.find(anchor + stat), o = reporter.times.find(ours + stat);
        // A statistic missing on either side is skipped, as happens when the OpenSSL benchmarks
        // are not built in or a filter leaves them out.
        if (a == reporter.times.end() || o == reporter.times.end()) continue;
        char part[48];
        // Like is divided by like, for example median by median: 300 for OpenSSL over 200 for ours
        // prints "median 1.50x". Adding 1 to stat drops the underscore.
        std::snprintf(part, sizeof part, " %s %.2fx", stat + 1, a->second / o->second);
        line += part;
      }
      if (!line.empty())
        std::printf("%s %d B, OpenSSL's time / ours:%s%s\n", op, size, line.c_str(),
                    size == 1 << 20 && std::string(op) == "Seal" ? " (goal >= 0.9)" : "");
    }
  }
  benchmark::Shutdown();
  return 0;
}
