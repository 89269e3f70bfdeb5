/*
 * Spreads one parameter over an ordered list of targets: position becomes a weight, the weight
 * picks a value between start and end, and that value is fitted to the target's range. The struct
 * and the flat entry points share weight_of and fit, and differ in how they read bounds and
 * support and how they lay out results. Weights come from the whole list, so a target without
 * support is left out but still takes up its place. No state is kept between calls.
 */
#include "fanning/fanning.hpp"

#include <algorithm>
#include <cmath>

#include "color/color.hpp"

namespace vntcore::fanning {
namespace {

// Smaller differences between the requested and the fitted value are rounding noise and do not set
// the clamped flag.
constexpr double kTolerance = 1e-9;

double finite_or(double v, double d) noexcept { return std::isfinite(v) ? v : d; }

std::optional<double> finite_only(const std::optional<double>& v) noexcept {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// Returns hi when the bounds are reversed and lo when v is NaN.
double clamp(double v, double lo, double hi) noexcept { return std::fmin(std::fmax(v, lo), hi); }

// Bounds of one target with the defaults applied and limits kept only when finite.
struct Target {
  double cct_min, cct_max;
  double pan_min, pan_max;
  // Limits are fractions of the pan range, not degrees; an empty one leaves that end open.
  std::optional<double> pan_limit_min, pan_limit_max;
  double tilt_min, tilt_max;
  std::optional<double> tilt_limit_min, tilt_limit_max;
};

struct Fitted {
  double physical, normalized;
  bool clamped;
};

// Weight of target i among n >= 1 targets.
double weight_of(std::uint64_t i, std::uint64_t n, FanningMode mode) noexcept {
  if (n == 0) return 0.0;
  // A lone target would divide by zero below. It takes the midpoint, so 0 to 100 gives 50, while
  // Alternate gives the start value.
  if (n == 1) return mode == FanningMode::Alternate ? 0.0 : 0.5;
  // Matters for fanning_weight, whose caller may pass an index past the end; it then reads as the
  // last target.
  const std::uint64_t j = std::min(i, n - 1);
  const double w = static_cast<double>(j) / static_cast<double>(n - 1);
  switch (mode) {
    // Five targets get 1, 0.5, 0, 0.5, 1: the middle one takes the start value and the outer ones
    // the end value.
    case FanningMode::SymmetricCenterOut: return std::fabs(2.0 * w - 1.0);
    case FanningMode::SymmetricEdgesIn: return 1.0 - std::fabs(2.0 * w - 1.0);
    case FanningMode::Alternate: return j % 2 == 1 ? 1.0 : 0.0;
    case FanningMode::Linear: break;
  }
  return w;
}

// Position of u in [lower, upper] as a fraction; 0 when the range has no
// usable width (only for bounds beyond 2^53 in magnitude or beyond the double
// range).
double fraction(double u, double lower, double upper) noexcept {
  const double span = upper - lower;
  if (!(std::isfinite(span) && span > 0.0)) return 0.0;
  return (u - lower) / span;
}

Fitted fit_percent(double v) noexcept {
  const double physical = std::fmin(std::fmax(v, 0.0), 100.0);
  return {physical, physical / 100.0, std::fabs(physical - v) > kTolerance};
}

// Hue wraps instead of being limited, so it never reports clamping: -30 becomes 330, and 360
// becomes 0, the same as the start of the circle.
Fitted fit_hue(double v) noexcept {
  double physical = std::fmod(v, 360.0);
  // fmod keeps the sign of its input, so negative angles need one more turn.
  if (physical < 0.0) physical += 360.0;
  if (physical == 0.0) physical = 0.0;  // -0 reads 0
  return {physical, physical / 360.0, false};
}

Fitted fit_cct(double v, double cct_min, double cct_max) noexcept {
  const double lower = cct_min;
  // Keeps the range at least one kelvin wide when the bounds are equal or reversed: 5000 and 3000
  // become 5000..5001.
  const double upper = std::fmax(cct_max, lower + 1.0);
  const double physical = clamp(v, lower, upper);
  const double normalized = clamp(fraction(physical, lower, upper), 0.0, 1.0);
  return {physical, normalized, std::fabs(physical - v) > kTolerance};
}

// Limits in two stages: first to the degree range, then, as a fraction of it, to the unit limits.
// With -270..270 and an upper limit of 0.75, a request for 270 has fraction 1, is cut to 0.75 and
// comes back as 135 degrees, clamped.
Fitted fit_angle(double v, double min_degrees, double max_degrees,
                 const std::optional<double>& limit_min, const std::optional<double>& limit_max) {
  const double lower = min_degrees;
  const double upper = std::fmax(max_degrees, lower + 1.0);
  const double limit_low = limit_min ? clamp(*limit_min, 0.0, 1.0) : 0.0;
  // An upper limit below the lower one is raised to it, so 0.6 and 0.4 pin the fraction at 0.6.
  const double limit_high = limit_max ? std::fmin(std::fmax(*limit_max, limit_low), 1.0) : 1.0;
  const double u = clamp(v, lower, upper);
  const double t = fraction(u, lower, upper);
  const double normalized = clamp(t, limit_low, limit_high);
  // If the width overflows, physical stays at the lower bound instead of turning infinite or NaN.
  const double span = std::isfinite(upper - lower) ? upper - lower : 0.0;
  const double physical = lower + span * normalized;
  return {physical, normalized,
          std::fabs(u - v) > kTolerance || std::fabs(normalized - t) > kTolerance};
}

Fitted fit(FanningParameter parameter, double v, const Target& t) {
  switch (parameter) {
    case FanningParameter::Intensity:
    case FanningParameter::Saturation: return fit_percent(v);
    case FanningParameter::Hue: return fit_hue(v);
    case FanningParameter::Cct: return fit_cct(v, t.cct_min, t.cct_max);
    case FanningParameter::Pan:
      return fit_angle(v, t.pan_min, t.pan_max, t.pan_limit_min, t.pan_limit_max);
    case FanningParameter::Tilt:
      return fit_angle(v, t.tilt_min, t.tilt_max, t.tilt_limit_min, t.tilt_limit_max);
  }
  return fit_percent(v);
}

// The values follow the member order of Target, and the defaults must match those in
// fanning_compute_flat.
Target target_of(const FanningBounds& b) noexcept {
  return {finite_or(b.cct_min_kelvin, 2700.0),   finite_or(b.cct_max_kelvin, 6500.0),
          finite_or(b.pan_min_degrees, -270.0),  finite_or(b.pan_max_degrees, 270.0),
          finite_only(b.pan_limit_min_unit),     finite_only(b.pan_limit_max_unit),
          finite_or(b.tilt_min_degrees, -135.0), finite_or(b.tilt_max_degrees, 135.0),
          finite_only(b.tilt_limit_min_unit),    finite_only(b.tilt_limit_max_unit)};
}

bool supports(const FanningBounds& b, FanningParameter parameter) noexcept {
  switch (parameter) {
    case FanningParameter::Intensity: return b.supports_intensity;
    case FanningParameter::Cct: return b.supports_cct;
    case FanningParameter::Hue:
    case FanningParameter::Saturation: return b.supports_color;
    case FanningParameter::Pan: return b.supports_pan;
    case FanningParameter::Tilt: return b.supports_tilt;
  }
  return false;
}

// Support mask truncated to 32 bits with saturation; a non-finite or negative
// mask supports nothing.
std::uint32_t mask_bits(double mask) noexcept {
  // The range checks must precede the cast, since converting a double that does not fit the
  // integer type is undefined.
  if (!std::isfinite(mask) || mask < 0.0) return 0;
  if (mask >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(mask);
}

// Indexed by the FanningParameter code, so the order must follow the enum; hue and saturation
// share bit 4.
constexpr std::uint32_t kSupportBit[] = {1, 2, 4, 4, 8, 16};
constexpr std::size_t kFlatTarget = 11;

}  // namespace

std::vector<FanningSample> fanning_compute_batch(const std::vector<FanningBounds>& bounds,
                                                 const FanningRequest& request) {
  std::vector<FanningSample> out;
  if (bounds.empty() || !std::isfinite(request.start_value) || !std::isfinite(request.end_value))
    return out;
  const std::uint64_t n = bounds.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    const FanningBounds& b = bounds[i];
    // Skipping does not renumber: with three targets and no support on the middle one, Linear
    // gives indexes 0 and 2 with weights 0 and 1.
    if (!supports(b, request.parameter)) continue;
    const double w = weight_of(i, n, request.mode);
    const double v = request.start_value + (request.end_value - request.start_value) * w;
    const Fitted f = fit(request.parameter, v, target_of(b));
    out.push_back({static_cast<std::uint32_t>(i), w, f.physical, f.normalized, f.clamped});
  }
  return out;
}

std::vector<double> fanning_compute_flat(std::uint32_t mode, std::uint32_t parameter,
                                         double start_value, double end_value,
                                         const std::vector<double>& bounds) {
  std::vector<double> out;
  // The code checks come before the enum casts and also keep the kSupportBit lookup in range.
  if (bounds.empty() || !std::isfinite(start_value) || !std::isfinite(end_value) || mode > 3 ||
      parameter > 5 || bounds.size() % kFlatTarget != 0)
    return out;
  const auto fmode = static_cast<FanningMode>(mode);
  const auto fparam = static_cast<FanningParameter>(parameter);
  const std::uint64_t n = bounds.size() / kFlatTarget;
  const auto limit = [](double v) -> std::optional<double> {
    if (std::isfinite(v)) return v;
    return std::nullopt;
  };
  for (std::uint64_t i = 0; i < n; ++i) {
    // Ten bounds followed by the support mask at position 10.
    const double* r = bounds.data() + i * kFlatTarget;
    if ((mask_bits(r[10]) & kSupportBit[parameter]) == 0) continue;
    const Target t{finite_or(r[0], 2700.0),
                   finite_or(r[1], 6500.0),
                   finite_or(r[2], -270.0),
                   finite_or(r[3], 270.0),
                   limit(r[4]),
                   limit(r[5]),
                   finite_or(r[6], -135.0),
                   finite_or(r[7], 135.0),
                   limit(r[8]),
                   limit(r[9])};
    const double w = weight_of(i, n, fmode);
    const double v = start_value + (end_value - start_value) * w;
    const Fitted f = fit(fparam, v, t);
    out.insert(out.end(), {static_cast<double>(static_cast<std::uint32_t>(i)), w, f.physical,
                           f.normalized, f.clamped ? 1.0 : 0.0});
  }
  return out;
}

double fanning_weight(std::uint32_t index, std::uint32_t count, FanningMode mode) noexcept {
  return weight_of(index, count, mode);
}

std::vector<double> fanning_hsv_to_rgb(double hue, double saturation, double value) {
  const double s = std::isfinite(saturation) ? clamp(saturation, 0.0, 1.0) : 0.0;
  const double v = std::isfinite(value) ? clamp(value, 0.0, 1.0) : 0.0;
  double h = 0.0;
  // A non-finite hue reads as 0 degrees; others wrap as in fit_hue.
  if (std::isfinite(hue)) {
    h = std::fmod(hue, 360.0);
    if (h < 0.0) h += 360.0;
    if (h == 0.0) h = 0.0;
  }
  const color::ColorRgb rgb = color::color_hsv_degrees_sector(h, s, v);
  return {rgb.r, rgb.g, rgb.b};
}

std::vector<double> fanning_rgb_to_hsv(double r, double g, double b) {
  const auto unit = [](double v) { return std::isfinite(v) ? clamp(v, 0.0, 1.0) : 0.0; };
  r = unit(r);
  g = unit(g);
  b = unit(b);
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double d = max - min;
  double hue = 0.0;
  // Greys have no hue and keep 0, which also avoids dividing by a vanishing difference.
  if (d > 1e-9) {
    if (max == r)
      hue = std::fmod((g - b) / d, 6.0) * 60.0;
    else if (max == g)
      hue = ((b - r) / d + 2.0) * 60.0;
    else
      hue = ((r - g) / d + 4.0) * 60.0;
    // Reds leaning to blue come out negative: 1, 0, 0.5 gives -30, which becomes 330.
    if (hue < 0.0) hue += 360.0;
  }
  const double saturation = max > 1e-9 ? d / max : 0.0;
  return {hue, saturation, max};
}

}  // namespace vntcore::fanning
