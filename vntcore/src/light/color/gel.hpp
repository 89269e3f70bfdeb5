// Gel equivalence: how a fixture best reproduces the chromaticity of a light
// behind a colour filter (direct xy control, colour temperature with tint,
// a mix of its LED emitters, HSI or CMY), and the emitter mix solver.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "color/color.hpp"

namespace vntcore::color {

// LED emitter kinds of a fixture, by code.
inline constexpr std::size_t kGelEmitterKinds = 7;
inline constexpr std::uint64_t kGelRed = 0;
inline constexpr std::uint64_t kGelAmber = 1;
inline constexpr std::uint64_t kGelLime = 2;
inline constexpr std::uint64_t kGelGreen = 3;
inline constexpr std::uint64_t kGelCyan = 4;
inline constexpr std::uint64_t kGelBlue = 5;
inline constexpr std::uint64_t kGelWhite = 6;

// Routes of the decision.
inline constexpr std::uint32_t kGelRouteXy = 0;
inline constexpr std::uint32_t kGelRouteCct = 1;
inline constexpr std::uint32_t kGelRouteEmitters = 2;
inline constexpr std::uint32_t kGelRouteHsi = 3;
inline constexpr std::uint32_t kGelRouteCmy = 4;
inline constexpr std::uint32_t kGelRouteNone = 5;

// Approximation reason bits.
inline constexpr std::uint32_t kGelReasonXyClamped = 1;
inline constexpr std::uint32_t kGelReasonOutsideEmitterGamut = 2;
inline constexpr std::uint32_t kGelReasonOutsideMixGamut = 4;
inline constexpr std::uint32_t kGelReasonKelvinClamped = 8;
inline constexpr std::uint32_t kGelReasonTintClippedSmall = 16;
inline constexpr std::uint32_t kGelReasonTintClippedLarge = 32;
inline constexpr std::uint32_t kGelReasonHsi = 64;
inline constexpr std::uint32_t kGelReasonCmy = 128;

// The brightest mix of a fixture's emitters at a chromaticity.
struct GelEmitterMix {
  std::array<double, kGelEmitterKinds> levels;  // by kind code; NaN for kinds not listed
  double x;                                     // achieved chromaticity
  double y;
  double relative_output;  // luminance relative to all listed emitters at full, 0 to 1
  bool inside;             // the target lay inside the gamut of the listed emitters
};

// Brightest mix of the listed emitter kinds whose chromaticity is (x, y), or
// the nearest point of their gamut when (x, y) lies outside. Codes above 6
// and repeated codes are ignored; fewer than three kinds give nothing.
std::optional<GelEmitterMix> gel_emitter_mix_solve(double x, double y,
                                                   std::span<const std::uint64_t> codes);

// The light to match.
struct GelPolicyLight {
  double x;
  double y;
  std::optional<double> transmission;
  bool estimated;
};

struct GelRange {
  double min;
  double max;
};

// What a fixture offers for colour control.
struct GelPolicyCaps {
  std::optional<GelRange> xy_range;
  std::optional<GelRange> kelvin_range;
  bool has_green_magenta = false;
  std::vector<std::uint64_t> emitters;  // kind codes, as given
  bool has_hsi = false;
  bool has_cmy = false;
};

// The route chosen for one fixture and its values.
struct GelDecision {
  std::uint32_t route = kGelRouteNone;
  ColorXy target{};
  ColorXy achieved{};
  double delta_uv = 0.0;
  std::uint32_t reasons = 0;
  bool estimated = false;
  std::optional<double> kelvin;
  std::optional<double> duv;
  std::array<double, kGelEmitterKinds> emitter_levels{};
  std::optional<double> hue;
  std::optional<double> saturation;
  std::optional<ColorCmy> cmy;
  std::optional<double> relative_output;
  std::optional<double> transmission;
};

class GelEquivalencePolicy {
 public:
  // Tries the routes in the order xy, colour temperature (taken at once when
  // close enough, else held back), emitters, HSI, CMY, then the held-back
  // colour temperature; no route gives route 5.
  GelDecision equivalence(const GelPolicyLight& light, const GelPolicyCaps& caps) const;
};

// Distance of two chromaticities in CIE 1960 uv.
double gel_delta_uv(const ColorXy& a, const ColorXy& b);

}  // namespace vntcore::color
