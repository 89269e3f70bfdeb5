// Step programs: a chase of steps, each giving values to some parameters,
// played in an order over a cycle and spread over many targets (sources).
// The compiler turns the host's JSON into an immutable program; the
// evaluation computes the frame timing once, then each source's intentions
// and the state it carries to the next frame.
//
// A source's state record holds 2T + 1 doubles, T the number of parameter
// names: the tracked value per parameter, the last step per parameter with
// timing of its own, the last step of the source. NaN means nothing recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fx_generator/fx_intention.hpp"
#include "fx_generator/fx_values.hpp"
#include "fx_math/curves.hpp"
#include "json/json.hpp"

namespace vntcore::fx_steps {

using fx_generator::FxBounds;
using fx_generator::FxBoundsMap;
using fx_generator::FxNameMap;
using fx_math::FxCurveHandles;

enum class StepValueMode : std::uint8_t { Background, Tracked, Absolute, Relative };

struct StepValue {
  FxCurveHandles custom_tangent;
  StepValueMode mode = StepValueMode::Background;
  double value = 0.0;  // absolute and relative only
  std::uint32_t parameter = 0;
  std::uint8_t easing = 0;  // FxCurve code
};

// Where a step's values for one parameter sit in its value list.
struct StepEntry {
  std::uint64_t first = 0;
  std::uint32_t parameter = 0;
  std::uint64_t last = 0;
};

struct Step {
  std::vector<StepValue> values;
  std::vector<StepEntry> entries;  // sorted by parameter
  double time = 0.0;               // transition into the step, relative units
  double dwell = 0.0;              // hold of the step, relative units
};

struct StepIndexOffsets {
  std::uint32_t parameter = 0;
  std::vector<double> offsets;  // per source index
};

struct TrackSetting {
  double amplitude = 1.0;
  double center = 0.0;
  bool is_enabled = true;
  bool mirrored = false;
  bool independent_timing = false;
};

struct SourceTransform {
  std::uint32_t parameter = 0;
  double phase_offset = 0.0;
  double value_scale = 0.0;
  double value_offset = 0.0;
  bool inverted = false;
};

struct ModulationTarget {
  std::optional<FxBounds> bounds;
  std::string value_stream;
  std::string gate_stream;
  std::uint32_t parameter = 0;
};

enum class ModulationKind : std::uint8_t {
  SmoothNoise,
  Impulse,
  DecayingImpulse,
  GroupedStrike,
  Dropout
};

struct StochasticModulation {
  std::vector<ModulationTarget> targets;
  std::uint64_t seed = 0;
  double rate_hz = 0.0;
  double density = 1.0;
  double correlation = 0.0;
  std::int64_t group_size = 1;
  std::int64_t cluster_size = 1;
  double duty_cycle = 0.5;
  double attack_seconds = 0.0;
  double decay_seconds = 0.0;
  bool interpolation = false;
  ModulationKind kind = ModulationKind::SmoothNoise;
};

enum class StepDirectionKind : std::uint8_t { Forward, Reverse, Bounce, Random };

struct StepDirection {
  StepDirectionKind kind = StepDirectionKind::Forward;
  bool start_forward = true;  // bounce
  std::uint64_t seed = 0;     // random
};

enum class BeatDivision : std::uint8_t { None, Whole, Half, Quarter, Eighth, Sixteenth };

struct StepRecipe {
  std::optional<double> spread_degrees;
  std::vector<Step> steps;
  std::vector<std::uint32_t> parameters;  // named by the step values, first appearance order
  std::vector<StepIndexOffsets> index_offsets;
  std::vector<StochasticModulation> modulations;
  std::vector<std::optional<TrackSetting>> track;  // one per parameter name
  std::vector<std::uint32_t> independent;
  StepDirection direction;
  FxNameMap<double> source_offsets;
  FxNameMap<std::vector<SourceTransform>> transforms;
  std::int64_t group_count = 1;
  double phase_degrees = 0.0;
  std::int64_t repeat_count = 1;
  double random_rate_low = 1.0;
  double random_rate_high = 1.0;
  std::uint64_t seed = 0;
  double cycle_seconds = 2.0;
  double bpm = 120.0;
  bool solo = false;
  bool random_group = false;
  bool random_step = false;
  bool has_track_settings = false;
  BeatDivision beat_division = BeatDivision::None;
};

struct ParameterCapability {
  std::uint32_t parameter = 0;
  double minimum = 0.0;
  double maximum = 0.0;
  bool physical = false;
};

inline constexpr std::uint32_t kFxNoSlot = 0xFFFFFFFFu;

struct FxStepsCompiled {
  std::size_t source_count = 0;              // ids.size()
  std::vector<std::string> parameter_names;  // sorted by bytes, unique; T entries
  std::vector<std::uint32_t> lower_base;     // parameter indexes, L per source
  double cycle = 1.0;                        // seconds
  double segment_scale = 1.0;                // relative units to seconds
  StepRecipe main;
  std::vector<std::string> ids;
  std::vector<std::uint32_t> slot;  // per parameter: position in lower_base or kFxNoSlot
  std::vector<std::optional<StepRecipe>> linked;
  std::vector<std::vector<ParameterCapability>> capabilities;  // per target, by parameter
  std::vector<std::int64_t> groups;
  std::int64_t group_count = 1;
};

// ---------------------------------------------------------------------------
// Compiler

// Compiles a step program from its JSON bytes; nothing when any part is
// refused.
std::optional<FxStepsCompiled> fx_steps_compile_program(std::span<const std::uint8_t> json);

// The first member `key` when it is a bool, else `fallback`.
bool json_object_bool(const json::JsonObject& object, std::string_view key, bool fallback);

// A seed: JSON integers bit for bit, a text of decimal digits with an
// optional "+" (overflow refused), other numbers saturated into [0, 2^64 - 1].
std::optional<std::uint64_t> fx_steps_seed_read(const json::JsonValue& value);

// [cycle seconds, segment scale]: the cycle from the beat division or
// "cycleSeconds", over the relative times and dwells of cycle 0's order.
std::pair<double, double> fx_steps_cycle_timing(const StepRecipe& recipe);

// The step order of cycle c: one pass in the recipe's direction, repeated.
std::vector<std::uint32_t> fx_steps_cycle_order(const StepRecipe& recipe, std::uint64_t c);

// ---------------------------------------------------------------------------
// Evaluation

struct StepSpan {
  std::uint32_t step = 0;
  double start = 0.0;
  double end = 0.0;
};

// Timing of one frame, worked out once per evaluation from elapsed and rate.
struct FxStepsFrameTiming {
  double elapsed = 0.0;  // as given
  double rate = 1.0;     // as given
  double t = 0.0;        // sanitised elapsed x rate
  std::uint64_t c = 0;   // cycle index
  double phase_time = 0.0;
  double cycle_phase = 0.0;
  double phase_shift = 0.0;
  std::vector<std::int64_t> group_order;
  std::int64_t active_group = 0;
  double group_phase = 0.0;
  std::vector<std::uint32_t> order;                 // step indexes
  std::vector<std::pair<double, double>> segments;  // scaled (time, dwell) per order entry
  std::vector<StepSpan> spans;                      // only with independent timing
  double span_total = 0.0;
  bool boundary = false;
};
FxStepsFrameTiming fx_steps_frame_timing(const FxStepsCompiled& program, double elapsed,
                                         double rate);

struct StepPosition {
  std::uint32_t from = 0;  // order entry, or step once mapped
  std::uint32_t to = 0;
  double progress = 1.0;
  bool settled = true;
};

// Places x (seconds) on the scaled segments; from and to are order entries.
StepPosition fx_steps_locate(std::span<const std::pair<double, double>> segments, double x);

// What every per-source step evaluation of one frame shares.
struct FxStepsEvalContext;

// The per-source evaluation: rewrites the source's state record in place and
// appends its intention records.
using FxStepsSourceFn = void (*)(const FxStepsEvalContext&, std::uint32_t source,
                                 std::span<double> state, std::vector<std::uint8_t>& out);

// Evaluates one source of a step program for the frame.
void fx_steps_evaluate(const FxStepsEvalContext& ctx, std::uint32_t source, std::span<double> state,
                       std::vector<std::uint8_t>& out);

struct FxStepsEvalContext {
  const FxStepsCompiled* program = nullptr;
  FxStepsFrameTiming timing;
  std::span<const std::uint8_t> lower_base;  // borrowed, source-major doubles
  FxStepsSourceFn evaluate = &fx_steps_evaluate;
};

// ---------------------------------------------------------------------------
// Small readers

// Group of each item k in [first, end): min(floor(k * g / m), g - 1) with
// m = n for n >= 2, else 1.
std::vector<std::int64_t> fx_even_group_of(std::int64_t first, std::int64_t end, std::int64_t n,
                                           std::int64_t g);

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
std::vector<std::uint8_t> fx_steps_parallel_chunk(std::size_t chunk, std::span<double> slice,
                                                  std::size_t r, const FxStepsEvalContext& ctx);
// The same, the records appended to `out`.
void fx_steps_parallel_chunk_into(std::size_t chunk, std::span<double> slice, std::size_t r,
                                  const FxStepsEvalContext& ctx, std::vector<std::uint8_t>& out);

}  // namespace vntcore::fx_steps
