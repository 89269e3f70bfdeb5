// Single-precision helpers shared by the optics calculators.
#pragma once

#include <cmath>

namespace vntcore::capture_optics {

inline constexpr float kPi = 3.14159265358979323846f;

// x clamped to lo..hi, or `fallback` when x is not finite.
inline float clamp_or(float x, float lo, float hi, float fallback) noexcept {
  if (!std::isfinite(x)) return fallback;
  return x < lo ? lo : (x > hi ? hi : x);
}

// x clamped to lo..hi; x is finite.
inline float clampf(float x, float lo, float hi) noexcept {
  return x < lo ? lo : (x > hi ? hi : x);
}

// x, or `fallback` when x is not finite.
inline float finite_or(float x, float fallback) noexcept { return std::isfinite(x) ? x : fallback; }

// The larger of a and b; `nan_answer` when the comparison has no answer.
inline float max_or(float a, float b, float nan_answer) noexcept {
  if (std::isnan(a) || std::isnan(b)) return nan_answer;
  return a < b ? b : a;
}

inline float smoothstep_unit(float x) noexcept { return x * x * (3.0f - 2.0f * x); }

inline float deg_to_rad(float deg) noexcept { return deg * kPi / 180.0f; }

}  // namespace vntcore::capture_optics
