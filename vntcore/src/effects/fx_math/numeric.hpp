// Small numeric helpers shared by the effect maths kernels and their callers:
// phase wrapping, clamps with defaults, the sine hash and saturating
// float-to-integer conversions. Clamps take the lower bound first, so a NaN
// reaching a clamp without a default reads as the lower bound.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vntcore::fx_math {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

// v clamped to [lo, hi]: max with lo first (a NaN reads lo), then min with hi.
inline double fx_clamp(double v, double lo, double hi) noexcept {
  return std::fmin(std::fmax(v, lo), hi);
}

// d when v is not finite, else v clamped to [lo, hi].
inline double fx_clamp(double v, double lo, double hi, double d) noexcept {
  return std::isfinite(v) ? fx_clamp(v, lo, hi) : d;
}

// d when v is not finite, else v clamped to [0, 1].
inline double fx_unit(double v, double d) noexcept { return fx_clamp(v, 0.0, 1.0, d); }

// 0 for a non-finite or negative v, 1 above 1, else v.
inline double fx_out01(double v) noexcept {
  if (!std::isfinite(v) || v < 0.0) return 0.0;
  return v > 1.0 ? 1.0 : v;
}

// p - floor(p), 0 when p is not finite.
inline double fx_wrap(double p) noexcept { return std::isfinite(p) ? p - std::floor(p) : 0.0; }

// Smoothstep of an already unit-range value: (3 - 2u) u^2.
inline double fx_smooth(double u) noexcept { return (3.0 - 2.0 * u) * u * u; }

// Truncation toward zero with NaN read as 0 and saturation at the signed
// 64-bit limits.
inline std::int64_t fx_saturating_i64(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Truncation with negative values and NaN read as 0 and saturation at the
// largest 64-bit value.
inline std::uint64_t fx_saturating_u64(double v) noexcept {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Wrapping signed 64-bit arithmetic (two's complement, no overflow traps).
inline std::int64_t fx_wrap_add(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t fx_wrap_mul(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// a + b saturating at the signed 64-bit limits.
inline std::int64_t fx_saturating_add(std::int64_t a, std::int64_t b) noexcept {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b)
    return std::numeric_limits<std::int64_t>::max();
  if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b)
    return std::numeric_limits<std::int64_t>::min();
  return a + b;
}

// Sine hash of an integer key: the fractional part of
// sin(k * 12.9898) * 43758.5453, with a negative fraction lifted by 1.
inline double fx_sine_hash(std::int64_t k) noexcept {
  const double y = std::sin(static_cast<double>(k) * 12.9898) * 43758.5453;
  double f = y - std::trunc(y);
  if (f < 0.0) f += 1.0;
  return f;
}

}  // namespace vntcore::fx_math
