#include "fx_math/chase.hpp"

#include <algorithm>
#include <cmath>

#include "fx_math/grouping.hpp"
#include "fx_math/numeric.hpp"

namespace vntcore::fx_math {
namespace {

constexpr double kActive = 0.0001;

double wrap01(double y) noexcept { return y < 0.0 ? y + 1.0 : y; }

// Fade of a distance fraction z: linear, mixed toward a cosine by fade_mix.
double fade(double z, double fade_mix) noexcept {
  // Without a cosine share the sum is the linear fade itself; the cosine is
  // then not needed.
  if (fade_mix == 0.0) return 1.0 - z;
  return (1.0 - z) + fade_mix * (0.5 + 0.5 * std::cos(kPi * z) - (1.0 - z));
}

}  // namespace

double fx_chase_level(std::int64_t index, std::int64_t count, double phase, std::int64_t heads,
                      double spread, double width, const FxChaseSettings& settings) noexcept {
  // Set-up.
  const std::int64_t c = std::max<std::int64_t>(count, 1);
  const double e = (std::isfinite(settings.divisions) && settings.divisions >= 1.0)
                       ? std::fmin(settings.divisions, 10001.0)
                       : 1.0;
  const bool divided = e > 1.0;
  const std::int64_t n = std::clamp<std::int64_t>(heads, 1, 8);
  const double sp = fx_clamp(spread, 0.0, 4.0, 1.0);

  std::int64_t steps_g;
  double p;
  if (count >= 2 && settings.groups >= 2) {
    const std::int64_t groups = settings.groups;
    const std::int64_t size = fx_saturating_add(c, groups - 1) / groups;
    const std::int64_t g = std::min(index / size, groups - 1);
    const std::int64_t ng = fx_saturating_add(c, size - 1) / size;
    steps_g = std::max<std::int64_t>(ng, 1);
    p = static_cast<double>(g) / static_cast<double>(ng);
  } else {
    steps_g = c;
    p = static_cast<double>(index) / static_cast<double>(c);
  }
  const std::int64_t w = settings.grid_width;
  if (settings.grid_mode >= 1 && settings.grid_mode <= 3 && w >= 2 && w < count)
    p = fx_index_groups(index, count, w, settings.grid_mode, 0);
  const double G = static_cast<double>(steps_g);

  const double off = fx_wrap(sp * p);
  const double S = static_cast<double>(std::clamp<std::int64_t>(settings.steps, 1, 16));
  const bool repeated = settings.steps >= 2;

  const auto hold = [&](double ph) {
    if (!(std::isfinite(settings.hold) && settings.hold > 0.0)) return ph;
    const double h = std::fmin(settings.hold, 0.95);
    const double t = ph * G;
    const double f = std::floor(t);
    const double r = t - f;
    return fx_wrap((f + (r > h ? (r - h) / (1.0 - h) : 0.0)) / G);
  };

  // Phase and activity.
  double ph = fx_wrap(phase);
  bool rest = false;
  if (!divided) {
    if (repeated) ph = fx_wrap(S * ph);
    ph = hold(ph);
  } else if (ph >= 1.0 / e) {
    rest = true;
  } else {
    ph = ph * e;
    if (repeated) ph = fx_wrap(ph * S);
    ph = hold(ph) / e;
  }

  const double wd = std::fmin(std::fmax(width, 0.0), 2.0);
  const double F = e * G;
  const double r0 = off / e;
  const double x = fx_wrap(phase);
  const double lag = fx_unit(settings.lag, 0.0);
  const double lead = fx_unit(settings.lead, 0.0);
  const double smoothing = fx_unit(settings.smoothing, 0.0);
  const double J = lag > kActive ? 1.0 : smoothing;
  const double K = lead > kActive ? 1.0 : smoothing;
  const double a = ((wd * 0.5 * (G - 1.0)) / G) / e;

  // Heads.
  double ahead = 1.0;
  double behind = 1.0;
  const int sets = settings.doubled ? 2 : 1;
  for (int set = 0; set < sets; ++set) {
    const double o = set == 0 ? 0.0 : 0.5;
    for (std::int64_t i = 0; i < n; ++i) {
      const double hp = static_cast<double>(i) / static_cast<double>(n) + o;
      if (rest && hp != 0.0) {
        const double s = fx_wrap(hp);
        const double q = s * G;
        double t = J <= 0.0 ? std::floor(q - 1e-9) + 1.0 : q;
        t = t + (x - 1.0 / e) * F;
        const double f1 = (std::floor(t) / G) / e;
        const double c1 = std::ceil(q - 1e-9);
        const double prev = ((c1 - 1.0) / G) / e;
        double y;
        if (J > 0.0) {
          y = (((t / G) / e - f1) * J + f1) - r0;
          if (!(((((q / G) / e) - prev) * J + prev) - r0 > 1e-9)) y += 1.0;
        } else {
          y = f1 - r0;
          if (prev - r0 < -1e-9) y += 1.0;
        }
        behind = std::fmin(behind, std::fmax(y, 0.0));
        continue;
      }
      const double pos = (!divided || hp == 0.0) ? fx_wrap(hp + ph) : fx_wrap(hp + e * ph) / e;
      std::int64_t k = fx_saturating_i64(std::floor(pos * F));
      if (!divided)
        k = k % steps_g;
      else if (static_cast<double>(k) >= F)
        k = 0;
      const double fs = fx_wrap(((pos * F) / G) / e);
      const double qk = (static_cast<double>(k) / G) / e;
      double d = fs - qk;
      if (d > 0.5)
        d -= 1.0;
      else if (d < -0.5)
        d += 1.0;
      const double A = J > 0.0 ? fx_wrap(J * d + qk) : qk;
      const double B = K > 0.0 ? fx_wrap(qk + d * K) : qk;
      ahead = std::fmin(ahead, wrap01(r0 - B));
      behind = std::fmin(behind, wrap01(A - r0));
    }
  }

  // Level.
  const double tail = fx_unit(settings.tail, 0.0);
  const double edge = fx_unit(settings.edge, 0.0);
  const double second_tail = fx_unit(settings.second_tail, 0.0);
  const double fade_mix = fx_unit(settings.fade_mix, 0.0);
  if (lag <= kActive && lead <= kActive && smoothing <= kActive && a <= kActive &&
      tail <= kActive && edge <= kActive && second_tail <= kActive)
    return behind < 0.5 / F ? 1.0 : 0.0;
  const double D = lag / e + (a + (tail + 1.0) / F) * (2.0 * smoothing + 2.0 * edge + 1.0);
  double v = fade(fx_clamp(behind / D, 0.0, 1.0), fade_mix);
  if (second_tail > kActive) {
    const double w2 = fade(fx_clamp(behind / (D + second_tail / F), 0.0, 1.0), fade_mix);
    v = v + (w2 - v) * second_tail;
  }
  v = std::fmax(v, 0.0);
  if (lead > kActive) v = std::fmax(v, fx_clamp(1.0 - ahead / (lead / e), 0.0, 1.0));
  return v;
}

}  // namespace vntcore::fx_math
