/*
 * Converts between byte buffers and the effect modules: numeric lists are unpacked to doubles and
 * packed again, and JSON programs are compiled into objects the caller owns. Both generator entry
 * points end in compile_object, the recipe one after an expansion step. Where a call returns a
 * Result, each failure it detects becomes FxInput, so the caller learns that the input was
 * unusable but not at which step. The parallel threshold is the only state kept between calls.
 */
#include "fx_api/fx_api.hpp"

#include <atomic>
#include <cmath>

#include "fx_compose/fx_compose.hpp"
#include "fx_generator/fx_generator.hpp"
#include "fx_generator/fx_intention.hpp"
#include "fx_runtime/fx_metrics.hpp"
#include "fx_runtime/fx_target.hpp"
#include "fx_steps/fx_steps.hpp"
#include "json/json.hpp"

namespace vntcore::fx_api {

namespace {

// Relaxed access is enough because the number stands alone: no other data is published through it.
// A reader may see a new value slightly late.
std::atomic<std::uint32_t> g_threshold{2048};

Result<std::unique_ptr<FxGeneratorProgram>> compile_object(const json::JsonValue& program) {
  // Valid JSON that is not an object, such as a list, is refused here before the compiler sees it.
  const json::JsonObject* root = program.if_object();
  if (root == nullptr) return VntCoreError::FxInput;
  auto compiled = fx_generator::fx_generator_compile_program(*root);
  if (!compiled) return VntCoreError::FxInput;
  return std::make_unique<FxGeneratorProgram>(std::move(*compiled));
}

}  // namespace

std::uint32_t fx_parallel_threshold() { return g_threshold.load(std::memory_order_relaxed); }

void fx_set_parallel_threshold(std::uint32_t fixtures) {
  g_threshold.store(fixtures, std::memory_order_relaxed);
}

Result<std::vector<std::uint8_t>> fx_compose(std::span<const std::uint8_t> contributions,
                                             std::span<const std::uint8_t> bounds,
                                             std::span<const std::uint8_t> lower_base) {
  const std::vector<double> c = fx_generator::fx_le_f64_list(contributions);
  const std::vector<double> b = fx_generator::fx_le_f64_list(bounds);
  const std::vector<double> l = fx_generator::fx_le_f64_list(lower_base);
  const auto composed = fx_compose::fx_compositor_compose(c, b, l);
  if (!composed) return VntCoreError::FxInput;
  std::vector<std::uint8_t> out;
  fx_generator::fx_le_f64_append(out, *composed);
  return out;
}

Result<std::unique_ptr<FxGeneratorProgram>> fx_generator_compile(
    std::span<const std::uint8_t> json) {
  auto parsed = json::json_parse(json);
  if (!parsed) return VntCoreError::FxInput;
  return compile_object(parsed.value());
}

Result<std::unique_ptr<FxGeneratorProgram>> fx_generator_compile_recipe(
    std::span<const std::uint8_t> json) {
  auto parsed = json::json_parse(json);
  if (!parsed) return VntCoreError::FxInput;
  // Expansion yields a JSON program, which then passes the same object check and compiler as one
  // supplied directly.
  auto expanded = fx_generator::fx_recipe_expand(parsed.value());
  if (!expanded) return VntCoreError::FxInput;
  return compile_object(*expanded);
}

Result<std::unique_ptr<FxStepsProgram>> fx_steps_compile(std::span<const std::uint8_t> json) {
  auto compiled = fx_steps::fx_steps_compile_program(json);
  if (!compiled) return VntCoreError::FxInput;
  return std::make_unique<FxStepsProgram>(std::move(*compiled));
}

Result<std::vector<std::uint8_t>> fx_target_resolve(std::span<const std::uint8_t> json) {
  auto resolved = fx_runtime::fx_target_resolver_resolve(json);
  if (!resolved) return VntCoreError::FxInput;
  return std::move(*resolved);
}

double fx_metrics_percentile(std::uint32_t capacity, std::span<const std::uint8_t> intervals,
                             double fraction) {
  const std::vector<double> list = fx_generator::fx_le_f64_list(intervals);
  return fx_runtime::fx_runtime_metrics_percentile(capacity, list, fraction);
}

// Samples are pairs of doubles, time then played. The result holds one running total per pair, and
// a sample's played value governs the interval that ends at it. Pairs (0,1), (2,1), (3,0), (5,1)
// give 0, 2, 2, 4.
std::vector<std::uint8_t> fx_tempo_progress(std::span<const std::uint8_t> samples) {
  const std::vector<double> values = fx_generator::fx_le_f64_list(samples);
  // A pair takes 16 bytes and an incomplete one at the end is ignored: 40 bytes give two pairs.
  const std::size_t count = samples.size() / 16;
  std::vector<double> totals;
  totals.reserve(count);
  double total = 0.0;
  double previous = 0.0;
  bool has_previous = false;
  for (std::size_t i = 0; i < count; ++i) {
    const double time = values[2 * i];
    const double played = values[2 * i + 1];
    // A sample with a NaN or infinite time adds nothing and leaves previous alone, so the next
    // interval starts at the last finite time.
    if (std::isfinite(time)) {
      // NaN compares unequal to 0.0, so it counts as played; -0.0 does not.
      if (has_previous && played != 0.0) total += std::fmax(time - previous, 0.0);
      // Moves on even when the sample was not played or time ran backwards. Played times 5, 3, 4
      // therefore total 1: the step back counts as zero and the next step is measured from 3.
      previous = time;
      has_previous = true;
    }
    // Outside the finite check, so that output and input pairs stay aligned by index.
    totals.push_back(total);
  }
  std::vector<std::uint8_t> out;
  fx_generator::fx_le_f64_append(out, totals);
  return out;
}

}  // namespace vntcore::fx_api
