/* Plain C interface of the compose rig.
 *
 * A rig is built once from a rig description (the little-endian "1RCV" blob)
 * and then turns compose frames (the "1FCV" blob) into its universes of 512
 * DMX channels each. Every function is safe to call from any thread; composes
 * on one rig run one after another, different rigs compose in parallel. The
 * engine never keeps a pointer it was given beyond the call.
 *
 * Statuses: 0 success; 1 invalid argument or refused input; 2 internal fault
 * (counted and recorded, see vntcore_last_panic). Byte counts above
 * 2^63 - 1 are invalid arguments. */
#ifndef VNTCORE_COMPO_H
#define VNTCORE_COMPO_H

#include <stdint.h>

#include "vntcore/bridge.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A compose rig; owned by the caller from vntcore_compo_new to vntcore_compo_free. */
typedef struct VntcoreCompo VntcoreCompo;

/* Builds a rig from the `rig_len` bytes at `rig` (null only with 0, which is
 * refused as empty). Returns null when the description is refused, when the
 * rig would have more than 32,768 universes, or on an internal fault. */
VNTCORE_EXPORT VntcoreCompo* vntcore_compo_new(const uint8_t* rig, uint64_t rig_len);

/* Replaces the levels, fixed values and rules of every universe (and of the
 * extra buffer) with those of the update: a rules section followed by a
 * universe-values section, in the rig description's format. On status 1 the
 * lists keep what was read before the refusal. 1 also for a null handle, or
 * a null pointer with a non-zero count. The update holds the rig's lock, so
 * it waits for a compose running on the same rig. */
VNTCORE_EXPORT uint32_t vntcore_compo_set_plans(VntcoreCompo* rig, const uint8_t* update,
                                                uint64_t update_len);

/* Composes one frame into `output`, which must hold exactly universes x 512
 * bytes; `extra`, when not null, is a 512-byte buffer that receives the
 * composition addressed to universe 0. Never uses the worker pool. On any
 * status other than 0 neither buffer has been written. */
VNTCORE_EXPORT uint32_t vntcore_compo_compose(VntcoreCompo* rig, const uint8_t* frame,
                                              uint64_t frame_len, uint8_t* output,
                                              uint64_t output_len, uint8_t* extra);

/* The universe count; when `output` is not null the universe numbers are
 * also copied there, in output order (call once with null to size the
 * array). 4294967295 for a null handle or an output not aligned to 4 bytes. */
VNTCORE_EXPORT uint32_t vntcore_compo_universes(const VntcoreCompo* rig, uint32_t* output);

/* Releases a rig; null does nothing. The handle is invalid afterwards. */
VNTCORE_EXPORT void vntcore_compo_free(VntcoreCompo* rig);

#ifdef __cplusplus
}
#endif

#endif /* VNTCORE_COMPO_H */
