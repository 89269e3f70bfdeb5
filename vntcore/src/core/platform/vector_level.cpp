/*
 * Detects the widest usable vector level and keeps the level in use in one atomic byte. Detection
 * runs once, behind a static local, and its result caps whatever exchange_vector_level stores. The
 * byte starts unset and is filled either by the first vector_level call, through
 * vector_level_first, or by an earlier exchange.
 */
#include "platform/vector_level.hpp"

#if VNT_VECTOR_X86
#include <cpuid.h>
#endif

namespace vntcore::platform {

namespace detail {
constinit std::atomic<std::uint8_t> g_vector_level{kVectorLevelUnset};
}  // namespace detail

namespace {

// Tests run from the lowest level up, and each early return keeps what has been proved so far.
VectorSupport detect() noexcept {
  VectorSupport s;
#if VNT_VECTOR_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return s;
  if ((d & (1u << 26)) == 0) return s;
  s.best = VectorLevel::Sse2;
  // The leaf 1 flags are taken out here because the leaf 7 query below overwrites the same
  // registers.
  const bool ssse3 = (c & (1u << 9)) != 0;
  const bool sse41 = (c & (1u << 19)) != 0;
  const bool osxsave = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  if (__get_cpuid_max(0, nullptr) < 7) return s;
  __cpuid_count(7, 0, a, b, c, d);
  const std::uint32_t leaf7b = b;
  // Decided before the AVX checks, since the SHA instructions work on XMM registers and need no
  // wider state.
  s.sha = ssse3 && sse41 && (leaf7b & (1u << 29)) != 0;
  // xgetbv raises an invalid-opcode fault when OSXSAVE is off, so this return must come before it.
  if (!osxsave || !avx) return s;
  // The registers the operating system saves: XMM and YMM, then the AVX-512
  // mask and upper ZMM state.
  std::uint32_t xlo = 0, xhi = 0;
  __asm__ volatile("xgetbv" : "=a"(xlo), "=d"(xhi) : "c"(0));
  if ((xlo & 0x6u) != 0x6u || (leaf7b & (1u << 5)) == 0) return s;
  s.best = VectorLevel::Avx2;
  // With xlo = 0x7 the XMM and YMM test passes but this one fails, leaving Avx2; 0xE7 passes both.
  if ((xlo & 0xE0u) != 0xE0u) return s;
  const bool f = (leaf7b & (1u << 16)) != 0;
  const bool dq = (leaf7b & (1u << 17)) != 0;
  const bool bw = (leaf7b & (1u << 30)) != 0;
  const bool vl = (leaf7b & (1u << 31)) != 0;
  if (f && dq && bw && vl) s.best = VectorLevel::Avx512;
#endif
  return s;
}

}  // namespace

const char* vector_level_name(VectorLevel level) noexcept {
  switch (level) {
    case VectorLevel::Portable: return "portable";
    case VectorLevel::Sse2: return "sse2";
    case VectorLevel::Avx2: return "avx2";
    case VectorLevel::Avx512: return "avx512";
  }
  return "?";
}

const VectorSupport& vector_support() noexcept {
  static const VectorSupport support = detect();
  return support;
}

VectorLevel detail::vector_level_first() noexcept {
  std::uint8_t expected = kVectorLevelUnset;
  const auto best = static_cast<std::uint8_t>(vector_level_best());
  // A test may have chosen a level meanwhile; that one stays.
  if (g_vector_level.compare_exchange_strong(expected, best, std::memory_order_relaxed))
    return static_cast<VectorLevel>(best);
  // On failure the compare-exchange has loaded the stored level into expected.
  return static_cast<VectorLevel>(expected);
}

VectorLevel exchange_vector_level(VectorLevel level) noexcept {
  const VectorLevel best = vector_level_best();
  const VectorLevel used = level > best ? best : level;
  const std::uint8_t before =
      detail::g_vector_level.exchange(static_cast<std::uint8_t>(used), std::memory_order_relaxed);
  // If no level had been chosen yet, the previous level is reported as the best, which is what
  // vector_level would have picked.
  return before < kVectorLevelCount ? static_cast<VectorLevel>(before) : best;
}

}  // namespace vntcore::platform
