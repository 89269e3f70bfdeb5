// Realtime frames of 8,192 fixtures (the decoder's limit): encoding the flat
// record into VLR2/VLR3/VLR4 bytes and decoding the bytes back into the flat
// record, on one core. Goal: under 1 ms each, so a 44 Hz share never waits
// on the codec. The fixtures carry typical live values: a few non-zero
// scalars, position and hue, a gobo, an origin; every 8th fixture sets two
// raw channels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lan_wire/lan_realtime.hpp"

namespace {

using namespace vntcore::lan_wire;

LanRealtimeFrame big_frame(std::uint32_t version) {
  LanRealtimeFrame f;
  f.sender_id = "bench-sender";
  f.author = "bench";
  f.sequence = 1234;
  f.wire_version = version;
  f.master = 0.8;
  const std::uint32_t n = static_cast<std::uint32_t>(kRealtimeMaxFixtures);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Ids in a stable but unsorted order, as a patch would give them.
    f.fixture_ids.push_back("fixture-" + std::to_string((i * 2654435761u) % 100000));
    for (std::uint32_t k = 0; k < 16; ++k)
      f.scalars.push_back(k < 5 ? static_cast<double>((i + k) % 256) / 255.0 : 0.0);
    f.optional_mask.push_back(0x23);
    f.optional_normalized.insert(f.optional_normalized.end(), {0.5, 0.25, 0.0});
    f.optional_bytes.insert(f.optional_bytes.end(), {0, 0, static_cast<std::uint8_t>(i), 0});
    f.provenance.push_back(0x81);
    if (i % 8 == 0) {
      f.raw_set_ids.push_back(f.fixture_ids.back());
      f.raw_set_counts.push_back(2);
      f.raw_set_offsets.insert(f.raw_set_offsets.end(), {7, 3});
      f.raw_set_values.insert(f.raw_set_values.end(), {255, 128});
    }
  }
  return f;
}

void BM_RealtimeEncode(benchmark::State& state) {
  const LanRealtimeFrame f = big_frame(static_cast<std::uint32_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto wire = lan_realtime_encode(f);
    bytes = wire.value().size();
    benchmark::DoNotOptimize(wire);
  }
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}

void BM_RealtimeDecode(benchmark::State& state) {
  const auto wire =
      lan_realtime_encode(big_frame(static_cast<std::uint32_t>(state.range(0)))).value();
  for (auto _ : state) {
    auto flat = lan_realtime_decode(wire);
    benchmark::DoNotOptimize(flat);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(wire.size()));
}

BENCHMARK(BM_RealtimeEncode)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealtimeDecode)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
