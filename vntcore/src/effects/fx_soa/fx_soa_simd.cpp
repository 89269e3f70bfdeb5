// The batched kernels of the tick and their run-time dispatch. The loops are
// written without branches (masked lanes instead of early returns) so that
// the compiler vectorises them; each is instantiated for the baseline
// instruction set and, through function target attributes, for AVX2 and
// AVX-512, which run only after the processor and the operating system have
// reported those registers usable. The file is built without contraction of
// multiply-adds, so every level rounds exactly as the scalar code does.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "fx_soa/fx_soa.hpp"
#include "fx_soa/fx_soa_simd.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define VNT_FXV_X86 1
#include <cpuid.h>
#endif

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace vntcore::fx_soa {

namespace {

// The permutation tables widened to 32-bit entries for gathers.
struct WideTables {
  std::int32_t perm[512];
  std::int32_t grad[512];
  float gx[12], gy[12];
};

WideTables widen(const FxSoaTables& t) {
  static constexpr float kGrad[12][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {1, 0}, {-1, 0},
                                         {1, 0}, {-1, 0}, {0, 1},  {0, -1},  {0, 1}, {0, -1}};
  WideTables w{};
  for (std::size_t k = 0; k < 512; ++k) {
    w.perm[k] = t.perm[k];
    w.grad[k] = t.grad_index[k];
  }
  for (std::size_t g = 0; g < 12; ++g) {
    w.gx[g] = kGrad[g][0];
    w.gy[g] = kGrad[g][1];
  }
  return w;
}

const WideTables& wide_tables(const FxSoaTables& t) {
  static const WideTables w = widen(t);
  return w;
}

// Floor as a saturating 32-bit integer (not a number gives 0), without
// branches: the conversion sees a value clamped into range and the
// saturated ends are selected afterwards.
__attribute__((always_inline)) inline std::int32_t floor_sat(float v) {
  const float f = std::floor(v);
  const float fc = std::fmin(std::fmax(f, -2147483648.0f), 2147483520.0f);
  const std::int32_t i = static_cast<std::int32_t>(fc == fc ? fc : 0.0f);
  std::int32_t r = f >= 2147483648.0f ? std::numeric_limits<std::int32_t>::max() : i;
  r = f == f ? r : 0;
  return r;
}

// One lane of the simplex noise; the same value as soa_simplex2.
__attribute__((always_inline)) inline float simplex_lane(const WideTables& w, float x, float y) {
  const float F2 = static_cast<float>((std::numbers::sqrt3 - 1.0) / 2.0);
  const float G2 = static_cast<float>((3.0 - std::numbers::sqrt3) / 6.0);
  const bool finite = (x - x == 0.0f) && (y - y == 0.0f);
  x = finite ? x : 0.0f;
  y = finite ? y : 0.0f;
  const float s = (x + y) * F2;
  const std::int32_t i = floor_sat(x + s);
  const std::int32_t j = floor_sat(y + s);
  // The sum of two 32-bit integers is exact in double; one rounding to float
  // follows, as from the 64-bit sum.
  const float tt = static_cast<float>(static_cast<double>(i) + static_cast<double>(j)) * G2;
  const float x0 = x - (static_cast<float>(i) - tt);
  const float y0 = y - (static_cast<float>(j) - tt);
  const std::int32_t i1 = x0 > y0 ? 1 : 0;
  const std::int32_t j1 = 1 - i1;
  const float x1 = x0 - static_cast<float>(i1) + G2;
  const float y1 = y0 - static_cast<float>(j1) + G2;
  const float x2 = x0 - 1.0f + 2.0f * G2;
  const float y2 = y0 - 1.0f + 2.0f * G2;
  const std::int32_t ii = i & 255;
  const std::int32_t jj = j & 255;
  const std::int32_t g0 = w.grad[ii + w.perm[jj]];
  const std::int32_t g1 = w.grad[ii + i1 + w.perm[jj + j1]];
  const std::int32_t g2 = w.grad[ii + 1 + w.perm[jj + 1]];
  auto corner = [&](std::int32_t g, float cx, float cy) {
    const float tk = 0.5f - cx * cx - cy * cy;
    const float t2 = tk * tk;
    const float c = t2 * t2 * (w.gx[g] * cx + w.gy[g] * cy);
    return tk < 0.0f ? 0.0f : c;
  };
  const float sum = corner(g0, x0, y0) + corner(g1, x1, y1) + corner(g2, x2, y2);
  float v = 70.0f * sum;
  v = v < -1.0f ? -1.0f : v;
  v = v > 1.0f ? 1.0f : v;
  return finite ? v : 0.0f;
}

#define VNT_FXV_SIMPLEX_BODY            \
  const WideTables& w = wide_tables(t); \
  for (std::size_t k = 0; k < n; ++k) out[k] = simplex_lane(w, x[k], y[k]);

void simplex2_portable(const FxSoaTables& t, const float* x, const float* y, float* out,
                       std::size_t n){VNT_FXV_SIMPLEX_BODY}
#if VNT_FXV_X86
#if defined(__clang__)
#define VNT_FXV_AVX2 __attribute__((target("avx2")))
#define VNT_FXV_AVX512 \
  __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2"), min_vector_width(512)))
#else
#define VNT_FXV_AVX2 __attribute__((target("avx2")))
#define VNT_FXV_AVX512 \
  __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2,prefer-vector-width=512")))
#endif

VNT_FXV_AVX2 void simplex2_avx2(const FxSoaTables& t, const float* x, const float* y, float* out,
                                std::size_t n){VNT_FXV_SIMPLEX_BODY}

VNT_FXV_AVX512 void simplex2_avx512(const FxSoaTables& t, const float* x, const float* y,
                                    float* out, std::size_t n){VNT_FXV_SIMPLEX_BODY}

FxSoaSimd detect() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0 || a < 7) return FxSoaSimd::Portable;
  __cpuid(1, a, b, c, d);
  const bool osxsave = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  if (!osxsave || !avx) return FxSoaSimd::Portable;
  // The registers the operating system saves: XMM and YMM, then the
  // AVX-512 mask and upper ZMM state.
  std::uint32_t xlo = 0, xhi = 0;
  __asm__ volatile("xgetbv" : "=a"(xlo), "=d"(xhi) : "c"(0));
  if ((xlo & 0x6u) != 0x6u) return FxSoaSimd::Portable;
  __cpuid_count(7, 0, a, b, c, d);
  const bool avx2 = (b & (1u << 5)) != 0;
  if (!avx2) return FxSoaSimd::Portable;
  const bool f = (b & (1u << 16)) != 0, dq = (b & (1u << 17)) != 0;
  const bool bw = (b & (1u << 30)) != 0, vl = (b & (1u << 31)) != 0;
  if (f && dq && bw && vl && (xlo & 0xE0u) == 0xE0u) return FxSoaSimd::Avx512;
  return FxSoaSimd::Avx2;
}
#else
FxSoaSimd detect() {
  return FxSoaSimd::Portable;
}
#endif

FxSoaSimd best_level() {
  static const FxSoaSimd best = detect();
  return best;
}

std::atomic<int> g_forced{-1};

}  // namespace

FxSoaSimd fx_soa_simd_best() noexcept { return best_level(); }

FxSoaSimd fx_soa_simd_level() noexcept {
  const int forced = g_forced.load(std::memory_order_relaxed);
  return forced < 0 ? best_level() : static_cast<FxSoaSimd>(forced);
}

FxSoaSimd fx_soa_simd_force(FxSoaSimd level) noexcept {
  const FxSoaSimd used = level > best_level() ? best_level() : level;
  g_forced.store(static_cast<int>(used), std::memory_order_relaxed);
  return used;
}

void fx_soa_simplex2_n(const FxSoaTables& t, const float* x, const float* y, float* out,
                       std::size_t n) noexcept {
#if VNT_FXV_X86
  switch (fx_soa_simd_level()) {
    case FxSoaSimd::Avx512: simplex2_avx512(t, x, y, out, n); return;
    case FxSoaSimd::Avx2: simplex2_avx2(t, x, y, out, n); return;
    default: break;
  }
#endif
  simplex2_portable(t, x, y, out, n);
}

}  // namespace vntcore::fx_soa
