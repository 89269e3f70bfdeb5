// Correlated colour temperature: the Planckian locus by the cubic
// approximation of Kang et al. (2002), its normal in CIE 1960 uv, the search
// for the nearest locus temperature, mired shifts and mired interpolation.
#include <algorithm>
#include <cmath>
#include <limits>

#include "color/color.hpp"

namespace vntcore::color {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Width of the mired range searched, and its step over 48 intervals.
constexpr double kMiredSpan = 559.880023995201;
constexpr double kMiredStep = 11.664167166566687;
constexpr int kScanIntervals = 48;
// Each step keeps 0.618 of the bracket, so 60 steps shrink at most 23.3 mired to under 1e-11.
constexpr int kGoldenSteps = 60;
constexpr double kGoldenRatio = 0.6180339887498949;

// A NaN temperature passes the clamps in color_locus_xy and comes out as NaN coordinates, which
// callers reject here.
bool usable(const ColorXy& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double clamp_mired(double m) {
  if (m < kLocusMiredMin) return kLocusMiredMin;
  if (m > kLocusMiredMax) return kLocusMiredMax;
  return m;
}

}  // namespace

ColorXy color_locus_xy(double kelvin) {
  double T = kelvin;
  // Clamping comes first, so an infinite or negative temperature becomes a bound before the powers
  // are formed, and the cubics stay inside their range.
  if (T < kLocusKelvinMin) T = kLocusKelvinMin;
  if (T > kLocusKelvinMax) T = kLocusKelvinMax;
  const double T2 = T * T;
  const double T3 = T * T * T;
  double x;
  if (T <= 4000.0) {
    x = -266123900.0 / T3 - 234358.9 / T2 + 877.6956 / T + 0.17991;
  } else {
    x = -3025846900.0 / T3 + 2107037.9 / T2 + 222.6347 / T + 0.24039;
  }
  const double x2 = x * x;
  const double x3 = x * x * x;
  double y;
  if (T <= 2222.0) {
    y = -1.1063814 * x3 - 1.3481102 * x2 + 2.18555832 * x - 0.20219683;
  } else if (T <= 4000.0) {
    y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
  } else {
    y = 3.081758 * x3 - 5.8733867 * x2 + 3.75112997 * x - 0.37001483;
  }
  return {x, y};
}

std::optional<double> color_mccamy_cct(double x, double y) {
  // Written as a negated comparison so that a NaN y is refused along with a y too close to the
  // pole of n.
  if (!(std::fabs(0.1858 - y) > 1e-9)) return std::nullopt;
  const double n = (x - 0.332) / (0.1858 - y);
  const double k = 437.0 * (n * n * n) + 3601.0 * (n * n) + 6861.0 * n + 5517.87;
  if (!std::isfinite(k)) return std::nullopt;
  return k;
}

std::optional<ColorUv> color_locus_normal_uv(double kelvin) {
  if (!std::isfinite(kelvin) || !(kelvin > 0.0)) return std::nullopt;
  const double m = 1'000'000.0 / kelvin;
  // The two neighbours lie half a mired to either side, so the chord spans one mired. The floor of
  // 1e-6 keeps the hotter one positive when m is below 0.5.
  const double t1 = 1'000'000.0 / std::fmax(m - 0.5, 1e-6);
  if (t1 == kInf) return std::nullopt;
  const double t2 = 1'000'000.0 / (m + 0.5);
  if (t2 == kInf) return std::nullopt;
  const ColorXy p1 = color_locus_xy(t1);
  const ColorXy p2 = color_locus_xy(t2);
  if (!usable(p1) || !usable(p2)) return std::nullopt;
  const ColorUv a = color_xy_to_uv(p1.x, p1.y);
  const ColorUv b = color_xy_to_uv(p2.x, p2.y);
  const double du = b.u - a.u;
  const double dv = b.v - a.v;
  const double w = std::sqrt(du * du + dv * dv);
  // Outside the locus range both neighbours clamp to the same point and the chord has no
  // direction: 30000 K gives about 30457 K and 29557 K, both taken as 25000 K.
  if (!(w > 1e-12) || !std::isfinite(w)) return std::nullopt;
  ColorUv n{-dv / w, du / w};
  // The quarter turn of the chord can point either way; the flip fixes the sign, so a positive duv
  // never lowers v.
  if (n.v < 0.0) n = {-n.u, -n.v};
  return n;
}

std::optional<ColorXy> color_cct_to_xy(double kelvin, double duv) {
  if (!std::isfinite(kelvin) || !std::isfinite(duv)) return std::nullopt;
  const ColorXy p = color_locus_xy(kelvin);
  if (!usable(p)) return std::nullopt;
  if (duv == 0.0) return p;
  const std::optional<ColorUv> n = color_locus_normal_uv(kelvin);
  if (!n) return p;
  const ColorUv uv = color_xy_to_uv(p.x, p.y);
  return color_uv_to_xy(uv.u + duv * n->u, uv.v + duv * n->v);
}

double color_locus_distance_sq(const ColorUv& point, double mired) {
  const double T = 1'000'000.0 / mired;
  // Zero or NaN mired ends here; an infinite distance never wins a comparison in the scan.
  if (!std::isfinite(T)) return kInf;
  const ColorXy p = color_locus_xy(T);
  if (!usable(p)) return kInf;
  const ColorUv uv = color_xy_to_uv(p.x, p.y);
  const double du = point.u - uv.u;
  const double dv = point.v - uv.v;
  return du * du + dv * dv;
}

std::optional<ColorCct> color_xy_to_cct(double x, double y) {
  if (!color_xy_is_usable(x, y)) return std::nullopt;
  const ColorUv p = color_xy_to_uv(x, y);
  if (!std::isfinite(p.u) || !std::isfinite(p.v)) return std::nullopt;

  // Coarse scan; the first of equal minima wins.
  double best = kLocusMiredMin;
  double best_d = kInf;
  for (int i = 0; i <= kScanIntervals; ++i) {
    const double m = i * kMiredSpan / kScanIntervals + kLocusMiredMin;
    const double d = color_locus_distance_sq(p, m);
    if (d < best_d) {
      best_d = d;
      best = m;
    }
  }

  // The estimate may move the bracket centre; the best distance stays.
  if (const std::optional<double> ke = color_mccamy_cct(x, y); ke && *ke > 0.0) {
    const double me = clamp_mired(1'000'000.0 / *ke);
    if (best_d > color_locus_distance_sq(p, me)) best = me;
  }

  // Trimmed to the locus range, beyond which the clamped distance is flat; a best of 40 searches
  // 40 to 51.66.
  double hi = std::fmin(best + kMiredStep, kLocusMiredMax);
  double lo = std::fmax(best - kMiredStep, kLocusMiredMin);
  double x1 = hi - kGoldenRatio * (hi - lo);
  double x2 = lo + kGoldenRatio * (hi - lo);
  double f1 = color_locus_distance_sq(p, x1);
  double f2 = color_locus_distance_sq(p, x2);
  for (int i = 0; i < kGoldenSteps; ++i) {
    // The minimum is taken to lie below x2. The old x1 serves as the new x2, since 0.618 squared
    // equals 1 - 0.618, so each step needs one new distance. x2 and f2 must take the old values
    // before x1 and f1 are overwritten.
    if (f2 > f1) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - kGoldenRatio * (hi - lo);
      f1 = color_locus_distance_sq(p, x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + kGoldenRatio * (hi - lo);
      f2 = color_locus_distance_sq(p, x2);
    }
  }

  const double M = (lo + hi) / 2.0;
  if (!std::isfinite(M) || !(M > 0.0)) return std::nullopt;
  const double K = 1'000'000.0 / M;
  if (K == kInf) return std::nullopt;
  const ColorXy lp = color_locus_xy(K);
  if (!usable(lp)) return std::nullopt;
  const std::optional<ColorUv> n = color_locus_normal_uv(K);
  if (!n) return std::nullopt;
  const ColorUv luv = color_xy_to_uv(lp.x, lp.y);
  // Signed projection of the offset onto the normal. At a clamped end of the locus the offset may
  // be oblique, and duv is then shorter than the full distance.
  const double duv = (p.u - luv.u) * n->u + (p.v - luv.v) * n->v;
  if (!std::isfinite(duv)) return std::nullopt;
  return ColorCct{K, duv};
}

std::optional<double> color_xy_to_cct_tens(double x, double y, bool hysteresis, double previous) {
  const std::optional<ColorCct> c = color_xy_to_cct(x, y);
  if (!c || !std::isfinite(c->kelvin)) return std::nullopt;
  const double K = c->kelvin;
  const double rounded = std::round(K / 10.0) * 10.0;
  // The unrounded K is compared: 3200 K keeps a previous 3180 but not 3170. The held value is
  // returned as given, without rounding.
  if (hysteresis && std::isfinite(previous) && std::fabs(K - previous) < 25.0) return previous;
  return rounded;
}

std::optional<ColorXy> color_mired_shift_to_xy(double shift, std::uint8_t white_point_code) {
  // The kelvin table holds five whites; any other code has none.
  if (white_point_code < 1 || white_point_code > 5) return std::nullopt;
  const double M = 1'000'000.0 / kWhitePointKelvin[white_point_code - 1] + shift;
  // Refuses NaN too. An infinite positive shift passes, gives T = 0 and ends at 1667 K.
  if (!(M > 0.0)) return std::nullopt;
  double T = 1'000'000.0 / M;
  if (T < kLocusKelvinMin) T = kLocusKelvinMin;
  if (T > kLocusKelvinMax) T = kLocusKelvinMax;
  const ColorXy p = color_locus_xy(T);
  if (!usable(p)) return std::nullopt;
  return p;
}

std::optional<double> color_kelvin_lerp_mired(double a, double b, double t) {
  if (!std::isfinite(a) || !(a > 0.0) || !std::isfinite(b) || !(b > 0.0) || !std::isfinite(t)) {
    return std::nullopt;
  }
  // The ends return the inputs exactly, without a round trip through mired. t is already known to
  // be finite, so an infinite fraction is refused rather than taken as an end.
  if (t <= 0.0) return a;
  if (t >= 1.0) return b;
  // From 2000 K to 6000 K at 0.5: 500 and 166.67 mired average 333.33, giving 3000 K, not the 4000
  // K of a plain mean.
  const double M = 1'000'000.0 / a + t * (1'000'000.0 / b - 1'000'000.0 / a);
  if (!std::isfinite(M) || !(M > 0.0)) return std::nullopt;
  const double K = 1'000'000.0 / M;
  if (K == kInf) return std::nullopt;
  return K;
}

ColorRgb color_kelvin_to_rgb(double kelvin) {
  const double t = std::clamp(kelvin, 1000.0, 40000.0) / 100.0;
  const double r = t <= 66.0 ? 255.0 : 329.69873 * std::pow(t - 60.0, -0.13320476);
  const double g =
      t <= 66.0 ? 99.4708 * std::log(t) - 161.11957 : 288.12216 * std::pow(t - 60.0, -0.07551485);
  // At 19 the logarithm already gives about -0.7, which the clamp would make 0, so the switch adds
  // no step; it also keeps log(0) at t = 10 from being reached.
  const double b = t >= 66.0 ? 255.0 : t <= 19.0 ? 0.0 : 138.51773 * std::log(t - 10.0) - 305.0448;
  return {std::clamp(r, 0.0, 255.0) / 255.0, std::clamp(g, 0.0, 255.0) / 255.0,
          std::clamp(b, 0.0, 255.0) / 255.0};
}

}  // namespace vntcore::color
