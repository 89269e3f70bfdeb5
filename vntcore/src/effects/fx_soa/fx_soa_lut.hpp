// Look-up tables of the struct-of-arrays effect engine and the samplers built
// on them: periodic waves, gamma, cube root and colour temperature are read
// from tables with linear interpolation instead of being computed per value.
// The tables are filled once per process and shared read-only afterwards.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <cstddef>
#include <cstdint>

#include "color/color.hpp"
#include "fx_math/random.hpp"

namespace vntcore::fx_soa {

inline constexpr std::size_t kLutSteps = 2048;
inline constexpr std::size_t kLutEntries = kLutSteps + 1;
inline constexpr std::size_t kKelvinEntries = 257;

// Wave table indexes.
enum : std::uint8_t {
  kWaveRaisedCosine = 0,
  kWaveCosine = 1,
  kWaveTriangle = 2,
  kWaveRampUp = 3,
  kWaveRampDown = 4,
  kWaveSquare = 5,
  kWaveFlashDecay = 6,
  kWaveBell = 7,
};

// The table block, in this order, 94,264 bytes.
struct FxSoaTables {
  std::uint8_t perm[512];        // P[k & 255]
  std::uint8_t grad_index[512];  // P[k & 255] mod 12
  float wave[8][kLutEntries];
  float gamma_decode[kLutEntries];  // t^2.2
  float gamma_encode[kLutEntries];  // t^(1/2.2)
  float cube_root[kLutEntries];
  float kelvin[kKelvinEntries][3];  // RGB of 1500 + 8500 i / 256 kelvin
};
static_assert(sizeof(FxSoaTables) == 94264, "the table block is 94,264 bytes");

struct FxSoaRgb {
  float r, g, b;
};
struct FxSoaLab {
  float l, a, b;
};

// The Oklab matrices of color/ in f32. The effect engine mixes in f32 with
// table-driven gamma and cube root, for speed on every fixture of every tick;
// the f32 of each coefficient is that of its ten-digit decimal.
template <std::size_t R>
constexpr std::array<std::array<float, 3>, 3> fx_soa_matrix_f32(const double (&m)[R][3]) {
  std::array<std::array<float, 3>, 3> out{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) out[i][j] = static_cast<float>(m[i][j]);
  return out;
}
inline constexpr auto kFxSoaRgbToLms = fx_soa_matrix_f32(color::kOklabRgbToLms);
inline constexpr auto kFxSoaLmsToLab = fx_soa_matrix_f32(color::kOklabLmsToLab);
inline constexpr auto kFxSoaLabToLms = fx_soa_matrix_f32(color::kOklabLabToLms);
inline constexpr auto kFxSoaLmsToRgb = fx_soa_matrix_f32(color::kOklabLmsToRgb);

// The SplitMix64 increment and output function of the effect maths.
inline constexpr std::uint64_t kSplitMixGamma = fx_math::kGoldenIncrement;
using fx_math::fx_splitmix64_mix;

// Fills `t` (the whole block). Called through the one-time initialiser.
void fx_soa_tables_build(FxSoaTables& t) noexcept;

// The process-wide tables, filled on first use (concurrent first callers
// wait until the fill is done).
const FxSoaTables& fx_soa_tables() noexcept;

// Reads a 2,049-entry table at a in [0, 1) (the caller wraps or clamps).
inline float lut_at(const float* table, float a) noexcept {
  const float x = a * static_cast<float>(kLutSteps);
  std::size_t i = x > 0.0f ? static_cast<std::size_t>(x) : 0;
  if (i > kLutSteps - 1) i = kLutSteps - 1;
  const float lo = table[i];
  return lo + (table[i + 1] - lo) * (x - static_cast<float>(i));
}

// Reads a table with a clamped to [0, 1]: not finite or not above 0 reads
// entry 0, at or above 1 the last entry.
float lut_clamped(const float* table, float a) noexcept;

// Samplers on the process-wide tables.
float fx_soa_wave(std::uint8_t shape, float phase, float duty, std::uint64_t seed) noexcept;
float fx_soa_simplex2(float x, float y) noexcept;
FxSoaLab fx_soa_srgb_to_oklab(float r, float g, float b) noexcept;
FxSoaRgb fx_soa_oklab_mix(FxSoaRgb a, FxSoaRgb b, float amount) noexcept;
// Colour of a temperature: kelvin clamped to [1500, 10000], 3200 when not finite.
FxSoaRgb fx_soa_kelvin_rgb(float kelvin) noexcept;

// The same samplers on tables already in hand (the tick's hot loop).
float soa_simplex2(const FxSoaTables& t, float x, float y) noexcept;
FxSoaLab soa_srgb_to_oklab(const FxSoaTables& t, float r, float g, float b) noexcept;
FxSoaRgb soa_oklab_mix(const FxSoaTables& t, FxSoaRgb a, FxSoaRgb b, float amount) noexcept;
// The mix of two colours already converted to Oklab (same result as
// soa_oklab_mix of their sRGB forms).
FxSoaRgb soa_oklab_mix_lab(const FxSoaTables& t, FxSoaLab la, FxSoaLab lb, float amount) noexcept;
// Cube root through the table refined by one Newton step.
float soa_cbrt(const FxSoaTables& t, float v) noexcept;

namespace detail {

inline float clampf(float v, float lo, float hi) noexcept {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// Floor of a float as a 32-bit integer, saturating; not a number gives 0.
inline std::int32_t floor_i32(float v) noexcept {
  const float f = std::floor(v);
  if (!(f == f)) return 0;
  if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (f < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(f);
}

}  // namespace detail

// The wave sampler and the temperature colour, inline for the tick's loops.
inline float soa_wave(const FxSoaTables& t, std::uint8_t shape, float phase, float duty,
                      std::uint64_t seed) noexcept {
  float d = std::isfinite(duty) ? detail::clampf(duty, 0.01f, 0.99f) : 0.5f;
  float p = 0.0f;
  if (std::isfinite(phase)) {
    p = phase - std::floor(phase);
    if (p >= 1.0f) p = 0.0f;
  }
  switch (shape) {
    case 1: return lut_at(t.wave[kWaveCosine], p);
    case 2: return lut_at(t.wave[kWaveTriangle], p);
    case 3: return lut_at(t.wave[kWaveRampUp], p);
    case 4: return lut_at(t.wave[kWaveRampDown], p);
    case 5: return p < 0.5f ? 1.0f : 0.0f;
    case 6: return lut_at(t.wave[kWaveFlashDecay], p);
    case 7: return lut_at(t.wave[kWaveBell], p);
    case 8: return p < d ? 1.0f : 0.0f;
    case 9: {
      // Smooth random: one-dimensional gradient noise along four lattice
      // cells per cycle, started at an offset fixed by the seed.
      std::uint64_t z = seed + kSplitMixGamma;
      z = (z ^ (z >> 30)) * fx_math::kMixMultiplier1;
      z = (z ^ (z >> 27)) * fx_math::kMixMultiplier2;
      const float o = static_cast<float>(z >> 40) * (1.0f / 16777216.0f) * 64.0f;
      const float e = 4.0f * phase + o;
      if (!std::isfinite(e)) return 0.5f;
      const std::int32_t i = detail::floor_i32(e);
      const float f = e - static_cast<float>(i);
      float sum = 0.0f;
      for (int k = 0; k < 2; ++k) {
        const std::uint32_t point = static_cast<std::uint32_t>(i) + static_cast<std::uint32_t>(k);
        const float r = k == 0 ? f : f - 1.0f;
        const std::uint8_t q = t.perm[point & 255];
        float g = static_cast<float>((q & 7) + 1);
        if (q & 8) g = -g;
        const float h = 1.0f - r * r;
        const float h2 = h * h;
        sum += h2 * h2 * g * r;
      }
      return detail::clampf(detail::clampf(sum * 0.395f, -1.0f, 1.0f) * 0.5f + 0.5f, 0.0f, 1.0f);
    }
    default: return lut_at(t.wave[kWaveRaisedCosine], p);
  }
}

inline FxSoaRgb soa_kelvin_rgb(const FxSoaTables& t, float kelvin) noexcept {
  const float diff =
      std::isfinite(kelvin) ? detail::clampf(kelvin, 1500.0f, 10000.0f) - 1500.0f : 1700.0f;
  const float pos = diff / 8500.0f * 256.0f;
  std::size_t i = pos > 0.0f ? static_cast<std::size_t>(pos) : 0;
  if (i > kKelvinEntries - 2) i = kKelvinEntries - 2;
  const float f = pos - static_cast<float>(i);
  const float* lo = t.kelvin[i];
  const float* hi = t.kelvin[i + 1];
  return FxSoaRgb{lo[0] + (hi[0] - lo[0]) * f, lo[1] + (hi[1] - lo[1]) * f,
                  lo[2] + (hi[2] - lo[2]) * f};
}

}  // namespace vntcore::fx_soa
