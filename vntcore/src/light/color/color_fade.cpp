// Fades between two colours along a path (RGB blend, hue arcs, a line in xy,
// a line in Oklab), the hue/saturation fade and the colour-temperature level
// fade.
#include <algorithm>
#include <cmath>

#include "color/color.hpp"

namespace vntcore::color {

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Channels are mixed as they come, with no decoding, so callers that pass sRGB-encoded colours get
// a blend of encoded values.
ColorRgb blend(const ColorRgb& a, const ColorRgb& b, double t) {
  return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}

ColorRgb clamp_unit(const ColorRgb& c) {
  return {std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0)};
}

bool finite(const ColorRgb& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b);
}

// Hue step from one hue to another (both in turns) along the short or the
// long arc. Equal hues give 0 on both arcs; half a turn goes forwards on the
// short arc and backwards on the long one.
double hue_step(double from, double to, bool long_arc) {
  // The wrapped difference is the forward step in turns; subtracting 1 gives the backward step to
  // the same hue. From red (0) to blue (2/3) d is 2/3: the short arc turns it into -1/3, the long
  // arc keeps 2/3.
  double d = color_wrap_unit(to - from);
  if (d == 0.0) return 0.0;
  if (long_arc) {
    if (d <= 0.5) d -= 1.0;
  } else {
    if (d > 0.5) d -= 1.0;
  }
  return d;
}

// Serves as the floor for both X + Y + Z and luminance in the xy fade; at or below it a colour
// counts as black and its chromaticity is not used.
constexpr double kBlack = 1e-7;

}  // namespace

std::optional<ColorRgb> color_fade_by_path(const ColorRgb& from, const ColorRgb& to, double t,
                                           std::uint8_t path) {
  // An infinite t is rejected here too, so it never counts as lying beyond an end.
  if (!finite(from) || !finite(to) || !std::isfinite(t)) return std::nullopt;
  if (path > kFadeOklab) return std::nullopt;
  const ColorRgb a = clamp_unit(from);
  const ColorRgb b = clamp_unit(to);
  // The ends return the clamped inputs directly, so they are exact on each path, while the xy and
  // Oklab conversions would come back slightly off through rounding.
  if (t <= 0.0) return a;
  if (t >= 1.0) return b;
  switch (path) {
    case kFadeLinearRgb: return blend(a, b, t);
    case kFadeHueShort: return color_fade_hue_arc(a, b, t, false);
    case kFadeHueLong: return color_fade_hue_arc(a, b, t, true);
    case kFadeXyLine: return color_fade_xy_line(a, b, t);
    default: return color_fade_oklab(a, b, t);
  }
}

// Fades hue, saturation and value separately in HSV. From grey 0.5 to red at t = 0.5 the
// saturation is 0.5 and the value 0.75, which gives (0.75, 0.375, 0.375).
ColorRgb color_fade_hue_arc(const ColorRgb& from, const ColorRgb& to, double t, bool long_arc) {
  ColorHsv h0 = color_rgb_to_hsv(from);
  ColorHsv h1 = color_rgb_to_hsv(to);
  // Zero saturation means the hue from the conversion carries no information and must not steer
  // the arc.
  const bool hue0 = h0.saturation > 0.0;
  const bool hue1 = h1.saturation > 0.0;
  if (!hue0 && !hue1) return blend(from, to, t);
  if (!hue0) {
    h0.hue = h1.hue;
    // Black has no saturation of its own either, so it borrows that too. Black to red then stays
    // fully saturated and only brightens, where a grey end keeps its saturation of 0 and gains
    // colour along the way.
    if (h0.value <= 0.0) h0.saturation = h1.saturation;
  } else if (!hue1) {
    h1.hue = h0.hue;
    if (h1.value <= 0.0) h1.saturation = h0.saturation;
  }
  const double d = hue_step(h0.hue, h1.hue, long_arc);
  const double hue = color_wrap_unit(h0.hue + d * t);
  const double sat = color_unit_clamp(lerp(h0.saturation, h1.saturation, t));
  const double val = color_unit_clamp(lerp(h0.value, h1.value, t));
  return color_hsv_to_rgb(hue, sat, val);
}

// Moves the chromaticity in a straight line in xy and takes the brightness from the plain blend of
// the encoded colours, so the two are worked out apart and joined at the end.
ColorRgb color_fade_xy_line(const ColorRgb& from, const ColorRgb& to, double t) {
  auto xyz_of = [](const ColorRgb& c) {
    return color_linear_to_xyz(
        {color_srgb_decode(c.r), color_srgb_decode(c.g), color_srgb_decode(c.b)});
  };
  const ColorXyz x0 = xyz_of(from);
  const ColorXyz x1 = xyz_of(to);
  const double s0 = x0.X + x0.Y + x0.Z;
  const double s1 = x1.X + x1.Y + x1.Z;
  const ColorRgb mix = blend(from, to, t);
  // The negated comparison also counts a NaN sum as black, which keeps it out of the divisions
  // below.
  const bool black0 = !(s0 > kBlack);
  const bool black1 = !(s1 > kBlack);
  if (black0 && black1) return mix;
  ColorXy c0{0.0, 0.0};
  ColorXy c1{0.0, 0.0};
  if (!black0) c0 = {x0.X / s0, x0.Y / s0};
  if (!black1) c1 = {x1.X / s1, x1.Y / s1};
  // At most one end is black from here on. It takes the other end's chromaticity, so a fade to or
  // from black keeps its tint instead of drifting towards xy (0, 0).
  if (black0) c0 = c1;
  if (black1) c1 = c0;
  // The blend is decoded first because these Rec. 709 weights apply to linear light.
  const double luminance = 0.2126 * color_srgb_decode(mix.r) + 0.7152 * color_srgb_decode(mix.g) +
                           0.0722 * color_srgb_decode(mix.b);
  if (luminance <= kBlack) return mix;
  return color_xyy_to_srgb(lerp(c0.x, c1.x, t), lerp(c0.y, c1.y, t), luminance);
}

ColorRgb color_fade_oklab(const ColorRgb& from, const ColorRgb& to, double t) {
  const ColorOklab a = color_srgb_to_oklab(from);
  const ColorOklab b = color_srgb_to_oklab(to);
  return color_oklab_to_srgb({lerp(a.L, b.L, t), lerp(a.a, b.a, t), lerp(a.b, b.b, t)});
}

// Fades hue and saturation without a brightness. Hues may come in outside one turn; path 0
// interpolates them as given, while the other paths and both ends reduce them.
std::optional<ColorHueSat> color_fade_hue_sat(double hue0, double sat0, double hue1, double sat1,
                                              double t, std::uint8_t path) {
  if (!std::isfinite(hue0) || !std::isfinite(sat0) || !std::isfinite(hue1) ||
      !std::isfinite(sat1) || !std::isfinite(t)) {
    return std::nullopt;
  }
  if (path > kFadeOklab) return std::nullopt;
  t = std::clamp(t, 0.0, 1.0);
  sat0 = std::clamp(sat0, 0.0, 1.0);
  sat1 = std::clamp(sat1, 0.0, 1.0);
  if (t <= 0.0) return ColorHueSat{color_wrap_unit(hue0), sat0};
  if (t >= 1.0) return ColorHueSat{color_wrap_unit(hue1), sat1};
  switch (path) {
    // The hue is left unreduced: 0.9 to 1.3 at t = 0.5 gives 1.1, not 0.1.
    case kFadeLinearRgb: return ColorHueSat{lerp(hue0, hue1, t), lerp(sat0, sat1, t)};
    case kFadeHueShort:
    case kFadeHueLong: {
      const double w0 = color_wrap_unit(hue0);
      const double w1 = color_wrap_unit(hue1);
      // An end without saturation has no hue of its own.
      const double h0 = sat0 == 0.0 ? w1 : w0;
      // Both tests read the original saturations, so two grey ends swap hues: 0.2 and 0.6 run from
      // 0.6 to 0.2 and still meet at 0.4 halfway.
      const double h1 = sat1 == 0.0 ? w0 : w1;
      const double d = hue_step(h0, h1, path == kFadeHueLong);
      return ColorHueSat{color_wrap_unit(h0 + d * t), color_unit_clamp(lerp(sat0, sat1, t))};
    }
    default: {
      // The colour paths need full RGB colours, so both ends get value 1; the value of the result
      // is dropped again.
      const ColorRgb a = color_hsv_to_rgb(color_wrap_unit(hue0), sat0, 1.0);
      const ColorRgb b = color_hsv_to_rgb(color_wrap_unit(hue1), sat1, 1.0);
      const ColorRgb c =
          path == kFadeXyLine ? color_fade_xy_line(a, b, t) : color_fade_oklab(a, b, t);
      const ColorHsv hsv = color_rgb_to_hsv(c);
      return ColorHueSat{hsv.hue, hsv.saturation};
    }
  }
}

// Fades a 0 to 1 level that stands for a place in a kelvin range, evenly in level or evenly in
// mired. Over 2000 to 6000 K, level 0 to 1 at t = 0.5 gives 0.5 evenly, but 3000 K and so 0.25 in
// mired.
std::optional<double> color_fade_cct_level(double level0, double level1, double t, bool in_mired,
                                           double kelvin_min, double kelvin_max) {
  if (!std::isfinite(level0) || !std::isfinite(level1) || !std::isfinite(t)) return std::nullopt;
  if (t <= 0.0) return std::clamp(level0, 0.0, 1.0);
  if (t >= 1.0) return std::clamp(level1, 0.0, 1.0);
  // Not clamped between the ends: -0.5 to 2 at t = 0.5 gives 0.75, which clamping the ends first
  // would turn into 0.5.
  const double L = lerp(level0, level1, t);
  // Mired is a reciprocal of kelvin and the result is divided by the span, so both bounds must be
  // positive and apart. Otherwise the even fade stands in.
  if (!in_mired || !std::isfinite(kelvin_min) || !(kelvin_min > 0.0) ||
      !std::isfinite(kelvin_max) || !(kelvin_max > 0.0) ||
      std::fabs(kelvin_max - kelvin_min) <= 1e-4) {
    return L;
  }
  // The span is negative for a reversed range, and the mapping still holds: with 6000 to 2000 K,
  // 3000 K gives -3000 / -4000 = 0.75.
  const double span = kelvin_max - kelvin_min;
  const double k0 = kelvin_min + std::clamp(level0, 0.0, 1.0) * span;
  const double k1 = kelvin_min + std::clamp(level1, 0.0, 1.0) * span;
  const std::optional<double> K = color_kelvin_lerp_mired(k0, k1, t);
  if (!K) return L;
  return color_unit_clamp((*K - kelvin_min) / span);
}

}  // namespace vntcore::color
