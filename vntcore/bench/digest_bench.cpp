// SHA-256 throughput against OpenSSL's EVP SHA-256 in the same run (when
// OpenSSL is installed), HMAC-SHA-256 of a 600-byte message under a prepared
// key, and the tag check with the first or the last byte wrong.
// Goal: sha256_digest at least 0.9 times OpenSSL's throughput at each size.
#include <benchmark/benchmark.h>
#if VNT_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "digest/digest.hpp"
#include "digest/sha256_block.hpp"

namespace {

using namespace vntcore::digest;

std::vector<std::uint8_t> input(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return v;
}

void BM_Sha256(benchmark::State& state) {
  const auto data = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Sha256Digest d = sha256_digest(data);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(1024)->Arg(1 << 20);

// The portable compression function, for comparison on CPUs with SHA extensions.
void BM_Sha256Portable(benchmark::State& state) {
  const auto data = input(static_cast<std::size_t>(state.range(0)));
  const auto previous = detail::exchange_sha256_block_function(&detail::sha256_blocks_portable);
  for (auto _ : state) {
    Sha256Digest d = sha256_digest(data);
    benchmark::DoNotOptimize(d);
  }
  detail::exchange_sha256_block_function(previous);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256Portable)->Arg(64)->Arg(1024)->Arg(1 << 20);

#if VNT_BENCH_OPENSSL
// OpenSSL with the algorithm fetched once and one context reused, its
// cheapest way to hash many messages.
void BM_OpenSslSha256(benchmark::State& state) {
  const auto data = input(static_cast<std::size_t>(state.range(0)));
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex2(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, out, &len);
    benchmark::DoNotOptimize(out);
  }
  // The goal as a number: our throughput over OpenSSL's, both timed here
  // back to back on the same input (at least 0.9 wanted).
  const std::int64_t n = std::max<std::int64_t>(state.iterations(), 16);
  const auto t0 = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < n; ++i) {
    EVP_DigestInit_ex2(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, out, &len);
    benchmark::DoNotOptimize(out);
  }
  const auto t1 = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < n; ++i) {
    Sha256Digest d = sha256_digest(data);
    benchmark::DoNotOptimize(d);
  }
  const auto t2 = std::chrono::steady_clock::now();
  state.counters["ours_vs_openssl"] = std::chrono::duration<double>(t1 - t0).count() /
                                      std::chrono::duration<double>(t2 - t1).count();
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslSha256)->Arg(64)->Arg(1024)->Arg(1 << 20);
#endif

void BM_HmacPreparedKey600(benchmark::State& state) {
  const auto key = input(32);
  const auto message = input(600);
  const HmacSha256 keyed = hmac_sha256_key(key);
  for (auto _ : state) {
    HmacSha256 s = keyed;
    hmac_sha256_update(s, message);
    Sha256Digest tag = hmac_sha256_finish(s);
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 600);
}
BENCHMARK(BM_HmacPreparedKey600);

// The check takes the same time wherever the received tag differs (byte 0
// or byte 31) and when it matches.
void BM_HmacVerify(benchmark::State& state) {
  const auto message = input(600);
  HmacSha256 s = hmac_sha256_key(input(32));
  hmac_sha256_update(s, message);
  Sha256Digest tag = hmac_sha256_finish(s);
  if (state.range(0) >= 0) tag[static_cast<std::size_t>(state.range(0))] ^= 1;
  for (auto _ : state) {
    bool ok = hmac_sha256_verify(s, tag);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_HmacVerify)->ArgName("wrong_byte")->Arg(0)->Arg(31)->Arg(-1);

}  // namespace

BENCHMARK_MAIN();
