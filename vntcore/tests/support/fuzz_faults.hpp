// For fuzz targets that call the exports: the fault count must not move
// while one input runs, so a fault the guard stops is not taken for a
// refusal.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fuzz_check.hpp"
#include "vntcore/bridge.h"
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

// The status and result of one export call, freed when it goes out of scope.
struct ExportOut {
  CallStatus st{0, ByteBuffer{0, 0, nullptr}};
  ByteBuffer buf{0, 0, nullptr};
  ExportOut() = default;
  ExportOut(const ExportOut&) = delete;
  ExportOut& operator=(const ExportOut&) = delete;
  ~ExportOut() {
    CallStatus s{};
    if (buf.data != nullptr) ffi_vntcore_buffer_free(buf, &s);
    if (st.error_buf.data != nullptr) ffi_vntcore_buffer_free(st.error_buf, &s);
  }
  // Read arguments are answered, malformed ones refused; nothing else.
  void answered_or_refused() const { VNT_FUZZ_CHECK(st.code == 0 || st.code == 2); }
};

// A buffer of the engine holding a copy of the bytes, as the host passes
// an owned argument.
inline ByteBuffer owned(const std::uint8_t* data, std::size_t size) {
  CallStatus st{};
  return ffi_vntcore_buffer_from_bytes(
      ForeignBytes{static_cast<std::int32_t>(size), size == 0 ? nullptr : data}, &st);
}

}  // namespace vnttest
