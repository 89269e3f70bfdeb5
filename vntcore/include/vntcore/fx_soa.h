/* Plain C interface of the struct-of-arrays effect engine.
 *
 * The host creates an engine for a fixed number of fixtures and parameter
 * values per fixture, describes fixtures, effects and masters in the records
 * below (in its own memory, little-endian, laid out exactly as declared), and
 * calls vnt_fx_soa_tick once per frame; the tick writes fixtures x values
 * 32-bit floats into the host's output array.
 *
 * Status results: 0 success, 1 invalid argument or refused input (nothing in
 * the engine changed), 2 internal fault (recorded by the library's fault
 * record). An engine has no lock: call the functions of one engine from one
 * thread at a time; different engines are independent. */
#ifndef VNTCORE_FX_SOA_H
#define VNTCORE_FX_SOA_H

#include <stddef.h>
#include <stdint.h>

#include "vntcore/bridge.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Value indexes: 0 intensity, 1..3 red, green, blue, 4 colour temperature in
 * kelvin, 5 and 6 pan and tilt, 7..9 beam, 10 and 11 colour, 12 a beam value
 * that is never smoothed, 13 and above other values. Families (stomp bits):
 * 1 intensity, 2 colour, 4 position, 8 beam, 16 other; bit 128 of a stomp
 * mask holds off override effects (priority 4) too. */
enum {
  VNT_FX_SOA_FAMILY_INTENSITY = 1,
  VNT_FX_SOA_FAMILY_COLOUR = 2,
  VNT_FX_SOA_FAMILY_POSITION = 4,
  VNT_FX_SOA_FAMILY_BEAM = 8,
  VNT_FX_SOA_FAMILY_OTHER = 16,
  VNT_FX_SOA_STOMP_OVERRIDE = 128
};

/* Effect flags (low byte of FxSoaEffect.flags). */
enum {
  VNT_FX_SOA_ENABLED = 1,
  VNT_FX_SOA_RELEASED = 2,
  VNT_FX_SOA_WITH_COLOUR = 4,
  VNT_FX_SOA_WITH_TEMPERATURE_COLOUR = 8
};

/* Effect kinds (FxSoaEffect.kind); any other value is a wave. */
typedef enum FxSoaKind {
  VNT_FX_SOA_KIND_WAVE = 0,
  VNT_FX_SOA_KIND_PULSE = 1,
  VNT_FX_SOA_KIND_COLOUR_WAVE = 2,
  VNT_FX_SOA_KIND_FIRE = 3,
  VNT_FX_SOA_KIND_RIDGED_NOISE = 4,
  VNT_FX_SOA_KIND_CLOUDS = 5,
  VNT_FX_SOA_KIND_FIGURE = 6,
  VNT_FX_SOA_KIND_SPARKLE = 7,
  VNT_FX_SOA_KIND_FLASH = 8,
  VNT_FX_SOA_KIND_GATE = 9,
  VNT_FX_SOA_KIND_TEMPERATURE_WAVE = 10
} FxSoaKind;

/* How a contribution combines with the working value (FxSoaEffect.blend);
 * any other value is a mix. */
typedef enum FxSoaBlend {
  VNT_FX_SOA_BLEND_MIX = 0,
  VNT_FX_SOA_BLEND_HIGHEST = 1,
  VNT_FX_SOA_BLEND_LOWEST = 2,
  VNT_FX_SOA_BLEND_ADD = 3,
  VNT_FX_SOA_BLEND_MULTIPLY = 4,
  VNT_FX_SOA_BLEND_SCREEN = 5,
  VNT_FX_SOA_BLEND_SUBTRACT = 6
} FxSoaBlend;

/* Curve of the fade-in and fade-out (FxSoaEffect.easing); any other value is
 * linear. STEP_START completes a fade at once, STEP_END only at its end. */
typedef enum FxSoaEasing {
  VNT_FX_SOA_EASING_LINEAR = 0,
  VNT_FX_SOA_EASING_SMOOTHSTEP = 1,
  VNT_FX_SOA_EASING_COSINE = 2,
  VNT_FX_SOA_EASING_QUAD_IN = 3,
  VNT_FX_SOA_EASING_QUAD_OUT = 4,
  VNT_FX_SOA_EASING_STEP_START = 5,
  VNT_FX_SOA_EASING_STEP_END = 6
} FxSoaEasing;

/* Path of the figure kind (FxSoaEffect.figure); any other value is a circle. */
typedef enum FxSoaFigure {
  VNT_FX_SOA_FIGURE_CIRCLE = 0,
  VNT_FX_SOA_FIGURE_EIGHT = 1,
  VNT_FX_SOA_FIGURE_ROUNDED_SQUARE = 2,
  VNT_FX_SOA_FIGURE_FLAT_ELLIPSE = 3,
  VNT_FX_SOA_FIGURE_PAN_SWEEP = 4,
  VNT_FX_SOA_FIGURE_TILT_SWEEP = 5
} FxSoaFigure;

/* How an effect's fixture range is laid out: 64 bytes. */
typedef struct FxSoaMapping {
  uint32_t repeat;     /* pattern repeats across the range; below 2 none */
  uint32_t block;      /* fixtures per block (order modes); 0 counts as 1 */
  uint32_t wings;      /* number of wings; below 2 none */
  uint32_t step;       /* selection or interleave step; below 2 none */
  uint32_t step_index; /* step_mode 1: the kept residue (modulo step) */
  uint8_t step_mode;   /* 1 keep every step-th fixture; else interleave */
  uint8_t invert;      /* non-zero: reverse the direction */
  uint8_t mirror;      /* non-zero: odd wings run backwards (sign -1) */
  uint8_t spatial;     /* 1 x, 2 y, 3 z, 4 direction, 5 distance, 6 angle; else order */
  uint32_t order_mode; /* low byte: 0 cell, 1 order, 2 pixel + cell spread, 3 pixel */
  float phase_start;   /* degrees */
  float phase_end;     /* degrees */
  float cell_spread;   /* degrees, order mode 2 */
  float direction;     /* degrees, spatial mode 4 */
  float centre_x;      /* spatial modes 5 and 6 */
  float centre_y;
  float centre_z;        /* spatial mode 5 */
  uint64_t shuffle_seed; /* 0 natural order, else shuffled with this seed */
} FxSoaMapping;

/* One effect: 192 bytes; an array of them 8-byte aligned. */
typedef struct FxSoaEffect {
  uint32_t effect_id;     /* identity: clock carry-over, live size, release */
  uint32_t order;         /* second sort key after the priority */
  uint32_t first_fixture; /* first fixture of the range */
  uint32_t end_fixture;   /* end of the range (exclusive); 0 or above N means N */
  uint16_t target;        /* value index of the single-value kinds */
  uint16_t flags;         /* low byte: VNT_FX_SOA_ENABLED ... */
  uint8_t kind;           /* FxSoaKind; other values are a wave */
  uint8_t shape;          /* wave shape 0..9 */
  uint8_t blend;          /* FxSoaBlend; other values are a mix */
  uint8_t priority;       /* 0..4 (above 4 is 1); 4 is an override */
  uint8_t relative;       /* 1: offsets around the current value */
  uint8_t speed_group;    /* 1..4: speed master of that group */
  uint8_t size_group;     /* 1..4: size master of that group */
  uint8_t easing;         /* fade easing, FxSoaEasing */
  uint8_t color_mode;     /* colour wave: 1 linear light, 2 RGB values, else OKLab */
  uint8_t figure;         /* figure kind: FxSoaFigure */
  uint8_t reserved0[2];
  float period; /* clock units per cycle */
  float level;  /* [0, 1] */
  float size;   /* live size */
  float speed;  /* speed factor */
  float low;    /* output range of the single-value kinds */
  float high;
  float duty;     /* duty or width; firing probability of sparkle and flash */
  float fade_in;  /* seconds */
  float fade_out; /* seconds after release */
  float color_a[3];
  float color_b[3];
  float kelvin_a;
  float kelvin_b;
  float pan_amplitude;
  float tilt_amplitude;
  float attack; /* sparkle: rise, fraction of the cycle */
  float decay;  /* sparkle: fall, fraction of the cycle */
  uint8_t reserved1[4];
  uint64_t seed;
  FxSoaMapping mapping;
} FxSoaEffect;

/* One fixture (or pixel): 20 bytes; an array of them 4-byte aligned. */
typedef struct FxSoaFixture {
  float x;
  float y;
  float z;
  uint32_t cell;   /* the fixture or head the pixel belongs to */
  uint16_t pixel;  /* index of the pixel within its cell */
  uint16_t pixels; /* pixels of the cell; 0 is taken as 1 */
} FxSoaFixture;

/* The masters: thirteen floats, 52 bytes, 4-byte aligned. */
typedef struct FxSoaMasters {
  float speed_master_1;
  float speed_master_2;
  float speed_master_3;
  float speed_master_4;
  float size_master_1;
  float size_master_2;
  float size_master_3;
  float size_master_4;
  float speed_master;
  float size_master;
  float tempo;            /* beats per minute (stored only) */
  float flash_rate_limit; /* flashes per second per fixture; 0 no limit */
  float smoothing_time;   /* seconds; 0 no smoothing */
} FxSoaMasters;

#if defined(__cplusplus)
static_assert(sizeof(FxSoaMapping) == 64, "FxSoaMapping is 64 bytes");
static_assert(sizeof(FxSoaEffect) == 192, "FxSoaEffect is 192 bytes");
static_assert(offsetof(FxSoaEffect, seed) == 120, "FxSoaEffect layout");
static_assert(offsetof(FxSoaEffect, mapping) == 128, "FxSoaEffect layout");
static_assert(sizeof(FxSoaFixture) == 20, "FxSoaFixture is 20 bytes");
static_assert(sizeof(FxSoaMasters) == 52, "FxSoaMasters is 52 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(FxSoaMapping) == 64, "FxSoaMapping is 64 bytes");
_Static_assert(sizeof(FxSoaEffect) == 192, "FxSoaEffect is 192 bytes");
_Static_assert(offsetof(FxSoaEffect, seed) == 120, "FxSoaEffect layout");
_Static_assert(offsetof(FxSoaEffect, mapping) == 128, "FxSoaEffect layout");
_Static_assert(sizeof(FxSoaFixture) == 20, "FxSoaFixture is 20 bytes");
_Static_assert(sizeof(FxSoaMasters) == 52, "FxSoaMasters is 52 bytes");
#endif

/* An engine instance, reached only through the functions below. */
typedef struct FxSoaEngine FxSoaEngine;

/* A new engine for 1..65536 fixtures of 1..32 values each, or null. */
VNTCORE_EXPORT FxSoaEngine* vnt_fx_soa_create(uint32_t fixture_count, uint16_t values_per_fixture);
/* Frees the engine; null does nothing. */
VNTCORE_EXPORT void vnt_fx_soa_destroy(FxSoaEngine* engine);
/* Replaces the fixture table (1..65536 records) and, when base_values is not
 * null, the base values (exactly count x values_per_fixture of them). */
VNTCORE_EXPORT uint32_t vnt_fx_soa_set_fixtures(FxSoaEngine* engine, const FxSoaFixture* fixtures,
                                                uint32_t count, const float* base_values,
                                                uint64_t base_count);
/* Replaces the effect table (at most 1024 records); effects whose effect_id
 * stays in the table keep their clocks. */
VNTCORE_EXPORT uint32_t vnt_fx_soa_set_effects(FxSoaEngine* engine, const FxSoaEffect* effects,
                                               uint32_t count);
/* Replaces the base values: exactly fixtures x values of them. */
VNTCORE_EXPORT uint32_t vnt_fx_soa_set_base_values(FxSoaEngine* engine, const float* values,
                                                   uint64_t count);
VNTCORE_EXPORT uint32_t vnt_fx_soa_set_masters(FxSoaEngine* engine, const FxSoaMasters* masters);
VNTCORE_EXPORT uint32_t vnt_fx_soa_set_stomp(FxSoaEngine* engine, uint32_t fixture, uint8_t mask);
/* Exactly one mask per fixture. */
VNTCORE_EXPORT uint32_t vnt_fx_soa_set_stomp_all(FxSoaEngine* engine, const uint8_t* masks,
                                                 uint32_t count);
VNTCORE_EXPORT uint32_t vnt_fx_soa_set_effect_live_size(FxSoaEngine* engine, int32_t effect_id,
                                                        float size);
/* Starts the effect's fade-out; a released effect stays released. */
VNTCORE_EXPORT uint32_t vnt_fx_soa_release_effect(FxSoaEngine* engine, int32_t effect_id);
/* Advances every enabled effect by dt seconds and writes fixtures x values
 * floats to output (output_len must be at least that). */
VNTCORE_EXPORT uint32_t vnt_fx_soa_tick(FxSoaEngine* engine, double dt, float* output,
                                        uint64_t output_len);

#ifdef __cplusplus
}
#endif

#endif /* VNTCORE_FX_SOA_H */
