// Tungsten filament inertia: the lag of a halogen or tungsten filament behind
// its dimmer (fast heating, slow cooling) and the colour temperature of the
// glowing filament, advanced one time step for a batch of fixtures. The
// engine keeps no state: each fixture's state is its previous output level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vntcore::tungsten_inertia {

// Per-fixture settings in the interface's vocabulary (taken by no operation).
struct TungstenInertiaConfig {
  bool enabled;
  double thermal_mass_ms;
  bool warm_shift_enabled;
  double base_kelvin;
  double glow_kelvin;
};

// Thermal-mass presets; the host chooses their milliseconds.
enum class TungstenInertiaPreset : std::uint32_t { Off, Fast250W, Classic1kW, Heavy5kW };

inline constexpr double BLACKOUT_SNAP_EPSILON = 5e-4;

inline constexpr std::uint8_t kFlagEnabled = 1;
inline constexpr std::uint8_t kFlagWarmShift = 2;

struct TungstenStep {
  double level;
  double kelvin;  // NaN when no colour temperature is produced
};

// One fixture's step.
TungstenStep tungsten_inertia_step(double state, double target, std::uint8_t flags,
                                   double thermal_mass_ms, double base_kelvin, double glow_kelvin,
                                   double dt_seconds);

// N = the shortest list; N levels, then N colour temperatures.
std::vector<double> tungsten_inertia_batch(std::span<const double> states,
                                           std::span<const double> targets,
                                           std::span<const std::uint8_t> flags,
                                           std::span<const double> thermal_mass_ms,
                                           std::span<const double> base_kelvin,
                                           std::span<const double> glow_kelvin, double dt_seconds);

std::vector<double> tungsten_inertia_step_batch(std::vector<double> states,
                                                std::vector<double> targets,
                                                std::span<const std::uint8_t> flags,
                                                std::vector<double> thermal_mass_ms,
                                                std::vector<double> base_kelvin,
                                                std::vector<double> glow_kelvin, double dt_seconds);

}  // namespace vntcore::tungsten_inertia
