/* The rig of the output-road example: a patch of dimmers, RGB and RGBW
 * pixels and moving heads over U universes, the effects that run on it, and
 * the fold of the effect engine's values into compose frames. Uses only the
 * library's public C interfaces; shared by the example, its test and its
 * benchmark. */
#ifndef ROAD_RIG_H
#define ROAD_RIG_H

#include <stddef.h>
#include <stdint.h>

#include "vntcore/fx_soa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fixture kinds and their channel layouts (one byte each, in this order):
 * dimmer: intensity; RGB: red, green, blue; RGBW: red, green, blue, white;
 * head: intensity, pan, tilt, red, green, blue. */
enum { ROAD_DIMMER = 0, ROAD_RGB = 1, ROAD_RGBW = 2, ROAD_HEAD = 3 };

/* Per universe: 12 dimmers, 24 RGB pixels, 24 RGBW pixels and 4 heads, 64
 * fixtures on 204 channels; universes go up to 1,024 (65,536 fixtures). */
#define ROAD_PER_UNIVERSE 64u
#define ROAD_MAX_UNIVERSES 1024u
/* Values per fixture in the effect engine: intensity, red, green, blue,
 * colour temperature, pan, tilt. */
#define ROAD_VALUES 7u

typedef struct RoadFixture {
  uint8_t kind;
  uint32_t universe; /* 1..U */
  uint32_t address;  /* 1..512, first channel */
} RoadFixture;

typedef struct RoadRig {
  uint32_t universes;
  uint32_t fixture_count;
  RoadFixture* fixtures; /* in engine and compose-rig order */
  FxSoaEngine* engine;
  uint8_t* desc; /* the compose rig's description ("1RCV") */
  uint64_t desc_len;
  float* values;  /* fixture_count x ROAD_VALUES engine outputs */
  uint8_t* frame; /* the compose frame, refilled by road_fold */
  uint64_t frame_len;
  uint64_t* slot_at; /* per fixture: offset of its first value in frame */
} RoadRig;

/* Channels of one fixture of `kind`. */
uint32_t road_footprint(uint8_t kind);

/* Builds the patch, the effect engine with its effects, the compose rig's
 * description and the compose frame for 1..ROAD_MAX_UNIVERSES universes
 * (universe numbers 1..U in output order). Returns 0, or non-zero with the rig
 * emptied. */
int road_rig_init(RoadRig* rig, uint32_t universes);
void road_rig_free(RoadRig* rig);

/* The first two stages of a frame: advance the effects by dt seconds (0 or
 * the engine's status), then fold the values into the compose frame. */
uint32_t road_tick(RoadRig* rig, double dt);
void road_fold(RoadRig* rig);

/* The frame values of one fixture: the compose slots it carries and their
 * values, derived from its engine values (the white of an RGBW pixel is the
 * common part of its red, green and blue). Returns the number of slots. */
unsigned road_fixture_slots(uint8_t kind, const float* v, unsigned slots[6], double values[6]);

#ifdef __cplusplus
}
#endif

#endif /* ROAD_RIG_H */
