// Show reading and writing on a 20 MB show document against the floor: the
// JSON reader and the canonical writer alone on the same bytes (the tree
// freed inside the timed part, as the show operations free theirs). Each
// show path runs with argument pool:0 on one worker (the sequential path, on
// the calling thread) and with pool:1 on the worker pool (up to six workers,
// as the host configures it; the workers counter tells how many), in the same
// run; reading is also timed from a show container, whose digest is checked
// on the way. The run ends with the ratios: one worker over the floor (goal
// 1.3 at most) and one worker over the pool (goal 3 at least), for the
// fastest, the median and the slowest of the repetitions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_random.hpp"
#include "checking_reporter.hpp"
#include "run_stats.hpp"
#include "json/json_parallel.hpp"
#include "parallel/parallel.hpp"
#include "show/show.hpp"

namespace {

using namespace vntcore;
using json::JsonValue;

// A show at the root: large fixture, scene and patch members, link groups of
// which some cannot be modelled, and members no key set knows.
std::string make_show(std::size_t target_bytes) {
  std::string s;
  s.reserve(target_bytes + 4096);
  vntbench::XorShift32 next;
  char buf[320];
  s += "{\"version\":2,\"corvalisWriterSchema\":3,\"masterLevel\":0.85,";
  s += "\"fixtureLinkGroups\":[";
  for (int i = 0; i < 200; ++i) {
    if (i > 0) s += ',';
    // Every seventh id is of a form the model cannot read.
    std::snprintf(buf, sizeof buf,
                  "{\"id\":\"%s%08x-0000-4000-8000-%012x\",\"sourceIDs\":[\"f%d\",\"f%d\"]}",
                  i % 7 == 0 ? "{" : "", next(), next() & 0xFFFFFFu, i, i + 1);
    s += buf;
  }
  s += "],\"fixtures\":[";
  for (std::size_t i = 0; s.size() < target_bytes * 40 / 100; ++i) {
    if (i > 0) s += ',';
    std::snprintf(buf, sizeof buf,
                  "{\"id\":\"f%zu\",\"name\":\"Wash %zu\",\"mode\":\"Standard "
                  "16ch\",\"universe\":%u,\"address\":%u,"
                  "\"position\":[%.3f,%.3f,%.3f],\"tags\":[\"wash\",\"front\"],\"dimmer\":%.6f}",
                  i, i, next() % 64 + 1, next() % 512 + 1, (next() % 10000) / 100.0,
                  (next() % 10000) / 100.0, -((next() % 1000) / 100.0), (next() % 1000000) / 1e6);
    s += buf;
  }
  s += "],\"patches\":{";
  const std::size_t patches_end = s.size() + target_bytes * 20 / 100;
  for (std::size_t i = 0; s.size() < patches_end; ++i) {
    if (i > 0) s += ',';
    std::snprintf(
        buf, sizeof buf,
        "\"patch-%06zu\":{\"fixture\":\"f%zu\",\"universe\":%u,\"address\":%u,\"label\":\"P %zu\"}",
        i, i, next() % 64 + 1, next() % 512 + 1, i);
    s += buf;
  }
  s += "},\"scenes\":[";
  const std::size_t scenes_end = s.size() + target_bytes * 25 / 100;
  for (std::size_t i = 0; s.size() < scenes_end; ++i) {
    if (i > 0) s += ',';
    std::snprintf(buf, sizeof buf,
                  "{\"id\":\"scene-%zu\",\"fade\":%.2f,\"label\":\"Sc\\u00e8ne "
                  "%zu\",\"levels\":[%u,%u,%u,%u,%u,%u,%u,%u]}",
                  i, (next() % 1000) / 100.0, i, next() % 256, next() % 256, next() % 256,
                  next() % 256, next() % 256, next() % 256, next() % 256, next() % 256);
    s += buf;
  }
  s += "],";
  // Members of a newer writer, unknown here: a large timeline and a few
  // hundred settings.
  s += "\"futureTimeline\":[";
  for (std::size_t i = 0; s.size() < target_bytes - 200000; ++i) {
    if (i > 0) s += ',';
    std::snprintf(buf, sizeof buf, "{\"t\":%u,\"cue\":\"scene-%u\",\"curve\":[%u,%u,%u]}",
                  next() % 100000, next() % 1000, next() % 100, next() % 100, next() % 100);
    s += buf;
  }
  s += "],";
  for (std::size_t i = 0; i < 400; ++i) {
    std::snprintf(buf, sizeof buf, "\"futureSetting%zu\":{\"on\":%s,\"value\":%u},", i,
                  (i % 2) ? "true" : "false", next());
    s += buf;
  }
  s += "\"notes\":\"";
  while (s.size() < target_bytes - 10) s += "Texte libre, avec des accents: \\u00e9 \\u00e0. ";
  s += "\"}";
  return s;
}

struct Fixture {
  std::string text;
  show::ShowReadResult read;
  show::Bytes container;
  Fixture() {
    parallel::vntcore_configure_pool();
    text = make_show(20u << 20);
    container = show::show_container_encode(bytes(), 7);
    read = show::show_read_document(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, false);
    if (!read.document_json) std::abort();
  }
  show::ByteView bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// The floor: read the bytes, write the tree in canonical form, free the tree.
// Writing a show gives the same text as this floor on the document's bytes.
void floor_of(show::ByteView bytes) {
  auto v = json::json_parse(bytes);
  if (!v) std::abort();
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + 64);
  json::json_write_object_parallel(out, v.value().as_object(), true, false);
  benchmark::DoNotOptimize(out.data());
}

void BM_Floor(benchmark::State& state) {
  for (auto _ : state) floor_of(fixture().bytes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(vntbench::add_extremes);

// pool:0 on one worker, pool:1 on the pool, in milliseconds of real time.
void one_worker_and_pool(benchmark::internal::Benchmark* b) {
  b->ArgName("pool")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  vntbench::add_extremes(b);
}

void read_of(benchmark::State& state, show::ByteView input) {
  const bool par = state.range(0) != 0;
  for (auto _ : state) {
    show::ShowReadResult r = show::show_read_document(input, par);
    benchmark::DoNotOptimize(r.document_json->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["workers"] = par ? static_cast<double>(parallel::pool_thread_count()) : 1.0;
}

void BM_ShowRead(benchmark::State& state) { read_of(state, fixture().bytes()); }
BENCHMARK(BM_ShowRead)->Apply(one_worker_and_pool);

void BM_ShowReadContainer(benchmark::State& state) { read_of(state, fixture().container); }
BENCHMARK(BM_ShowReadContainer)->Apply(one_worker_and_pool);

void BM_ShowWrite(benchmark::State& state) {
  const bool par = state.range(0) != 0;
  const show::ShowReadResult& read = fixture().read;
  for (auto _ : state) {
    auto r = show::show_write_document(*read.document_json, read.preserved, par);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r.value().data());
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * read.document_json->size()));
  state.counters["workers"] = par ? static_cast<double>(parallel::pool_thread_count()) : 1.0;
}
BENCHMARK(BM_ShowWrite)->Apply(one_worker_and_pool);

// One line per show path: its times on one worker and on the pool (fastest,
// median, slowest of the repetitions; the median alone without them) and
// the ratios of the same statistics.
void print_ratios(const vntbench::CheckingReporter& reporter, const char* what,
                  const std::string& name, double floor) {
  const auto stat = [&](const std::string& run, const char* which) {
    const auto it = reporter.times.find(run + which);
    return it != reporter.times.end() ? it->second : time_of(reporter, run);
  };
  const std::string one = name + "/pool:0/real_time";
  const std::string pool = name + "/pool:1/real_time";
  const double s[3] = {stat(one, "_min"), time_of(reporter, one), stat(one, "_max")};
  const double p[3] = {stat(pool, "_min"), time_of(reporter, pool), stat(pool, "_max")};
  if (floor <= 0 || s[1] <= 0 || p[1] <= 0) return;
  std::printf(
      "%s: one worker %.1f/%.1f/%.1f ms (%.2fx the floor, goal <= 1.3), %zu workers "
      "%.1f/%.1f/%.1f ms: %.2f/%.2f/%.2fx faster (goal >= 3)\n",
      what, s[0], s[1], s[2], s[1] / floor, parallel::pool_thread_count(), p[0], p[1], p[2],
      s[0] / p[0], s[1] / p[1], s[2] / p[2]);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();  // the document is made before the first timing
  vntbench::CheckingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double floor = time_of(reporter, "BM_Floor/real_time");
  print_ratios(reporter, "show read", "BM_ShowRead", floor);
  print_ratios(reporter, "show read from a container", "BM_ShowReadContainer", floor);
  print_ratios(reporter, "show write", "BM_ShowWrite", floor);
  benchmark::Shutdown();
  return 0;
}
