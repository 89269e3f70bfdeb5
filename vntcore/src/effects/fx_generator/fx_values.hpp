// How effect programs read the host's JSON: numbers (also written as the
// texts "nan", "inf" and "-inf"), curve handles, level stops, keyframes,
// gradient stops, and the values map, the effect's named and typed settings.
//
// Every reader is a pure function of parsed JSON. None raises an error: a
// reader gives a value or nothing, and its caller decides whether nothing
// refuses the whole program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "color/color.hpp"
#include "fx_legacy/fx_legacy.hpp"
#include "fx_math/curves.hpp"
#include "json/json.hpp"

namespace vntcore::fx_generator {

using color::ColorRgb;
using fx_math::FxCurveHandles;
using fx_math::FxLevelStop;

struct FxColorPair {
  ColorRgb first;
  ColorRgb second;
  bool operator==(const FxColorPair&) const = default;
};

struct FxPoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const FxPoint&) const = default;
};

struct FxBounds {
  double lower = 0.0;
  double upper = 0.0;
  bool operator==(const FxBounds&) const = default;
};

// Hash of entry names: FNV-1a 64 over the name's bytes followed by one 0xFF
// byte. Transparent, so a map can be searched with a string_view.
struct FxNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept;
};
struct FxNameEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

template <class V>
using FxNameMap = std::unordered_map<std::string, V, FxNameHash, FxNameEq>;

// Parameter name -> (lower, upper).
using FxBoundsMap = FxNameMap<FxBounds>;

// Kinds of values-map entries, in the order of FxParamValue's alternatives.
enum class FxValueKind : std::uint8_t {
  Number,              // "number"
  Integer,             // "integer"
  UnsignedInteger,     // "unsignedInteger"
  Boolean,             // "boolean"
  Choice,              // "choice"
  Color,               // "color"
  ColorPair,           // "colorPair"
  Point,               // "point"
  Bounds,              // "bounds"
  Curve,               // "curve": normalised level stops
  Identifiers,         // "identifiers"
  PerParameterBounds,  // "perParameterBounds"
  Other,               // any other variant word; no payload
};

struct FxParamValue {
  std::variant<double, std::int64_t, std::uint64_t, bool, std::string, ColorRgb, FxColorPair,
               FxPoint, FxBounds, std::vector<FxLevelStop>, std::vector<std::string>, FxBoundsMap,
               std::monostate>
      value;

  FxValueKind kind() const noexcept { return static_cast<FxValueKind>(value.index()); }
  template <class T>
  const T* get() const noexcept {
    return std::get_if<T>(&value);
  }
};

// The values map: entry name -> typed value.
using FxParamMap = FxNameMap<FxParamValue>;

// A gradient stop: position, red, green, blue and a last value.
struct FxGradientStop {
  double position = 0.0;
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double last = 1.0;
  bool operator==(const FxGradientStop&) const = default;
};

// ---------------------------------------------------------------------------
// Single JSON values

// Integers convert to the nearest double, doubles as they are, decimal
// numbers through their "{mantissa}e{exponent}" text; the exact texts "nan",
// "inf" and "-inf" give NaN and the infinities. Anything else gives nothing.
std::optional<double> json_number_as_f64(const json::JsonValue& value);

// The first member named `key`, read by json_number_as_f64; later members of
// the same key are not consulted.
std::optional<double> json_object_number(const json::JsonObject& object, std::string_view key);

// Curve handles from an object ("outWeight", "outHeight", "inWeight",
// "inHeight", defaults 1/3, 0, 1/3, 0); absent handles for any other value.
FxCurveHandles fx_curve_handles_read(const json::JsonValue& value);

// One level stop: an object with numbers "time" and "value", an optional
// "easing" word (linear when it names no curve) and optional "tangent".
std::optional<FxLevelStop> fx_level_stop_read(const json::JsonValue& value);
// Every element must be a level stop, else nothing.
std::optional<std::vector<FxLevelStop>> fx_level_stop_list_read(const json::JsonArray& items);

// The texts of an array, other elements skipped.
std::vector<std::string> fx_identifier_list_read(const json::JsonArray& items);
// The texts of an array; nothing when any element is not a text.
std::optional<std::vector<std::string>> fx_text_list_read(const json::JsonArray& items);

// ---------------------------------------------------------------------------
// Keyframes

// The twelve legacy channels, in the channel order of legacy shapes.
inline constexpr std::array<std::string_view, 12> kFxLegacyChannelNames = {
    "intensity", "red", "green", "blue", "white", "amber",
    "strobe",    "hue", "pan",   "tilt", "zoom",  "focus"};

// The channel number of a legacy channel name.
std::optional<std::size_t> fx_legacy_channel_of(std::string_view name) noexcept;

// Easing code of a curve word; 10 when the word names no curve.
inline constexpr std::uint8_t kFxEasingUnrecognised = 10;
std::uint8_t fx_easing_code(std::string_view word) noexcept;

using fx_legacy::FxLegacyChannelKey;
using fx_legacy::FxLegacyKeyframe;

// One element of a legacy keyframe array; nothing refuses the element (not
// a non-empty object with a numeric "time").
std::optional<FxLegacyKeyframe> fx_legacy_keyframe_read(const json::JsonValue& value);

using fx_legacy::FxIntegerKeyframe;

// One element of an integer keyframe array; nothing refuses the element.
std::optional<FxIntegerKeyframe> fx_integer_keyframe_read(const json::JsonValue& value);

// A JSON integer (saturated into i64) or a finite double truncated toward
// zero with saturation; nothing for decimals, non-finite doubles and
// non-numbers.
std::optional<std::int64_t> json_integral_i64(const json::JsonValue& value);

// ---------------------------------------------------------------------------
// Gradient stops

// Clamps, sorts by position (stably) and completes the stops to at least two:
// none gives black at 0 and 1; one stop gets a second one at 0.5 (wrap 0,
// looping) or 1.0 (otherwise) in the companion colour of `companion`
// ("complement", "white", "shade", else black).
std::vector<FxGradientStop> fx_gradient_stops_normalize(std::vector<FxGradientStop> stops,
                                                        std::uint8_t wrap,
                                                        std::string_view companion);

// ---------------------------------------------------------------------------
// Values map

// Reads the "values" member: absent gives an empty map; anything but an
// object, or an entry that breaks its kind's rule, gives nothing.
std::optional<FxParamMap> fx_values_read(const json::JsonValue* values);

// The entry of that name, any kind.
const FxParamValue* fx_values_get(const FxParamMap& map, std::string_view name);
bool fx_values_has(const FxParamMap& map, std::string_view name);
// A number entry's payload, else `fallback` (integer entries do not count).
double fx_values_number_or(const FxParamMap& map, std::string_view name, double fallback);
// An integer entry's payload, else 1.
std::int64_t fx_values_integer_or_one(const FxParamMap& map, std::string_view name);
// A boolean entry's payload, else false.
bool fx_values_flag(const FxParamMap& map, std::string_view name);
// A choice entry's payload.
std::optional<std::string_view> fx_values_choice(const FxParamMap& map, std::string_view name);

}  // namespace vntcore::fx_generator
