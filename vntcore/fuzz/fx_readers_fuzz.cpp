// The host's effect JSON through every reader of the effect programs, and raw
// bytes through the effect operations that take lists of doubles: no input
// may crash, trap a sanitizer or allocate without bound.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fx_api/fx_api.hpp"
#include "fx_generator/fx_fields.hpp"
#include "fx_generator/fx_mover_fixture.hpp"
#include "fx_generator/fx_palette.hpp"
#include "fx_generator/fx_values.hpp"
#include "fx_mover/fx_mover_shapes.hpp"
#include "fx_steps/fx_steps.hpp"
#include "json/json.hpp"

namespace {

using namespace vntcore;
using namespace vntcore::fx_generator;
using json::JsonValue;

// Aborts instead of using assert, so the checks also hold in builds that define NDEBUG.
void check(bool ok) {
  if (!ok) std::abort();
}

// Hands the same array to every list reader whatever its items are, so each one meets items of the
// wrong kind as well.
void read_array(const json::JsonArray& a) {
  (void)fx_level_stop_list_read(a);
  (void)fx_identifier_list_read(a);
  (void)fx_text_list_read(a);
  (void)fx_mover_fixtures_read(a);
  std::vector<std::string> texts;
  fx_steps::json_string_items_append(texts, a);
  if (const auto stops = fx_stops_from_hex_list(texts)) {
    // A hex list of any length gives at most eight stops, or no result at all.
    check(stops->size() <= 8);
    for (const FxGradientStop& s : *stops) check(s.position >= 0.0 && s.position <= 1.0);
  }
  std::vector<FxGradientStop> raw;
  for (const JsonValue& item : a) {
    (void)fx_legacy_keyframe_read(item);
    (void)fx_integer_keyframe_read(item);
    (void)fx_curve_handles_read(item);
    if (const auto color = json_rgb_color(item)) {
      // The turn comes from the colour itself: a red of 0.5 rotates the hue by 180 degrees.
      const ColorRgb turned = fx_color_rotate_hue(*color, color->r * 360.0);
      (void)turned;
    }
    if (const auto n = json_array_as_f64_list(item); n && n->size() >= 5)
      raw.push_back(FxGradientStop{(*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4]});
  }
  // Bounds the work of one array. The number of stops also picks the mode, so 7 stops give 1.
  if (raw.size() <= 64) {
    const auto normalised =
        fx_gradient_stops_normalize(raw, static_cast<std::uint8_t>(raw.size() % 3), "complement");
    // Holds for an empty list too: normalizing always yields at least two stops.
    check(normalised.size() >= 2);
  }
}

void read_object(const json::JsonObject& o) {
  // The readers below take a JsonValue, so the object is cloned into one and the caller's object
  // stays untouched.
  const JsonValue whole(json::json_object_clone(o));
  if (const auto values = fx_values_read(&whole)) {
    (void)fx_cycle_gap_seconds(*values);
    (void)fx_stops_from_color_pair(*values, {});
  }
  (void)fx_values_read(json::json_object_get(o, "values"));
  // The object as a mover world: every entry aimed at a few phases.
  if (const auto spec = fx_mover::fx_mover_spec_parse(whole)) {
    // The target lies 10 above the pan zero and 5 below the tilt zero. A fixture may have no aim
    // at a phase, but an aim that is returned must be finite.
    for (const FxMoverFixture& e : spec->entries)
      for (double x : {0.0, 0.3, 0.77, -1.5})
        if (const auto aim = fx_mover::fx_mover_world_evaluate(*spec, e, e.pan_zero + 10.0,
                                                               e.tilt_zero - 5.0, x))
          check(std::isfinite(aim->first) && std::isfinite(aim->second));
  }
  (void)fx_palette_map_read(o);
  (void)fx_steps::fx_bounds_by_parameter_read(o);
  // Each key also serves as a palette name and a unit name, which feeds those lookups arbitrary
  // text.
  for (const json::JsonMember& m : o) {
    (void)fx_json_pair_list(o, m.key);
    (void)fx_builtin_palette(m.key);
    (void)fx_legacy_hue_range_palette(m.key);
    (void)fx_unit_has_k(m.key);
    if (const json::JsonArray* a = m.value.if_array()) read_array(*a);
    if (m.value.is_object()) (void)fx_values_read(&m.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Raw bytes as the double lists of the operations.
  (void)fx_api::fx_tempo_progress(bytes);
  (void)fx_api::fx_metrics_percentile(static_cast<std::uint32_t>(size), bytes, 0.9);
  // Each full 16 bytes give one double and a shorter tail is dropped: 40 bytes in give 16 out.
  check(fx_api::fx_tempo_progress(bytes).size() == 8 * (size / 16));
  // The same bytes as effect JSON.
  (void)fx_api::fx_generator_compile(bytes);
  (void)fx_api::fx_generator_compile_recipe(bytes);
  // Parsed only after the operations above have had the raw bytes, so malformed JSON reaches them
  // too.
  auto parsed = json::json_parse(bytes);
  if (!parsed) return 0;
  const JsonValue& root = parsed.value();
  (void)json_number_as_f64(root);
  (void)json_array_as_f64_list(root);
  if (const json::JsonObject* o = root.if_object()) read_object(*o);
  if (const json::JsonArray* a = root.if_array()) {
    read_array(*a);
    // Objects are followed one level into a top-level array and no deeper, so nesting in the input
    // cannot cause recursion here.
    for (const JsonValue& item : *a)
      if (const json::JsonObject* o = item.if_object()) read_object(*o);
  }
  return 0;
}
