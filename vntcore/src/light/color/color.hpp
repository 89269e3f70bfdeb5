// Colour science kernels: colour spaces and conversions, correlated colour
// temperature on the Planckian locus, and fades between two colours.
//
// Every kernel is a pure function of its f64 arguments. None reports an error
// or faults: input a kernel cannot use gives an absent result (std::nullopt)
// or the fallback value documented with the kernel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vntcore::color {

// ---------------------------------------------------------------------------
// Value types

// Gamma-encoded sRGB colour, display values normally 0 to 1. The same struct
// carries linear RGB where a kernel says so.
struct ColorRgb {
  double r;
  double g;
  double b;
  bool operator==(const ColorRgb&) const = default;
};

// CIE 1931 chromaticity.
struct ColorXy {
  double x;
  double y;
  bool operator==(const ColorXy&) const = default;
};

// CIE 1960 UCS chromaticity.
struct ColorUv {
  double u;
  double v;
  bool operator==(const ColorUv&) const = default;
};

// CIE 1931 tristimulus values (Y = 1 is the reference white).
struct ColorXyz {
  double X;
  double Y;
  double Z;
  bool operator==(const ColorXyz&) const = default;
};

// Oklab colour.
struct ColorOklab {
  double L;
  double a;
  double b;
  bool operator==(const ColorOklab&) const = default;
};

// Hue in turns (0 <= hue < 1), saturation and value.
struct ColorHsv {
  double hue;
  double saturation;
  double value;
  bool operator==(const ColorHsv&) const = default;
};

// CMY filter levels: 0 = filter out of the beam, 1 = full filter.
struct ColorCmy {
  double cyan;
  double magenta;
  double yellow;
  bool operator==(const ColorCmy&) const = default;
};

// Result of a white-point adaptation: the adapted chromaticity and, when
// luminance was asked for, the adapted luminance (0 to 1).
struct ColorAdapted {
  double x;
  double y;
  std::optional<double> luminance;
  bool operator==(const ColorAdapted&) const = default;
};

// Correlated colour temperature in kelvin and the signed distance from the
// locus in CIE 1960 uv (positive towards green).
struct ColorCct {
  double kelvin;
  double duv;
  bool operator==(const ColorCct&) const = default;
};

// Hue (turns) and saturation pair of the hue/saturation fade.
struct ColorHueSat {
  double hue;
  double saturation;
  bool operator==(const ColorHueSat&) const = default;
};

// ---------------------------------------------------------------------------
// Tables

// Kelvin of the standard whites, indexed by white-point code - 1
// (1 tungsten 3200 K, 2 daylight 5600 K, 3 CIE C, 4 CIE A, 5 D65).
inline constexpr double kWhitePointKelvin[5] = {3200.0, 5600.0, 6774.0, 2856.0, 6504.0};

// Chromaticities of the standard whites: the five y values, then the five x
// values, in code order. Codes 1 and 2 are locus points; 3 to 5 are the
// published CIE values.
inline constexpr double kWhitePointYX[10] = {
    0.3990776851656569,  0.3390879130976743,  0.3162, 0.4074, 0.329,
    0.42318180676269535, 0.33010500052387026, 0.3101, 0.4476, 0.3127,
};

inline constexpr int kEmitterCount = 6;

// Chromaticities of the coloured LED emitters (red, amber, lime, green, cyan,
// blue): the six x values, then the six y values.
inline constexpr double kEmitterXY[12] = {
    0.7, 0.575, 0.405, 0.18, 0.07, 0.137, 0.299, 0.418, 0.555, 0.71, 0.55, 0.05,
};

// The fallback chromaticity of degenerate uv conversions (D65).
inline constexpr ColorXy kD65Fallback{0.3127, 0.329};

// Bounds of the Planckian-locus approximation, in kelvin and in mired.
inline constexpr double kLocusKelvinMin = 1667.0;
inline constexpr double kLocusKelvinMax = 25000.0;
inline constexpr double kLocusMiredMin = 40.0;
inline constexpr double kLocusMiredMax = 599.880023995201;

// Fade path codes.
inline constexpr std::uint8_t kFadeLinearRgb = 0;
inline constexpr std::uint8_t kFadeHueShort = 1;
inline constexpr std::uint8_t kFadeHueLong = 2;
inline constexpr std::uint8_t kFadeXyLine = 3;
inline constexpr std::uint8_t kFadeOklab = 4;

// ---------------------------------------------------------------------------
// Shared helpers

// NaN, infinities and negatives become 0, values above 1 become 1.
double color_unit_clamp(double v);

// Linear to gamma-encoded sRGB; non-finite gives 0, the result is 0 to 1.
double color_srgb_encode(double v);

// Gamma-encoded to linear sRGB; NaN, infinities and negatives give 0, values
// above 1 follow the curve unclamped.
double color_srgb_decode(double c);

// The decode of the unit-clamped value (values above 1 decode to 1).
double color_srgb_decode_clamped(double c);

// x finite and >= 0, y finite and > 0, x + y <= 1.5.
bool color_xy_is_usable(double x, double y);

// CIE 1960 uv of a chromaticity; (0, 0) when the denominator is degenerate.
ColorUv color_xy_to_uv(double x, double y);

// Chromaticity of a CIE 1960 uv point; D65 when the denominator is degenerate.
ColorXy color_uv_to_xy(double u, double v);

// Linear sRGB to XYZ and back by the four-digit matrices.
ColorXyz color_linear_to_xyz(const ColorRgb& linear);
ColorRgb color_xyz_to_linear(const ColorXyz& xyz);

// XYZ to linear sRGB by the seven-digit inverse (CMY model only).
ColorRgb color_xyz_to_linear_precise(const ColorXyz& xyz);

// RGB to hue (turns), saturation, value. A colour without hue has hue 0 and
// saturation 0.
ColorHsv color_rgb_to_hsv(const ColorRgb& rgb);

// HSV to RGB by hue sector; each output channel unit-clamped.
ColorRgb color_hsv_to_rgb(double hue, double saturation, double value);

// HSV to RGB from the chroma and the 60-degree sector of a hue in degrees,
// already reduced to [0, 360); saturation and value in [0, 1]. The channels
// are not clamped.
ColorRgb color_hsv_degrees_sector(double hue_degrees, double saturation, double value);

// A value reduced to [0, 1) by its floor; non-finite gives 0.
double color_wrap_unit(double v);

// ---------------------------------------------------------------------------
// Conversions

// Oklab's matrices: linear sRGB to LMS, cube-rooted LMS to Lab, and back.
// Every Oklab conversion of the engine reads them here.
inline constexpr double kOklabRgbToLms[3][3] = {{0.4122214708, 0.5363325363, 0.0514459929},
                                                {0.2119034982, 0.6806995451, 0.1073969566},
                                                {0.0883024619, 0.2817188376, 0.6299787005}};
inline constexpr double kOklabLmsToLab[3][3] = {{0.2104542553, 0.793617785, -0.0040720468},
                                                {1.9779984951, -2.428592205, 0.4505937099},
                                                {0.0259040371, 0.7827717662, -0.808675766}};
inline constexpr double kOklabLabToLms[3][3] = {{1.0, 0.3963377774, 0.2158037573},
                                                {1.0, -0.1055613458, -0.0638541728},
                                                {1.0, -0.0894841775, -1.291485548}};
inline constexpr double kOklabLmsToRgb[3][3] = {{4.0767416621, -3.3077115913, 0.2309699292},
                                                {-1.2684380046, 2.6097574011, -0.3413193965},
                                                {-0.0041960863, -0.7034186147, 1.707614701}};

ColorOklab color_srgb_to_oklab(const ColorRgb& rgb);
ColorRgb color_oklab_to_srgb(const ColorOklab& lab);

// Black on non-finite x or y, y <= 1e-7, or a luminance that is not positive
// and finite.
ColorRgb color_xyy_to_srgb(double x, double y, double Y);

// Display colour of a chromaticity at full brightness (largest channel 1);
// white on input it cannot use.
ColorRgb color_xy_to_rgb_swatch(double x, double y);

// CMY filter levels reproducing a chromaticity; (0, 0, 0) on input it cannot
// use.
ColorCmy color_xy_to_cmy(double x, double y);

// Chromaticity of a CMY filter setting; the 6500 K locus point when no light
// passes.
ColorXy color_cmy_to_xy(double cyan, double magenta, double yellow);

// Von Kries adaptation in the CIE 2006 LMS cone space from one standard white
// (code 1 to 5) to another. Absent on an unusable chromaticity, a code outside
// 1 to 5, or a degenerate result.
std::optional<ColorAdapted> color_adapt_white_point(double x, double y, bool with_luminance,
                                                    double luminance, std::uint8_t source_code,
                                                    std::uint8_t target_code);

// Convex hull in CIE 1960 uv, counter-clockwise from the smallest u (then v).
std::vector<ColorUv> color_uv_convex_hull(std::span<const ColorXy> points);

// Whether (x, y) lies in the uv hull of the points (edges count as inside);
// false when the hull has fewer than three points.
bool color_uv_point_in_hull(std::span<const ColorXy> points, double x, double y);

// Whether (x, y) lies in the hull of the six coloured emitters.
bool color_point_in_emitter_gamut(double x, double y);

// ---------------------------------------------------------------------------
// Correlated colour temperature

// The Planckian-locus point at a temperature clamped to 1667..25000 K (not
// necessarily finite for a NaN temperature).
ColorXy color_locus_xy(double kelvin);

// Display colour of a blackbody (a curve fit in gamma-encoded sRGB), each
// channel 0 to 1, at a temperature clamped to 1000..40000 K.
ColorRgb color_kelvin_to_rgb(double kelvin);

// McCamy-type estimate of the temperature; absent when y is within 1e-9 of
// 0.1858 or the estimate is not finite.
std::optional<double> color_mccamy_cct(double x, double y);

// Unit normal of the locus in uv at a temperature, oriented with nv >= 0.
std::optional<ColorUv> color_locus_normal_uv(double kelvin);

// The locus point at a temperature with a tint along the normal.
std::optional<ColorXy> color_cct_to_xy(double kelvin, double duv);

// Squared uv distance from a point to the locus at a mired value; +infinity
// when the locus point cannot be formed.
double color_locus_distance_sq(const ColorUv& point, double mired);

// Nearest locus temperature and tint of a chromaticity.
std::optional<ColorCct> color_xy_to_cct(double x, double y);

// The temperature rounded to tens of kelvin, holding `previous` while the
// unrounded temperature stays within 25 K of it when hysteresis is on.
std::optional<double> color_xy_to_cct_tens(double x, double y, bool hysteresis, double previous);

// The locus point of a standard white (code 1 to 5) shifted by a mired value.
std::optional<ColorXy> color_mired_shift_to_xy(double shift, std::uint8_t white_point_code);

// Temperature at fraction t between a and b, linear in mired.
std::optional<double> color_kelvin_lerp_mired(double a, double b, double t);

// ---------------------------------------------------------------------------
// Fades

// The colour at fraction t from `from` to `to` along a path (0 linear RGB,
// 1 short hue arc, 2 long hue arc, 3 line in xy, 4 line in Oklab). Absent on a
// non-finite component or fraction, or an unknown path code.
std::optional<ColorRgb> color_fade_by_path(const ColorRgb& from, const ColorRgb& to, double t,
                                           std::uint8_t path);

// The path kernels, for 0 < t < 1 and colours within 0..1.
ColorRgb color_fade_hue_arc(const ColorRgb& from, const ColorRgb& to, double t, bool long_arc);
ColorRgb color_fade_xy_line(const ColorRgb& from, const ColorRgb& to, double t);
ColorRgb color_fade_oklab(const ColorRgb& from, const ColorRgb& to, double t);

// Fade of a (hue, saturation) pair along a path. Absent on a non-finite
// number or an unknown path code.
std::optional<ColorHueSat> color_fade_hue_sat(double hue0, double sat0, double hue1, double sat1,
                                              double t, std::uint8_t path);

// Fade of a normalised colour-temperature level of a fixture with the given
// kelvin range, linear in mired when `in_mired` is set.
std::optional<double> color_fade_cct_level(double level0, double level1, double t, bool in_mired,
                                           double kelvin_min, double kelvin_max);

}  // namespace vntcore::color
