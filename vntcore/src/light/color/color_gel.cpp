// Gel equivalence: the route decision per fixture and the emitter mix solver.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "color/gel.hpp"

namespace vntcore::color {

namespace {

// In emitter levels NaN marks a kind that takes no part in the mix, which differs from a kind held
// at 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Chromaticities of the emitter kinds by code; white sits at the 5600 K locus
// point.
constexpr ColorXy kGelEmitterXy[kGelEmitterKinds] = {
    {0.7, 0.299},
    {0.575, 0.418},
    {0.405, 0.555},
    {0.18, 0.71},
    {0.07, 0.55},
    {0.137, 0.05},
    {0.33010500052387026, 0.3390879130976743},
};

// Luminance weights at full level by code. The blue slot is not read: blue's
// weight is kGelBlueWeight.
constexpr double kGelEmitterWeight[kGelEmitterKinds] = {0.25, 0.4, 0.6, 0.65, 0.25, 0.0, 1.0};
constexpr double kGelBlueWeight = 0.1;

// Weights of red, green and blue when all three are present: at full level
// they mix to D65 at luminance 1.
constexpr double kGelRgbRedWeight = 0.2618231588802423;
constexpr double kGelRgbGreenWeight = 0.6777103770570146;
constexpr double kGelRgbBlueWeight = 0.060466464062743086;

// A determinant this small means the two emitters and the target are close to linearly dependent,
// so the division would give no usable levels.
constexpr double kDetEpsilon = 1e-14;
// Levels may miss 0 to 1 by a rounding error and still count as solutions; the final clamp takes
// the excess off.
constexpr double kLevelLow = -1e-9;
constexpr double kLevelHigh = 1.000000001;
constexpr double kMinLuminance = 1e-9;
// A later solution must be brighter by more than this, so near ties keep the one found first and
// rounding does not decide between them.
constexpr double kBetterLuminance = 1e-12;

// The code must be below kGelEmitterKinds, since it indexes the table unchecked. The rgb flag
// belongs to the whole set of kinds: red weighs 0.25 in a set without blue but about 0.262 once
// red, green and blue are all there.
double emitter_weight(std::uint64_t code, bool rgb) {
  if (rgb) {
    if (code == kGelRed) return kGelRgbRedWeight;
    if (code == kGelGreen) return kGelRgbGreenWeight;
    if (code == kGelBlue) return kGelRgbBlueWeight;
  }
  if (code == kGelBlue) return kGelBlueWeight;
  return kGelEmitterWeight[code];
}

struct Vec3 {
  double x;
  double y;
  double z;
};

// Determinant of the matrix with a, b and c as its columns. The solver swaps one column at a time
// for the right-hand side (Cramer's rule), so argument order sets the sign.
double det3(const Vec3& a, const Vec3& b, const Vec3& c) {
  return a.x * (b.y * c.z - b.z * c.y) - b.x * (a.y * c.z - a.z * c.y) +
         c.x * (a.y * b.z - a.z * b.y);
}

bool has_code(std::span<const std::uint64_t> codes, std::uint64_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

// Straight-line distance in the uv plane, the measure behind each route's delta_uv.
double gel_delta_uv(const ColorXy& a, const ColorXy& b) {
  const ColorUv ua = color_xy_to_uv(a.x, a.y);
  const ColorUv ub = color_xy_to_uv(b.x, b.y);
  return std::hypot(ua.u - ub.u, ua.v - ub.v);
}

// Finds the levels that hit a chromaticity with the most light. Codes may repeat or be unknown;
// nullopt means fewer than three usable kinds, a flat gamut or no valid solution. A target outside
// the gamut is replaced by a nearby reachable one and reported through inside.
std::optional<GelEmitterMix> gel_emitter_mix_solve(double x, double y,
                                                   std::span<const std::uint64_t> codes) {
  // 1. The kinds, in list order, each once.
  std::vector<std::uint64_t> kinds;
  for (std::uint64_t c : codes) {
    if (c < kGelEmitterKinds && !has_code(kinds, c)) kinds.push_back(c);
  }
  const std::size_t n = kinds.size();
  // Fewer than three points enclose no area in the chromaticity plane.
  if (n < 3) return std::nullopt;

  // 2. Weights and chromaticities.
  const bool rgb =
      has_code(kinds, kGelRed) && has_code(kinds, kGelGreen) && has_code(kinds, kGelBlue);
  std::vector<ColorXy> points(n);
  std::vector<Vec3> full(n);
  double weight_sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const ColorXy p = kGelEmitterXy[kinds[k]];
    const double w = emitter_weight(kinds[k], rgb);
    points[k] = p;
    // XYZ at full level, with Y equal to the weight: X = Y * x / y and Z = Y * (1 - x - y) / y.
    // Red at weight 0.25 gives X of about 0.585. The tabled y values are all above 0, so the
    // division holds.
    full[k] = {w * (p.x / p.y), w, w * ((1.0 - p.x - p.y) / p.y)};
    weight_sum += w;
  }

  // 3. Inside the gamut of the kinds?
  const bool inside = color_uv_point_in_hull(points, x, y);

  // 4. Outside: aim just inside the nearest point of the gamut.
  if (!inside) {
    // The search runs on the hull in uv, so nearest is meant in the same plane that gel_delta_uv
    // measures.
    const std::vector<ColorUv> hull = color_uv_convex_hull(points);
    if (hull.size() < 3) return std::nullopt;
    const ColorUv p = color_xy_to_uv(x, y);
    std::optional<ColorUv> best;
    double best_dist = 0.0;
    for (std::size_t i = 0; i < hull.size(); ++i) {
      const ColorUv a = hull[i];
      // The modulo closes the outline with the edge from the last corner back to the first.
      const ColorUv b = hull[(i + 1) % hull.size()];
      const double wu = b.u - a.u;
      const double wv = b.v - a.v;
      const double len2 = wu * wu + wv * wv;
      // An edge without length has no direction, and the projection would divide by zero.
      if (len2 <= 1e-18) continue;
      double s = ((p.u - a.u) * wu + (p.v - a.v) * wv) / len2;
      // Keeps the projected point on the edge; past either end the corner itself is the nearest.
      s = std::clamp(s, 0.0, 1.0);
      const ColorUv q{a.u + s * wu, a.v + s * wv};
      const double dist = std::hypot(q.u - p.u, q.v - p.v);
      if (!best || dist < best_dist) {
        best = q;
        best_dist = dist;
      }
    }
    if (!best) return std::nullopt;
    ColorUv c{0.0, 0.0};
    for (const ColorUv& h : hull) {
      c.u += h.u;
      c.v += h.v;
    }
    c.u /= static_cast<double>(hull.size());
    c.v /= static_cast<double>(hull.size());
    // Steps a millionth of the way towards the mean of the corners. Right on the border, rounding
    // could push a level out of range and lose the solution.
    const ColorUv moved{best->u + (c.u - best->u) * 1e-6, best->v + (c.v - best->v) * 1e-6};
    const ColorXy t = color_uv_to_xy(moved.u, moved.v);
    // The solve below aims at the moved point. The caller keeps its own target and measures the
    // remaining error against that.
    x = t.x;
    y = t.y;
  }

  // 5. Target tristimulus values.
  Vec3 target{0.0, 0.0, 0.0};
  // Scaled to Y = 1, so the factor L solved for below is the luminance of the mix. When y is too
  // small the target stays zero, all determinants vanish and the result is nullopt.
  if (y > 1e-12) target = {x / y, 1.0, (1.0 - x - y) / y};
  const Vec3 neg_target{-target.x, -target.y, -target.z};

  // 6. Two free levels, the others at 0 or 1: keep the brightest solution.
  std::vector<double> best_levels;
  double best_lum = 0.0;
  std::vector<std::size_t> others;
  others.reserve(n);
  // Maximising light under linear constraints has an optimum with at most two levels strictly
  // between 0 and 1, so trying each pair with the others fully on or off is enough. Seven kinds
  // make 21 pairs with 32 subsets, 672 small solves.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      others.clear();
      for (std::size_t k = 0; k < n; ++k) {
        if (k != i && k != j) others.push_back(k);
      }
      const std::size_t subsets = std::size_t{1} << others.size();
      // Bit b of the mask stands for others[b], a position in the list, not for an emitter code.
      for (std::size_t mask = 0; mask < subsets; ++mask) {
        Vec3 fixed{0.0, 0.0, 0.0};
        for (std::size_t b = 0; b < others.size(); ++b) {
          if (mask & (std::size_t{1} << b)) {
            const Vec3& e = full[others[b]];
            fixed.x += e.x;
            fixed.y += e.y;
            fixed.z += e.z;
          }
        }
        // a_i E_i + a_j E_j - L T = -fixed
        const Vec3 rhs{-fixed.x, -fixed.y, -fixed.z};
        const double det = det3(full[i], full[j], neg_target);
        if (!std::isfinite(det) || std::fabs(det) <= kDetEpsilon) continue;
        const double ai = det3(rhs, full[j], neg_target) / det;
        const double aj = det3(full[i], rhs, neg_target) / det;
        const double lum = det3(full[i], full[j], rhs) / det;
        // Phrased as a negated range test so that a NaN level or luminance is rejected as well.
        if (!(ai >= kLevelLow && ai <= kLevelHigh && aj >= kLevelLow && aj <= kLevelHigh &&
              lum > kMinLuminance)) {
          continue;
        }
        // The first valid solution is taken whatever its luminance; an empty best_levels is what
        // marks that none has been found.
        if (!best_levels.empty() && !(lum > best_lum + kBetterLuminance)) continue;
        std::vector<double> levels(n, 0.0);
        for (std::size_t b = 0; b < others.size(); ++b) {
          if (mask & (std::size_t{1} << b)) levels[others[b]] = 1.0;
        }
        levels[i] = ai;
        levels[j] = aj;
        best_levels = std::move(levels);
        best_lum = lum;
      }
    }
  }
  if (best_levels.empty()) return std::nullopt;

  // 7. Clamped levels, the mix they make and its output.
  GelEmitterMix mix{};
  // The levels are indexed by emitter code from here on, while best_levels follows the order of
  // kinds.
  mix.levels.fill(kNaN);
  Vec3 sum{0.0, 0.0, 0.0};
  for (std::size_t k = 0; k < n; ++k) {
    double a = best_levels[k];
    a = std::isnan(a) ? 0.0 : std::clamp(a, 0.0, 1.0);
    mix.levels[kinds[k]] = a;
    // Summed from the clamped levels, so the reported chromaticity and output belong to the levels
    // handed back.
    sum.x += a * full[k].x;
    sum.y += a * full[k].y;
    sum.z += a * full[k].z;
  }
  const double s = sum.x + sum.y + sum.z;
  if (!(s > 1e-12)) return std::nullopt;
  mix.x = sum.x / s;
  mix.y = sum.y / s;
  // Output relative to all the kinds at full level together, not to the brightest single one.
  mix.relative_output = weight_sum == 0.0 ? 0.0 : std::min(sum.y / weight_sum, 1.0);
  mix.inside = inside;
  return mix;
}

// The first route that fits returns, so the order of the steps is their priority. A step that
// finds no solution leaves the result untouched for the next one.
GelDecision GelEquivalencePolicy::equivalence(const GelPolicyLight& light,
                                              const GelPolicyCaps& caps) const {
  const ColorXy target{light.x, light.y};
  // These defaults are also the answer when nothing fits: no route, the target as achieved and an
  // infinite delta_uv.
  GelDecision r;
  r.route = kGelRouteNone;
  r.target = target;
  r.achieved = target;
  r.delta_uv = kInf;
  r.reasons = 0;
  r.estimated = light.estimated;
  r.emitter_levels.fill(kNaN);
  r.transmission = light.transmission;

  // 1. Direct xy control decides alone.
  if (caps.xy_range) {
    const GelRange range = *caps.xy_range;
    // fmin and fmax pass over a NaN operand, so a NaN coordinate ends up at range.min.
    const ColorXy achieved{std::fmin(std::fmax(target.x, range.min), range.max),
                           std::fmin(std::fmax(target.y, range.min), range.max)};
    r.route = kGelRouteXy;
    r.achieved = achieved;
    r.delta_uv = gel_delta_uv(target, achieved);
    // This assignment has to come before the gamut bit is added, or it would wipe it.
    r.reasons = (achieved.x != target.x || achieved.y != target.y) ? kGelReasonXyClamped : 0;
    if (!color_point_in_emitter_gamut(target.x, target.y))
      r.reasons |= kGelReasonOutsideEmitterGamut;
    return r;
  }

  // 2. Colour temperature candidate.
  struct CctCandidate {
    double kelvin;
    double duv;
    ColorXy achieved;
    double delta;
    std::uint32_t bits;
  };
  // Held rather than returned at once: a close match wins right away, a poor one waits until the
  // emitter, HSI and CMY routes have had their turn.
  std::optional<CctCandidate> cct;
  if (caps.kelvin_range) {
    if (const std::optional<ColorCct> found = color_xy_to_cct(target.x, target.y)) {
      const double k =
          std::min(std::max(found->kelvin, caps.kelvin_range->min), caps.kelvin_range->max);
      // Without a green-magenta control the fixture stays on the locus, so duv is forced to 0.
      // With it, a found duv of 0.03 is cut to 0.02 and counts as a small clip.
      const double limit = caps.has_green_magenta ? 0.02 : 0.0;
      const double duv = std::min(std::max(found->duv, -limit), limit);
      std::uint32_t bits = k != found->kelvin ? kGelReasonKelvinClamped : 0;
      if (std::fabs(duv - found->duv) > 1e-9) {
        bits +=
            std::fabs(found->duv) > 0.05 ? kGelReasonTintClippedLarge : kGelReasonTintClippedSmall;
      }
      if (const std::optional<ColorXy> p = color_cct_to_xy(k, duv)) {
        const double d = gel_delta_uv(target, *p);
        // Judged on the distance actually left, so a large error from clamped kelvin sets this bit
        // even when the tint itself was not cut.
        if (d > 0.05) bits |= kGelReasonTintClippedLarge;
        cct = CctCandidate{k, duv, *p, d, bits};
      }
    }
  }
  // Writes into r through the reference and returns a copy, for use at both the early and the last
  // exit.
  auto take_cct = [&r](const CctCandidate& c) {
    r.route = kGelRouteCct;
    r.kelvin = c.kelvin;
    r.duv = c.duv;
    r.achieved = c.achieved;
    r.delta_uv = c.delta;
    r.reasons = c.bits;
    return r;
  };
  // Within 0.003 in uv, colour temperature is preferred over mixing emitters.
  if (cct && cct->delta <= 0.003) return take_cct(*cct);

  // 3. Red, green and blue emitters (and whatever else the fixture has).
  if (has_code(caps.emitters, kGelRed) && has_code(caps.emitters, kGelGreen) &&
      has_code(caps.emitters, kGelBlue)) {
    if (const std::optional<GelEmitterMix> mix =
            gel_emitter_mix_solve(target.x, target.y, caps.emitters)) {
      r.route = kGelRouteEmitters;
      r.achieved = {mix->x, mix->y};
      r.delta_uv = gel_delta_uv(target, r.achieved);
      r.emitter_levels = mix->levels;
      r.relative_output = mix->relative_output;
      r.reasons = mix->inside ? 0 : kGelReasonOutsideMixGamut;
      return r;
    }
  }

  // 4. Hue and saturation, from a red, green and blue mix.
  if (caps.has_hsi) {
    // HSI is modelled with the plain three-colour set, whatever emitters the fixture lists.
    constexpr std::uint64_t kRgb[3] = {kGelRed, kGelGreen, kGelBlue};
    if (const std::optional<GelEmitterMix> mix = gel_emitter_mix_solve(target.x, target.y, kRgb)) {
      auto level = [&mix](std::uint64_t code) {
        const double v = mix->levels[code];
        return std::isnan(v) ? 0.0 : v;
      };
      double red = level(kGelRed);
      double green = level(kGelGreen);
      double blue = level(kGelBlue);
      // Hue and saturation carry no brightness, so the levels are scaled until the strongest is 1.
      // A mix with no light skips this route instead of dividing by zero.
      const double peak = std::max({red, green, blue});
      if (peak > 1e-9) {
        red /= peak;
        green /= peak;
        blue /= peak;
        const double mx = std::max({red, green, blue});
        const double mn = std::min({red, green, blue});
        const double chroma = mx - mn;
        double hue = 0.0;
        if (chroma > 1e-9) {
          double h;
          if (mx == red) {
            // With red strongest this lies between -1 and 1, negative when blue exceeds green. Red
            // 1, green 0, blue 0.5 gives -0.5, a hue of -1/12, which the wrap below turns into
            // 11/12.
            h = std::fmod((green - blue) / chroma, 6.0);
          } else if (mx == green) {
            h = (blue - red) / chroma + 2.0;
          } else {
            h = (red - green) / chroma + 4.0;
          }
          hue = h / 6.0;
          if (hue < 0.0) hue += 1.0;
        }
        r.route = kGelRouteHsi;
        r.hue = hue;
        r.saturation = mx > 1e-9 ? chroma / mx : 0.0;
        r.achieved = {mix->x, mix->y};
        r.delta_uv = gel_delta_uv(target, r.achieved);
        r.reasons = kGelReasonHsi | (mix->inside ? 0 : kGelReasonOutsideMixGamut);
        return r;
      }
    }
  }

  // 5. CMY filters.
  if (caps.has_cmy && color_xy_is_usable(target.x, target.y)) {
    const ColorCmy cmy = color_xy_to_cmy(target.x, target.y);
    r.route = kGelRouteCmy;
    r.cmy = cmy;
    r.achieved = color_cmy_to_xy(cmy.cyan, cmy.magenta, cmy.yellow);
    r.delta_uv = gel_delta_uv(target, r.achieved);
    // No hull test exists here, so a colour counts as out of reach when converting it to CMY and
    // back moves it by more than 0.0001.
    r.reasons = kGelReasonCmy | (r.delta_uv > 0.0001 ? kGelReasonOutsideMixGamut : 0);
    return r;
  }

  // 6, 7. The held-back colour temperature, else no route.
  if (cct) return take_cct(*cct);
  return r;
}

}  // namespace vntcore::color
