// The generator families, one function per family, each evaluating one
// source of one frame into the source's working intent list.
#pragma once

#include <cstdint>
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
