// The step program compiler: parameter table, recipes, capabilities, target
// groups, cycle timing and the lower-base list. Every refusal is the same
// answer (nothing); there are no partial programs.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "fx_generator/fx_fields.hpp"
#include "fx_math/numeric.hpp"
#include "fx_math/random.hpp"
#include "fx_steps/fx_steps.hpp"

namespace vntcore::fx_steps {

using fx_generator::json_integral_i64;
using fx_generator::json_number_as_f64;
using fx_generator::json_object_number;
using json::json_object_get;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// A member of another type yields the fallback as well, so a wrongly typed flag does not refuse
// the program.
bool json_object_bool(const JsonObject& object, std::string_view key, bool fallback) {
  const JsonValue* v = json_object_get(object, key);
  return v != nullptr && v->is_bool() ? v->as_bool() : fallback;
}

std::optional<std::uint64_t> fx_steps_seed_read(const JsonValue& value) {
  if (const auto* text = value.if_string()) {
    std::string_view digits(*text);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Refuses both an empty text and a lone "+".
    if (digits.empty()) return std::nullopt;
    std::uint64_t out = 0;
    for (char ch : digits) {
      if (ch < '0' || ch > '9') return std::nullopt;
      const auto d = static_cast<std::uint64_t>(ch - '0');
      // Tested before the multiplication, since unsigned overflow would wrap silently. With out at
      // 1844674407370955161, a next digit of 5 still fits and gives 2^64 - 1, while 6 is refused.
      if (out > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
      out = out * 10 + d;
    }
    return out;
  }
  const json::JsonNumber* n = value.if_number();
  if (n == nullptr) return std::nullopt;
  // A negative integer keeps its bit pattern, so -1 becomes 2^64 - 1.
  if (n->is_i64()) return static_cast<std::uint64_t>(n->i64());
  if (n->is_u64()) return n->u64();
  const auto d = json_number_as_f64(value);
  if (!d) return std::nullopt;
  return fx_math::fx_saturating_u64(*d);
}

namespace {

constexpr std::uint64_t kGolden = fx_math::kGoldenIncrement;

std::uint64_t splitmix_out(std::uint64_t x) noexcept { return fx_math::fx_splitmix64_mix(x); }

// An integer setting: integers as they are, finite doubles truncated.
std::int64_t integer_setting(const JsonObject& o, std::string_view key, std::int64_t fallback) {
  // A missing member and one that json_integral_i64 cannot read end in the same fallback.
  const JsonValue* v = json_object_get(o, key);
  if (v == nullptr) return fallback;
  return json_integral_i64(*v).value_or(fallback);
}

// Null stands for both a missing member and one that is not an object. Callers that treat the
// member as optional therefore ignore a wrongly typed one, and callers that need it refuse both
// cases alike.
const JsonObject* object_member(const JsonObject& o, std::string_view key) {
  const JsonValue* v = json_object_get(o, key);
  return v != nullptr ? v->if_object() : nullptr;
}

// The check for emptiness is what lets step_value_read and direction_read call front() on the
// result.
const JsonObject* non_empty_object(const JsonValue& v) {
  const JsonObject* o = v.if_object();
  return o != nullptr && !o->empty() ? o : nullptr;
}

// The table must already be sorted and free of duplicates, because the returned index is stored in
// the program as the parameter's identity.
std::optional<std::uint32_t> table_index(std::span<const std::string> table,
                                         std::string_view name) {
  const auto f = fx_generator::fx_sorted_ids_find(table, name);
  if (!f.found) return std::nullopt;
  return f.index;
}

// The parameter names one recipe names, checking the skeleton on the way.
bool fx_step_recipe_parameter_ids(const JsonValue& recipe, std::vector<std::string>& names) {
  // This is the first of two walks over a recipe. Indexes depend on the complete sorted table, so
  // names are gathered here and fx_step_recipe_read resolves them afterwards. Duplicates may be
  // appended; fx_steps_compile_program removes them.
  const JsonObject* r = recipe.if_object();
  if (r == nullptr) return false;
  const JsonValue* steps = json_object_get(*r, "steps");
  if (steps == nullptr || !steps->is_array()) return false;
  for (const JsonValue& step : steps->as_array()) {
    const JsonObject* s = non_empty_object(step);
    if (s == nullptr) return false;
    const JsonValue* values = json_object_get(*s, "values");
    if (values == nullptr || !values->is_array()) return false;
    for (const JsonValue& value : values->as_array()) {
      const JsonObject* v = non_empty_object(value);
      if (v == nullptr) return false;
      const JsonValue* id = json_object_get(*v, "parameterID");
      if (id == nullptr || !id->is_string()) return false;
      names.push_back(id->as_string());
    }
  }
  // The distribution itself is required, while the offsets and transforms inside it may be absent.
  const JsonObject* distribution = object_member(*r, "distribution");
  if (distribution == nullptr) return false;
  if (const JsonObject* offsets = object_member(*distribution, "perParameterIndexOffsets"))
    for (const json::JsonMember& m : *offsets) names.push_back(m.key);
  if (const JsonObject* transforms = object_member(*distribution, "sourceParameterTransforms")) {
    // The outer keys name targets and are not collected; the parameter names are the keys one
    // level down.
    for (const json::JsonMember& m : *transforms) {
      const JsonObject* inner = m.value.if_object();
      if (inner == nullptr) return false;
      for (const json::JsonMember& p : *inner) names.push_back(p.key);
    }
  }
  if (const JsonObject* tracks = object_member(*r, "trackSettings"))
    for (const json::JsonMember& m : *tracks) names.push_back(m.key);
  if (const JsonValue* mods = json_object_get(*r, "stochasticModulations");
      mods != nullptr && mods->is_array()) {
    for (const JsonValue& mod : mods->as_array()) {
      const JsonObject* o = mod.if_object();
      if (o == nullptr) return false;
      // Names are taken whatever the modulation's schemaVersion, so one that fx_step_recipe_read
      // later skips still adds its parameters to the table.
      const JsonValue* ids = json_object_get(*o, "parameterIDs");
      if (ids != nullptr && ids->is_array()) json_string_items_append(names, ids->as_array());
    }
  }
  return true;
}

// The caller must have checked that "parameterID" is present and a string, as it is dereferenced
// without a test. fx_step_recipe_read does so for each value before it calls step_read.
std::optional<StepValue> step_value_read(const JsonObject& v, std::span<const std::string> table) {
  StepValue out;
  const auto p = table_index(table, json_object_get(v, "parameterID")->as_string());
  if (!p) return std::nullopt;
  out.parameter = *p;
  const JsonValue* mode = json_object_get(v, "mode");
  const JsonObject* m = mode != nullptr ? non_empty_object(*mode) : nullptr;
  if (m == nullptr) return std::nullopt;
  // The mode is an object whose first key is the case, as in {"absolute": {"_0": 0.5}}, which
  // gives Absolute with value 0.5. Further members are ignored.
  const auto& word = m->front().key;
  if (word == "background") {
    out.mode = StepValueMode::Background;
  } else if (word == "tracked") {
    out.mode = StepValueMode::Tracked;
  } else if (word == "absolute" || word == "relative") {
    // These two modes need a number under "_0"; background and tracked ignore their payload and
    // leave the value at 0.
    out.mode = word == "absolute" ? StepValueMode::Absolute : StepValueMode::Relative;
    const JsonObject* payload = m->front().value.if_object();
    if (payload == nullptr) return std::nullopt;
    const auto n = json_object_number(*payload, "_0");
    if (!n) return std::nullopt;
    out.value = *n;
  } else {
    return std::nullopt;
  }
  // An unknown easing name becomes Linear, and an absent or non-string one leaves the code at its
  // default; neither refuses the step.
  if (const JsonValue* easing = json_object_get(v, "easing");
      easing != nullptr && easing->is_string())
    out.easing = static_cast<std::uint8_t>(
        fx_math::fx_curve_from_name(easing->as_string()).value_or(fx_math::FxCurve::Linear));
  if (const JsonValue* tangent = json_object_get(v, "customTangent"))
    out.custom_tangent = fx_generator::fx_curve_handles_read(*tangent);
  return out;
}

// `seen` holds the parameters already in `parameters`, kept across the
// recipe's steps.
std::optional<Step> step_read(const JsonObject& s, std::span<const std::string> table,
                              std::vector<std::uint32_t>& parameters,
                              std::unordered_set<std::uint32_t>& seen) {
  Step step;
  // This map starts anew with each step, whereas `seen` spans the whole recipe: one builds the
  // step's entries, the other keeps the recipe's parameter list unique.
  std::unordered_map<std::uint32_t, std::size_t> entry_of;  // parameter -> its entry
  for (const JsonValue& value : json_object_get(s, "values")->as_array()) {
    auto v = step_value_read(value.as_object(), table);
    if (!v) return std::nullopt;
    const std::uint64_t position = step.values.size();
    // An entry records the first and last position of its parameter. Values for parameters 3, 1, 3
    // give entry 3 the range 0 to 2 and entry 1 the range 1 to 1, so a range can also enclose
    // values of other parameters.
    const auto [e, added] = entry_of.try_emplace(v->parameter, step.entries.size());
    if (added)
      step.entries.push_back(StepEntry{position, v->parameter, position});
    else
      step.entries[e->second].last = position;
    if (seen.insert(v->parameter).second) parameters.push_back(v->parameter);
    step.values.push_back(*v);
  }
  // Sorting waits until the loop is done, because entry_of holds positions in the unsorted list.
  std::sort(step.entries.begin(), step.entries.end(),
            [](const StepEntry& a, const StepEntry& b) { return a.parameter < b.parameter; });
  // Both numbers are required. Their sign is not checked here; fx_steps_cycle_timing counts a
  // negative one as 0.
  const auto time = json_object_number(s, "time");
  const auto dwell = json_object_number(s, "dwell");
  if (!time || !dwell) return std::nullopt;
  step.time = *time;
  step.dwell = *dwell;
  return step;
}

std::optional<StochasticModulation> modulation_read(const JsonObject& o,
                                                    std::span<const std::string> table) {
  StochasticModulation m;
  FxBoundsMap bounds;
  if (const JsonObject* b = object_member(o, "boundsByParameter"))
    bounds = fx_bounds_by_parameter_read(*b);
  // A stream id given here is shared by all targets of the modulation. Without one, each target
  // falls back to its own parameter id: "pan" gets the value stream "pan" and the gate stream
  // "pan.gate".
  const JsonValue* value_stream = json_object_get(o, "valueStreamID");
  const JsonValue* gate_stream = json_object_get(o, "gateStreamID");
  // A stream id that is not text is treated as absent, not as an error.
  if (value_stream != nullptr && !value_stream->is_string()) value_stream = nullptr;
  if (gate_stream != nullptr && !gate_stream->is_string()) gate_stream = nullptr;
  // Without a "parameterIDs" array the modulation is still accepted, with no targets.
  if (const JsonValue* ids = json_object_get(o, "parameterIDs");
      ids != nullptr && ids->is_array()) {
    for (const JsonValue& id : ids->as_array()) {
      // Stricter than the gathering walk, which skips an id that is not text: here it refuses the
      // program.
      if (!id.is_string()) return std::nullopt;
      const auto p = table_index(table, id.as_string());
      if (!p) return std::nullopt;
      ModulationTarget t;
      t.parameter = *p;
      // Bounds are optional per target; a parameter without a complete lower and upper pair keeps
      // an empty optional.
      if (const auto it = bounds.find(id.as_string()); it != bounds.end()) t.bounds = it->second;
      t.value_stream = value_stream != nullptr ? value_stream->as_string() : id.as_string();
      t.gate_stream = fx_gate_stream_id(
          gate_stream != nullptr ? std::optional<std::string_view>(gate_stream->as_string())
                                 : std::nullopt,
          id.as_string());
      m.targets.push_back(std::move(t));
    }
  }
  // Kind, seed and rate have no default, so a modulation lacking one of them refuses the whole
  // program.
  const JsonValue* kind = json_object_get(o, "kind");
  if (kind == nullptr || !kind->is_string()) return std::nullopt;
  const auto& k = kind->as_string();
  if (k == "smoothNoise")
    m.kind = ModulationKind::SmoothNoise;
  else if (k == "impulse")
    m.kind = ModulationKind::Impulse;
  else if (k == "decayingImpulse")
    m.kind = ModulationKind::DecayingImpulse;
  else if (k == "groupedStrike")
    m.kind = ModulationKind::GroupedStrike;
  else if (k == "dropout")
    m.kind = ModulationKind::Dropout;
  else
    return std::nullopt;
  const JsonValue* seed = json_object_get(o, "seed");
  const auto s = seed != nullptr ? fx_steps_seed_read(*seed) : std::nullopt;
  if (!s) return std::nullopt;
  m.seed = *s;
  const auto rate = json_object_number(o, "rateHz");
  if (!rate) return std::nullopt;
  m.rate_hz = *rate;
  // The settings from here on are optional. They are stored as read, without clamping, so a size
  // of 0 or a negative density passes through unchanged.
  m.density = json_object_number(o, "density").value_or(1.0);
  m.correlation = json_object_number(o, "correlation").value_or(0.0);
  m.interpolation = json_object_bool(o, "interpolation", false);
  m.group_size = integer_setting(o, "groupSize", 1);
  m.cluster_size = integer_setting(o, "clusterSize", 1);
  m.duty_cycle = json_object_number(o, "dutyCycle").value_or(0.5);
  m.attack_seconds = json_object_number(o, "attackSeconds").value_or(0.0);
  m.decay_seconds = json_object_number(o, "decaySeconds").value_or(0.0);
  return m;
}

std::optional<StepDirection> direction_read(const JsonObject& distribution) {
  const JsonValue* d = json_object_get(distribution, "direction");
  const JsonObject* o = d != nullptr ? non_empty_object(*d) : nullptr;
  if (o == nullptr) return std::nullopt;
  // As with a step's mode, the first key selects the case and its payload sits under it, for
  // example {"bounce": {"_0": "forward"}}.
  const json::JsonMember& first = o->front();
  StepDirection out;
  if (first.key == "forward") {
    out.kind = StepDirectionKind::Forward;
  } else if (first.key == "reverse") {
    out.kind = StepDirectionKind::Reverse;
  } else if (first.key == "bounce") {
    const JsonObject* b = first.value.if_object();
    const JsonValue* word = b != nullptr ? json_object_get(*b, "_0") : nullptr;
    if (word == nullptr || !word->is_string()) return std::nullopt;
    out.kind = StepDirectionKind::Bounce;
    // Text other than "forward" starts the bounce at the last step.
    out.start_forward = word->as_string() == "forward";
  } else if (first.key == "random") {
    const JsonObject* r = first.value.if_object();
    const JsonValue* seed = r != nullptr ? json_object_get(*r, "seed") : nullptr;
    const auto s = seed != nullptr ? fx_steps_seed_read(*seed) : std::nullopt;
    // A random direction must bring a readable seed; there is no fallback as there is for the
    // randomization seed.
    if (!s) return std::nullopt;
    out.kind = StepDirectionKind::Random;
    out.seed = *s;
  } else {
    return std::nullopt;
  }
  return out;
}

// The second walk over a recipe. The table must hold the names gathered from this recipe
// beforehand, since a name that cannot be found refuses it.
std::optional<StepRecipe> fx_step_recipe_read(const JsonValue& recipe,
                                              std::span<const std::string> table) {
  const JsonObject* r = recipe.if_object();
  if (r == nullptr) return std::nullopt;
  StepRecipe out;
  std::unordered_set<std::uint32_t> seen;
  const JsonValue* steps = json_object_get(*r, "steps");
  if (steps == nullptr || !steps->is_array()) return std::nullopt;
  for (const JsonValue& s : steps->as_array()) {
    const JsonObject* so = non_empty_object(s);
    if (so == nullptr) return std::nullopt;
    const JsonValue* values = json_object_get(*so, "values");
    if (values == nullptr || !values->is_array()) return std::nullopt;
    // These checks run before step_read because it and step_value_read dereference "values" and
    // "parameterID" without testing them.
    for (const JsonValue& v : values->as_array()) {
      const JsonObject* vo = non_empty_object(v);
      const JsonValue* id = vo != nullptr ? json_object_get(*vo, "parameterID") : nullptr;
      if (id == nullptr || !id->is_string()) return std::nullopt;
    }
    auto step = step_read(*so, table, out.parameters, seen);
    if (!step) return std::nullopt;
    out.steps.push_back(std::move(*step));
  }
  const JsonObject* distribution = object_member(*r, "distribution");
  const JsonObject* timing = object_member(*r, "timing");
  // The distribution, timing and randomization objects must exist, though many of their members
  // have defaults.
  if (distribution == nullptr || timing == nullptr) return std::nullopt;
  const JsonObject* randomization = object_member(*distribution, "randomization");
  if (randomization == nullptr) return std::nullopt;

  // An offset that is not a number is skipped, and for a repeated key the first usable one stays,
  // as try_emplace does not overwrite.
  if (const JsonObject* offsets = object_member(*distribution, "sourceOffsets")) {
    for (const json::JsonMember& m : *offsets)
      if (const auto n = json_number_as_f64(m.value)) out.source_offsets.try_emplace(m.key, *n);
  }
  if (const JsonObject* offsets = object_member(*distribution, "perParameterIndexOffsets")) {
    for (const json::JsonMember& m : *offsets) {
      const auto p = table_index(table, m.key);
      // Unlike the source offsets, a value that is not a list of numbers refuses the recipe.
      auto list = fx_generator::json_array_as_f64_list(m.value);
      if (!p || !list) return std::nullopt;
      out.index_offsets.push_back(StepIndexOffsets{*p, std::move(*list)});
    }
  }
  if (const JsonObject* transforms = object_member(*distribution, "sourceParameterTransforms")) {
    for (const json::JsonMember& target : *transforms) {
      const JsonObject* inner = target.value.if_object();
      if (inner == nullptr) return std::nullopt;
      std::vector<SourceTransform> list;
      for (const json::JsonMember& m : *inner) {
        const auto p = table_index(table, m.key);
        const JsonObject* t = m.value.if_object();
        if (!p || t == nullptr) return std::nullopt;
        // The three numbers are required together; "inverted" alone may be left out.
        const auto phase = json_object_number(*t, "phaseOffset");
        const auto scale = json_object_number(*t, "valueScale");
        const auto offset = json_object_number(*t, "valueOffset");
        if (!phase || !scale || !offset) return std::nullopt;
        list.push_back(
            SourceTransform{*p, *phase, *scale, *offset, json_object_bool(*t, "inverted", false)});
      }
      // Keyed by target id without comparing it with the program's ids. If a target key is
      // repeated, the first list stays.
      out.transforms.try_emplace(target.key, std::move(list));
    }
  }
  // Sized to the whole table, so an index from table_index can be used directly. An empty entry
  // means no setting was given, which differs from a setting full of defaults.
  out.track.assign(table.size(), std::nullopt);
  if (const JsonObject* tracks = object_member(*r, "trackSettings")) {
    for (const json::JsonMember& m : *tracks) {
      const auto p = table_index(table, m.key);
      const JsonObject* t = m.value.if_object();
      if (!p || t == nullptr) return std::nullopt;
      TrackSetting s;
      s.amplitude = json_object_number(*t, "amplitude").value_or(1.0);
      s.center = json_object_number(*t, "center").value_or(0.0);
      s.is_enabled = json_object_bool(*t, "isEnabled", true);
      s.mirrored = json_object_bool(*t, "mirrored", false);
      s.independent_timing = json_object_bool(*t, "independentTiming", false);
      if (s.independent_timing) out.independent.push_back(*p);
      out.track[*p] = s;
      out.has_track_settings = true;
    }
  }
  if (const JsonValue* mods = json_object_get(*r, "stochasticModulations");
      mods != nullptr && mods->is_array()) {
    for (const JsonValue& mod : mods->as_array()) {
      const JsonObject* o = mod.if_object();
      if (o == nullptr) return std::nullopt;
      // A missing schemaVersion reads as 0 and is skipped too. Skipping comes before
      // modulation_read, so the contents of another version cannot refuse the program there.
      if (integer_setting(*o, "schemaVersion", 0) != 1) continue;
      auto m = modulation_read(*o, table);
      if (!m) return std::nullopt;
      out.modulations.push_back(std::move(*m));
    }
  }
  auto direction = direction_read(*distribution);
  if (!direction) return std::nullopt;
  out.direction = *direction;
  // Kept unclamped; fx_steps_compile_program limits it to 1 to 32 and to the number of ids.
  out.group_count = integer_setting(*distribution, "groupCount", 1);
  const JsonValue* trail = json_object_get(*distribution, "trail");
  out.solo = trail != nullptr && trail->is_string() && trail->as_string() == "solo";
  out.phase_degrees = json_object_number(*distribution, "phaseDegrees").value_or(0.0);
  // Stays optional so that an absent spread can be told apart from a spread of 0.
  out.spread_degrees = json_object_number(*distribution, "spreadDegrees");
  // Kept as read; fx_steps_cycle_order limits it to 1 to 64.
  out.repeat_count = integer_setting(*distribution, "repeatCount", 1);

  out.random_group = json_object_bool(*randomization, "randomGroup", false);
  out.random_step = json_object_bool(*randomization, "randomStep", false);
  out.random_rate_low = json_object_number(*randomization, "randomRateLow").value_or(1.0);
  out.random_rate_high = json_object_number(*randomization, "randomRateHigh").value_or(1.0);
  // A missing or unreadable seed gives 0 instead of a refusal.
  if (const JsonValue* seed = json_object_get(*randomization, "seed"))
    out.seed = fx_steps_seed_read(*seed).value_or(0);

  out.cycle_seconds = json_object_number(*timing, "cycleSeconds").value_or(2.0);
  out.bpm = json_object_number(*timing, "bpm").value_or(120.0);
  // An absent or unknown word leaves BeatDivision::None, in which case cycle_seconds sets the
  // cycle.
  if (const JsonValue* beat = json_object_get(*timing, "beatDivision");
      beat != nullptr && beat->is_string()) {
    const auto& w = beat->as_string();
    if (w == "whole")
      out.beat_division = BeatDivision::Whole;
    else if (w == "half")
      out.beat_division = BeatDivision::Half;
    else if (w == "quarter")
      out.beat_division = BeatDivision::Quarter;
    else if (w == "eighth")
      out.beat_division = BeatDivision::Eighth;
    else if (w == "sixteenth")
      out.beat_division = BeatDivision::Sixteenth;
  }
  return out;
}

std::optional<std::vector<ParameterCapability>> capabilities_read(
    const JsonObject& o, std::span<const std::string> table) {
  std::vector<ParameterCapability> out;
  for (const json::JsonMember& m : o) {
    const auto p = table_index(table, m.key);
    const JsonObject* c = m.value.if_object();
    // Both limits are required, and an encoding other than "physical" just leaves the flag false.
    // The order of minimum and maximum is not checked.
    if (!p || c == nullptr) return std::nullopt;
    const auto lo = json_object_number(*c, "minimum");
    const auto hi = json_object_number(*c, "maximum");
    if (!lo || !hi) return std::nullopt;
    const JsonValue* enc = json_object_get(*c, "encoding");
    const bool physical = enc != nullptr && enc->is_string() && enc->as_string() == "physical";
    out.push_back(ParameterCapability{*p, *lo, *hi, physical});
  }
  // The stable sort keeps entries for the same parameter in their JSON order.
  std::stable_sort(out.begin(), out.end(),
                   [](const ParameterCapability& a, const ParameterCapability& b) {
                     return a.parameter < b.parameter;
                   });
  return out;
}

// Dense-ranked manual groups; unlisted targets follow the largest number.
std::vector<std::int64_t> manual_groups_read(const JsonObject& o,
                                             std::span<const std::string> ids) {
  // For three ids numbered 7, unlisted and 3, the largest is 7 and the unlisted one takes 8. The
  // values 7, 8, 3 then rank as groups 1, 2, 0.
  std::vector<std::optional<std::int64_t>> number(ids.size());
  std::optional<std::int64_t> largest;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const JsonValue* v = json_object_get(o, ids[i]);
    if (v == nullptr) continue;
    // A member that is not an integer leaves the slot empty, so its target counts as unlisted.
    number[i] = json_integral_i64(*v);
    if (number[i]) largest = largest ? std::max(*largest, *number[i]) : *number[i];
  }
  // The addition saturates: if the largest number is already the 64-bit maximum, unlisted targets
  // share its group instead of wrapping to a negative one. With no number at all, the targets all
  // get 0 and form one group.
  const std::int64_t fill = largest ? fx_math::fx_saturating_add(*largest, 1) : 0;
  std::vector<std::int64_t> values;
  values.reserve(ids.size());
  for (const auto& n : number) values.push_back(n.value_or(fill));
  std::vector<std::int64_t> distinct = values;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::int64_t> out;
  out.reserve(values.size());
  // The position in the sorted distinct values is the rank, which makes the groups run from 0
  // without gaps.
  for (std::int64_t v : values)
    out.push_back(std::lower_bound(distinct.begin(), distinct.end(), v) - distinct.begin());
  return out;
}

// NaN, infinities and negative numbers count as 0, so one odd step cannot spoil the total.
double sanitized(double x) noexcept { return std::isfinite(x) && x >= 0.0 ? x : 0.0; }

}  // namespace

// The result depends on nothing but the recipe and c, so any cycle can be computed directly,
// without playing the ones before it.
std::vector<std::uint32_t> fx_steps_cycle_order(const StepRecipe& recipe, std::uint64_t c) {
  StepDirection d = recipe.direction;
  // random_step overrides the recipe's direction, including its seed. The cycle index is mixed
  // into the new seed, so the shuffle is drawn afresh for each cycle.
  if (recipe.random_step) {
    d.kind = StepDirectionKind::Random;
    d.seed = splitmix_out((c * kGolden ^ recipe.seed ^ 0xE7037ED1A0B428DBULL) + kGolden);
  } else if (d.kind == StepDirectionKind::Random) {
    // Cycle 0 uses the given seed itself and later cycles move on from it; the unsigned arithmetic
    // may wrap.
    d.seed = c * 0x9E3779B1ULL + d.seed;
  }
  const auto n =
      static_cast<std::uint32_t>(std::min<std::size_t>(recipe.steps.size(), 0xFFFFFFFFu));
  std::vector<std::uint32_t> pass;
  // Leaves room for a bounce, the longest pass, with n + (n - 2) entries.
  pass.reserve(2 * std::size_t{n});
  for (std::uint32_t i = 0; i < n; ++i) pass.push_back(i);
  switch (d.kind) {
    case StepDirectionKind::Forward: break;
    case StepDirectionKind::Reverse: std::reverse(pass.begin(), pass.end()); break;
    case StepDirectionKind::Bounce:
      if (!d.start_forward) std::reverse(pass.begin(), pass.end());
      // The way back leaves out both end steps, so they do not play twice in a row when the pass
      // repeats: four steps give 0 1 2 3 2 1, or 3 2 1 0 1 2 when starting backward. The guard
      // also keeps n - 2 from wrapping below zero for fewer than two steps.
      if (n > 2)
        for (std::uint32_t k = n - 2; k >= 1; --k) pass.push_back(pass[k]);
      break;
    case StepDirectionKind::Random: {
      std::uint64_t g = d.seed;
      // A Fisher-Yates shuffle from the back: entry j swaps with one of 0 to j, hence the modulus
      // j + 1. Starting at 0 for an empty list avoids wrapping n - 1 and skips the loop.
      for (std::uint32_t j = n > 0 ? n - 1 : 0; j >= 1; --j) {
        g += kGolden;
        const std::uint64_t z = splitmix_out(g);
        std::swap(pass[j], pass[static_cast<std::size_t>(z % (std::uint64_t{j} + 1))]);
      }
      break;
    }
  }
  // A count of 0 or less still plays one pass, and the upper limit bounds the size of the list.
  // The repeats copy the same pass, so a random order is not reshuffled within a cycle.
  const auto r = static_cast<std::size_t>(std::clamp<std::int64_t>(recipe.repeat_count, 1, 64));
  std::vector<std::uint32_t> out;
  out.reserve(pass.size() * r);
  for (std::size_t k = 0; k < r; ++k) out.insert(out.end(), pass.begin(), pass.end());
  return out;
}

// A beat lasts 60 / bpm seconds and a whole note takes four. At 120 bpm a quarter gives a cycle of
// 0.5 s, a whole 2 s and a sixteenth 0.125 s.
std::pair<double, double> fx_steps_cycle_timing(const StepRecipe& m) {
  double cycle = m.cycle_seconds;
  switch (m.beat_division) {
    case BeatDivision::None: break;
    case BeatDivision::Whole: cycle = 60.0 / m.bpm * 4.0; break;
    case BeatDivision::Half: cycle = 60.0 / m.bpm * 2.0; break;
    case BeatDivision::Quarter: cycle = 60.0 / m.bpm; break;
    case BeatDivision::Eighth: cycle = 60.0 / m.bpm * 0.5; break;
    case BeatDivision::Sixteenth: cycle = 60.0 / m.bpm * 0.25; break;
  }
  double total = 0.0;
  // Walking the order instead of the step list counts a step as often as it plays, so bounces and
  // repeats enter the total. Cycle 0 can stand for the others, since another cycle of the same
  // recipe merely reorders the same entries.
  for (std::uint32_t s : fx_steps_cycle_order(m, 0))
    total += sanitized(m.steps[s].time) + sanitized(m.steps[s].dwell);
  // A cycle of 2 s over 8 relative units gives 0.25 s per unit. When no step has any duration, the
  // scale of 1 avoids a division by zero.
  return {cycle, total > 0.0 ? cycle / total : 1.0};
}

// Works in a fixed order: ids, then all parameter names, then the sorted table, then the recipes
// and capabilities that refer to it by index, and last the groups, timing and slots derived from
// them.
std::optional<FxStepsCompiled> fx_steps_compile_program(std::span<const std::uint8_t> bytes) {
  auto parsed = json::json_parse(bytes);
  if (!parsed) return std::nullopt;
  const JsonObject* root = parsed.value().if_object();
  if (root == nullptr) return std::nullopt;
  FxStepsCompiled p;
  const JsonValue* ids = json_object_get(*root, "ids");
  if (ids == nullptr || !ids->is_array()) return std::nullopt;
  // The position of an id in this list is its source index; linked, capabilities and groups are
  // built in the same order with one entry per id.
  for (const JsonValue& id : ids->as_array()) {
    if (!id.is_string()) return std::nullopt;
    p.ids.push_back(id.as_string());
  }
  p.source_count = p.ids.size();

  // Parameter table: every name the recipes and the capabilities use.
  const JsonValue* recipe = json_object_get(*root, "recipe");
  if (recipe == nullptr || !fx_step_recipe_parameter_ids(*recipe, p.parameter_names))
    return std::nullopt;
  // Linked recipes are keyed by id. Each member is walked for names even when its key is not among
  // the ids, so a malformed one refuses the program although it would not be compiled.
  const JsonObject* linked = object_member(*root, "linked");
  if (linked != nullptr)
    for (const json::JsonMember& m : *linked)
      if (!fx_step_recipe_parameter_ids(m.value, p.parameter_names)) return std::nullopt;
  const JsonObject* capabilities = object_member(*root, "capabilities");
  // The capabilities object is required, but it may be empty or leave out targets.
  if (capabilities == nullptr) return std::nullopt;
  for (const json::JsonMember& m : *capabilities) {
    const JsonObject* c = m.value.if_object();
    if (c == nullptr) return std::nullopt;
    for (const json::JsonMember& k : *c) p.parameter_names.push_back(k.key);
  }
  // The table must be final before a recipe is read: sorting or erasing later would shift the
  // indexes already stored in the recipes.
  std::sort(p.parameter_names.begin(), p.parameter_names.end());
  p.parameter_names.erase(std::unique(p.parameter_names.begin(), p.parameter_names.end()),
                          p.parameter_names.end());
  // Indexes run up to size - 1, so this limit keeps each of them below kFxParameterMask.
  if (p.parameter_names.size() > fx_generator::kFxParameterMask) return std::nullopt;
  const std::span<const std::string> table(p.parameter_names);

  auto main = fx_step_recipe_read(*recipe, table);
  if (!main) return std::nullopt;
  p.main = std::move(*main);
  for (const std::string& id : p.ids) {
    const JsonValue* own = linked != nullptr ? json_object_get(*linked, id) : nullptr;
    // An id without a recipe of its own gets an empty entry, which keeps the list aligned with the
    // ids.
    if (own == nullptr) {
      p.linked.emplace_back();
      continue;
    }
    auto r = fx_step_recipe_read(*own, table);
    if (!r) return std::nullopt;
    p.linked.emplace_back(std::move(*r));
  }
  for (const std::string& id : p.ids) {
    const JsonValue* c = json_object_get(*capabilities, id);
    if (c == nullptr) {
      p.capabilities.emplace_back();
      continue;
    }
    // as_object needs no test here, as the loop that gathered the names already refused members
    // that are not objects.
    auto list = capabilities_read(c->as_object(), table);
    if (!list) return std::nullopt;
    p.capabilities.push_back(std::move(*list));
  }

  // Groups.
  const auto n = static_cast<std::int64_t>(p.ids.size());
  // When present, manual groups replace the even split and the main recipe's groupCount has no
  // effect.
  if (const JsonObject* manual = object_member(*root, "manualGroups")) {
    p.groups = manual_groups_read(*manual, p.ids);
  } else {
    // A groupCount of 8 over 5 ids becomes 5, so no group is left empty. The clamp also lifts the
    // 0 of an empty id list to 1.
    const std::int64_t k = std::clamp<std::int64_t>(std::min(p.main.group_count, n), 1, 32);
    p.groups = fx_even_group_of(0, n, n, k);
  }
  // Both ways number the groups from 0 without gaps, so the largest number plus one is the count;
  // with no targets it is 1.
  p.group_count = p.groups.empty() ? 1 : *std::max_element(p.groups.begin(), p.groups.end()) + 1;

  // Cycle timing.
  std::tie(p.cycle, p.segment_scale) = fx_steps_cycle_timing(p.main);

  // Lower-base list and slots.
  auto add_recipe = [&](const StepRecipe& r) {
    // Collects the parameters that step values, transforms and modulation targets refer to. One
    // named just in index offsets, track settings or capabilities gets no place in the list.
    p.lower_base.insert(p.lower_base.end(), r.parameters.begin(), r.parameters.end());
    for (const auto& [target, list] : r.transforms)
      for (const SourceTransform& t : list) p.lower_base.push_back(t.parameter);
    for (const StochasticModulation& mod : r.modulations)
      for (const ModulationTarget& t : mod.targets) p.lower_base.push_back(t.parameter);
  };
  add_recipe(p.main);
  // Linked recipes share the one list with the main recipe, so a source's row has the same layout
  // whichever recipe it plays.
  for (const auto& r : p.linked)
    if (r) add_recipe(*r);
  // Duplicates must go before slots are assigned, so that each parameter has a single position.
  std::sort(p.lower_base.begin(), p.lower_base.end());
  p.lower_base.erase(std::unique(p.lower_base.begin(), p.lower_base.end()), p.lower_base.end());
  // The inverse of lower_base: with lower_base holding 1 and 4, slot[1] is 0, slot[4] is 1 and the
  // other entries stay kFxNoSlot.
  p.slot.assign(table.size(), kFxNoSlot);
  for (std::size_t k = 0; k < p.lower_base.size(); ++k)
    p.slot[p.lower_base[k]] = static_cast<std::uint32_t>(k);
  return p;
}

}  // namespace vntcore::fx_steps
