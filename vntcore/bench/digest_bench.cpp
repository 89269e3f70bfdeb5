// SHA-256 throughput against OpenSSL's EVP SHA-256 in the same run (when
// OpenSSL is installed), HMAC-SHA-256 of 16-byte, 600-byte and 64 KB messages
// under a prepared key beside OpenSSL's HMAC, and the tag check with the first or the last
// byte wrong. Goal: sha256_digest at least 0.9 times OpenSSL's throughput at
// each size.
#include <benchmark/benchmark.h>
#if VNT_BENCH_OPENSSL
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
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
  const auto previous = vntcore::platform::exchange_vector_level(vntcore::platform::VectorLevel::Portable);
  for (auto _ : state) {
    Sha256Digest d = sha256_digest(data);
    benchmark::DoNotOptimize(d);
  }
  vntcore::platform::exchange_vector_level(previous);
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

// HMAC-SHA-256 under a key prepared once, for messages of 16 bytes, 600
// bytes and 64 KB. Goal: 600 bytes in at most 500 ns, and at least OpenSSL's
// speed at every size (BM_OpenSslHmac's ours_vs_openssl at least 1).
void hmac_once(const HmacSha256& keyed, const std::vector<std::uint8_t>& message) {
  HmacSha256 s = keyed;
  hmac_sha256_update(s, message);
  Sha256Digest tag = hmac_sha256_finish(s);
  benchmark::DoNotOptimize(tag);
}

void BM_HmacPreparedKey(benchmark::State& state) {
  const auto key = input(32);
  const auto message = input(static_cast<std::size_t>(state.range(0)));
  const HmacSha256 keyed = hmac_sha256_key(key);
  for (auto _ : state) hmac_once(keyed, message);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HmacPreparedKey)->Arg(16)->Arg(600)->Arg(65536);

#if VNT_BENCH_OPENSSL
// OpenSSL's HMAC through EVP_MAC, keyed once; each message re-initialises
// the context with the same key (a null key), its cheapest way to MAC many
// messages under one key.
void BM_OpenSslHmac(benchmark::State& state) {
  const auto key = input(32);
  const auto message = input(static_cast<std::size_t>(state.range(0)));
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end()};
  if (ctx == nullptr || EVP_MAC_init(ctx, key.data(), key.size(), params) != 1) {
    state.SkipWithError("OpenSSL HMAC unavailable");
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t len = 0;
  auto theirs = [&] {
    EVP_MAC_init(ctx, nullptr, 0, nullptr);
    EVP_MAC_update(ctx, message.data(), message.size());
    EVP_MAC_final(ctx, out, &len, sizeof out);
    benchmark::DoNotOptimize(out);
  };
  for (auto _ : state) theirs();
  // Our time against theirs, timed back to back on the same messages.
  const HmacSha256 keyed = hmac_sha256_key(key);
  const std::int64_t n = std::max<std::int64_t>(state.iterations(), 16);
  const auto t0 = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < n; ++i) theirs();
  const auto t1 = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < n; ++i) hmac_once(keyed, message);
  const auto t2 = std::chrono::steady_clock::now();
  state.counters["ours_vs_openssl"] = std::chrono::duration<double>(t1 - t0).count() /
                                      std::chrono::duration<double>(t2 - t1).count();
  state.counters["ours_ns"] =
      1e9 * std::chrono::duration<double>(t2 - t1).count() / static_cast<double>(n);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslHmac)->Arg(16)->Arg(600)->Arg(65536);
#endif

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
