// The vector instruction sets the processor offers and the operating system
// saves the registers of, for the kernels that choose their level at run time.
#pragma once

namespace vntcore::platform {

struct CpuVectorSupport {
  bool sse2 = false;
  bool avx2 = false;  // with the YMM state saved by the system
  // Each with AVX2 and with the mask and ZMM state saved by the system.
  bool avx512f = false;
  bool avx512dq = false;
  bool avx512bw = false;
  bool avx512vl = false;
};

// Read once per process; all false off x86.
const CpuVectorSupport& cpu_vector_support() noexcept;

}  // namespace vntcore::platform
