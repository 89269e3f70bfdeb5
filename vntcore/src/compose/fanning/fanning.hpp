// Static fanning: one parameter spread across an ordered selection of
// targets, from a start value on the first to an end value on the last, by a
// geometric weight; each value fitted to the target's physical bounds and
// given both as a physical and as a normalised value. Plus the HSV/RGB
// conversions the host uses with hue fans.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vntcore::fanning {

enum class FanningMode : std::uint32_t { Linear, SymmetricCenterOut, SymmetricEdgesIn, Alternate };

enum class FanningParameter : std::uint32_t { Intensity, Cct, Hue, Saturation, Pan, Tilt };

// Physical bounds and capabilities of one target. Non-finite bounds read as
// 2700..6500 K, -270..270 degrees pan and -135..135 degrees tilt.
struct FanningBounds {
  double cct_min_kelvin = 2700.0;
  double cct_max_kelvin = 6500.0;
  double pan_min_degrees = -270.0;
  double pan_max_degrees = 270.0;
  std::optional<double> pan_limit_min_unit;
  std::optional<double> pan_limit_max_unit;
  double tilt_min_degrees = -135.0;
  double tilt_max_degrees = 135.0;
  std::optional<double> tilt_limit_min_unit;
  std::optional<double> tilt_limit_max_unit;
  bool supports_intensity = false;
  bool supports_cct = false;
  bool supports_color = false;  // hue and saturation
  bool supports_pan = false;
  bool supports_tilt = false;
};

struct FanningRequest {
  FanningParameter parameter = FanningParameter::Intensity;
  FanningMode mode = FanningMode::Linear;
  double start_value = 0.0;
  double end_value = 0.0;
};

struct FanningSample {
  std::uint32_t index = 0;        // the target's place in the input list
  double weight = 0.0;            // geometric weight in [0, 1]
  double physical_value = 0.0;    // percent, kelvin or degrees
  double normalized_value = 0.0;  // 0..1 (hue: degrees / 360)
  bool clamped = false;           // limited by the bounds or the unit limits
};

// One sample per target that supports the parameter, in input order; empty
// when there are no targets or the start or end value is not finite.
std::vector<FanningSample> fanning_compute_batch(const std::vector<FanningBounds>& bounds,
                                                 const FanningRequest& request);

// The same over flat numbers: 11 per target (cct min, cct max, pan min, pan
// max, pan limit min, pan limit max, tilt min, tilt max, tilt limit min, tilt
// limit max, support mask) in, 5 per sample (index, weight, physical,
// normalised, clamped as 1 or 0) out. Empty for a mode code above 3, a
// parameter code above 5, or a length that is not a multiple of 11.
std::vector<double> fanning_compute_flat(std::uint32_t mode, std::uint32_t parameter,
                                         double start_value, double end_value,
                                         const std::vector<double>& bounds);

// Weight of target index among count targets, in [0, 1].
double fanning_weight(std::uint32_t index, std::uint32_t count, FanningMode mode) noexcept;

// [r, g, b] of a hue in degrees, a saturation and a value (each clamped to [0, 1]).
std::vector<double> fanning_hsv_to_rgb(double hue, double saturation, double value);

// [hue in degrees, saturation, value] of r, g, b (each clamped to [0, 1]).
std::vector<double> fanning_rgb_to_hsv(double r, double g, double b);

}  // namespace vntcore::fanning
