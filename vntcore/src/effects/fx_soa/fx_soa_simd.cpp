// The batched kernels of the tick, one table per vector level. The loops are
// written without branches (masked lanes instead of early returns) so that
// the compiler vectorises them; each is instantiated for the baseline
// instruction set and, through the target attributes of the vector-level
// header, for AVX2 and AVX-512, which run only at those levels. The file is
// built without contraction of multiply-adds, so every level rounds exactly
// as the scalar code does.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "color/color.hpp"
#include "fx_soa/fx_soa.hpp"
#include "fx_soa/fx_soa_simd.hpp"
#include "platform/vector_level.hpp"

#if VNT_VECTOR_X86
#include <immintrin.h>
#endif

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif
#if defined(__GNUC__) && !defined(__clang__)
// gcc 12 reports the deliberately undefined pass-through operand inside its
// own AVX-512 intrinsics as maybe uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace vntcore::fx_soa {

namespace {

// The permutation tables widened to 32-bit entries for gathers, and each
// entry paired with the next in one entry (low and high 16 bits), so that a
// vector of noise samples reads the two lattice rows and three corner
// gradients it needs with three gathers instead of five.
struct WideTables {
  // Indexed by a lattice row plus at most one, and grad by a lattice column plus a perm value plus
  // at most one. With perm values up to 255 the largest grad index is 255 + 1 + 255 = 511, which
  // is why both tables have 512 entries.
  std::int32_t perm[512];
  std::int32_t grad[512];
  // Both halves must be non-negative and fit 16 bits, because the vector code takes them apart
  // with a mask of 0xFFFF and a 16-bit logical shift.
  std::int32_t perm_pair[512];  // perm[k] | perm[k + 1] << 16
  std::int32_t grad_pair[512];  // grad[k] | grad[k + 1] << 16
  // Entries 12 to 15 stay zero. They are there because lookup16 loads sixteen floats whatever the
  // index.
  float gx[16], gy[16];         // padded to a vector of 16
};

// Copies the narrow tables first and then builds the pairs from the widened copies, so the second
// loop has to come after the first one is complete.
WideTables widen(const FxSoaTables& t) {
  // The gradient directions, selected by grad_index, whose values must therefore lie in 0 to 11;
  // 12 to 15 would pick the zero padding and silence the corner. Several axis directions appear
  // twice, so they are drawn more often than a diagonal.
  static constexpr float kGrad[12][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {1, 0}, {-1, 0},
                                         {1, 0}, {-1, 0}, {0, 1},  {0, -1},  {0, 1}, {0, -1}};
  WideTables w{};
  for (std::size_t k = 0; k < 512; ++k) {
    w.perm[k] = t.perm[k];
    w.grad[k] = t.grad_index[k];
  }
  for (std::size_t k = 0; k < 512; ++k) {
    // Entry 511 has no successor and is paired with entry 0, which keeps the read inside the
    // array. With perm values up to 255 the vector code starts a grad pair at 510 at the most, so
    // this last pair only completes the table.
    const std::size_t next = (k + 1) % 512;
    w.perm_pair[k] = w.perm[k] | (w.perm[next] << 16);
    w.grad_pair[k] = w.grad[k] | (w.grad[next] << 16);
  }
  for (std::size_t g = 0; g < 12; ++g) {
    w.gx[g] = kGrad[g][0];
    w.gy[g] = kGrad[g][1];
  }
  return w;
}

const WideTables& wide_tables(const FxSoaTables& t) {
  // Built once, on the first call and from the tables of that call; the language makes this
  // initialisation thread-safe. Later calls get the same copy whatever t they pass, so all
  // FxSoaTables in use must hold the same perm and grad_index.
  static const WideTables w = widen(t);
  return w;
}

// Floor as a saturating 32-bit integer (not a number gives 0), without
// branches: the conversion sees a value clamped into range and the
// saturated ends are selected afterwards.
__attribute__((always_inline)) inline std::int32_t floor_sat(float v) {
  const float f = std::floor(v);
  // Converting a float outside the 32-bit range is undefined, so the value is clamped first.
  // 2147483520 is the largest float below 2^31; the lower limit, -2^31, is itself representable.
  // For a NaN, fmax returns the other operand, so fc is already a number there and the last select
  // has to restore the 0.
  const float fc = std::fmin(std::fmax(f, -2147483648.0f), 2147483520.0f);
  const std::int32_t i = static_cast<std::int32_t>(fc == fc ? fc : 0.0f);
  // A floor of 3e9 was clamped to 2147483520 and is replaced here by 2147483647. The low end needs
  // no such select: -3e9 clamps to -2147483648, which is already the saturated value.
  std::int32_t r = f >= 2147483648.0f ? std::numeric_limits<std::int32_t>::max() : i;
  r = f == f ? r : 0;
  return r;
}

// One lane of the simplex noise; the same value as soa_simplex2.
__attribute__((always_inline)) inline float simplex_lane(const WideTables& w, float x, float y) {
  // F2 skews a point onto a square lattice and G2 takes it back; they are about 0.366 and 0.211.
  // Both are worked out in double and rounded to float once, by the same expressions as in the
  // vector body, so the levels start from equal constants.
  const float F2 = static_cast<float>((std::numbers::sqrt3 - 1.0) / 2.0);
  const float G2 = static_cast<float>((3.0 - std::numbers::sqrt3) / 6.0);
  // x - x is 0 for a finite number and NaN for an infinity or a NaN. Such lanes run through the
  // arithmetic as the point (0, 0), which keeps the table indices in range, and are set to 0 at
  // the return.
  const bool finite = (x - x == 0.0f) && (y - y == 0.0f);
  x = finite ? x : 0.0f;
  y = finite ? y : 0.0f;
  const float s = (x + y) * F2;
  // The lattice cell of the skewed point. For (0.5, 0.2), s is 0.7 * 0.366 = 0.256, the skewed
  // point is (0.756, 0.456) and the cell is (0, 0).
  const std::int32_t i = floor_sat(x + s);
  const std::int32_t j = floor_sat(y + s);
  // The sum of two 32-bit integers is exact in double; one rounding to float
  // follows, as from the 64-bit sum.
  const float tt = static_cast<float>(static_cast<double>(i) + static_cast<double>(j)) * G2;
  // Offsets from the cell's first corner, taken back to unskewed space. In the example they stay
  // (0.5, 0.2), since i, j and tt are 0.
  const float x0 = x - (static_cast<float>(i) - tt);
  const float y0 = y - (static_cast<float>(j) - tt);
  // Chooses the triangle of the cell: the middle corner is one step along x when x0 is the larger,
  // else one step along y. A tie goes to y, and the vector body uses the same strict comparison.
  const std::int32_t i1 = x0 > y0 ? 1 : 0;
  const std::int32_t j1 = 1 - i1;
  // Offsets from the middle and the last corner. In the example the middle one is (0.5 - 1 +
  // 0.211, 0.2 + 0.211) = (-0.289, 0.411) and the last one (-0.077, -0.377).
  const float x1 = x0 - static_cast<float>(i1) + G2;
  const float y1 = y0 - static_cast<float>(j1) + G2;
  const float x2 = x0 - 1.0f + 2.0f * G2;
  const float y2 = y0 - 1.0f + 2.0f * G2;
  // The mask also works for negative cells, as -1 & 255 is 255, so the noise repeats every 256
  // lattice cells in both directions.
  const std::int32_t ii = i & 255;
  const std::int32_t jj = j & 255;
  // One gradient per corner, hashed from the corner's lattice coordinates. The steps of one are
  // added after the mask, so they reach index 256 of perm instead of wrapping, which the doubled
  // table length allows for.
  const std::int32_t g0 = w.grad[ii + w.perm[jj]];
  const std::int32_t g1 = w.grad[ii + i1 + w.perm[jj + j1]];
  const std::int32_t g2 = w.grad[ii + 1 + w.perm[jj + 1]];
  auto corner = [&](std::int32_t g, float cx, float cy) {
    // The falloff is 0.5 minus the squared distance: 0.5 - 0.25 - 0.04 = 0.21 at the first corner
    // of the example. Beyond the radius it is negative, but its fourth power would be positive
    // again, so the contribution has to be masked by the sign of tk and not by that of the
    // product.
    const float tk = 0.5f - cx * cx - cy * cy;
    const float t2 = tk * tk;
    const float c = t2 * t2 * (w.gx[g] * cx + w.gy[g] * cy);
    return tk < 0.0f ? 0.0f : c;
  };
  const float sum = corner(g0, x0, y0) + corner(g1, x1, y1) + corner(g2, x2, y2);
  // The factor brings the sum of the three corners to roughly -1 to 1; the two selects hold it
  // there exactly, which fire and the ridged noise count on when they turn samples into weights.
  float v = 70.0f * sum;
  v = v < -1.0f ? -1.0f : v;
  v = v > 1.0f ? 1.0f : v;
  return finite ? v : 0.0f;
}

// Expects t, x, y, out and n under these names in the function around it. The wide tables are
// fetched once before the loop, so the check of the static's initialisation is not repeated for
// each lane.
#define VNT_FXV_SIMPLEX_BODY            \
  const WideTables& w = wide_tables(t); \
  for (std::size_t k = 0; k < n; ++k) out[k] = simplex_lane(w, x[k], y[k]);

void output_portable(float* __restrict w, const float* __restrict lo, const float* __restrict hi,
                     float* __restrict st, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const float x = w[k];
    // Written as x >= lo so that a NaN fails the test and becomes lo. The upper limit comes second
    // and wins if lo is above hi. With limits 0 and 1, a weight of 1.4 becomes 1, and a NaN
    // becomes 0.
    const float c = x >= lo[k] ? x : lo[k];
    const float v = c > hi[k] ? hi[k] : c;
    // The limited value goes to both arrays, so st and w hold equal values afterwards. The arrays
    // are declared __restrict and must not overlap.
    st[k] = v;
    w[k] = v;
  }
}

// The draws of fx_soa_unit_draws_n, one loop for each.
__attribute__((always_inline)) inline void draws_loop(const std::uint32_t* __restrict fixture,
                                                      const std::uint64_t* __restrict salt,
                                                      std::uint64_t other, float* __restrict first,
                                                      float* __restrict second, std::size_t n) {
  // The null test is made once, outside the loops, so that neither loop carries a branch.
  if (second == nullptr) {
    for (std::size_t k = 0; k < n; ++k) {
      // The product wraps modulo 2^64 and spreads neighbouring fixture numbers apart before the
      // salt is mixed in. Fixture 0 multiplies to 0, so its hash is the salt alone. The draw
      // depends on nothing else, so the same fixture and salt always give the same number.
      first[k] = fx_soa_unit_draw((std::uint64_t{fixture[k]} * kSplitMixGamma) ^ salt[k]);
    }
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    // The first draw is the same as in the loop above, so asking for the second one does not
    // change it. The second comes from the same hash with other mixed in; an other of 0 would make
    // the two draws equal.
    const std::uint64_t h = (std::uint64_t{fixture[k]} * kSplitMixGamma) ^ salt[k];
    first[k] = fx_soa_unit_draw(h);
    second[k] = fx_soa_unit_draw(h ^ other);
  }
}

// The sparkle weights of fx_soa_sparkle_n: the rise and fall both worked out
// and selected.
__attribute__((always_inline)) inline void sparkle_loop(const float* __restrict phi,
                                                        const float* __restrict drawn,
                                                        const float* __restrict placed, float p,
                                                        float A, float D, float* __restrict w,
                                                        std::size_t n) {
  // What is left of the cycle after rise and fall is the room in which a flash can start. With A =
  // 0.1, D = 0.3 and placed = 0.5 the room is 0.6 and the flash starts at 0.3.
  const float left = 1.0f - A - D;
  // When the rise and fall together are longer than the cycle there is no room, and every flash
  // starts at phase 0.
  const float room = left < 0.0f ? 0.0f : left;
  for (std::size_t k = 0; k < n; ++k) {
    const float start = room * placed[k];
    const float q = phi[k] - start;
    // In the example a phase of 0.35 gives q = 0.05 and a rise of 0.5; 0.55 gives q = 0.25 and a
    // fall of 1 - 0.15 / 0.3 = 0.5; 0.8 gives q = 0.5, past A + D, and so 0. The tests are joined
    // with & so that both are evaluated and the loop has no branch.
    const bool rising = (q >= 0.0f) & (q < A);
    const bool falling = (q >= A) & (q < A + D);
    // With A or D at 0 these divisions give infinities or NaN, but the matching interval is then
    // empty and the selects below never take the result.
    const float rise = q / A;
    const float fall = 1.0f - (q - A) / D;
    const float f = falling ? fall : 0.0f;
    const float r = rising ? rise : f;
    // Only fixtures whose draw is at most the share light up, a draw equal to the share included.
    // A phase that is not a number fails both interval tests and gives 0.
    w[k] = p >= drawn[k] ? r : 0.0f;
  }
}

void sparkle_portable(const float* phi, const float* drawn, const float* placed, float p, float A,
                      float D, float* w, std::size_t n) {
  // The wrapper gives the always-inlined loop a name and an address for the kernel table. Each
  // level has its own wrapper, so the loop is compiled once for each instruction set.
  sparkle_loop(phi, drawn, placed, p, A, D, w, n);
}

// The table wave of fx_soa_wave_lut_n, lut_at's operations with its tests
// as selects.
__attribute__((always_inline)) inline void wave_lut_loop(const float* __restrict table,
                                                         const float* __restrict phase,
                                                         float* __restrict out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const float a = phase[k];
    // Brings the phase into one turn: -0.25 becomes 0.75 and 2.5 becomes 0.5. A tiny negative
    // phase such as -1e-9 rounds to exactly 1 in float, so the next line turns that back into 0.
    const float wrapped = a - std::floor(a);
    float p = wrapped >= 1.0f ? 0.0f : wrapped;
    // An infinite or NaN phase reads as 0, the start of the table. The select must come before the
    // conversion to an integer, which is undefined for a NaN.
    p = std::fabs(a) <= std::numeric_limits<float>::max() ? p : 0.0f;
    const float x = p * static_cast<float>(kLutSteps);
    const std::int32_t t = static_cast<std::int32_t>(x > 0.0f ? x : 0.0f);
    // Stopping at kLutSteps - 1 keeps table[i + 1] within the table, which must hold kLutSteps + 1
    // entries. Should the product round up to kLutSteps, the fraction below is 1 and the result is
    // the last entry.
    const std::int32_t i =
        t < static_cast<std::int32_t>(kLutSteps - 1) ? t : static_cast<std::int32_t>(kLutSteps - 1);
    const float lo = table[i];
    // Linear between the two entries. The form lo + (hi - lo) * f is repeated in the vector body
    // operation for operation, because another arrangement could round differently.
    out[k] = lo + (table[i + 1] - lo) * (x - static_cast<float>(i));
  }
}

void fract_portable(const float* a, float* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const float v = a[k];
    // An infinite input makes this infinity minus infinity, a NaN, which the test at the end turns
    // into 0. As in the table wave, a difference that rounds up to 1 becomes 0, so results stay in
    // [0, 1).
    const float wrapped = v - std::floor(v);
    const float p = wrapped >= 1.0f ? 0.0f : wrapped;
    out[k] = std::fabs(v) <= std::numeric_limits<float>::max() ? p : 0.0f;
  }
}

void wave_lut_portable(const float* table, const float* phase, float* out, std::size_t n) {
  wave_lut_loop(table, phase, out, n);
}

void draws_portable(const std::uint32_t* fixture, const std::uint64_t* salt, std::uint64_t other,
                    float* first, float* second, std::size_t n) {
  draws_loop(fixture, salt, other, first, second, n);
}

void simplex2_portable(const FxSoaTables& t, const float* x, const float* y, float* out,
                       std::size_t n) {
  // The macro supplies the whole body, reading t, x, y, out and n from the parameter list;
  // renaming one of them breaks the expansion.
  VNT_FXV_SIMPLEX_BODY
}
// The scalar constants of fire's noise samples: the y of the four samples,
// the same for every fixture.
struct FireRows {
  // y1 and y2 are worked out from y0 in the constructor, so y0 must stay declared first: members
  // are initialised in the order of their declaration. For a beat of 1 the rows are 1.45, 2.9725,
  // 6.0936 and 9.9.
  float y0, y1, y2, y3;
  explicit FireRows(float beat)
      : y0(beat * 1.45f), y1(2.05f * y0), y2(4.2025f * y0), y3(beat * 4.2f + 5.7f) {}
};

// Fixtures per stage of the portable fire and ridged noise: each stage
// (sample positions, noise, weights) runs over a run of this many fixtures,
// so that the scalar noise of independent samples overlaps.
constexpr std::size_t kPortableRun = 64;

// Fire's weight and flame temperature of n fixtures from their four noise
// samples; the outputs overlap neither each other nor the samples.
__attribute__((always_inline)) inline void fire_weights(const float* __restrict n0,
                                                        const float* __restrict n1,
                                                        const float* __restrict n2,
                                                        const float* __restrict n3, float ma,
                                                        float mb, float* __restrict w,
                                                        float* __restrict kelvin, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    // Three octaves with weights 1, 0.48 and 0.2304, whose sum is 1.7104. Dividing by it brings
    // the mix back to -1 to 1, and the halving with the added 0.5 moves it to 0 to 1.
    float h = (n0[k] + 0.48f * n1[k] + 0.48f * 0.48f * n2[k]) / 1.7104f * 0.5f + 0.5f;
    h = h < 0.0f ? 0.0f : h;
    h = h > 1.0f ? 1.0f : h;
    // Keeps a glow of at least 0.18 at the darkest point. With all samples at 0, h goes from 0.5
    // to 0.5 * 0.82 + 0.18 = 0.59.
    h = h * 0.82f + 0.18f;
    // The fourth sample adds a flare only where it rises above 0.55. At its maximum of 1 that is
    // 0.45 * 1.1 * 0.35, about 0.173; a lower sample adds nothing, and the sum is capped at 1.
    const float q = n3[k] - 0.55f;
    const float e = h + (q < 0.0f ? 0.0f : q) * 1.1f * 0.35f;
    const float wk = e > 1.0f ? 1.0f : e;
    // The temperature is blended in mireds, a million divided by kelvin. From 500 to 250 mired, a
    // weight of 0.59 gives 352.5 mired, about 2837 K.
    const float m0 = ma + (mb - ma) * wk;
    // The limits 40 and 1000 mired are 25000 K and 1000 K. They also keep the division below away
    // from zero and from negative values.
    float m = m0 < 40.0f ? 40.0f : m0;
    m = m > 1000.0f ? 1000.0f : m;
    // A blend that is not finite, from a bad ma or mb, falls back to 178.57143 mired, which is
    // 5600 K. The test looks at m0 and not at m, because the clamps would already have turned an
    // infinity into an ordinary limit.
    m = std::fabs(m0) <= std::numeric_limits<float>::max() ? m : 178.57143f;
    w[k] = wk;
    kelvin[k] = 1e6f / m;
  }
}

// Fire of n fixtures, a run at a time: the four noise samples of each, its
// weight and flame temperature, and with r not null its flame colour.
void fire_portable(const FxSoaTables& t, const float* offset, const float* nx, float beat, float ma,
                   float mb, float* w, float* kelvin, float* r, float* g, float* b, std::size_t n) {
  // The rows depend on the beat alone, so they are worked out once; movement over time comes from
  // y and differences between fixtures from x.
  const FireRows rows(beat);
  const float ys[4] = {rows.y0, rows.y1, rows.y2, rows.y3};
  // Work space on the stack, reused by each run, so the kernel allocates nothing however many
  // fixtures there are.
  float sx[4][kPortableRun], sy[kPortableRun], nz[4][kPortableRun];
  for (std::size_t at = 0; at < n; at += kPortableRun) {
    // The last run is shorter when n is not a multiple of 64: 150 fixtures are handled as 64, 64
    // and 22.
    const std::size_t c = std::min(kPortableRun, n - at);
    for (std::size_t i = 0; i < c; ++i) {
      // Offset and position add up to one coordinate. Its octaves are scaled by 2.05 and 2.05
      // squared, the same factors as the rows, so each octave is the first one at a finer scale in
      // both directions.
      const float a = offset[at + i] * 3.1f + nx[at + i];
      const float ee = a * 2.3f + 0.17f;
      sx[0][i] = ee;
      sx[1][i] = 2.05f * ee;
      sx[2][i] = 4.2025f * ee;
      sx[3][i] = a * 6.7f + 13.1f;
    }
    for (std::size_t s = 0; s < 4; ++s) {
      // Sample s must pair sx[s] with ys[s]. The noise kernel takes one y per entry, hence the
      // filled array of equal values.
      std::fill(sy, sy + c, ys[s]);
      simplex2_portable(t, sx[s], sy, nz[s], c);
    }
    fire_weights(nz[0], nz[1], nz[2], nz[3], ma, mb, w + at, kelvin + at, c);
    // Without a red array the colour stage is skipped and g and b are not touched; the weights and
    // temperatures have been written by then. With one, all three channel arrays must hold n
    // entries.
    if (r == nullptr) continue;
    for (std::size_t i = 0; i < c; ++i) {
      const FxSoaRgb rgb = soa_kelvin_rgb(t, kelvin[at + i]);
      r[at + i] = rgb.r;
      g[at + i] = rgb.g;
      b[at + i] = rgb.b;
    }
  }
}

// The scalar constants of the ridged noise: the beat's terms of the four
// noise samples.
struct RidgedRows {
  // Fields exist only for the terms that depend on the beat: the third sample moves with the beat
  // in x only and the fourth in y only, so there is no y2 or x3.
  float x0, y0, x1, y1, x2, y3;
  explicit RidgedRows(float beat)
      : x0(0.35f * beat),
        y0(-0.25f * beat),
        x1(-0.28f * beat),
        y1(0.31f * beat),
        x2(0.4f * beat),
        y3(-0.52f * beat) {}
};

using NoiseFn = void (*)(const FxSoaTables&, const float*, const float*, float*, std::size_t);

// The ridged noise weight of n fixtures, a run at a time: two samples, two
// more warped by them, and the weight of their ridges; each stage's noise by
// one level's batched noise, the stages' loops inlined into that level's
// kernel.
template <NoiseFn Noise>
__attribute__((always_inline)) inline void ridged_runs(const FxSoaTables& t, const float* offset,
                                                       const float* nx, const float* ny, float beat,
                                                       float* w, std::size_t n) {
  // Runs in three stages over the same small buffers: two noise samples, two more at positions
  // bent by the first two, then the weights. Noise is a template argument, so the call is fixed at
  // compile time and does not go through a pointer.
  const RidgedRows rows(beat);
  float sx[2][kPortableRun], sy[2][kPortableRun], nz[2][kPortableRun];
  for (std::size_t at = 0; at < n; at += kPortableRun) {
    const std::size_t c = std::min(kPortableRun, n - at);
    const float* o = offset + at;
    const float* x = nx + at;
    const float* y = ny + at;
    for (std::size_t i = 0; i < c; ++i) {
      // The phase offset shifts a fixture along x, so spread offsets move fixtures to different
      // places in the noise field.
      const float a = o[i] + x[i];
      sx[0][i] = rows.x0 + 1.7f * a;
      sy[0][i] = rows.y0 + 1.7f * y[i];
      // The constants 17.3 and 9.1 move the second sample to another part of the noise, so that
      // its pattern does not simply follow the first one.
      sx[1][i] = rows.x1 + 1.7f * a + 17.3f;
      sy[1][i] = rows.y1 + 1.7f * y[i] + 9.1f;
    }
    // Both samples must be complete before the next loop, which overwrites sx and sy with new
    // positions.
    for (std::size_t s = 0; s < 2; ++s) Noise(t, sx[s], sy[s], nz[s], c);
    for (std::size_t i = 0; i < c; ++i) {
      const float a = o[i] + x[i];
      // p and q are the first two samples and displace the next two. They must be read here, since
      // the following noise call writes its results over nz. a is worked out again because the
      // positions that contained it are being replaced.
      const float p = nz[0][i], q = nz[1][i];
      sx[0][i] = rows.x2 + 0.75f * p + 2.8f * a;
      sy[0][i] = 0.75f * q + 2.8f * y[i];
      sx[1][i] = 4.2f * a - 0.55f * q;
      sy[1][i] = rows.y3 + 0.55f * p + 4.2f * y[i];
    }
    for (std::size_t s = 0; s < 2; ++s) Noise(t, sx[s], sy[s], nz[s], c);
    for (std::size_t i = 0; i < c; ++i) {
      // A ridge is highest where the noise crosses zero: a sample of 0 gives 1, and 1 or -1 gives
      // 0. As the samples lie in -1 to 1, neither term is negative.
      const float u1 = 1.0f - std::fabs(nz[0][i]), u2 = 1.0f - std::fabs(nz[1][i]);
      // The two weights add up to 1, and the minimum catches a sum rounded above that. Samples of
      // 0.5 and 0 give 0.62 * 0.25 + 0.38 = 0.535.
      w[at + i] = std::min(0.62f * u1 * u1 + 0.38f * u2 * u2, 1.0f);
    }
  }
}

void ridged_portable(const FxSoaTables& t, const float* offset, const float* nx, const float* ny,
                     float beat, float* w, std::size_t n) {
  // Binds the shared stages to the scalar noise; the vector levels pass their own noise to the
  // same template.
  ridged_runs<simplex2_portable>(t, offset, nx, ny, beat, w, n);
}

// The apply step of one blend, relative or absolute, over n values: the
// operations of fx_soa_apply with every early return turned into a select,
// and std::min / std::max written out so that a not-a-number operand picks
// the same side.
template <int Blend, bool Relative>
__attribute__((always_inline)) inline void apply_loop(const FxSoaApplyMode& m,
                                                      const float* __restrict v,
                                                      const float* __restrict x,
                                                      const float* __restrict w,
                                                      const std::uint32_t* __restrict stomp,
                                                      float* __restrict out, std::size_t n) {
  const float lo = m.lo, hi = m.hi;
  const std::uint32_t family = m.family;
  // The stomp bit that marks a stomp as held, wanted only when the effect overrides. Without the
  // override the mask is 0, the second half of the blocked test is true for any stomp word, and
  // the family bits alone decide.
  const std::uint32_t free_unless_held = m.override_effect ? 128u : 0u;
  const float range = hi - lo;
  // Screen divides by the span, so a range of zero, or a reversed one, is raised to 1e-6 to avoid
  // a division by zero.
  const float span = range < 1e-6f ? 1e-6f : range;
  for (std::size_t k = 0; k < n; ++k) {
    const float vk = v[k], xk = x[k], wk = w[k];
    const std::uint32_t s = stomp[k];
    // Stomped unless the effect overrides and the stomp is not held; the
    // tests are combined without short cuts so that the loop has no branch.
    const bool blocked = ((s & family) != 0) & ((s & free_unless_held) == free_unless_held);
    // Both tests are written as a negated comparison so that a NaN counts as a reason to skip. An
    // infinite value is skipped as well, and so is a weight of zero or less.
    const bool skip = !(std::fabs(xk) <= std::numeric_limits<float>::max()) | !(wk > 0.0f);
    // Weights above 1 count as 1, so a result cannot overshoot its target by way of the weight.
    const float r = 1.0f < wk ? 1.0f : wk;
    // The level that highest, lowest and screen compare with: the value moved by x when relative,
    // x itself when absolute.
    const float t = Relative ? vk + xk : xk;
    float res;
    if constexpr (Blend == VNT_FX_SOA_BLEND_HIGHEST) {
      const float d = t - vk;
      // Moves only upwards, by the weighted difference. From 0.4 towards 0.8 at weight 0.5 the
      // result is 0.6; a target of 0.2 gives a difference below zero and leaves 0.4.
      res = vk + (d < 0.0f ? 0.0f : d) * r;
    } else if constexpr (Blend == VNT_FX_SOA_BLEND_LOWEST) {
      const float d = t - vk;
      // The mirror of highest: from 0.8 towards 0.4 at weight 0.5 the result is 0.6, and a target
      // above the value changes nothing.
      res = vk + (0.0f < d ? 0.0f : d) * r;
    } else if constexpr (Blend == VNT_FX_SOA_BLEND_ADD) {
      res = vk + xk * r;
    } else if constexpr (Blend == VNT_FX_SOA_BLEND_MULTIPLY) {
      // A relative x is a change of gain around 1, an absolute x the gain itself. A relative -0.25
      // is a gain of 0.75; at weight 0.5 the factor is 0.875, so 0.8 becomes 0.7.
      const float g = Relative ? 1.0f + xk : xk;
      res = vk * (1.0f + (g - 1.0f) * r);
    } else if constexpr (Blend == VNT_FX_SOA_BLEND_SCREEN) {
      // Screen is defined on 0 to 1, so both sides are first scaled from the channel's range and
      // clamped. Two halves give 1 - 0.5 * 0.5 = 0.75 at full weight and 0.625 at weight 0.5; the
      // result is then scaled back.
      float a = (vk - lo) / span;
      a = a < 0.0f ? 0.0f : a;
      a = a > 1.0f ? 1.0f : a;
      float b = (t - lo) / span;
      b = b < 0.0f ? 0.0f : b;
      b = b > 1.0f ? 1.0f : b;
      res = lo + span * (a + (1.0f - (1.0f - a) * (1.0f - b) - a) * r);
    } else if constexpr (Blend == VNT_FX_SOA_BLEND_SUBTRACT) {
      // The magnitude is subtracted, so a negative x lowers the value as well; relative and
      // absolute behave alike here.
      res = vk - std::fabs(xk) * r;
    } else if constexpr (Relative) {
      res = vk + xk * r;
    } else {
      // The absolute form of the remaining blend is a crossfade: from 0.2 to 0.8 at weight 0.25 it
      // gives 0.35. Its relative form above adds the weighted x instead.
      res = vk + (xk - vk) * r;
    }
    // A NaN result fails both comparisons and passes through the clamp unchanged, so it needs the
    // separate test below.
    float c = res < lo ? lo : res;
    c = c > hi ? hi : c;
    // A result that is not a number (an infinite product with zero) is dropped.
    const bool keep = skip | blocked | (res != res);
    // A kept value is passed on exactly as it came in, without the clamp, even if it lies outside
    // lo to hi.
    out[k] = keep ? vk : c;
  }
}

using ApplyFn = void (*)(const FxSoaApplyMode&, const float*, const float*, const float*,
                         const std::uint32_t*, float*, std::size_t);

// The table of one level's loops, [blend][relative], from a template Loop
// instantiated on that level.
#define VNT_FXV_APPLY_TABLE(Loop)                                             \
  {                                                                           \
    {{Loop<0, false>, Loop<0, true>}}, {{Loop<1, false>, Loop<1, true>}},     \
        {{Loop<2, false>, Loop<2, true>}}, {{Loop<3, false>, Loop<3, true>}}, \
        {{Loop<4, false>, Loop<4, true>}}, {{Loop<5, false>, Loop<5, true>}}, \
        {{Loop<6, false>, Loop<6, true>}},                                    \
  }

// A template over both choices, so that the blend is settled at compile time and the loop contains
// only the arithmetic of one blend.
template <int Blend, bool Relative>
void apply_portable(const FxSoaApplyMode& m, const float* v, const float* x, const float* w,
                    const std::uint32_t* stomp, float* out, std::size_t n) {
  apply_loop<Blend, Relative>(m, v, x, w, stomp, out, n);
}

// Indexed by blend and then by relative, as fx_soa_apply_n does. The seven rows must follow the
// numeric values of the blend constants; a new blend needs a row here and in the tables of the
// other levels.
constexpr std::array<std::array<ApplyFn, 2>, 7> kApplyPortable = {
    VNT_FXV_APPLY_TABLE(apply_portable)};

#if VNT_VECTOR_X86

// Operations of one vector width, for the simplex body below. Each is
// compiled for its own instruction set only.
struct Avx2Ops {
  using F = __m256;
  using I = __m256i;
  using M = __m256;
  // Lanes per vector. The kernels step by W while a whole vector fits and size their tail buffers
  // with it.
  static constexpr std::size_t W = 8;
// Gives each operation below the AVX2 target attribute. It is undefined after the struct so that
// the next one can define it for its own instruction set.
#define VNT_FXV_OP static VNT_TARGET_AVX2_INLINE
  // Unaligned on purpose: neither the callers' arrays nor the tail buffers on the stack are
  // declared with a vector's alignment.
  VNT_FXV_OP F load(const float* p) { return _mm256_loadu_ps(p); }
  VNT_FXV_OP void store(float* p, F v) { _mm256_storeu_ps(p, v); }
  VNT_FXV_OP F set(float v) { return _mm256_set1_ps(v); }
  VNT_FXV_OP I seti(std::int32_t v) { return _mm256_set1_epi32(v); }
  VNT_FXV_OP F add(F a, F b) { return _mm256_add_ps(a, b); }
  VNT_FXV_OP F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  VNT_FXV_OP F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  VNT_FXV_OP F div(F a, F b) { return _mm256_div_ps(a, b); }
  // -0.0f has just the sign bit set, and clearing that bit is the absolute value. A NaN stays a
  // NaN, so a later comparison still sees it.
  VNT_FXV_OP F abs(F a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
  // If either operand is a NaN, the instruction returns the second one. The order of arguments
  // therefore matters: the floor and encode macros pass the limit second, so a NaN becomes a value
  // within the limits before it is converted to an index.
  VNT_FXV_OP F vmin(F a, F b) { return _mm256_min_ps(a, b); }
  VNT_FXV_OP F vmax(F a, F b) { return _mm256_max_ps(a, b); }
  VNT_FXV_OP F floor(F a) { return _mm256_floor_ps(a); }
  // The ordered comparisons are false when a side is NaN, as the C++ operators are, and they raise
  // no exception for a quiet NaN. That lets a scalar select be carried over one for one.
  VNT_FXV_OP M lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  VNT_FXV_OP M gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  VNT_FXV_OP M ge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  VNT_FXV_OP M eq(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  // Not greater, not at most, not equal: true where either side is not a number.
  VNT_FXV_OP M ngt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NGT_UQ); }
  // Stands for the scalar !(|x| <= max), which holds for a NaN too. Using gt in its place would
  // let a NaN value through the skip test of the apply step.
  VNT_FXV_OP M nle(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NLE_UQ); }
  VNT_FXV_OP M ne(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
  VNT_FXV_OP M either(M a, M b) { return _mm256_or_ps(a, b); }
  VNT_FXV_OP I loadu(const std::uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  // Whether a & b has any bit set, and whether it is all of b.
  VNT_FXV_OP M any_bits(I a, I b) {
    // AVX2 has an integer test for equality but none for inequality, so the lanes with no common
    // bit are found first and the mask is then inverted.
    const I zero = _mm256_cmpeq_epi32(_mm256_and_si256(a, b), _mm256_setzero_si256());
    return _mm256_castsi256_ps(_mm256_xor_si256(zero, _mm256_set1_epi32(-1)));
  }
  VNT_FXV_OP M all_bits(I a, I b) {
    // With b at 0 every lane is true, which is what the apply step relies on when the effect does
    // not override.
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(a, b), b));
  }
  VNT_FXV_OP M both(M a, M b) { return _mm256_and_ps(a, b); }
  // Where m holds, a; else b.
  VNT_FXV_OP F sel(M m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
  VNT_FXV_OP I seli(M m, I a, I b) {
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(b), _mm256_castsi256_ps(a), m));
  }
  // Rounds towards zero. A NaN or a value out of range gives the smallest integer, which as an
  // index would point far before the table, so callers select or clamp before converting.
  VNT_FXV_OP I cvtt(F a) { return _mm256_cvttps_epi32(a); }
  // A signed minimum: it limits an index from above only, so the caller has to rule out negative
  // values beforehand.
  VNT_FXV_OP I mini(I a, I b) { return _mm256_min_epi32(a, b); }
  VNT_FXV_OP F cvt(I a) { return _mm256_cvtepi32_ps(a); }
  VNT_FXV_OP I addi(I a, I b) { return _mm256_add_epi32(a, b); }
  VNT_FXV_OP I andi(I a, I b) { return _mm256_and_si256(a, b); }
  // A logical shift, so the upper half comes out as a plain number with zeros above it.
  VNT_FXV_OP I high16(I a) { return _mm256_srli_epi32(a, 16); }
  // The scale of 4 makes i count entries and not bytes. Each lane reads memory, even one whose
  // result is dropped later, so all indices must lie within the table.
  VNT_FXV_OP I gather(const std::int32_t* t, I i) { return _mm256_i32gather_epi32(t, i, 4); }
  VNT_FXV_OP F gatherf(const float* t, I i) { return _mm256_i32gather_ps(t, i, 4); }
  // t[i] of a 16-entry table by two in-register permutes.
  VNT_FXV_OP F lookup16(const float* t, I i) {
    // The permutes look at the low three bits of an index. For 9 both read position 1, giving t[1]
    // from the lower half and t[9] from the upper one; the comparison with 7 then picks t[9].
    const F lo = _mm256_permutevar8x32_ps(_mm256_loadu_ps(t), i);
    const F hi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(t + 8), i);
    return _mm256_blendv_ps(lo, hi, _mm256_castsi256_ps(_mm256_cmpgt_epi32(i, seti(7))));
  }
  // The float of the exact sum of two integer vectors (through double).
  VNT_FXV_OP F sum_to_float(I a, I b) {
    // Adding two converted floats would round more than once: 16777217 and 1 become 16777216 and
    // 1, whose float sum is 16777216, while the exact 16777218 is itself a float. The lanes are
    // widened to double in two halves of four, added exactly and rounded once.
    const __m256d lo = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(a)),
                                     _mm256_cvtepi32_pd(_mm256_castsi256_si128(b)));
    const __m256d hi = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1)),
                                     _mm256_cvtepi32_pd(_mm256_extracti128_si256(b, 1)));
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
  }
#undef VNT_FXV_OP
};

// Offers the same names as Avx2Ops, so each macro below works with either struct. An operation
// added for one must be added here with the same result for NaN and for limits. Comparisons yield
// one bit per lane instead of a vector, so masks may be handled only through M and these
// functions.
struct Avx512Ops {
  using F = __m512;
  using I = __m512i;
  using M = __mmask16;
  static constexpr std::size_t W = 16;
#define VNT_FXV_OP static VNT_TARGET_AVX512_INLINE
  VNT_FXV_OP F load(const float* p) { return _mm512_loadu_ps(p); }
  VNT_FXV_OP void store(float* p, F v) { _mm512_storeu_ps(p, v); }
  VNT_FXV_OP F set(float v) { return _mm512_set1_ps(v); }
  VNT_FXV_OP I seti(std::int32_t v) { return _mm512_set1_epi32(v); }
  VNT_FXV_OP F add(F a, F b) { return _mm512_add_ps(a, b); }
  VNT_FXV_OP F sub(F a, F b) { return _mm512_sub_ps(a, b); }
  VNT_FXV_OP F mul(F a, F b) { return _mm512_mul_ps(a, b); }
  VNT_FXV_OP F div(F a, F b) { return _mm512_div_ps(a, b); }
  VNT_FXV_OP F abs(F a) { return _mm512_abs_ps(a); }
  VNT_FXV_OP F vmin(F a, F b) { return _mm512_min_ps(a, b); }
  VNT_FXV_OP F vmax(F a, F b) { return _mm512_max_ps(a, b); }
  VNT_FXV_OP F floor(F a) {
    // Rounding at a scale of zero fractional bits towards negative infinity is a floor; the second
    // flag keeps the instruction from reporting inexact results.
    return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  }
  VNT_FXV_OP M lt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
  VNT_FXV_OP M gt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
  VNT_FXV_OP M ge(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
  VNT_FXV_OP M eq(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
  VNT_FXV_OP M ngt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_NGT_UQ); }
  VNT_FXV_OP M nle(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_NLE_UQ); }
  VNT_FXV_OP M ne(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_NEQ_UQ); }
  // The operator promotes both masks to int, hence the cast back to 16 bits.
  VNT_FXV_OP M either(M a, M b) { return static_cast<M>(a | b); }
  VNT_FXV_OP I loadu(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
  // Sets a lane's bit where the common bits are not zero, so no inversion is needed as with AVX2.
  VNT_FXV_OP M any_bits(I a, I b) { return _mm512_test_epi32_mask(a, b); }
  VNT_FXV_OP M all_bits(I a, I b) { return _mm512_cmpeq_epi32_mask(_mm512_and_si512(a, b), b); }
  VNT_FXV_OP M both(M a, M b) { return static_cast<M>(a & b); }
  // A set mask bit takes the last operand, so a is passed last to keep the meaning of sel the same
  // as for AVX2.
  VNT_FXV_OP F sel(M m, F a, F b) { return _mm512_mask_blend_ps(m, b, a); }
  VNT_FXV_OP I seli(M m, I a, I b) { return _mm512_mask_blend_epi32(m, b, a); }
  VNT_FXV_OP I cvtt(F a) { return _mm512_cvttps_epi32(a); }
  VNT_FXV_OP I mini(I a, I b) { return _mm512_min_epi32(a, b); }
  VNT_FXV_OP F cvt(I a) { return _mm512_cvtepi32_ps(a); }
  VNT_FXV_OP I addi(I a, I b) { return _mm512_add_epi32(a, b); }
  VNT_FXV_OP I andi(I a, I b) { return _mm512_and_si512(a, b); }
  VNT_FXV_OP I high16(I a) { return _mm512_srli_epi32(a, 16); }
  // The index comes before the table in this intrinsic, the reverse of the AVX2 one.
  VNT_FXV_OP I gather(const std::int32_t* t, I i) { return _mm512_i32gather_epi32(i, t, 4); }
  VNT_FXV_OP F gatherf(const float* t, I i) { return _mm512_i32gather_ps(i, t, 4); }
  VNT_FXV_OP F lookup16(const float* t, I i) {
    // Sixteen floats fit one register, so a single permute by the low four bits of the index
    // replaces the two halves and the blend.
    return _mm512_permutexvar_ps(i, _mm512_loadu_ps(t));
  }
  VNT_FXV_OP F sum_to_float(I a, I b) {
    // Eight lanes at a time go through double for the single rounding described for AVX2.
    const __m512d lo = _mm512_add_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(a)),
                                     _mm512_cvtepi32_pd(_mm512_castsi512_si256(b)));
    const __m512d hi = _mm512_add_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(a, 1)),
                                     _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(b, 1)));
    // Joins the two halves, with the lanes of lo at the bottom. This insert belongs to the DQ
    // extension of AVX-512, which the target attribute therefore has to include.
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo)), _mm512_cvtpd_ps(hi), 1);
  }
#undef VNT_FXV_OP
};

// One corner's contribution of the simplex body, masked where it is outside
// the corner's circle.
#define VNT_FXV_CORNER(T, out, g, cx, cy)                                                      \
  const typename T::F out##_tk = T::sub(T::sub(T::set(0.5f), T::mul(cx, cx)), T::mul(cy, cy)); \
  const typename T::F out##_t2 = T::mul(out##_tk, out##_tk);                                   \
  const typename T::F out##_c =                                                                \
      T::mul(T::mul(out##_t2, out##_t2),                                                       \
             T::add(T::mul(T::lookup16(w.gx, g), cx), T::mul(T::lookup16(w.gy, g), cy)));      \
  const typename T::F out = T::sel(T::lt(out##_tk, T::set(0.0f)), T::set(0.0f), out##_c);

// floor_sat of a vector.
#define VNT_FXV_FLOOR(T, out, v)                                                                \
  const typename T::F out##_f = T::floor(v);                                                    \
  const typename T::I out = T::seli(                                                            \
      T::ge(out##_f, T::set(2147483648.0f)), T::seti(std::numeric_limits<std::int32_t>::max()), \
      T::cvtt(T::vmin(T::vmax(out##_f, T::set(-2147483648.0f)), T::set(2147483520.0f))));

// The simplex noise of T::W lanes at (x_in, y_in) as the function body of
// one level's noise_<level>, the same operations as simplex_lane.
#define VNT_FXV_SIMPLEX_FN(T)                                                                      \
  {                                                                                                \
    const float F2 = static_cast<float>((std::numbers::sqrt3 - 1.0) / 2.0);                        \
    const float G2 = static_cast<float>((3.0 - std::numbers::sqrt3) / 6.0);                        \
    const typename T::M finite =                                                                   \
        T::both(T::eq(T::sub(x_in, x_in), T::set(0.0f)), T::eq(T::sub(y_in, y_in), T::set(0.0f))); \
    const typename T::F x = T::sel(finite, x_in, T::set(0.0f));                                    \
    const typename T::F y = T::sel(finite, y_in, T::set(0.0f));                                    \
    const typename T::F s = T::mul(T::add(x, y), T::set(F2));                                      \
    VNT_FXV_FLOOR(T, i, T::add(x, s))                                                              \
    VNT_FXV_FLOOR(T, j, T::add(y, s))                                                              \
    const typename T::F tt = T::mul(T::sum_to_float(i, j), T::set(G2));                            \
    const typename T::F x0 = T::sub(x, T::sub(T::cvt(i), tt));                                     \
    const typename T::F y0 = T::sub(y, T::sub(T::cvt(j), tt));                                     \
    const typename T::M upper = T::gt(x0, y0);                                                     \
    const typename T::I i1 = T::seli(upper, T::seti(1), T::seti(0));                               \
    const typename T::I j1 = T::seli(upper, T::seti(0), T::seti(1));                               \
    const typename T::F x1 = T::add(T::sub(x0, T::cvt(i1)), T::set(G2));                           \
    const typename T::F y1 = T::add(T::sub(y0, T::cvt(j1)), T::set(G2));                           \
    const typename T::F x2 = T::add(T::sub(x0, T::set(1.0f)), T::set(2.0f * G2));                  \
    const typename T::F y2 = T::add(T::sub(y0, T::set(1.0f)), T::set(2.0f * G2));                  \
    const typename T::I ii = T::andi(i, T::seti(255));                                             \
    const typename T::I jj = T::andi(j, T::seti(255));                                             \
    const typename T::I low16 = T::seti(0xFFFF);                                                   \
    const typename T::I pp = T::gather(w.perm_pair, jj);                                           \
    const typename T::I p0 = T::andi(pp, low16);                                                   \
    const typename T::I p1 = T::high16(pp);                                                        \
    /* grad[ii + p0], grad[ii + p0 + 1]; grad[ii + p1], grad[ii + p1 + 1] */                       \
    const typename T::I ga = T::gather(w.grad_pair, T::addi(ii, p0));                              \
    const typename T::I gb = T::gather(w.grad_pair, T::addi(ii, p1));                              \
    const typename T::I g0 = T::andi(ga, low16);                                                   \
    const typename T::I g1 = T::seli(upper, T::high16(ga), T::andi(gb, low16));                    \
    const typename T::I g2 = T::high16(gb);                                                        \
    VNT_FXV_CORNER(T, c0, g0, x0, y0)                                                              \
    VNT_FXV_CORNER(T, c1, g1, x1, y1)                                                              \
    VNT_FXV_CORNER(T, c2, g2, x2, y2)                                                              \
    typename T::F v = T::mul(T::set(70.0f), T::add(T::add(c0, c1), c2));                           \
    v = T::sel(T::lt(v, T::set(-1.0f)), T::set(-1.0f), v);                                         \
    v = T::sel(T::gt(v, T::set(1.0f)), T::set(1.0f), v);                                           \
    return T::sel(finite, v, T::set(0.0f));                                                        \
  }

// One level's noise of T::W lanes.
VNT_TARGET_AVX2_INLINE Avx2Ops::F noise_avx2(const WideTables& w, Avx2Ops::F x_in, Avx2Ops::F y_in)
    VNT_FXV_SIMPLEX_FN(Avx2Ops) VNT_TARGET_AVX512_INLINE Avx512Ops::F
    noise_avx512(const WideTables& w, Avx512Ops::F x_in, Avx512Ops::F y_in)
        VNT_FXV_SIMPLEX_FN(Avx512Ops)

// Whole vectors from the arrays, then the rest through a padded vector.
#define VNT_FXV_SIMPLEX_N(T, NOISE)                                                               \
  const WideTables& w = wide_tables(t);                                                           \
  std::size_t k = 0;                                                                              \
  for (; k + T::W <= n; k += T::W) T::store(out + k, NOISE(w, T::load(xs + k), T::load(ys + k))); \
  if (k < n) {                                                                                    \
    float bx[T::W] = {}, by[T::W] = {}, bo[T::W];                                                 \
    for (std::size_t r = 0; r < n - k; ++r) {                                                     \
      bx[r] = xs[k + r];                                                                          \
      by[r] = ys[k + r];                                                                          \
    }                                                                                             \
    T::store(bo, NOISE(w, T::load(bx), T::load(by)));                                             \
    for (std::size_t r = 0; r < n - k; ++r) out[k + r] = bo[r];                                   \
  }

// The flame colour of T::W temperatures kv, soa_kelvin_rgb's operations with
// the table read by gathers.
#define VNT_FXV_KELVIN_RGB(T, kv, pr, pg, pb)                                                     \
  {                                                                                               \
    typename T::F c = T::sel(T::lt(kv, T::set(1500.0f)), T::set(1500.0f), kv);                    \
    c = T::sel(T::gt(c, T::set(10000.0f)), T::set(10000.0f), c);                                  \
    const typename T::F diff =                                                                    \
        T::sel(T::eq(T::sub(kv, kv), T::set(0.0f)), T::sub(c, T::set(1500.0f)), T::set(1700.0f)); \
    const typename T::F pos = T::mul(T::div(diff, T::set(8500.0f)), T::set(256.0f));              \
    const typename T::I i = T::mini(T::cvtt(T::sel(T::gt(pos, T::set(0.0f)), pos, T::set(0.0f))), \
                                    T::seti(static_cast<std::int32_t>(kKelvinEntries - 2)));      \
    const typename T::F f = T::sub(pos, T::cvt(i));                                               \
    const float* table = &t.kelvin[0][0];                                                         \
    const typename T::I at = T::addi(T::addi(i, i), i);                                           \
    float* const outs[3] = {pr, pg, pb};                                                          \
    for (std::int32_t ch = 0; ch < 3; ++ch) {                                                     \
      const typename T::F lo = T::gatherf(table, T::addi(at, T::seti(ch)));                       \
      const typename T::F hi = T::gatherf(table, T::addi(at, T::seti(ch + 3)));                   \
      T::store(outs[ch], T::add(lo, T::mul(T::sub(hi, lo), f)));                                  \
    }                                                                                             \
  }

// Fire of T::W fixtures, fire_portable's operations.
#define VNT_FXV_FIRE_VEC(T, NOISE, po, pnx, pw, pk, pr, pg, pb)                                 \
  {                                                                                             \
    const typename T::F a = T::add(T::mul(T::load(po), T::set(3.1f)), T::load(pnx));            \
    const typename T::F ee = T::add(T::mul(a, T::set(2.3f)), T::set(0.17f));                    \
    const typename T::F n0 = NOISE(w, ee, T::set(rows.y0));                                     \
    const typename T::F n1 = NOISE(w, T::mul(T::set(2.05f), ee), T::set(rows.y1));              \
    const typename T::F n2 = NOISE(w, T::mul(T::set(4.2025f), ee), T::set(rows.y2));            \
    const typename T::F n3 =                                                                    \
        NOISE(w, T::add(T::mul(a, T::set(6.7f)), T::set(13.1f)), T::set(rows.y3));              \
    const typename T::F sum =                                                                   \
        T::add(T::add(n0, T::mul(T::set(0.48f), n1)), T::mul(T::set(0.48f * 0.48f), n2));       \
    typename T::F h = T::add(T::mul(T::div(sum, T::set(1.7104f)), T::set(0.5f)), T::set(0.5f)); \
    h = T::sel(T::lt(h, T::set(0.0f)), T::set(0.0f), h);                                        \
    h = T::sel(T::gt(h, T::set(1.0f)), T::set(1.0f), h);                                        \
    h = T::add(T::mul(h, T::set(0.82f)), T::set(0.18f));                                        \
    const typename T::F q = T::sub(n3, T::set(0.55f));                                          \
    const typename T::F qq = T::sel(T::lt(q, T::set(0.0f)), T::set(0.0f), q);                   \
    const typename T::F e = T::add(h, T::mul(T::mul(qq, T::set(1.1f)), T::set(0.35f)));         \
    const typename T::F wk = T::sel(T::gt(e, T::set(1.0f)), T::set(1.0f), e);                   \
    const typename T::F m0 = T::add(T::set(ma), T::mul(T::set(mb - ma), wk));                   \
    typename T::F m = T::sel(T::lt(m0, T::set(40.0f)), T::set(40.0f), m0);                      \
    m = T::sel(T::gt(m, T::set(1000.0f)), T::set(1000.0f), m);                                  \
    m = T::sel(T::eq(T::sub(m0, m0), T::set(0.0f)), m, T::set(178.57143f));                     \
    const typename T::F kv = T::div(T::set(1e6f), m);                                           \
    T::store(pw, wk);                                                                           \
    T::store(pk, kv);                                                                           \
    if (colour) VNT_FXV_KELVIN_RGB(T, kv, pr, pg, pb)                                           \
  }

#define VNT_FXV_FIRE_N(T, NOISE)                                                                 \
  const WideTables& w = wide_tables(t);                                                          \
  const FireRows rows(beat);                                                                     \
  const bool colour = r != nullptr;                                                              \
  std::size_t k = 0;                                                                             \
  for (; k + T::W <= n; k += T::W)                                                               \
    VNT_FXV_FIRE_VEC(T, NOISE, offset + k, nx + k, wo + k, kelvin + k, colour ? r + k : nullptr, \
                     colour ? g + k : nullptr, colour ? b + k : nullptr)                         \
  if (k < n) {                                                                                   \
    float bo[T::W] = {}, bn[T::W] = {}, bw[T::W], bk[T::W], br[T::W], bg[T::W], bb[T::W];        \
    for (std::size_t q = 0; q < n - k; ++q) {                                                    \
      bo[q] = offset[k + q];                                                                     \
      bn[q] = nx[k + q];                                                                         \
    }                                                                                            \
    VNT_FXV_FIRE_VEC(T, NOISE, bo, bn, bw, bk, br, bg, bb)                                       \
    for (std::size_t q = 0; q < n - k; ++q) {                                                    \
      wo[k + q] = bw[q];                                                                         \
      kelvin[k + q] = bk[q];                                                                     \
      if (colour) {                                                                              \
        r[k + q] = br[q];                                                                        \
        g[k + q] = bg[q];                                                                        \
        b[k + q] = bb[q];                                                                        \
      }                                                                                          \
    }                                                                                            \
  }

// VEC(args..., a + k, b + k, c + k, out + k) over whole vectors of the n
// entries, then the rest through padded vectors.
#define VNT_FXV_EACH_3_TO_1(T, VEC, a, b, c, out, ...)                              \
  {                                                                                 \
    std::size_t k = 0;                                                              \
    for (; k + T::W <= n; k += T::W) VEC(__VA_ARGS__, a + k, b + k, c + k, out + k) \
    if (k < n) {                                                                    \
      float ba[T::W] = {}, bb[T::W] = {}, bc[T::W] = {}, bo[T::W];                  \
      for (std::size_t q = 0; q < n - k; ++q) {                                     \
        ba[q] = a[k + q];                                                           \
        bb[q] = b[k + q];                                                           \
        bc[q] = c[k + q];                                                           \
      }                                                                             \
      VEC(__VA_ARGS__, ba, bb, bc, bo)                                              \
      for (std::size_t q = 0; q < n - k; ++q) out[k + q] = bo[q];                   \
    }                                                                               \
  }

    // The Oklab matrices as the scalar mix has them.
    constexpr const auto& kLabToLms = kFxSoaLabToLms;
// Applied after the cube of the three responses, to give linear-light channels that still need the
// gamma encoding below.
constexpr const auto& kLmsToRgb = kFxSoaLmsToRgb;

// The encoded value of a linear-light channel through the gamma table, as
// encode_channel: not finite or not above 0 is 0. The table index is clamped
// before the gathers, which read every lane, the discarded ones too.
#define VNT_FXV_ENCODE(T, out, v)                                                                 \
  const typename T::M out##_ok =                                                                  \
      T::both(T::gt(v, T::set(0.0f)), T::eq(T::sub(v, v), T::set(0.0f)));                         \
  const typename T::F out##_a = T::vmin(v, T::set(1.0f));                                         \
  const typename T::F out##_x = T::mul(out##_a, T::set(static_cast<float>(kLutSteps)));           \
  const typename T::I out##_i =                                                                   \
      T::mini(T::cvtt(T::sel(T::gt(out##_x, T::set(0.0f)), out##_x, T::set(0.0f))),               \
              T::seti(kLutSteps - 1));                                                            \
  const typename T::F out##_lo = T::gatherf(t.gamma_encode, out##_i);                             \
  const typename T::F out##_hi = T::gatherf(t.gamma_encode, T::addi(out##_i, T::seti(1)));        \
  const typename T::F out##_r =                                                                   \
      T::add(out##_lo, T::mul(T::sub(out##_hi, out##_lo), T::sub(out##_x, T::cvt(out##_i))));     \
  const typename T::F out = T::sel(                                                               \
      out##_ok, T::sel(T::ge(out##_a, T::set(1.0f)), T::set(t.gamma_encode[kLutSteps]), out##_r), \
      T::set(0.0f));

// The Oklab mix of T::W weights, the same operations as soa_oklab_mix_lab.
#define VNT_FXV_MIX_VEC(T, pw, pr, pg, pb)                                           \
  {                                                                                  \
    typename T::F u = T::load(pw);                                                   \
    u = T::sel(T::lt(u, T::set(0.0f)), T::set(0.0f), u);                             \
    u = T::sel(T::gt(u, T::set(1.0f)), T::set(1.0f), u);                             \
    const typename T::F L = T::add(T::set(la.l), T::mul(T::set(lb.l - la.l), u));    \
    const typename T::F A = T::add(T::set(la.a), T::mul(T::set(lb.a - la.a), u));    \
    const typename T::F B = T::add(T::set(la.b), T::mul(T::set(lb.b - la.b), u));    \
    const auto& n2 = kLabToLms;                                                      \
    const auto& n1 = kLmsToRgb;                                                      \
    const typename T::F l_ =                                                         \
        T::add(T::add(L, T::mul(T::set(n2[0][1]), A)), T::mul(T::set(n2[0][2]), B)); \
    const typename T::F m_ =                                                         \
        T::add(T::add(L, T::mul(T::set(n2[1][1]), A)), T::mul(T::set(n2[1][2]), B)); \
    const typename T::F s_ =                                                         \
        T::add(T::add(L, T::mul(T::set(n2[2][1]), A)), T::mul(T::set(n2[2][2]), B)); \
    const typename T::F l = T::mul(T::mul(l_, l_), l_);                              \
    const typename T::F m = T::mul(T::mul(m_, m_), m_);                              \
    const typename T::F s = T::mul(T::mul(s_, s_), s_);                              \
    const typename T::F rr =                                                         \
        T::add(T::add(T::mul(T::set(n1[0][0]), l), T::mul(T::set(n1[0][1]), m)),     \
               T::mul(T::set(n1[0][2]), s));                                         \
    const typename T::F gg =                                                         \
        T::add(T::add(T::mul(T::set(n1[1][0]), l), T::mul(T::set(n1[1][1]), m)),     \
               T::mul(T::set(n1[1][2]), s));                                         \
    const typename T::F bb =                                                         \
        T::add(T::add(T::mul(T::set(n1[2][0]), l), T::mul(T::set(n1[2][1]), m)),     \
               T::mul(T::set(n1[2][2]), s));                                         \
    VNT_FXV_ENCODE(T, er, rr)                                                        \
    VNT_FXV_ENCODE(T, eg, gg)                                                        \
    VNT_FXV_ENCODE(T, eb, bb)                                                        \
    T::store(pr, er);                                                                \
    T::store(pg, eg);                                                                \
    T::store(pb, eb);                                                                \
  }

// The rest goes through zero-filled buffers, and only the n - k real lanes are copied back, so
// nothing is written past n. The last buffer is called bb_ because the mix macro declares a bb of
// its own, which would hide a buffer of that name at the store.
#define VNT_FXV_MIX_N(T)                                                          \
  std::size_t k = 0;                                                              \
  for (; k + T::W <= n; k += T::W) VNT_FXV_MIX_VEC(T, w + k, r + k, g + k, b + k) \
  if (k < n) {                                                                    \
    float bw[T::W] = {}, br[T::W], bg[T::W], bb_[T::W];                           \
    for (std::size_t q = 0; q < n - k; ++q) bw[q] = w[k + q];                     \
    VNT_FXV_MIX_VEC(T, bw, br, bg, bb_)                                           \
    for (std::size_t q = 0; q < n - k; ++q) {                                     \
      r[k + q] = br[q];                                                           \
      g[k + q] = bg[q];                                                           \
      b[k + q] = bb_[q];                                                          \
    }                                                                             \
  }

// Mixes from la at weight 0 to lb at weight 1, with weights outside that range clamped. A weight
// that is not a number stays so through the matrices, fails the encoder's test for above 0 and
// comes out as 0 in all three channels.
VNT_TARGET_AVX2 void oklab_mix_avx2(const FxSoaTables& t, FxSoaLab la, FxSoaLab lb, const float* w,
                                    float* r, float* g, float* b, std::size_t n) {
  VNT_FXV_MIX_N(Avx2Ops);
}

// The same expansion at sixteen lanes. The parameter names are part of the macro's contract, so
// they have to match those of the AVX2 function.
VNT_TARGET_AVX512 void oklab_mix_avx512(const FxSoaTables& t, FxSoaLab la, FxSoaLab lb,
                                        const float* w, float* r, float* g, float* b,
                                        std::size_t n) {
  VNT_FXV_MIX_N(Avx512Ops);
}

// The weights are called wo here because the macro binds w to the wide tables that the noise
// reads. With r null the colour step is skipped and the channel pointers stay null, without an
// offset added to them.
VNT_TARGET_AVX2 void fire_avx2(const FxSoaTables& t, const float* offset, const float* nx,
                               float beat, float ma, float mb, float* wo, float* kelvin, float* r,
                               float* g, float* b, std::size_t n) {
  // For the rest of fewer than eight fixtures the offsets and positions are padded with zeros.
  // Those lanes compute an ordinary flame that is not copied out, so the padding never shows in
  // the results.
  VNT_FXV_FIRE_N(Avx2Ops, noise_avx2);
}

// Takes sixteen fixtures at a time and must give the same bits as the narrower levels, which holds
// as long as the shared macro keeps the scalar order of operations.
VNT_TARGET_AVX512 void fire_avx512(const FxSoaTables& t, const float* offset, const float* nx,
                                   float beat, float ma, float mb, float* wo, float* kelvin,
                                   float* r, float* g, float* b, std::size_t n) {
  VNT_FXV_FIRE_N(Avx512Ops, noise_avx512);
}

// Also serves as the noise stage of ridged_avx2, which is why it has the signature of NoiseFn.
VNT_TARGET_AVX2 void simplex2_avx2(const FxSoaTables& t, const float* xs, const float* ys,
                                   float* out, std::size_t n) {
  // Eleven samples are handled as one vector of eight and one of three samples and five zeros, of
  // which the first three results are kept.
  VNT_FXV_SIMPLEX_N(Avx2Ops, noise_avx2);
}

// Matches NoiseFn as well, for ridged_avx512.
VNT_TARGET_AVX512 void simplex2_avx512(const FxSoaTables& t, const float* xs, const float* ys,
                                       float* out, std::size_t n) {
  VNT_FXV_SIMPLEX_N(Avx512Ops, noise_avx512);
}
// A plain loop without intrinsics, vectorised by the compiler under the target of the function it
// is expanded in. It repeats the statements of output_portable, and the two must change together
// or the levels will disagree about NaN or crossed limits.
#define VNT_FXV_OUTPUT_N                    \
  for (std::size_t k = 0; k < n; ++k) {     \
    const float x = w[k];                   \
    const float c = x >= lo[k] ? x : lo[k]; \
    const float v = c > hi[k] ? hi[k] : c;  \
    st[k] = v;                              \
    w[k] = v;                               \
  }

// Updates w in place and mirrors it into st. The __restrict qualifiers spare the compiler a check
// for overlap, so callers have to pass separate arrays.
VNT_TARGET_AVX2 void output_avx2(float* __restrict w, const float* __restrict lo,
                                 const float* __restrict hi, float* __restrict st, std::size_t n) {
  VNT_FXV_OUTPUT_N;
}

VNT_TARGET_AVX512 void output_avx512(float* __restrict w, const float* __restrict lo,
                                     const float* __restrict hi, float* __restrict st,
                                     std::size_t n) {
  VNT_FXV_OUTPUT_N;
}

// The stages are inlined here and so compiled for AVX2, while the noise is called once for each
// sample of a run. A full run of 64 is eight whole vectors; only the last run can leave a rest to
// be padded.
VNT_TARGET_AVX2 void ridged_avx2(const FxSoaTables& t, const float* offset, const float* nx,
                                 const float* ny, float beat, float* w, std::size_t n) {
  ridged_runs<simplex2_avx2>(t, offset, nx, ny, beat, w, n);
}

// A run of 64 is four whole vectors at this width, so the run length suits both vector levels.
VNT_TARGET_AVX512 void ridged_avx512(const FxSoaTables& t, const float* offset, const float* nx,
                                     const float* ny, float beat, float* w, std::size_t n) {
  ridged_runs<simplex2_avx512>(t, offset, nx, ny, beat, w, n);
}

// The apply step of T::W values, apply_loop's operations on vectors; used
// inside apply_<level><Blend, Relative>.
#define VNT_FXV_APPLY_VEC(T, pv, px, pw, ps, pout)                                                \
  {                                                                                               \
    const typename T::F vk = T::load(pv), xk = T::load(px), wk = T::load(pw);                     \
    const typename T::I s = T::loadu(ps);                                                         \
    const typename T::M blocked =                                                                 \
        T::both(T::any_bits(s, family), T::all_bits(s, free_unless_held));                        \
    const typename T::M skip = T::either(                                                         \
        T::nle(T::abs(xk), T::set(std::numeric_limits<float>::max())), T::ngt(wk, zero));         \
    const typename T::F r = T::sel(T::lt(one, wk), one, wk);                                      \
    const typename T::F t = Relative ? T::add(vk, xk) : xk;                                       \
    typename T::F res;                                                                            \
    if constexpr (Blend == VNT_FX_SOA_BLEND_HIGHEST) {                                            \
      const typename T::F d = T::sub(t, vk);                                                      \
      res = T::add(vk, T::mul(T::sel(T::lt(d, zero), zero, d), r));                               \
    } else if constexpr (Blend == VNT_FX_SOA_BLEND_LOWEST) {                                      \
      const typename T::F d = T::sub(t, vk);                                                      \
      res = T::add(vk, T::mul(T::sel(T::lt(zero, d), zero, d), r));                               \
    } else if constexpr (Blend == VNT_FX_SOA_BLEND_ADD) {                                         \
      res = T::add(vk, T::mul(xk, r));                                                            \
    } else if constexpr (Blend == VNT_FX_SOA_BLEND_MULTIPLY) {                                    \
      const typename T::F g = Relative ? T::add(one, xk) : xk;                                    \
      res = T::mul(vk, T::add(one, T::mul(T::sub(g, one), r)));                                   \
    } else if constexpr (Blend == VNT_FX_SOA_BLEND_SCREEN) {                                      \
      typename T::F a = T::div(T::sub(vk, lo), span);                                             \
      a = T::sel(T::lt(a, zero), zero, a);                                                        \
      a = T::sel(T::gt(a, one), one, a);                                                          \
      typename T::F b = T::div(T::sub(t, lo), span);                                              \
      b = T::sel(T::lt(b, zero), zero, b);                                                        \
      b = T::sel(T::gt(b, one), one, b);                                                          \
      const typename T::F mixed = T::sub(T::sub(one, T::mul(T::sub(one, a), T::sub(one, b))), a); \
      res = T::add(lo, T::mul(span, T::add(a, T::mul(mixed, r))));                                \
    } else if constexpr (Blend == VNT_FX_SOA_BLEND_SUBTRACT) {                                    \
      res = T::sub(vk, T::mul(T::abs(xk), r));                                                    \
    } else if constexpr (Relative) {                                                              \
      res = T::add(vk, T::mul(xk, r));                                                            \
    } else {                                                                                      \
      res = T::add(vk, T::mul(T::sub(xk, vk), r));                                                \
    }                                                                                             \
    typename T::F c = T::sel(T::lt(res, lo), lo, res);                                            \
    c = T::sel(T::gt(c, hi), hi, c);                                                              \
    const typename T::M keep = T::either(T::either(skip, blocked), T::ne(res, res));              \
    T::store(pout, T::sel(keep, vk, c));                                                          \
  }

// Broadcasts the mode's constants once, under the names that the vector step reads. The padded
// lanes of the rest have weight 0 and so are skipped, and their results are not copied. The
// buffers also keep the loads from reading past the end of the callers' arrays.
#define VNT_FXV_APPLY_N(T)                                                                       \
  const typename T::F lo = T::set(m.lo), hi = T::set(m.hi);                                      \
  const typename T::F zero = T::set(0.0f), one = T::set(1.0f);                                   \
  const float range = m.hi - m.lo;                                                               \
  const typename T::F span = T::set(range < 1e-6f ? 1e-6f : range);                              \
  const typename T::I family = T::seti(m.family);                                                \
  const typename T::I free_unless_held = T::seti(m.override_effect ? 128 : 0);                   \
  std::size_t k = 0;                                                                             \
  for (; k + T::W <= n; k += T::W) VNT_FXV_APPLY_VEC(T, v + k, x + k, w + k, stomp + k, out + k) \
  if (k < n) {                                                                                   \
    float bv[T::W] = {}, bx[T::W] = {}, bw[T::W] = {}, bo[T::W];                                 \
    std::uint32_t bs[T::W] = {};                                                                 \
    for (std::size_t q = 0; q < n - k; ++q) {                                                    \
      bv[q] = v[k + q];                                                                          \
      bx[q] = x[k + q];                                                                          \
      bw[q] = w[k + q];                                                                          \
      bs[q] = stomp[k + q];                                                                      \
    }                                                                                            \
    VNT_FXV_APPLY_VEC(T, bv, bx, bw, bs, bo)                                                     \
    for (std::size_t q = 0; q < n - k; ++q) out[k + q] = bo[q];                                  \
  }

// Blend and Relative are used inside the expanded macro, in its if constexpr chain, so each
// instantiation holds the code of a single blend.
template <int Blend, bool Relative>
VNT_TARGET_AVX2 void apply_avx2(const FxSoaApplyMode& m, const float* v, const float* x,
                                const float* w, const std::uint32_t* stomp, float* out,
                                std::size_t n) {
  VNT_FXV_APPLY_N(Avx2Ops);
}

// Instantiated fourteen times, for seven blends in two forms, through the table below.
template <int Blend, bool Relative>
VNT_TARGET_AVX512 void apply_avx512(const FxSoaApplyMode& m, const float* v, const float* x,
                                    const float* w, const std::uint32_t* stomp, float* out,
                                    std::size_t n) {
  VNT_FXV_APPLY_N(Avx512Ops);
}

// Holds function addresses only and can be built on any x86 machine; the functions behind it may
// run only where AVX2 is present.
constexpr std::array<std::array<ApplyFn, 2>, 7> kApplyAvx2 = {VNT_FXV_APPLY_TABLE(apply_avx2)};
// The rows come from the same table macro as those of the other levels, so one blend number means
// the same blend everywhere.
constexpr std::array<std::array<ApplyFn, 2>, 7> kApplyAvx512 = {VNT_FXV_APPLY_TABLE(apply_avx512)};

// No vector version is written out: the draws are integer hashes, and the shared loop is compiled
// again for this target. Integer arithmetic does not round, so the hashes cannot differ between
// levels.
VNT_TARGET_AVX2 void draws_avx2(const std::uint32_t* fixture, const std::uint64_t* salt,
                                std::uint64_t other, float* first, float* second, std::size_t n) {
  draws_loop(fixture, salt, other, first, second, n);
}

// Shares draws_loop too, so a change to the hash reaches every level at once. A null second is
// passed straight on, and the loop then makes one draw per fixture.
VNT_TARGET_AVX512 void draws_avx512(const std::uint32_t* fixture, const std::uint64_t* salt,
                                    std::uint64_t other, float* first, float* second,
                                    std::size_t n) {
  draws_loop(fixture, salt, other, first, second, n);
}

// The sparkle weights of T::W fixtures, sparkle_loop's operations.
#define VNT_FXV_SPARKLE_VEC(T, pphi, pdrawn, pplaced, pw)                          \
  {                                                                                \
    const typename T::F q = T::sub(T::load(pphi), T::mul(room, T::load(pplaced))); \
    const typename T::M rising = T::both(T::ge(q, zero), T::lt(q, a));             \
    const typename T::M falling = T::both(T::ge(q, a), T::lt(q, ad));              \
    const typename T::F rise = T::div(q, a);                                       \
    const typename T::F fall = T::sub(T::set(1.0f), T::div(T::sub(q, a), d));      \
    const typename T::F r = T::sel(rising, rise, T::sel(falling, fall, zero));     \
    T::store(pw, T::sel(T::ge(share, T::load(pdrawn)), r, zero));                  \
  }

// The vector names room, zero, a, d, ad and share are read by the step macro. A + D is added in
// scalar code and then broadcast, so the end of the fall is the same float as in the scalar loop.
// T goes last because the helper passes its extra arguments first to the step.
#define VNT_FXV_SPARKLE_N(T)                                                                 \
  const float left = 1.0f - A - D;                                                           \
  const typename T::F room = T::set(left < 0.0f ? 0.0f : left);                              \
  const typename T::F zero = T::set(0.0f), a = T::set(A), d = T::set(D), ad = T::set(A + D); \
  const typename T::F share = T::set(p);                                                     \
  VNT_FXV_EACH_3_TO_1(T, VNT_FXV_SPARKLE_VEC, phi, drawn, placed, w, T)

// p, A and D are the share, the attack and the decay of fx_soa_sparkle_n; all are fractions of one
// cycle except p, which is compared with the draws.
VNT_TARGET_AVX2 void sparkle_avx2(const float* phi, const float* drawn, const float* placed,
                                  float p, float A, float D, float* w, std::size_t n) {
  VNT_FXV_SPARKLE_N(Avx2Ops);
}

// Divisions by a zero attack or decay happen in the lanes here too and are dropped by the masks,
// as in the scalar loop.
VNT_TARGET_AVX512 void sparkle_avx512(const float* phi, const float* drawn, const float* placed,
                                      float p, float A, float D, float* w, std::size_t n) {
  VNT_FXV_SPARKLE_N(Avx512Ops);
}

// The table wave of T::W phases, wave_lut_loop's operations.
#define VNT_FXV_WAVE_LUT_VEC(T, pin, pout)                                                    \
  {                                                                                           \
    const typename T::F a = T::load(pin);                                                     \
    const typename T::F wrapped = T::sub(a, T::floor(a));                                     \
    const typename T::F p0 = T::sel(T::ge(wrapped, T::set(1.0f)), T::set(0.0f), wrapped);     \
    const typename T::F p = T::sel(T::eq(T::sub(a, a), T::set(0.0f)), p0, T::set(0.0f));      \
    const typename T::F x = T::mul(p, T::set(static_cast<float>(kLutSteps)));                 \
    const typename T::I i = T::mini(T::cvtt(T::sel(T::gt(x, T::set(0.0f)), x, T::set(0.0f))), \
                                    T::seti(static_cast<std::int32_t>(kLutSteps - 1)));       \
    const typename T::F lo = T::gatherf(table, i);                                            \
    const typename T::F hi = T::gatherf(table, T::addi(i, T::seti(1)));                       \
    T::store(pout, T::add(lo, T::mul(T::sub(hi, lo), T::sub(x, T::cvt(i)))));                 \
  }

// The fraction of T::W values, as fract_portable.
#define VNT_FXV_FRACT_VEC(T, pin, pout)                                                   \
  {                                                                                       \
    const typename T::F v = T::load(pin);                                                 \
    const typename T::F wrapped = T::sub(v, T::floor(v));                                 \
    const typename T::F p0 = T::sel(T::ge(wrapped, T::set(1.0f)), T::set(0.0f), wrapped); \
    T::store(pout, T::sel(T::eq(T::sub(v, v), T::set(0.0f)), p0, T::set(0.0f)));          \
  }

// A whole vector is loaded before its result is stored. The rest is copied into a buffer first, so
// no load reaches past a[n - 1].
#define VNT_FXV_FRACT_N(T)                                              \
  std::size_t k = 0;                                                    \
  for (; k + T::W <= n; k += T::W) VNT_FXV_FRACT_VEC(T, a + k, out + k) \
  if (k < n) {                                                          \
    float ba[T::W] = {}, bo[T::W];                                      \
    for (std::size_t r = 0; r < n - k; ++r) ba[r] = a[k + r];           \
    VNT_FXV_FRACT_VEC(T, ba, bo)                                        \
    for (std::size_t r = 0; r < n - k; ++r) out[k + r] = bo[r];         \
  }

// Tests for finite input by v - v == 0 where the scalar code compares the magnitude with the
// largest float; both are false for infinities and NaN alone.
VNT_TARGET_AVX2 void fract_avx2(const float* a, float* out, std::size_t n) {
  VNT_FXV_FRACT_N(Avx2Ops);
}

// For -0.25 a lane holds -0.25 - (-1) = 0.75, as at the other levels.
VNT_TARGET_AVX512 void fract_avx512(const float* a, float* out, std::size_t n) {
  VNT_FXV_FRACT_N(Avx512Ops);
}
// The padding is phase 0, which reads the first two table entries. That matters because the
// gathers also run for the unused lanes, whose indices must be valid too.
#define VNT_FXV_WAVE_LUT_N(T)                                                  \
  std::size_t k = 0;                                                           \
  for (; k + T::W <= n; k += T::W) VNT_FXV_WAVE_LUT_VEC(T, phase + k, out + k) \
  if (k < n) {                                                                 \
    float bp[T::W] = {}, bo[T::W];                                             \
    for (std::size_t r = 0; r < n - k; ++r) bp[r] = phase[k + r];              \
    VNT_FXV_WAVE_LUT_VEC(T, bp, bo)                                            \
    for (std::size_t r = 0; r < n - k; ++r) out[k + r] = bo[r];                \
  }

// table needs kLutSteps + 1 entries, since a lane at the last step also gathers the entry after
// it.
VNT_TARGET_AVX2 void wave_lut_avx2(const float* table, const float* phase, float* out,
                                   std::size_t n) {
  VNT_FXV_WAVE_LUT_N(Avx2Ops);
}

// Sixteen phases at a time; below sixteen fixtures the work is done entirely in the padded vector.
VNT_TARGET_AVX512 void wave_lut_avx512(const float* table, const float* phase, float* out,
                                       std::size_t n) {
  VNT_FXV_WAVE_LUT_N(Avx512Ops);
}

#endif

// One level's kernels: the loops of the functions below.
struct FxSoaKernels {
  // The members are filled by position from VNT_FXV_KERNELS, so their order here and in that macro
  // must stay the same. Parameters after the tables are x, y, the output and the count.
  void (*simplex2)(const FxSoaTables&, const float*, const float*, float*, std::size_t);
  // Takes two Lab colours, the weights, and then the red, green and blue outputs.
  void (*oklab_mix)(const FxSoaTables&, FxSoaLab, FxSoaLab, const float*, float*, float*, float*,
                    std::size_t);
  // The first array is both input and output; the limits follow, low before high, and then the
  // second output.
  void (*output)(float*, const float*, const float*, float*, std::size_t);
  // The second output may be null, which asks for a single draw per fixture.
  void (*draws)(const std::uint32_t*, const std::uint64_t*, std::uint64_t, float*, float*,
                std::size_t);
  // The three floats are share, attack and decay. They have one type, so the compiler will not
  // notice two of them swapped.
  void (*sparkle)(const float*, const float*, const float*, float, float, float, float*,
                  std::size_t);
  void (*fract)(const float*, float*, std::size_t);
  // The table comes before the phases; as both are plain float pointers, that order has to be
  // watched at each call.
  void (*wave_lut)(const float*, const float*, float*, std::size_t);
  // The three floats are the beat and the two mired ends. The outputs are weight, temperature and
  // the three colour channels, of which the red pointer decides whether colours are written.
  void (*fire)(const FxSoaTables&, const float*, const float*, float, float, float, float*, float*,
               float*, float*, float*, std::size_t);
  void (*ridged)(const FxSoaTables&, const float*, const float*, const float*, float, float*,
                 std::size_t);
  // Points to the level's table and not to one function, so the blend and its relative form are
  // picked at the call while the level is picked with the rest of the struct.
  const std::array<std::array<ApplyFn, 2>, 7>* apply;
};

// Goes through the scalar mix one weight at a time. It is the reference for the vector macro,
// which has to repeat its operations in the same order.
void oklab_mix_portable(const FxSoaTables& t, FxSoaLab la, FxSoaLab lb, const float* w, float* r,
                        float* g, float* b, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const FxSoaRgb c = soa_oklab_mix_lab(t, la, lb, w[k]);
    r[k] = c.r;
    g[k] = c.g;
    b[k] = c.b;
  }
}

// Pastes the level's name onto each kernel, so a level must define all nine functions under these
// names. The last entry is the address of its apply table.
#define VNT_FXV_KERNELS(level, apply)                                                         \
  {                                                                                           \
    &simplex2_##level, &oklab_mix_##level, &output_##level, &draws_##level, &sparkle_##level, \
        &fract_##level, &wave_lut_##level, &fire_##level, &ridged_##level, &apply             \
  }

// Present in every build, on x86 or not, and so the set that can always be chosen.
constexpr FxSoaKernels kPortable = VNT_FXV_KERNELS(portable, kApplyPortable);
#if VNT_VECTOR_X86
// Built on x86 only; taking the addresses runs no AVX2 code, so this is harmless on a processor
// without it.
constexpr FxSoaKernels kAvx2 = VNT_FXV_KERNELS(avx2, kApplyAvx2);
constexpr FxSoaKernels kAvx512 = VNT_FXV_KERNELS(avx512, kApplyAvx512);
// constinit makes the compiler reject any initialiser that would need to run at start-up, so other
// static objects can use the table during their own initialisation. The second slot is null
// because there is no kernel set between the baseline and AVX2.
constinit const platform::VectorKernels<FxSoaKernels> kKernels({&kPortable, nullptr, &kAvx2,
                                                                &kAvx512});
#else
// Off x86 the three vector slots are null and the portable set is the one that remains.
constinit const platform::VectorKernels<FxSoaKernels> kKernels({&kPortable, nullptr, nullptr,
                                                                nullptr});
#endif

}  // namespace

bool fx_soa_has_level(platform::VectorLevel level) noexcept { return kKernels.has(level); }

// This and the functions below fetch the chosen level's kernels on each call and then make one
// indirect call for the whole batch, so the cost of choosing does not grow with the number of
// fixtures.
void fx_soa_simplex2_n(const FxSoaTables& t, const float* x, const float* y, float* out,
                       std::size_t n) noexcept {
  kKernels.get().simplex2(t, x, y, out, n);
}

// The end colours are given in Lab, so their conversion is paid for once per batch and not once
// per weight.
void fx_soa_oklab_mix_n(const FxSoaTables& t, FxSoaLab la, FxSoaLab lb, const float* w, float* r,
                        float* g, float* b, std::size_t n) noexcept {
  kKernels.get().oklab_mix(t, la, lb, w, r, g, b, n);
}

// Both w and st end up with the limited weight; a caller that still needs the raw weight must save
// it first.
void fx_soa_output_n(float* w, const float* lo, const float* hi, float* st,
                     std::size_t n) noexcept {
  kKernels.get().output(w, lo, hi, st, n);
}

// first must hold n entries, and second either n entries or be null.
void fx_soa_unit_draws_n(const std::uint32_t* fixture, const std::uint64_t* salt,
                         std::uint64_t other, float* first, float* second, std::size_t n) noexcept {
  kKernels.get().draws(fixture, salt, other, first, second, n);
}

// share, attack and decay arrive in the kernels as p, A and D. Phases are expected to lie in one
// cycle already: a phase of 1.35 is not wrapped to 0.35 and would miss the flash.
void fx_soa_sparkle_n(const float* phi, const float* drawn, const float* placed, float share,
                      float attack, float decay, float* w, std::size_t n) noexcept {
  kKernels.get().sparkle(phi, drawn, placed, share, attack, decay, w, n);
}

// Can supply the wrapped phases that the sparkle kernel expects, with 0 for anything that is not
// finite.
void fx_soa_fract_n(const float* a, float* out, std::size_t n) noexcept {
  kKernels.get().fract(a, out, n);
}

// Wraps the phases itself, so they need not go through fx_soa_fract_n first.
void fx_soa_wave_lut_n(const float* table, const float* phase, float* out, std::size_t n) noexcept {
  kKernels.get().wave_lut(table, phase, out, n);
}

// kelvin is always written, even when no colours are asked for, and must hold n entries. Passing a
// null r skips the colour lookup; g and b are then ignored.
void fx_soa_fire_n(const FxSoaTables& t, const float* offset, const float* nx, float beat,
                   float mired_a, float mired_b, float* w, float* kelvin, float* r, float* g,
                   float* b, std::size_t n) noexcept {
  kKernels.get().fire(t, offset, nx, beat, mired_a, mired_b, w, kelvin, r, g, b, n);
}

// The weights lie in 0 to 1, so they can go to the apply step without a further clamp.
void fx_soa_ridged_n(const FxSoaTables& t, const float* offset, const float* nx, const float* ny,
                     float beat, float* w, std::size_t n) noexcept {
  kKernels.get().ridged(t, offset, nx, ny, beat, w, n);
}

void fx_soa_apply_n(const FxSoaApplyMode& mode, const float* v, const float* x, const float* w,
                    const std::uint32_t* stomp, float* out, std::size_t n) noexcept {
  // An unknown blend number falls back to row 0, which keeps the index within the seven rows of
  // the table. The blend constants run up to subtract, the last row.
  const std::size_t blend = mode.blend <= VNT_FX_SOA_BLEND_SUBTRACT ? mode.blend : 0;
  // Turns any true value into exactly 1, since the table has two columns.
  const std::size_t rel = mode.relative ? 1 : 0;
  (*kKernels.get().apply)[blend][rel](mode, v, x, w, stomp, out, n);
}

}  // namespace vntcore::fx_soa
