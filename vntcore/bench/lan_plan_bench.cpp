// Design-plan diff and apply on two 5 MB plans that differ in 1% of their
// fixtures (goal: under 20 ms each on one core). Each is timed as the walk
// alone on plans already read, and as the host calls it, JSON text in and
// out (goal: within 1.5x of the walk), next to the cost of reading one plan
// and of reading and writing it. The run ends with the figures against the
// goals; with --benchmark_repetitions each also gives its min and max.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_random.hpp"
#include "checking_reporter.hpp"
#include "run_stats.hpp"
#include "json/json.hpp"
#include "lan_plan/lan_plan.hpp"

namespace {

using namespace vntcore;
using json::JsonValue;
using lan_plan::Bytes;
using lan_plan::ByteView;

// A plan of about target_bytes: a design, keyed fixtures with UUID ids and
// nested members, and sequences of shots. `edited` changes one fixture in a
// hundred (a moved position, a new level, a renamed tag list) and removes
// and adds one more.
std::string make_plan(std::size_t target_bytes, bool edited) {
  std::string s;
  s.reserve(target_bytes + 4096);
  vntbench::XorShift32 next;
  char buf[640];
  s += R"({"design":{"name":"Plan","grid":{"w":40,"h":20},"counters":{"fixtures":1}},)";
  s += R"("sequences":[)";
  for (int q = 0; q < 20; ++q) {
    if (q > 0) s += ',';
    std::snprintf(buf, sizeof buf, R"({"id":"seq-%d","name":"Sequence %d","shots":[)", q, q);
    s += buf;
    for (int k = 0; k < 10; ++k) {
      if (k > 0) s += ',';
      std::snprintf(buf, sizeof buf, R"({"id":"shot-%d-%d","label":"Shot %d","duration":%u})", q, k,
                    k, next() % 100);
      s += buf;
    }
    s += "]}";
  }
  s += R"(],"fixtures":[)";
  for (std::size_t i = 0; s.size() < target_bytes - 100; ++i) {
    const std::uint32_t r[8] = {next(), next(), next(), next(), next(), next(), next(), next()};
    const bool edit = edited && i % 100 == 37;
    if (edited && i % 1000 == 500) continue;  // removed in the edited plan
    if (i > 0 && s.back() != '[') s += ',';
    std::snprintf(buf, sizeof buf,
                  R"({"id":"%08x-%04x-4%03x-8%03x-%08x%04x","name":"Fixture %zu",)"
                  R"("model":"Wash 19x15 RGBW","mode":"Standard 16ch","universe":%u,"address":%u,)"
                  R"("position":{"x":%.3f,"y":%.3f,"z":%.3f},"rotation":[%u,%u,0],)"
                  R"("level":%.4f,"tags":["wash","%s"],"grip":{"kind":"clamp","load":%u},)"
                  R"("modifiedAt":"2026-12-%02uT10:00:00Z"})",
                  r[0], r[1] & 0xFFFF, r[2] & 0xFFF, r[3] & 0xFFF, r[4], r[5] & 0xFFFF, i,
                  r[6] % 64 + 1, r[7] % 512 + 1, (r[0] % 10000) / 100.0 + (edit ? 1.0 : 0.0),
                  (r[1] % 10000) / 100.0, -((r[2] % 1000) / 100.0), r[3] % 360, r[4] % 90,
                  (r[5] % 10000) / 1e4 + (edit ? 0.5 : 0.0), edit ? "back" : "front", r[6] % 20,
                  edit ? 31u : r[7] % 28 + 1);
    s += buf;
    if (edited && i % 1000 == 900) {
      std::snprintf(buf, sizeof buf, R"(,{"id":"new-%zu","name":"Added %zu","level":1})", i, i);
      s += buf;
    }
  }
  s += "]}";
  return s;
}

ByteView view(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

JsonValue read(const std::string& s) {
  auto v = json::json_parse(view(s));
  if (!v) std::abort();
  JsonValue out = std::move(v).value();
  lan_plan::plan_normalise_numbers(out);
  return out;
}

struct Fixture {
  std::string a, b;
  JsonValue va, vb;
  Bytes changes;
  lan_plan::PlanChangeList list;
  Fixture() {
    a = make_plan(5u << 20, false);
    b = make_plan(5u << 20, true);
    va = read(a);
    vb = read(b);
    auto r = lan_plan::lan_plan_changes(view(a), view(b));
    if (!r) std::abort();
    changes = r->changes_json;
    list = *lan_plan::plan_changes_read(json::json_parse(changes).value());
    std::printf("plans of %zu and %zu bytes, %zu changes (%zu bytes)\n", a.size(), b.size(),
                list.size(), changes.size());
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_PlanDiffText(benchmark::State& state) {
  for (auto _ : state) {
    auto r = lan_plan::lan_plan_changes(view(fixture().a), view(fixture().b));
    benchmark::DoNotOptimize(r->changes_json.data());
  }
}
BENCHMARK(BM_PlanDiffText)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(vntbench::add_extremes);

void BM_PlanDiffWalk(benchmark::State& state) {
  for (auto _ : state) {
    auto list = lan_plan::plan_changes_build(fixture().va, fixture().vb);
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_PlanDiffWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(vntbench::add_extremes);

void BM_PlanApplyText(benchmark::State& state) {
  for (auto _ : state) {
    auto r = lan_plan::lan_plan_apply(fixture().changes, view(fixture().a));
    benchmark::DoNotOptimize(r->data());
  }
}
BENCHMARK(BM_PlanApplyText)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(vntbench::add_extremes);

void BM_PlanApplyWalk(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    JsonValue plan = fixture().va;
    state.ResumeTiming();
    lan_plan::plan_changes_apply(plan, fixture().list);
    benchmark::DoNotOptimize(&plan);
    state.PauseTiming();
    plan = JsonValue();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlanApplyWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(vntbench::add_extremes);

// Reading one plan as the text paths read it: the JSON read alone, no walk.
void BM_PlanParse(benchmark::State& state) {
  for (auto _ : state) {
    auto v = json::json_parse(view(fixture().a));
    benchmark::DoNotOptimize(&v);
  }
}
BENCHMARK(BM_PlanParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(vntbench::add_extremes);

// Reading the plan and writing it back: the floor under the text-level apply.
void BM_PlanReadWrite(benchmark::State& state) {
  for (auto _ : state) {
    JsonValue v = read(fixture().a);
    auto out = json::json_to_bytes(v, false);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlanReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(vntbench::add_extremes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  vntbench::CheckingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double diff = time_of(reporter, "BM_PlanDiffWalk/real_time");
  const double apply = time_of(reporter, "BM_PlanApplyWalk/real_time");
  const double diff_text = time_of(reporter, "BM_PlanDiffText/real_time");
  const double apply_text = time_of(reporter, "BM_PlanApplyText/real_time");
  const double floor = time_of(reporter, "BM_PlanReadWrite/real_time");
  if (diff > 0 && apply > 0)
    std::printf("plan diff %.2f ms, plan apply %.2f ms on read plans (goal under 20 ms each)\n",
                diff, apply);
  const double parse = time_of(reporter, "BM_PlanParse/real_time");
  if (diff_text > 0 && apply_text > 0 && floor > 0 && parse > 0)
    std::printf(
        "from JSON text: diff %.2f ms, apply %.2f ms (reading one plan: %.2f ms, reading and "
        "writing it: %.2f ms)\n",
        diff_text, apply_text, parse, floor);
  if (diff > 0 && apply > 0 && diff_text > 0 && apply_text > 0)
    std::printf("text over read plans: diff %.2fx, apply %.2fx (goal within 1.5x each)\n",
                diff_text / diff, apply_text / apply);
  benchmark::Shutdown();
  return 0;
}
