// The compiled generator: everything the per-frame evaluation needs about one
// running effect, worked out once from the host's generator JSON so that a
// frame only looks things up. Built once by the compiler, read-only after.
//
// A source is one fixture id of the JSON's "ids", in that order; a parameter
// is one name of the parameter table, and a parameter index its u32 position
// there.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fx_generator/fx_frame_values.hpp"
#include "fx_generator/fx_gradient.hpp"
#include "fx_generator/fx_intention.hpp"
#include "fx_generator/fx_mover_fixture.hpp"
#include "fx_generator/fx_palette.hpp"
#include "fx_generator/fx_settings.hpp"
#include "fx_generator/fx_values.hpp"
#include "fx_legacy/fx_legacy.hpp"
#include "fx_math/curves.hpp"
#include "fx_math/fader_wave.hpp"
#include "fx_mover/fx_mover_shapes.hpp"
#include "json/json.hpp"

namespace vntcore::fx_generator {

// "family" words, u8 codes 0..10.
enum class FxGeneratorFamily : std::uint8_t {
  Chase,       // "chase"
  Pulse,       // "pulse"
  Strobe,      // "strobe"
  Fire,        // "fire"
  Copcar,      // "copcar"
  Mover,       // "mover"
  Sparkle,     // "sparkle"
  Storm,       // "storm"
  Random,      // "random"
  ColorCycle,  // "colorCycle"
  FaderWave,   // "faderWave"
};
std::optional<FxGeneratorFamily> fx_generator_family_from_name(std::string_view word) noexcept;

// A parameter description's "encoding": anything else or absent is Other.
enum class FxParameterEncoding : std::uint8_t { Normalized, Physical, RawByte, Other };
FxParameterEncoding fx_parameter_encoding_from_name(std::optional<std::string_view> word) noexcept;

// Colour-model bits of "colorModels": "rgb" 1, "hsb" 2, "xy" 4; other words 0.
inline constexpr std::uint8_t kFxColorModelRgb = 1;
inline constexpr std::uint8_t kFxColorModelHsb = 2;
inline constexpr std::uint8_t kFxColorModelXy = 4;
std::uint8_t fx_color_model_bit(std::string_view word) noexcept;

// The parameters every program's table holds, in the order of
// `standard_parameters`.
inline constexpr std::array<std::string_view, 14> kFxStandardParameterNames = {
    "intensity", "red",   "green",  "blue",        "cct",        "pan",  "tilt",
    "zoom",      "focus", "strobe", "colorSource", "colorWheel", "gobo", "prism"};

// No lower-base slot.
inline constexpr std::uint32_t kFxNoSlot = std::numeric_limits<std::uint32_t>::max();

// One parameter of one fixture.
struct FxParameterSpec {
  std::uint32_t parameter = 0;
  std::vector<std::pair<double, double>> raw_frequency_points;
  std::vector<std::pair<double, double>> excluded_zones;
  std::optional<std::vector<double>> discrete_stops;
  double lower = 0.0;
  double upper = 0.0;
  bool unit_has_k = false;
  FxParameterEncoding encoding = FxParameterEncoding::Other;
};

// What the program knows of one source's fixture.
struct FxGeneratorFixture {
  std::vector<FxParameterSpec> parameters;  // ascending by parameter
  bool auto_crossfade_on = false;
  bool auto_crossfade_off = false;
  std::uint8_t color_models = 0;
};

// The parameter description of a fixture for a parameter index. Inline:
// the families ask it several times per source.
inline const FxParameterSpec* fx_fixture_parameter(const FxGeneratorFixture& fixture,
                                                   std::uint32_t parameter) {
  const auto it =
      std::lower_bound(fixture.parameters.begin(), fixture.parameters.end(), parameter,
                       [](const FxParameterSpec& p, std::uint32_t v) { return p.parameter < v; });
  return it != fixture.parameters.end() && it->parameter == parameter ? &*it : nullptr;
}

// Per-source timing window of "cellTimings".
struct FxCellTiming {
  double start = 0.0;   // [0, 1)
  double length = 1.0;  // [0.1, 4]
};

// One colour-cycle track.
struct FxColorTrack {
  std::string model;  // the colour-model word it was made for
  std::vector<FxGradientStop> stops;
  std::uint8_t path = 0;  // fade path: 0 RGB, 1 HSB, 2 HSBLong, 3 xy, 4 OKLab
};

// One target of the "random" family.
struct FxRandomRate {
  std::string rate_key;  // the id followed by "-rate"
  std::uint32_t parameter = 0;
  std::string id;
};

// The mover world: its fixtures (the "entries" of its settings, moved out of
// them) and the rest of its movement settings.
struct FxMoverWorld {
  std::vector<FxMoverFixture> fixtures;  // in the order of "entries"
  fx_mover::FxMoverSpec spec;            // its entries left empty
};

// The legacy profile, read from the "state" member for the legacy shapes.
struct FxLegacyProgram {
  fx_legacy::FxLegacyProfile profile;
};

// Reads a legacy "state" member with the generator's own JSON readers;
// nothing refuses the program.
std::optional<FxLegacyProgram> fx_legacy_profile_compile(const json::JsonValue& state);

struct FxGenerator {
  // Identity and timing.
  FxGeneratorFamily family = FxGeneratorFamily::Chase;
  std::uint64_t seed = 0;
  double cycle_seconds = 1.0;
  double tempo_scale = 1.0;
  double phase_offset = 0.0;   // turns
  std::int64_t direction = 0;  // 1 "Reverse", 2 "Bounce"
  std::uint8_t easing = kFxEasingUnrecognised;
  FxCurveHandles curve_handles;
  bool effect_from_console = false;
  bool background_from_console = false;
  bool color_crossfade = false;
  bool layers_enabled = false;
  bool not_fader_wave = true;

  // Parameters.
  std::vector<std::string> parameter_names;  // ascending bytes, no duplicates
  std::array<std::uint32_t, 14> standard_parameters{};
  std::array<std::int32_t, 12> channel_indices{};  // -1: not in the table
  std::vector<std::uint32_t> lower_base;           // ascending, no duplicates
  std::vector<std::uint32_t> lower_base_slot;      // per parameter, kFxNoSlot for none
  std::vector<std::uint32_t> background_parameters;
  FxParamMap values;
  FxFrameValues frame_values;  // the entries of `values` a frame reads

  // Sources: every list holds one entry per source, in source order.
  std::vector<std::string> source_ids;
  std::vector<std::optional<FxGeneratorFixture>> fixtures;
  std::vector<double> spread_fraction;
  std::vector<double> spread_offset;
  std::vector<std::int64_t> source_group;
  std::vector<std::int64_t> group_index;
  std::vector<std::int64_t> source_cell;
  std::vector<std::int64_t> cell_leader;
  std::vector<double> random_phase;
  std::vector<double> spatial_offset;
  std::vector<std::optional<FxCellTiming>> cell_timing;
  std::vector<std::optional<std::uint64_t>> mover_entry;
  std::int64_t cell_count = 1;
  std::int64_t phase_groups = 1;
  std::int64_t group_count = 1;
  double spread_degrees = 0.0;
  bool has_spatial_offsets = false;
  bool has_cell_timings = false;
  bool has_gradient_positions = false;

  // Family plans.
  std::optional<fx_math::FxFaderPlan> fader_wave;
  std::optional<FxChasePlan> chase;
  std::optional<FxMovementPlan> movement;
  std::optional<FxMoverWorld> mover_world;
  std::optional<std::vector<double>> mover_phases;
  std::optional<FxLegacyProgram> legacy;
  std::vector<FxRandomRate> random_rates;
  std::optional<FxPalette> palette;
  std::optional<FxPalette> sparkle_palette;
  std::optional<FxGradientSelection> gradient;
  std::optional<std::vector<double>> gradient_positions;
  std::vector<FxColorTrack> color_tracks;

  std::size_t source_count() const noexcept { return source_ids.size(); }
};

// Per source, the first source whose fixture record is the same bit for
// bit, so that an evaluation reads the few distinct records instead of one
// per source.
std::vector<std::uint32_t> fx_fixture_shares(
    const std::vector<std::optional<FxGeneratorFixture>>& fixtures);

// The parameter index of a name in the table.
std::optional<std::uint32_t> fx_generator_parameter(const FxGenerator& g, std::string_view name);

// Fills standard_parameters, channel_indices and lower_base_slot from the
// parameter table and the lower-base list; every standard name must be in
// the table.
void fx_generator_index_tables(FxGenerator& g);

// What the evaluation driver hands to each per-source evaluation of a frame.
struct FxGeneratorFrameInput {
  bool humanization_present = false;
  double humanization = 0.0;
  std::span<const std::uint8_t> lower_base;  // borrowed, source-major doubles
  // Borrowed fx_fixture_shares of the generator; empty: every source reads
  // its own fixture record.
  std::span<const std::uint32_t> fixture_share;
  double phase = 0.0;
  double elapsed = 0.0;
  double cycle_seconds = 0.0;
};

// Compiles a generator's program JSON; nothing when a required member is
// missing or unreadable.
std::optional<FxGenerator> fx_generator_compile_program(const json::JsonObject& program);

// Turns a generator recipe into program JSON: the recipe's members with the
// cycle, tempo scale, resolved palettes and, for a colour cycle with gradient
// settings, the gradient added. Nothing for an unusable tempo or family, bad
// values, or a palette that resolves nowhere.
std::optional<json::JsonValue> fx_recipe_expand(const json::JsonValue& recipe);

// Evaluates source s for one frame (fx_evaluate.cpp): clears `scratch`, evaluates the source's
// parameters into it, and appends their records to `out` in ascending
// parameter order. Nothing happens for a source beyond the program's.
void fx_generator_evaluate_frame(const FxGenerator& g, std::uint32_t s,
                                 const FxGeneratorFrameInput& input,
                                 std::vector<FxIntention>& scratch, std::vector<std::uint8_t>& out);

// The per-source evaluation a chunk runs.
using FxGeneratorSourceFn = void (*)(const FxGenerator&, std::uint32_t,
                                     const FxGeneratorFrameInput&, std::vector<FxIntention>&,
                                     std::vector<std::uint8_t>&);

// The sources of a chunk in chunk order, their records appended to `out`,
// `scratch` as the working list.
void fx_generator_evaluate_into(const FxGenerator& g, const FxGeneratorFrameInput& input,
                                std::span<const std::uint32_t> chunk,
                                std::vector<FxIntention>& scratch, std::vector<std::uint8_t>& out,
                                FxGeneratorSourceFn evaluate = &fx_generator_evaluate_frame);

// One chunk of the evaluation: its own output (64 bytes reserved per source)
// and scratch list, the sources in chunk order.
std::vector<std::uint8_t> fx_generator_chunk_task(
    const FxGenerator& g, const FxGeneratorFrameInput& input, std::span<const std::uint32_t> chunk,
    FxGeneratorSourceFn evaluate = &fx_generator_evaluate_frame);

}  // namespace vntcore::fx_generator
