// Colour spaces: sRGB transfer, XYZ / xy / uv, HSV, Oklab, the CMY filter
// model, white-point adaptation and the uv gamut tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "color/color.hpp"

namespace vntcore::color {

namespace {

bool finite(double v) { return std::isfinite(v); }

// Channel of an intermediate linear colour: non-finite or negative becomes 0.
double non_negative(double v) { return (!finite(v) || v < 0.0) ? 0.0 : v; }

// std::fmax returns the other operand when one is NaN, so the result is NaN only if all three
// channels are. With std::max the argument order would decide.
double max3(double a, double b, double c) { return std::fmax(std::fmax(a, b), c); }
double min3(double a, double b, double c) { return std::fmin(std::fmin(a, b), c); }

// Open-white balance of the CMY filter model and its filter exponent.
constexpr double kCmyGreenGain = 0.9435956115454782;
// color_cmy_to_xy multiplies by the green and blue gains and color_xy_to_cmy divides by them, so
// both directions must share these values. Red has an implied gain of 1.
constexpr double kCmyBlueGain = 0.9925870590691508;
constexpr double kCmyExponent = 1.35;
// Reciprocal of kCmyExponent (1 / 1.35). Change the two together, or the two CMY directions no
// longer invert each other.
constexpr double kCmyInverseExponent = 0.7407407407407407;

// The 6500 K locus point, answer of the CMY model when no light passes.
constexpr ColorXy kLocus6500{0.3134941075102412, 0.32366253911989207};

ColorXy white_point_xy(std::uint8_t code) {
  // The table stores five y values first, then five x values: code 5 gives i = 4 and reads y at
  // index 4 and x at index 9. Callers must check the code with is_white_point_code first.
  const int i = code - 1;
  return {kWhitePointYX[5 + i], kWhitePointYX[i]};
}

bool is_white_point_code(std::uint8_t code) { return code >= 1 && code <= 5; }

// Cone responses (CIE 2006 LMS) of an XYZ colour.
ColorXyz xyz_to_lms(double X, double Y, double Z) {
  // The inverse of this matrix is written out in color_adapt_white_point, so the two sets of
  // coefficients have to change together.
  return {0.210576 * X + 0.855098 * Y - 0.0396983 * Z, -0.417076 * X + 1.17726 * Y + 0.0786283 * Z,
          0.516835 * Z};
}

// Twice the signed area of the triangle a, b, p: positive when p lies left of the direction a to
// b, zero when the three are collinear. For a = (0, 0), b = (1, 0), p = (0, 1) it is 1.
double cross(const ColorUv& a, const ColorUv& b, const ColorUv& p) {
  return (b.u - a.u) * (p.v - a.v) - (b.v - a.v) * (p.u - a.u);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

double color_unit_clamp(double v) {
  // The finiteness test runs first, so positive infinity ends at 0 rather than 1. NaN would fail
  // both range comparisons and be returned unchanged without it.
  if (!finite(v) || v < 0.0) return 0.0;
  if (v > 1.0) return 1.0;
  return v;
}

double color_srgb_encode(double v) {
  if (!finite(v)) return 0.0;
  if (v < 0.0) v = 0.0;
  // The exponent is 1 / 2.4, the inverse of the one in color_srgb_decode. The curve passes 1 for
  // inputs above 1, hence the clamp on return.
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
  return color_unit_clamp(e);
}

double color_srgb_decode(double c) {
  if (!finite(c) || c <= 0.0) return 0.0;
  if (c <= 0.04045) return c / 12.92;
  // Inputs above 1 are not limited here; callers that need a result in 0..1 use
  // color_srgb_decode_clamped.
  return std::pow((c + 0.055) / 1.055, 2.4);
}

double color_srgb_decode_clamped(double c) { return color_srgb_decode(color_unit_clamp(c)); }

bool color_xy_is_usable(double x, double y) {
  // y must be strictly positive because callers divide by it. The sum may reach 1.5 rather than 1,
  // so some points with a negative Z still pass, while (1.0, 0.6) is refused.
  return finite(x) && x >= 0.0 && finite(y) && y > 0.0 && x + y <= 1.5;
}

ColorUv color_xy_to_uv(double x, double y) {
  // For D65 (0.3127, 0.329) the denominator is 3.948 - 0.6254 + 3 = 6.3226, which gives u =
  // 0.19783 and v = 0.31221.
  const double d = 12.0 * y - 2.0 * x + 3.0;
  if (finite(d) && std::fabs(d) > 1e-12) return {4.0 * x / d, 6.0 * y / d};
  return {0.0, 0.0};
}

ColorXy color_uv_to_xy(double u, double v) {
  // Algebraic inverse of color_xy_to_uv. The (0, 0) that the forward direction returns for a bad
  // denominator is a regular input here: r is 4 and the result is xy (0, 0), not the D65 fallback.
  const double r = 2.0 * u - 8.0 * v + 4.0;
  if (finite(r) && std::fabs(r) > 1e-12) return {3.0 * u / r, 2.0 * v / r};
  return kD65Fallback;
}

ColorXyz color_linear_to_xyz(const ColorRgb& c) {
  return {0.4124 * c.r + 0.3576 * c.g + 0.1805 * c.b, 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b,
          0.0193 * c.r + 0.1192 * c.g + 0.9505 * c.b};
}

// Colours outside the sRGB gamut come out with negative channels or channels above 1; clamping is
// left to the caller.
ColorRgb color_xyz_to_linear(const ColorXyz& c) {
  return {3.2406 * c.X - 1.5372 * c.Y - 0.4986 * c.Z, -0.9689 * c.X + 1.8758 * c.Y + 0.0415 * c.Z,
          0.0557 * c.X - 0.2040 * c.Y + 1.0570 * c.Z};
}

ColorRgb color_xyz_to_linear_precise(const ColorXyz& c) {
  return {3.2406255 * c.X - 1.537208 * c.Y - 0.4986286 * c.Z,
          -0.9689307 * c.X + 1.8757561 * c.Y + 0.0415175 * c.Z,
          0.0557101 * c.X - 0.2040211 * c.Y + 1.0569959 * c.Z};
}

double color_wrap_unit(double v) {
  if (!finite(v)) return 0.0;
  // Floor rounds towards minus infinity, so negative turns wrap forwards: -0.25 - (-1) = 0.75.
  const double w = v - std::floor(v);
  // A tiny negative input rounds up to exactly 1; that is the start of the
  // next turn.
  return w >= 1.0 ? 0.0 : w;
}

ColorHsv color_rgb_to_hsv(const ColorRgb& c) {
  // The largest and smallest channel ignore a NaN channel.
  const double value = max3(c.r, c.g, c.b);
  // The negated comparison also catches a NaN maximum, which occurs when all three channels are
  // NaN. The value is handed back unchanged, even when negative.
  if (!(value > 0.0)) return {0.0, 0.0, value};
  const double chroma = value - min3(c.r, c.g, c.b);
  if (!(chroma > 0.0)) return {0.0, 0.0, value};
  double h;
  // Ties go to the earlier branch. Yellow (1, 1, 0) takes the red one: h = (1 - 0) / 1 = 1, hue
  // 1/6.
  if (c.r == value) {
    h = (c.g - c.b) / chroma;
    // Hues between magenta and red come out negative: (1, 0, 0.5) gives -0.5, which becomes 5.5
    // and hue 11/12.
    if (h < 0.0) h += 6.0;
  } else if (c.g == value) {
    h = (c.b - c.r) / chroma + 2.0;
  } else {
    h = (c.r - c.g) / chroma + 4.0;
  }
  // A NaN channel can make h NaN, and color_wrap_unit turns that into hue 0.
  return {color_wrap_unit(h / 6.0), chroma / value, value};
}

ColorRgb color_hsv_to_rgb(double hue, double s, double v) {
  const double h6 = color_wrap_unit(hue) * 6.0;
  const double i = std::floor(h6);
  const double f = h6 - i;
  // Saturating conversion to a signed 64-bit sector number (NaN gives 0).
  std::int64_t sector;
  if (std::isnan(i)) {
    sector = 0;
  } else if (i >= 9.2233720368547758e18) {
    sector = std::numeric_limits<std::int64_t>::max();
  } else if (i <= -9.2233720368547758e18) {
    sector = std::numeric_limits<std::int64_t>::min();
  } else {
    sector = static_cast<std::int64_t>(i);
  }
  sector %= 6;
  // p is the lowest channel, q falls across the sector and t rises. Hue 0.75 gives h6 = 4.5,
  // sector 4 and f = 0.5; with s = v = 1, t is 0.5 and the colour is (0.5, 0, 1).
  const double p = (1.0 - s) * v;
  const double q = (1.0 - s * f) * v;
  const double t = (1.0 - s * (1.0 - f)) * v;
  ColorRgb out;
  switch (sector) {
    case 0: out = {v, t, p}; break;
    case 1: out = {q, v, p}; break;
    case 2: out = {p, v, t}; break;
    case 3: out = {p, q, v}; break;
    case 4: out = {t, p, v}; break;
    default: out = {v, p, q}; break;
  }
  // s and v enter unchecked, so the channels may lie outside 0..1 or be NaN until this clamp.
  return {color_unit_clamp(out.r), color_unit_clamp(out.g), color_unit_clamp(out.b)};
}

ColorRgb color_hsv_degrees_sector(double h, double s, double v) {
  const double c = s * v;
  // The second-largest channel, a triangle wave over each 120 degrees: at h = 30 it is half of c,
  // at 60 all of it. The hue is not wrapped here, so h should already lie in 0..360; 360 itself
  // reaches the last branch with x = 0 and gives the same red as 0.
  const double x = c * (1.0 - std::fabs(std::fmod(h / 60.0, 2.0) - 1.0));
  const double m = v - c;
  double r, g, b;
  if (h < 60.0) {
    r = c, g = x, b = 0.0;
  } else if (h < 120.0) {
    r = x, g = c, b = 0.0;
  } else if (h < 180.0) {
    r = 0.0, g = c, b = x;
  } else if (h < 240.0) {
    r = 0.0, g = x, b = c;
  } else if (h < 300.0) {
    r = x, g = 0.0, b = c;
  } else {
    r = c, g = 0.0, b = x;
  }
  // Unlike color_hsv_to_rgb, this form returns the channels unclamped.
  return {r + m, g + m, b + m};
}

// ---------------------------------------------------------------------------
// Conversions

ColorOklab color_srgb_to_oklab(const ColorRgb& c) {
  const double r = color_srgb_decode(c.r);
  const double g = color_srgb_decode(c.g);
  const double b = color_srgb_decode(c.b);
  const auto& m1 = kOklabRgbToLms;
  const auto& m2 = kOklabLmsToLab;
  const double l = m1[0][0] * r + m1[0][1] * g + m1[0][2] * b;
  const double m = m1[1][0] * r + m1[1][1] * g + m1[1][2] * b;
  const double s = m1[2][0] * r + m1[2][1] * g + m1[2][2] * b;
  // The cube roots are undone by the cubes in color_oklab_to_srgb, so the non-linearity must stay
  // paired.
  const double l_ = std::cbrt(l);
  const double m_ = std::cbrt(m);
  const double s_ = std::cbrt(s);
  return {m2[0][0] * l_ + m2[0][1] * m_ + m2[0][2] * s_,
          m2[1][0] * l_ + m2[1][1] * m_ + m2[1][2] * s_,
          m2[2][0] * l_ + m2[2][1] * m_ + m2[2][2] * s_};
}

ColorRgb color_oklab_to_srgb(const ColorOklab& c) {
  const auto& n2 = kOklabLabToLms;
  const auto& n1 = kOklabLmsToRgb;
  // L enters with weight 1; the first column of kOklabLabToLms is not read, so the formula relies
  // on that column being all ones.
  const double l_ = c.L + n2[0][1] * c.a + n2[0][2] * c.b;
  const double m_ = c.L + n2[1][1] * c.a + n2[1][2] * c.b;
  const double s_ = c.L + n2[2][1] * c.a + n2[2][2] * c.b;
  const double l = l_ * l_ * l_;
  const double m = m_ * m_ * m_;
  const double s = s_ * s_ * s_;
  const double r = n1[0][0] * l + n1[0][1] * m + n1[0][2] * s;
  const double g = n1[1][0] * l + n1[1][1] * m + n1[1][2] * s;
  const double b = n1[2][0] * l + n1[2][1] * m + n1[2][2] * s;
  // Out-of-gamut colours are clipped channel by channel in the encoder, and non-finite channels
  // become 0.
  return {color_srgb_encode(r), color_srgb_encode(g), color_srgb_encode(b)};
}

ColorRgb color_xyy_to_srgb(double x, double y, double Y) {
  if (!finite(x) || !finite(y) || y <= 1e-7 || !finite(Y) || !(Y > 0.0)) return {0.0, 0.0, 0.0};
  // Scales the chromaticity to the requested luminance, so Y sets the brightness of the result,
  // unlike in color_xy_to_rgb_swatch.
  const double X = Y * x / y;
  const double Z = Y * (1.0 - x - y) / y;
  const ColorRgb lin = color_xyz_to_linear({X, Y, Z});
  return {color_srgb_encode(lin.r), color_srgb_encode(lin.g), color_srgb_encode(lin.b)};
}

ColorRgb color_xy_to_rgb_swatch(double x, double y) {
  const ColorRgb white{1.0, 1.0, 1.0};
  if (!finite(x) || !finite(y) || y <= 1e-6) return white;
  const double X = x / y;
  const double Z = (1.0 - x - y) / y;
  // Finite inputs can still overflow in the division, for example x = 1e308 with y = 1e-5.
  if (!finite(X) || !finite(Z)) return white;
  const ColorRgb lin = color_xyz_to_linear({X, 1.0, Z});
  const double r = non_negative(lin.r);
  const double g = non_negative(lin.g);
  const double b = non_negative(lin.b);
  // Dividing by the largest channel removes brightness and leaves the hue at full strength. It has
  // to happen on linear values, before the non-linear encoding.
  const double m = std::max(std::max(r, g), b);
  if (m <= 1e-9) return white;
  return {color_srgb_encode(std::min(r / m, 1.0)), color_srgb_encode(std::min(g / m, 1.0)),
          color_srgb_encode(std::min(b / m, 1.0))};
}

ColorCmy color_xy_to_cmy(double x, double y) {
  if (!color_xy_is_usable(x, y) || !(y > 1e-6)) return {0.0, 0.0, 0.0};
  const double X = x / y;
  const double Z = (1.0 - x - y) / y;
  double r = 1.0;
  double g = 1.0;
  double b = 1.0;
  if (finite(X) && finite(Z)) {
    const ColorRgb lin = color_xyz_to_linear_precise({X, 1.0, Z});
    r = non_negative(lin.r);
    g = non_negative(lin.g);
    b = non_negative(lin.b);
    const double m = std::max(std::max(r, g), b);
    if (m <= 1e-9) {
      r = g = b = 1.0;
    } else {
      r /= m;
      g /= m;
      b /= m;
    }
  }
  // Undoes the gains that color_cmy_to_xy applies. For D65 the channels are near 1, so green
  // becomes about 1.0598 and blue 1.0075.
  g /= kCmyGreenGain;
  b /= kCmyBlueGain;
  r = std::max(r, 0.0);
  g = std::max(g, 0.0);
  b = std::max(b, 0.0);
  // The second normalisation makes the strongest channel exactly 1, so at least one filter stays
  // open. D65 becomes roughly (0.944, 1, 0.951).
  const double m2 = std::max(std::max(r, g), b);
  if (m2 <= 1e-9) return {0.0, 0.0, 0.0};
  r /= m2;
  g /= m2;
  b /= m2;
  auto level = [](double v) {
    if (!finite(v)) return 1.0;
    if (v >= 1.0) return 0.0;
    if (v <= 0.0) return 1.0;
    // Inverse of the transmission curve: 0.944 needs a cyan level of 1 - 0.944^(1 / 1.35), about
    // 0.042.
    return std::clamp(1.0 - std::pow(v, kCmyInverseExponent), 0.0, 1.0);
  };
  return {level(r), level(g), level(b)};
}

ColorXy color_cmy_to_xy(double c, double m, double y) {
  auto transmission = [](double level, double gain) {
    // Anything non-finite counts as an open filter, including positive infinity, whereas a finite
    // level of 1 or more closes it.
    if (!finite(level) || level <= 0.0) return gain;
    if (level >= 1.0) return 0.0;
    return std::pow(1.0 - level, kCmyExponent) * gain;
  };
  const double r = transmission(c, 1.0);
  const double g = transmission(m, kCmyGreenGain);
  const double b = transmission(y, kCmyBlueGain);
  const ColorXyz xyz = color_linear_to_xyz({r, g, b});
  const double s = xyz.X + xyz.Y + xyz.Z;
  // With all filters closed the sum is 0 and the division below would give NaN.
  if (!finite(s) || s <= 1e-7) return kLocus6500;
  return {xyz.X / s, xyz.Y / s};
}

std::optional<ColorAdapted> color_adapt_white_point(double x, double y, bool with_luminance,
                                                    double luminance, std::uint8_t source_code,
                                                    std::uint8_t target_code) {
  if (!color_xy_is_usable(x, y)) return std::nullopt;
  // The white tables hold five entries; any other code has no white.
  if (!is_white_point_code(source_code) || !is_white_point_code(target_code)) return std::nullopt;
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
  // A smaller y leaves XYZ at zero, and the sum test further down then returns no result.
  if (y > 1e-12) {
    // The matrices are linear, so any positive Y gives the same chromaticity; 1 serves when no
    // luminance is supplied.
    Y = with_luminance ? luminance : 1.0;
    X = Y * x / y;
    Z = Y * (1.0 - x - y) / y;
  }
  const ColorXyz lms = xyz_to_lms(X, Y, Z);

  auto white_lms = [](std::uint8_t code) {
    const ColorXy w = white_point_xy(code);
    return xyz_to_lms(1.0 * w.x / w.y, 1.0, 1.0 * (1.0 - w.x - w.y) / w.y);
  };
  const ColorXyz w1 = white_lms(source_code);
  // These three responses are divisors below, and the negated comparisons reject NaN as well. The
  // target white is only multiplied, so it needs no such test.
  if (!(std::fabs(w1.X) > 1e-12) || !(std::fabs(w1.Y) > 1e-12) || !(std::fabs(w1.Z) > 1e-12)) {
    return std::nullopt;
  }
  const ColorXyz w2 = white_lms(target_code);

  // Each cone response is scaled by the ratio of target to source white. With equal codes the
  // ratios cancel and the colour stays put.
  const double L2 = lms.X / w1.X * w2.X;
  const double M2 = lms.Y / w1.Y * w2.Y;
  const double S2 = lms.Z / w1.Z * w2.Z;

  const double X2 = 1.9473534865406852 * L2 - 1.4144522634201169 * M2 + 0.3647636089247323 * S2;
  const double Y2 = 0.689902317884276 * L2 + 0.3483222973529988 * M2 - 7.9148849132506e-08 * S2;
  const double Z2 = 1.9348534832199833 * S2;
  const double T = X2 + Y2 + Z2;
  // Also refuses zero and negative luminance, which make the sum zero or negative for ordinary
  // colours, and NaN, which fails the comparison.
  if (!(T > 1e-12) || T == std::numeric_limits<double>::infinity()) return std::nullopt;
  const double xa = X2 / T;
  const double ya = Y2 / T;
  if (!color_xy_is_usable(xa, ya)) return std::nullopt;
  ColorAdapted out{xa, ya, std::nullopt};
  // Only the reported luminance is limited to 0..1; x and y were taken from the unclamped values.
  if (with_luminance) out.luminance = std::clamp(Y2, 0.0, 1.0);
  return out;
}

// Monotone chain: the sorted points are swept forwards for the lower chain and backwards for the
// upper one. The result runs counter-clockwise from the smallest u, an order point_in_uv_hull
// depends on.
std::vector<ColorUv> color_uv_convex_hull(std::span<const ColorXy> points) {
  std::vector<ColorUv> pts;
  pts.reserve(points.size());
  for (const ColorXy& p : points) pts.push_back(color_xy_to_uv(p.x, p.y));
  // The uv conversion never yields NaN (a bad denominator gives (0, 0)), so
  // this ordering is a strict weak order.
  std::stable_sort(pts.begin(), pts.end(), [](const ColorUv& a, const ColorUv& b) {
    if (a.u < b.u) return true;
    if (b.u < a.u) return false;
    return a.v < b.v;
  });
  // One or two points come back sorted, with duplicates kept.
  if (pts.size() < 3) return pts;

  std::vector<ColorUv> lower;
  std::vector<ColorUv> upper;
  lower.reserve(pts.size());
  upper.reserve(pts.size());
  for (const ColorUv& p : pts) {
    // Using <= 0 drops collinear and repeated points as well as right turns, so only true corners
    // stay between the two ends.
    while (lower.size() >= 2 && cross(lower[lower.size() - 2], lower.back(), p) <= 0.0) {
      lower.pop_back();
    }
    lower.push_back(p);
  }
  for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
    while (upper.size() >= 2 && cross(upper[upper.size() - 2], upper.back(), *it) <= 0.0) {
      upper.pop_back();
    }
    upper.push_back(*it);
  }
  // The last point of each chain is the first of the other, so both are removed before joining.
  // Three identical points leave two entries.
  lower.pop_back();
  upper.pop_back();
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

namespace {

bool point_in_uv_hull(const std::vector<ColorUv>& hull, double x, double y) {
  if (hull.size() < 3) return false;
  const ColorUv p = color_xy_to_uv(x, y);
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const ColorUv& a = hull[i];
    // The modulo closes the outline with the edge from the last corner back to the first.
    const ColorUv& b = hull[(i + 1) % hull.size()];
    const double eu = b.u - a.u;
    const double ev = b.v - a.v;
    const double c = eu * (p.v - a.v) - ev * (p.u - a.u);
    // On a counter-clockwise hull an inside point is left of each edge. The small tolerance keeps
    // points on an edge or corner inside despite rounding.
    if (c < -1e-12) return false;
  }
  return true;
}

}  // namespace

bool color_uv_point_in_hull(std::span<const ColorXy> points, double x, double y) {
  return point_in_uv_hull(color_uv_convex_hull(points), x, y);
}

bool color_point_in_emitter_gamut(double x, double y) {
  // The emitter table is constant, so its hull is built once.
  static const std::vector<ColorUv> hull = [] {
    ColorXy pts[kEmitterCount];
    // This table stores the x values first and the y values after them, the reverse of the
    // white-point table.
    for (int i = 0; i < kEmitterCount; ++i) pts[i] = {kEmitterXY[i], kEmitterXY[kEmitterCount + i]};
    return color_uv_convex_hull(pts);
  }();
  return point_in_uv_hull(hull, x, y);
}

}  // namespace vntcore::color
