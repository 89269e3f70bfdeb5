// The fader wave: moves one target parameter of each fixture around its base
// level by a wave of a chosen type (duty sine, soft pulses, strobe, smoothed
// random walk, storm flashes, fire flicker, copcar, chase of heads, and two
// random-drop gates), with humanisation, mixing and an output range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "fx_math/curves.hpp"

namespace vntcore::fx_math {

enum class FxFaderWaveType : std::uint8_t {
  Sine,     // "sine"
  Pulse,    // "pulse"
  Strobe,   // "strobe"
  Random,   // "random"
  Storm,    // "storm"
  Fire,     // "fire"
  Copcar,   // "copcar"
  Chase,    // "chase"
  Flash,    // "flash"
  Sparkle,  // "sparkle"
};

// Seed of the fader wave's humanisation; the fire's two noise curves use it
// plus kFaderFireNoiseSeed1 and plus kFaderFireNoiseSeed2.
inline constexpr std::uint64_t kFaderHumanizeSeed = 0x566E744658000001ULL;
inline constexpr std::uint64_t kFaderFireNoiseSeed1 = 0x4ADEF0FFULL;
inline constexpr std::uint64_t kFaderFireNoiseSeed2 = 0x4ADEF102ULL;

// Compiled fader-wave settings. The wave fields come first, in record order;
// the target fields at the end are carried for the program that applies the
// wave and are not read by the kernels here. The initial values make a plain
// sine over the whole range.
struct FxFaderPlan {
  FxCurveHandles handles;     // handles of the "custom" curve
  double speed = 1.0;         // cycles per unit of time
  double mix = 1.0;           // weight of the wave against the base level
  double phase_offset = 0.0;  // cycles
  double pulse_gap = 0.0;     // time added after each pulse
  double crackle_divisions = 0.0;
  double crackle_density = 0.0;
  double crackle_size_low = 0.0;
  double crackle_size_high = 0.0;
  double copcar_repeats = 0.0;
  double copcar_duty = 0.0;
  double chase_count = 0.0;
  double chase_width = 0.0;
  double chase_tail = 0.0;
  double chase_head = 0.0;
  double chase_gap = 0.0;
  double flash_rate = 0.0;
  double flash_duty = 0.0;
  double flash_dropout = 0.0;
  double range_low = 0.0;
  double range_high = 1.0;
  double level_offset = 0.0;  // added to the wave before mixing
  double duty = 0.5;          // duty of the sine and of the pulse
  double crackle_low = 0.0;
  double crackle_high = 0.0;
  double copcar_dropout = 0.0;
  double chase_extra = 0.0;
  double storm_density = 0.0;
  double storm_level = 0.0;
  double storm_level_range = 0.0;
  double gate_rate = 0.0;
  double gate_duty = 0.0;
  double gate_dropout = 0.0;
  double random_hold = 0.0;
  double random_linearity = 0.0;
  double humanize_phase = 0.0;  // also the fire's flicker amounts
  double humanize_level = 0.0;
  double softness = 0.0;  // edge softness
  bool soft_edges = false;
  bool invert = false;
  std::uint8_t chase_shift = 0;  // chase count times 2^(low six bits)
  std::uint8_t sine_type = 0;    // wave type of fx_waveform_duty for "sine"
  FxFaderWaveType wave_type = FxFaderWaveType::Sine;
  FxFaderWaveCurve curve = FxFaderWaveCurve::Sharp;

  std::uint32_t target_parameter = 0;     // parameter the wave drives
  std::uint8_t normalize = 0;             // whether bounds of normalize_parameter rescale
  std::uint32_t normalize_parameter = 0;  // parameter whose bounds normalise
};

// The ten type words, case-sensitive; any other word gives nothing.
std::optional<FxFaderWaveType> fx_fader_wave_type_from_name(std::string_view word) noexcept;

// The wave at a time applied to a normalised base level, in [0, 1].
double fx_fader_wave_eval(const FxFaderPlan& plan, double base, double time, bool humanize_present,
                          double humanize_time) noexcept;

// The crackle level of the plan at a phase, eased toward the next division
// with soft edges.
double fx_fader_sparkle(const FxFaderPlan& plan, double phase) noexcept;

}  // namespace vntcore::fx_math
