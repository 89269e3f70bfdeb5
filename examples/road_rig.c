/* The example's patch, effects and frame fold (see road_rig.h). */
#include "road_rig.h"

#include <stdlib.h>
#include <string.h>

#define NONE 0xFFFFFFFFu
#define RIG_MAGIC 0x56435231u   /* "1RCV" */
#define FRAME_MAGIC 0x56434631u /* "1FCV" */
#define FRAME_SECTIONS 21u
#define FRAME_DIRECT_VALUES 0x08u

/* Fixtures of each kind in one universe, in address order. */
static const uint32_t kPerKind[4] = {12, 24, 24, 4};

/* Compose-rig roles of each kind's channels; they are also the frame slots. */
static const uint8_t kRoles[4][6] = {{0}, {1, 2, 3}, {1, 2, 3, 4}, {0, 11, 12, 1, 2, 3}};
static const uint32_t kFootprint[4] = {1, 3, 4, 6};

uint32_t road_footprint(uint8_t kind) { return kind < 4 ? kFootprint[kind] : 0; }

/* A growing little-endian byte writer. */
typedef struct Out {
  uint8_t* b;
  size_t n, cap;
  int failed;
} Out;

static void put(Out* o, const void* p, size_t n) {
  if (o->failed) return;
  if (o->n + n > o->cap) {
    size_t cap = o->cap ? o->cap * 2 : 4096;
    while (cap < o->n + n) cap *= 2;
    uint8_t* b = (uint8_t*)realloc(o->b, cap);
    if (b == NULL) {
      o->failed = 1;
      return;
    }
    o->b = b;
    o->cap = cap;
  }
  if (p != NULL)
    memcpy(o->b + o->n, p, n);
  else
    memset(o->b + o->n, 0, n);
  o->n += n;
}
static void put_u8(Out* o, uint8_t v) { put(o, &v, 1); }
static void put_u32(Out* o, uint32_t v) {
  uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  put(o, b, 4);
}
static void put_f64(Out* o, double v) {
  uint64_t bits;
  uint8_t b[8];
  memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) b[i] = (uint8_t)(bits >> (8 * i));
  put(o, b, 8);
}

/* One fixture of the rig description: plain channels, no pairs, levels,
 * strobe ranges, plan or extra channels. */
static void put_fixture(Out* o, const RoadFixture* f) {
  const uint32_t n = kFootprint[f->kind];
  put_u32(o, f->universe);
  put_u32(o, f->address);
  put_u32(o, n);
  put_u32(o, 0); /* flags */
  put_u32(o, 0); /* composition kind */
  put_f64(o, 0.0);
  for (int i = 0; i < 4; ++i) put_u32(o, NONE); /* pairs */
  put_u32(o, NONE);                             /* level channels */
  put_u32(o, NONE);
  put_u32(o, 0); /* form */
  put(o, NULL, 32);
  put_u32(o, 0); /* auxiliary pairs */
  put_u32(o, 0); /* strobe ranges */
  for (uint32_t c = 0; c < n; ++c) {
    put_u8(o, kRoles[f->kind][c]);
    put(o, NULL, 3);
    put_u8(o, 0); /* response: plain 0..1 onto 0..255 */
    put(o, NULL, 3);
    put_u32(o, 0);
    put_f64(o, 0.0);
    put_f64(o, 0.0);
    put_f64(o, 0.0);
    put_f64(o, 1.0);
  }
  put_u32(o, NONE); /* no plan */
  put_u32(o, NONE); /* no extra channels */
}

unsigned road_fixture_slots(uint8_t kind, const float* v, unsigned slots[6], double values[6]) {
  switch (kind) {
    case ROAD_DIMMER:
      slots[0] = 0;
      values[0] = v[0];
      return 1;
    case ROAD_RGB:
      for (unsigned k = 0; k < 3; ++k) {
        slots[k] = k + 1;
        values[k] = v[k + 1];
      }
      return 3;
    case ROAD_RGBW: {
      double w = v[1];
      if (v[2] < w) w = v[2];
      if (v[3] < w) w = v[3];
      if (w < 0.0) w = 0.0;
      for (unsigned k = 0; k < 3; ++k) {
        slots[k] = k + 1;
        values[k] = (double)v[k + 1] - w;
      }
      slots[3] = 4;
      values[3] = w;
      return 4;
    }
    default: /* head: slots 0, 1, 2, 3, 11, 12 */
      for (unsigned k = 0; k < 4; ++k) {
        slots[k] = k;
        values[k] = v[k];
      }
      slots[4] = 11;
      values[4] = v[5];
      slots[5] = 12;
      values[5] = v[6];
      return 6;
  }
}

static FxSoaEffect effect(uint32_t id, uint8_t kind, uint32_t first, uint32_t end, float period) {
  FxSoaEffect e;
  memset(&e, 0, sizeof e);
  e.effect_id = id;
  e.order = id;
  e.first_fixture = first;
  e.end_fixture = end;
  e.flags = VNT_FX_SOA_ENABLED;
  e.kind = kind;
  e.priority = 1;
  e.speed_group = 1;
  e.size_group = 1;
  e.period = period;
  e.level = 1.0f;
  e.size = 1.0f;
  e.speed = 1.0f;
  e.high = 1.0f;
  e.duty = 0.5f;
  e.mapping.order_mode = 1;
  e.mapping.phase_end = 360.0f;
  return e;
}

void road_rig_free(RoadRig* rig) {
  vnt_fx_soa_destroy(rig->engine);
  free(rig->desc);
  free(rig->fixtures);
  free(rig->values);
  free(rig->frame);
  free(rig->slot_at);
  memset(rig, 0, sizeof *rig);
}

int road_rig_init(RoadRig* rig, uint32_t universes) {
  memset(rig, 0, sizeof *rig);
  if (universes == 0 || universes > ROAD_MAX_UNIVERSES) return 1;
  const uint32_t n = universes * ROAD_PER_UNIVERSE;
  rig->universes = universes;
  rig->fixture_count = n;
  rig->fixtures = (RoadFixture*)calloc(n, sizeof *rig->fixtures);
  rig->values = (float*)calloc((size_t)n * ROAD_VALUES, sizeof(float));
  rig->slot_at = (uint64_t*)calloc(n, sizeof(uint64_t));
  FxSoaFixture* fx = (FxSoaFixture*)calloc(n, sizeof *fx);
  float* base = (float*)calloc((size_t)n * ROAD_VALUES, sizeof(float));
  if (!rig->fixtures || !rig->values || !rig->slot_at || !fx || !base) goto fail_tables;

  /* Kinds in blocks (all dimmers, then RGB, RGBW, heads) so each effect
   * covers one range; addresses in each universe follow the same order. */
  uint32_t i = 0, first[5] = {0};
  for (uint8_t kind = 0; kind < 4; ++kind) {
    first[kind] = i;
    uint32_t address = 1;
    for (uint8_t k = 0; k < kind; ++k) address += kPerKind[k] * kFootprint[k];
    for (uint32_t u = 1; u <= universes; ++u) {
      for (uint32_t j = 0; j < kPerKind[kind]; ++j, ++i) {
        rig->fixtures[i].kind = kind;
        rig->fixtures[i].universe = u;
        rig->fixtures[i].address = address + j * kFootprint[kind];
        fx[i].x = (float)j;
        fx[i].y = (float)u;
        fx[i].cell = i;
        fx[i].pixels = 1;
        base[(size_t)i * ROAD_VALUES + 5] = 0.5f; /* pan and tilt at centre */
        base[(size_t)i * ROAD_VALUES + 6] = 0.5f;
      }
    }
  }
  first[4] = i;

  rig->engine = vnt_fx_soa_create(n, ROAD_VALUES);
  FxSoaEffect effects[5];
  effects[0] = effect(1, 0, first[0], first[1], 2.0f); /* intensity chase over the dimmers */
  effects[1] = effect(2, 2, first[1], first[3], 4.0f); /* colour wave over the pixels */
  effects[1].color_mode = 2;
  effects[1].color_a[0] = 1.0f;
  effects[1].color_a[1] = 0.4f;
  effects[1].color_b[2] = 1.0f;
  effects[1].color_b[1] = 0.8f;
  effects[2] = effect(3, 0, first[3], first[4], 3.0f); /* head intensity */
  effects[2].low = 0.2f;
  effects[3] = effect(4, 6, first[3], first[4], 5.0f); /* head figure, around the centre */
  effects[3].relative = 1;
  effects[3].pan_amplitude = 0.4f;
  effects[3].tilt_amplitude = 0.3f;
  effects[4] = effect(5, 2, first[3], first[4], 6.0f); /* head colour */
  effects[4].color_mode = 2;
  effects[4].color_a[1] = 1.0f;
  effects[4].color_b[0] = 1.0f;
  effects[4].color_b[2] = 0.5f;
  FxSoaMasters m;
  memset(&m, 0, sizeof m);
  m.speed_master_1 = m.speed_master_2 = m.speed_master_3 = m.speed_master_4 = 1.0f;
  m.size_master_1 = m.size_master_2 = m.size_master_3 = m.size_master_4 = 1.0f;
  m.speed_master = m.size_master = 1.0f;
  m.tempo = 120.0f;
  if (rig->engine == NULL ||
      vnt_fx_soa_set_fixtures(rig->engine, fx, n, base, (uint64_t)n * ROAD_VALUES) != 0 ||
      vnt_fx_soa_set_effects(rig->engine, effects, 5) != 0 ||
      vnt_fx_soa_set_masters(rig->engine, &m) != 0)
    goto fail_tables;
  free(fx);
  free(base);
  fx = NULL;
  base = NULL;

  /* The rig description: the universe keys 1..U in output order, the
   * fixtures, and no fixed values, levels, rules, plans or placements. */
  Out o = {0};
  put_u32(&o, RIG_MAGIC);
  put_u32(&o, n);
  put_u32(&o, universes);
  for (uint32_t u = 1; u <= universes; ++u) put_u32(&o, u);
  for (uint32_t f = 0; f < n; ++f) put_fixture(&o, &rig->fixtures[f]);
  for (int k = 0; k < 6; ++k) put_u32(&o, 0);
  if (o.failed) {
    free(o.b);
    goto fail_tables;
  }
  rig->desc = o.b;
  rig->desc_len = o.n;

  /* The compose frame: direct values (section 0 holds each fixture's final
   * values, nothing to layer), master 1, state 0 for every fixture, one
   * value record per fixture in section 0 and the other sections empty.
   * The masks never change, so road_fold only rewrites the values. */
  Out fr = {0};
  put_u32(&fr, FRAME_MAGIC);
  put_u32(&fr, FRAME_DIRECT_VALUES);
  put_f64(&fr, 1.0);
  put(&fr, NULL, n);
  const size_t size_at = fr.n;
  put_u32(&fr, 0);
  put_u32(&fr, n);
  for (uint32_t f = 0; f < n; ++f) {
    unsigned slots[6];
    double vals[6];
    const unsigned count = road_fixture_slots(rig->fixtures[f].kind,
                                              rig->values + (size_t)f * ROAD_VALUES, slots, vals);
    uint32_t mask = 0;
    for (unsigned k = 0; k < count; ++k) mask |= 1u << slots[k];
    put_u32(&fr, f);
    put_u32(&fr, mask);
    rig->slot_at[f] = fr.n;
    for (unsigned k = 0; k < count; ++k) put_f64(&fr, vals[k]);
  }
  const uint32_t section = (uint32_t)(fr.n - size_at - 4);
  for (uint32_t j = 1; j < FRAME_SECTIONS; ++j) put_u32(&fr, 0);
  if (fr.failed) {
    free(fr.b);
    goto fail_tables;
  }
  fr.b[size_at] = (uint8_t)section;
  fr.b[size_at + 1] = (uint8_t)(section >> 8);
  fr.b[size_at + 2] = (uint8_t)(section >> 16);
  fr.b[size_at + 3] = (uint8_t)(section >> 24);
  rig->frame = fr.b;
  rig->frame_len = fr.n;
  return 0;

fail_tables:
  free(fx);
  free(base);
  road_rig_free(rig);
  return 1;
}

uint32_t road_tick(RoadRig* rig, double dt) {
  return vnt_fx_soa_tick(rig->engine, dt, rig->values, (uint64_t)rig->fixture_count * ROAD_VALUES);
}

/* Stores one frame value as the frame's little-endian f64. */
static inline void put_value(uint8_t* p, double v) {
  uint64_t bits;
  memcpy(&bits, &v, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  memcpy(p, &bits, 8);
#else
  for (int b = 0; b < 8; ++b) p[b] = (uint8_t)(bits >> (8 * b));
#endif
}

/* The same values as road_fixture_slots gives, written straight into each
 * fixture's value run of the frame: no slot lists, whole 8-byte stores. */
void road_fold(RoadRig* rig) {
  const RoadFixture* fx = rig->fixtures;
  const float* v = rig->values;
  uint8_t* frame = rig->frame;
  const uint64_t* slot_at = rig->slot_at;
  const uint32_t n = rig->fixture_count;
  for (uint32_t f = 0; f < n; ++f, v += ROAD_VALUES) {
    uint8_t* p = frame + slot_at[f];
    switch (fx[f].kind) {
      case ROAD_DIMMER: put_value(p, v[0]); break;
      case ROAD_RGB:
        put_value(p, v[1]);
        put_value(p + 8, v[2]);
        put_value(p + 16, v[3]);
        break;
      case ROAD_RGBW: {
        double w = v[1];
        if (v[2] < w) w = v[2];
        if (v[3] < w) w = v[3];
        if (w < 0.0) w = 0.0;
        put_value(p, (double)v[1] - w);
        put_value(p + 8, (double)v[2] - w);
        put_value(p + 16, (double)v[3] - w);
        put_value(p + 24, w);
        break;
      }
      default:
        put_value(p, v[0]);
        put_value(p + 8, v[1]);
        put_value(p + 16, v[2]);
        put_value(p + 24, v[3]);
        put_value(p + 32, v[5]);
        put_value(p + 40, v[6]);
        break;
    }
  }
}
