// The catalog search over 50,000 generated entries: building the index on one
// and on six workers (the six-worker build should take at most a quarter of
// the one-worker time), and typed queries, which should answer within 1 ms so
// that search can run on every keystroke: a strict hit, and a typo that finds
// nothing strictly and falls back to the fuzzy pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog_search/catalog_search.hpp"
#include "parallel/pool.hpp"

namespace {

using namespace vntcore::catalog_search;

constexpr std::uint32_t kEntries = 50000;

// The entry texts, kept alive for the borrowed views of SearchEntry.
struct Catalog {
  std::vector<std::string> texts;
  std::vector<SearchEntry> entries;
};

const Catalog& catalog() {
  static const Catalog c = [] {
    static const char* brands[] = {"Robe",      "Ayrton",   "Martin",  "Clay Paky", "Elation",
                                   "Chauvet",   "GLP",      "ADJ",     "Cameo",     "Showtec",
                                   "Prolights", "JB",       "SGM",     "Astera",    "Éclairage",
                                   "Ghost",     "Varilite", "Portman", "Briteq",    "Acme"};
    static const char* kinds[] = {"Spot",   "Wash",    "Beam",   "Profile",    "Par",    "Bar",
                                  "Strobe", "Blinder", "Matrix", "Pixel Tube", "Hybrid", "Fresnel"};
    static const char* syllables[] = {"me", "ga",  "poin", "te", "tor", "ro",   "lux", "on",
                                      "ra", "zen", "ki",   "sa", "tri", "nova", "ul",  "tra"};
    static const char* modes[] = {"Basic",  "Standard", "Extended",
                                  "Mode 1", "RGBW",     "Pan Tilt 16bit"};
    Catalog out;
    out.texts.reserve(kEntries * 8);
    std::uint64_t x = 0x2545F4914F6CDD1DULL;
    const auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return static_cast<std::uint32_t>(x >> 11);
    };
    std::vector<std::vector<std::size_t>> text_ids;
    for (std::uint32_t i = 0; i < kEntries; ++i) {
      std::string name;
      const std::uint32_t parts = 2 + next() % 3;
      for (std::uint32_t p = 0; p < parts; ++p) name += syllables[next() % 16];
      name[0] = static_cast<char>(name[0] - 32);
      name += ' ';
      name += kinds[next() % 12];
      name += ' ';
      name += std::to_string(100 + next() % 900);
      std::vector<std::size_t> ids;
      out.texts.emplace_back(brands[next() % 20]);
      ids.push_back(out.texts.size() - 1);
      out.texts.push_back(std::move(name));
      ids.push_back(out.texts.size() - 1);
      out.texts.emplace_back(next() % 2 ? "LED" : "");
      ids.push_back(out.texts.size() - 1);
      const std::uint32_t n = 1 + next() % 4;
      for (std::uint32_t m = 0; m < n; ++m) {
        out.texts.emplace_back(modes[next() % 6]);
        ids.push_back(out.texts.size() - 1);
      }
      text_ids.push_back(std::move(ids));
    }
    for (const auto& ids : text_ids) {
      SearchEntry e;
      e.brand = out.texts[ids[0]];
      e.name = out.texts[ids[1]];
      e.detail = out.texts[ids[2]];
      for (std::size_t m = 3; m < ids.size(); ++m) {
        e.mode_names.push_back(out.texts[ids[m]]);
        e.mode_channels.push_back(static_cast<std::uint32_t>(4 + (ids[m] * 7) % 40));
      }
      out.entries.push_back(std::move(e));
    }
    return out;
  }();
  return c;
}

void BM_CatalogIndexBuild(benchmark::State& state) {
  const auto& entries = catalog().entries;
  vntcore::parallel::PoolConfig config;
  config.worker_count = static_cast<std::size_t>(state.range(0));
  const std::unique_ptr<vntcore::parallel::Pool> pool = vntcore::parallel::Pool::create(config);
  if (!pool) {
    state.SkipWithError("no pool");
    return;
  }
  for (auto _ : state) {
    std::vector<SearchIndexEntry> built;
    auto task = [&](bool) { built = search_index_build(entries, true); };
    pool->install(vntcore::parallel::task_ref(task));
    benchmark::DoNotOptimize(built.data());
  }
  state.counters["entries"] = kEntries;
}
BENCHMARK(BM_CatalogIndexBuild)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const CatalogSearchIndex& index() {
  static const CatalogSearchIndex built(search_index_build(catalog().entries, false));
  return built;
}

// The first fuzzy query of an index also collects its distinct words.
void BM_CatalogWordTable(benchmark::State& state) {
  const auto& built = index();
  for (auto _ : state) {
    const SearchWordTable table = search_word_table(built.entries());
    benchmark::DoNotOptimize(table.entries.data());
  }
}
BENCHMARK(BM_CatalogWordTable)->Unit(benchmark::kMillisecond);

void run_query(benchmark::State& state, const char* query) {
  const auto& built = index();
  (void)built.search_fixtures(query);  // the word table is made before timing
  std::size_t hits = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> found = built.search_fixtures(query);
    hits = found.size() / 4;
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_CatalogQueryStrict(benchmark::State& state) { run_query(state, "robe mega"); }
BENCHMARK(BM_CatalogQueryStrict)->Unit(benchmark::kMicrosecond);

void BM_CatalogQueryStrictChannels(benchmark::State& state) { run_query(state, "spot 16ch"); }
BENCHMARK(BM_CatalogQueryStrictChannels)->Unit(benchmark::kMicrosecond);

void BM_CatalogQueryFuzzy(benchmark::State& state) { run_query(state, "robbe"); }
BENCHMARK(BM_CatalogQueryFuzzy)->Unit(benchmark::kMicrosecond);

void BM_CatalogQueryFuzzyTwoWords(benchmark::State& state) { run_query(state, "robbe megapoimt"); }
BENCHMARK(BM_CatalogQueryFuzzyTwoWords)->Unit(benchmark::kMicrosecond);

void BM_CatalogQueryFuzzyOneWord(benchmark::State& state) { run_query(state, "megapoimt"); }
BENCHMARK(BM_CatalogQueryFuzzyOneWord)->Unit(benchmark::kMicrosecond);

void BM_CatalogQueryFuzzyNoHit(benchmark::State& state) { run_query(state, "zqxwvut"); }
BENCHMARK(BM_CatalogQueryFuzzyNoHit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
