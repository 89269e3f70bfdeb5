// Waveform and chase kernels: periodic waves of a phase, duty pulses, step
// quantisers, chase toggles, strobe gates, movement figures, blends and
// clamps. Pure functions of numbers: no state, no allocation, no failure.
// Non-finite inputs take fixed defaults; phases wrap into one cycle.
// Type arguments outside a kernel's range read as type 0.
#pragma once

#include <cstdint>

namespace vntcore::fx_math {

struct FxOrbitPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;  // NaN when the figure computes no z
};

struct FxRepeatToggle {
  bool on = false;
  bool matches = false;  // the step's parity matches the member's side
};

struct FxChaseStep {
  bool on = false;
  bool lit = false;
};

struct FxDividedCycle {
  double size = 0.0;
  double level = 0.0;
};

struct FxWavePoint {
  double x = 0.0;
  double y = 0.0;
};

struct FxRgb {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};

struct FxRatePosition {
  double position = 0.0;
  double rate = 0.0;
};

// Duty-shaped waves of types 0..4 (sine, ramp, power, inverse power, square) in [0, 1].
double fx_waveform_duty(double phase, std::int64_t type, double duty) noexcept;

// Waves of types 0..6 (sine, cosine, saw up, saw down, triangle, square,
// stepped hash noise) of an unwrapped phase, nominally in [-1, 1].
double fx_wave_cos_family(std::int64_t type, double phase) noexcept;

// A wave of fx_wave_cos_family around a centre, in [0, 1].
double fx_hue_rotation(double time, double rate, double offset_degrees, double depth, double centre,
                       std::int64_t type) noexcept;

// A pulse over each half cycle with a duty and curved edges, in [0, 1].
double fx_pulse_duty(double phase, double duty, double curvature) noexcept;

// Type 1 circular profile, type 2 mirror about the centre, other types the level.
double fx_shape_profile(std::int64_t type, double position, double level, double centre) noexcept;

double fx_clamp_to_half_width(double value, double width, bool limit) noexcept;

bool fx_near_edge(double position, double width) noexcept;

// Movement figures 0..4: circle, figure eight, line, sweep, orbit (with z).
FxOrbitPoint fx_orbit_position(std::int64_t figure, double time, double rate, double offset_degrees,
                               double x_amplitude, double y_amplitude, double x_centre,
                               double y_centre, double z_amplitude, double z_centre,
                               bool keep_inside) noexcept;

// A movement figure spread over a row of members, optionally bounced by a
// duty pulse and mirrored on odd members.
FxOrbitPoint fx_orbit_spread(std::int64_t figure, std::int64_t index, std::int64_t count,
                             double time, double rate, double spread_degrees, double x_amplitude,
                             double y_amplitude, double x_centre, double y_centre,
                             double z_amplitude, double z_centre, bool keep_inside, bool mirror_odd,
                             double bounce_duty, double bounce_curvature) noexcept;

// a blended toward b by the part of level beyond a threshold.
double fx_threshold_mix(double a, double b, double level, bool enabled, double threshold,
                        double linearity) noexcept;

// A phase held at each of `steps` step starts for the hold fraction, then
// moved on to the next one.
double fx_quantize_steps(double phase, double hold, std::int64_t steps) noexcept;

FxRepeatToggle fx_repeat_toggle(std::int64_t index, std::int64_t count, double phase,
                                double repeats, bool split) noexcept;

FxChaseStep fx_duty_chase_step(std::int64_t index, std::int64_t count, double phase, double repeats,
                               bool split, double duty, double dropout) noexcept;

bool fx_strobe_gate(std::int64_t index, double phase, double rate, double duty,
                    double dropout) noexcept;

// A cycle cut into 24..48 divisions with a hashed level and size per division.
FxDividedCycle fx_divided_cycle(std::int64_t index, double phase, double division, double density,
                                double low, double high, double size_low,
                                double size_high) noexcept;

// Unit waves of types 0..4 (raised cosine, triangle, square, saw) in [0, 1].
double fx_wave_unit(std::int64_t type, double phase) noexcept;

// Two-component sine figures of shapes 0..4.
FxWavePoint fx_wave_sin_family(std::int64_t shape, double phase, double y) noexcept;

// Six-sector HSV to RGB with the hue in turns; saturation and value unclamped.
FxRgb fx_hsv_sector(double hue, double saturation, double value) noexcept;

double fx_smooth_switch(bool from, bool to, double progress, double amount) noexcept;

double fx_flash_decay(double t, double amount) noexcept;

FxRatePosition fx_rate_clamp(double position, double rate) noexcept;

double fx_stagger_ramps(double position, double level, double rate) noexcept;

}  // namespace vntcore::fx_math
