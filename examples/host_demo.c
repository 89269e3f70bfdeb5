/* A minimal host: checks that the library it loaded speaks the binding
 * contract and the interface its headers describe, then calls a few exports
 * the way the application's bridge does. */
#include <stdio.h>
#include <string.h>

#include "vntcore/version.h"
#include "vntcore/vntcore_interface.h"

static void release(ByteBuffer b) {
  CallStatus st = {0, {0, 0, NULL}};
  ffi_vntcore_buffer_free(b, &st);
}

int main(void) {
  /* Before any call: the contract, then the checksum of each operation the
   * host will call, against the values its headers were generated with. */
  const uint32_t contract = ffi_vntcore_contract_version();
  if (contract != VNTCORE_CONTRACT_VERSION) {
    fprintf(stderr, "the library speaks binding contract %u, this host %u\n", (unsigned)contract,
            (unsigned)VNTCORE_CONTRACT_VERSION);
    return 1;
  }
  if (bind_vntcore_checksum_func_vntcore_version() !=
          BIND_VNTCORE_CHECKSUM_FUNC_VNTCORE_VERSION_EXPECTED ||
      bind_vntcore_checksum_func_vntcore_bench_lift() !=
          BIND_VNTCORE_CHECKSUM_FUNC_VNTCORE_BENCH_LIFT_EXPECTED ||
      bind_vntcore_checksum_func_vntcore_panic_count() !=
          BIND_VNTCORE_CHECKSUM_FUNC_VNTCORE_PANIC_COUNT_EXPECTED) {
    fprintf(stderr, "the library's interface differs from this host's headers\n");
    return 1;
  }

  CallStatus st = {0, {0, 0, NULL}};
  ByteBuffer version = bind_vntcore_fn_func_vntcore_version(&st);
  if (st.code != 0) {
    fprintf(stderr, "vntcore_version failed with status %d\n", st.code);
    return 1;
  }
  printf("vntcore %.*s (headers %s), contract %u\n", (int)version.len, (const char*)version.data,
         VNTCORE_VERSION, (unsigned)contract);
  int ok = version.len == strlen(VNTCORE_VERSION) &&
           memcmp(version.data, VNTCORE_VERSION, version.len) == 0;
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
