// Sending and receiving a 20 MB show document over the LAN document path
// against the floor: zlib alone on the same bytes (raw deflate at level 5 of
// the whole document, then its inflate). The send path is the plan of a
// split, compressed request (cut, canonical parts, compression, chunk
// payloads); the receive path cuts each batch into its payloads, feeds them
// to a reassembler and expands the part. The run ends with the ratio of the
// whole round trip over the floor (goal 1.3 at most).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_random.hpp"
#include "checking_reporter.hpp"
#include "json/json_parallel.hpp"
#include "lan/lan.hpp"
#include "parallel/parallel.hpp"

namespace {

using namespace vntcore;
using lan::Bytes;
using lan::ByteView;

// A show document of about target_bytes: fixtures, patches and scenes in the
// control part, a design plan with objects and sequences in the design part.
std::string make_show(std::size_t target_bytes) {
  std::string s;
  s.reserve(target_bytes + 4096);
  vntbench::XorShift32 next;
  char buf[320];
  s += "{\"version\":2,\"corvalisWriterSchema\":3,\"masterLevel\":0.85,\"fixtures\":[";
  for (std::size_t i = 0; s.size() < target_bytes * 30 / 100; ++i) {
    if (i > 0) s += ',';
    std::snprintf(
        buf, sizeof buf,
        "{\"id\":\"f%zu\",\"name\":\"Wash %zu\",\"mode\":\"Standard 16ch\",\"universe\":%u,"
        "\"address\":%u,\"position\":[%.3f,%.3f,%.3f],\"dimmer\":%.6f}",
        i, i, next() % 64 + 1, next() % 512 + 1, (next() % 10000) / 100.0, (next() % 10000) / 100.0,
        -((next() % 1000) / 100.0), (next() % 1000000) / 1e6);
    s += buf;
  }
  s += "],\"scenes\":[";
  for (std::size_t i = 0; s.size() < target_bytes * 55 / 100; ++i) {
    if (i > 0) s += ',';
    std::snprintf(buf, sizeof buf,
                  "{\"id\":\"scene-%zu\",\"fade\":%.2f,\"levels\":[%u,%u,%u,%u,%u,%u,%u,%u]}", i,
                  (next() % 1000) / 100.0, next() % 256, next() % 256, next() % 256, next() % 256,
                  next() % 256, next() % 256, next() % 256, next() % 256);
    s += buf;
  }
  s += "],\"corvalisDesign\":{\"objects\":[";
  for (std::size_t i = 0; s.size() < target_bytes * 90 / 100; ++i) {
    if (i > 0) s += ',';
    std::snprintf(buf, sizeof buf,
                  "{\"id\":\"obj-%zu\",\"kind\":\"truss\",\"at\":[%.3f,%.3f,%.3f],\"rot\":%.4f}", i,
                  (next() % 100000) / 1000.0, (next() % 100000) / 1000.0, (next() % 10000) / 1000.0,
                  (next() % 36000) / 100.0);
    s += buf;
  }
  s += "]},\"corvalisDesignSequences\":[";
  for (std::size_t i = 0; s.size() < target_bytes - 100; ++i) {
    if (i > 0) s += ',';
    std::snprintf(buf, sizeof buf, "{\"id\":\"seq-%zu\",\"shots\":[%u,%u,%u]}", i, next() % 1000,
                  next() % 1000, next() % 1000);
    s += buf;
  }
  s += "]}";
  return s;
}

struct Fixture {
  std::string text;
  Fixture() {
    parallel::vntcore_configure_pool();
    text = make_show(20u << 20);
  }
  ByteView bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

const std::string kRequest = R"({"to":"hub","split":1,"z":1})";
const std::vector<std::string> kIds = {"t1", "t2"};

ByteView view(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The floor: raw deflate at level 5 of the whole document, then inflate.
void floor_of(ByteView bytes) {
  z_stream zs{};
  deflateInit2(&zs, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes z(deflateBound(&zs, static_cast<uLong>(bytes.size())));
  zs.next_in = const_cast<Bytef*>(bytes.data());
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = z.data();
  zs.avail_out = static_cast<uInt>(z.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
  const std::size_t zlen = z.size() - zs.avail_out;
  deflateEnd(&zs);
  z_stream is{};
  inflateInit2(&is, -15);
  Bytes out(bytes.size());
  is.next_in = z.data();
  is.avail_in = static_cast<uInt>(zlen);
  is.next_out = out.data();
  is.avail_out = static_cast<uInt>(out.size());
  if (inflate(&is, Z_FINISH) != Z_STREAM_END) std::abort();
  inflateEnd(&is);
  benchmark::DoNotOptimize(out.data());
}

lan::LanDocSendPlan send(ByteView doc) {
  auto plan = lan::lan_doc_send_plan(doc, "hub", "Show", view(kRequest), kIds);
  if (!plan) std::abort();
  return std::move(plan).value();
}

// Receives every batch: its payloads one by one into a reassembler, then the
// expanded part.
std::size_t receive(const lan::LanDocSendPlan& plan) {
  std::size_t total = 0;
  for (const lan::LanDocBatch& batch : plan.batches) {
    const std::string_view text(reinterpret_cast<const char*>(batch.payloads_json.data()),
                                batch.payloads_json.size());
    const auto spans = json::json_element_spans(text, 0);
    if (!spans) std::abort();
    lan::LanDocReassembler r;
    std::optional<Bytes> whole;
    for (const auto& e : spans->elements) {
      const ByteView payload =
          ByteView(batch.payloads_json).subspan(e.value_start, e.value_end - e.value_start);
      auto p = r.accept(payload, "hub");
      if (auto* c = std::get_if<lan::LanDocProgress::Complete>(&p.value))
        whole = std::move(c->data);
    }
    if (!whole) std::abort();
    const auto part = lan::lan_wire_expand(*whole);
    if (!part) std::abort();
    total += part->size();
  }
  return total;
}

void BM_ZlibFloor(benchmark::State& state) {
  for (auto _ : state) floor_of(fixture().bytes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
}
BENCHMARK(BM_ZlibFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pieces of the send path alone: the cut, and the compression of the
// whole document.
void BM_Cut(benchmark::State& state) {
  for (auto _ : state) {
    auto cut = lan::lan_doc_cut(fixture().bytes());
    benchmark::DoNotOptimize(cut->control.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
}
BENCHMARK(BM_Cut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Compress(benchmark::State& state) {
  for (auto _ : state) {
    auto z = lan::lan_wire_compress(fixture().bytes());
    benchmark::DoNotOptimize(z->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
}
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Send(benchmark::State& state) {
  for (auto _ : state) {
    auto plan = send(fixture().bytes());
    benchmark::DoNotOptimize(plan.batches.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
}
BENCHMARK(BM_Send)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Receive(benchmark::State& state) {
  const auto plan = send(fixture().bytes());
  std::size_t wire = 0;
  for (const auto& b : plan.batches) wire += b.payloads_json.size();
  for (auto _ : state) benchmark::DoNotOptimize(receive(plan));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
  state.counters["sent_bytes"] = static_cast<double>(plan.byte_count);
  state.counters["payload_bytes"] = static_cast<double>(wire);
}
BENCHMARK(BM_Receive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RoundTrip(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(receive(send(fixture().bytes())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
  state.counters["workers"] = static_cast<double>(parallel::pool_thread_count());
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  vntbench::CheckingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double floor = time_of(reporter, "BM_ZlibFloor/real_time");
  const double trip = time_of(reporter, "BM_RoundTrip/real_time");
  if (floor > 0 && trip > 0)
    std::printf("document round trip: %.2fx the zlib floor (goal <= 1.3)\n", trip / floor);
  benchmark::Shutdown();
  return 0;
}
