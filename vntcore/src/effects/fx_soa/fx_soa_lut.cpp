/*
 * Fills one block of look-up tables and samples it for noise, gamma, cube roots and Oklab colour
 * mixing. The block is a global guarded by a once flag: the first caller of fx_soa_tables() runs
 * the build and later callers read the same memory. The soa_ functions take the tables as an
 * argument, while the fx_soa_ wrappers at the end fetch the global block and forward to them. A
 * mix decodes gamma, passes through LMS and its cube roots to Oklab, blends there, then cubes back
 * and encodes gamma.
 */
#include "fx_soa/fx_soa_lut.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

#include "color/color.hpp"

namespace vntcore::fx_soa {

namespace {

// Fixed, so the permutation and the noise built on it repeat from run to run; the tests pin its
// first entries.
constexpr std::uint64_t kPermutationSeed = 0x56414E544658534FULL;

// Both globals are constant-initialised, so a static initialiser in another source file can
// already ask for the tables.
FxSoaTables g_tables{};
std::once_flag g_tables_once;

float to_f32_clamped01(double v) {
  // The negated comparison also catches NaN, which a plain v <= 0 would let through.
  if (!(v > 0.0)) return 0.0f;
  if (v > 1.0) return 1.0f;
  return static_cast<float>(v);
}

// The blackbody colour of color/, kept as f32 for the table.
void kelvin_channels(double kelvin, float out[3]) {
  const color::ColorRgb c = color::color_kelvin_to_rgb(kelvin);
  out[0] = static_cast<float>(c.r);
  out[1] = static_cast<float>(c.g);
  out[2] = static_cast<float>(c.b);
}

constexpr const auto& kRgbToLms = kFxSoaRgbToLms;
constexpr const auto& kLmsToLab = kFxSoaLmsToLab;
constexpr const auto& kLabToLms = kFxSoaLabToLms;
constexpr const auto& kLmsToRgb = kFxSoaLmsToRgb;

// Floor of a float as a 32-bit integer, saturating; not a number gives 0.
std::int32_t floor_i32(float v) {
  const float f = std::floor(v);
  if (!(f == f)) return 0;
  // 2^31 is exact in f32 but the largest int32 is not, hence >= here; -2^31 itself fits, so the
  // lower test is strict. Casting a value outside these limits would be undefined.
  if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (f < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(f);
}

// NaN fails both comparisons and comes back unchanged, so callers must deal with it later or
// beforehand.
float clampf(float v, float lo, float hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// Linear-light channel to the encoded value: not finite or not above 0 is 0.
float encode_channel(const FxSoaTables& t, float v) {
  // Infinity becomes 0 here, not full brightness.
  if (!(v > 0.0f) || !std::isfinite(v)) return 0.0f;
  return lut_clamped(t.gamma_encode, std::min(v, 1.0f));
}

}  // namespace

// Depends on constants alone, so two fills give identical blocks. It writes without a lock; the
// once flag in fx_soa_tables() keeps readers out meanwhile.
void fx_soa_tables_build(FxSoaTables& t) noexcept {
  // Permutation: the identity shuffled from the top by Fisher-Yates, each
  // step's state the SplitMix64 output of the previous state plus the
  // increment.
  std::array<std::uint8_t, 256> p{};
  for (std::size_t i = 0; i < 256; ++i) p[i] = static_cast<std::uint8_t>(i);
  std::uint64_t x = kPermutationSeed;
  // Stops at 1 because slot 0 has nothing left to swap with; an unsigned i would also wrap if it
  // ran below 0.
  for (std::size_t i = 255; i >= 1; --i) {
    x = fx_splitmix64_mix(x + kSplitMixGamma);
    const std::size_t j = static_cast<std::size_t>(x % (i + 1));
    std::swap(p[i], p[j]);
  }
  // Stored twice so that the simplex lookup needs no second mask: its largest index is 255 + 1 +
  // 255 = 511.
  for (std::size_t k = 0; k < 512; ++k) {
    t.perm[k] = p[k & 255];
    t.grad_index[k] = static_cast<std::uint8_t>(p[k & 255] % 12);
  }

  const double two_pi = 2.0 * std::numbers::pi;
  // e5 and g0 are the raw curve values at the period's ends. Subtracting them and dividing by the
  // rest makes the decay and the bell reach 0 there and still peak at 1.
  const double e5 = std::exp(-5.0);
  const double g0 = std::exp(-0.5 * (0.5 / 0.18) * (0.5 / 0.18));
  const double gamma_enc = static_cast<double>(static_cast<float>(1.0 / 2.2));
  for (std::size_t i = 0; i < kLutEntries; ++i) {
    const double u = static_cast<double>(i) / static_cast<double>(kLutSteps);
    t.wave[kWaveRaisedCosine][i] = static_cast<float>(0.5 - 0.5 * std::cos(two_pi * u));
    t.wave[kWaveCosine][i] = static_cast<float>(0.5 + 0.5 * std::cos(two_pi * u));
    t.wave[kWaveTriangle][i] = static_cast<float>(u < 0.5 ? 2.0 * u : 2.0 - 2.0 * u);
    t.wave[kWaveRampUp][i] = static_cast<float>(u);
    t.wave[kWaveRampDown][i] = static_cast<float>(1.0 - u);
    // An interpolated read would slope between entries 1023 and 1024, so soa_wave compares the
    // phase for this shape instead of reading the table.
    t.wave[kWaveSquare][i] = u < 0.5 ? 1.0f : 0.0f;
    double flash;
    // A smoothstep rises over the first 5 % of the cycle and an exponential decay follows. Both
    // pieces give 1 at u = 0.05, so they join without a jump.
    if (u <= 0.05) {
      const double s = u / 0.05;
      flash = s * s * (3.0 - 2.0 * s);
    } else {
      flash = (std::exp(-5.0 * (u - 0.05) / 0.95) - e5) / (1.0 - e5);
    }
    t.wave[kWaveFlashDecay][i] = to_f32_clamped01(flash);
    const double d = (u - 0.5) / 0.18;
    t.wave[kWaveBell][i] = to_f32_clamped01((std::exp(-0.5 * d * d) - g0) / (1.0 - g0));
    t.gamma_decode[i] = static_cast<float>(std::pow(u, 2.2));
    t.gamma_encode[i] = static_cast<float>(std::pow(u, gamma_enc));
    t.cube_root[i] = static_cast<float>(std::cbrt(u));
  }
  // The closing entry repeats the first for the periodic tables.
  for (std::uint8_t w :
       {kWaveRaisedCosine, kWaveCosine, kWaveTriangle, kWaveSquare, kWaveFlashDecay, kWaveBell}) {
    // lut_at blends entry 2047 with this one, so a phase just below 1 runs into the value at phase
    // 0.
    t.wave[w][kLutSteps] = t.wave[w][0];
  }
  // The ramps jump at the wrap, and the last step carries that jump: ramp up at phase 2047.5 /
  // 2048 reads about 0.5, halfway from 0.9995 to 0.
  t.wave[kWaveRampUp][kLutSteps] = 0.0f;
  t.wave[kWaveRampDown][kLutSteps] = 1.0f;

  for (std::size_t i = 0; i < kKelvinEntries; ++i) {
    // Entries lie about 33.2 K apart; entry 128 is 5750 K.
    const double kelvin =
        i == kKelvinEntries - 1 ? 10000.0 : 1500.0 + 8500.0 * static_cast<double>(i) / 256.0;
    kelvin_channels(kelvin, t.kelvin[i]);
  }
}

const FxSoaTables& fx_soa_tables() noexcept {
  std::call_once(g_tables_once, [] { fx_soa_tables_build(g_tables); });
  return g_tables;
}

float lut_clamped(const float* table, float a) noexcept {
  if (!(a > 0.0f) || !std::isfinite(a)) return table[0];
  // lut_at expects a below 1, so the end is returned directly.
  if (a >= 1.0f) return table[kLutSteps];
  return lut_at(table, a);
}

float soa_simplex2(const FxSoaTables& t, float x, float y) noexcept {
  if (!std::isfinite(x) || !std::isfinite(y)) return 0.0f;
  const float F2 = static_cast<float>((std::numbers::sqrt3 - 1.0) / 2.0);
  const float G2 = static_cast<float>((3.0 - std::numbers::sqrt3) / 6.0);
  static constexpr float kGrad[12][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {1, 0}, {-1, 0},
                                         {1, 0}, {-1, 0}, {0, 1},  {0, -1},  {0, 1}, {0, -1}};
  // Skewing turns the triangular lattice into unit squares, so floor finds the cell. For (0.3,
  // 0.7), s is 0.366 and the cell is (0, 1); unskewing leaves x0 = 0.511 and y0 = -0.089.
  const float s = (x + y) * F2;
  const std::int32_t i = floor_i32(x + s);
  const std::int32_t j = floor_i32(y + s);
  // The sum is taken in 64 bits because two saturated indexes would overflow 32.
  const float tt = static_cast<float>(static_cast<std::int64_t>(i) + j) * G2;
  const float x0 = x - (static_cast<float>(i) - tt);
  const float y0 = y - (static_cast<float>(j) - tt);
  // The diagonal splits the cell into two triangles, and this picks the middle corner; a tie goes
  // to the y side.
  const std::size_t i1 = x0 > y0 ? 1 : 0;
  const std::size_t j1 = x0 > y0 ? 0 : 1;
  const float x1 = x0 - static_cast<float>(i1) + G2;
  const float y1 = y0 - static_cast<float>(j1) + G2;
  const float x2 = x0 - 1.0f + 2.0f * G2;
  const float y2 = y0 - 1.0f + 2.0f * G2;
  // The unsigned cast makes negative cells wrap too: -1 becomes 255. The lattice therefore repeats
  // every 256 cells.
  const std::size_t ii = static_cast<std::uint32_t>(i) & 255;
  const std::size_t jj = static_cast<std::uint32_t>(j) & 255;
  const std::uint8_t g0 = t.grad_index[ii + t.perm[jj]];
  const std::uint8_t g1 = t.grad_index[ii + i1 + t.perm[jj + j1]];
  const std::uint8_t g2 = t.grad_index[ii + 1 + t.perm[jj + 1]];
  auto corner = [&](std::uint8_t g, float cx, float cy) {
    const float tk = 0.5f - cx * cx - cy * cy;
    // A corner has no effect beyond a distance of sqrt(0.5). Saturated indexes leave huge
    // distances, which end here as 0.
    if (tk < 0.0f) return 0.0f;
    const float t2 = tk * tk;
    return t2 * t2 * (kGrad[g][0] * cx + kGrad[g][1] * cy);
  };
  const float sum = corner(g0, x0, y0) + corner(g1, x1, y1) + corner(g2, x2, y2);
  return clampf(70.0f * sum, -1.0f, 1.0f);
}

float soa_cbrt(const FxSoaTables& t, float v) noexcept {
  if (!(v > 0.0f)) return 0.0f;
  // The table stops at 1, so larger values are computed.
  if (v > 1.0f) return std::cbrt(v);
  const float r = lut_clamped(t.cube_root, v);
  if (r > 1e-5f) return (v / (r * r) + 2.0f * r) / 3.0f;
  return std::cbrt(v);
}

FxSoaLab soa_srgb_to_oklab(const FxSoaTables& t, float r, float g, float b) noexcept {
  const float lr = lut_clamped(t.gamma_decode, r);
  const float lg = lut_clamped(t.gamma_decode, g);
  const float lb = lut_clamped(t.gamma_decode, b);
  const auto& m1 = kRgbToLms;
  const auto& m2 = kLmsToLab;
  const float l = m1[0][0] * lr + m1[0][1] * lg + m1[0][2] * lb;
  const float m = m1[1][0] * lr + m1[1][1] * lg + m1[1][2] * lb;
  const float s = m1[2][0] * lr + m1[2][1] * lg + m1[2][2] * lb;
  const float l_ = soa_cbrt(t, l);
  const float m_ = soa_cbrt(t, m);
  const float s_ = soa_cbrt(t, s);
  return FxSoaLab{m2[0][0] * l_ + m2[0][1] * m_ + m2[0][2] * s_,
                  m2[1][0] * l_ + m2[1][1] * m_ + m2[1][2] * s_,
                  m2[2][0] * l_ + m2[2][1] * m_ + m2[2][2] * s_};
}

FxSoaRgb soa_oklab_mix(const FxSoaTables& t, FxSoaRgb a, FxSoaRgb b, float amount) noexcept {
  return soa_oklab_mix_lab(t, soa_srgb_to_oklab(t, a.r, a.g, a.b),
                           soa_srgb_to_oklab(t, b.r, b.g, b.b), amount);
}

FxSoaRgb soa_oklab_mix_lab(const FxSoaTables& t, FxSoaLab la, FxSoaLab lb, float amount) noexcept {
  // A NaN amount passes the clamp and spreads to the three channels, where encode_channel turns it
  // into black.
  const float u = clampf(amount, 0.0f, 1.0f);
  const float L = la.l + (lb.l - la.l) * u;
  const float A = la.a + (lb.a - la.a) * u;
  const float B = la.b + (lb.b - la.b) * u;
  const auto& n2 = kLabToLms;
  const auto& n1 = kLmsToRgb;
  // L enters with weight 1; column 0 of the matrix is not read.
  const float l_ = L + n2[0][1] * A + n2[0][2] * B;
  const float m_ = L + n2[1][1] * A + n2[1][2] * B;
  const float s_ = L + n2[2][1] * A + n2[2][2] * B;
  const float l = l_ * l_ * l_;
  const float m = m_ * m_ * m_;
  const float s = s_ * s_ * s_;
  const float rr = n1[0][0] * l + n1[0][1] * m + n1[0][2] * s;
  const float gg = n1[1][0] * l + n1[1][1] * m + n1[1][2] * s;
  const float bb = n1[2][0] * l + n1[2][1] * m + n1[2][2] * s;
  // Mixes outside the RGB range are cut per channel: negative to 0, above 1 to 1.
  return FxSoaRgb{encode_channel(t, rr), encode_channel(t, gg), encode_channel(t, bb)};
}

// Each wrapper call passes through the once check, so a loop does better to fetch the tables once
// and call the soa_ form.
float fx_soa_wave(std::uint8_t shape, float phase, float duty, std::uint64_t seed) noexcept {
  return soa_wave(fx_soa_tables(), shape, phase, duty, seed);
}
float fx_soa_simplex2(float x, float y) noexcept { return soa_simplex2(fx_soa_tables(), x, y); }
FxSoaLab fx_soa_srgb_to_oklab(float r, float g, float b) noexcept {
  return soa_srgb_to_oklab(fx_soa_tables(), r, g, b);
}
FxSoaRgb fx_soa_oklab_mix(FxSoaRgb a, FxSoaRgb b, float amount) noexcept {
  return soa_oklab_mix(fx_soa_tables(), a, b, amount);
}
FxSoaRgb fx_soa_kelvin_rgb(float kelvin) noexcept {
  return soa_kelvin_rgb(fx_soa_tables(), kelvin);
}

}  // namespace vntcore::fx_soa
