/*
 * Turns a saved "state" object into a profile ready for evaluation. Structural parts are strict:
 * an unreadable generator, keyframe record, kind or "keyframes" list refuses the whole profile.
 * Tuning numbers, flags and words are lenient and fall back one by one. Keyframe records are also
 * spread into one track per parameter code, whose points refer back to their record by index.
 * Tracks and envelopes are sorted here, once, so that evaluation can rely on time order.
 */
#include <algorithm>
#include <cmath>

#include "fx_legacy/fx_legacy.hpp"

namespace vntcore::fx_legacy {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// A value the reader refuses counts the same as an absent key. Accepted values are stored without
// a range check, so the text "inf" can put an infinity into the profile.
double number_or(const JsonObject& o, std::string_view key, double fallback,
                 const FxLegacyReaders& r) {
  const JsonValue* v = json::json_object_get(o, key);
  if (v == nullptr) return fallback;
  return r.number(*v).value_or(fallback);
}

// A JSON integer, or a finite double truncated; the default otherwise.
std::int64_t integer_or(const JsonObject& o, std::string_view key, std::int64_t fallback,
                        const FxLegacyReaders& r) {
  const JsonValue* v = json::json_object_get(o, key);
  if (v == nullptr) return fallback;
  return r.integral(*v).value_or(fallback);
}

// Only a JSON boolean counts; 1 or "true" leaves the fallback. That matters for "moverGuardHome",
// whose fallback is true.
bool bool_or(const JsonObject& o, std::string_view key, bool fallback) {
  const JsonValue* v = json::json_object_get(o, key);
  return v != nullptr && v->is_bool() ? v->as_bool() : fallback;
}

// The returned view does not own its characters, so it is compared at once and turned into a code,
// never stored in the profile.
std::optional<std::string_view> text_of(const JsonObject& o, std::string_view key) {
  const JsonValue* v = json::json_object_get(o, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->as_string());
}

std::optional<FxLegacyKind> kind_from_word(std::string_view w) {
  // The index is cast to FxLegacyKind, so the words must stay in the order of that enum. Matching
  // is exact, spaces included: "Color Loop" gives 7, "ColorLoop" gives nothing.
  static constexpr std::array<std::string_view, 12> kWords = {
      "Pulse", "Strobe",     "Chase",   "Sparkle",   "Random",  "Storm",
      "Fire",  "Color Loop", "Rainbow", "Keyframes", "Cop Car", "Mover"};
  for (std::size_t i = 0; i < kWords.size(); ++i)
    if (kWords[i] == w) return static_cast<FxLegacyKind>(i);
  return std::nullopt;
}

// The "generator" case; nothing refuses the profile.
std::optional<FxLegacyGenerator> generator_read(const JsonObject& state, const FxLegacyReaders& r) {
  FxLegacyGenerator g;
  const JsonValue* v = json::json_object_get(state, "generator");
  const JsonObject* o = v != nullptr ? v->if_object() : nullptr;
  // An absent, non-object or empty generator is valid and means code 0; it must not be confused
  // with the nothing returned below for a malformed one.
  if (o == nullptr || o->empty()) return g;
  // The first key names the case; further keys are not looked at.
  const auto& word = o->front().key;
  const JsonObject* c = o->front().value.if_object();
  // This comes before the word is examined, so even an unknown case is refused when its payload is
  // not an object.
  if (c == nullptr) return std::nullopt;
  if (word == "chase") {
    const JsonValue* heads = json::json_object_get(*c, "heads");
    const JsonValue* spread = json::json_object_get(*c, "spread");
    const JsonValue* tail = json::json_object_get(*c, "tail");
    // A chase has no defaults here: with "heads" and "spread" but no "tail", the whole profile is
    // refused.
    if (heads == nullptr || spread == nullptr || tail == nullptr) return std::nullopt;
    const auto h = r.integral(*heads);
    const auto s = r.number(*spread);
    const auto t = r.number(*tail);
    if (!h || !s || !t) return std::nullopt;
    g.code = 1;
    g.heads = *h;
    g.spread = *s;
    g.tail = *t;
  } else if (word == "stochastic") {
    const auto kind = text_of(*c, "kind");
    if (!kind) return std::nullopt;
    g.code = 2;
    // An unknown kind text is accepted as 3, while a missing or non-text kind has already refused
    // the profile.
    g.sub = *kind == "random" ? 0 : *kind == "storm" ? 1 : *kind == "sparkle" ? 2 : 3;
    g.interp = bool_or(*c, "interp", false);
  } else if (word == "copcar") {
    g.code = 3;
    g.sub = bool_or(*c, "split", false) ? 1 : 0;
  } else if (word == "mover") {
    g.code = 4;
    // A missing or unknown shape gives 0 and does not refuse, unlike the stochastic kind.
    g.sub = fx_legacy_mover_shape_code(text_of(*c, "shape"));
  }
  // An unknown case word with an object payload also ends here, with code 0 as if there were no
  // generator.
  return g;
}

double track_clamp(double v) {
  // Infinity goes to 0, not to 1, because the finiteness test comes first; NaN goes to 0 as well.
  // A finite 1.7 becomes 1.
  if (!std::isfinite(v) || v < 0.0) return 0.0;
  return std::fmin(v, 1.0);
}

}  // namespace

std::uint8_t fx_legacy_parameter_code(std::string_view name) noexcept {
  // The position found is the code itself and also the index into a keyframe's channels and the
  // tracks, so the order must match FxLegacyCode.
  static constexpr std::array<std::string_view, kFxLegacyCodes> kNames = {
      "intensity", "red", "green", "blue", "white", "amber",
      "strobe",    "hue", "pan",   "tilt", "zoom",  "focus"};
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<std::uint8_t>(i);
  // One past the last channel: a caller has to test for it before using the code as an index.
  return static_cast<std::uint8_t>(kFxLegacyCodes);
}

std::uint8_t fx_legacy_mover_shape_code(std::optional<std::string_view> word) noexcept {
  // An empty optional compares unequal to each word, so a missing text falls through to 0 without
  // a test of its own.
  if (word == "figure8") return 1;
  if (word == "line") return 2;
  if (word == "fan") return 3;
  if (word == "ballyhoo") return 4;
  return 0;
}

std::optional<std::vector<FxEnvelopePoint>> fx_legacy_envelope_read(const json::JsonValue* value,
                                                                    const FxLegacyReaders& r) {
  // Absent and malformed look alike to the caller, but an empty array gives an empty list, which
  // counts as present.
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<FxEnvelopePoint> points;
  points.reserve(value->as_array().size());
  for (const JsonValue& item : value->as_array()) {
    auto p = r.point(item);
    // One refused point discards the whole envelope, so a curve is never evaluated with a gap in
    // it.
    if (!p) return std::nullopt;
    points.push_back(*p);
  }
  // Stored in time order (stably), as the evaluation reads them, so that a
  // frame never sorts.
  std::stable_sort(
      points.begin(), points.end(),
      [](const FxEnvelopePoint& a, const FxEnvelopePoint& b) { return a.time < b.time; });
  return points;
}

std::optional<FxLegacyProfile> fx_legacy_profile_read(const json::JsonValue& state_value,
                                                      const FxLegacyReaders& r) {
  // Each refusal returns before the profile is handed out, so a caller never sees a half-filled
  // one.
  const JsonObject* state = state_value.if_object();
  if (state == nullptr) return std::nullopt;
  FxLegacyProfile p;

  auto generator = generator_read(*state, r);
  if (!generator) return std::nullopt;
  p.generator = *generator;

  // An absent or non-array "keyframesV2" just leaves the records empty; inside an array, one
  // refused record refuses the profile.
  if (const JsonValue* v2 = json::json_object_get(*state, "keyframesV2"); v2 && v2->is_array()) {
    p.keyframe_records.reserve(v2->as_array().size());
    for (const JsonValue& item : v2->as_array()) {
      auto k = r.keyframe(item);
      if (!k) return std::nullopt;
      p.keyframe_records.push_back(std::move(*k));
    }
  }
  // Each track point stores k, the place of its record, so the record's easing and handles can be
  // found again. The records must therefore keep their order from here on; only the tracks are
  // sorted.
  for (std::size_t k = 0; k < p.keyframe_records.size(); ++k) {
    const FxLegacyKeyframe& record = p.keyframe_records[k];
    const double t = track_clamp(record.time);
    for (std::size_t j = 0; j < kFxLegacyCodes; ++j) {
      // A value takes precedence over the background mark. A background channel without a value
      // still gets a point, with 0 as its value, and a channel with neither gets none. A record at
      // time 1.5 with red 0.25 adds {1.0, 0.25, k} to the red track.
      const FxLegacyChannelKey& ch = record.channels[j];
      if (ch.value)
        p.tracks[j].push_back({t, track_clamp(*ch.value), k});
      else if (ch.background)
        p.tracks[j].push_back({t, 0.0, k});
    }
  }
  // Clamping can make positions equal, as times 1.2 and 1.5 both become 1; the stable sort then
  // keeps such points in record order.
  for (auto& track : p.tracks)
    std::stable_sort(track.begin(), track.end(), [](const FxTrackPoint& a, const FxTrackPoint& b) {
      return a.position < b.position;
    });

  const auto kind_word = text_of(*state, "kind");
  const auto kind = kind_word ? kind_from_word(*kind_word) : std::nullopt;
  // There is no default kind: a missing or unknown word refuses the profile, although the member
  // itself starts as Pulse.
  if (!kind) return std::nullopt;
  p.kind = *kind;

  // This list is mandatory, yet may be empty: "[]" passes, a missing key does not.
  auto keyframes = fx_legacy_envelope_read(json::json_object_get(*state, "keyframes"), r);
  if (!keyframes) return std::nullopt;
  p.keyframes = std::move(*keyframes);
  // Here the same reader's refusal is tolerated: an absent or malformed "curveEnvelope" leaves the
  // member empty.
  p.curve_envelope = fx_legacy_envelope_read(json::json_object_get(*state, "curveEnvelope"), r);

  const JsonObject& s = *state;
  // The fallbacks from here on repeat the member defaults in FxLegacyProfile; change both
  // together, or a default-built profile and one read from a state without these keys will differ.
  p.phase_spread = number_or(s, "phaseSpread", 1.0, r);
  p.chase_heads = integer_or(s, "chaseHeads", 1, r);
  p.chase_spread = number_or(s, "chaseSpread", 1.0, r);
  p.chase_dwell = number_or(s, "chaseDwell", 0.0, r);
  p.grid_columns = integer_or(s, "gridColumns", 0, r);
  p.subgroup_count = integer_or(s, "subgroupCount", 1, r);
  p.random_phase = number_or(s, "randomPhase", 0.0, r);
  p.random_value = number_or(s, "randomValue", 0.0, r);
  p.chase_fade = number_or(s, "chaseFade", 0.6, r);
  p.chase_size = number_or(s, "chaseSize", 0.0, r);
  p.chase_slope = number_or(s, "chaseSlope", 0.25, r);
  p.chase_crossfade = number_or(s, "chaseCrossfade", 0.5, r);
  p.chase_repeat = integer_or(s, "chaseRepeat", 1, r);
  p.attack_seconds = number_or(s, "attackSeconds", 0.0, r);
  p.release_seconds = number_or(s, "releaseSeconds", 0.0, r);
  p.strobe_cycles = number_or(s, "strobeCycles", 12.0, r);
  p.strobe_duty = number_or(s, "strobeDuty", 0.5, r);
  p.strobe_random = number_or(s, "strobeRandom", 0.0, r);
  p.fire_vivacity = number_or(s, "fireVivacity", 0.0, r);
  p.fire_density = number_or(s, "fireDensity", 1.0, r);
  p.fire_hue_low = number_or(s, "fireHueLow", 0.02, r);
  p.fire_hue_high = number_or(s, "fireHueHigh", 0.12, r);
  p.copcar_speed = number_or(s, "copcarSpeed", 0.0, r);
  p.copcar_duty = number_or(s, "copcarDuty", 1.0, r);
  p.mover_rate = number_or(s, "moverRate", 1.0, r);
  p.mover_pan_size = number_or(s, "moverPanSize", 0.4, r);
  p.mover_tilt_size = number_or(s, "moverTiltSize", 0.25, r);
  p.mover_pan_centre = number_or(s, "moverPanCentre", 0.5, r);
  p.mover_tilt_centre = number_or(s, "moverTiltCentre", 0.5, r);
  p.mover_zoom_size = number_or(s, "moverZoomSize", 0.0, r);
  p.mover_zoom_centre = number_or(s, "moverZoomCentre", 0.5, r);
  p.mover_spread_deg = number_or(s, "moverSpreadDeg", 0.0, r);
  p.mover_transition = number_or(s, "moverTransition", 0.0, r);
  p.mover_accel = number_or(s, "moverAccel", 0.0, r);
  const auto link = text_of(s, "moverLinkMode");
  // A missing text equals neither word and gives 0, the same as an unknown word.
  p.mover_link_mode = link == "panTiltSync" ? 1 : link == "invertedTilt" ? 2 : 0;
  p.mover_focus_size = number_or(s, "moverFocusSize", 0.0, r);
  p.mover_focus_centre = number_or(s, "moverFocusCentre", 0.5, r);
  p.pulse_delay = number_or(s, "pulseDelay", 0.0, r);
  p.hue_low = number_or(s, "hueLow", 0.0, r);
  p.hue_high = number_or(s, "hueHigh", 1.0, r);
  p.intensity_floor = number_or(s, "intensityFloor", 0.0, r);
  p.intensity_ceil = number_or(s, "intensityCeil", 1.0, r);
  p.per_cell_random = number_or(s, "perCellRandom", 0.0, r);
  // The version is only recorded; nothing in this reader branches on it.
  p.schema_version = integer_or(s, "schemaVersion", 1, r);

  p.double_chase = bool_or(s, "doubleChase", false);
  // Kept apart from the split flag of a "copcar" generator, which sits in generator.sub; neither
  // overwrites the other. The two interpolation flags below relate to generator.interp in the same
  // way.
  p.copcar_split = bool_or(s, "copcarSplit", false);
  p.mover_guard_home = bool_or(s, "moverGuardHome", true);
  p.mover_mirror = bool_or(s, "moverMirror", false);
  p.mover_in_chase = bool_or(s, "moverInChase", false);
  p.random_interp = bool_or(s, "randomInterp", false);
  p.storm_interp = bool_or(s, "stormInterp", false);
  const auto axis = text_of(s, "chaseAxis");
  p.chase_axis = axis == "horizontal" ? 1 : axis == "vertical" ? 2 : axis == "diagonal" ? 3 : 0;
  // Fills the flat member from "moverShape", independent of the "shape" inside a mover generator,
  // though both use the same codes.
  p.mover_shape = fx_legacy_mover_shape_code(text_of(s, "moverShape"));
  return p;
}

}  // namespace vntcore::fx_legacy
