/* A minimal host: checks the library it loaded and calls a few exports the
 * way the application's bridge does. */
#include <stdio.h>
#include <string.h>

#include "vntcore/vntcore_interface.h"

static void release(ByteBuffer b) {
  CallStatus st = {0, {0, 0, NULL}};
  ffi_vntcore_buffer_free(b, &st);
}

int main(void) {
  CallStatus st = {0, {0, 0, NULL}};
  ByteBuffer version = bind_vntcore_fn_func_vntcore_version(&st);
  if (st.code != 0) {
    fprintf(stderr, "vntcore_version failed with status %d\n", st.code);
    return 1;
  }
  printf("vntcore %.*s, contract %u\n", (int)version.len, (const char*)version.data,
         (unsigned)ffi_vntcore_contract_version());
  int ok = version.len == 5 && memcmp(version.data, "0.1.0", 5) == 0;
  release(version);

  ByteBuffer probe = bind_vntcore_fn_func_vntcore_bench_lift(3, &st);
  printf("bench_lift(3):");
  for (uint64_t i = 0; i < probe.len; ++i) printf(" %02X", probe.data[i]);
  printf("\n");
  ok = ok && st.code == 0 && probe.len == 7;
  release(probe);

  printf("faults stopped since load: %llu\n",
         (unsigned long long)bind_vntcore_fn_func_vntcore_panic_count(&st));
  return ok ? 0 : 1;
}
