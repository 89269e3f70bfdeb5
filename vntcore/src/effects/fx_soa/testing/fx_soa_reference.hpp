// The scalar evaluation of the effect kinds as the engine first had it, one
// fixture and one effect at a time, kept as the reference the engine's block
// and vector evaluation is compared against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

#include "fx_soa/fx_soa.hpp"

namespace vntcore::fx_soa::reference {

namespace detail {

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

float ref_apply(float v, std::uint8_t family, float lo, float hi, std::uint8_t stomp,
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
  float noise(float x, float y) const { return soa_simplex2(*t, x, y); }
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
    work[k] = ref_apply(work[k], family[k], lo[k], hi[k], stomp, e.override_effect, relative,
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

// Per-fixture random state of the sparkle and flash draws.
std::uint64_t fixture_hash(const FixturePoint& p) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.f)) * kSplitMixGamma;
}

// Wave: the target follows the wave shape, seeded per fixture.
void kind_wave(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  out.put(e, r.target, e.map(e.wave(pt.phi, r.duty, r.seed ^ static_cast<std::uint64_t>(pt.f))));
}

// Pulse: one squeezed wave cycle within the duty, then the low end.
void kind_pulse(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  const float d = clampf(r.duty, 0.02f, 0.98f);
  out.put(e, r.target, pt.phi < d ? e.map(e.wave(pt.phi / d, 0.5f, r.seed)) : e.map(0.0f));
}

// Colour wave: red, green and blue between the two colours.
void kind_colour_wave(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  const FxSoaTables& t = *e.t;
  const float w = e.wave(pt.phi, r.duty, r.seed);
  FxSoaRgb c;
  const FxSoaRgb ca{r.color_a[0], r.color_a[1], r.color_a[2]};
  const FxSoaRgb cb{r.color_b[0], r.color_b[1], r.color_b[2]};
  if (r.color_mode == 2) {
    c = FxSoaRgb{ca.r + (cb.r - ca.r) * w, ca.g + (cb.g - ca.g) * w, ca.b + (cb.b - ca.b) * w};
  } else if (r.color_mode == 1) {
    auto lin = [&](float a, float b) {
      const float la = lut_clamped(t.gamma_decode, a);
      const float lb = lut_clamped(t.gamma_decode, b);
      return lut_clamped(t.gamma_encode, la + (lb - la) * w);
    };
    c = FxSoaRgb{lin(ca.r, cb.r), lin(ca.g, cb.g), lin(ca.b, cb.b)};
  } else {
    c = soa_oklab_mix(t, ca, cb, w);
  }
  const float ch[3] = {c.r, c.g, c.b};
  for (std::size_t k = kRed; k <= kBlue && k < out.v; ++k) {
    const float ck = ch[k - kRed];
    out.put(e, k, e.relative ? (ck - 0.5f) * 2.0f * e.z : out.base[k] + (ck - out.base[k]) * e.zc);
  }
}

// Fire: noise flicker on intensity; with colour, the flame colour and temperature.
void kind_fire(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  const FxSoaTables& t = *e.t;
  const float a = pt.offset * 3.1f + pt.nx;
  const float ee = a * 2.3f + 0.17f;
  const float tt = e.a->beat * 1.45f;
  float h = (e.noise(ee, tt) + 0.48f * e.noise(2.05f * ee, 2.05f * tt) +
             0.48f * 0.48f * e.noise(4.2025f * ee, 4.2025f * tt)) /
                1.7104f * 0.5f +
            0.5f;
  h = clampf(h, 0.0f, 1.0f) * 0.82f + 0.18f;
  const float q = e.noise(a * 6.7f + 13.1f, e.a->beat * 4.2f + 5.7f);
  const float w = std::min(h + std::max(q - 0.55f, 0.0f) * 1.1f * 0.35f, 1.0f);
  const float ma = mired(sane_kelvin(r.kelvin_a));
  const float m = sane_mired(ma + (mired(sane_kelvin(r.kelvin_b)) - ma) * w);
  const float L = 1e6f / m;
  out.put(e, kIntensity, e.map(w));
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) != 0 && out.v > kRed) {
    const FxSoaRgb c = soa_kelvin_rgb(t, L);
    const float ch[3] = {c.r, c.g, c.b};
    for (std::size_t k = kRed; k <= kBlue && k < out.v; ++k) {
      out.put(e, k, e.relative ? (ch[k - kRed] - 0.5f) * e.z : ch[k - kRed] * e.zc);
    }
    if (out.v > kTemperature) {
      if (e.relative) {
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
void kind_ridged_noise(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  const FxSoaTables& t = *e.t;
  const float a = pt.offset + pt.nx;
  const float y = pt.ny;
  const float p = e.noise(0.35f * e.a->beat + 1.7f * a, -0.25f * e.a->beat + 1.7f * y);
  const float q =
      e.noise(-0.28f * e.a->beat + 1.7f * a + 17.3f, 0.31f * e.a->beat + 1.7f * y + 9.1f);
  const float r1 = e.noise(0.4f * e.a->beat + 0.75f * p + 2.8f * a, 0.75f * q + 2.8f * y);
  const float r2 = e.noise(4.2f * a - 0.55f * q, -0.52f * e.a->beat + 0.55f * p + 4.2f * y);
  const float u1 = 1.0f - std::fabs(r1), u2 = 1.0f - std::fabs(r2);
  const float w = std::min(0.62f * u1 * u1 + 0.38f * u2 * u2, 1.0f);
  out.put(e, r.target, e.map(w));
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) != 0 && out.v > kBlue) {
    const FxSoaRgb c = soa_oklab_mix(t, FxSoaRgb{r.color_a[0], r.color_a[1], r.color_a[2]},
                                     FxSoaRgb{r.color_b[0], r.color_b[1], r.color_b[2]}, w);
    const float ch[3] = {c.r, c.g, c.b};
    for (std::size_t k = kRed; k <= kBlue; ++k) {
      out.put(e, k, e.relative ? (ch[k - kRed] - 0.5f) * e.z : ch[k - kRed]);
    }
  }
}

// Clouds: soft drifting noise on the target; with colour, a temperature.
void kind_clouds(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  const float a = 0.18f * e.a->beat + 1.4f * (pt.offset + pt.nx);
  const float y = 0.07f * e.a->beat + 1.4f * pt.ny;
  float g =
      (e.noise(a, y) + 0.5f * e.noise(2.0f * a, 2.0f * y) + 0.25f * e.noise(4.0f * a, 4.0f * y)) /
          1.75f * 0.5f +
      0.5f;
  g = clampf(g, 0.0f, 1.0f);
  g = clampf((g - 0.22f) / 0.65f, 0.0f, 1.0f);
  const float w = g * g * (3.0f - 2.0f * g);
  out.put(e, r.target, e.map(w));
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) != 0 && out.v > kTemperature) {
    const float ma = mired(sane_kelvin(r.kelvin_a));
    const float m = sane_mired(ma + (mired(sane_kelvin(r.kelvin_b)) - ma) * clampf(w, 0.0f, 1.0f));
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
void kind_sparkle(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  const float A = clampf(r.attack, 0.01f, 0.5f);
  const float S = 0.99f - A;
  float w = 0.0f;
  // An attack that is not a number fails the sustain test: no sparkle.
  if (S >= 0.01f) {
    const float p = std::min(std::max(r.duty, 0.05f), 1.0f);
    const std::uint32_t c = pt.unwrapped >= 1.0f ? e.c32 + 1u : e.c32;
    const std::uint64_t h = fixture_hash(pt) ^ r.seed ^ (static_cast<std::uint64_t>(c) * kCycleMix);
    if (p >= unit_draw(h)) {
      const float D = std::min(std::max(r.decay, 0.01f), S);
      const float start = std::max(1.0f - A - D, 0.0f) * unit_draw(h ^ 0xA5A55A5AULL);
      const float q = pt.phi - start;
      if (q >= 0.0f && q < A) {
        w = q / A;
      } else if (q >= A && q < A + D) {
        w = 1.0f - (q - A) / D;
      }
    }
  }
  out.put(e, r.target, e.map(w));
}

// Flash: a decaying flash per cycle for a share of the fixtures.
void kind_flash(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  const FxSoaTables& t = *e.t;
  const float p = std::min(std::max(r.duty, 0.05f), 1.0f);
  const std::uint64_t h =
      fixture_hash(pt) ^ r.seed ^ (static_cast<std::uint64_t>(e.c32) * kCycleMix);
  const float w = p >= unit_draw(h) ? lut_at(t.wave[kWaveFlashDecay], pt.phi) : 0.0f;
  out.put(e, r.target, e.map(w));
  if ((r.flags & VNT_FX_SOA_WITH_COLOUR) != 0 && out.v > kTemperature) {
    const float m = sane_mired(153.84616f - 53.84616f * clampf(w, 0.0f, 1.0f));
    out.put(e, kTemperature, 1e6f / m, w * e.a->envelope, false);
  }
}

// Gate: the high end within the duty, else the low end.
void kind_gate(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  const float d = clampf(r.duty, 0.02f, 0.98f);
  out.put(e, r.target, e.map(pt.phi < d ? 1.0f : 0.0f));
}

// Temperature wave on the colour temperature; optionally its colour too.
void kind_temperature_wave(const EffectEval& e, const FixturePoint& pt, const FixtureSink& out) {
  const FxSoaEffect& r = *e.rec;
  const FxSoaTables& t = *e.t;
  if (out.v <= kTemperature) return;
  const float w = e.wave(pt.phi, r.duty, r.seed);
  const float ka = sane_kelvin(r.kelvin_a), kb = sane_kelvin(r.kelvin_b);
  if (e.relative) {
    const float cur = clampf(out.work[kTemperature], 1500.0f, 10000.0f);
    const float m =
        sane_mired(mired(sane_kelvin(cur)) + (w - 0.5f) * (mired(ka) - mired(kb)) * e.z);
    out.put(e, kTemperature, 1e6f / m - cur);
  } else {
    const float b = clampf(out.base[kTemperature], 1500.0f, 10000.0f);
    const float mw = sane_mired(mired(ka) + (mired(kb) - mired(ka)) * clampf(w, 0.0f, 1.0f));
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

using KindRun = void (*)(const EffectEval&, const FxSoaSlotMapping&, std::size_t, std::size_t,
                         const RangeColumns&, FixtureSink);

// The evaluation of every effect kind, indexed by FxSoaKind.
constexpr KindRun kKindRuns[] = {
    run_kind<kind_wave>,              // VNT_FX_SOA_KIND_WAVE
    run_kind<kind_pulse>,             // VNT_FX_SOA_KIND_PULSE
    run_kind<kind_colour_wave>,       // VNT_FX_SOA_KIND_COLOUR_WAVE
    run_kind<kind_fire>,              // VNT_FX_SOA_KIND_FIRE
    run_kind<kind_ridged_noise>,      // VNT_FX_SOA_KIND_RIDGED_NOISE
    run_kind<kind_clouds>,            // VNT_FX_SOA_KIND_CLOUDS
    run_kind<kind_figure>,            // VNT_FX_SOA_KIND_FIGURE
    run_kind<kind_sparkle>,           // VNT_FX_SOA_KIND_SPARKLE
    run_kind<kind_flash>,             // VNT_FX_SOA_KIND_FLASH
    run_kind<kind_gate>,              // VNT_FX_SOA_KIND_GATE
    run_kind<kind_temperature_wave>,  // VNT_FX_SOA_KIND_TEMPERATURE_WAVE
};
static_assert(std::size(kKindRuns) == VNT_FX_SOA_KIND_TEMPERATURE_WAVE + 1,
              "one evaluation per effect kind");

}  // namespace detail

// The working values (n x v) of one tick of `engine` after its effects, from
// its base values, worked out from the active list of its last tick.
inline std::vector<float> evaluate(const FxSoaEngine& engine) {
  using namespace detail;
  const std::size_t V = engine.values_per_fixture();
  const std::size_t n = engine.fixture_count();
  const FxSoaTables& t = fx_soa_tables();
  const auto base = engine.base_values();
  std::vector<float> work(base.begin(), base.end());
  const std::vector<std::uint8_t> family = engine.parameter_families();
  const std::vector<float> lo = engine.parameter_min(), hi = engine.parameter_max();
  for (const FxSoaActive& a : engine.active()) {
    const FxSoaSlotMapping& m = engine.slots()[a.slot].mapping;
    const std::size_t l = m.start, h = std::min(n, m.end);
    if (l >= h) continue;
    EffectEval e;
    e.a = &a;
    e.rec = &a.record;
    e.t = &t;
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
    const FixtureSink sink{nullptr, nullptr, family.data(), lo.data(), hi.data(), V, 0};
    kKindRuns[kind](e, m, l, h, RangeColumns{work.data(), base.data(), engine.stomp_masks().data()},
                    sink);
  }
  // The output stage without smoothing or flash limit: the range clamp.
  for (std::size_t f = 0; f < n; ++f) {
    for (std::size_t k = 0; k < V; ++k) {
      float& v = work[f * V + k];
      if (!(v >= lo[k])) v = lo[k];
      if (v > hi[k]) v = hi[k];
    }
  }
  return work;
}

}  // namespace vntcore::fx_soa::reference
