/* Bridge records and service exports of the vntcore binding interface.
 *
 * Every buffer the library returns belongs to the caller until it is handed
 * back to ffi_vntcore_buffer_free. A ByteBuffer passed as an argument is
 * handed over: the library frees it whatever the outcome. ForeignBytes are
 * only borrowed for the duration of the call. */
#ifndef VNTCORE_BRIDGE_H
#define VNTCORE_BRIDGE_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(VNTCORE_BUILDING)
#define VNTCORE_EXPORT __declspec(dllexport)
#else
#define VNTCORE_EXPORT __declspec(dllimport)
#endif
#else
#define VNTCORE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Owned bytes: data null requires capacity 0 and len 0; len <= capacity. */
typedef struct ByteBuffer {
  uint64_t capacity;
  uint64_t len;
  uint8_t* data;
} ByteBuffer;

/* Borrowed bytes: data null requires len 0; len >= 0. */
typedef struct ForeignBytes {
  int32_t len;
  const uint8_t* data;
} ForeignBytes;

/* Status of one call. The caller sets code 0 and an empty error_buf first.
 * 0 success; 1 failed with VntCoreError (error_buf holds the lowered error);
 * 2 unexpected failure (error_buf holds raw UTF-8 text); 3 cancelled. */
typedef struct CallStatus {
  int8_t code;
  ByteBuffer error_buf;
} CallStatus;

enum {
  VNTCORE_CALL_SUCCESS = 0,
  VNTCORE_CALL_ERROR = 1,
  VNTCORE_CALL_UNEXPECTED = 2,
  VNTCORE_CALL_CANCELLED = 3
};

/* Continuation of the future exports: called with the callback datum and a
 * poll result (0 ready, 1 wake again). */
typedef void (*VntFutureContinuation)(uint64_t data, int8_t poll_result);

VNTCORE_EXPORT ByteBuffer ffi_vntcore_buffer_alloc(uint64_t size, CallStatus* status);
VNTCORE_EXPORT ByteBuffer ffi_vntcore_buffer_from_bytes(ForeignBytes bytes, CallStatus* status);
VNTCORE_EXPORT ByteBuffer ffi_vntcore_buffer_reserve(ByteBuffer buf, uint64_t additional,
                                                     CallStatus* status);
VNTCORE_EXPORT void ffi_vntcore_buffer_free(ByteBuffer buf, CallStatus* status);

/* The binding contract these headers describe; a host checks that the
 * loaded library's ffi_vntcore_contract_version() is the same. */
#define VNTCORE_CONTRACT_VERSION 30u

VNTCORE_EXPORT uint32_t ffi_vntcore_contract_version(void);

#define VNTCORE_FUTURE_EXPORTS(suffix, type)                                                     \
  VNTCORE_EXPORT void ffi_vntcore_future_poll_##suffix(                                          \
      uint64_t handle, VntFutureContinuation callback, uint64_t data);                           \
  VNTCORE_EXPORT type ffi_vntcore_future_complete_##suffix(uint64_t handle, CallStatus* status); \
  VNTCORE_EXPORT void ffi_vntcore_future_cancel_##suffix(uint64_t handle);                       \
  VNTCORE_EXPORT void ffi_vntcore_future_free_##suffix(uint64_t handle);

VNTCORE_FUTURE_EXPORTS(f32, float)
VNTCORE_FUTURE_EXPORTS(f64, double)
VNTCORE_FUTURE_EXPORTS(i8, int8_t)
VNTCORE_FUTURE_EXPORTS(i16, int16_t)
VNTCORE_FUTURE_EXPORTS(i32, int32_t)
VNTCORE_FUTURE_EXPORTS(i64, int64_t)
VNTCORE_FUTURE_EXPORTS(u8, uint8_t)
VNTCORE_FUTURE_EXPORTS(u16, uint16_t)
VNTCORE_FUTURE_EXPORTS(u32, uint32_t)
VNTCORE_FUTURE_EXPORTS(u64, uint64_t)
VNTCORE_FUTURE_EXPORTS(buffer, ByteBuffer)
VNTCORE_FUTURE_EXPORTS(void, void)

#ifdef __cplusplus
}
#endif

#endif /* VNTCORE_BRIDGE_H */
