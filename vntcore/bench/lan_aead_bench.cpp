// ChaCha20-Poly1305 sealing and opening of LAN messages (64 B, 1.5 KB, 1 MB)
// against OpenSSL's EVP ChaCha20-Poly1305 in the same run (when built with
// it). Goal: at least 0.9x OpenSSL's speed at 1 MB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lan_wire/lan_wire.hpp"

#if defined(VNT_BENCH_OPENSSL)
#include <openssl/evp.h>
#endif

namespace {

using vntcore::lan_wire::lan_aead_open;
using vntcore::lan_wire::lan_aead_seal;

const std::vector<std::uint8_t> kKey(32, 0x5A);
const std::vector<std::uint8_t> kAad(16, 0x11);

void BM_LanSeal(benchmark::State& state) {
  const std::vector<std::uint8_t> plain(static_cast<std::size_t>(state.range(0)), 0xA5);
  std::uint64_t seq = 1;
  for (auto _ : state) benchmark::DoNotOptimize(lan_aead_seal(kKey, seq++, kAad, plain));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_LanOpen(benchmark::State& state) {
  const std::vector<std::uint8_t> plain(static_cast<std::size_t>(state.range(0)), 0xA5);
  const auto sealed = lan_aead_seal(kKey, 7, kAad, plain).value();
  for (auto _ : state) benchmark::DoNotOptimize(lan_aead_open(kKey, 7, kAad, sealed));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_LanSeal)->Arg(64)->Arg(1536)->Arg(1 << 20);
BENCHMARK(BM_LanOpen)->Arg(64)->Arg(1536)->Arg(1 << 20);

#if defined(VNT_BENCH_OPENSSL)
std::vector<std::uint8_t> openssl_run(bool seal, const std::vector<std::uint8_t>& in,
                                      std::uint64_t seq, const std::uint8_t* tag_in) {
  std::uint8_t nonce[12] = {};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(seq >> (56 - 8 * i));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, kKey.data(), nonce, seal ? 1 : 0);
  int len = 0;
  EVP_CipherUpdate(ctx, nullptr, &len, kAad.data(), static_cast<int>(kAad.size()));
  std::vector<std::uint8_t> out(in.size() + (seal ? 16 : 0));
  EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size()));
  if (!seal) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<std::uint8_t*>(tag_in));
  EVP_CipherFinal_ex(ctx, out.data() + len, &len);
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
  const auto sealed = lan_aead_seal(kKey, 7, kAad, plain).value();
  const std::vector<std::uint8_t> ct(sealed.begin(), sealed.end() - 16);
  for (auto _ : state)
    benchmark::DoNotOptimize(openssl_run(false, ct, 7, sealed.data() + ct.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_OpenSslSeal)->Arg(64)->Arg(1536)->Arg(1 << 20);
BENCHMARK(BM_OpenSslOpen)->Arg(64)->Arg(1536)->Arg(1 << 20);
#endif

}  // namespace

BENCHMARK_MAIN();
