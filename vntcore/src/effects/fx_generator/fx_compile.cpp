// The generator compiler: the host's generator JSON (one parsed object) into
// a compiled generator, or a refusal. A pure function of its input: the only
// random draws are keyed by the JSON's own seed.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "fx_generator/fx_fields.hpp"
#include "fx_generator/fx_generator.hpp"
#include "fx_generator/fx_layout.hpp"
#include "fx_generator/fx_mover_fixture.hpp"
#include "fx_generator/fx_settings.hpp"

namespace vntcore::fx_generator {

using json::JsonObject;
using json::JsonValue;

namespace {

const JsonValue* member(const JsonObject& o, std::string_view key) {
  return json::json_object_get(o, key);
}

// Null stands both for a missing key and for a member of another type, so a caller that must tell
// the two apart has to use member() itself.
const json::JsonString* member_text(const JsonObject& o, std::string_view key) {
  const JsonValue* v = member(o, key);
  return v != nullptr ? v->if_string() : nullptr;
}

const JsonObject* member_object(const JsonObject& o, std::string_view key) {
  const JsonValue* v = member(o, key);
  return v != nullptr ? v->if_object() : nullptr;
}

// A decimal u64: one optional leading "+", then digits only, no overflow.
std::optional<std::uint64_t> decimal_u64(std::string_view text) {
  // At most one sign is dropped: "+42" reads as 42, "++1" then fails on the second sign, and "+"
  // alone fails as empty.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Only digits are left here, so what can still fail is the range: "18446744073709551616", one
  // past the largest value, is refused rather than wrapped.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The result points into the map, so it must not be used once the map has been moved or changed.
// Null covers an absent key as well as a value of another kind.
const std::vector<std::string>* identifiers(const FxParamMap& values, std::string_view key) {
  const FxParamValue* v = fx_values_get(values, key);
  return v != nullptr ? v->get<std::vector<std::string>>() : nullptr;
}

// Drops the found flag, so it is meant only for names already joined to the sorted table. The
// callers below meet this because the table is built from the same fixture, standard and target
// names that they look up.
std::uint32_t index_of(const FxGenerator& g, std::string_view name) {
  return fx_sorted_ids_find(g.parameter_names, name).index;
}

// One parameter description; nothing refuses the compile.
std::optional<FxParameterSpec> parameter_spec_read(const JsonValue& value,
                                                   std::uint32_t parameter) {
  const JsonObject* spec = value.if_object();
  if (spec == nullptr) return std::nullopt;
  FxParameterSpec p;
  p.parameter = parameter;
  // Both bounds are required; without either one the description is unreadable, and the source's
  // whole fixture record with it.
  const auto lower = json_object_number(*spec, "lower");
  const auto upper = json_object_number(*spec, "upper");
  if (!lower || !upper) return std::nullopt;
  p.lower = *lower;
  p.upper = *upper;
  if (const auto* unit = member_text(*spec, "unit")) p.unit_has_k = fx_unit_has_k(*unit);
  // An absent list is fine, but a malformed one refuses the compile: [[1,2],[3]] fails because its
  // second entry is not a pair, while an entry with extra elements such as [1,2,3] is accepted.
  auto raw = fx_json_pair_list(*spec, "rawFrequencyPoints");
  auto zones = fx_json_pair_list(*spec, "excludedZones");
  if (!raw || !zones) return std::nullopt;
  p.raw_frequency_points = std::move(*raw);
  p.excluded_zones = std::move(*zones);
  // Unlike the pair lists, an unreadable list such as [0,"x"] only leaves the stops unset and the
  // compile goes on.
  if (const JsonValue* stops = member(*spec, "discreteStops"))
    p.discrete_stops = json_array_as_f64_list(*stops);
  const auto* encoding = member_text(*spec, "encoding");
  p.encoding = fx_parameter_encoding_from_name(
      encoding != nullptr ? std::optional<std::string_view>(*encoding) : std::nullopt);
  return p;
}

// The fixture record of a source; nothing refuses the compile.
std::optional<FxGeneratorFixture> fixture_read(const FxGenerator& g, const JsonValue& value) {
  const JsonObject* fixture = value.if_object();
  const JsonObject* parameters =
      fixture != nullptr ? member_object(*fixture, "parameters") : nullptr;
  if (parameters == nullptr) return std::nullopt;
  FxGeneratorFixture f;
  f.parameters.reserve(parameters->size());
  for (const json::JsonMember& m : *parameters) {
    // The colour models of all parameters are merged into one mask for the fixture, and a word
    // that is not a known model adds no bit. A non-object value is skipped here but still refused
    // by parameter_spec_read below.
    if (const JsonObject* spec = m.value.if_object()) {
      if (const JsonValue* models = member(*spec, "colorModels");
          models != nullptr && models->is_array())
        for (const JsonValue& word : models->as_array())
          if (word.is_string())
            f.color_models =
                static_cast<std::uint8_t>(f.color_models | fx_color_model_bit(word.as_string()));
    }
    // The index is stored for good, so the parameter table must be complete and sorted before any
    // fixture is read.
    auto spec = parameter_spec_read(m.value, index_of(g, m.key));
    if (!spec) return std::nullopt;
    f.parameters.push_back(std::move(*spec));
  }
  // Ordered by table index instead of JSON order; the stable sort keeps entries with an equal
  // index in the order they were given.
  std::stable_sort(
      f.parameters.begin(), f.parameters.end(),
      [](const FxParameterSpec& a, const FxParameterSpec& b) { return a.parameter < b.parameter; });
  if (const JsonValue* cross = member(*fixture, "automaticColorCrossfade");
      cross != nullptr && cross->is_bool()) {
    // Two flags hold three states: on, off, and neither when the member is absent or not a
    // boolean.
    f.auto_crossfade_on = cross->as_bool();
    f.auto_crossfade_off = !cross->as_bool();
  }
  return f;
}

// A palette of the map with at least one colour.
std::optional<FxPalette> palette_of(const FxPaletteMap& palettes, std::string_view id) {
  const auto it = palettes.find(id);
  // A palette without colours counts as missing, so code that gets a palette can rely on a first
  // colour.
  if (it == palettes.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

}  // namespace

// Any return of nothing refuses the whole program. The stages depend on each other: the parameter
// table is finished before an index into it is stored, the source layout fills the cells and
// spread fractions that the later plans read, and the values map is handed over only after its
// last reader.
std::optional<FxGenerator> fx_generator_compile_program(const JsonObject& program) {
  FxGenerator g;

  // Profile.
  const auto* profile = member_text(program, "profile");
  if (profile == nullptr || (*profile != "current" && *profile != "legacy")) return std::nullopt;
  const bool legacy = *profile == "legacy";
  // The legacy state is compiled in addition to the family, not instead of it: a legacy program
  // still needs a family, a seed and the other required members.
  if (legacy) {
    const JsonValue* state = member(program, "state");
    if (state == nullptr || !state->is_object()) return std::nullopt;
    auto compiled = fx_legacy_profile_compile(*state);
    if (!compiled) return std::nullopt;
    g.legacy = std::move(*compiled);
  }

  // Family, seed, values.
  const auto* family_word = member_text(program, "family");
  const auto family =
      family_word != nullptr ? fx_generator_family_from_name(*family_word) : std::nullopt;
  if (!family) return std::nullopt;
  g.family = *family;
  using F = FxGeneratorFamily;
  const auto* seed_text = member_text(program, "seed");
  // The seed must be JSON text. A number is refused, which also keeps large seeds from losing
  // digits as a double.
  const auto seed = seed_text != nullptr ? decimal_u64(*seed_text) : std::nullopt;
  if (!seed) return std::nullopt;
  g.seed = *seed;
  auto values = fx_values_read(member(program, "values"));
  if (!values) return std::nullopt;
  // An alias into the local map; it and pointers taken from it, such as the target list, serve
  // until the map is moved into the generator at the end.
  const FxParamMap& v = *values;

  // Sources.
  const JsonValue* ids = member(program, "ids");
  if (ids == nullptr || !ids->is_array()) return std::nullopt;
  auto source_ids = fx_text_list_read(ids->as_array());
  if (!source_ids) return std::nullopt;
  g.source_ids = std::move(*source_ids);
  const std::size_t n = g.source_count();

  // Parameter table.
  const JsonObject* fixtures = member_object(program, "fixtures");
  if (fixtures == nullptr) return std::nullopt;
  std::vector<std::string> names(kFxStandardParameterNames.begin(),
                                 kFxStandardParameterNames.end());
  // Every fixture adds its names, also one that no source uses, so a fixture without a parameters
  // object refuses the compile even when unused. The descriptions themselves are read later, and
  // only for fixtures that a source names.
  for (const json::JsonMember& m : *fixtures) {
    const JsonObject* fixture = m.value.if_object();
    const JsonObject* parameters =
        fixture != nullptr ? member_object(*fixture, "parameters") : nullptr;
    if (parameters == nullptr) return std::nullopt;
    for (const json::JsonMember& p : *parameters) names.push_back(p.key);
  }
  const std::vector<std::string>* targets = identifiers(v, "targetParameterIDs");
  if (targets != nullptr)
    names.insert(names.end(), targets->begin(), targets->end());
  else if (g.family == F::Random)
    names.emplace_back("intensity");
  if (const auto target = fx_values_choice(v, "fw.target")) names.emplace_back(*target);
  if (legacy) names.insert(names.end(), kFxLegacyChannelNames.begin(), kFxLegacyChannelNames.end());
  // Sorting makes the binary-style lookup by name valid, and removing repeats gives each name one
  // index. From here on the table must not change, because every stored parameter index refers to
  // it.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  g.parameter_names = std::move(names);
  // Turns a position in the standard name list into an index of the sorted table; the two differ,
  // for example position 0, "intensity", is index 7 when only the standard names are present.
  const auto standard = [&](std::size_t i) { return index_of(g, kFxStandardParameterNames[i]); };

  // Fixture records.
  // The first member of each fixture id, found once rather than by a scan per source.
  FxNameMap<const JsonValue*> fixture_of;
  for (const json::JsonMember& m : *fixtures) fixture_of.emplace(m.key, &m.value);
  g.fixtures.reserve(n);
  for (const std::string& id : g.source_ids) {
    const auto found = fixture_of.find(std::string_view(id));
    const JsonValue* entry = found != fixture_of.end() ? found->second : nullptr;
    if (entry == nullptr) {
      // A source without a fixture keeps an empty slot, so fixtures[s] stays aligned with
      // source_ids[s]. A fixture that is present but unreadable refuses the compile instead.
      g.fixtures.emplace_back();
      continue;
    }
    auto fixture = fixture_read(g, *entry);
    if (!fixture) return std::nullopt;
    g.fixtures.push_back(std::move(*fixture));
  }

  // Source layout.
  std::optional<FxManualGroups> manual;
  if (const JsonObject* groups = member_object(program, "manualGroups"))
    manual = fx_manual_group_ranks(*groups, g.source_ids);
  std::optional<fx_math::FxGroupArrangement> arrangement;
  // Manual groups win: the arrangement is not even read when they exist, so the code below never
  // sees both.
  if (const auto word = fx_values_choice(v, "groupArrangement"); word && !manual)
    arrangement = fx_math::fx_group_arrangement_from_name(*word);
  // Zero and negative sizes are raised to 1 before the layout, chase and gradient code receive
  // them.
  const std::int64_t grouping = std::max<std::int64_t>(fx_values_integer_or_one(v, "grouping"), 1);
  const std::int64_t group_count =
      std::max<std::int64_t>(fx_values_integer_or_one(v, "groupCount"), 1);
  FxNameMap<double> spatial;
  if (const JsonObject* o = member_object(program, "spatialPhaseOffsets"))
    spatial = fx_spatial_offsets_read(*o);
  FxNameMap<FxCellTiming> timings;
  if (const JsonObject* o = member_object(program, "cellTimings"))
    timings = fx_cell_timings_read(*o);
  const auto cycle = json_object_number(program, "cycleSeconds");
  if (!cycle) return std::nullopt;
  g.cycle_seconds = *cycle;
  FxPlanPoints plan_points;
  if (const JsonObject* o = member_object(program, "planPoints"))
    plan_points = fx_plan_points_read(*o);
  // Taken from the map as read and not from the sources, so a readable offset for an id that no
  // source has still sets the flag.
  g.has_spatial_offsets = !spatial.empty();

  FxLayoutInputs layout;
  layout.manual = manual ? &*manual : nullptr;
  layout.arrangement = arrangement;
  layout.grouping = grouping;
  layout.group_count = group_count;
  layout.phase_random = fx_values_number_or(v, "phaseRandom", 0.0);
  layout.spatial = &spatial;
  layout.timings = &timings;
  // Fills the per-source cells, groups and spread fractions in g, so it has to run before the
  // spread offsets and the family plans. The inputs hold pointers to locals of this function.
  const std::optional<std::vector<double>> group_phases = fx_source_layout(g, layout);

  // Direction and spread.
  const auto direction = fx_values_choice(v, "direction");
  // Words are matched exactly; an absent direction or any other word gives 0, since an empty
  // optional equals neither literal.
  g.direction = direction == "Reverse" ? 1 : direction == "Bounce" ? 2 : 0;
  g.spread_degrees = fx_values_number_or(v, "phaseSpreadDegrees", 0.0);
  // A mover prefers its own spread and falls back to the general one: with 90 general and 180
  // movement degrees it uses 180.
  if (g.family == F::Mover)
    g.spread_degrees = fx_values_number_or(v, "movementSpreadDegrees", g.spread_degrees);
  g.spread_offset.resize(n);
  // Degrees become a share of a cycle: fraction 0.5 at 180 degrees gives 0.5 * 180 / 360 = 0.25.
  for (std::size_t s = 0; s < n; ++s)
    g.spread_offset[s] = g.spread_fraction[s] * g.spread_degrees / 360.0;

  // Family plans.
  if (g.family == F::Mover)
    g.mover_phases =
        fx_movement_spread_phases_read(v, n, group_phases ? &*group_phases : nullptr, g.seed);
  if (g.family == F::Chase) {
    // Declared outside the inputs because they point to it until the plan has been read.
    std::optional<std::vector<std::int64_t>> order;
    if (arrangement)
      order = fx_math::fx_arrangement_order(static_cast<std::int64_t>(n), *arrangement);
    FxChaseInputs in;
    in.sources = static_cast<std::int64_t>(n);
    in.manual = manual ? &*manual : nullptr;
    in.grouping = grouping;
    in.cells = g.cell_count;
    in.arrangement_order = order ? &*order : nullptr;
    in.seed = g.seed;
    in.cycle_seconds = g.cycle_seconds;
    in.spatial_offsets = g.has_spatial_offsets;
    in.group_count = group_count;
    g.chase = fx_chase_plan_read(v, in);
  }
  // A mover has a movement plan without asking, chase and copcar need the flag, and the other
  // families ignore it.
  if (g.family == F::Mover ||
      ((g.family == F::Chase || g.family == F::Copcar) && fx_values_flag(v, "movementEnabled")))
    g.movement = fx_movement_plan_compile(fx_movement_settings_read(v, g.cycle_seconds));
  if (g.family == F::Mover) {
    if (const JsonValue* world = member(program, "moverWorld")) {
      // A world that cannot be parsed is left out and does not refuse the compile.
      if (auto spec = fx_mover::fx_mover_spec_parse(*world)) {
        FxMoverWorld w;
        w.fixtures = std::move(spec->entries);
        // A moved-from vector has unspecified contents, so it is emptied before the rest of the
        // spec is moved along.
        spec->entries.clear();
        w.spec = std::move(*spec);
        g.mover_world = std::move(w);
      }
    }
  }
  g.mover_entry = fx_mover_entries_match(g.source_ids, g.mover_world ? &*g.mover_world : nullptr);
  if (g.family == F::FaderWave)
    g.fader_wave = fx_fader_plan_compile(fx_fader_wave_settings_read(
        v, g.parameter_names, standard(0), standard(5), standard(6), standard(9)));

  // Colours.
  FxPaletteMap palettes;
  if (const JsonObject* o = member_object(program, "palettes")) palettes = fx_palette_map_read(*o);
  std::optional<std::vector<double>> plan_positions;
  if (g.family == F::ColorCycle) {
    if (const JsonValue* gradient = member(program, "gradient")) {
      // An unreadable gradient stays unset, and the palette tracks below can then take its place.
      g.gradient = fx_gradient_selection_read(*gradient);
      if (g.gradient)
        plan_positions = fx_gradient_plan_positions(g.source_ids, plan_points, g.gradient->layout);
    }
  }
  g.gradient_positions = fx_gradient_source_positions(
      std::move(plan_positions), g.gradient ? &*g.gradient : nullptr, manual ? &*manual : nullptr,
      static_cast<std::int64_t>(n), grouping, group_count, arrangement);
  g.has_gradient_positions = g.gradient_positions.has_value();
  if (const auto id = fx_values_choice(v, "paletteID")) g.palette = palette_of(palettes, *id);
  if (g.family == F::ColorCycle && !g.gradient && g.palette)
    g.color_tracks = fx_color_tracks_build(fx_values_choice(v, "colorModel"), *g.palette);
  const auto sparkle_id = fx_values_choice(v, "sparklePaletteID");
  const auto palette_id = fx_values_choice(v, "paletteID");
  // The fallback goes by which id is present, not by whether its palette has colours: a chosen id
  // with an empty palette gives no sparkle palette, and "Rainbow" is tried only when neither id is
  // set.
  g.sparkle_palette = palette_of(palettes, sparkle_id   ? *sparkle_id
                                           : palette_id ? *palette_id
                                                        : "Rainbow");

  // Random targets.
  if (g.family == F::Random) {
    const std::vector<std::string> fallback{"intensity"};
    // Repeated targets keep their own entries, so the list ["hue","zoom","hue"] gives three rates,
    // of which the first and last share the key "hue-rate".
    for (const std::string& id : targets != nullptr ? *targets : fallback)
      g.random_rates.push_back(FxRandomRate{id + "-rate", index_of(g, id), id});
  }

  // Background parameters, in their order, repeats kept.
  if (const JsonValue* background = member(program, "backgroundParameterIDs");
      background != nullptr && background->is_array()) {
    for (const JsonValue& id : background->as_array()) {
      if (!id.is_string()) continue;
      // The found flag matters here because these ids never joined the table:
      // ["pan",1,"nope","pan"] keeps just the two "pan" indices.
      const FxSortedFind f = fx_sorted_ids_find(g.parameter_names, id.as_string());
      if (f.found) g.background_parameters.push_back(f.index);
    }
  }

  if (g.family == F::Chase || g.family == F::Fire)
    g.layers_enabled =
        fx_values_flag(v, "backgroundEnabled") || fx_values_flag(v, "effectStateEnabled");

  // Lower base.
  if (legacy) {
    // The legacy profile covers the whole table, so entry p is simply p.
    g.lower_base.resize(g.parameter_names.size());
    for (std::size_t p = 0; p < g.lower_base.size(); ++p)
      g.lower_base[p] = static_cast<std::uint32_t>(p);
  } else {
    if (g.movement) {
      g.lower_base.push_back(standard(5));
      g.lower_base.push_back(standard(6));
    }
    if (g.layers_enabled)
      for (std::size_t i = 0; i < 5; ++i) g.lower_base.push_back(standard(i));
    if (g.fader_wave) g.lower_base.push_back(g.fader_wave->target_parameter);
    // Ascending order makes the list independent of which plan added an index first.
    std::sort(g.lower_base.begin(), g.lower_base.end());
    g.lower_base.erase(std::unique(g.lower_base.begin(), g.lower_base.end()), g.lower_base.end());
  }
  // Builds the reverse lookup from parameter to lower-base slot, so the lower base must be final
  // by now.
  fx_generator_index_tables(g);

  // Scalars and flags.
  g.has_cell_timings =
      std::any_of(g.cell_timing.begin(), g.cell_timing.end(),
                  [](const std::optional<FxCellTiming>& t) { return t.has_value(); });
  // Presence alone sets this flag; the value behind the key is not looked at.
  g.color_crossfade = fx_values_has(v, "colorCrossfade");
  g.phase_offset = fx_values_number_or(v, "phaseDegrees", 0.0) / 360.0;
  g.tempo_scale = json_object_number(program, "tempoScale").value_or(1.0);
  const auto* effect_source = member_text(program, "effectSource");
  g.effect_from_console = effect_source != nullptr && *effect_source == "console";
  const auto* background_source = member_text(program, "backgroundSource");
  g.background_from_console = background_source != nullptr && *background_source == "console";
  if (const auto* easing = member_text(program, "easing")) g.easing = fx_easing_code(*easing);
  if (const JsonValue* tangent = member(program, "tangent");
      tangent != nullptr && tangent->is_object())
    g.curve_handles = fx_curve_handles_read(*tangent);
  g.not_fader_wave = g.family != F::FaderWave;
  // The last use of v has to be above this line. The frame values are therefore resolved from the
  // generator's own map.
  g.values = std::move(*values);
  g.frame_values = fx_frame_values_resolve(g.values);
  return g;
}

}  // namespace vntcore::fx_generator
