/*
 * Moves each filament's level towards its target by an exponential approach and derives a colour
 * temperature from the level reached. A step cleans its inputs, picks a time constant by
 * direction, snaps the result when it is close enough and passes the final level to the
 * temperature curve. The batch form runs the same step per fixture and stores levels and
 * temperatures in two halves of one list. Nothing is kept between calls, so the caller must feed
 * each returned level back as the next state.
 */
#include "tungsten_inertia/tungsten_inertia.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vntcore::tungsten_inertia {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// An exponential approach gets ever closer to its goal without a definite end; within this
// distance the level becomes the goal itself.
constexpr double kSnapTolerance = 1e-6;
constexpr double kRisingFactor = 0.28;
constexpr double kRisingFloorSeconds = 0.015;
constexpr double kFallingFactor = 0.35;
constexpr double kMinTimeConstantSeconds = 0.04;
constexpr double kColourExponent = 0.38;
constexpr double kDefaultMassMs = 320.0;
constexpr double kDefaultBaseKelvin = 3200.0;
constexpr double kDefaultGlowKelvin = 1850.0;
constexpr double kMinMassMs = 40.0;
constexpr double kMaxMassMs = 1500.0;
constexpr double kMinBaseKelvin = 2200.0;
constexpr double kMaxBaseKelvin = 6500.0;
constexpr double kMinGlowKelvin = 1500.0;

// Any non-finite value becomes 0, so +infinity means dark here, not full.
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// The level is raised to a power below 1, so the colour warms slowly at first as the lamp dims:
// level 0.5 between 1850 and 3200 K still gives about 2887 K.
double filament_kelvin(std::uint8_t flags, double level, double base_kelvin, double glow_kelvin) {
  // A level exactly at the epsilon counts as dark and has no temperature.
  if ((flags & kFlagWarmShift) == 0 || !std::isfinite(level) || !(level > BLACKOUT_SNAP_EPSILON))
    return kNaN;
  const double base = std::isfinite(base_kelvin)
                          ? std::clamp(base_kelvin, kMinBaseKelvin, kMaxBaseKelvin)
                          : kDefaultBaseKelvin;
  // Base must be settled first because it is the upper bound here. Its minimum of 2200 lies above
  // the glow minimum of 1500, which keeps the clamp's bounds in order.
  const double glow = std::isfinite(glow_kelvin) ? std::clamp(glow_kelvin, kMinGlowKelvin, base)
                                                 : std::min(kDefaultGlowKelvin, base);
  return glow + (base - glow) * std::pow(level, kColourExponent);
}

}  // namespace

TungstenStep tungsten_inertia_step(double state, double target, std::uint8_t flags,
                                   double thermal_mass_ms, double base_kelvin, double glow_kelvin,
                                   double dt_seconds) {
  const double dt = (std::isfinite(dt_seconds) && dt_seconds > 0.0) ? dt_seconds : 0.0;
  const double goal = unit(target);
  // Tested before the time step, so a disabled fixture jumps to its target even when no time has
  // passed.
  if ((flags & kFlagEnabled) == 0) return {goal, kNaN};
  // A zero, negative or non-finite time step holds the cleaned state and ignores the target.
  if (dt == 0.0) {
    const double level = unit(state);
    return {level, filament_kelvin(flags, level, base_kelvin, glow_kelvin)};
  }
  const double from = unit(state);
  const double mass = std::isfinite(thermal_mass_ms)
                          ? std::clamp(thermal_mass_ms, kMinMassMs, kMaxMassMs)
                          : kDefaultMassMs;
  double tau = std::max(mass / 1000.0, kMinTimeConstantSeconds);
  if (goal >= from) {
    // Heating at the default mass: 0.28 x 0.32 s = 0.0896 s.
    tau = std::max(kRisingFactor * tau, kRisingFloorSeconds);
  } else {
    // Cooling slows as the filament dims: 0.32 s stays 0.32 s from full, but is 0.32 x 1.175 =
    // 0.376 s from half. It is worked out from each step's starting level, so the step length
    // influences the cooling curve.
    tau = tau * (1.0 + kFallingFactor * (1.0 - from));
  }
  double d = from + (goal - from) * (1.0 - std::exp(-dt / tau));
  // The wider snap applies on the way to black, so a fade ends at exactly 0 instead of trailing
  // off.
  if (goal <= 0.0 && d < BLACKOUT_SNAP_EPSILON) {
    d = 0.0;
  } else if (std::fabs(goal - d) < kSnapTolerance) {
    d = goal;
  }
  const double level = std::clamp(d, 0.0, 1.0);
  return {level, filament_kelvin(flags, level, base_kelvin, glow_kelvin)};
}

std::vector<double> tungsten_inertia_batch(std::span<const double> states,
                                           std::span<const double> targets,
                                           std::span<const std::uint8_t> flags,
                                           std::span<const double> thermal_mass_ms,
                                           std::span<const double> base_kelvin,
                                           std::span<const double> glow_kelvin, double dt_seconds) {
  // The shortest list sets the count, which keeps every index below in range.
  const std::size_t n = std::min({states.size(), targets.size(), flags.size(),
                                  thermal_mass_ms.size(), base_kelvin.size(), glow_kelvin.size()});
  std::vector<double> out(2 * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const TungstenStep s =
        tungsten_inertia_step(states[i], targets[i], flags[i], thermal_mass_ms[i], base_kelvin[i],
                              glow_kelvin[i], dt_seconds);
    out[i] = s.level;
    // Temperatures start at n, not at the length of the longest input; a reader finds n as half
    // the output size.
    out[n + i] = s.kelvin;
  }
  return out;
}

std::vector<double> tungsten_inertia_step_batch(
    std::vector<double> states, std::vector<double> targets, std::span<const std::uint8_t> flags,
    std::vector<double> thermal_mass_ms, std::vector<double> base_kelvin,
    std::vector<double> glow_kelvin, double dt_seconds) {
  return tungsten_inertia_batch(states, targets, flags, thermal_mass_ms, base_kelvin, glow_kelvin,
                                dt_seconds);
}

}  // namespace vntcore::tungsten_inertia
