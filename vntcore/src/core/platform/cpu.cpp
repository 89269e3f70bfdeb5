/*
 * Asks the processor through CPUID which vector sets it has, and reports AVX2 and AVX-512 only if
 * the system also saves their registers.
 */
#include "platform/cpu.hpp"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vntcore::platform {

namespace {

CpuVectorSupport detect() noexcept {
  CpuVectorSupport s;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return s;
  s.sse2 = (d & (1u << 26)) != 0;
  const bool osxsave = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  // Without OSXSAVE the xgetbv instruction below would itself fault, and leaf 7 may be read only
  // if the processor reports it.
  if (!osxsave || !avx || __get_cpuid_max(0, nullptr) < 7) return s;
  // The registers the operating system saves: XMM and YMM, then the AVX-512
  // mask and upper ZMM state.
  std::uint32_t xlo = 0, xhi = 0;
  __asm__ volatile("xgetbv" : "=a"(xlo), "=d"(xhi) : "c"(0));
  if ((xlo & 0x6u) != 0x6u) return s;
  __cpuid_count(7, 0, a, b, c, d);
  s.avx2 = (b & (1u << 5)) != 0;
  // A saved-state mask of 0x7 passes the earlier test but not this one, leaving AVX2 on and
  // AVX-512 off.
  if (!s.avx2 || (xlo & 0xE0u) != 0xE0u) return s;
  s.avx512f = (b & (1u << 16)) != 0;
  s.avx512dq = (b & (1u << 17)) != 0;
  s.avx512bw = (b & (1u << 30)) != 0;
  s.avx512vl = (b & (1u << 31)) != 0;
#endif
  return s;
}

}  // namespace

const CpuVectorSupport& cpu_vector_support() noexcept {
  static const CpuVectorSupport support = detect();
  return support;
}

}  // namespace vntcore::platform
