/*
 * Computes, for one source at one moment, the output values of each effect family and of the
 * background/effect layering. A family function reads settings and per-source tables from the
 * generator in the frame, works out a level or colour, and upserts the result into the frame's
 * intention list. Variation over time comes from numbered buckets: elapsed time times a rate is
 * floored, and the bucket number keys a seeded draw, so sources using the same key text change
 * together. Layering reworks an intensity already in that list, so it has to run after whatever
 * wrote it.
 */
#include "fx_generator/fx_families.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "fx_generator/fx_evaluate.hpp"
#include "fx_generator/fx_fields.hpp"
#include "fx_generator/fx_gradient.hpp"
#include "fx_math/numeric.hpp"
#include "fx_math/random.hpp"

namespace vntcore::fx_generator {

using fx_math::fx_clamp;
using fx_math::fx_saturating_i64;
using fx_math::fx_wrap;

namespace {

// Converts a floored time position to a bucket number. Positions too large for 64 bits saturate,
// which is why the two neighbour helpers below guard the ends of the range.
std::int64_t floor_i64(double v) { return fx_saturating_i64(std::floor(v)); }

// Previous bucket, staying put at the minimum because signed overflow would be undefined
// behaviour.
std::int64_t minus_one(std::int64_t n) {
  return n == std::numeric_limits<std::int64_t>::min() ? n : n - 1;
}
std::int64_t plus_one(std::int64_t n) {
  return n == std::numeric_limits<std::int64_t>::max() ? n : n + 1;
}

// The draw for one bucket. Callers rely on equal arguments giving equal results: a fade ends on
// the value of bucket n+1, and the next step must start from that same value.
double rnd(const FxGenerator& g, std::string_view text, std::string_view parameter,
           std::int64_t bucket) {
  return fx_math::fx_random_unit(g.seed, text, parameter, bucket);
}

double num(const FxGenerator& g, FxFrameValueKey key, double fallback) {
  return fx_value_number_or(g, key, fallback);
}

std::string_view choice_or(const FxGenerator& g, FxFrameValueKey key, std::string_view fallback) {
  const auto c = fx_value_choice(g, key);
  return c ? *c : fallback;
}

const ColorRgb* color_value(const FxGenerator& g, FxFrameValueKey key) {
  const FxParamValue* v = fx_value(g, key);
  return v != nullptr ? v->get<ColorRgb>() : nullptr;
}



// Takes a position in the generator's standard parameter table, not a parameter id. Callers test
// for nullptr, which means the fixture has no such parameter.
const FxParameterSpec* record(const FxSourceFrame& f, std::size_t standard) {
  return fx_fixture_parameter(f.fixture, f.g.standard_parameters[standard]);
}

// Colour is only attempted when red, green and blue are all present, so a fixture with two of them
// counts as having no RGB.
bool has_rgb(const FxSourceFrame& f) {
  return record(f, kFxStdRed) != nullptr && record(f, kFxStdGreen) != nullptr &&
         record(f, kFxStdBlue) != nullptr;
}

// Either sign is enough: a range of 2000 to 6500 passes through its upper bound even when the unit
// flag is not set.
bool is_kelvin(const FxParameterSpec& r) { return r.unit_has_k || r.upper > 1000.0; }

// Writes an absolute value in the parameter's own units; the false is the relative flag that
// fx_layers_apply checks when it looks for intensity.
void put(FxSourceFrame& f, std::size_t standard, double value) {
  fx_intention_upsert(f.list, {f.g.standard_parameters[standard], false, value});
}

// A value stored under another type, such as a double, also yields 1, because only the 64-bit
// integer alternative is read.
std::int64_t integer_or_one(const FxGenerator& g, FxFrameValueKey key) {
  const FxParamValue* v = fx_value(g, key);
  const std::int64_t* i = v != nullptr ? v->get<std::int64_t>() : nullptr;
  return i != nullptr ? *i : 1;
}

double spatial(const FxSourceFrame& f) {
  return f.g.has_gradient_positions ? 0.0 : f.g.spatial_offset[f.s];
}

// ---------------------------------------------------------------------------
// Strobe

struct StrobeFrame {
  // Inputs for driving a real strobe channel: elapsed is in seconds, frequency and limit are in
  // Hz, jitter is a 0 to 1 share of the frequency, and text keys the random draws for this source.
  double elapsed;
  double frequency;
  double jitter;
  double limit;
  std::string_view text;
  bool hz_native;
};

// Decides whether the channel takes Hz directly. A range of 0 to 20 does; 0 to 1 does not, as its
// upper end is not above 1.01, and neither does a raw byte or an unclassified 0 to 255 range.
bool strobe_hz_native(const FxParameterSpec& r) {
  switch (r.encoding) {
    case FxParameterEncoding::Physical: return true;
    case FxParameterEncoding::RawByte: return false;
    case FxParameterEncoding::Other:
      if (r.lower == 0.0 && r.upper == 255.0) return false;
      [[fallthrough]];
    case FxParameterEncoding::Normalized: return r.upper > 1.01 && r.upper > r.lower;
  }
  // Reached only when the encoding holds a value outside the listed enumerators.
  return false;
}

// Picks a jittered rate for the current bucket, caps it, then translates it to the channel's
// units, either as Hz or through the raw-value-to-frequency points. A dropped flash writes 0
// rather than leaving the channel alone.
void strobe_channel_value(FxSourceFrame& f, const StrobeFrame& st, const FxParameterSpec& r) {
  const FxGenerator& g = f.g;
  // The 0.5 Hz floor keeps the jitter buckets advancing even when the strobe itself is slower than
  // that or stopped.
  const std::int64_t k = floor_i64(std::fmax(st.frequency, 0.5) * st.elapsed);
  const double u = fx_clamp(rnd(g, st.text, "strobe-rate", k), 0.0, 1.0);
  // Spreads the rate evenly around the set frequency: 10 Hz with jitter 0.2 gives 8 Hz for u = 0
  // and 12 Hz for u = 1.
  const double l = (u * 2.0 * st.jitter + (1.0 - st.jitter)) * st.frequency;
  // The limit is held at 0.1 or more so that it cannot fall below the lower bound applied on the
  // next line.
  const double lim = std::max(std::isfinite(st.limit) ? st.limit : 20.0, 0.1);
  const double o = std::fmin(std::fmax(l, 0.1), lim);
  const double d = rnd(g, st.text, "dropout", floor_i64(st.elapsed * o));
  double value = 0.0;
  const FxParamValue* drop = fx_value(g, "dropoutProbability");
  const double* dp = drop != nullptr ? drop->get<double>() : nullptr;
  // Without a dropout probability stored as a double, no flash is dropped.
  if (dp == nullptr || !(d < *dp)) {
    if (st.hz_native) {
      value = std::fmin(r.upper, std::fmax(o, r.lower));
      // A channel whose slowest rate is above the limit is closed rather
      // than driven faster than the limit.
      if (value > lim) value = 0.0;
    } else {
      // Each point pairs a raw channel value (first) with the frequency it produces (second). The
      // search assumes frequencies rise along the list.
      const auto& pts = r.raw_frequency_points;
      if (pts.size() == 1) {
        value = pts[0].first;
      } else if (!pts.empty()) {
        // Kept when the wanted rate is above the points searched. No limit test is needed then,
        // since the last point is slower than o, and o is already within the limit.
        value = pts.back().first;
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
          if (pts[i + 1].second >= o) {
            // With points (10, 1 Hz) and (250, 21 Hz), a wanted 11 Hz gives t = 0.5 and raw value
            // 130. A rate below the first point clamps to t = 0, and the 1e-6 avoids dividing by
            // zero when two points share a frequency.
            const double t = fx_clamp(
                (o - pts[i].second) / std::max(pts[i + 1].second - pts[i].second, 1e-6), 0.0, 1.0);
            value = pts[i].first + (pts[i + 1].first - pts[i].first) * t;
            // The rate shown is the segment's blend of frequencies.
            const double shown = pts[i].second + (pts[i + 1].second - pts[i].second) * t;
            if (shown > lim) value = 0.0;
            break;
          }
        }
      }
    }
  }
  put(f, kFxStdStrobe, value);
}

// ---------------------------------------------------------------------------
// Fire

struct FireState {
  // Settings for one source's flame, fixed while fire_sample is called at several times. rate and
  // sparks are in Hz with tempo already applied; spread is the source's place along the wind
  // direction; jumps blends from gliding (0) to stepped (1).
  double spread;
  double wind;
  double rate;
  std::string_view text;
  double coherence;
  double density;
  double gust;
  double sparks;
  double activity;
  double jumps;
};

// Brightness at time t, as a pure function of its arguments, so the caller may sample the past for
// smoothing. It sums an eased flame and a short spark, scales them by activity and boosts them
// during a gust.
double fire_sample(const FxGenerator& g, const FireState& st, double t) {
  // Wind shifts the pattern by spread times wind flame steps, because the division by rate cancels
  // against the final multiplication. Times before zero are held at zero.
  const double x = std::fmax(t + st.spread * st.wind / std::fmax(st.rate, 0.01), 0.0) * st.rate;
  const std::int64_t n = floor_i64(x);
  const double c = fx_wrap(x);
  // Mixes the source's own draw with one shared by the whole fire: coherence 0 leaves sources
  // independent, 1 makes them flicker alike.
  auto flame = [&](std::int64_t b) {
    const double v = rnd(g, st.text, "flame", b);
    const double w = rnd(g, "fire-shared", "flame", b);
    return v + (w - v) * st.coherence;
  };
  const double fn = flame(n);
  const double fn1 = flame(plus_one(n));
  const double cc = fx_clamp(c, 0.0, 1.0);
  const double e = fx_clamp(fx_program_ease(g, cc, true), 0.0, 1.0);
  const double fl = fn + e * (fn1 - fn);
  auto dense_at = [&](std::int64_t b) {
    return rnd(g, st.text, "density", b) < st.density ? 1.0 : 0.0;
  };
  // The key text is the same for each source, so a gust in a given bucket hits them together,
  // apart from the wind shift.
  auto gust_at = [&](std::int64_t b) {
    return rnd(g, "fire-gust", "gust", b) < st.gust ? 1.0 : 0.0;
  };
  const double dense = dense_at(n);
  const double gust = gust_at(n);
  const double y = t * std::fmax(st.sparks, 0.01);
  const double q = fx_wrap(y);
  const bool spark =
      st.sparks > 0.0 && rnd(g, st.text, "spark", floor_i64(y)) < st.density * st.activity;
  // A spark starts at 0.25 and dies out within the first fifth of its period: q = 0.1 gives 0.125.
  const double v = spark ? std::fmax(1.0 - 5.0 * q, 0.0) * 0.25 : 0.0;
  const double a = st.activity;
  // With activity 1, a dense flame at full height gives 0.75; a gust multiplies that by 1.5 and
  // the clamp brings it back to 1.
  const double j = fx_clamp((v + dense * 0.75 * fl) * a * (1.0 + gust * 0.5 * a), 0.0, 1.0);
  // Fully stepped output needs none of the gliding terms below. A non-finite setting is treated
  // the same way, which keeps it out of the final blend.
  if (st.jumps >= 1.0 || !std::isfinite(st.jumps)) return j;
  const double h = fx_clamp(fx_math::fx_smooth(cc), 0.0, 1.0);
  // Density and gust are on/off per bucket. Gliding them towards the next bucket's state removes
  // the step at the bucket edge.
  const double dense2 = dense + h * (dense_at(plus_one(n)) - dense);
  const double gust2 = gust + h * (gust_at(plus_one(n)) - gust);
  // Softer spark for the gliding version: a hump that rises from zero, peaks at 0.1 when q is 0.25
  // and is back to zero at q = 0.5.
  const double ss = spark && q < 0.5 ? (1.0 - std::cos(4.0 * fx_math::kPi * q)) * 0.05 : 0.0;
  const double sm = fx_clamp((ss + dense2 * 0.75 * fl) * a * (1.0 + gust2 * 0.5 * a), 0.0, 1.0);
  return sm + (j - sm) * std::fmax(st.jumps, 0.0);
}

// ---------------------------------------------------------------------------
// Colour cycle

struct Hsv {
  // Hue is in turns from 0 to 1, not degrees, which lets the blending code take the short way
  // round with plain additions of 1.
  double h, s, v;
};

// Greys have no hue, so h and s stay 0 and only the value is carried.
Hsv to_hsv(const ColorRgb& c) {
  const double mx = std::max({c.r, c.g, c.b});
  const double mn = std::min({c.r, c.g, c.b});
  const double chroma = mx - mn;
  Hsv out{0.0, 0.0, mx};
  if (chroma > 0.0) {
    double h = 0.0;
    if (c.r == mx)
      h = std::fmod((c.g - c.b) / chroma, 6.0);
    else if (c.g == mx)
      h = (c.b - c.r) / chroma + 2.0;
    else
      h = (c.r - c.g) / chroma + 4.0;
    // The red sector can give a negative hue, which wrapping repairs: magenta (1, 0, 1) yields -1,
    // then -1/6, then 5/6.
    out.h = fx_wrap(h / 6.0);
    out.s = mx != 0.0 ? chroma / mx : 0.0;
  }
  return out;
}

// Colour for cycle position x when no gradient is selected. A prepared track for the chosen model
// is used if a transition fraction is available; otherwise neighbouring palette entries are
// blended here. An empty palette writes nothing.
void color_cycle_interpolate(FxSourceFrame& f, double x) {
  const FxGenerator& g = f.g;
  if (!g.palette || g.palette->empty()) return;
  // Applies to the palette path only: 0 holds each entry until the next begins, 1 blends all the
  // way.
  const double l = g.values.empty() ? 1.0 : fx_clamp(num(g, "colorInterpolation", 1.0), 0.0, 1.0);
  std::string_view model = "Auto";
  if (const auto c = fx_value_choice(g, "colorModel")) model = *c;
  // Automatic choice prefers HSB, then RGB, then xy among what the fixture reports, and uses RGB
  // when it reports none of them.
  if (model == "Auto") {
    const std::uint8_t m = f.fixture.color_models;
    model = (m & kFxColorModelHsb)   ? "HSB"
            : (m & kFxColorModelRgb) ? "RGB"
            : (m & kFxColorModelXy)  ? "xy"
                                     : "RGB";
  }
  ColorRgb colour{};
  bool done = false;
  if (const auto frac =
          fx_color_transition_fraction(g.values, f.input.cycle_seconds, false, false)) {
    for (const FxColorTrack& t : g.color_tracks) {
      if (t.model != model) continue;
      FxGradientSampler sm;
      sm.fixed_transition = true;
      sm.transition_width = *frac;
      sm.stops = t.stops;
      sm.softness = 1.0;
      sm.wrap = kFxGradientLoop;
      sm.path = t.path;
      colour = fx_gradient_sample_color(sm, x);
      done = true;
      break;
    }
  }
  // Also reached when a transition fraction exists but no track matches the model.
  if (!done) {
    const FxPalette& pal = *g.palette;
    const std::uint64_t n = pal.size();
    // With 4 entries and x = 0.3, v is 1.2: entry 1 blends 20% towards entry 2. The last entry
    // blends back into the first, so the cycle closes.
    const double v = fx_wrap(x) * static_cast<double>(n);
    // The remainder keeps the index valid if the multiplication rounds up to n.
    const std::uint64_t i = fx_math::fx_saturating_u64(std::floor(v)) % n;
    const std::uint64_t j = (i + 1) % n;
    const double fr = fx_clamp(fx_wrap(v), 0.0, 1.0);
    const ColorRgb& c0 = pal[static_cast<std::size_t>(i)];
    const ColorRgb& c1 = pal[static_cast<std::size_t>(j)];
    ColorRgb c{};
    if (model == "xy") {
      // Channels are mixed after raising them to 2.2 and converted back afterwards, so halfway
      // between 0 and 1 comes out near 0.73 instead of 0.5.
      auto ch = [&](double a, double b) {
        const double ga = std::pow(fx_clamp(a, 0.0, 1.0), 2.2);
        const double gb = std::pow(fx_clamp(b, 0.0, 1.0), 2.2);
        return std::pow(ga + (gb - ga) * fr, 1.0 / 2.2);
      };
      c = {ch(c0.r, c1.r), ch(c0.g, c1.g), ch(c0.b, c1.b)};
    } else if (model == "HSB") {
      const Hsv h0 = to_hsv(c0);
      const Hsv h1 = to_hsv(c1);
      // Takes the shorter way round the hue circle: from 0.9 to 0.1 the difference -0.8 becomes
      // +0.2, passing through 0 rather than back across the other hues.
      double dh = h1.h - h0.h;
      if (dh > 0.5) dh -= 1.0;
      if (dh < -0.5) dh += 1.0;
      c = fx_hsv_to_rgb(fx_wrap(h0.h + dh * fr), h0.s + (h1.s - h0.s) * fr,
                        h0.v + (h1.v - h0.v) * fr);
    } else {
      c = {c0.r + (c1.r - c0.r) * fr, c0.g + (c1.g - c0.g) * fr, c0.b + (c1.b - c0.b) * fr};
    }
    colour = {c0.r + l * (c.r - c0.r), c0.g + l * (c.g - c0.g), c0.b + l * (c.b - c0.b)};
  }
  if (!g.values.empty())
    colour = fx_rgb_scale_saturation_brightness(colour, num(g, "saturation", 1.0),
                                                num(g, "brightness", 1.0));
  fx_intent_upsert_rgb(g, f.list, colour);
}

// ---------------------------------------------------------------------------
// Layers

bool console_value(const FxSourceFrame& f, std::size_t standard, double& out) {
  // Looks up what the console supplies for this source and parameter. It returns false when the
  // parameter has no slot, the buffer is too short or the stored value is NaN; in the NaN case out
  // has still been overwritten.
  const std::uint32_t p = f.g.standard_parameters[standard];
  if (p >= f.g.lower_base_slot.size() || f.g.lower_base_slot[p] == kFxNoSlot) return false;
  // The buffer holds one row of 8-byte values per source, with a column per slot. With 3 columns,
  // source 2 and slot 1 give value 7, at bytes 56 to 63.
  const std::uint64_t pos =
      static_cast<std::uint64_t>(f.s) * f.g.lower_base.size() + f.g.lower_base_slot[p];
  // The first test keeps pos * 8 + 7 from wrapping around, which would let a huge position pass
  // the length check.
  if (pos > (std::numeric_limits<std::uint64_t>::max() - 7) / 8 ||
      pos * 8 + 7 >= f.input.lower_base.size())
    return false;
  out = fx_le_f64_at(f.input.lower_base, static_cast<std::size_t>(pos));
  return !std::isnan(out);
}

// Order of preference: a finite console value, then the setting if the layer is enabled, then the
// fallback. A console layer with no usable value therefore still falls through to its setting.
double layer_level(const FxSourceFrame& f, bool console, bool enabled, FxFrameValueKey key,
                   double fallback) {
  double v = 0.0;
  if (console && console_value(f, kFxStdIntensity, v) && std::isfinite(v)) return v;
  return enabled ? num(f.g, key, fallback) : fallback;
}

// The console colour counts only if all three channels are finite; a partial one is ignored, not
// mixed with the setting.
std::optional<ColorRgb> layer_color(const FxSourceFrame& f, bool console, bool enabled,
                                    FxFrameValueKey key) {
  double r = 0.0, gr = 0.0, b = 0.0;
  if (console && console_value(f, kFxStdRed, r) && console_value(f, kFxStdGreen, gr) &&
      console_value(f, kFxStdBlue, b) && std::isfinite(r) && std::isfinite(gr) && std::isfinite(b))
    return ColorRgb{r, gr, b};
  if (enabled)
    if (const ColorRgb* c = color_value(f.g, key)) return *c;
  return std::nullopt;
}

// Returns a 0 to 1 position within the fixture's CCT range. Console values arrive in the fixture's
// units and are converted, so 3000 in a 2000 to 6000 range becomes 0.25; the setting is taken as a
// fraction already.
std::optional<double> layer_cct(const FxSourceFrame& f, bool console, bool enabled,
                                FxFrameValueKey key, const FxParameterSpec& cct) {
  double v = 0.0;
  std::optional<double> out;
  if (console && console_value(f, kFxStdCct, v) && std::isfinite(v)) {
    const double span = cct.upper - cct.lower;
    out = span > 0.0 ? fx_clamp((v - cct.lower) / span, 0.0, 1.0) : 0.0;
  } else if (enabled) {
    const FxParamValue* pv = fx_value(f.g, key);
    if (const double* d = pv != nullptr ? pv->get<double>() : nullptr) out = *d;
  }
  // A negative setting means the layer has no CCT, which differs from 0, the bottom of the range.
  if (out && *out < 0.0) out.reset();
  return out;
}

}  // namespace

// Strobes through the fixture's own strobe channel when it can be driven by frequency, and
// otherwise by switching intensity on and off. One call writes only one of the two.
void fx_family_strobe(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  const double os = g.has_spatial_offsets ? 0.0 : g.spread_offset[f.s];
  const std::optional<FxCellTiming>& timing = g.cell_timing[f.s];
  double a = g.has_cell_timings && timing ? timing->length : 1.0;
  // The setting can lower the 20 Hz ceiling but not raise it.
  const double limit = std::fmin(20.0, num(g, "fallbackSafetyLimitHz", 20.0));
  // Flashes per cycle become Hz: 12 flashes in a 2 second cycle are 6 Hz.
  const double freq =
      std::fmin(limit, fx_value_as_number(fx_value(g, "strobeCycles"), 12.0) / g.cycle_seconds);
  const double jitter = fx_clamp(num(g, "randomRate", 0.0), 0.0, 1.0);
  std::int64_t m = integer_or_one(g, "multiFlashCount");
  if (m < 2) m = 1;
  const std::string_view mode = choice_or(g, "outputMode", "Auto");
  const std::string_view text = g.source_ids[f.s];
  const FxParameterSpec* r = record(f, kFxStdStrobe);
  const bool native = r != nullptr && strobe_hz_native(*r);
  // A channel that does not take Hz needs at least two points, as one gives nothing to interpolate
  // between.
  const bool usable = r != nullptr && (native || r->raw_frequency_points.size() >= 2);
  bool shutter = usable;
  // Demanding the shutter on a fixture without a usable one writes nothing at all. Modes other
  // than the two named here take the shutter whenever it is usable.
  if (mode == "Documented Shutter") {
    if (!usable) return;
  } else if (mode == "Intensity Fallback") {
    shutter = false;
  }
  if (shutter) {
    strobe_channel_value(f, StrobeFrame{f.elapsed, freq, jitter, limit, text, native}, *r);
    return;
  }
  if (!(a > 0.0) || !std::isfinite(a)) a = 1.0;
  const double lt = (jitter + 1.0) * a;
  const double fp = std::fmax(freq, 0.1);
  const double lim = std::isfinite(limit) ? limit : 20.0;
  const double md = static_cast<double>(m);
  // Each burst holds md flashes, so the burst rate gets only that share of the limit: 20 Hz with
  // double flashes allows 10 bursts a second.
  const double cap = std::fmax(lim, 0.1) / md;
  // Leaves room for jitter, which can speed the phase up by a factor of 1 + jitter. At 20 Hz,
  // jitter 0.5, a = 1 and cap 20, the base rate becomes 13.3, whose fastest moment is 20 again.
  const double rate = lt != 1.0 ? std::fmin(cap, fp * lt) / lt : std::fmin(cap, fp);
  double y = spatial(f) + (g.random_phase[f.s] + g.phase_offset) + os;
  if (!std::isfinite(y)) y = 0.0;
  double p = f.elapsed * rate;
  if (jitter > 0.0) {
    const std::int64_t k = floor_i64(p);
    const double u0 = rnd(g, text, "strobe-rate", k);
    const double u1 = rnd(g, text, "strobe-rate", plus_one(k));
    // The offset slides from this bucket's draw to the next one's, so the phase is continuous
    // across bucket edges. With jitter at most 1 it also cannot run backwards.
    p += jitter * (u0 + (u1 - u0) * fx_wrap(p));
  }
  double flash = 0.0;
  // The offset y is counted in flashes. Rebuilding p from q moves the dropout buckets along with
  // the flashes, so a dropout does not start partway through a burst.
  if (y != 0.0) {
    const double q = y + p * md;
    flash = fx_wrap(q);
    p = q / md;
  } else {
    flash = fx_wrap(p * md);
  }
  // p counts bursts, so the flashes of a multi-flash burst are kept or dropped together.
  const double d = rnd(g, text, "dropout", floor_i64(p));
  double duty = 0.5;
  bool dropped = false;
  if (!g.values.empty()) {
    dropped = d < num(g, "dropoutProbability", 0.0);
    duty = num(g, "strobeDuty", 0.5);
  }
  put(f, kFxStdIntensity, !dropped && flash < duty ? 1.0 : 0.0);
}

// Writes a flame intensity and then a matching colour, as CCT on a Kelvin fixture unless RGB is
// requested, or else as a hue. An unrecognised colour output leaves the colour untouched.
void fx_family_fire(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  FireState st{};
  st.spread = g.spread_fraction[f.s];
  st.wind = fx_clamp(num(g, "windBias", 0.0), -1.0, 1.0);
  st.rate = std::fmax(num(g, "slowFlameRateHz", 0.3), 0.01) * g.tempo_scale;
  st.text = f.leader_text;
  st.coherence = fx_clamp(num(g, "spatialCoherence", 0.6), 0.0, 1.0);
  st.activity = num(g, "fireActivity", 0.6);
  st.density = num(g, "fireDensity", 0.5);
  const double smoothing = num(g, "fireSmoothing", 0.0);
  const double jumps = num(g, "fireJumps", 1.0);
  st.gust = fx_clamp(num(g, "gustProbability", 0.15), 0.0, 1.0);
  st.sparks = std::fmax(num(g, "sparkRateHz", 2.0), 0.0) * g.tempo_scale;
  const bool smooth = smoothing > 0.0 && std::isfinite(smoothing);
  // Smoothing also reduces the stepping: smoothing 0.5 with jumps 1 passes 0.5 on to fire_sample.
  st.jumps = smooth ? (1.0 - std::fmin(smoothing, 1.0)) * fx_clamp(jumps, 0.0, 1.0) : jumps;

  double level = 0.0;
  if (!smooth) {
    level = fire_sample(g, st, f.elapsed);
  } else {
    // Averages eight samples reaching back up to 0.8 seconds at normal tempo, with weights 8 down
    // to 1 that sum to 36, so the newest counts most. The window shrinks at faster tempo to cover
    // a similar share of a flame.
    const double w = std::fmin(smoothing, 1.0) * 0.8 / std::fmax(g.tempo_scale, 0.05);
    double sum = 0.0;
    for (int k = 0; k < 8; ++k) {
      double t = f.elapsed - k * w / 8.0;
      if (t < 0.0) t = 0.0;
      sum += (8 - k) * fire_sample(g, st, t);
    }
    level = fx_clamp(sum / 36.0, 0.0, 1.0);
  }
  put(f, kFxStdIntensity, level);

  // Uses the same wind shift as fire_sample, so the colour changes in the same bucket as the
  // flame.
  const double tc = f.elapsed + st.wind * st.spread / std::fmax(st.rate, 0.01);
  const std::int64_t b = floor_i64(std::fmax(tc, 0.0) * st.rate);
  const double u = rnd(g, st.text, "fire-color", b);
  // The draw moves warmth by at most a quarter of the variation: 0.2 around a warmth of 0.75 gives
  // 0.70 to 0.80.
  const double warmth =
      std::fmax((u - 0.5) * fx_clamp(num(g, "colorVariation", 0.2), 0.0, 1.0) * 0.5 +
                    num(g, "fireWarmth", 0.75),
                0.0);
  const std::string_view out = choice_or(g, "colorOutput", "Auto");
  const bool known = out == "CCT" || out == "Auto" || out == "RGB";
  if (!known) return;
  const FxParameterSpec* cct = record(f, kFxStdCct);
  if (cct != nullptr && is_kelvin(*cct) && out != "RGB") {
    // Warmer means a lower colour temperature: 0.75 in a 2000 to 6000 range gives 3000.
    const double v = cct->upper - (cct->upper - cct->lower) * std::fmin(warmth, 1.0);
    put(f, kFxStdCct, fx_clamp(v, cct->lower, cct->upper));
    return;
  }
  if (has_rgb(f)) {
    // Runs from a yellow hue of 0.12 at warmth 0 to a red-orange 0.02 at warmth 1; 0.75 gives
    // 0.045.
    const double hue = 0.12 + (0.02 - 0.12) * std::fmin(warmth, 1.0);
    fx_intent_upsert_rgb(g, f.list, fx_hsv_to_rgb(hue, 1.0, 1.0));
  }
}

// Shapes one cycle in stages: delay, asymmetry, waveform, attack/hold/release envelope, then
// scaling between floor and ceiling. Later stages work on the already warped phase.
void fx_family_pulse(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  const double c = std::max(g.cycle_seconds, 0.001);
  double u = fx_wrap(f.phase - num(g, "pulseDelaySeconds", 0.0) / c);
  const double a = fx_clamp(num(g, "asymmetry", 0.0), -0.95, 0.95);
  if (a != 0.0) {
    // Moves the middle of the wave to k. An asymmetry of 0.5 gives k = 0.725, so the first half of
    // the wave takes 72.5% of the cycle; the earlier clamp keeps k between 0.0725 and 0.9275.
    const double k = 0.45 * a + 0.5;
    u = u < k ? 0.5 * u / std::max(k, 0.001) : 0.5 + 0.5 * (u - k) / std::max(1.0 - k, 0.001);
  }
  // The waveform word compared without regard to ASCII case.
  const std::string_view word = choice_or(g, "waveform", "sine");
  const auto is = [word](std::string_view lower) {
    return word.size() == lower.size() &&
           std::equal(word.begin(), word.end(), lower.begin(), [](char ch, char l) {
             return (ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch) == l;
           });
  };
  const FxParamValue* cv = fx_value(g, "customCurve");
  const std::vector<FxLevelStop>* curve =
      cv != nullptr ? cv->get<std::vector<FxLevelStop>>() : nullptr;
  const double v = fx_wrap(u);
  double w = 0.0;
  // A custom waveform with fewer than two stops falls back to the saw, and an unknown word gives
  // the sine.
  if (is("custom") && curve != nullptr && curve->size() >= 2)
    w = fx_math::fx_stops_sample(*curve, u);
  else if (is("triangle"))
    w = 1.0 - std::fabs(2.0 * v - 1.0);
  else if (is("square"))
    w = v < 0.5 ? 1.0 : 0.0;
  else if (is("saw") || is("custom"))
    w = v;
  else
    w = 0.5 - 0.5 * std::cos(fx_math::kTwoPi * v);

  double ta = std::fmax(num(g, "attackSeconds", 0.0), 0.0) / c;
  double th = std::fmax(num(g, "holdSeconds", 0.0), 0.0) / c;
  const double tr = std::fmax(num(g, "releaseSeconds", 0.0), 0.0) / c;
  const double total = ta + th + tr;
  double rel = tr;
  // Stages longer than the cycle are shrunk in proportion, so the release still finishes before
  // the cycle repeats.
  if (total > 1.0) {
    ta /= total;
    th /= total;
    rel = tr / total;
  }
  // With no stage set the waveform passes unshaped. Otherwise time after the release is dark: a 1
  // second attack and 0.5 second release in a 2 second cycle leave the last quarter at zero.
  if (total > 0.0) {
    if (v < ta)
      w *= ta == 0.0 ? 1.0 : fx_program_ease(g, fx_clamp(v / ta, 0.0, 1.0), false);
    else if (v < ta + th) {
    } else if (v < ta + th + rel)
      w *= 1.0 - fx_program_ease(g, fx_clamp((v - ta - th) / rel, 0.0, 1.0), false);
    else
      w = 0.0;
  }
  const double lo = num(g, "intensityFloor", 0.0);
  const double hi = num(g, "intensityCeiling", 1.0);
  // Depth measures how far the wave dips from the ceiling: floor 0, ceiling 1 and depth 0.5 give a
  // lowest level of 0.5.
  double level = hi - (1.0 - fx_clamp(w, 0.0, 1.0)) * (hi - lo) * num(g, "depth", 1.0);
  level = std::fmin(std::fmax(level, lo), hi);
  put(f, kFxStdIntensity, level);
  if (!g.effect_from_console)
    if (const ColorRgb* col = color_value(g, "color")) fx_intent_upsert_rgb(g, f.list, *col);
}

// Splits the cycle into two halves, one per colour, and flashes within each half. Groups differ
// only by the offset o added to their phase, which the layout decides.
void fx_family_copcar(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  const std::int64_t p = g.group_index[f.s];
  const std::int64_t n = g.group_count;
  const double odd = static_cast<double>(p % 2);
  double o = odd * 0.5;
  bool use_source_phase = false;
  if (!g.values.empty()) {
    const std::string_view layout = choice_or(g, "layout", "Alternating");
    const FxParamValue* pv = fx_value(g, "phaseOffsetDegrees");
    const double* dv = pv != nullptr ? pv->get<double>() : nullptr;
    // Even groups stay at offset 0 and odd ones lag by the given angle. An angle that is not above
    // zero switches to the source's own phase instead of the directed one.
    auto by_degrees = [&](double d) {
      o = odd * d / 360.0;
      if (!(d > 0.0)) use_source_phase = true;
    };
    // Split puts the second half of the groups half a cycle behind. Chase spaces them evenly, so
    // four groups start at 0, 0.25, 0.5 and 0.75.
    auto layout_rule = [&](double d) {
      if (layout == "Split")
        o = p < n / 2 ? 0.0 : 0.5;
      else if (layout == "Chase")
        o = static_cast<double>(p) / static_cast<double>(n < 2 ? 1 : n);
      else
        by_degrees(d);
    };
    if (dv != nullptr) {
      // The length test lets through the two special layout names, both five letters long; another
      // five-letter word ends up in by_degrees anyway.
      if (layout.size() == 5)
        layout_rule(*dv);
      else
        by_degrees(*dv);
    } else if (layout.size() == 5) {
      layout_rule(180.0);
    }
  }
  const double q = fx_wrap(o + (use_source_phase ? f.phase : f.directed));
  const std::string_view pattern = choice_or(g, "flashPattern", "Double");
  const double flashes = pattern == "Single" ? 1.0 : pattern == "Triple" ? 3.0 : 2.0;
  // Restarts the flash count in each half: q = 0.3 with double flashes gives 1.2, which is 0.2
  // into the second flash.
  const double gph = fx_wrap((q < 0.5 ? q : q - 0.5) * 2.0 * flashes);
  put(f, kFxStdIntensity, gph < num(g, "strobeDuty", 0.5) ? 1.0 : 0.0);
  if (!g.effect_from_console) {
    const FxParamValue* pv = fx_value(g, "copcarColors");
    if (const FxColorPair* pair = pv != nullptr ? pv->get<FxColorPair>() : nullptr)
      fx_intent_upsert_rgb(g, f.list, q < 0.5 ? pair->first : pair->second);
  }
  if (g.movement) fx_mover_plan_evaluate(f, f.phase);
}

// In each time bucket a draw decides whether the source sparkles; if so, a rise and decay play
// from the start of the bucket. The next bucket replaces the envelope even if the decay has not
// finished.
void fx_family_sparkle(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  const double rate =
      std::fmax(fx_values_rate_hz(g.values, "sparkleRateHz", 2.0), 0.01) * g.tempo_scale;
  const double x = f.elapsed * rate;
  const std::int64_t k = floor_i64(x);
  // Seconds since the bucket began, so attack and decay keep their length whatever the rate.
  const double a = (x - std::floor(x)) / rate;
  std::string cluster;
  std::string_view text = f.leader_text;
  const FxParamValue* cs = fx_value(g, "clusterSize");
  const std::int64_t* csize = cs != nullptr ? cs->get<std::int64_t>() : nullptr;
  if (csize != nullptr && *csize >= 2) {
    // Cells sharing a quotient share a key and so sparkle together: with size 3, cells 0 to 2 form
    // cluster 0. text views this string, which must therefore live until the last draw.
    cluster = "sparkle-cluster-" + std::to_string(g.source_cell[f.s] / *csize);
    text = cluster;
  }
  const double corr = fx_clamp(num(g, "correlation", 0.0), 0.0, 1.0);
  const double u = rnd(g, text, "sparkle", k);
  const double sh = rnd(g, "sparkle-shared", "sparkle", k);
  // Correlation pulls the source's draw towards a shared one; at 1 the sources light in the same
  // buckets.
  const double d = u + (sh - u) * corr;
  double e = 0.0;
  if (d < num(g, "sparkleDensity", 0.2)) {
    const double ta = std::fmax(num(g, "attackSeconds", 0.05), 0.0);
    const double td = std::fmax(num(g, "decaySeconds", 0.2), 0.001);
    // With a 0.05 s attack and 0.2 s decay, 0.15 s after the start gives 0.5. A zero attack starts
    // at full level and skips the division.
    e = ta > 0.0 && a < ta ? std::fmin(a / ta, 1.0)
                           : std::fmax(1.0 - std::fmax(a - ta, 0.0) / td, 0.0);
  }
  const double lo = num(g, "intensityMinimum", 0.0);
  const double hi = num(g, "intensityMaximum", 1.0);
  put(f, kFxStdIntensity, fx_clamp(e, 0.0, 1.0) * (hi - lo) + lo);
  if (g.values.empty()) return;
  const auto out = fx_value_choice(g, "colorOutput");
  if (out == "Fixed") {
    const ColorRgb* c = color_value(g, "color");
    fx_intent_upsert_rgb(g, f.list, c != nullptr ? *c : ColorRgb{1.0, 1.0, 1.0});
  } else if (out == "Palette" && g.sparkle_palette && !g.sparkle_palette->empty()) {
    const std::uint64_t n = g.sparkle_palette->size();
    // Uses the same bucket as the sparkle draw, so the colour holds for the whole sparkle. The
    // remainder covers a product that reaches n.
    const std::uint64_t i =
        fx_math::fx_saturating_u64(rnd(g, text, "sparkle-color", k) * static_cast<double>(n)) % n;
    fx_intent_upsert_rgb(g, f.list, (*g.sparkle_palette)[static_cast<std::size_t>(i)]);
  }
}

// One strike happens per period, made of one to three flashes. Timing and struck cell use the
// shared storm key, so sources agree on them; only the spread to cells outside the struck group is
// drawn per source.
void fx_family_storm(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  const double rate =
      std::fmax(fx_values_rate_hz(g.values, "strikeRateHz", 0.2), 0.001) * g.tempo_scale;
  const double period = 1.0 / rate;
  const std::int64_t k = floor_i64(f.elapsed * rate);
  // Delays the strike by up to 55% of its period, so strikes do not fall on a regular beat.
  const double j = 0.55 * rnd(g, "storm", "jitter", k);
  const std::string_view count = choice_or(g, "strikeCount", "Double");
  int strikes = 2;
  double q = 0.65;
  if (count == "Triple") {
    strikes = 3;
    q = 0.5;
  } else if (count == "Single") {
    strikes = 1;
    q = 1.0;
  }
  // The time left after the delay, shared among the flashes, caps their spacing. At a 5 second
  // period with two flashes and j = 0.2 the cap is 2 seconds, so the usual 0.09 to 0.14 seconds
  // stands.
  const double gap = std::fmax((1.0 - j) * period / strikes, 0.01);
  const double s1 = std::fmin(gap, 0.09 + 0.05 * rnd(g, "storm", "spacing-1", k));
  const double s2 = std::fmin(gap, 0.09 + 0.05 * rnd(g, "storm", "spacing-2", k));
  const double starts[3] = {0.0, s1, s1 + s2};
  const double amps[3] = {1.0, 0.75, 0.55};

  const std::int64_t cells = g.cell_count;
  const std::int64_t n = std::max<std::int64_t>(cells, 1);
  const std::int64_t struck =
      fx_saturating_i64(static_cast<double>(n) * rnd(g, "storm", "group", k));
  // Distance from the struck cell, counting upwards and wrapping: with 8 cells and cell 6 struck,
  // cell 1 is 3 away. Adding cells first keeps the remainder from going negative.
  const std::int64_t v = (cells + g.source_cell[f.s] - struck) % n;
  const FxParamValue* gs = fx_value(g, "groupSize");
  const std::int64_t* gsize = gs != nullptr ? gs->get<std::int64_t>() : nullptr;
  const std::int64_t z =
      std::max<std::int64_t>(std::min<std::int64_t>(gsize != nullptr ? *gsize : 1, cells), 1);
  bool hit = v < z;
  if (!hit) {
    const double spread = fx_clamp(num(g, "spatialSpread", 0.75), 0.0, 1.0);
    // Chance falls with distance beyond the group: 8 cells, group size 2 and v = 3 give 0.67,
    // which a spread of 0.75 turns into 0.5. The farthest cell gets 0.
    const double fall =
        std::fmax(1.0 - static_cast<double>(v - z + 1) /
                            static_cast<double>(std::max<std::int64_t>(cells - z, 1)),
                  0.0);
    hit = spread * fall > rnd(g, f.leader_text, "storm-spread", k);
  }
  const double d = std::fmax(std::fmin(num(g, "strikeDuration", 0.15), period), 0.001);
  const double w = q * d;
  double ta = std::fmax(num(g, "attackSeconds", 0.03), 0.0);
  double td = std::fmax(num(g, "decaySeconds", 0.25), 0.0);
  // Attack and decay are squeezed to fit the flash: a 0.0975 s flash with 0.28 s of envelope
  // scales both by about 0.35, so the fade still reaches its end.
  if (ta + td > w) {
    const double scale = w / std::fmax(ta + td, 0.001);
    ta *= scale;
    td *= scale;
  }
  // Seconds since the first flash, negative during the random delay, when the range test in the
  // loop rejects each flash.
  const double t = (f.elapsed * rate - static_cast<double>(k) - j) * period;
  double flash = 0.0;
  for (int i = 0; i < strikes; ++i) {
    const double x = t - starts[i];
    if (!(x >= 0.0 && x < w)) continue;
    double c = 1.0;
    if (ta > 0.0 && x < ta)
      c = fx_program_ease(g, fx_clamp(x / ta, 0.0, 1.0), false);
    else if (td > 0.0)
      c = 1.0 - fx_program_ease(g, fx_clamp((x - ta) / td, 0.0, 1.0), false);
    // Overlapping flashes take the brightest instead of adding up.
    flash = std::fmax(flash, amps[i] * fx_clamp(c, 0.0, 1.0));
  }
  const double dark = num(g, "darkFloor", 0.0);
  const double level =
      fx_clamp((hit ? flash : 0.0) * num(g, "stormViolence", 0.75), 0.0, 1.0) * (1.0 - dark) + dark;
  put(f, kFxStdIntensity, level);
  // Colour is written only while the flash stands clear of the dark floor, so between strikes this
  // function leaves the source's colour alone.
  if (!(level > dark + 0.005) || f.fixture.parameters.empty()) return;
  const double tint = fx_clamp(num(g, "coolTint", 0.25), -1.0, 1.0);
  const FxParameterSpec* cct = record(f, kFxStdCct);
  if (cct != nullptr && is_kelvin(*cct)) {
    // Maps tint -1 to 1 over the whole range; 0.25 lands at 62.5% of it.
    put(f, kFxStdCct, cct->lower + (tint + 1.0) * 0.5 * (cct->upper - cct->lower));
  } else if (has_rgb(f)) {
    // A tint of 1 gives (0.65, 0.82, 1) and -1 gives (1, 0.82, 0.65), with white at 0.
    fx_intent_upsert_rgb(g, f.list,
                         {1.0 - 0.35 * std::fmax(tint, 0.0), 1.0 - 0.18 * std::fabs(tint),
                          1.0 + 0.35 * std::fmin(tint, 0.0)});
  }
}

// Moves each listed parameter between random targets: hold the previous one, ease to the next,
// then wait for the step to end. Parameters the fixture lacks are skipped.
void fx_family_random(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  if (g.random_rates.empty()) return;
  const double rate =
      std::fmax(fx_values_rate_hz(g.values, "randomRateHz", 1.0), 0.001) * g.tempo_scale;
  const double lo = std::fmax(num(g, "rateMultiplierLow", 1.0), 0.01);
  const double span = std::fmax(num(g, "rateMultiplierHigh", 1.0), lo) - lo;
  const double hold = std::fmax(num(g, "holdSeconds", 0.25), 0.0);
  double interp = std::fmax(num(g, "interpolationSeconds", 0.2), 0.0);
  if (interp <= 0.001) interp = 0.0;
  const double bias = fx_clamp(num(g, "dropoutBias", 0.0), 0.0, 1.0);
  const double corr = fx_clamp(num(g, "correlation", 0.0), 0.0, 1.0);
  const double amp = fx_clamp(num(g, "randomAmplitude", 1.0), 0.0, 1.0);
  const FxParamValue* bv = fx_value(g, "perParameterBounds");
  const FxBoundsMap* bounds = bv != nullptr ? bv->get<FxBoundsMap>() : nullptr;
  const std::string_view text = f.leader_text;
  for (const FxRandomRate& rr : g.random_rates) {
    const FxParameterSpec* rec = fx_fixture_parameter(f.fixture, rr.parameter);
    if (rec == nullptr) continue;
    // The fixed bucket 0 makes the multiplier constant over time, so each source and rate key
    // keeps its own speed.
    const double m = lo + std::fmin(rnd(g, text, rr.rate_key, 0), 1.0) * span;
    const double p = f.elapsed * rate * m;
    const std::int64_t n = floor_i64(p);
    const double period = 1.0 / (m * rate);
    const double tau = (p - std::floor(p)) * period;
    // Shrinks hold and fade together when they exceed the step: 0.25 s plus 0.2 s in a 0.3 s step
    // scales both by 0.67, so the target is still reached.
    const double phi = hold + interp > period ? period / std::fmax(hold + interp, 0.001) : 1.0;
    double b = 0.0;
    if (interp * phi > 0.0)
      b = fx_program_ease(g, fx_clamp((tau - phi * hold) / (interp * phi), 0.0, 1.0), true);
    else
      b = tau >= phi * hold ? 1.0 : 0.0;
    auto target = [&](std::int64_t x) {
      const double u = rnd(g, text, rr.id, x);
      const double s = rnd(g, "random-shared", rr.id, x);
      double r = u + (s - u) * corr;
      // A draw below bias lands in 0.88 to 1, the rest in 0 to 0.18. With bias 0.3, a draw of 0.15
      // becomes 0.94.
      if (bias > 0.0)
        r = r < bias ? r / std::fmax(bias, 1e-4) * 0.12 + 0.88
                     : std::fmin((r - bias) / std::fmax(1.0 - bias, 1e-4), 1.0) * 0.18;
      return r;
    };
    // Each step fades from the previous bucket's target to its own, which is where the following
    // step begins, so the value does not jump at the edge.
    const double prev = target(minus_one(n));
    const double next = target(n);
    double lr = rec->lower;
    double hr = rec->upper;
    if (bounds != nullptr) {
      const auto it = bounds->find(rr.id);
      if (it != bounds->end()) {
        lr = it->second.lower;
        hr = it->second.upper;
        // Bounds lying within 0 to 1 are read as fractions when the parameter's range is wider
        // than 2: 0.25 to 0.75 on 0 to 255 becomes 63.75 to 191.25.
        const bool unit = lr >= -0.01 && lr <= 1.01 && hr >= -0.01 && hr <= 1.01;
        if (unit && rec->upper - rec->lower > 2.0) {
          const double range = rec->upper - rec->lower;
          lr = rec->lower + lr * range;
          hr = rec->lower + hr * range;
        }
      }
    }
    const double v = fx_clamp(prev + (next - prev) * fx_clamp(b, 0.0, 1.0), 0.0, 1.0);
    const double mid = (lr + hr) / 2.0;
    // Amplitude shrinks the swing around the middle of the bounds: 0 to 100 with v = 1 and
    // amplitude 0.5 gives 75, and amplitude 0 rests at 50.
    fx_intention_upsert(f.list, {rr.parameter, false, (lr + v * (hr - lr) - mid) * amp + mid});
  }
}

// Writes the cycle colour from the gradient, or from the palette if there is none, then applies
// the layers. Returns true only when it has set the colour source for automatic crossfade.
bool fx_family_color_cycle(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  if (!g.gradient) {
    color_cycle_interpolate(f, f.phase);
  } else {
    const FxGradientSelection& gr = *g.gradient;
    const double d = g.gradient_positions ? (*g.gradient_positions)[f.s] : g.spread_fraction[f.s];
    double x = f.directed;
    // Spreads the gradient over the sources: 180 degrees with 2 repeats puts one full cycle
    // between d = 0 and d = 1.
    if (g.has_gradient_positions || !g.has_spatial_offsets)
      x += d * (g.spread_degrees / 360.0 * gr.repeats);
    const auto frac = fx_color_transition_fraction(g.values, f.input.cycle_seconds,
                                                   gr.wrap == kFxGradientMirror, gr.still);
    FxGradientSampler sm;
    sm.fixed_transition = frac.has_value();
    sm.transition_width = frac.value_or(0.0);
    sm.stops = gr.stops;
    sm.softness = gr.softness;
    sm.wrap = gr.wrap;
    sm.path = gr.path;
    ColorRgb c = fx_color_rotate_hue(fx_gradient_sample_color(sm, x), gr.hue_degrees);
    c = fx_rgb_scale_saturation_brightness(c, num(g, "saturation", 1.0), num(g, "brightness", 1.0));
    fx_intent_upsert_rgb(g, f.list, c);
  }
  // Must follow the colour writes, because a layer colour replaces the cycle colour, and precede
  // the colour source write below, which has to win over the one the layers make.
  if (g.layers_enabled) fx_layers_apply(f);
  const FxParameterSpec* cs = record(f, kFxStdColorSource);
  if (f.fixture.auto_crossfade_on && cs != nullptr) {
    put(f, kFxStdColorSource, 255.0);
    return true;
  }
  return false;
}

// Treats the intensity already in the list as a mix amount t and blends background to effect by
// it, for intensity, RGB and CCT alike. Without an absolute intensity entry it does nothing.
void fx_layers_apply(FxSourceFrame& f) {
  const FxGenerator& g = f.g;
  const std::uint32_t ip = g.standard_parameters[kFxStdIntensity];
  const auto it = std::find_if(f.list.begin(), f.list.end(), [ip](const FxIntention& i) {
    return i.parameter == ip && !i.relative;
  });
  if (it == f.list.end()) return;
  // Copied out now, since the later put overwrites this entry.
  const double x = it->value;
  double divisor = 1.0;
  bool zero = false;
  if (g.family == FxGeneratorFamily::Fire) {
    // Flame without gust or spark peaks at 0.75 times the activity, so dividing by that restores a
    // full 0 to 1 mix: activity 0.6 makes a level of 0.45 count as 1. Near-zero activity is taken
    // as no effect, avoiding a tiny divisor.
    const double a = std::fmax(num(g, "fireActivity", 0.6) * 0.75, 0.0);
    if (a >= 1.0)
      divisor = 1.0;
    else if (a > 0.0001)
      divisor = a;
    else
      zero = true;
  }
  const double t = zero ? 0.0 : fx_clamp(x / divisor, 0.0, 1.0);
  const bool bg_enabled = fx_value_flag(g, "backgroundEnabled");
  const bool fx_enabled = fx_value_flag(g, "effectStateEnabled");
  const bool bg_console = g.background_from_console;
  const bool fx_console = g.effect_from_console;
  const double b = layer_level(f, bg_console, bg_enabled, "backgroundIntensity", 0.0);
  const double e = layer_level(f, fx_console, fx_enabled, "effectIntensity", 1.0);
  // A background of 0.2 and an effect of 1 at t = 0.5 give 0.6. With neither layer supplying a
  // level, the defaults 0 and 1 reduce this to t itself.
  put(f, kFxStdIntensity, fx_clamp(b + (e - b) * t, 0.0, 1.0));
  if (f.fixture.parameters.empty()) return;

  bool colour_applied = false;
  bool cct_applied = false;
  if (has_rgb(f)) {
    const std::optional<ColorRgb> bc = layer_color(f, bg_console, bg_enabled, "backgroundColor");
    std::optional<ColorRgb> ec = layer_color(f, fx_console, fx_enabled, "effectColor");
    const double sat = fx_clamp(num(g, "effectColorSaturation", 1.0), 0.0, 1.0, 1.0);
    const double mix = fx_clamp(num(g, "effectColorCrossfade", 1.0), 0.0, 1.0, 1.0);
    if (ec && (sat < 1.0 || mix < 1.0)) {
      const double m = std::max({ec->r, ec->g, ec->b});
      // Desaturates by lifting channels towards the brightest one, then fades towards white. A
      // channel of 0.2 with m = 1 and sat 0.5 becomes 0.6, and mix 0.5 takes that to 0.8.
      auto adjust = [&](double k) {
        const double k1 = m + (k - m) * sat;
        return fx_clamp(k1 + (1.0 - k1) * (1.0 - mix), 0.0, 1.0);
      };
      ec = ColorRgb{adjust(ec->r), adjust(ec->g), adjust(ec->b)};
    }
    // When only one layer has a colour it is used as it stands, without fading by t.
    std::optional<ColorRgb> out;
    if (bc && ec)
      out = ColorRgb{bc->r + (ec->r - bc->r) * t, bc->g + (ec->g - bc->g) * t,
                     bc->b + (ec->b - bc->b) * t};
    else
      out = bc ? bc : ec;
    if (out) {
      fx_intent_upsert_rgb(g, f.list, *out);
      colour_applied = true;
    }
  }
  if (const FxParameterSpec* cct = record(f, kFxStdCct)) {
    const auto bcc = layer_cct(f, bg_console, bg_enabled, "backgroundCCT", *cct);
    const auto ecc = layer_cct(f, fx_console, fx_enabled, "effectCCT", *cct);
    if (bcc || ecc) {
      // A missing side borrows the other's value, so a single CCT stays constant whatever t is.
      const double start = bcc ? *bcc : *ecc;
      const double end = ecc ? *ecc : *bcc;
      const double u = fx_clamp(start + (end - start) * t, 0.0, 1.0);
      put(f, kFxStdCct, cct->lower + (cct->upper - cct->lower) * u);
      cct_applied = true;
    }
  }
  if (const FxParameterSpec* cs = record(f, kFxStdColorSource);
      cs != nullptr && !f.fixture.auto_crossfade_off) {
    // RGB selects the upper end of the colour source and takes precedence when both were written;
    // CCT alone selects the lower end. If neither was written the parameter is left as it was.
    if (colour_applied)
      put(f, kFxStdColorSource, cs->upper);
    else if (cct_applied)
      put(f, kFxStdColorSource, cs->lower);
  }
}

}  // namespace vntcore::fx_generator
