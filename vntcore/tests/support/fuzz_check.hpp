// The promise check of the fuzz targets: a broken promise names its line
// before it stops the run, so the crash report says which one broke.
#pragma once

#include <cstdio>

namespace vnttest {

inline void fuzz_check_at(bool ok, const char* file, int line) {
  if (!ok) {
    std::fprintf(stderr, "check failed at %s:%d\n", file, line);
    __builtin_trap();
  }
}

}  // namespace vnttest

#define VNT_FUZZ_CHECK(ok) ::vnttest::fuzz_check_at((ok), __FILE__, __LINE__)
