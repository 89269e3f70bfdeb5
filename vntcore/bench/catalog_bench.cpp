// Catalog decoding of a 20 MB version-3 payload: the one-pass reader and
// blob on one worker (sequential path) and on the worker pool (up to six
// workers, as the host configures it), beside building the JSON tree of the
// same bytes with json_parse. The run ends with the ratios: JSON tree over
// the sequential decode (goal above 1) and sequential over parallel (goal 4
// at least).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_random.hpp"
#include "catalog/catalog.hpp"
#include "checking_reporter.hpp"
#include "json/json.hpp"
#include "parallel/parallel.hpp"

namespace {

using namespace vntcore;

// A catalog of many makers' fixtures, each with a few modes and their
// fields, attribute lists and index lists, and the captured members.
std::string make_catalog(std::size_t target_bytes) {
  std::string s;
  s.reserve(target_bytes + 4096);
  vntbench::XorShift32 next;
  char buf[512];
  s += "{\"v\":3,\"sv\":1,\"eh\":\"" + std::string(64, 'a') + "\",\"rd\":[";
  for (int i = 0; i < 400; ++i) {
    std::snprintf(buf, sizeof buf, "%s\"role %d\"", i ? "," : "", i);
    s += buf;
  }
  s += "],\"gd\":[\"Lyres\",\"Pixels\"],\"lt\":[";
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(buf, sizeof buf, "%s[%u,%u,%u,%u]", i ? "," : "", next() % 400, next() % 400,
                  next() % 400, next() % 400);
    s += buf;
  }
  s += "],\"at\":[";
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(buf, sizeof buf, "%s[0,8,%u,64,%.3f,33,true,%d]", i ? "," : "", next() % 256,
                  (next() % 1000) / 7.0, static_cast<int>(next() % 100));
    s += buf;
  }
  s += "],\"fx\":[";
  std::string mi = "[";
  for (std::size_t i = 0; s.size() < target_bytes; ++i) {
    if (i) {
      s += ',';
      mi += ',';
    }
    std::snprintf(buf, sizeof buf, "[\"Maker %u\",\"Model \\u00e9 %zu\",[", next() % 300, i);
    s += buf;
    mi += '[';
    const unsigned modes = 1 + next() % 4;
    for (unsigned m = 0; m < modes; ++m) {
      std::snprintf(
          buf, sizeof buf,
          "%s[\"Mode "
          "%u\",%u,%u,%u,1573025,%u,%u,%.4f,[[1,null,3,[4,5],0.5,null,\"x\",null]],\"%s\"]",
          m ? "," : "", m, next() % 64, next() % 2000, next() % 2000, next() % 512, next() % 16,
          (next() % 100000) / 1000.0, m % 2 ? "rgb" : "cmy");
      s += buf;
      mi += m ? ",1" : "1";
    }
    s += "]]";
    mi += ']';
  }
  s += "],\"mi\":" + mi + "]}";
  return s;
}

struct Fixture {
  std::string text;
  Fixture() {
    parallel::vntcore_configure_pool();
    text = make_catalog(20u << 20);
    if (!catalog::catalog_decode_v3(bytes(), catalog::CatalogDecodeMode::Sequential)) std::abort();
  }
  catalog::ByteView bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_JsonParse(benchmark::State& state) {
  for (auto _ : state) {
    auto v = json::json_parse(fixture().bytes());
    if (!v) std::abort();
    benchmark::DoNotOptimize(&v.value());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatalogDecode(benchmark::State& state) {
  const auto mode = state.range(0) ? catalog::CatalogDecodeMode::Parallel
                                   : catalog::CatalogDecodeMode::Sequential;
  for (auto _ : state) {
    auto r = catalog::catalog_decode_v3(fixture().bytes(), mode);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r.value->blob.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
  state.counters["workers"] =
      state.range(0) ? static_cast<double>(parallel::pool_thread_count()) : 1.0;
}
BENCHMARK(BM_CatalogDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  vntbench::CheckingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double tree = vntbench::time_of(reporter, "BM_JsonParse/real_time");
  const double seq = vntbench::time_of(reporter, "BM_CatalogDecode/0/real_time");
  const double par = vntbench::time_of(reporter, "BM_CatalogDecode/1/real_time");
  if (tree > 0 && seq > 0 && par > 0) {
    std::printf(
        "catalog decode: JSON tree %.2fx the sequential decode (goal > 1), parallel %.2fx faster "
        "(goal >= 4)\n",
        tree / seq, seq / par);
  }
  benchmark::Shutdown();
  return 0;
}
