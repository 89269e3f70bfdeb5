// Step programs: the compiled step recipe that the host evaluates once per
// frame, with the per-source state it carries from frame to frame, and the
// small readers of the step recipe (even grouping of targets, bounds by
// parameter, gate stream ids, parameter-id collection) and the body of one
// chunk of a parallel evaluation.
//
// A source's state record holds 2T + 1 doubles, T the number of parameter
// names: the tracked value per parameter, the last step per parameter, the
// last step of the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fx_generator/fx_intention.hpp"
#include "fx_generator/fx_values.hpp"
#include "json/json.hpp"

namespace vntcore::fx_steps {

using fx_generator::FxBounds;
using fx_generator::FxBoundsMap;

struct FxStepsCompiled {
  std::size_t source_count = 0;
  std::vector<std::string> parameter_names;  // the T tracked parameters
  std::vector<std::uint32_t> lower_base;     // parameter indexes, L per source
  double cycle = 1.0;
  double segment_scale = 1.0;
};

// Timing of one frame, worked out once per evaluation from elapsed and rate.
struct FxStepsFrameTiming {
  double elapsed = 0.0;
  double rate = 1.0;
};
FxStepsFrameTiming fx_steps_frame_timing(const FxStepsCompiled& program, double elapsed, double rate);

// What every per-source step evaluation of one frame shares.
struct FxStepsEvalContext;

// The per-source evaluation: rewrites the source's state record in place and
// appends its intention records.
using FxStepsSourceFn = void (*)(const FxStepsEvalContext&, std::uint32_t source, std::span<double> state,
                                 std::vector<std::uint8_t>& out);

// Evaluates one source of a step program for the frame.
void fx_steps_evaluate(const FxStepsEvalContext& ctx, std::uint32_t source, std::span<double> state,
                       std::vector<std::uint8_t>& out);

struct FxStepsEvalContext {
  const FxStepsCompiled* program = nullptr;
  FxStepsFrameTiming timing;
  std::span<const std::uint8_t> lower_base;  // borrowed, source-major doubles
  FxStepsSourceFn evaluate = &fx_steps_evaluate;
};

// Compiles a step recipe from its JSON bytes; nothing refuses it.
std::optional<FxStepsCompiled> fx_steps_compile_program(std::span<const std::uint8_t> json);

// Group of each item k in [first, end): min(floor(k * g / m), g - 1) with
// m = n for n >= 2, else 1.
std::vector<std::int64_t> fx_even_group_of(std::int64_t first, std::int64_t end, std::int64_t n, std::int64_t g);

// parameter id -> (lower, upper) for the members whose value is an object
// with numbers "lower" and "upper"; others skipped, later ids replace.
FxBoundsMap fx_bounds_by_parameter_read(const json::JsonObject& members);

// The given stream id, else the parameter id followed by ".gate".
std::string fx_gate_stream_id(std::optional<std::string_view> given, std::string_view parameter);

// Appends copies of the string items, others skipped.
void json_string_items_append(std::vector<std::string>& list, const json::JsonArray& items);

// One chunk of a parallel step evaluation: the slice holds the state records
// (record length r) of sources 64c, 64c + 1, ...; each is evaluated in
// order into a buffer of the chunk's own.
std::vector<std::uint8_t> fx_steps_parallel_chunk(std::size_t chunk, std::span<double> slice, std::size_t r,
                                                  const FxStepsEvalContext& ctx);

}  // namespace vntcore::fx_steps
