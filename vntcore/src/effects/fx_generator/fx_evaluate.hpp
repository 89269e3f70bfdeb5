// Per-frame evaluation of a compiled generator: the phase of each source,
// the family that turns it into parameter values, and the finishing step that
// writes the source's intentions. Shared helpers of the families live here
// too.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fx_generator/fx_generator.hpp"

namespace vntcore::fx_generator {

// Upserts an absolute red, green and blue intention, in that order.
void fx_intent_upsert_rgb(const FxGenerator& g, std::vector<FxIntention>& list,
                          const ColorRgb& rgb);

// Removes the dropped parameters, keeps only parameters the source has a
// record for, sorts by parameter and appends the records of source s.
void fx_intents_finish(std::span<const std::uint32_t> dropped, std::uint32_t s,
                       std::span<const FxParameterSpec> parameters, std::vector<FxIntention>& list,
                       std::vector<std::uint8_t>& out);

// A number, integer or unsigned entry as a double, else `fallback`.
double fx_values_number(const FxParamMap& map, std::string_view key, double fallback);
// The same for an entry (null: none).
double fx_value_as_number(const FxParamValue* v, double fallback);

// A rate in Hz: the key's positive finite number, else 1 / a positive finite
// "cycleSeconds", else `fallback` (also for an empty map).
double fx_values_rate_hz(const FxParamMap& map, std::string_view key, double fallback);

// The timed colour transition as a fraction of the cycle, or nothing.
std::optional<double> fx_color_transition_fraction(const FxParamMap& map, double cycle_seconds,
                                                   bool doubled, bool off);

// Scales a colour's saturation and brightness (HSV), each clamped to [0, 1].
ColorRgb fx_rgb_scale_saturation_brightness(const ColorRgb& rgb, double saturation,
                                            double brightness);

// HSV to RGB by the six sectors; hue in turns.
ColorRgb fx_hsv_to_rgb(double hue, double saturation, double value);

// The lower-base value of parameter p for source s as the host gave it;
// nothing without a slot or outside the buffer.
inline std::optional<double> fx_lower_base_raw(const FxGenerator& g,
                                               std::span<const std::uint8_t> lower_base,
                                               std::uint32_t s, std::uint32_t p) {
  if (p >= g.lower_base_slot.size() || g.lower_base_slot[p] == kFxNoSlot) return std::nullopt;
  const std::uint64_t pos =
      static_cast<std::uint64_t>(s) * g.lower_base.size() + g.lower_base_slot[p];
  if (pos > (std::numeric_limits<std::uint64_t>::max() - 7) / 8 || pos * 8 + 7 >= lower_base.size())
    return std::nullopt;
  return fx_le_f64_at(lower_base, static_cast<std::size_t>(pos));
}

// As fx_lower_base_raw, with NaN read as 0.
inline std::optional<double> fx_lower_base_value(const FxGenerator& g,
                                                 std::span<const std::uint8_t> lower_base,
                                                 std::uint32_t s, std::uint32_t p) {
  const auto v = fx_lower_base_raw(g, lower_base, s, p);
  if (v && std::isnan(*v)) return 0.0;
  return v;
}

}  // namespace vntcore::fx_generator
