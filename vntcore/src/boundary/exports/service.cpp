// Buffer service exports, the contract version and the future exports.
#include <cstdlib>
#include <cstring>

#include "binding/call.hpp"
#include "vntcore/bridge.h"

using vntcore::binding::run_export;

namespace {

constexpr std::uint32_t kContractVersion = VNTCORE_CONTRACT_VERSION;

// No operation is asynchronous, so no future handle is ever valid.
template <class T>
T complete_unknown_future(CallStatus* status) {
  // The caller has to look at the status: T{} is 0 for the number types and cannot be told from a
  // real result.
  vntcore::binding::set_unexpected(status, "no such future");
  return T{};
}

}  // namespace

extern "C" {

VNTCORE_EXPORT ByteBuffer ffi_vntcore_buffer_alloc(uint64_t size, CallStatus* status) {
  return run_export<ByteBuffer>(status, [&] { return vntcore::binding::buffer_alloc(size, true); });
}

// view runs inside the guarded lambda, so a fault it raises ends up in the status instead of
// crossing the C boundary as an exception.
VNTCORE_EXPORT ByteBuffer ffi_vntcore_buffer_from_bytes(ForeignBytes bytes, CallStatus* status) {
  return run_export<ByteBuffer>(
      status, [&] { return vntcore::binding::buffer_copy(vntcore::binding::view(bytes)); });
}

// Takes over buf. The caller goes on with the returned buffer alone, because the argument has been
// handed back, regrown or, on failure, freed.
VNTCORE_EXPORT ByteBuffer ffi_vntcore_buffer_reserve(ByteBuffer buf, uint64_t additional,
                                                     CallStatus* status) {
  using namespace vntcore::binding;
  return run_export<ByteBuffer>(status, [&]() -> ByteBuffer {
    OwnedBuffer owned(buf);  // frees the argument if anything below fails
    owned.bytes();
    // The subtraction is unsigned and relies on len <= capacity. With capacity 16 and len 10, a
    // request for 6 returns the same buffer and one for 7 grows it.
    if (buf.capacity - buf.len >= additional) return owned.relinquish();
    // Largest of twice the capacity, len + additional and 8, refused when
    // it would pass 2^63 - 1.
    if (additional > kMaxBufferSize - buf.len || buf.capacity > kMaxBufferSize / 2) {
      throw BridgeFault("ByteBuffer reserve would pass the largest signed 64-bit capacity");
    }
    // The checks above come first so that neither the doubling nor the sum can pass the limit.
    // Capacity 10 and len 10 give 20 for 3 more bytes and 25 for 15 more; an empty buffer without
    // capacity gets 8.
    std::uint64_t cap = buf.capacity * 2;
    if (cap < buf.len + additional) cap = buf.len + additional;
    if (cap < 8) cap = 8;
    ByteBuffer grown = buf;
    buffer_grow(grown, cap);  // unchanged when it throws: owned frees it
    owned.relinquish();       // grown holds the content now
    return grown;
  });
}

VNTCORE_EXPORT void ffi_vntcore_buffer_free(ByteBuffer buf, CallStatus* status) {
  run_export<int>(status, [&] {
    // The destructor of owned frees the buffer when the lambda ends; the returned 0 merely gives
    // run_export<int> a result.
    vntcore::binding::OwnedBuffer owned(buf);
    owned.bytes();
    return 0;
  });
}

VNTCORE_EXPORT uint32_t ffi_vntcore_contract_version(void) { return kContractVersion; }

// Defines poll, complete, cancel and free for one result type. Poll calls the continuation at
// once, before it returns, with the caller's data and 0; complete then reports the error. Cancel
// and free do nothing, whatever the handle.
#define VNT_FUTURE_SET(suffix, type)                                                       \
  VNTCORE_EXPORT void ffi_vntcore_future_poll_##suffix(uint64_t, VntFutureContinuation cb, \
                                                       uint64_t data) {                    \
    if (cb != nullptr) cb(data, 0);                                                        \
  }                                                                                        \
  VNTCORE_EXPORT type ffi_vntcore_future_complete_##suffix(uint64_t, CallStatus* status) { \
    return complete_unknown_future<type>(status);                                          \
  }                                                                                        \
  VNTCORE_EXPORT void ffi_vntcore_future_cancel_##suffix(uint64_t) {}                      \
  VNTCORE_EXPORT void ffi_vntcore_future_free_##suffix(uint64_t) {}

// The suffix becomes part of the exported symbol, as in ffi_vntcore_future_poll_f32, so renaming
// one breaks hosts that link to it.
VNT_FUTURE_SET(f32, float)
VNT_FUTURE_SET(f64, double)
VNT_FUTURE_SET(i8, int8_t)
VNT_FUTURE_SET(i16, int16_t)
VNT_FUTURE_SET(i32, int32_t)
VNT_FUTURE_SET(i64, int64_t)
VNT_FUTURE_SET(u8, uint8_t)
VNT_FUTURE_SET(u16, uint16_t)
VNT_FUTURE_SET(u32, uint32_t)
VNT_FUTURE_SET(u64, uint64_t)
VNT_FUTURE_SET(buffer, ByteBuffer)

VNTCORE_EXPORT void ffi_vntcore_future_poll_void(uint64_t, VntFutureContinuation cb,
                                                 uint64_t data) {
  if (cb != nullptr) cb(data, 0);
}
// With no result to return, the status is the sole answer here.
VNTCORE_EXPORT void ffi_vntcore_future_complete_void(uint64_t, CallStatus* status) {
  vntcore::binding::set_unexpected(status, "no such future");
}
VNTCORE_EXPORT void ffi_vntcore_future_cancel_void(uint64_t) {}
VNTCORE_EXPORT void ffi_vntcore_future_free_void(uint64_t) {}

}  // extern "C"
