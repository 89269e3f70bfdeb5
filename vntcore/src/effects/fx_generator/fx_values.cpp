/*
 * Converts parsed JSON into the typed values, keyframes and stops that effect programs work with.
 * For a values map, fx_values_read passes each entry to entry_read, which picks the kind from the
 * entry's first key, and one bad entry refuses the whole map. The fx_values_ getters then look up
 * a name and check its kind, giving a fallback when either doesn't match. The keyframe and stop
 * readers build on the same small number readers, so the rules for accepted numbers live in one
 * place. Nothing is cached or shared between calls.
 */
#include "fx_generator/fx_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "fx_generator/fx_fields.hpp"
#include "fx_math/numeric.hpp"
#include "fx_math/random.hpp"

namespace vntcore::fx_generator {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

std::size_t FxNameHash::operator()(std::string_view name) const noexcept {
  std::uint64_t h = fx_math::fx_fnv1a64(name);
  // One more FNV-1a round, with 0xFF as the next byte, gives the hash of the lengthened name
  // without building a new string. The xor has to come before the multiplication.
  h = (h ^ 0xFFu) * fx_math::kFnvPrime;
  return static_cast<std::size_t>(h);
}

namespace {

// The first member named `key` that is an object.
const JsonObject* object_member(const JsonObject& o, std::string_view key) {
  const JsonValue* v = json::json_object_get(o, key);
  return v != nullptr ? v->if_object() : nullptr;
}

// A missing member and one of another type both give null, so callers treat them alike. The
// pointer refers into `o` and lasts no longer than it does.
const JsonArray* array_member(const JsonObject& o, std::string_view key) {
  const JsonValue* v = json::json_object_get(o, key);
  return v != nullptr ? v->if_array() : nullptr;
}

// Both ends are required and are kept as written: lower is not compared with upper, and the texts
// "inf" and "-inf" work as open ends.
std::optional<FxBounds> bounds_of(const JsonValue& v) {
  const JsonObject* o = v.if_object();
  if (o == nullptr) return std::nullopt;
  const auto lower = json_object_number(*o, "lower");
  const auto upper = json_object_number(*o, "upper");
  if (!lower || !upper) return std::nullopt;
  return FxBounds{*lower, *upper};
}

// The typed value of one "values" entry, or nothing when it breaks its rule.
std::optional<FxParamValue> entry_read(const JsonValue& entry) {
  const JsonObject* e = entry.if_object();
  if (e == nullptr || e->empty()) return std::nullopt;
  // The entry's first key names its kind, as in {"number":{"_0":0.5}}; further keys are ignored.
  // The value under it must be an object even for an unknown word.
  const auto& word = e->front().key;
  const JsonObject* variant = e->front().value.if_object();
  if (variant == nullptr) return std::nullopt;
  // May be null here. Each kind checks it for itself, because "point" and unknown words don't use
  // "_0".
  const JsonValue* p = json::json_object_get(*variant, "_0");
  FxParamValue out;
  if (word == "number") {
    if (p == nullptr) return std::nullopt;
    const auto n = json_number_as_f64(*p);
    if (!n) return std::nullopt;
    out.value = *n;
  } else if (word == "integer") {
    if (p == nullptr) return std::nullopt;
    // A fraction is cut, not refused: 2.9 is stored as 2. The texts "nan" and "inf" refuse the
    // entry, unlike under "number".
    const auto n = json_integral_i64(*p);
    if (!n) return std::nullopt;
    out.value = *n;
  } else if (word == "unsignedInteger") {
    if (p == nullptr) return std::nullopt;
    const json::JsonNumber* num = p->if_number();
    if (num != nullptr && num->is_i64()) {
      // So an integer -1 becomes 18446744073709551615. A negative double takes the last branch
      // instead and is saturated.
      out.value = static_cast<std::uint64_t>(num->i64());  // keeps the 64-bit pattern
    } else if (num != nullptr && num->is_u64()) {
      out.value = num->u64();
    } else {
      // Reached by doubles, decimals and the special texts; other payloads refuse the entry.
      const auto n = json_number_as_f64(*p);
      if (!n) return std::nullopt;
      out.value = fx_math::fx_saturating_u64(*n);
    }
  } else if (word == "boolean") {
    if (p == nullptr) return std::nullopt;
    // A payload that is not a boolean, such as 1, is stored as false rather than refusing the
    // entry, but a missing one does refuse it.
    out.value = p->is_bool() && p->as_bool();
  } else if (word == "choice") {
    if (p == nullptr || !p->is_string()) return std::nullopt;
    out.value = p->as_string();
  } else if (word == "color") {
    if (p == nullptr) return std::nullopt;
    const auto c = json_rgb_color(*p);
    if (!c) return std::nullopt;
    out.value = *c;
  } else if (word == "colorPair") {
    if (p == nullptr || !p->is_object()) return std::nullopt;
    const JsonValue* first = json::json_object_get(p->as_object(), "first");
    const JsonValue* second = json::json_object_get(p->as_object(), "second");
    if (first == nullptr || second == nullptr) return std::nullopt;
    const auto a = json_rgb_color(*first);
    const auto b = json_rgb_color(*second);
    if (!a || !b) return std::nullopt;
    out.value = FxColorPair{*a, *b};
  } else if (word == "point") {
    // The coordinates sit directly in the variant object, without "_0":
    // {"point":{"x":0.1,"y":0.2}}.
    if (variant->empty()) return std::nullopt;
    const auto x = json_object_number(*variant, "x");
    const auto y = json_object_number(*variant, "y");
    if (!x || !y) return std::nullopt;
    out.value = FxPoint{*x, *y};
  } else if (word == "bounds") {
    if (p == nullptr) return std::nullopt;
    const auto b = bounds_of(*p);
    if (!b) return std::nullopt;
    out.value = *b;
  } else if (word == "curve") {
    if (p == nullptr || !p->is_array()) return std::nullopt;
    // One malformed stop refuses the curve, and through it the whole values map. An empty list is
    // accepted here and goes on to the normalising step.
    auto stops = fx_level_stop_list_read(p->as_array());
    if (!stops) return std::nullopt;
    out.value = fx_math::fx_stops_normalize(*stops);
  } else if (word == "identifiers") {
    if (p == nullptr || !p->is_array()) return std::nullopt;
    // More lenient than "curve": elements that are not texts are dropped and the entry stands.
    out.value = fx_identifier_list_read(p->as_array());
  } else if (word == "perParameterBounds") {
    if (p == nullptr || !p->is_object()) return std::nullopt;
    FxBoundsMap map;
    for (const json::JsonMember& m : p->as_object()) {
      const auto b = bounds_of(m.value);
      if (!b) return std::nullopt;
      // When a name is repeated the last pair of bounds wins, though a bad earlier one has already
      // refused the entry.
      map.insert_or_assign(m.key, *b);
    }
    out.value = std::move(map);
  } else {
    // An unknown word is kept as an entry without payload, so a new kind does not refuse the map.
    // fx_values_has finds it, while the typed getters give their fallback.
    out.value = std::monostate{};
  }
  return out;
}

}  // namespace

std::optional<double> json_number_as_f64(const JsonValue& value) {
  if (const json::JsonNumber* n = value.if_number()) {
    // Integers beyond 2^53 in size may lose their lowest digits in the conversion.
    switch (n->kind()) {
      case json::JsonNumberKind::I64: return static_cast<double>(n->i64());
      case json::JsonNumberKind::U64: return static_cast<double>(n->u64());
      case json::JsonNumberKind::F64: return n->f64();
      case json::JsonNumberKind::Decimal: return json::json_decimal_to_f64(n->decimal());
    }
    return std::nullopt;
  }
  if (const auto* s = value.if_string()) {
    // The match is exact: "NaN" or "1.5" as text gives nothing. Callers can receive NaN or an
    // infinity from here and must limit the value themselves where that matters.
    if (*s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (*s == "inf") return std::numeric_limits<double>::infinity();
    if (*s == "-inf") return -std::numeric_limits<double>::infinity();
  }
  return std::nullopt;
}

std::optional<double> json_object_number(const JsonObject& object, std::string_view key) {
  const JsonValue* v = json::json_object_get(object, key);
  if (v == nullptr) return std::nullopt;
  return json_number_as_f64(*v);
}

std::optional<std::int64_t> json_integral_i64(const JsonValue& value) {
  // Texts stop here, so "inf" is a number for json_number_as_f64 but not for this reader.
  const json::JsonNumber* n = value.if_number();
  if (n == nullptr) return std::nullopt;
  if (n->is_i64()) return n->i64();
  if (n->is_u64()) {
    // The limit is applied before the cast; otherwise 2^63 would turn into a negative number. It
    // comes out as 2^63 - 1.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(n->u64(), kMax));
  }
  // Saturation handles large finite values; NaN and the infinities are excluded beforehand and
  // give nothing. For example, -2.7 becomes -2.
  if (n->is_f64() && std::isfinite(n->f64())) return fx_math::fx_saturating_i64(n->f64());
  return std::nullopt;
}

FxCurveHandles fx_curve_handles_read(const JsonValue& value) {
  FxCurveHandles h;
  const JsonObject* o = value.if_object();
  if (o == nullptr) return h;
  // Set for every object, even an empty one, so {} means handles with default values and not
  // absent ones. A member that is no number gets its default as well.
  h.present = true;
  h.first_x = json_object_number(*o, "outWeight").value_or(1.0 / 3.0);
  h.first_y = json_object_number(*o, "outHeight").value_or(0.0);
  h.second_x_back = json_object_number(*o, "inWeight").value_or(1.0 / 3.0);
  h.second_y_offset = json_object_number(*o, "inHeight").value_or(0.0);
  return h;
}

std::optional<FxLevelStop> fx_level_stop_read(const JsonValue& value) {
  const JsonObject* o = value.if_object();
  if (o == nullptr) return std::nullopt;
  const auto time = json_object_number(*o, "time");
  const auto level = json_object_number(*o, "value");
  // Time and value are the only members that can refuse a stop; a bad easing or tangent merely
  // loses its effect.
  if (!time || !level) return std::nullopt;
  FxLevelStop stop;
  stop.position = *time;
  stop.level = *level;
  const JsonValue* easing = json::json_object_get(*o, "easing");
  // An unknown word selects Linear, while a missing or non-text easing leaves the curve
  // FxLevelStop starts with.
  if (easing != nullptr && easing->is_string())
    stop.curve =
        fx_math::fx_curve_from_name(easing->as_string()).value_or(fx_math::FxCurve::Linear);
  const JsonValue* tangent = json::json_object_get(*o, "tangent");
  if (tangent != nullptr) stop.handles = fx_curve_handles_read(*tangent);
  return stop;
}

std::optional<std::vector<FxLevelStop>> fx_level_stop_list_read(const JsonArray& items) {
  std::vector<FxLevelStop> out;
  out.reserve(items.size());
  for (const JsonValue& item : items) {
    auto stop = fx_level_stop_read(item);
    // One bad stop discards the list, as skipping it would silently change the curve's shape. An
    // empty array gives an empty list, which is not the same as nothing.
    if (!stop) return std::nullopt;
    out.push_back(*stop);
  }
  return out;
}

std::vector<std::string> fx_identifier_list_read(const JsonArray& items) {
  std::vector<std::string> out;
  for (const JsonValue& item : items)
    if (item.is_string()) out.push_back(item.as_string());
  return out;
}

std::optional<std::vector<std::string>> fx_text_list_read(const JsonArray& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const JsonValue& item : items) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.as_string());
  }
  return out;
}

// The result doubles as the index into a legacy keyframe's channels, so the order of the name
// table must not change: "red" is 1, "hue" is 7. Matching is case-sensitive.
std::optional<std::size_t> fx_legacy_channel_of(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kFxLegacyChannelNames.size(); ++i)
    if (kFxLegacyChannelNames[i] == name) return i;
  return std::nullopt;
}

// Unlike a level stop, where an unknown word turns into Linear, a legacy key records it under a
// code of its own, so the two cases stay distinguishable.
std::uint8_t fx_easing_code(std::string_view word) noexcept {
  const auto c = fx_math::fx_curve_from_name(word);
  return c ? static_cast<std::uint8_t>(*c) : kFxEasingUnrecognised;
}

namespace {

// Calls f(channel, second element) for each (channel name, value) pair of an
// array member; pairs naming no channel and an odd last element are skipped.
template <class F>
void for_channel_pairs(const JsonObject& o, std::string_view key, F&& f) {
  const JsonArray* a = array_member(o, key);
  if (a == nullptr) return;
  // Steps by whole pairs even when a name is skipped, so a bad name cannot shift later values onto
  // the wrong channel. In ["red", 0.5, "hue"] the final name has no partner and is left out.
  for (std::size_t i = 0; i + 1 < a->size(); i += 2) {
    const JsonValue& name = (*a)[i];
    if (!name.is_string()) continue;
    const auto ch = fx_legacy_channel_of(name.as_string());
    if (ch) f(*ch, (*a)[i + 1]);
  }
}

// White and amber do not count as colour here, although they are legacy channels.
bool is_color_channel(std::string_view name) {
  return name == "red" || name == "green" || name == "blue" || name == "hue";
}

}  // namespace

std::optional<FxLegacyKeyframe> fx_legacy_keyframe_read(const JsonValue& value) {
  const JsonObject* o = value.if_object();
  if (o == nullptr || o->empty()) return std::nullopt;
  const auto time = json_object_number(*o, "time");
  // The time alone can refuse the keyframe; problems inside the channel lists affect just the
  // channel concerned.
  if (!time) return std::nullopt;
  FxLegacyKeyframe k;
  k.time = *time;
  // The lists are independent, so a channel may have an easing or a handle without a value. If a
  // channel is named twice in one list, the later pair overwrites the earlier, and a value that is
  // no number clears it.
  for_channel_pairs(*o, "values", [&](std::size_t ch, const JsonValue& v) {
    k.channels[ch].value = json_number_as_f64(v);
  });
  for_channel_pairs(*o, "easing", [&](std::size_t ch, const JsonValue& v) {
    k.channels[ch].easing = v.is_string() ? fx_easing_code(v.as_string()) : kFxEasingUnrecognised;
  });
  for_channel_pairs(*o, "tangents", [&](std::size_t ch, const JsonValue& v) {
    k.channels[ch].handles = fx_curve_handles_read(v);
  });
  if (const JsonArray* bg = array_member(*o, "bg")) {
    for (const JsonValue& name : *bg) {
      if (!name.is_string()) continue;
      // Marks the channel without touching its value, so the same channel can carry both.
      if (const auto ch = fx_legacy_channel_of(name.as_string())) k.channels[*ch].background = true;
    }
  }
  return k;
}

std::optional<FxIntegerKeyframe> fx_integer_keyframe_read(const JsonValue& value) {
  const JsonObject* o = value.if_object();
  if (o == nullptr || o->empty()) return std::nullopt;
  const JsonValue* time = json::json_object_get(*o, "time");
  const JsonValue* level = json::json_object_get(*o, "value");
  if (time == nullptr || level == nullptr) return std::nullopt;
  // Both are whole numbers after this: a time of 1.9 becomes 1, and a text such as "nan" refuses
  // the keyframe. The weights and heights below keep their fractions.
  const auto t = json_integral_i64(*time);
  const auto v = json_integral_i64(*level);
  if (!t || !v) return std::nullopt;
  FxIntegerKeyframe k;
  k.time = *t;
  k.value = *v;
  k.out_weight = json_object_number(*o, "outWeight").value_or(1.0 / 3.0);
  k.out_height = json_object_number(*o, "outHeight").value_or(0.0);
  k.in_weight = json_object_number(*o, "inWeight").value_or(1.0 / 3.0);
  k.in_height = json_object_number(*o, "inHeight").value_or(0.0);
  const JsonValue* hold = json::json_object_get(*o, "holdLeaving");
  // Holding needs a real true; 1 or "true" reads as false.
  k.hold_leaving = hold != nullptr && hold->is_bool() && hold->as_bool();
  if (const JsonObject* channels = object_member(*o, "channels")) {
    // Just the channel's name matters, so a colour channel with a null value still marks the
    // keyframe as colour. A name in "bgChannels" has the same effect.
    for (const json::JsonMember& m : *channels)
      if (is_color_channel(m.key)) k.color = true;
  }
  if (const JsonArray* bg = array_member(*o, "bgChannels")) {
    for (const JsonValue& name : *bg)
      if (name.is_string() && is_color_channel(name.as_string())) k.color = true;
  }
  return k;
}

std::vector<FxGradientStop> fx_gradient_stops_normalize(std::vector<FxGradientStop> stops,
                                                        std::uint8_t wrap,
                                                        std::string_view companion) {
  // Limiting comes before sorting: stops given at 1.5 and 1.2 both move to the end and then keep
  // their given order, where sorting first would have swapped them.
  for (FxGradientStop& s : stops) {
    s.position = fx_math::fx_out01(s.position);
    s.red = fx_math::fx_out01(s.red);
    s.green = fx_math::fx_out01(s.green);
    s.blue = fx_math::fx_out01(s.blue);
    // Anything not finite becomes 1.0, so even negative infinity gives 1.0 and not 0.
    s.last = std::isfinite(s.last) ? fx_math::fx_clamp(s.last, 0.0, 1.0) : 1.0;
  }
  // Stability matters for two stops at one position, which form a hard colour change: their given
  // order decides which colour lies on which side.
  std::stable_sort(
      stops.begin(), stops.end(),
      [](const FxGradientStop& a, const FxGradientStop& b) { return a.position < b.position; });
  if (stops.size() > 1) return stops;
  if (stops.empty())
    return {FxGradientStop{0.0, 0.0, 0.0, 0.0, 1.0}, FxGradientStop{1.0, 0.0, 0.0, 0.0, 1.0}};
  const FxGradientStop only = stops.front();
  const ColorRgb c{only.red, only.green, only.blue};
  ColorRgb other{0.0, 0.0, 0.0};
  if (companion == "complement") {
    // A grey has no hue to rotate, so it is inverted instead: 0.2 grey gets 0.8 grey as its
    // companion.
    const FxHsv hsv = fx_color_hsv(c);
    if (hsv.saturation > 0.0)
      other = fx_color_rotate_hue(c, 180.0);
    else
      other = ColorRgb{1.0 - c.r, 1.0 - c.g, 1.0 - c.b};
  } else if (companion == "white") {
    other = ColorRgb{1.0, 1.0, 1.0};
  } else if (companion == "shade") {
    // Keeps the hue and lowers the rest: saturation 1.0 and value 0.8 become 0.55 and 0.28.
    const FxHsv hsv = fx_color_hsv(c);
    other = fx_hsv_color(hsv.hue, hsv.saturation * 0.55, hsv.value * 0.35);
  }
  // The single stop moves to 0 wherever it was, so the gradient starts with its colour.
  FxGradientStop first = only;
  first.position = 0.0;
  // In a loop the companion sits halfway, leaving the second half for the way back to the first
  // colour. It takes over the `last` value of the given stop.
  const FxGradientStop second{wrap == 0 ? 0.5 : 1.0, other.r, other.g, other.b, only.last};
  return {first, second};
}

std::optional<FxParamMap> fx_values_read(const JsonValue* values) {
  FxParamMap map;
  // A null pointer stands for an absent member and is valid. A JSON null is a value that is no
  // object, and is refused below.
  if (values == nullptr) return map;
  const JsonObject* o = values->if_object();
  if (o == nullptr) return std::nullopt;
  for (const json::JsonMember& m : *o) {
    auto v = entry_read(m.value);
    if (!v) return std::nullopt;
    // With repeated names the last entry wins, the reverse of json_object_get, which takes the
    // first.
    map.insert_or_assign(m.key, std::move(*v));
  }
  return map;
}

const FxParamValue* fx_values_get(const FxParamMap& map, std::string_view name) {
  // The transparent hash lets the view be searched without building a string. The pointer stays
  // good while the entry is in the map, even if other entries are added.
  const auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

bool fx_values_has(const FxParamMap& map, std::string_view name) {
  return fx_values_get(map, name) != nullptr;
}

// Kinds are not converted: {"integer":{"_0":3}} read with fallback 1.0 gives 1.0. A stored NaN or
// infinity is returned as it is, not replaced by the fallback.
double fx_values_number_or(const FxParamMap& map, std::string_view name, double fallback) {
  const FxParamValue* v = fx_values_get(map, name);
  const double* d = v != nullptr ? v->get<double>() : nullptr;
  return d != nullptr ? *d : fallback;
}

// A missing entry and one of another kind both give 1, which suits counts. The stored number
// itself is not limited, so zero and negative values reach the caller.
std::int64_t fx_values_integer_or_one(const FxParamMap& map, std::string_view name) {
  const FxParamValue* v = fx_values_get(map, name);
  const std::int64_t* i = v != nullptr ? v->get<std::int64_t>() : nullptr;
  return i != nullptr ? *i : 1;
}

bool fx_values_flag(const FxParamMap& map, std::string_view name) {
  const FxParamValue* v = fx_values_get(map, name);
  const bool* b = v != nullptr ? v->get<bool>() : nullptr;
  return b != nullptr && *b;
}

// The view points into the map's own string, so the map must outlive it; copy the text before
// changing or dropping the entry.
std::optional<std::string_view> fx_values_choice(const FxParamMap& map, std::string_view name) {
  const FxParamValue* v = fx_values_get(map, name);
  const std::string* s = v != nullptr ? v->get<std::string>() : nullptr;
  if (s == nullptr) return std::nullopt;
  return std::string_view(*s);
}

}  // namespace vntcore::fx_generator
