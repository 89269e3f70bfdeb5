// Batched kernels of the tick, each compiled for several instruction sets,
// those of the vector level in use running. Every level runs
// the same operations in the same order per value, so all give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fx_soa/fx_soa_lut.hpp"
#include "platform/vector_level.hpp"

namespace vntcore::fx_soa {

// Whether the kernels have a version of their own for `level` that this
// processor runs (the others run the nearest lower level's).
bool fx_soa_has_level(platform::VectorLevel level) noexcept;

// soa_simplex2 of (x[i], y[i]) into out[i] for i < n, on the level in use.
void fx_soa_simplex2_n(const FxSoaTables& t, const float* x, const float* y, float* out,
                       std::size_t n) noexcept;

// soa_oklab_mix_lab(t, la, lb, w[i]) into (r[i], g[i], b[i]) for i < n.
void fx_soa_oklab_mix_n(const FxSoaTables& t, FxSoaLab la, FxSoaLab lb, const float* w, float* r,
                        float* g, float* b, std::size_t n) noexcept;

// The output stage of n values without smoothing: each working value w[k]
// clamped to [lo[k], hi[k]] (below lo or not a number gives lo) in place and
// into the state st[k]. The arrays do not overlap.
void fx_soa_output_n(float* w, const float* lo, const float* hi, float* st, std::size_t n) noexcept;

// Fire of n fixtures at the phase offsets offset[i] and positions nx[i] for
// the effect's beat: the four noise samples of each, its weight w[i] and
// flame temperature kelvin[i] (the mired of the flame between mired_a and
// mired_b by the weight), and when r is not null the flame colour r[i],
// g[i], b[i] of that temperature (soa_kelvin_rgb).
void fx_soa_fire_n(const FxSoaTables& t, const float* offset, const float* nx, float beat,
                   float mired_a, float mired_b, float* w, float* kelvin, float* r, float* g,
                   float* b, std::size_t n) noexcept;

// The ridged noise weight w[i] of n fixtures at the phase offsets offset[i]
// and positions (nx[i], ny[i]) for the effect's beat: two noise samples, two
// more warped by them, and the weight of the ridges of the second pair.
void fx_soa_ridged_n(const FxSoaTables& t, const float* offset, const float* nx, const float* ny,
                     float beat, float* w, std::size_t n) noexcept;

// One PCG32 step of h, its output as a unit value in [0, 1).
inline float fx_soa_unit_draw(std::uint64_t h) noexcept {
  const std::uint64_t s = h * 6364136223846793005ULL + 1442695040888963407ULL;
  const std::uint32_t xorshifted = static_cast<std::uint32_t>(((s >> 18) ^ s) >> 27);
  const std::uint32_t rot = static_cast<std::uint32_t>(s >> 59);
  const std::uint32_t out = (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
  return static_cast<float>(out >> 8) * (1.0f / 16777216.0f);
}

// The random draws of n fixtures: with h = fixture[i] * kSplitMixGamma ^
// salt[i], fx_soa_unit_draw(h) into first[i] and, when second is not null,
// fx_soa_unit_draw(h ^ other) into second[i].
void fx_soa_unit_draws_n(const std::uint32_t* fixture, const std::uint64_t* salt,
                         std::uint64_t other, float* first, float* second, std::size_t n) noexcept;

// The sparkle weight w[i] of a fixture at phase phi[i] with the draws
// drawn[i] (whether it sparkles: share at or above it) and placed[i] (where
// in the cycle the attack starts), for the attack and decay sanitised by
// the effect's constants.
void fx_soa_sparkle_n(const float* phi, const float* drawn, const float* placed, float share,
                      float attack, float decay, float* w, std::size_t n) noexcept;

// The fraction a[i] - floor(a[i]) into out[i] for i < n; not finite, or a
// fraction that rounds to one, gives 0.
void fx_soa_fract_n(const float* a, float* out, std::size_t n) noexcept;

// soa_wave of a table-read shape at phase[i] into out[i] for i < n: the
// phase wrapped into [0, 1) (not finite gives 0) and read from the 2,049
// entries of `table` (one of FxSoaTables::wave) by lut_at.
void fx_soa_wave_lut_n(const float* table, const float* phase, float* out, std::size_t n) noexcept;

// What stays the same while one contribution of an effect is applied to one
// value index over a block of fixtures: the effect's blend (0 .. 6), whether
// it is relative and whether it overrides stomps, the parameter's family
// bit and range.
struct FxSoaApplyMode {
  std::uint8_t blend;
  bool relative;
  bool override_effect;
  std::uint8_t family;
  float lo, hi;
};

// fx_soa_apply(v[i], family, lo, hi, stomp[i], override, relative, blend,
// x[i], w[i]) into out[i] for i < n, the loop of the mode chosen once; out
// overlaps none of the inputs.
void fx_soa_apply_n(const FxSoaApplyMode& mode, const float* v, const float* x, const float* w,
                    const std::uint32_t* stomp, float* out, std::size_t n) noexcept;

}  // namespace vntcore::fx_soa
