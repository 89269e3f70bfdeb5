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

// One PCG32 step of h, its output as a unit value in [0, 1).
float unit_draw(std::uint64_t h) {
  const std::uint64_t s = h * 6364136223846793005ULL + 1442695040888963407ULL;
  const std::uint32_t xorshifted = static_cast<std::uint32_t>(((s >> 18) ^ s) >> 27);
  const std::uint32_t rot = static_cast<std::uint32_t>(s >> 59);
  const std::uint32_t out = (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
  return static_cast<float>(out >> 8) * (1.0f / 16777216.0f);
}

constexpr std::uint64_t kCycleMix = 0xD1B54A32D192ED03ULL;

// Value indexes the effect kinds write besides their own target.
constexpr std::size_t kIntensity = 0;
constexpr std::size_t kRed = 1;
constexpr std::size_t kGreen = 2;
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

// The apply step, inlined into the kinds' loops.
__attribute__((always_inline)) inline float apply_value(float v, std::uint8_t family, float lo,
                                                        float hi, std::uint8_t stomp,
                                                        bool override_effect, bool relative,
                                                        std::uint8_t blend, float x, float w) {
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
  e->work_.assign(n * v, 0.0f);
  e->state_.assign(n * v, 0.0f);
  e->has_output_.assign(n * v, 0);
  e->stomp_.assign(n, 0);
  e->flash_timer_.assign(n, 0.0f);
  e->flash_prev_.assign(n, 0.0f);
  e->flash_latch_.assign(n, 0);
  if (v >= 5) {
    for (std::size_t f = 0; f < n; ++f) {
      e->base_[f * v + 4] = 5600.0f;
      e->work_[f * v + 4] = 5600.0f;
    }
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
  work_.resize(values, 0.0f);
  state_.resize(values, 0.0f);
  has_output_.assign(values, 0);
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

// Where the contributions of one effect to one fixture go.
struct FixtureSink {
  float* work;  // the fixture's V working values
  const float* base;
  const std::uint8_t* family;
  const float* lo;
  const float* hi;
  std::size_t v;
  std::uint8_t stomp;

  void put(const EffectEval& e, std::size_t k, float x, float w, bool relative) const {
    if (k >= v) return;
    work[k] = apply_value(work[k], family[k], lo[k], hi[k], stomp, e.override_effect, relative,
                          e.blend, x, w);
  }
  void put(const EffectEval& e, std::size_t k, float x) const {
    put(e, k, x, e.a->envelope, e.relative);
  }
};

// One fixture of an effect's range, as its mapping places it.
struct FixturePoint {
  std::size_t f;    // global fixture index
  float offset;     // phase offset
  float sign;       // direction sign of pan
  float nx, ny;     // normalised position
  float unwrapped;  // effect phase + offset
  float phi;        // fixture phase, fract(unwrapped)
};

// Fixtures per block of the noise kinds.
constexpr std::size_t kBlock = 64;

// Arguments and results of up to four noise samples for each fixture of a
// block, sample k of fixture i at k * kBlock + i.
struct NoiseBlock {
  float x[4 * kBlock], y[4 * kBlock], out[4 * kBlock];
  // A weight per fixture and the colour it mixes to, for the colour kinds.
  float w[kBlock], rgb[3][kBlock];
  // A temperature per fixture, for fire.
  float kelvin[kBlock];

  // Samples 0 .. samples - 1 of the first c fixtures.
  void run(const FxSoaTables& t, std::size_t samples, std::size_t c) {
    for (std::size_t k = 0; k < samples; ++k) {
      fx_soa_simplex2_n(t, x + k * kBlock, y + k * kBlock, out + k * kBlock, c);
    }
  }
};

// Per-fixture random state of the sparkle and flash draws.
std::uint64_t fixture_hash(const FixturePoint& p) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.f)) * kSplitMixGamma;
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
  switch (shape) {
    case 0: wave_shape_n<0>(t, phase, duty, seed, out, n); break;
    case 1: wave_shape_n<1>(t, phase, duty, seed, out, n); break;
    case 2: wave_shape_n<2>(t, phase, duty, seed, out, n); break;
    case 3: wave_shape_n<3>(t, phase, duty, seed, out, n); break;
    case 4: wave_shape_n<4>(t, phase, duty, seed, out, n); break;
    case 5: wave_shape_n<5>(t, phase, duty, seed, out, n); break;
    case 6: wave_shape_n<6>(t, phase, duty, seed, out, n); break;
    case 7: wave_shape_n<7>(t, phase, duty, seed, out, n); break;
    case 8: wave_shape_n<8>(t, phase, duty, seed, out, n); break;
    default: wave_shape_n<9>(t, phase, duty, seed, out, n); break;
  }
}

// Wave: the target follows the wave shape, seeded per fixture; the wave of a
// block sampled first.
void prepare_wave(const EffectEval& e, const FixturePoint* pts, std::size_t c, NoiseBlock& nb) {
  const FxSoaEffect& r = *e.rec;
  for (std::size_t i = 0; i < c; ++i) nb.x[i] = pts[i].phi;
  wave_n(
      *e.t, e.shape, nb.x, r.duty,
      [&](std::size_t i) { return r.seed ^ static_cast<std::uint64_t>(pts[i].f); }, nb.w, c);
}

void kind_wave(const EffectEval& e, const FixturePoint&, const FixtureSink& out,
               const NoiseBlock& nb, std::size_t i) {
  out.put(e, e.rec->target, e.map(nb.w[i]));
}

// Pulse: one squeezed wave cycle within the duty, then the low end. The
// squeezed wave is sampled for every fixture of a block and used within the
// duty only.
void prepare_pulse(const EffectEval& e, const FixturePoint* pts, std::size_t c, NoiseBlock& nb) {
  const FxSoaEffect& r = *e.rec;
  const float d = e.a->k.duty_gate;
  for (std::size_t i = 0; i < c; ++i) nb.x[i] = pts[i].phi / d;
  wave_n(
      *e.t, e.shape, nb.x, 0.5f, [&](std::size_t) { return r.seed; }, nb.w, c);
}

void kind_pulse(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out,
                const NoiseBlock& nb, std::size_t i) {
  out.put(e, e.rec->target, pt.phi < e.a->k.duty_gate ? e.map(nb.w[i]) : e.map(0.0f));
}

// Colour wave: red, green and blue between the two colours.
void kind_colour_wave(const EffectEval& e, const FixturePoint&, const FixtureSink& out,
                      const NoiseBlock& nb, std::size_t i) {
  const FxSoaEffect& r = *e.rec;
  const FxSoaTables& t = *e.t;
  const float w = nb.w[i];
  FxSoaRgb c;
  if (r.color_mode == 2) {
    const FxSoaRgb ca{r.color_a[0], r.color_a[1], r.color_a[2]};
    const FxSoaRgb cb{r.color_b[0], r.color_b[1], r.color_b[2]};
    c = FxSoaRgb{ca.r + (cb.r - ca.r) * w, ca.g + (cb.g - ca.g) * w, ca.b + (cb.b - ca.b) * w};
  } else if (r.color_mode == 1) {
    const float* la = e.a->k.lin_a;
    const float* lb = e.a->k.lin_b;
    auto lin = [&](std::size_t ch) {
      return lut_clamped(t.gamma_encode, la[ch] + (lb[ch] - la[ch]) * w);
    };
    c = FxSoaRgb{lin(0), lin(1), lin(2)};
  } else {
    c = FxSoaRgb{nb.rgb[0][i], nb.rgb[1][i], nb.rgb[2][i]};
  }
  const float ch[3] = {c.r, c.g, c.b};
  for (std::size_t k = kRed; k <= kBlue && k < out.v; ++k) {
    const float ck = ch[k - kRed];
    out.put(e, k, e.relative ? (ck - 0.5f) * 2.0f * e.z : out.base[k] + (ck - out.base[k]) * e.zc);
  }
}

// Fire: noise flicker on intensity; with colour, the flame colour and temperature.
// The noise of the fire kind for c fixtures: four samples per fixture, the
// sample k of fixture i at nz[k * kBlock + i].
void noise_fire(const EffectEval& e, const FixturePoint* pts, std::size_t c, NoiseBlock& nb) {
  const float tt = e.a->beat * 1.45f;
  for (std::size_t i = 0; i < c; ++i) {
    const float a = pts[i].offset * 3.1f + pts[i].nx;
    const float ee = a * 2.3f + 0.17f;
    nb.x[i] = ee;
    nb.y[i] = tt;
    nb.x[kBlock + i] = 2.05f * ee;
    nb.y[kBlock + i] = 2.05f * tt;
    nb.x[2 * kBlock + i] = 4.2025f * ee;
    nb.y[2 * kBlock + i] = 4.2025f * tt;
    nb.x[3 * kBlock + i] = a * 6.7f + 13.1f;
    nb.y[3 * kBlock + i] = e.a->beat * 4.2f + 5.7f;
  }
  nb.run(*e.t, 4, c);
  const float* nz = nb.out;
  fx_soa_fire_n(nz, nz + kBlock, nz + 2 * kBlock, nz + 3 * kBlock, e.a->k.mired_a, e.a->k.mired_b,
                nb.w, nb.kelvin, c);
  if ((e.rec->flags & VNT_FX_SOA_WITH_COLOUR) != 0) {
    for (std::size_t i = 0; i < c; ++i) {
      const FxSoaRgb rgb = soa_kelvin_rgb(*e.t, nb.kelvin[i]);
      nb.rgb[0][i] = rgb.r;
      nb.rgb[1][i] = rgb.g;
      nb.rgb[2][i] = rgb.b;
    }
  }
}

void kind_fire(const EffectEval& e, const FixturePoint&, const FixtureSink& out,
               const NoiseBlock& nb, std::size_t i) {
  const FxSoaEffect& r = *e.rec;
  const float w = nb.w[i];
  const float L = nb.kelvin[i];
  out.put(e, kIntensity, e.map(w));
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) != 0 && out.v > kRed) {
    const float ch[3] = {nb.rgb[0][i], nb.rgb[1][i], nb.rgb[2][i]};
    for (std::size_t k = kRed; k <= kBlue && k < out.v; ++k) {
      out.put(e, k, e.relative ? (ch[k - kRed] - 0.5f) * e.z : ch[k - kRed] * e.zc);
    }
    if (out.v > kTemperature) {
      if (e.relative) {
        const float ma = e.a->k.mired_a;
        const float cur = clampf(out.work[kTemperature], 1500.0f, 10000.0f);
        const float m2 = sane_mired(mired(sane_kelvin(cur)) + (mired(sane_kelvin(L)) - ma) * e.z);
        out.put(e, kTemperature, 1e6f / m2 - cur);
      } else {
        out.put(e, kTemperature, L);
      }
    }
  }
}

// Ridged noise on the target; with colour, the OKLab mix of the two colours.
// The ridged noise for c fixtures in two stages (the second warps the first):
// r1 and r2 of fixture i at nz[i] and nz[kBlock + i].
void noise_ridged(const EffectEval& e, const FixturePoint* pts, std::size_t c, NoiseBlock& nb) {
  const float beat = e.a->beat;
  for (std::size_t i = 0; i < c; ++i) {
    const float a = pts[i].offset + pts[i].nx;
    const float y = pts[i].ny;
    nb.x[i] = 0.35f * beat + 1.7f * a;
    nb.y[i] = -0.25f * beat + 1.7f * y;
    nb.x[kBlock + i] = -0.28f * beat + 1.7f * a + 17.3f;
    nb.y[kBlock + i] = 0.31f * beat + 1.7f * y + 9.1f;
  }
  nb.run(*e.t, 2, c);
  for (std::size_t i = 0; i < c; ++i) {
    const float a = pts[i].offset + pts[i].nx;
    const float y = pts[i].ny;
    const float p = nb.out[i], q = nb.out[kBlock + i];
    nb.x[i] = 0.4f * beat + 0.75f * p + 2.8f * a;
    nb.y[i] = 0.75f * q + 2.8f * y;
    nb.x[kBlock + i] = 4.2f * a - 0.55f * q;
    nb.y[kBlock + i] = -0.52f * beat + 0.55f * p + 4.2f * y;
  }
  nb.run(*e.t, 2, c);
  for (std::size_t i = 0; i < c; ++i) {
    const float u1 = 1.0f - std::fabs(nb.out[i]), u2 = 1.0f - std::fabs(nb.out[kBlock + i]);
    nb.w[i] = std::min(0.62f * u1 * u1 + 0.38f * u2 * u2, 1.0f);
  }
  if ((e.rec->flags & VNT_FX_SOA_WITH_COLOUR) != 0) {
    fx_soa_oklab_mix_n(*e.t, e.a->k.lab_a, e.a->k.lab_b, nb.w, nb.rgb[0], nb.rgb[1], nb.rgb[2], c);
  }
}

void kind_ridged_noise(const EffectEval& e, const FixturePoint&, const FixtureSink& out,
                       const NoiseBlock& nb, std::size_t i) {
  const FxSoaEffect& r = *e.rec;
  const float w = nb.w[i];
  out.put(e, r.target, e.map(w));
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) != 0 && out.v > kBlue) {
    const float ch[3] = {nb.rgb[0][i], nb.rgb[1][i], nb.rgb[2][i]};
    for (std::size_t k = kRed; k <= kBlue; ++k) {
      out.put(e, k, e.relative ? (ch[k - kRed] - 0.5f) * e.z : ch[k - kRed]);
    }
  }
}

// Clouds: soft drifting noise on the target; with colour, a temperature.
// The noise of the clouds kind for c fixtures: three octaves per fixture.
void noise_clouds(const EffectEval& e, const FixturePoint* pts, std::size_t c, NoiseBlock& nb) {
  for (std::size_t i = 0; i < c; ++i) {
    const float a = 0.18f * e.a->beat + 1.4f * (pts[i].offset + pts[i].nx);
    const float y = 0.07f * e.a->beat + 1.4f * pts[i].ny;
    nb.x[i] = a;
    nb.y[i] = y;
    nb.x[kBlock + i] = 2.0f * a;
    nb.y[kBlock + i] = 2.0f * y;
    nb.x[2 * kBlock + i] = 4.0f * a;
    nb.y[2 * kBlock + i] = 4.0f * y;
  }
  nb.run(*e.t, 3, c);
}

void kind_clouds(const EffectEval& e, const FixturePoint&, const FixtureSink& out,
                 const NoiseBlock& nb, std::size_t i) {
  const float* nz = nb.out + i;
  const FxSoaEffect& r = *e.rec;
  float g = (nz[0] + 0.5f * nz[kBlock] + 0.25f * nz[2 * kBlock]) / 1.75f * 0.5f + 0.5f;
  g = clampf(g, 0.0f, 1.0f);
  g = clampf((g - 0.22f) / 0.65f, 0.0f, 1.0f);
  const float w = g * g * (3.0f - 2.0f * g);
  out.put(e, r.target, e.map(w));
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) != 0 && out.v > kTemperature) {
    const float ma = e.a->k.mired_a;
    const float m = sane_mired(ma + (e.a->k.mired_b - ma) * clampf(w, 0.0f, 1.0f));
    const float L = 1e6f / m;
    out.put(e, kTemperature, e.relative ? (L - 5600.0f) * e.z : L);
  }
}

// Figure: pan and tilt along one of the figures of FxSoaFigure.
void kind_figure(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  const FxSoaTables& t = *e.t;
  const float* cosine = t.wave[kWaveCosine];
  const float pos = static_cast<float>(kLutSteps) * pt.phi;
  std::size_t i = pos > 0.0f ? static_cast<std::size_t>(pos) : 0;
  if (i > kLutSteps - 1) i = kLutSteps - 1;
  const float g = pos - static_cast<float>(i);
  const std::size_t j = (i + 1536) % kLutSteps;
  const float c = 2.0f * (cosine[i] + (cosine[i + 1] - cosine[i]) * g) - 1.0f;
  const float s = 2.0f * (cosine[j] + (cosine[j + 1] - cosine[j]) * g) - 1.0f;
  float u = c, v = s;
  switch (r.figure) {
    case VNT_FX_SOA_FIGURE_EIGHT: {
      const float p2 = static_cast<float>(kLutSteps) * fract(2.0f * pt.phi);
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
  if (out.v > kPan) out.put(e, kPan, u * r.pan_amplitude * e.z * pt.sign);
  if (out.v > kTilt) out.put(e, kTilt, v * r.tilt_amplitude * e.z);
}

// Sparkle: a random rise and fall once per cycle for a share of the fixtures.
// The sparkle weight of fixture pt.
float sparkle_weight(const EffectEval& e, const FixturePoint& pt) {
  const FxSoaEffect& r = *e.rec;
  const float A = e.a->k.attack;
  const float S = e.a->k.sustain;
  float w = 0.0f;
  // An attack that is not a number fails the sustain test: no sparkle.
  if (S >= 0.01f) {
    const float p = e.a->k.share;
    const std::uint32_t c = pt.unwrapped >= 1.0f ? e.c32 + 1u : e.c32;
    const std::uint64_t h = fixture_hash(pt) ^ r.seed ^ (static_cast<std::uint64_t>(c) * kCycleMix);
    if (p >= unit_draw(h)) {
      const float D = e.a->k.decay;
      const float start = std::max(1.0f - A - D, 0.0f) * unit_draw(h ^ 0xA5A55A5AULL);
      const float q = pt.phi - start;
      if (q >= 0.0f && q < A) {
        w = q / A;
      } else if (q >= A && q < A + D) {
        w = 1.0f - (q - A) / D;
      }
    }
  }
  return w;
}

// Sparkle: the weights of a block drawn first.
void prepare_sparkle(const EffectEval& e, const FixturePoint* pts, std::size_t c, NoiseBlock& nb) {
  for (std::size_t i = 0; i < c; ++i) nb.w[i] = sparkle_weight(e, pts[i]);
}

void kind_sparkle(const EffectEval& e, const FixturePoint&, const FixtureSink& out,
                  const NoiseBlock& nb, std::size_t i) {
  out.put(e, e.rec->target, e.map(nb.w[i]));
}

// Flash: a decaying flash per cycle for a share of the fixtures, the weights
// of a block drawn first.
void prepare_flash(const EffectEval& e, const FixturePoint* pts, std::size_t c, NoiseBlock& nb) {
  const FxSoaTables& t = *e.t;
  const float p = e.a->k.share;
  const std::uint64_t hc = e.rec->seed ^ (static_cast<std::uint64_t>(e.c32) * kCycleMix);
  for (std::size_t i = 0; i < c; ++i) {
    const std::uint64_t h = fixture_hash(pts[i]) ^ hc;
    nb.w[i] = p >= unit_draw(h) ? lut_at(t.wave[kWaveFlashDecay], pts[i].phi) : 0.0f;
  }
}

void kind_flash(const EffectEval& e, const FixturePoint&, const FixtureSink& out,
                const NoiseBlock& nb, std::size_t i) {
  const FxSoaEffect& r = *e.rec;
  const float w = nb.w[i];
  out.put(e, r.target, e.map(w));
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) != 0 && out.v > kTemperature) {
    const float m = sane_mired(153.84616f - 53.84616f * clampf(w, 0.0f, 1.0f));
    out.put(e, kTemperature, 1e6f / m, w * e.a->envelope, false);
  }
}

// Gate: the high end within the duty, else the low end.
void kind_gate(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  out.put(e, r.target, e.map(pt.phi < e.a->k.duty_gate ? 1.0f : 0.0f));
}

// Temperature wave on the colour temperature; optionally its colour too.
// The wave of a block sampled first.
void prepare_temperature_wave(const EffectEval& e, const FixturePoint* pts, std::size_t c,
                              NoiseBlock& nb) {
  const FxSoaEffect& r = *e.rec;
  for (std::size_t i = 0; i < c; ++i) nb.x[i] = pts[i].phi;
  wave_n(
      *e.t, e.shape, nb.x, r.duty, [&](std::size_t) { return r.seed; }, nb.w, c);
}

void kind_temperature_wave(const EffectEval& e, const FixturePoint&, const FixtureSink& out,
                           const NoiseBlock& nb, std::size_t i) {
  const FxSoaEffect& r = *e.rec;
  const FxSoaTables& t = *e.t;
  if (out.v <= kTemperature) return;
  const float w = nb.w[i];
  const float mka = e.a->k.mired_a, mkb = e.a->k.mired_b;
  if (e.relative) {
    const float cur = clampf(out.work[kTemperature], 1500.0f, 10000.0f);
    const float m = sane_mired(mired(sane_kelvin(cur)) + (w - 0.5f) * (mka - mkb) * e.z);
    out.put(e, kTemperature, 1e6f / m - cur);
  } else {
    const float b = clampf(out.base[kTemperature], 1500.0f, 10000.0f);
    const float mw = sane_mired(mka + (mkb - mka) * clampf(w, 0.0f, 1.0f));
    const float mb = mired(sane_kelvin(b));
    const float m = sane_mired(mb + (mired(sane_kelvin(1e6f / mw)) - mb) * e.zu);
    out.put(e, kTemperature, 1e6f / m);
  }
  if ((r.flags & VNT_FX_SOA_WITH_TEMPERATURE_COLOUR) != 0) {
    const FxSoaRgb c = soa_kelvin_rgb(t, out.work[kTemperature]);
    out.put(e, kRed, c.r, e.a->envelope, false);
    out.put(e, kGreen, c.g, e.a->envelope, false);
    out.put(e, kBlue, c.b, e.a->envelope, false);
  }
}

// The columns one effect works on for a range of fixtures.
struct RangeColumns {
  float* work;
  const float* base;
  const std::uint8_t* stomp;
};

// Evaluates one effect with kind function Kind for the member fixtures
// [lo, hi) of its mapping; each kind gets its own loop.
template <void (*Kind)(const EffectEval&, const FixturePoint&, const FixtureSink&)>
void run_kind(const EffectEval& e, const FxSoaSlotMapping& m, std::size_t lo, std::size_t hi,
              const RangeColumns& cols, FixtureSink sink) {
  const std::size_t V = sink.v;
  for (std::size_t f = lo; f < hi; ++f) {
    if (m.member[f] == 0) continue;
    sink.work = cols.work + f * V;
    sink.base = cols.base + f * V;
    sink.stomp = cols.stomp[f];
    const float unwrapped = e.a->phase + m.offset[f];
    const FixturePoint pt{f, m.offset[f], m.sign[f], m.nx[f], m.ny[f], unwrapped, fract(unwrapped)};
    Kind(e, pt, sink);
  }
}

// The weights of the colour wave for c fixtures and, for the Oklab mode,
// their colours.
void prepare_colour_wave(const EffectEval& e, const FixturePoint* pts, std::size_t c,
                         NoiseBlock& nb) {
  const FxSoaEffect& r = *e.rec;
  for (std::size_t i = 0; i < c; ++i) nb.x[i] = pts[i].phi;
  wave_n(
      *e.t, e.shape, nb.x, r.duty, [&](std::size_t) { return r.seed; }, nb.w, c);
  if (r.color_mode != 1 && r.color_mode != 2) {
    fx_soa_oklab_mix_n(*e.t, e.a->k.lab_a, e.a->k.lab_b, nb.w, nb.rgb[0], nb.rgb[1], nb.rgb[2], c);
  }
}

// Evaluates a noise kind: the member fixtures are taken a block at a time,
// the block's noise sampled in batches by Noise, then each fixture finished
// by Kind in order.
template <void (*Noise)(const EffectEval&, const FixturePoint*, std::size_t, NoiseBlock&),
          void (*Kind)(const EffectEval&, const FixturePoint&, const FixtureSink&,
                       const NoiseBlock&, std::size_t)>
void run_noise_kind(const EffectEval& e, const FxSoaSlotMapping& m, std::size_t lo, std::size_t hi,
                    const RangeColumns& cols, FixtureSink sink) {
  const std::size_t V = sink.v;
  FixturePoint pts[kBlock];
  NoiseBlock nb;
  std::size_t f = lo;
  while (f < hi) {
    std::size_t c = 0;
    for (; f < hi && c < kBlock; ++f) {
      if (m.member[f] == 0) continue;
      const float unwrapped = e.a->phase + m.offset[f];
      pts[c++] =
          FixturePoint{f, m.offset[f], m.sign[f], m.nx[f], m.ny[f], unwrapped, fract(unwrapped)};
    }
    if (c == 0) break;
    Noise(e, pts, c, nb);
    for (std::size_t i = 0; i < c; ++i) {
      const std::size_t g = pts[i].f;
      sink.work = cols.work + g * V;
      sink.base = cols.base + g * V;
      sink.stomp = cols.stomp[g];
      Kind(e, pts[i], sink, nb, i);
    }
  }
}

using KindRun = void (*)(const EffectEval&, const FxSoaSlotMapping&, std::size_t, std::size_t,
                         const RangeColumns&, FixtureSink);

// The evaluation of every effect kind, indexed by FxSoaKind.
constexpr KindRun kKindRuns[] = {
    run_noise_kind<prepare_wave, kind_wave>,                // VNT_FX_SOA_KIND_WAVE
    run_noise_kind<prepare_pulse, kind_pulse>,              // VNT_FX_SOA_KIND_PULSE
    run_noise_kind<prepare_colour_wave, kind_colour_wave>,  // VNT_FX_SOA_KIND_COLOUR_WAVE
    run_noise_kind<noise_fire, kind_fire>,                  // VNT_FX_SOA_KIND_FIRE
    run_noise_kind<noise_ridged, kind_ridged_noise>,        // VNT_FX_SOA_KIND_RIDGED_NOISE
    run_noise_kind<noise_clouds, kind_clouds>,              // VNT_FX_SOA_KIND_CLOUDS
    run_kind<kind_figure>,                                  // VNT_FX_SOA_KIND_FIGURE
    run_noise_kind<prepare_sparkle, kind_sparkle>,          // VNT_FX_SOA_KIND_SPARKLE
    run_noise_kind<prepare_flash, kind_flash>,              // VNT_FX_SOA_KIND_FLASH
    run_kind<kind_gate>,                                    // VNT_FX_SOA_KIND_GATE
    run_noise_kind<prepare_temperature_wave,
                   kind_temperature_wave>,  // VNT_FX_SOA_KIND_TEMPERATURE_WAVE
};
static_assert(std::size(kKindRuns) == VNT_FX_SOA_KIND_TEMPERATURE_WAVE + 1,
              "one evaluation per effect kind");

}  // namespace

void FxSoaEngine::fx_soa_kernel(const TickContext& ctx, std::size_t f0, std::size_t count,
                                float* out) {
  const std::size_t V = v_;
  const std::size_t f1 = f0 + count;
  std::copy(base_.begin() + static_cast<std::ptrdiff_t>(f0 * V),
            base_.begin() + static_cast<std::ptrdiff_t>(f1 * V),
            work_.begin() + static_cast<std::ptrdiff_t>(f0 * V));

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
    const FixtureSink sink{nullptr, nullptr, family_.data(), min_.data(), max_.data(), V, 0};
    kKindRuns[kind](e, m, lo, hi, RangeColumns{work_.data(), base_.data(), stomp_.data()}, sink);
  }

  const float alpha = ctx.alpha;
  const float tmin = ctx.min_flash;
  for (std::size_t f = f0; f < f1; ++f) {
    float* w = work_.data() + f * V;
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
  for (std::size_t f = f0; f < f1; ++f) {
    float* w = work_.data() + f * V;
    float* st = state_.data() + f * V;
    std::uint8_t* had = has_output_.data() + f * V;
    float* o = out + f * V;
    if (alpha < 1.0f) {
      for (std::size_t k = 0; k < V; ++k) {
        float v = w[k];
        if (!(v >= lo[k])) v = lo[k];
        if (v > hi[k]) v = hi[k];
        if (snap_[k] == 0 && had[k] != 0) v = st[k] + (v - st[k]) * alpha;
        st[k] = v;
        had[k] = 1;
        w[k] = v;
        o[k] = v;
      }
    } else {
      fx_soa_output_n(w, lo, hi, st, had, o, V);
    }
  }
}

Result<void> FxSoaEngine::tick(double dt, std::span<float> out, FxSoaTickPath path) {
  const std::size_t total = n_ * v_;
  if (out.size() < total) return VntCoreError::Length;
  VNT_CHECK(base_.size() == total && work_.size() == total && state_.size() == total &&
                has_output_.size() == total && stomp_.size() == n_ && flash_timer_.size() == n_ &&
                flash_prev_.size() == n_ && flash_latch_.size() == n_ && min_.size() == v_,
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
