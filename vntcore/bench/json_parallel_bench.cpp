// Parallel against sequential JSON on a 20 MB document whose root is an
// object, as show documents are: a few very large members (fixture list, cue
// table, effect curves, a palette) beside small ones. Reading compares
// json_parse with json_parse_parallel; writing compares the canonical
// (sorted) writer on one thread with the parallel one; every tree read is
// destroyed inside the timed loop, as a caller's would be. The pool is configured
// as the host configures it (up to six workers).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "json/json_parallel.hpp"
#include "json_documents.hpp"
#include "parallel/parallel.hpp"

namespace {

using namespace vntcore::json;

struct Fixture {
  std::string text;
  std::string feed;
  JsonValue value;
  Fixture() {
    vntcore::parallel::vntcore_configure_pool();
    text = vntbench::large_show_document(20u << 20);
    feed = vntbench::feed_document();
    JsonResult<JsonValue> v = json_parse(text);
    if (!v) std::abort();
    value = std::move(v).value();
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_Read_Sequential(benchmark::State& state) {
  const std::string& text = fixture().text;
  for (auto _ : state) {
    JsonResult<JsonValue> v = json_parse_parallel(text, JsonParseMode::Sequential);
    benchmark::DoNotOptimize(v.ok());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Read_Sequential)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Read_Parallel(benchmark::State& state) {
  const std::string& text = fixture().text;
  for (auto _ : state) {
    JsonResult<JsonValue> v = json_parse_parallel(text, JsonParseMode::Parallel);
    benchmark::DoNotOptimize(v.ok());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["workers"] = static_cast<double>(vntcore::parallel::pool_thread_count());
}
BENCHMARK(BM_Read_Parallel)->Unit(benchmark::kMillisecond)->UseRealTime();

// RapidJSON's DOM on the same bytes, its document dropped in the loop.
void read_rapidjson(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
void BM_Read_RapidJson(benchmark::State& state) { read_rapidjson(state, fixture().text); }
BENCHMARK(BM_Read_RapidJson)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 1.6 MB feed: an object whose items array is split into runs.
void read_feed(benchmark::State& state, JsonParseMode mode) {
  const std::string& text = fixture().feed;
  for (auto _ : state) {
    JsonResult<JsonValue> v = json_parse_parallel(text, mode);
    benchmark::DoNotOptimize(v.ok());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
void BM_FeedRead_Sequential(benchmark::State& state) {
  read_feed(state, JsonParseMode::Sequential);
}
BENCHMARK(BM_FeedRead_Sequential)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_FeedRead_Parallel(benchmark::State& state) { read_feed(state, JsonParseMode::Parallel); }
BENCHMARK(BM_FeedRead_Parallel)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_FeedRead_RapidJson(benchmark::State& state) { read_rapidjson(state, fixture().feed); }
BENCHMARK(BM_FeedRead_RapidJson)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CanonicalWrite_Sequential(benchmark::State& state) {
  const JsonObject& members = fixture().value.as_object();
  const std::size_t size = fixture().text.size();
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    out.reserve(size);
    json_write_object_parallel(out, members, true, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_CanonicalWrite_Sequential)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CanonicalWrite_Parallel(benchmark::State& state) {
  const JsonObject& members = fixture().value.as_object();
  const std::size_t size = fixture().text.size();
  for (auto _ : state) {
    std::vector<std::uint8_t> out = json_object_to_canonical_bytes(members, size);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  state.counters["workers"] = static_cast<double>(vntcore::parallel::pool_thread_count());
}
BENCHMARK(BM_CanonicalWrite_Parallel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
