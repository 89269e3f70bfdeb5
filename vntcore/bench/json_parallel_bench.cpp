// Parallel against sequential JSON on a 20 MB document whose root is an
// object, as show documents are: a few very large members (fixture list, cue
// table, effect curves, a palette) beside small ones. Reading compares
// json_parse with json_parse_parallel; writing compares the canonical
// (sorted) writer on one thread with the parallel one; the trees read are
// freed outside the timed part. The pool is configured
// as the host configures it (up to six workers).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "json/json_parallel.hpp"
#include "parallel/parallel.hpp"

namespace {

using namespace vntcore::json;

std::string make_document(std::size_t target_bytes) {
  std::string s;
  s.reserve(target_bytes + 4096);
  std::uint32_t rng = 12345;
  auto next = [&rng] {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
  };
  char buf[256];
  s += "{\"format\":\"vantarel-show\",\"version\":3,\"title\":\"Tournée d'hiver \\u00e9t\\u00e9\",";
  // Fixtures: 45 % of the document.
  s += "\"fixtures\":[";
  for (std::size_t i = 0; s.size() < target_bytes * 45 / 100; ++i) {
    if (i > 0) s += ',';
    std::snprintf(
        buf, sizeof buf,
        "{\"id\":%zu,\"name\":\"Wash %zu\",\"mode\":\"Standard 16ch\",\"patch\":{\"universe\":%u,"
        "\"address\":%u},\"position\":[%.3f,%.3f,%.3f],\"tags\":[\"wash\",\"front\"],\"dimmer\":%."
        "6f}",
        i, i, next() % 64 + 1, next() % 512 + 1, (next() % 10000) / 100.0, (next() % 10000) / 100.0,
        -((next() % 1000) / 100.0), (next() % 1000000) / 1e6);
    s += buf;
  }
  s += "],";
  // Cues: an object with many members, 25 %.
  s += "\"cues\":{";
  const std::size_t cues_end = s.size() + target_bytes * 25 / 100;
  for (std::size_t i = 0; s.size() < cues_end; ++i) {
    if (i > 0) s += ',';
    std::snprintf(buf, sizeof buf,
                  "\"cue-%06zu\":{\"fade\":%.2f,\"label\":\"Scène %zu "
                  "\\\"B\\\"\",\"levels\":[%u,%u,%u,%u,%u,%u]}",
                  i, (next() % 1000) / 100.0, i, next() % 256, next() % 256, next() % 256,
                  next() % 256, next() % 256, next() % 256);
    s += buf;
  }
  s += "},";
  // Effect curves: arrays of numbers, 20 %.
  s += "\"curves\":[";
  const std::size_t curves_end = s.size() + target_bytes * 20 / 100;
  for (std::size_t i = 0; s.size() < curves_end; ++i) {
    if (i > 0) s += ',';
    s += '[';
    for (int k = 0; k < 16; ++k) {
      if (k > 0) s += ',';
      std::snprintf(buf, sizeof buf, "%.9g", (next() % 100000000) / 1e7 - 5.0);
      s += buf;
    }
    s += ']';
  }
  s += "],";
  // Many small top-level members, then a long string.
  for (std::size_t i = 0; s.size() < target_bytes - 200000; ++i) {
    std::snprintf(buf, sizeof buf, "\"setting_%zu\":{\"on\":%s,\"value\":%u},", i,
                  (i % 2) ? "true" : "false", next());
    s += buf;
  }
  s += "\"notes\":\"";
  while (s.size() < target_bytes - 10) s += "Texte libre, avec des accents: é à ç. ";
  s += "\"}";
  return s;
}

struct Fixture {
  std::string text;
  JsonValue value;
  Fixture() {
    vntcore::parallel::vntcore_configure_pool();
    text = make_document(20u << 20);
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
    // Freeing the tree is not part of the read.
    state.PauseTiming();
    v = JsonValue();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Read_Sequential)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Read_Parallel(benchmark::State& state) {
  const std::string& text = fixture().text;
  for (auto _ : state) {
    JsonResult<JsonValue> v = json_parse_parallel(text, JsonParseMode::Parallel);
    benchmark::DoNotOptimize(v.ok());
    // Freeing the tree is not part of the read.
    state.PauseTiming();
    v = JsonValue();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["workers"] = static_cast<double>(vntcore::parallel::pool_thread_count());
}
BENCHMARK(BM_Read_Parallel)->Unit(benchmark::kMillisecond)->UseRealTime();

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
