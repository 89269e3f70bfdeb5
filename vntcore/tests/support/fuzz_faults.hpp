// For fuzz targets that call the exports: the fault count must not move
// while one input runs, so a fault the guard stops is not taken for a
// refusal.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vntcore/vntcore_interface.h"

namespace vnttest {

inline std::uint64_t fault_count() {
  CallStatus st{};
  return bind_vntcore_fn_func_vntcore_panic_count(&st);
}

class NoNewFaults {
 public:
  NoNewFaults() : before_(fault_count()) {}
  NoNewFaults(const NoNewFaults&) = delete;
  NoNewFaults& operator=(const NoNewFaults&) = delete;
  ~NoNewFaults() {
    if (fault_count() != before_) {
      CallStatus st{};
      const ByteBuffer last = bind_vntcore_fn_func_vntcore_last_panic(&st);
      std::fprintf(stderr, "internal fault stopped by the guard: %.*s\n",
                   static_cast<int>(last.len), reinterpret_cast<const char*>(last.data));
      __builtin_trap();
    }
  }

 private:
  std::uint64_t before_;
};

}  // namespace vnttest
