#include "fx_soa/fx_soa.hpp"

#include "fx_soa/fx_soa_simd.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "ffi_guard/fault.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::fx_soa {

namespace {

float clampf(float v, float lo, float hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// Gains and speeds: kept when finite and not negative (-0 included), else 1.
float gain_or_one(float v) { return std::isfinite(v) && v >= 0.0f ? v : 1.0f; }
float non_negative_or_zero(float v) { return std::isfinite(v) && v >= 0.0f ? v : 0.0f; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t s = a + b;
  return s < a ? std::numeric_limits<std::uint64_t>::max() : s;
}

std::uint64_t saturating_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

float speed_group_master(const FxSoaMasters& m, std::uint8_t g) {
  switch (g) {
    case 1: return m.speed_master_1;
    case 2: return m.speed_master_2;
    case 3: return m.speed_master_3;
    case 4: return m.speed_master_4;
    default: return 1.0f;
  }
}

float size_group_master(const FxSoaMasters& m, std::uint8_t g) {
  switch (g) {
    case 1: return m.size_master_1;
    case 2: return m.size_master_2;
    case 3: return m.size_master_3;
    case 4: return m.size_master_4;
    default: return 1.0f;
  }
}

std::uint8_t sort_priority(std::uint8_t p) { return p > 4 ? 1 : p; }

// fract(a) = a - floor(a); not finite gives 0, a result that rounds to 1 too.
float fract(float a) {
  if (!std::isfinite(a)) return 0.0f;
  const float f = a - std::floor(a);
  return f >= 1.0f ? 0.0f : f;
}

// Colour-temperature sanitising: kelvin, mired and the mired of a kelvin.
float sane_kelvin(float k) { return std::isfinite(k) ? clampf(k, 1000.0f, 25000.0f) : 5600.0f; }
float sane_mired(float m) { return std::isfinite(m) ? clampf(m, 40.0f, 1000.0f) : 178.57143f; }
float mired(float k) { return 1e6f / k; }

constexpr std::uint64_t kCycleMix = 0xD1B54A32D192ED03ULL;

// Value indexes the effect kinds write besides their own target.
constexpr std::size_t kIntensity = 0;
constexpr std::size_t kRed = 1;  // green and blue follow
constexpr std::size_t kBlue = 3;
constexpr std::size_t kTemperature = 4;
constexpr std::size_t kPan = 5;
constexpr std::size_t kTilt = 6;

// The fixture-independent constants of effect `r`.
FxSoaEffectConstants effect_constants(const FxSoaTables& t, const FxSoaEffect& r) {
  FxSoaEffectConstants k;
  k.lab_a = soa_srgb_to_oklab(t, r.color_a[0], r.color_a[1], r.color_a[2]);
  k.lab_b = soa_srgb_to_oklab(t, r.color_b[0], r.color_b[1], r.color_b[2]);
  for (std::size_t i = 0; i < 3; ++i) {
    k.lin_a[i] = lut_clamped(t.gamma_decode, r.color_a[i]);
    k.lin_b[i] = lut_clamped(t.gamma_decode, r.color_b[i]);
  }
  k.mired_a = mired(sane_kelvin(r.kelvin_a));
  k.mired_b = mired(sane_kelvin(r.kelvin_b));
  k.duty_gate = clampf(r.duty, 0.02f, 0.98f);
  k.share = std::min(std::max(r.duty, 0.05f), 1.0f);
  k.attack = clampf(r.attack, 0.01f, 0.5f);
  k.sustain = 0.99f - k.attack;
  k.decay = std::min(std::max(r.decay, 0.01f), k.sustain);
  return k;
}

// The apply step of one value; the tick applies a block at a time through
// fx_soa_apply_n, whose loops run the same operations.
float apply_value(float v, std::uint8_t family, float lo, float hi, std::uint8_t stomp,
                  bool override_effect, bool relative, std::uint8_t blend, float x, float w) {
  if (!std::isfinite(x) || !(w > 0.0f)) return v;
  if ((stomp & family) != 0 && !(override_effect && (stomp & 128) == 0)) return v;
  const float r = std::min(w, 1.0f);
  const float t = relative ? v + x : x;
  float res;
  switch (blend) {
    case VNT_FX_SOA_BLEND_HIGHEST: res = v + std::max(t - v, 0.0f) * r; break;
    case VNT_FX_SOA_BLEND_LOWEST: res = v + std::min(t - v, 0.0f) * r; break;
    case VNT_FX_SOA_BLEND_ADD: res = v + x * r; break;
    case VNT_FX_SOA_BLEND_MULTIPLY: {
      const float g = relative ? 1.0f + x : x;
      res = v * (1.0f + (g - 1.0f) * r);
      break;
    }
    case VNT_FX_SOA_BLEND_SCREEN: {
      const float span = std::max(hi - lo, 1e-6f);
      const float a = clampf((v - lo) / span, 0.0f, 1.0f);
      const float b = clampf((t - lo) / span, 0.0f, 1.0f);
      res = lo + span * (a + (1.0f - (1.0f - a) * (1.0f - b) - a) * r);
      break;
    }
    case VNT_FX_SOA_BLEND_SUBTRACT: res = v - std::fabs(x) * r; break;
    default:  // mix
      res = relative ? v + x * r : v + (x - v) * r;
      break;
  }
  // A result that is not a number (an infinite product with zero) is dropped.
  if (res != res) return v;
  return clampf(res, lo, hi);
}

}  // namespace

float fx_soa_ease(const FxSoaTables& t, std::uint8_t easing, float u) noexcept {
  if (!(u > 0.0f) || !std::isfinite(u)) return 0.0f;
  if (u >= 1.0f) return 1.0f;
  switch (easing) {
    case VNT_FX_SOA_EASING_SMOOTHSTEP: return u * u * (3.0f - 2.0f * u);
    case VNT_FX_SOA_EASING_COSINE: return lut_at(t.wave[kWaveRaisedCosine], u * 0.5f);
    case VNT_FX_SOA_EASING_QUAD_IN: return u * u;
    case VNT_FX_SOA_EASING_QUAD_OUT: return 1.0f - (1.0f - u) * (1.0f - u);
    case VNT_FX_SOA_EASING_STEP_START: return 1.0f;
    case VNT_FX_SOA_EASING_STEP_END: return 0.0f;
    default: return u;
  }
}

float fx_soa_apply(float v, std::uint8_t family, float lo, float hi, std::uint8_t stomp,
                   bool override_effect, bool relative, std::uint8_t blend, float x,
                   float w) noexcept {
  return apply_value(v, family, lo, hi, stomp, override_effect, relative, blend, x, w);
}

// ---------------------------------------------------------------------------
// Creation and table updates

Result<std::unique_ptr<FxSoaEngine>> FxSoaEngine::create(std::uint32_t fixtures,
                                                         std::uint16_t values) {
  if (fixtures < 1 || fixtures > kMaxFixtures || values < 1 || values > kMaxValues) {
    return VntCoreError::Range;
  }
  const FxSoaTables& tables = fx_soa_tables();
  std::unique_ptr<FxSoaEngine> e(new FxSoaEngine());
  e->tables_ = &tables;
  const std::size_t n = fixtures, v = values;
  e->n_ = n;
  e->v_ = v;
  e->base_.assign(n * v, 0.0f);
  e->state_.assign(n * v, 0.0f);
  e->stomp_.assign(n, 0);
  e->flash_timer_.assign(n, 0.0f);
  e->flash_prev_.assign(n, 0.0f);
  e->flash_latch_.assign(n, 0);
  if (v >= 5) {
    for (std::size_t f = 0; f < n; ++f) e->base_[f * v + 4] = 5600.0f;
  }
  FxSoaFixtureColumns& fx = e->fixtures_;
  fx.x.resize(n);
  fx.y.assign(n, 0.0f);
  fx.z.assign(n, 0.0f);
  fx.cell.resize(n);
  fx.pixel.assign(n, 0);
  fx.pixels.assign(n, 1);
  for (std::size_t f = 0; f < n; ++f) {
    fx.x[f] = n < 2 ? 0.0f : static_cast<float>(f) / static_cast<float>(n - 1);
    fx.cell[f] = static_cast<std::uint32_t>(f);
  }
  e->family_.resize(v);
  e->min_.resize(v);
  e->max_.resize(v);
  e->snap_.resize(v);
  for (std::size_t k = 0; k < v; ++k) {
    std::uint8_t family = VNT_FX_SOA_FAMILY_OTHER;
    float lo = 0.0f, hi = 1.0f;
    if (k == 0) {
      family = VNT_FX_SOA_FAMILY_INTENSITY;
    } else if (k <= 4 || k == 10 || k == 11) {
      family = VNT_FX_SOA_FAMILY_COLOUR;
      if (k == 4) lo = 1500.0f, hi = 10000.0f;
    } else if (k == 5 || k == 6) {
      family = VNT_FX_SOA_FAMILY_POSITION;
      lo = -1.0f;
    } else if (k <= 9 || k == 12) {
      family = VNT_FX_SOA_FAMILY_BEAM;
    }
    e->family_[k] = family;
    e->min_[k] = lo;
    e->max_[k] = hi;
    e->snap_[k] = k == 12 ? 1 : 0;
  }
  e->lo_rows_.resize(kOutputRows * v);
  e->hi_rows_.resize(kOutputRows * v);
  for (std::size_t p = 0; p < kOutputRows * v; ++p) {
    e->lo_rows_[p] = e->min_[p % v];
    e->hi_rows_[p] = e->max_[p % v];
  }
  e->active_.reserve(kActiveRoom);
  FxSoaMasters& m = e->masters_;
  m.speed_master_1 = m.speed_master_2 = m.speed_master_3 = m.speed_master_4 = 1.0f;
  m.size_master_1 = m.size_master_2 = m.size_master_3 = m.size_master_4 = 1.0f;
  m.speed_master = m.size_master = 1.0f;
  m.tempo = 120.0f;
  m.flash_rate_limit = 0.0f;
  m.smoothing_time = 0.0f;
  return e;
}

Result<void> FxSoaEngine::set_effects(std::span<const FxSoaEffect> effects) {
  if (effects.size() > kMaxEffects) return VntCoreError::Range;
  std::vector<FxSoaSlot> fresh(effects.size());
  for (std::size_t i = 0; i < effects.size(); ++i) {
    FxSoaSlot& s = fresh[i];
    std::memcpy(&s.record, &effects[i], sizeof(FxSoaEffect));
    const bool released_at_entry = (s.record.flags & VNT_FX_SOA_RELEASED) != 0;
    const auto old = std::find_if(slots_.begin(), slots_.end(), [&](const FxSoaSlot& o) {
      return o.record.effect_id == s.record.effect_id;
    });
    if (old != slots_.end()) {
      s.clock = old->clock;
      s.clock.released = old->clock.released || released_at_entry;
    } else {
      s.clock = FxSoaClock{};
      s.clock.released = released_at_entry;
    }
    fx_soa_map_fixtures(s.mapping, s.record.mapping, fixtures_, s.record.first_fixture,
                        s.record.end_fixture, scratch_);
  }
  if (fresh.size() >= 2) {
    std::stable_sort(fresh.begin(), fresh.end(), [](const FxSoaSlot& a, const FxSoaSlot& b) {
      const std::uint8_t pa = sort_priority(a.record.priority);
      const std::uint8_t pb = sort_priority(b.record.priority);
      if (pa != pb) return pa < pb;
      if (a.record.order != b.record.order) return a.record.order < b.record.order;
      return a.record.effect_id < b.record.effect_id;
    });
  }
  active_.reserve(fresh.size());
  slots_.swap(fresh);
  return {};
}

Result<void> FxSoaEngine::set_fixtures(std::span<const FxSoaFixture> fixtures, const float* base,
                                       std::uint64_t base_count) {
  const std::size_t count = fixtures.size();
  if (count < 1 || count > kMaxFixtures) return VntCoreError::Range;
  if (base == nullptr ? base_count != 0 : base_count != count * v_) return VntCoreError::Length;

  FxSoaFixtureColumns fx;
  fx.x.resize(count);
  fx.y.resize(count);
  fx.z.resize(count);
  fx.cell.resize(count);
  fx.pixel.resize(count);
  fx.pixels.resize(count);
  for (std::size_t f = 0; f < count; ++f) {
    FxSoaFixture r;
    std::memcpy(&r, &fixtures[f], sizeof r);
    fx.x[f] = std::isfinite(r.x) ? r.x : 0.0f;
    fx.y[f] = std::isfinite(r.y) ? r.y : 0.0f;
    fx.z[f] = std::isfinite(r.z) ? r.z : 0.0f;
    fx.cell[f] = r.cell;
    fx.pixel[f] = r.pixel;
    fx.pixels[f] = r.pixels == 0 ? 1 : r.pixels;
  }
  const std::size_t values = count * v_;
  base_.resize(values, 0.0f);
  state_.resize(values, 0.0f);
  has_output_ = false;
  stomp_.resize(count, 0);
  flash_timer_.resize(count, 0.0f);
  flash_prev_.resize(count, 0.0f);
  flash_latch_.resize(count, 0);
  if (base != nullptr) {
    for (std::size_t p = 0; p < values; ++p) base_[p] = std::isfinite(base[p]) ? base[p] : 0.0f;
  }
  fixtures_ = std::move(fx);
  for (FxSoaSlot& s : slots_) {
    fx_soa_map_fixtures(s.mapping, s.record.mapping, fixtures_, s.record.first_fixture,
                        s.record.end_fixture, scratch_);
  }
  n_ = count;
  return {};
}

Result<void> FxSoaEngine::set_base_values(std::span<const float> values) {
  if (values.size() != n_ * v_) return VntCoreError::Length;
  for (std::size_t p = 0; p < values.size(); ++p) {
    base_[p] = std::isfinite(values[p]) ? values[p] : 0.0f;
  }
  return {};
}

void FxSoaEngine::set_masters(const FxSoaMasters& in) {
  FxSoaMasters m;
  m.speed_master_1 = gain_or_one(in.speed_master_1);
  m.speed_master_2 = gain_or_one(in.speed_master_2);
  m.speed_master_3 = gain_or_one(in.speed_master_3);
  m.speed_master_4 = gain_or_one(in.speed_master_4);
  m.size_master_1 = gain_or_one(in.size_master_1);
  m.size_master_2 = gain_or_one(in.size_master_2);
  m.size_master_3 = gain_or_one(in.size_master_3);
  m.size_master_4 = gain_or_one(in.size_master_4);
  m.speed_master = gain_or_one(in.speed_master);
  m.size_master = gain_or_one(in.size_master);
  m.tempo = std::isfinite(in.tempo) && in.tempo > 1.0f ? std::min(in.tempo, 999.0f) : 120.0f;
  m.flash_rate_limit = non_negative_or_zero(in.flash_rate_limit);
  m.smoothing_time = non_negative_or_zero(in.smoothing_time);
  masters_ = m;
}

Result<void> FxSoaEngine::set_stomp(std::uint32_t fixture, std::uint8_t mask) {
  if (fixture >= n_) return VntCoreError::Range;
  stomp_[fixture] = mask;
  return {};
}

Result<void> FxSoaEngine::set_stomp_all(std::span<const std::uint8_t> masks) {
  if (masks.size() != n_) return VntCoreError::Length;
  std::copy(masks.begin(), masks.end(), stomp_.begin());
  return {};
}

Result<void> FxSoaEngine::set_effect_live_size(std::uint32_t effect_id, float size) {
  for (FxSoaSlot& s : slots_) {
    if (s.record.effect_id == effect_id) {
      s.record.size = gain_or_one(size);
      return {};
    }
  }
  return VntCoreError::Range;
}

Result<void> FxSoaEngine::release_effect(std::uint32_t effect_id) {
  for (FxSoaSlot& s : slots_) {
    if (s.record.effect_id == effect_id) {
      if (!s.clock.released) {
        s.clock.released = true;
        s.clock.since_release = 0.0;
      }
      return {};
    }
  }
  return VntCoreError::Range;
}

// ---------------------------------------------------------------------------
// The tick

struct FxSoaEngine::TickContext {
  const FxSoaTables* tables;
  float dt;
  float alpha;      // smoothing factor; 1 means none
  float min_flash;  // minimum flash period; 0 means no limit
  bool had_output;  // a tick has output every value since the fixtures were set
};

namespace {

// One effect as the kernel evaluates it, with what does not depend on the
// fixture worked out once per chunk.
struct EffectEval {
  const FxSoaActive* a;
  const FxSoaEffect* rec;
  const FxSoaTables* t;
  std::uint8_t shape;
  std::uint8_t blend;
  bool override_effect;
  bool relative;
  std::uint32_t c32;
  float span;  // high - low
  float z, zc, zu;

  float map(float w) const { return relative ? (w - 0.5f) * span * z : rec->low + w * span * z; }
  float wave(float phase, float duty, std::uint64_t seed) const {
    return soa_wave(*t, shape, phase, duty, seed);
  }
};

// Member fixtures per block.
constexpr std::size_t kBlock = 64;

// The columns one effect works on, and the parameter table.
struct RangeColumns {
  float* work;
  const float* base;
  const std::uint8_t* stomp;
  const std::uint8_t* family;
  const float* lo;
  const float* hi;
  std::size_t v;
};

// Up to kBlock member fixtures of one effect, in order, and what is worked
// out for them before their values are changed.
struct Block {
  std::size_t c;  // fixtures in the block
  // Each fixture as the effect's mapping places it: its index, phase offset,
  // direction sign of pan, normalised position, the effect phase plus the
  // offset, and the fixture phase (the fraction of that).
  // The mapping's fields point into its columns when the block's fixtures
  // are consecutive, else to the copies gathered here.
  std::uint32_t fix[kBlock];
  const float *offset, *sign, *nx, *ny;
  float offset_copy[kBlock], sign_copy[kBlock], nx_copy[kBlock], ny_copy[kBlock];
  float unwrapped[kBlock], phi[kBlock];
  std::uint32_t at[kBlock];     // where each fixture's values start
  std::uint32_t stomp[kBlock];  // each fixture's stomp mask
  std::uint64_t salt[kBlock];   // what each fixture's draw mixes in
  float env[kBlock];            // the effect's envelope, for every fixture
  // Arguments and results of up to four noise samples (or other per-fixture
  // inputs) for each fixture, sample k of fixture i at k * kBlock + i.
  float sx[4 * kBlock], sy[4 * kBlock], so[4 * kBlock];
  // A weight per fixture, the colour it gives and a temperature.
  float w[kBlock], rgb[3][kBlock], kelvin[kBlock];
  // One contribution per fixture, a weight when not the envelope, and the
  // working values of one index before and after they are changed.
  float x[kBlock], wx[kBlock], v[kBlock], nv[kBlock];

  // Noise samples 0 .. samples - 1 of the block's fixtures.
  void run(const FxSoaTables& t, std::size_t samples) {
    for (std::size_t k = 0; k < samples; ++k) {
      fx_soa_simplex2_n(t, sx + k * kBlock, sy + k * kBlock, so + k * kBlock, c);
    }
  }
  // The working value k of fixture i.
  float work(const RangeColumns& cols, std::size_t i, std::size_t k) const {
    return cols.work[at[i] + k];
  }
  float base(const RangeColumns& cols, std::size_t i, std::size_t k) const {
    return cols.base[at[i] + k];
  }
};

// Applies the contribution x[i] of weight w[i] to the value k of each fixture
// of the block, through the apply loop of the effect's mode; nothing when the
// fixtures have no value k.
void put_block(const EffectEval& e, const RangeColumns& cols, Block& b, std::size_t k,
               const float* x, const float* w, bool relative) {
  if (k >= cols.v) return;
  float* work = cols.work + k;
  const std::size_t c = b.c;
  for (std::size_t i = 0; i < c; ++i) b.v[i] = work[b.at[i]];
  const FxSoaApplyMode mode{e.blend,        relative,   e.override_effect,
                            cols.family[k], cols.lo[k], cols.hi[k]};
  fx_soa_apply_n(mode, b.v, x, w, b.stomp, b.nv, c);
  for (std::size_t i = 0; i < c; ++i) work[b.at[i]] = b.nv[i];
}

// The block's contributions b.x to value k at the envelope, as the effect's
// relative setting says.
void put_block(const EffectEval& e, const RangeColumns& cols, Block& b, std::size_t k) {
  put_block(e, cols, b, k, b.x, b.env, e.relative);
}

// b.x[i] = e.map(b.w[i]) for the block's fixtures.
void map_weights(const EffectEval& e, Block& b) {
  for (std::size_t i = 0; i < b.c; ++i) b.x[i] = e.map(b.w[i]);
}

// soa_wave of shape Shape into out[i] for the phases phase[i], i < n, seed
// seed(i); flattened so that the shape's switch folds away.
template <std::uint8_t Shape, class Seed>
__attribute__((flatten)) void wave_shape_n(const FxSoaTables& t, const float* phase, float duty,
                                           Seed seed, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = soa_wave(t, Shape, phase[i], duty, seed(i));
}

// soa_wave of n phases, the shape chosen once for the batch.
template <class Seed>
void wave_n(const FxSoaTables& t, std::uint8_t shape, const float* phase, float duty, Seed seed,
            float* out, std::size_t n) {
  // The shapes read from a table go through the dispatched table kernel.
  switch (shape) {
    case 0: fx_soa_wave_lut_n(t.wave[kWaveRaisedCosine], phase, out, n); break;
    case 1: fx_soa_wave_lut_n(t.wave[kWaveCosine], phase, out, n); break;
    case 2: fx_soa_wave_lut_n(t.wave[kWaveTriangle], phase, out, n); break;
    case 3: fx_soa_wave_lut_n(t.wave[kWaveRampUp], phase, out, n); break;
    case 4: fx_soa_wave_lut_n(t.wave[kWaveRampDown], phase, out, n); break;
    case 5: wave_shape_n<5>(t, phase, duty, seed, out, n); break;
    case 6: fx_soa_wave_lut_n(t.wave[kWaveFlashDecay], phase, out, n); break;
    case 7: fx_soa_wave_lut_n(t.wave[kWaveBell], phase, out, n); break;
    case 8: wave_shape_n<8>(t, phase, duty, seed, out, n); break;
    default: wave_shape_n<9>(t, phase, duty, seed, out, n); break;
  }
}

// Wave: the target follows the wave shape, seeded per fixture.
void prepare_wave(const EffectEval& e, Block& b) {
  const FxSoaEffect& r = *e.rec;
  for (std::size_t i = 0; i < b.c; ++i) b.sx[i] = b.phi[i];
  wave_n(
      *e.t, e.shape, b.sx, r.duty,
      [&](std::size_t i) { return r.seed ^ static_cast<std::uint64_t>(b.fix[i]); }, b.w, b.c);
}

void finish_wave(const EffectEval& e, const RangeColumns& cols, Block& b) {
  map_weights(e, b);
  put_block(e, cols, b, e.rec->target);
}

// Pulse: one squeezed wave cycle within the duty, then the low end. The
// squeezed wave is sampled for every fixture and used within the duty only.
void prepare_pulse(const EffectEval& e, Block& b) {
  const FxSoaEffect& r = *e.rec;
  const float d = e.a->k.duty_gate;
  for (std::size_t i = 0; i < b.c; ++i) b.sx[i] = b.phi[i] / d;
  wave_n(
      *e.t, e.shape, b.sx, 0.5f, [&](std::size_t) { return r.seed; }, b.w, b.c);
}

void finish_pulse(const EffectEval& e, const RangeColumns& cols, Block& b) {
  const float d = e.a->k.duty_gate;
  const float low = e.map(0.0f);
  for (std::size_t i = 0; i < b.c; ++i) b.x[i] = b.phi[i] < d ? e.map(b.w[i]) : low;
  put_block(e, cols, b, e.rec->target);
}

// Colour wave: red, green and blue between the two colours; the weights and,
// for the Oklab mode, their colours worked out for the block first.
void prepare_colour_wave(const EffectEval& e, Block& b) {
  const FxSoaEffect& r = *e.rec;
  for (std::size_t i = 0; i < b.c; ++i) b.sx[i] = b.phi[i];
  wave_n(
      *e.t, e.shape, b.sx, r.duty, [&](std::size_t) { return r.seed; }, b.w, b.c);
  if (r.color_mode != 1 && r.color_mode != 2) {
    fx_soa_oklab_mix_n(*e.t, e.a->k.lab_a, e.a->k.lab_b, b.w, b.rgb[0], b.rgb[1], b.rgb[2], b.c);
  }
}

void finish_colour_wave(const EffectEval& e, const RangeColumns& cols, Block& b) {
  const FxSoaEffect& r = *e.rec;
  const FxSoaTables& t = *e.t;
  const std::size_t c = b.c;
  if (r.color_mode == 2) {
    for (std::size_t ch = 0; ch < 3; ++ch) {
      const float ca = r.color_a[ch], cb = r.color_b[ch];
      for (std::size_t i = 0; i < c; ++i) b.rgb[ch][i] = ca + (cb - ca) * b.w[i];
    }
  } else if (r.color_mode == 1) {
    for (std::size_t ch = 0; ch < 3; ++ch) {
      const float la = e.a->k.lin_a[ch], lb = e.a->k.lin_b[ch];
      for (std::size_t i = 0; i < c; ++i) {
        b.rgb[ch][i] = lut_clamped(t.gamma_encode, la + (lb - la) * b.w[i]);
      }
    }
  }
  for (std::size_t k = kRed; k <= kBlue && k < cols.v; ++k) {
    const float* ck = b.rgb[k - kRed];
    if (e.relative) {
      for (std::size_t i = 0; i < c; ++i) b.x[i] = (ck[i] - 0.5f) * 2.0f * e.z;
    } else {
      for (std::size_t i = 0; i < c; ++i) {
        const float base = b.base(cols, i, k);
        b.x[i] = base + (ck[i] - base) * e.zc;
      }
    }
    put_block(e, cols, b, k);
  }
}

// Fire: noise flicker on intensity; with colour, the flame colour and
// temperature. Four noise samples per fixture, the weight and flame
// temperature, and the flame colours, all in one batched kernel.
void noise_fire(const EffectEval& e, Block& b) {
  const bool colour = (e.rec->flags & VNT_FX_SOA_WITH_COLOUR) != 0;
  fx_soa_fire_n(*e.t, b.offset, b.nx, e.a->beat, e.a->k.mired_a, e.a->k.mired_b, b.w, b.kelvin,
                colour ? b.rgb[0] : nullptr, b.rgb[1], b.rgb[2], b.c);
}

void finish_fire(const EffectEval& e, const RangeColumns& cols, Block& b) {
  const FxSoaEffect& r = *e.rec;
  const std::size_t c = b.c;
  map_weights(e, b);
  put_block(e, cols, b, kIntensity);
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) == 0 || cols.v <= kRed) return;
  for (std::size_t k = kRed; k <= kBlue && k < cols.v; ++k) {
    const float* ch = b.rgb[k - kRed];
    for (std::size_t i = 0; i < c; ++i) {
      b.x[i] = e.relative ? (ch[i] - 0.5f) * e.z : ch[i] * e.zc;
    }
    put_block(e, cols, b, k);
  }
  if (cols.v <= kTemperature) return;
  if (e.relative) {
    const float ma = e.a->k.mired_a;
    for (std::size_t i = 0; i < c; ++i) {
      const float cur = clampf(b.work(cols, i, kTemperature), 1500.0f, 10000.0f);
      const float m2 =
          sane_mired(mired(sane_kelvin(cur)) + (mired(sane_kelvin(b.kelvin[i])) - ma) * e.z);
      b.x[i] = 1e6f / m2 - cur;
    }
    put_block(e, cols, b, kTemperature);
  } else {
    put_block(e, cols, b, kTemperature, b.kelvin, b.env, e.relative);
  }
}

// Ridged noise on the target (the noise in two stages, the second warped by
// the first, in one batched kernel); with colour, the OKLab mix of the two
// colours.
void noise_ridged(const EffectEval& e, Block& b) {
  fx_soa_ridged_n(*e.t, b.offset, b.nx, b.ny, e.a->beat, b.w, b.c);
  if ((e.rec->flags & VNT_FX_SOA_WITH_COLOUR) != 0) {
    fx_soa_oklab_mix_n(*e.t, e.a->k.lab_a, e.a->k.lab_b, b.w, b.rgb[0], b.rgb[1], b.rgb[2], b.c);
  }
}

void finish_ridged_noise(const EffectEval& e, const RangeColumns& cols, Block& b) {
  const FxSoaEffect& r = *e.rec;
  map_weights(e, b);
  put_block(e, cols, b, r.target);
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) == 0 || cols.v <= kBlue) return;
  for (std::size_t k = kRed; k <= kBlue; ++k) {
    const float* ch = b.rgb[k - kRed];
    if (e.relative) {
      for (std::size_t i = 0; i < b.c; ++i) b.x[i] = (ch[i] - 0.5f) * e.z;
      put_block(e, cols, b, k);
    } else {
      put_block(e, cols, b, k, ch, b.env, false);
    }
  }
}

// Clouds: soft drifting noise on the target; with colour, a temperature.
// Three octaves per fixture.
void noise_clouds(const EffectEval& e, Block& b) {
  for (std::size_t i = 0; i < b.c; ++i) {
    const float a = 0.18f * e.a->beat + 1.4f * (b.offset[i] + b.nx[i]);
    const float y = 0.07f * e.a->beat + 1.4f * b.ny[i];
    b.sx[i] = a;
    b.sy[i] = y;
    b.sx[kBlock + i] = 2.0f * a;
    b.sy[kBlock + i] = 2.0f * y;
    b.sx[2 * kBlock + i] = 4.0f * a;
    b.sy[2 * kBlock + i] = 4.0f * y;
  }
  b.run(*e.t, 3);
  for (std::size_t i = 0; i < b.c; ++i) {
    const float* nz = b.so + i;
    float g = (nz[0] + 0.5f * nz[kBlock] + 0.25f * nz[2 * kBlock]) / 1.75f * 0.5f + 0.5f;
    g = clampf(g, 0.0f, 1.0f);
    g = clampf((g - 0.22f) / 0.65f, 0.0f, 1.0f);
    b.w[i] = g * g * (3.0f - 2.0f * g);
  }
}

void finish_clouds(const EffectEval& e, const RangeColumns& cols, Block& b) {
  const FxSoaEffect& r = *e.rec;
  map_weights(e, b);
  put_block(e, cols, b, r.target);
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) == 0 || cols.v <= kTemperature) return;
  const float ma = e.a->k.mired_a, mb = e.a->k.mired_b;
  for (std::size_t i = 0; i < b.c; ++i) {
    const float m = sane_mired(ma + (mb - ma) * clampf(b.w[i], 0.0f, 1.0f));
    const float L = 1e6f / m;
    b.x[i] = e.relative ? (L - 5600.0f) * e.z : L;
  }
  put_block(e, cols, b, kTemperature);
}

// Figure: pan and tilt along one of the figures of FxSoaFigure; the figure's
// point of each fixture into sx (pan) and sy (tilt).
void prepare_figure(const EffectEval& e, Block& b) {
  const FxSoaEffect& r = *e.rec;
  const float* cosine = e.t->wave[kWaveCosine];
  for (std::size_t q = 0; q < b.c; ++q) {
    const float phi = b.phi[q];
    const float pos = static_cast<float>(kLutSteps) * phi;
    std::size_t i = pos > 0.0f ? static_cast<std::size_t>(pos) : 0;
    if (i > kLutSteps - 1) i = kLutSteps - 1;
    const float g = pos - static_cast<float>(i);
    const std::size_t j = (i + 1536) % kLutSteps;
    const float c = 2.0f * (cosine[i] + (cosine[i + 1] - cosine[i]) * g) - 1.0f;
    const float s = 2.0f * (cosine[j] + (cosine[j + 1] - cosine[j]) * g) - 1.0f;
    float u = c, v = s;
    switch (r.figure) {
      case VNT_FX_SOA_FIGURE_EIGHT: {
        const float p2 = static_cast<float>(kLutSteps) * fract(2.0f * phi);
        std::size_t i2 = p2 > 0.0f ? static_cast<std::size_t>(p2) : 0;
        if (i2 > kLutSteps - 1) i2 = kLutSteps - 1;
        u = s;
        v = 2.0f * cosine[(i2 + 1536) % kLutSteps] - 1.0f;
        break;
      }
      case VNT_FX_SOA_FIGURE_ROUNDED_SQUARE: {
        auto sgn = [](float a) { return a > 0.0f ? 1.0f : (a < 0.0f ? -1.0f : 0.0f); };
        u = sgn(c) * std::sqrt(std::fabs(c));
        v = sgn(s) * std::sqrt(std::fabs(s));
        break;
      }
      case VNT_FX_SOA_FIGURE_FLAT_ELLIPSE:
        u = s;
        v = 0.25f * c;
        break;
      case VNT_FX_SOA_FIGURE_PAN_SWEEP:
        u = s;
        v = 0.0f;
        break;
      case VNT_FX_SOA_FIGURE_TILT_SWEEP:
        u = 0.0f;
        v = s;
        break;
      default:  // circle
        break;
    }
    b.sx[q] = u;
    b.sy[q] = v;
  }
}

void finish_figure(const EffectEval& e, const RangeColumns& cols, Block& b) {
  const FxSoaEffect& r = *e.rec;
  if (cols.v <= kPan) return;
  for (std::size_t i = 0; i < b.c; ++i) b.x[i] = b.sx[i] * r.pan_amplitude * e.z * b.sign[i];
  put_block(e, cols, b, kPan);
  for (std::size_t i = 0; i < b.c; ++i) b.x[i] = b.sy[i] * r.tilt_amplitude * e.z;
  put_block(e, cols, b, kTilt);
}

// Sparkle: a random rise and fall once per cycle for a share of the fixtures.
// Both draws of every fixture are made by the batched kernel first, then the
// weights selected by another without branches (the draws are random, so
// branches on them mispredict).
void prepare_sparkle(const EffectEval& e, Block& b) {
  const FxSoaEffect& r = *e.rec;
  const float A = e.a->k.attack;
  const float S = e.a->k.sustain;
  // An attack that is not a number fails the sustain test: no sparkle.
  if (!(S >= 0.01f)) {
    std::fill(b.w, b.w + b.c, 0.0f);
    return;
  }
  // A fixture whose phase has wrapped past the cycle end draws for the next.
  const std::uint64_t this_cycle = r.seed ^ (static_cast<std::uint64_t>(e.c32) * kCycleMix);
  const std::uint64_t next_cycle = r.seed ^ (static_cast<std::uint64_t>(e.c32 + 1u) * kCycleMix);
  for (std::size_t i = 0; i < b.c; ++i) {
    b.salt[i] = b.unwrapped[i] >= 1.0f ? next_cycle : this_cycle;
  }
  float* drawn = b.sx;
  float* placed = b.sy;
  fx_soa_unit_draws_n(b.fix, b.salt, 0xA5A55A5AULL, drawn, placed, b.c);
  float* phi = b.so;
  for (std::size_t i = 0; i < b.c; ++i) phi[i] = b.phi[i];
  fx_soa_sparkle_n(phi, drawn, placed, e.a->k.share, A, e.a->k.decay, b.w, b.c);
}

// The target at the weight of the kinds with one output.
void finish_target(const EffectEval& e, const RangeColumns& cols, Block& b) {
  map_weights(e, b);
  put_block(e, cols, b, e.rec->target);
}

// Flash: a decaying flash per cycle for a share of the fixtures.
void prepare_flash(const EffectEval& e, Block& b) {
  const FxSoaTables& t = *e.t;
  const float p = e.a->k.share;
  const std::uint64_t hc = e.rec->seed ^ (static_cast<std::uint64_t>(e.c32) * kCycleMix);
  std::fill(b.salt, b.salt + b.c, hc);
  float* drawn = b.sx;
  fx_soa_unit_draws_n(b.fix, b.salt, 0, drawn, nullptr, b.c);
  for (std::size_t i = 0; i < b.c; ++i) {
    const float decay = lut_at(t.wave[kWaveFlashDecay], b.phi[i]);
    b.w[i] = p >= drawn[i] ? decay : 0.0f;
  }
}

void finish_flash(const EffectEval& e, const RangeColumns& cols, Block& b) {
  const FxSoaEffect& r = *e.rec;
  map_weights(e, b);
  put_block(e, cols, b, r.target);
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) == 0 || cols.v <= kTemperature) return;
  const float env = e.a->envelope;
  for (std::size_t i = 0; i < b.c; ++i) {
    const float w = b.w[i];
    const float m = sane_mired(153.84616f - 53.84616f * clampf(w, 0.0f, 1.0f));
    b.x[i] = 1e6f / m;
    b.wx[i] = w * env;
  }
  put_block(e, cols, b, kTemperature, b.x, b.wx, false);
}

// Gate: the high end within the duty, else the low end.
void prepare_gate(const EffectEval& e, Block& b) {
  const float d = e.a->k.duty_gate;
  for (std::size_t i = 0; i < b.c; ++i) b.w[i] = b.phi[i] < d ? 1.0f : 0.0f;
}

// Temperature wave on the colour temperature; optionally its colour too.
void prepare_temperature_wave(const EffectEval& e, Block& b) {
  const FxSoaEffect& r = *e.rec;
  for (std::size_t i = 0; i < b.c; ++i) b.sx[i] = b.phi[i];
  wave_n(
      *e.t, e.shape, b.sx, r.duty, [&](std::size_t) { return r.seed; }, b.w, b.c);
}

void finish_temperature_wave(const EffectEval& e, const RangeColumns& cols, Block& b) {
  const FxSoaEffect& r = *e.rec;
  const FxSoaTables& t = *e.t;
  if (cols.v <= kTemperature) return;
  const float mka = e.a->k.mired_a, mkb = e.a->k.mired_b;
  const std::size_t c = b.c;
  if (e.relative) {
    for (std::size_t i = 0; i < c; ++i) {
      const float cur = clampf(b.work(cols, i, kTemperature), 1500.0f, 10000.0f);
      const float m = sane_mired(mired(sane_kelvin(cur)) + (b.w[i] - 0.5f) * (mka - mkb) * e.z);
      b.x[i] = 1e6f / m - cur;
    }
  } else {
    for (std::size_t i = 0; i < c; ++i) {
      const float base = clampf(b.base(cols, i, kTemperature), 1500.0f, 10000.0f);
      const float mw = sane_mired(mka + (mkb - mka) * clampf(b.w[i], 0.0f, 1.0f));
      const float mb = mired(sane_kelvin(base));
      const float m = sane_mired(mb + (mired(sane_kelvin(1e6f / mw)) - mb) * e.zu);
      b.x[i] = 1e6f / m;
    }
  }
  put_block(e, cols, b, kTemperature);
  if ((r.flags & VNT_FX_SOA_WITH_TEMPERATURE_COLOUR) == 0) return;
  for (std::size_t i = 0; i < c; ++i) {
    const FxSoaRgb rgb = soa_kelvin_rgb(t, b.work(cols, i, kTemperature));
    b.rgb[0][i] = rgb.r;
    b.rgb[1][i] = rgb.g;
    b.rgb[2][i] = rgb.b;
  }
  for (std::size_t k = kRed; k <= kBlue; ++k)
    put_block(e, cols, b, k, b.rgb[k - kRed], b.env, false);
}

// Evaluates one effect for the member fixtures [lo, hi) of its mapping: the
// members are taken a block at a time, Prepare works out what the block's
// contributions need (noise, waves, weights, colours), and Finish applies
// them one value index at a time.
template <void (*Prepare)(const EffectEval&, Block&),
          void (*Finish)(const EffectEval&, const RangeColumns&, Block&)>
void run_kind(const EffectEval& e, const FxSoaSlotMapping& m, std::size_t lo, std::size_t hi,
              const RangeColumns& cols) {
  const std::size_t V = cols.v;
  Block b;
  std::fill(std::begin(b.env), std::end(b.env), e.a->envelope);
  std::size_t f = lo;
  while (f < hi) {
    // The next kBlock members, compacted without branches.
    std::size_t c = 0;
    for (; f < hi && c < kBlock; ++f) {
      b.fix[c] = static_cast<std::uint32_t>(f);
      c += static_cast<std::size_t>(m.member[f] != 0);
    }
    if (c == 0) break;
    const std::size_t first = b.fix[0];
    if (b.fix[c - 1] - first == c - 1) {
      // One run of consecutive fixtures: the columns read where they are.
      b.offset = m.offset.data() + first;
      b.sign = m.sign.data() + first;
      b.nx = m.nx.data() + first;
      b.ny = m.ny.data() + first;
      for (std::size_t i = 0; i < c; ++i) b.stomp[i] = cols.stomp[first + i];
    } else {
      for (std::size_t i = 0; i < c; ++i) {
        const std::size_t g = b.fix[i];
        b.offset_copy[i] = m.offset[g];
        b.sign_copy[i] = m.sign[g];
        b.nx_copy[i] = m.nx[g];
        b.ny_copy[i] = m.ny[g];
        b.stomp[i] = cols.stomp[g];
      }
      b.offset = b.offset_copy;
      b.sign = b.sign_copy;
      b.nx = b.nx_copy;
      b.ny = b.ny_copy;
    }
    const float phase = e.a->phase;
    for (std::size_t i = 0; i < c; ++i) {
      b.unwrapped[i] = phase + b.offset[i];
      b.at[i] = static_cast<std::uint32_t>(b.fix[i] * V);
    }
    fx_soa_fract_n(b.unwrapped, b.phi, c);
    b.c = c;
    Prepare(e, b);
    Finish(e, cols, b);
  }
}

using KindRun = void (*)(const EffectEval&, const FxSoaSlotMapping&, std::size_t, std::size_t,
                         const RangeColumns&);

// The evaluation of every effect kind, indexed by FxSoaKind.
constexpr KindRun kKindRuns[] = {
    run_kind<prepare_wave, finish_wave>,                // VNT_FX_SOA_KIND_WAVE
    run_kind<prepare_pulse, finish_pulse>,              // VNT_FX_SOA_KIND_PULSE
    run_kind<prepare_colour_wave, finish_colour_wave>,  // VNT_FX_SOA_KIND_COLOUR_WAVE
    run_kind<noise_fire, finish_fire>,                  // VNT_FX_SOA_KIND_FIRE
    run_kind<noise_ridged, finish_ridged_noise>,        // VNT_FX_SOA_KIND_RIDGED_NOISE
    run_kind<noise_clouds, finish_clouds>,              // VNT_FX_SOA_KIND_CLOUDS
    run_kind<prepare_figure, finish_figure>,            // VNT_FX_SOA_KIND_FIGURE
    run_kind<prepare_sparkle, finish_target>,           // VNT_FX_SOA_KIND_SPARKLE
    run_kind<prepare_flash, finish_flash>,              // VNT_FX_SOA_KIND_FLASH
    run_kind<prepare_gate, finish_target>,              // VNT_FX_SOA_KIND_GATE
    run_kind<prepare_temperature_wave,
             finish_temperature_wave>,  // VNT_FX_SOA_KIND_TEMPERATURE_WAVE
};
static_assert(std::size(kKindRuns) == VNT_FX_SOA_KIND_TEMPERATURE_WAVE + 1,
              "one evaluation per effect kind");

}  // namespace

void FxSoaEngine::fx_soa_kernel(const TickContext& ctx, std::size_t f0, std::size_t count,
                                float* out) {
  const std::size_t V = v_;
  const std::size_t f1 = f0 + count;
  // The working values live in the caller's output, which the output stage
  // then finishes in place: no column of their own to stream through memory.
  float* const work = out;
  std::copy(base_.begin() + static_cast<std::ptrdiff_t>(f0 * V),
            base_.begin() + static_cast<std::ptrdiff_t>(f1 * V), work + f0 * V);

  for (const FxSoaActive& a : active_) {
    const FxSoaSlot& slot = slots_[a.slot];
    const FxSoaSlotMapping& m = slot.mapping;
    const std::size_t lo = std::max(f0, m.start);
    const std::size_t hi = std::min(f1, m.end);
    if (lo >= hi) continue;
    EffectEval e;
    e.a = &a;
    e.rec = &a.record;
    e.t = ctx.tables;
    const std::uint8_t kind = a.record.kind <= VNT_FX_SOA_KIND_TEMPERATURE_WAVE
                                  ? a.record.kind
                                  : std::uint8_t{VNT_FX_SOA_KIND_WAVE};
    e.shape = a.record.shape <= 9 ? a.record.shape : 0;
    e.blend = a.record.blend <= VNT_FX_SOA_BLEND_SUBTRACT ? a.record.blend
                                                          : std::uint8_t{VNT_FX_SOA_BLEND_MIX};
    e.override_effect = a.record.priority == 4;
    e.relative = a.record.relative == 1;
    e.c32 = static_cast<std::uint32_t>(a.cycles);
    e.span = a.record.high - a.record.low;
    e.z = a.size;
    e.zc = std::min(a.size, 1.0f);
    e.zu = clampf(a.size, 0.0f, 1.0f);
    const RangeColumns cols{
        work, base_.data(), stomp_.data(), family_.data(), min_.data(), max_.data(), V};
    kKindRuns[kind](e, m, lo, hi, cols);
  }

  const float alpha = ctx.alpha;
  const float tmin = ctx.min_flash;
  for (std::size_t f = f0; f < f1; ++f) {
    float* w = work + f * V;
    if (tmin > 0.0f) {
      float& timer = flash_timer_[f];
      float& prev = flash_prev_[f];
      std::uint8_t& latch = flash_latch_[f];
      timer += ctx.dt;
      const float y = w[0];
      if (y <= 0.5f) {
        latch = 0;
        prev = y;
      } else if (prev <= 0.5f) {
        if (timer < tmin) {
          w[0] = prev;
          latch = 1;
        } else {
          timer = 0.0f;
          latch = 0;
          prev = y;
        }
      } else if (latch == 0) {
        prev = y;
      } else if (timer >= tmin) {
        timer = 0.0f;
        latch = 0;
        prev = y;
      } else {
        w[0] = prev;
      }
    }
  }
  // The range clamp and the smoothing towards the state, value by value; the
  // loop without smoothing has no branch and vectorises.
  const float* lo = min_.data();
  const float* hi = max_.data();
  if (alpha >= 1.0f) {
    // The ranges repeated for kOutputRows fixtures make the values of that
    // many fixtures one run for the clamp kernel.
    for (std::size_t f = f0; f < f1; f += kOutputRows) {
      const std::size_t p = f * V;
      const std::size_t values = std::min(kOutputRows, f1 - f) * V;
      fx_soa_output_n(work + p, lo_rows_.data(), hi_rows_.data(), state_.data() + p, values);
    }
    return;
  }
  for (std::size_t f = f0; f < f1; ++f) {
    float* w = work + f * V;
    float* st = state_.data() + f * V;
    for (std::size_t k = 0; k < V; ++k) {
      float v = w[k];
      if (!(v >= lo[k])) v = lo[k];
      if (v > hi[k]) v = hi[k];
      if (snap_[k] == 0 && ctx.had_output) v = st[k] + (v - st[k]) * alpha;
      st[k] = v;
      w[k] = v;
    }
  }
}

Result<void> FxSoaEngine::tick(double dt, std::span<float> out, FxSoaTickPath path) {
  const std::size_t total = n_ * v_;
  if (out.size() < total) return VntCoreError::Length;
  VNT_CHECK(base_.size() == total && state_.size() == total && stomp_.size() == n_ &&
                flash_timer_.size() == n_ && flash_prev_.size() == n_ &&
                flash_latch_.size() == n_ && min_.size() == v_,
            "engine columns out of step with the fixture count");
  const FxSoaTables& t = *tables_;
  if (!(std::isfinite(dt) && dt > 0.0)) dt = 0.0;

  // A. Clocks and envelopes, in slot order.
  active_.clear();
  const FxSoaMasters& ms = masters_;
  for (std::size_t si = 0; si < slots_.size(); ++si) {
    FxSoaSlot& slot = slots_[si];
    const FxSoaEffect& r = slot.record;
    if ((r.flags & VNT_FX_SOA_ENABLED) == 0) continue;
    VNT_CHECK(slot.mapping.member.size() == n_ && slot.mapping.end <= n_,
              "effect mapping out of step with the fixture count");
    FxSoaClock& c = slot.clock;
    const double s = static_cast<double>(ms.speed_master) *
                     static_cast<double>(speed_group_master(ms, r.speed_group)) *
                     static_cast<double>(gain_or_one(r.speed));
    const double z = static_cast<double>(size_group_master(ms, r.size_group)) *
                     static_cast<double>(gain_or_one(r.size)) * static_cast<double>(ms.size_master);
    c.elapsed += dt;
    if (c.released) c.since_release += dt;
    if (dt > 0.0 && std::isfinite(s) && s >= 0.0) {
      const double adv = s * dt;
      c.beat = std::fmod(c.beat + adv, 256.0);
      if (!std::isfinite(c.beat)) c.beat = 0.0;
      const double period =
          std::isfinite(r.period) && r.period > 0.0001f ? static_cast<double>(r.period) : 1.0;
      const double cyc = adv / period;
      const double whole = std::floor(cyc);
      if (whole > 0.0) c.cycles = saturating_add(c.cycles, saturating_u64(whole));
      const double y = (cyc - whole) - c.compensation;
      const double sum = c.phase + y;
      c.compensation = (sum - c.phase) - y;
      if (sum >= 1.0) {
        c.cycles = saturating_add(c.cycles, 1);
        c.phase = sum - 1.0;
      } else {
        c.phase = sum > 0.0 ? sum : 0.0;
      }
      // An advance too large to represent leaves the phase at the cycle start.
      if (!std::isfinite(c.phase) || !std::isfinite(c.compensation)) {
        c.phase = 0.0;
        c.compensation = 0.0;
      }
    }
    float e_in = 1.0f;
    if (r.fade_in > 1e-6f)
      e_in = fx_soa_ease(t, r.easing, static_cast<float>(c.elapsed) / r.fade_in);
    float e_out = 1.0f;
    if (c.released) {
      e_out =
          r.fade_out > 1e-6f
              ? 1.0f - fx_soa_ease(t, r.easing, static_cast<float>(c.since_release) / r.fade_out)
              : 0.0f;
    }
    const float level = std::isfinite(r.level) ? clampf(r.level, 0.0f, 1.0f) : 0.0f;
    const float env = clampf(e_out * e_in * level, 0.0f, 1.0f);
    if (env > 0.0f) {
      active_.push_back(FxSoaActive{r, si, c.cycles, static_cast<float>(c.phase),
                                    static_cast<float>(c.beat), env, static_cast<float>(z),
                                    effect_constants(t, r)});
    }
  }

  TickContext ctx;
  ctx.tables = &t;
  ctx.dt = static_cast<float>(dt);
  ctx.alpha = 1.0f;
  if (ctx.dt > 0.0f && ms.smoothing_time > 1e-6f) {
    ctx.alpha = 1.0f - std::exp(-ctx.dt / ms.smoothing_time);
  }
  ctx.min_flash = ms.flash_rate_limit > 0.0001f ? 1.0f / ms.flash_rate_limit : 0.0f;
  ctx.had_output = has_output_;
  // Every tick outputs every value, so from here on each has a state to
  // smooth from.
  has_output_ = true;

  // B. Fixture work.
  const bool serial =
      path == FxSoaTickPath::Serial || (path == FxSoaTickPath::Auto && n_ < kParallelFixtures);
  if (serial) {
    fx_soa_kernel(ctx, 0, n_, out.data());
    return {};
  }
  // About two chunks per worker, each of 64 to 256 fixtures.
  const std::size_t threads = parallel::pool_thread_count();
  const std::size_t parts = threads == 0 ? 2 : 2 * threads;
  fx_soa_parallel_chunks(ctx, std::clamp((n_ + parts - 1) / parts, kMinChunk, kMaxChunk),
                         out.data());
  return {};
}

void FxSoaEngine::fx_soa_parallel_chunks(const TickContext& ctx, std::size_t chunk, float* out) {
  const std::size_t chunks = (n_ + chunk - 1) / chunk;
  parallel::pool_for_each_index(chunks, [&](std::size_t c) {
    const std::size_t f0 = c * chunk;
    fx_soa_kernel(ctx, f0, std::min(chunk, n_ - f0), out);
  });
}

Result<void> fx_soa_tick_run(FxSoaEngine& engine, double dt, std::span<float> out) {
  return engine.tick(dt, out);
}

}  // namespace vntcore::fx_soa
