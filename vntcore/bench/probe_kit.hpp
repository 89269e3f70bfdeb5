// What the probes that run without the benchmark library share (they serve
// the Windows build, run under Wine, whose prefix has no benchmark library):
// opening the built library and the fastest, median and slowest of repeated
// timings.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/dynlib.hpp"
#include "vntcore/bridge.h"

namespace vntbench {

struct Spread {
  double min, median, max;
};

inline Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

// Opens the library VNT_CORE_LIB names, else the one built beside the probe
// (VNT_DEFAULT_LIB); false, after saying why, when it does not load.
inline bool open_core(vntcore::platform::DynLib& lib) {
  const char* path = std::getenv("VNT_CORE_LIB");
  if (path == nullptr) path = VNT_DEFAULT_LIB;
  if (lib.open(path)) return true;
  std::fprintf(stderr, "cannot load %s: %s\n", path, lib.error().c_str());
  return false;
}

// An export of the library as a function pointer of type F; nullptr when
// the library has no such export.
template <class F>
F export_of(const vntcore::platform::DynLib& lib, const char* name) {
  return reinterpret_cast<F>(lib.symbol(name));
}

// The buffer exports a host calls around every call that takes or gives bytes.
struct BufferExports {
  decltype(ffi_vntcore_buffer_free)* free = nullptr;
  decltype(ffi_vntcore_buffer_from_bytes)* from_bytes = nullptr;

  explicit BufferExports(const vntcore::platform::DynLib& lib)
      : free(export_of<decltype(free)>(lib, "ffi_vntcore_buffer_free")),
        from_bytes(export_of<decltype(from_bytes)>(lib, "ffi_vntcore_buffer_from_bytes")) {}
};

}  // namespace vntbench
