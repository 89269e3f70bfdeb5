/*
 * Sums three octaves of one-dimensional gradient noise, each with its own key derived from the
 * seed. An octave finds the cell of x, hashes the two lattice points around it into slopes and
 * blends their ramps. The weights add up to 1, which keeps the sum within the range of one octave.
 */
#include "fx_math/noise.hpp"

#include <cmath>

#include "fx_math/numeric.hpp"
#include "fx_math/random.hpp"

namespace vntcore::fx_math {
namespace {

constexpr std::uint64_t kCellStep = 0xD1B54A32D192ED03ULL;
constexpr double kUnitScale = 1.0 / 9007199254740992.0;  // 2^-53

// Gradient at a lattice point: SplitMix64 output of (h ^ key) mapped to [-1, 1).
double gradient(std::uint64_t h, std::uint64_t key) noexcept {
  const std::uint64_t z = fx_splitmix64_mix((h ^ key) + kGoldenIncrement);
  return static_cast<double>(z >> 11) * kUnitScale * 2.0 - 1.0;
}

double octave(double x, std::uint64_t key) noexcept {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  x = fx_clamp(x, -kLimit, kLimit);
  const double c = std::floor(x);
  const double f = x - c;
  const std::uint64_t cell = static_cast<std::uint64_t>(fx_saturating_i64(c)) * kCellStep;
  const double g0 = gradient(cell, key);
  // Wrapping multiplication makes this the hash of cell c + 1, so neighbouring cells share a
  // gradient and the curve joins without a jump.
  const double g1 = gradient(cell + kCellStep, key);
  const double s = f * f * f * (f * (6.0 * f - 15.0) + 10.0);
  const double value = g0 * f + (g1 * (f - 1.0) - g0 * f) * s;
  // Opposite slopes of 1 and -1 meet at 0.5 in mid-cell, hence the doubling.
  return fx_clamp(2.0 * value, -1.0, 1.0);
}

}  // namespace

double fx_noise_layered(double x, std::uint64_t seed) noexcept {
  if (!std::isfinite(x)) return 0.0;
  const double o1 = octave(x, seed ^ 0xA0761D6478BD642FULL);
  const double x2 = 1.618033988749895 * x;
  const double o2 = std::isfinite(x2) ? octave(x2, seed ^ 0xE7037ED1A0B428DBULL) : 0.0;
  const double x3 = 2.718281828459045 * x;
  const double o3 = std::isfinite(x3) ? octave(x3, seed ^ 0x8EBC6AF09C88C6E3ULL) : 0.0;
  return fx_clamp(0.58 * o1 + 0.28 * o2 + 0.14 * o3, -1.0, 1.0);
}

}  // namespace vntcore::fx_math
