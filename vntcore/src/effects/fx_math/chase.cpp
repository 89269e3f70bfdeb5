/*
 * Computes the brightness of one row member while heads step along the row. fx_chase_setup turns
 * raw settings into bounded numbers that depend on neither member nor phase, and fx_chase_level_at
 * reads them. It places the member, applies repeats, hold and rest to the phase, then keeps the
 * smallest distance behind and ahead over the heads and turns those into a level. Distances are
 * fractions of a full cycle: the row fills the first 1 / e, and one step is 1 / F.
 */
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

FxChaseSetup fx_chase_setup(std::int64_t count, std::int64_t heads, double spread, double width,
                            const FxChaseSettings& settings) noexcept {
  FxChaseSetup u;
  u.settings = settings;
  u.count = count;
  u.c = std::max<std::int64_t>(count, 1);
  u.e = (std::isfinite(settings.divisions) && settings.divisions >= 1.0)
            ? std::fmin(settings.divisions, 10001.0)
            : 1.0;
  u.divided = u.e > 1.0;
  u.n = std::clamp<std::int64_t>(heads, 1, 8);
  u.sp = fx_clamp(spread, 0.0, 4.0, 1.0);

  u.grouped = count >= 2 && settings.groups >= 2;
  if (u.grouped) {
    const std::int64_t groups = settings.groups;
    // Rounding up can leave fewer groups than asked for: 5 members in 4 groups give size (5 + 3) /
    // 4 = 2 and ng (5 + 1) / 2 = 3.
    u.size = fx_saturating_add(u.c, groups - 1) / groups;
    u.ng = fx_saturating_add(u.c, u.size - 1) / u.size;
    u.steps_g = std::max<std::int64_t>(u.ng, 1);
  } else {
    u.steps_g = u.c;
  }
  const std::int64_t w = settings.grid_width;
  u.grid = settings.grid_mode >= 1 && settings.grid_mode <= 3 && w >= 2 && w < count;
  u.G = static_cast<double>(u.steps_g);

  u.S = static_cast<double>(std::clamp<std::int64_t>(settings.steps, 1, 16));
  u.repeated = settings.steps >= 2;
  u.held = std::isfinite(settings.hold) && settings.hold > 0.0;
  // The cap below 1 keeps the later division by 1 - h finite.
  u.h = u.held ? std::fmin(settings.hold, 0.95) : 0.0;

  const double wd = std::fmin(std::fmax(width, 0.0), 2.0);
  u.F = u.e * u.G;
  u.lag = fx_unit(settings.lag, 0.0);
  u.lead = fx_unit(settings.lead, 0.0);
  const double smoothing = fx_unit(settings.smoothing, 0.0);
  u.J = u.lag > kActive ? 1.0 : smoothing;
  u.K = u.lead > kActive ? 1.0 : smoothing;
  const double a = ((wd * 0.5 * (u.G - 1.0)) / u.G) / u.e;

  const double tail = fx_unit(settings.tail, 0.0);
  const double edge = fx_unit(settings.edge, 0.0);
  u.second_tail = fx_unit(settings.second_tail, 0.0);
  u.fade_mix = fx_unit(settings.fade_mix, 0.0);
  // fade_mix is not consulted, so a cosine share alone still leaves the level lit or dark.
  u.hard = u.lag <= kActive && u.lead <= kActive && smoothing <= kActive && a <= kActive &&
           tail <= kActive && edge <= kActive && u.second_tail <= kActive;
  // With the soft settings and width at 0 this is one step: 4 members and one division give 0.25,
  // and a tail of 1 doubles it to 0.5.
  u.D = u.lag / u.e + (a + (tail + 1.0) / u.F) * (2.0 * smoothing + 2.0 * edge + 1.0);
  return u;
}

double fx_chase_level_at(const FxChaseSetup& u, std::int64_t index, double phase) noexcept {
  const double e = u.e;
  const double G = u.G;
  const double F = u.F;
  const std::int64_t steps_g = u.steps_g;
  double p;
  if (u.grouped) {
    const std::int64_t g = std::min(index / u.size, u.settings.groups - 1);
    p = static_cast<double>(g) / static_cast<double>(u.ng);
  } else {
    p = static_cast<double>(index) / static_cast<double>(u.c);
  }
  if (u.grid)
    p = fx_index_groups(index, u.count, u.settings.grid_width, u.settings.grid_mode, 0);

  const double off = fx_wrap(u.sp * p);

  // Stays at the start of a step for the fraction h, then covers the whole step in the time left.
  // With G = 4 and h = 0.5, phase 0.1875 is 0.75 of step 0, which becomes (0.75 - 0.5) / 0.5 = 0.5
  // of it, or 0.125.
  const auto hold = [&](double ph) {
    if (!u.held) return ph;
    const double h = u.h;
    const double t = ph * G;
    const double f = std::floor(t);
    const double r = t - f;
    return fx_wrap((f + (r > h ? (r - h) / (1.0 - h) : 0.0)) / G);
  };

  // Phase and activity.
  double ph = fx_wrap(phase);
  bool rest = false;
  if (!u.divided) {
    if (u.repeated) ph = fx_wrap(u.S * ph);
    ph = hold(ph);
  } else if (ph >= 1.0 / e) {
    rest = true;
  } else {
    // Stretch the active window to a full cycle so that repeats and hold work as in an undivided
    // one; dividing by e afterwards puts the result back.
    ph = ph * e;
    if (u.repeated) ph = fx_wrap(ph * u.S);
    ph = hold(ph) / e;
  }

  const double r0 = off / e;
  const double x = fx_wrap(phase);
  const double J = u.J;
  const double K = u.K;

  // Heads.
  double ahead = 1.0;
  double behind = 1.0;
  const int sets = u.settings.doubled ? 2 : 1;
  const std::int64_t n = u.n;
  for (int set = 0; set < sets; ++set) {
    const double o = set == 0 ? 0.0 : 0.5;
    for (std::int64_t i = 0; i < n; ++i) {
      const double hp = static_cast<double>(i) / static_cast<double>(n) + o;
      // In the rest, a head with an offset is carried on from where it stood when the window
      // closed, at F steps per cycle. The first head needs no such step, as its phase runs on past
      // 1 / e.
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
          // prev is the step the head was on when the window closed. Members beyond it had not
          // been reached, so a full cycle is added to keep them from reading as just passed.
          if (prev - r0 < -1e-9) y += 1.0;
        }
        behind = std::fmin(behind, std::fmax(y, 0.0));
        continue;
      }
      const double pos = (!u.divided || hp == 0.0) ? fx_wrap(hp + ph) : fx_wrap(hp + e * ph) / e;
      std::int64_t k = fx_saturating_i64(std::floor(pos * F));
      if (!u.divided)
        k = k % steps_g;
      else if (static_cast<double>(k) >= F)
        k = 0;
      const double fs = fx_wrap(((pos * F) / G) / e);
      const double qk = (static_cast<double>(k) / G) / e;
      // The travel within the step, taken the short way round because k may have wrapped to 0
      // while fs is still near 1.
      double d = fs - qk;
      if (d > 0.5)
        d -= 1.0;
      else if (d < -0.5)
        d += 1.0;
      // A factor of 0 keeps the edge on the step start, and 1 lets it follow the moving position.
      const double A = J > 0.0 ? fx_wrap(J * d + qk) : qk;
      const double B = K > 0.0 ? fx_wrap(qk + d * K) : qk;
      ahead = std::fmin(ahead, wrap01(r0 - B));
      behind = std::fmin(behind, wrap01(A - r0));
    }
  }

  // Level.
  if (u.hard) return behind < 0.5 / F ? 1.0 : 0.0;
  const double D = u.D;
  const double fade_mix = u.fade_mix;
  const double second_tail = u.second_tail;
  double v = fade(fx_clamp(behind / D, 0.0, 1.0), fade_mix);
  if (second_tail > kActive) {
    const double w2 = fade(fx_clamp(behind / (D + second_tail / F), 0.0, 1.0), fade_mix);
    v = v + (w2 - v) * second_tail;
  }
  v = std::fmax(v, 0.0);
  if (u.lead > kActive) v = std::fmax(v, fx_clamp(1.0 - ahead / (u.lead / e), 0.0, 1.0));
  return v;
}

double fx_chase_level(std::int64_t index, std::int64_t count, double phase, std::int64_t heads,
                      double spread, double width, const FxChaseSettings& settings) noexcept {
  return fx_chase_level_at(fx_chase_setup(count, heads, spread, width, settings), index, phase);
}

}  // namespace vntcore::fx_math
