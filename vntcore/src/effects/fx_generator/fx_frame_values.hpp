// The values-map entries that the per-source evaluation reads, copied out of
// the map when a program is compiled, so that a frame reads each one by its
// position instead of hashing its name for every source.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "fx_generator/fx_values.hpp"

namespace vntcore::fx_generator {

inline constexpr std::array<std::string_view, 72> kFxFrameValueNames = {
    "asymmetry",
    "attackSeconds",
    "backgroundCCT",
    "backgroundColor",
    "backgroundEnabled",
    "backgroundIntensity",
    "brightness",
    "clusterSize",
    "color",
    "colorCrossfade",
    "colorInterpolation",
    "colorModel",
    "colorOutput",
    "colorVariation",
    "coolTint",
    "copcarColors",
    "correlation",
    "customCurve",
    "darkFloor",
    "decaySeconds",
    "depth",
    "dropoutBias",
    "dropoutProbability",
    "effectCCT",
    "effectColor",
    "effectColorCrossfade",
    "effectColorSaturation",
    "effectIntensity",
    "effectStateEnabled",
    "fallbackSafetyLimitHz",
    "fireActivity",
    "fireDensity",
    "fireJumps",
    "fireSmoothing",
    "fireWarmth",
    "flashPattern",
    "groupSize",
    "gustProbability",
    "holdSeconds",
    "homeGuard",
    "intensityCeiling",
    "intensityFloor",
    "intensityMaximum",
    "intensityMinimum",
    "interpolationSeconds",
    "layout",
    "multiFlashCount",
    "outputMode",
    "perParameterBounds",
    "phaseOffsetDegrees",
    "pulseDelaySeconds",
    "randomAmplitude",
    "randomRate",
    "randomRateHz",
    "rateMultiplierHigh",
    "rateMultiplierLow",
    "releaseSeconds",
    "saturation",
    "slowFlameRateHz",
    "sparkRateHz",
    "sparkleDensity",
    "sparkleRateHz",
    "spatialCoherence",
    "spatialSpread",
    "stormViolence",
    "strikeCount",
    "strikeDuration",
    "strikeRateHz",
    "strobeCycles",
    "strobeDuty",
    "waveform",
    "windBias",
};

// A name of kFxFrameValueNames, turned into its position while compiling;
// any other name does not compile.
struct FxFrameValueKey {
  std::size_t index;
  consteval FxFrameValueKey(const char* name) : index(position(name)) {}

 private:
  static consteval std::size_t position(std::string_view name) {
    for (std::size_t i = 0; i < kFxFrameValueNames.size(); ++i)
      if (kFxFrameValueNames[i] == name) return i;
    throw "not a frame value name";
  }
};

// The entries of kFxFrameValueNames present in a values map, by position.
struct FxFrameValues {
  bool resolved = false;  // false: read the map itself
  std::array<std::optional<FxParamValue>, kFxFrameValueNames.size()> entries;
};

// Copies the entries of those names out of the map.
FxFrameValues fx_frame_values_resolve(const FxParamMap& map);

// The entry named by `key`: the resolved copy, or the map's own entry when
// nothing was resolved.
inline const FxParamValue* fx_frame_value(const FxFrameValues& values, const FxParamMap& map,
                                          FxFrameValueKey key) {
  if (!values.resolved) return fx_values_get(map, kFxFrameValueNames[key.index]);
  const std::optional<FxParamValue>& e = values.entries[key.index];
  return e ? &*e : nullptr;
}

}  // namespace vntcore::fx_generator
