/*
 * Validates the frame buffers, picks one thread or the worker pool, and evaluates all sources of a
 * generator or step program into bytes. Both program classes funnel their public calls through a
 * private run, which hands a stored per-source function to a free driver. The driver checks buffer
 * lengths first, then asks fx_split_wanted for the path. The programs don't change while
 * evaluating: a step program takes its state from the caller and returns the next one in front of
 * the records.
 */
#include "fx_api/fx_programs.hpp"

#include <cmath>
#include <numeric>
#include <utility>

#include "fx_api/fx_api.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::fx_api {

using fx_generator::FxGeneratorFrameInput;

// A single source has nothing to share out, so even Split keeps it on the calling thread. Only
// Automatic reads the threshold; with a threshold of 0 it splits from two sources on.
bool fx_split_wanted(std::size_t n, FxEvalPath path) {
  if (n < 2) return false;
  switch (path) {
    case FxEvalPath::Sequential: return false;
    case FxEvalPath::Split: return true;
    case FxEvalPath::Automatic: break;
  }
  return n >= fx_parallel_threshold();
}

// Multiplies from left to right and stops at the first overflow, so a later factor of zero doesn't
// rescue it: 2^62 x 4 x 0 yields nothing, not 0.
std::optional<std::uint64_t> fx_checked_product(std::uint64_t a, std::uint64_t b,
                                                std::uint64_t c) noexcept {
  std::uint64_t ab = 0, abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return std::nullopt;
  return abc;
}

namespace {

// Whether a buffer holds exactly count doubles.
bool holds_doubles(std::size_t bytes, std::uint64_t sources, std::uint64_t per_source) {
  // Three sources with two parameters need 3 x 2 x 8 = 48 bytes. An overflowing product counts as
  // a mismatch, and zero sources or zero parameters accept only an empty buffer.
  const auto need = fx_checked_product(sources, per_source, 8);
  return need.has_value() && *need == bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Generator programs

FxGeneratorProgram::FxGeneratorProgram(fx_generator::FxGenerator generator,
                                       fx_generator::FxGeneratorSourceFn per_source)
    : generator_(std::move(generator)), evaluate_(per_source) {
  source_order_.resize(generator_.source_count());
  std::iota(source_order_.begin(), source_order_.end(), 0u);
  // Must read the member, since the constructor's argument has already been moved from. Order and
  // shares are computed once here and only read by the const evaluation calls.
  fixture_share_ = fx_generator::fx_fixture_shares(generator_.fixtures);
}

// NaN stands for "not given" in cycle_seconds and humanization, while 0.0 is a real value for
// both.
Result<std::vector<std::uint8_t>> FxGeneratorProgram::run(double phase, double elapsed,
                                                          double cycle_seconds, double humanization,
                                                          std::span<const std::uint8_t> lower_base,
                                                          FxEvalPath path) const {
  FxGeneratorFrameInput input;
  input.cycle_seconds = std::isnan(cycle_seconds) ? generator_.cycle_seconds : cycle_seconds;
  input.humanization_present = !std::isnan(humanization);
  // Copied even when it is NaN, so a per-source function has to look at humanization_present
  // before using it.
  input.humanization = humanization;
  input.lower_base = lower_base;
  input.fixture_share = fixture_share_;
  input.phase = phase;
  input.elapsed = elapsed;
  return fx_generator_evaluate_sources(*this, input, path, evaluate_);
}

Result<std::vector<std::uint8_t>> FxGeneratorProgram::evaluate(
    double phase, double elapsed, double cycle_seconds, double humanization,
    std::span<const std::uint8_t> lower_base) const {
  return run(phase, elapsed, cycle_seconds, humanization, lower_base, FxEvalPath::Automatic);
}

// Bypasses the threshold, but parallel = true still stays on the calling thread for fewer than two
// sources.
Result<std::vector<std::uint8_t>> FxGeneratorProgram::evaluate_forced(
    double phase, double elapsed, double cycle_seconds, double humanization,
    std::span<const std::uint8_t> lower_base, bool parallel) const {
  return run(phase, elapsed, cycle_seconds, humanization, lower_base,
             parallel ? FxEvalPath::Split : FxEvalPath::Sequential);
}

std::vector<std::uint32_t> FxGeneratorProgram::lower_base_parameters() const {
  return generator_.lower_base;
}

std::vector<std::string> FxGeneratorProgram::parameter_names() const {
  return generator_.parameter_names;
}

Result<std::vector<std::uint8_t>> fx_generator_evaluate_sources(
    const FxGeneratorProgram& program, const FxGeneratorFrameInput& input, FxEvalPath path,
    fx_generator::FxGeneratorSourceFn evaluate) {
  const fx_generator::FxGenerator& g = program.generator();
  // Comes before any evaluation, because per-source functions index into lower_base by source and
  // parameter.
  if (!holds_doubles(input.lower_base.size(), g.source_count(), g.lower_base.size()))
    return VntCoreError::FxInput;
  const std::span<const std::uint32_t> order = program.source_order();
  if (!fx_split_wanted(order.size(), path))
    return fx_generator::fx_generator_chunk_task(g, input, order, evaluate);
  // With 130 sources the chunks cover sources 0-63, 64-127 and 128-129, and 130 x 64 = 8320 bytes
  // are reserved. Each call writes only to its worker's scratch and bytes.
  return fx_split_run(parallel::chunk_count(order.size(), kFxChunkSources),
                      kFxReservedBytesPerSource * order.size(),
                      [&](std::size_t c, FxSplitWorker& w) {
                        fx_generator::fx_generator_evaluate_into(
                            g, input, parallel::chunk_at(order, kFxChunkSources, c), w.scratch,
                            w.bytes, evaluate);
                      });
}

// ---------------------------------------------------------------------------
// Step programs

FxStepsProgram::FxStepsProgram(fx_steps::FxStepsCompiled program,
                               fx_steps::FxStepsSourceFn per_source)
    : program_(std::move(program)), evaluate_(per_source) {}

Result<std::vector<std::uint8_t>> FxStepsProgram::run(double elapsed, double rate,
                                                      std::span<const std::uint8_t> lower_base,
                                                      std::span<const std::uint8_t> state,
                                                      FxEvalPath path) const {
  // Bytes after the last whole double of state are dropped in decoding, so the driver checks a
  // count of doubles, not of bytes.
  auto r = fx_steps_evaluate_sources(program_, elapsed, rate, lower_base,
                                     fx_generator::fx_le_f64_list(state), path, evaluate_);
  if (!r.ok()) return r.error();
  return fx_steps_join_output(r.value());
}

Result<std::vector<std::uint8_t>> FxStepsProgram::evaluate(
    double elapsed, double rate, std::span<const std::uint8_t> lower_base,
    std::span<const std::uint8_t> state) const {
  return run(elapsed, rate, lower_base, state, FxEvalPath::Automatic);
}

Result<std::vector<std::uint8_t>> FxStepsProgram::evaluate_forced(
    double elapsed, double rate, std::span<const std::uint8_t> lower_base,
    std::span<const std::uint8_t> state, bool parallel) const {
  return run(elapsed, rate, lower_base, state,
             parallel ? FxEvalPath::Split : FxEvalPath::Sequential);
}

std::vector<std::uint32_t> FxStepsProgram::lower_base_parameters() const {
  return program_.lower_base;
}

std::vector<std::string> FxStepsProgram::parameter_names() const {
  return program_.parameter_names;
}

std::vector<double> FxStepsProgram::cycle_timing() const {
  return {program_.cycle, program_.segment_scale};
}

// The driver computes the same 2T + 1 in 64 bits to slice the state, so both formulas must change
// together. Two parameters give a record of 5 doubles.
std::uint32_t FxStepsProgram::state_record() const {
  return 2u * static_cast<std::uint32_t>(program_.parameter_names.size()) + 1u;
}

// Takes the state by value and updates it in place, so the incoming buffer becomes next_state
// without a second array.
Result<FxStepsSourcesOutput> fx_steps_evaluate_sources(const fx_steps::FxStepsCompiled& program,
                                                       double elapsed, double rate,
                                                       std::span<const std::uint8_t> lower_base,
                                                       std::vector<double> state, FxEvalPath path,
                                                       fx_steps::FxStepsSourceFn evaluate) {
  const std::uint64_t n = program.source_count;
  const std::uint64_t r = 2 * static_cast<std::uint64_t>(program.parameter_names.size()) + 1;
  if (!holds_doubles(lower_base.size(), n, program.lower_base.size())) return VntCoreError::FxInput;
  const auto state_count = fx_checked_product(n, r, 1);
  if (!state_count || *state_count != state.size()) return VntCoreError::FxInput;
  FxStepsSourcesOutput out;
  out.next_state = std::move(state);
  // Placed after the length checks, so an empty program still rejects buffers that aren't empty.
  if (n == 0) return out;

  fx_steps::FxStepsEvalContext ctx;
  ctx.program = &program;
  // Computed once per frame and shared through ctx, so all sources see identical timing on either
  // path.
  ctx.timing = fx_steps::fx_steps_frame_timing(program, elapsed, rate);
  ctx.lower_base = lower_base;
  ctx.evaluate = evaluate;
  // Views the vector inside out, which must not be resized while sources are being evaluated.
  const std::span<double> next(out.next_state);
  const std::size_t rec = static_cast<std::size_t>(r);
  if (!fx_split_wanted(static_cast<std::size_t>(n), path)) {
    out.intentions.reserve(kFxReservedBytesPerSource * static_cast<std::size_t>(n));
    // Source s owns doubles s x rec up to (s + 1) x rec; with rec = 5, source 7 gets 35 to 39.
    for (std::size_t s = 0; s < n; ++s)
      evaluate(ctx, static_cast<std::uint32_t>(s), next.subspan(s * rec, rec), out.intentions);
    return out;
  }
  const std::size_t sources = static_cast<std::size_t>(n);
  out.intentions = fx_split_run(
      parallel::chunk_count(sources, kFxChunkSources), kFxReservedBytesPerSource * sources,
      [&](std::size_t c, FxSplitWorker& w) {
        // State is cut every 64 x rec doubles, to line up with the chunks of 64 sources: with rec
        // = 5, chunk 1 starts at double 320, the first of source 64. The slices don't overlap, so
        // workers write the next state directly and only the intention bytes need joining.
        fx_steps::fx_steps_parallel_chunk_into(
            c, parallel::chunk_at(next, kFxChunkSources * rec, c), rec, ctx, w.bytes);
      });
  return out;
}

// No length or separator marks the border; a reader finds it at sources x state_record x 8 bytes,
// for example 130 x 5 x 8 = 5200.
std::vector<std::uint8_t> fx_steps_join_output(const FxStepsSourcesOutput& output) {
  std::vector<std::uint8_t> out;
  out.reserve(8 * output.next_state.size() + output.intentions.size());
  fx_generator::fx_le_f64_append(out, output.next_state);
  out.insert(out.end(), output.intentions.begin(), output.intentions.end());
  return out;
}

}  // namespace vntcore::fx_api
