// Arbitrary JSON compiled as a generator program and expanded as a recipe.
// The required members a program lacks are filled in first, so that the
// fuzzer reaches the layout, the family plans and the colours; a compiled
// program must hold one entry per source in every per-source list and
// index only its own parameter table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>
#include <algorithm>
#include <string_view>

#include "fx_generator/fx_generator.hpp"
#include "json/json.hpp"

namespace {

using namespace vntcore;
using namespace vntcore::fx_generator;
using json::JsonObject;
using json::JsonValue;

// Aborting works in every build type, while assert vanishes under NDEBUG, so a broken property
// always ends the run as a crash the fuzzer can record.
void check(bool ok) {
  if (!ok) std::abort();
}

// Adds the member only when the key is absent. A value the input already holds stays, even if it
// is null or of the wrong type, so the fuzzer keeps control of every member it supplies.
void fill(JsonObject& o, std::string_view key, JsonValue v) {
  if (json::json_object_get(o, key) == nullptr) json::json_object_insert(o, key, std::move(v));
}

// Evaluates a compiled program at a few instants: whole 16-byte records,
// each source's contiguous and ascending by parameter, every parameter in
// the table, and the same bytes however the sources are split.
void evaluate_program(const FxGenerator& g) {
  const std::size_t n = g.source_count();
  // Each of the five instants below evaluates all sources once and then again in slices of seven,
  // 37 slices for 256 sources. The limit keeps one input from taking too long.
  if (n > 256) return;
  // Eight zero bytes, one double 0.0, for each pair of source and lower-base parameter: 3 sources
  // and 2 parameters give 48 bytes.
  const std::vector<std::uint8_t> lower(8 * n * g.lower_base.size(), 0);
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  // The phase is half the time whatever the program's own cycle length, so 7.9 gives 3.95. The
  // list covers a start, later cycles, a negative time and a very large one.
  for (double t : {0.0, 0.37, 7.9, -1.5, 1e9}) {
    FxGeneratorFrameInput in;
    in.lower_base = lower;
    in.phase = t / 2.0;
    in.elapsed = t;
    in.cycle_seconds = g.cycle_seconds;
    const std::vector<std::uint8_t> all = fx_generator_chunk_task(g, in, order);
    check(all.size() % kFxIntentionRecordBytes == 0);
    std::vector<std::uint8_t> parts;
    // With 16 sources the slices hold 7, 7 and 2. The min matters for the last one, because a
    // subspan reaching past the end of the order is undefined behaviour.
    for (std::size_t at = 0; at < n; at += 7) {
      const auto piece = fx_generator_chunk_task(
          g, in,
          std::span<const std::uint32_t>(order).subspan(at, std::min<std::size_t>(7, n - at)));
      parts.insert(parts.end(), piece.begin(), piece.end());
    }
    check(parts == all);
    std::uint64_t last = 0;
    for (std::size_t at = 0; at < all.size(); at += kFxIntentionRecordBytes) {
      std::uint32_t src = 0, word = 0;
      // Both words are little-endian and built from the highest byte down, so the result does not
      // depend on the host's byte order: bytes 02 01 00 00 give 258.
      for (int i = 3; i >= 0; --i) src = (src << 8) | all[at + static_cast<std::size_t>(i)];
      for (int i = 3; i >= 0; --i) word = (word << 8) | all[at + 4 + static_cast<std::size_t>(i)];
      // The word can carry other bits beside the parameter index, so it is masked before it is
      // compared with the table size.
      check(src < n && (word & kFxParameterMask) < g.parameter_names.size());
      // The source fills the upper 32 bits, so source 1 with parameter 0 sorts above every record
      // of source 0. One strict comparison then catches duplicates, parameters out of order and a
      // source whose records are split.
      const std::uint64_t key = (static_cast<std::uint64_t>(src) << 32) | (word & kFxParameterMask);
      // The first record is exempt because its key may be 0, which equals the starting value of
      // last.
      check(at == 0 || key > last);
      last = key;
    }
  }
}

// Sizes and indices are checked before anything is evaluated, so a malformed program fails at the
// broken list rather than somewhere inside the evaluation.
void check_program(const FxGenerator& g) {
  const std::size_t n = g.source_count();
  const std::size_t p = g.parameter_names.size();
  for (std::size_t size :
       {g.fixtures.size(), g.spread_fraction.size(), g.spread_offset.size(), g.source_group.size(),
        g.group_index.size(), g.source_cell.size(), g.cell_leader.size(), g.random_phase.size(),
        g.spatial_offset.size(), g.cell_timing.size(), g.mover_entry.size()})
    check(size == n);
  check(g.lower_base_slot.size() == p);
  for (std::uint32_t i : g.lower_base) check(i < p);
  for (std::uint32_t i : g.standard_parameters) check(i < p);
  for (std::uint32_t i : g.background_parameters) check(i < p);
  for (const FxRandomRate& r : g.random_rates) check(r.parameter < p);
  for (const auto& f : g.fixtures)
    if (f)
      for (const FxParameterSpec& s : f->parameters) check(s.parameter < p);
  if (g.chase) check(g.chase->step_index.size() == n);
  if (g.mover_phases) check(g.mover_phases->size() == n);
  if (g.gradient_positions) check(g.gradient_positions->size() == n);
  if (g.gradient) {
    check(g.gradient->stops.size() >= 2);
    FxGradientSampler s;
    s.stops = g.gradient->stops;
    s.softness = g.gradient->softness;
    s.wrap = g.gradient->wrap;
    s.path = g.gradient->path;
    // The positions include the exact end and values outside 0 to 1. The colours are dropped; only
    // a crash or a sanitizer report counts here.
    for (double x : {0.0, 0.3, 0.999, 1.0, -2.5}) (void)fx_gradient_sample_color(s, x);
  }
  for (const auto& e : g.mover_entry)
    if (e) check(g.mover_world && *e < g.mover_world->fixtures.size());
  evaluate_program(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = json::json_parse(std::span<const std::uint8_t>(data, size));
  if (!parsed) return 0;
  JsonValue root = std::move(parsed.value());
  // The unaltered input is compiled first, because the fills below change root in place.
  if (const JsonObject* o = root.if_object())
    if (const auto g = fx_generator_compile_program(*o)) check_program(*g);
  (void)fx_recipe_expand(root);
  // This pointer reaches into root, so each fill is also seen by the later expansion of root.
  JsonObject* o = root.if_object();
  if (o == nullptr) return 0;
  fill(*o, "profile", JsonValue("current"));
  fill(*o, "family", JsonValue("chase"));
  fill(*o, "seed", JsonValue("1"));
  fill(*o, "ids", JsonValue(json::JsonArray{JsonValue("a"), JsonValue("b"), JsonValue("c")}));
  fill(*o, "fixtures", JsonValue(JsonObject{}));
  fill(*o, "bpm", JsonValue::from_f64(120.0));
  if (const auto expanded = fx_recipe_expand(root)) {
    check(expanded->is_object());
    if (const auto g = fx_generator_compile_program(expanded->as_object())) check_program(*g);
  }
  // Added only after the recipe was expanded, so an input without this member is expanded with a
  // tempo alone and then compiled directly with a cycle length.
  fill(*o, "cycleSeconds", JsonValue::from_f64(2.0));
  if (const auto g = fx_generator_compile_program(*o)) check_program(*g);
  return 0;
}
