// The generator families, one function per family, each evaluating one
// source of one frame into the source's working intent list.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fx_generator/fx_generator.hpp"

namespace vntcore::fx_generator {

// Positions in `standard_parameters`.
inline constexpr std::size_t kFxStdIntensity = 0, kFxStdRed = 1, kFxStdGreen = 2, kFxStdBlue = 3,
                             kFxStdCct = 4, kFxStdPan = 5, kFxStdTilt = 6, kFxStdZoom = 7,
                             kFxStdFocus = 8, kFxStdStrobe = 9, kFxStdColorSource = 10,
                             kFxStdColorWheel = 11, kFxStdGobo = 12, kFxStdPrism = 13;

// One source of one frame, as the families see it.
struct FxSourceFrame {
  const FxGenerator& g;
  const FxGeneratorFixture& fixture;
  std::uint32_t s;
  const FxGeneratorFrameInput& input;
  std::vector<FxIntention>& list;
  double base = 0.0;             // base phase
  double chain = 0.0;            // chain phase
  double directed = 0.0;         // after the program's direction
  double phase = 0.0;            // source phase
  double elapsed = 0.0;          // warped elapsed seconds
  std::string_view leader_text;  // fixture text of the source's cell leader
};

// A values-map entry of the program, read without a lookup.
inline const FxParamValue* fx_value(const FxGenerator& g, FxFrameValueKey key) {
  return fx_frame_value(g.frame_values, g.values, key);
}

// A number entry's payload, else `fallback` (as fx_values_number_or).
inline double fx_value_number_or(const FxGenerator& g, FxFrameValueKey key, double fallback) {
  const FxParamValue* v = fx_value(g, key);
  const double* d = v != nullptr ? v->get<double>() : nullptr;
  return d != nullptr ? *d : fallback;
}

// A boolean entry's payload, else false (as fx_values_flag).
inline bool fx_value_flag(const FxGenerator& g, FxFrameValueKey key) {
  const FxParamValue* v = fx_value(g, key);
  const bool* b = v != nullptr ? v->get<bool>() : nullptr;
  return b != nullptr && *b;
}

// A choice entry's payload (as fx_values_choice).
inline std::optional<std::string_view> fx_value_choice(const FxGenerator& g, FxFrameValueKey key) {
  const FxParamValue* v = fx_value(g, key);
  const std::string* c = v != nullptr ? v->get<std::string>() : nullptr;
  if (c == nullptr) return std::nullopt;
  return std::string_view(*c);
}

// The program easing at x in [0, 1]; without a chosen easing smoothstep
// (smooth_default) or x itself.
double fx_program_ease(const FxGenerator& g, double x, bool smooth_default);

void fx_family_strobe(FxSourceFrame& f);
void fx_family_fire(FxSourceFrame& f);
void fx_family_pulse(FxSourceFrame& f);
void fx_family_copcar(FxSourceFrame& f);
void fx_family_sparkle(FxSourceFrame& f);
void fx_family_storm(FxSourceFrame& f);
void fx_family_random(FxSourceFrame& f);
// True when the source goes straight to the finish (colour source driven to full).
bool fx_family_color_cycle(FxSourceFrame& f);

void fx_family_chase(FxSourceFrame& f);
void fx_family_mover(FxSourceFrame& f);
void fx_family_fader_wave(FxSourceFrame& f);

// The movement plan for the source at phase x (its pan and tilt on the
// plan's figure, zoom and focus, stepped wheels and prism).
void fx_mover_plan_evaluate(FxSourceFrame& f, double x);

// The mover world's aim of the source's world fixture at phase x.
void fx_mover_shapes_evaluate(FxSourceFrame& f, const FxMoverWorld& world,
                              const FxMoverFixture& fixture, double x);

// The background and effect-state looks mixed by the source's intensity.
void fx_layers_apply(FxSourceFrame& f);

}  // namespace vntcore::fx_generator
