// Reader and writer time per document on the four generated documents of
// json_documents.hpp, with RapidJSON's DOM (as it is by default, and with the
// UTF-8 and rounding checks this reader always makes), RapidJSON's writer and
// simdjson's DOM on the same bytes in the same run. Every read destroys its
// tree inside the timed loop, as a caller's would be. The reads report their
// minor page faults per read; the warm read finds the chunks the last tree
// gave back, the cold read starts every time from a heap that holds none.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cstdint>
#include <string>

#include "json/json.hpp"
#include "json/json_parallel.hpp"
#include "json/json_internal.hpp"
#include "json_documents.hpp"
#include "run_stats.hpp"
#include "parallel/parallel.hpp"

namespace {

using namespace vntcore::json;

constexpr int kDocuments = 4;

const std::string& document(int which) {
  static const std::string docs[kDocuments] = {vntbench::feed_document(), vntbench::show_document(),
                                               vntbench::large_show_document(20u << 20),
                                               vntbench::coordinates_document(4u << 20)};
  return docs[which];
}

const char* document_name(int which) {
  static const char* const names[kDocuments] = {"feed", "show5", "show20", "coords"};
  return names[which];
}

const std::string& setup(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  state.SetLabel(document_name(which));
  const std::string& text = document(which);
  return text;
}

// Throughput over the input document, the same figure for every path.
void finish(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// ---------------------------------------------------------------------------
// Reading

// A read after reads of the same document: its chunks come from the cache.
void BM_JsonRead(benchmark::State& state) {
  const std::string& text = setup(state);
  if (!json_parse(text)) state.SkipWithError("read failed");
  const vntbench::FaultCount faults;
  for (auto _ : state) {
    auto r = json_parse(text);
    if (!r) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  faults.report(state, "faults/read");
  finish(state, text);
}

// A read that finds no kept chunk: every chunk is new from the heap.
void BM_JsonReadCold(benchmark::State& state) {
  const std::string& text = setup(state);
  const vntbench::FaultCount faults;
  for (auto _ : state) {
    state.PauseTiming();
    JsonArena::release_kept();
    state.ResumeTiming();
    auto r = json_parse(text);
    if (!r) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  faults.report(state, "faults/read");
  finish(state, text);
}

void BM_JsonReadParallel(benchmark::State& state) {
  vntcore::parallel::vntcore_configure_pool();
  const std::string& text = setup(state);
  for (auto _ : state) {
    auto r = json_parse_parallel(text, JsonParseMode::Parallel);
    if (!r) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  finish(state, text);
  state.counters["workers"] = static_cast<double>(vntcore::parallel::pool_thread_count());
}

void BM_RapidJsonRead(benchmark::State& state) {
  const std::string& text = setup(state);
  const vntbench::FaultCount faults;
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(d);
  }
  faults.report(state, "faults/read");
  finish(state, text);
}

// RapidJSON doing the checks this reader always does: UTF-8 validation and
// correctly rounded doubles.
void BM_RapidJsonReadChecked(benchmark::State& state) {
  const std::string& text = setup(state);
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag>(
        text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(d);
  }
  finish(state, text);
}

// simdjson's DOM as it is meant to be used: one parser kept across documents
// (it reuses its buffers), the text padded once outside the loop.
void BM_SimdjsonRead(benchmark::State& state) {
  const std::string& text = setup(state);
  const simdjson::padded_string padded(text);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(root);
  }
  finish(state, text);
}

// ---------------------------------------------------------------------------
// Writing

void write_bench(benchmark::State& state, bool sort_keys) {
  const std::string& text = setup(state);
  const JsonValue v = json_parse(text).value();
  for (auto _ : state) {
    std::vector<std::uint8_t> out = json_to_bytes(v, sort_keys);
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, text);
}

void BM_JsonWriteCompact(benchmark::State& state) { write_bench(state, false); }
void BM_JsonWriteCanonical(benchmark::State& state) { write_bench(state, true); }

void BM_RapidJsonWrite(benchmark::State& state) {
  const std::string& text = setup(state);
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  for (auto _ : state) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    d.Accept(w);
    benchmark::DoNotOptimize(buf.GetString());
  }
  finish(state, text);
}

#define VNT_JSON_BENCH(fn)            \
  BENCHMARK(fn)                       \
      ->DenseRange(0, kDocuments - 1) \
      ->Unit(benchmark::kMillisecond) \
      ->Apply(vntbench::add_extremes)
VNT_JSON_BENCH(BM_JsonRead);
VNT_JSON_BENCH(BM_JsonReadCold);
VNT_JSON_BENCH(BM_JsonReadParallel)->UseRealTime();
VNT_JSON_BENCH(BM_RapidJsonRead);
VNT_JSON_BENCH(BM_RapidJsonReadChecked);
VNT_JSON_BENCH(BM_SimdjsonRead);
VNT_JSON_BENCH(BM_JsonWriteCompact);
VNT_JSON_BENCH(BM_JsonWriteCanonical);
VNT_JSON_BENCH(BM_RapidJsonWrite);

}  // namespace

BENCHMARK_MAIN();
