// The one way vector kernels are chosen at run time. A family of kernels
// (one table of function pointers per instruction-set level) is compiled
// with the target macros below, so the rest of the library keeps the
// baseline instruction set; the level in use is detected once per process
// (the widest the processor runs and the operating system saves the
// registers of) and every family takes its table for that level, or the
// nearest lower one it has. Tests and benchmarks lower the level through
// exchange_vector_level to compare each level with the portable code.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define VNT_VECTOR_X86 1
#else
#define VNT_VECTOR_X86 0
#endif

// Function attributes that compile one kernel for one level (g++, clang and
// MinGW g++ alike); the _INLINE forms are for the helpers inside a kernel.
#define VNT_TARGET_SSE2 __attribute__((target("sse2")))
#define VNT_TARGET_AVX2 __attribute__((target("avx2")))
#define VNT_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2")))
// The SHA extensions, an extra of the SSE2 level (see VectorSupport::sha).
#define VNT_TARGET_SHA __attribute__((target("sha,sse4.1,ssse3")))
#define VNT_TARGET_SSE2_INLINE __attribute__((target("sse2"), always_inline)) inline
#define VNT_TARGET_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define VNT_TARGET_AVX512_INLINE \
  __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2"), always_inline)) inline
#define VNT_TARGET_SHA_INLINE \
  __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

namespace vntcore::platform {

// Each level includes the ones below it. Avx512 is F, DQ, BW and VL.
enum class VectorLevel : std::uint8_t { Portable = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };
inline constexpr std::size_t kVectorLevelCount = 4;

// "portable", "sse2", "avx2" or "avx512".
const char* vector_level_name(VectorLevel level) noexcept;

// What the processor offers and the operating system saves the registers of;
// all false off x86. Read once per process.
struct VectorSupport {
  VectorLevel best = VectorLevel::Portable;
  bool sha = false;  // the SHA extensions with SSSE3 and SSE4.1
};
const VectorSupport& vector_support() noexcept;

// The widest level this processor runs.
inline VectorLevel vector_level_best() noexcept { return vector_support().best; }

namespace detail {
// The level in use, or kVectorLevelUnset before the first choice; constant
// initialised, so no static guard and nothing runs at thread or process exit.
inline constexpr std::uint8_t kVectorLevelUnset = 0xFF;
extern std::atomic<std::uint8_t> g_vector_level;
VectorLevel vector_level_first() noexcept;
}  // namespace detail

// The level the kernels use: the best one unless a test lowered it.
inline VectorLevel vector_level() noexcept {
  const std::uint8_t l = detail::g_vector_level.load(std::memory_order_relaxed);
  return l < kVectorLevelCount ? static_cast<VectorLevel>(l) : detail::vector_level_first();
}

// Makes the kernels use `level`, or the best one when `level` is above it,
// and returns the level in use before. For tests and benchmarks that run
// each level; a kernel already running finishes on its own level.
VectorLevel exchange_vector_level(VectorLevel level) noexcept;

// The kernels of one family: `own[l]` is the table of level l, or null where
// the build or the processor has none (the nearest lower level's then
// serves); `own[0]`, the portable table, is never null. For a test that
// counts calls, a substitute table replaces the chosen one while it is set.
template <class Kernels>
class VectorKernels {
 public:
  explicit constexpr VectorKernels(const std::array<const Kernels*, kVectorLevelCount>& own) noexcept
      : own_(own), used_(own) {
    for (std::size_t l = 1; l < kVectorLevelCount; ++l)
      if (used_[l] == nullptr) used_[l] = used_[l - 1];
  }

  // Whether level l has kernels of its own here that this processor runs.
  bool has(VectorLevel level) const noexcept {
    return level <= vector_level_best() && own_[static_cast<std::size_t>(level)] != nullptr;
  }

  // The kernels used at level l, or at the best level when l is above it.
  const Kernels& of(VectorLevel level) const noexcept {
    const VectorLevel best = vector_level_best();
    return *used_[static_cast<std::size_t>(level < best ? level : best)];
  }

  // The kernels in use.
  const Kernels& get() const noexcept {
    const Kernels* s = substitute_.load(std::memory_order_relaxed);
    return s != nullptr ? *s : *used_[static_cast<std::size_t>(vector_level())];
  }

  // Puts `k` in place of the chosen kernels (null: none) and returns the
  // substitute before. Only for tests; not for concurrent use.
  const Kernels* exchange_substitute(const Kernels* k) noexcept {
    return substitute_.exchange(k, std::memory_order_relaxed);
  }

 private:
  std::array<const Kernels*, kVectorLevelCount> own_;
  std::array<const Kernels*, kVectorLevelCount> used_;
  std::atomic<const Kernels*> substitute_{nullptr};
};

}  // namespace vntcore::platform
