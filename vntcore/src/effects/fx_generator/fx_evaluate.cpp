/*
 * Turns one source at one moment into intention records appended to a byte buffer.
 * fx_generator_evaluate_frame picks the fixture, derives the source's phase and elapsed time, and
 * hands both in an FxSourceFrame to one family function along with the scratch list. Layers and
 * the colour source value follow, and fx_intents_finish filters, sorts and stores the list last.
 * Legacy programs branch off early and end in the same finishing step. The other functions read
 * numbers from a value map or do colour arithmetic.
 */
#include "fx_generator/fx_evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ffi_guard/fault.hpp"
#include "fx_generator/fx_families.hpp"
#include "fx_generator/fx_legacy_view.hpp"
#include "fx_math/numeric.hpp"

namespace vntcore::fx_generator {

using fx_math::fx_clamp;
using fx_math::fx_wrap;

// Values go in unclamped, and callers need not test for the channels: fx_intents_finish later
// removes parameters without a record.
void fx_intent_upsert_rgb(const FxGenerator& g, std::vector<FxIntention>& list,
                          const ColorRgb& rgb) {
  fx_intention_upsert(list, {g.standard_parameters[kFxStdRed], false, rgb.r});
  fx_intention_upsert(list, {g.standard_parameters[kFxStdGreen], false, rgb.g});
  fx_intention_upsert(list, {g.standard_parameters[kFxStdBlue], false, rgb.b});
}

void fx_intents_finish(std::span<const std::uint32_t> dropped, std::uint32_t s,
                       std::span<const FxParameterSpec> parameters, std::vector<FxIntention>& list,
                       std::vector<std::uint8_t>& out) {
  for (std::uint32_t id : dropped)
    list.erase(std::remove_if(list.begin(), list.end(),
                              [id](const FxIntention& i) { return i.parameter == id; }),
               list.end());
  if (list.size() >= 2) {
    // Parameters are unique, so any sort gives the same order; short lists
    // are sorted by insertion.
    if (list.size() <= 20) {
      for (std::size_t i = 1; i < list.size(); ++i) {
        const FxIntention v = list[i];
        std::size_t j = i;
        for (; j > 0 && list[j - 1].parameter > v.parameter; --j) list[j] = list[j - 1];
        list[j] = v;
      }
    } else {
      std::sort(list.begin(), list.end(), [](const FxIntention& a, const FxIntention& b) {
        return a.parameter < b.parameter;
      });
    }
  }
  // Both lists ascend by parameter: one walk keeps the intentions the source
  // has a record for.
  std::size_t kept = 0;
  // The walk never steps back, so `parameters` must already ascend. With intentions 1, 2, 5 and
  // records 1, 3, 5, the cursor stops at 3 for intention 2, which is skipped, and then reaches 5.
  auto r = parameters.begin();
  for (const FxIntention& i : list) {
    while (r != parameters.end() && r->parameter < i.parameter) ++r;
    if (r != parameters.end() && r->parameter == i.parameter) list[kept++] = i;
  }
  list.resize(kept);
  const std::size_t at = out.size();
  out.resize(at + kFxIntentionRecordBytes * list.size());
  // Taken after the resize, which may move the buffer. Records of earlier sources stay in front.
  std::uint8_t* p = out.data() + at;
  for (const FxIntention& i : list) {
    fx_intention_record_store(p, s, i);
    p += kFxIntentionRecordBytes;
  }
}

double fx_values_number(const FxParamMap& map, std::string_view key, double fallback) {
  return fx_value_as_number(fx_values_get(map, key), fallback);
}

double fx_value_as_number(const FxParamValue* v, double fallback) {
  if (v == nullptr) return fallback;
  if (const double* d = v->get<double>()) return *d;
  if (const std::int64_t* i = v->get<std::int64_t>()) return static_cast<double>(*i);
  if (const std::uint64_t* u = v->get<std::uint64_t>()) return static_cast<double>(*u);
  return fallback;
}

double fx_values_rate_hz(const FxParamMap& map, std::string_view key, double fallback) {
  if (map.empty()) return fallback;
  // NaN stands for a missing entry and fails both tests, so the lookup moves on. With no usable
  // rate, a "cycleSeconds" of 4 gives 0.25 Hz.
  const double r = fx_values_number_or(map, key, std::nan(""));
  if (r > 0.0 && std::isfinite(r)) return r;
  const double c = fx_values_number_or(map, "cycleSeconds", std::nan(""));
  if (c > 0.0 && std::isfinite(c)) return 1.0 / c;
  return fallback;
}

std::optional<double> fx_color_transition_fraction(const FxParamMap& map, double cycle_seconds,
                                                   bool doubled, bool off) {
  const double t = fx_values_number_or(map, "colorTransitionSeconds", 0.0);
  // Tested before the clamp, which would otherwise turn an infinite time into 5 seconds.
  if (!std::isfinite(t) || off) return std::nullopt;
  const double d = fx_clamp(t, 0.0, 5.0);
  if (!(d > 0.0) || !(cycle_seconds > 0.0) || !std::isfinite(cycle_seconds)) return std::nullopt;
  const auto dir = fx_values_choice(map, "direction");
  const double m = dir && *dir == "Bounce" ? 2.0 : 1.0;
  // The fraction may exceed 1: 9 seconds clamp to 5, and over a 2 second cycle that gives 2.5, or
  // 5 with "Bounce".
  double r = d / cycle_seconds * m;
  if (doubled) r *= 2.0;
  return r;
}

ColorRgb fx_hsv_to_rgb(double hue, double saturation, double value) {
  const double h6 = 6.0 * hue;
  const double fl = std::floor(h6);
  // A non-finite hue ends as fraction 0 in sector 0, the same as hue 0.
  const double f = std::isfinite(h6) ? h6 - fl : 0.0;
  const double p = (1.0 - saturation) * value;
  const double q = (1.0 - saturation * f) * value;
  const double t = (1.0 - saturation * (1.0 - f)) * value;
  // Converting a double outside the integer range is undefined, hence the saturating call. Hue
  // -0.1 floors to -1 and becomes sector 5, as for hue 0.9.
  std::int64_t sector = std::isfinite(fl) ? fx_math::fx_saturating_i64(fl) % 6 : 0;
  if (sector < 0) sector += 6;
  switch (sector) {
    case 0: return {value, t, p};
    case 1: return {q, value, p};
    case 2: return {p, value, t};
    case 3: return {p, q, value};
    case 4: return {t, p, value};
    default: return {value, p, q};
  }
}

ColorRgb fx_rgb_scale_saturation_brightness(const ColorRgb& rgb, double saturation,
                                            double brightness) {
  const double mx = std::max({rgb.r, rgb.g, rgb.b});
  const double mn = std::min({rgb.r, rgb.g, rgb.b});
  const double chroma = mx - mn;
  double hue = 0.0;
  double sat = 0.0;
  // A grey has no hue; its saturation stays 0 whatever the factor.
  if (chroma > 0.0) {
    double h = 0.0;
    if (rgb.r == mx)
      h = std::fmod((rgb.g - rgb.b) / chroma, 6.0);
    else if (rgb.g == mx)
      h = (rgb.b - rgb.r) / chroma + 2.0;
    else
      h = (rgb.r - rgb.g) / chroma + 4.0;
    // The red branch goes negative when blue exceeds green: (1, 0, 0.5) gives -0.5, or -1/12 of a
    // turn, which wraps to 11/12.
    hue = fx_wrap(h / 6.0);
    sat = mx != 0.0 ? chroma / mx : 0.0;
  }
  const double v = fx_clamp(brightness * mx, 0.0, 1.0);
  const double s = fx_clamp(saturation * sat, 0.0, 1.0);
  return fx_hsv_to_rgb(hue, s, v);
}

double fx_program_ease(const FxGenerator& g, double x, bool smooth_default) {
  // Code 9 is the one that uses the program's own handles. Other recognised codes are cast
  // straight to FxCurve, so their numbers must match that enum.
  if (g.easing == 9) return fx_math::fx_curve_eval(x, fx_math::FxCurve::Custom, g.curve_handles);
  if (g.easing != kFxEasingUnrecognised)
    return fx_math::fx_curve_eval(x, static_cast<fx_math::FxCurve>(g.easing), FxCurveHandles{});
  return smooth_default ? fx_math::fx_smooth(x) : x;
}

void fx_generator_evaluate_frame(const FxGenerator& g, std::uint32_t s,
                                 const FxGeneratorFrameInput& input, std::vector<FxIntention>& list,
                                 std::vector<std::uint8_t>& out) {
  VNT_CHECK(s < g.fixtures.size(), "source outside the program");
  // Sharing covers the fixture alone; timing, offsets and the stored source number still go by s.
  // A source past the end of fixture_share uses its own entry.
  const std::optional<FxGeneratorFixture>& fixture =
      g.fixtures[s < input.fixture_share.size() ? input.fixture_share[s] : s];
  // Returns before the clear, so the list still holds what the previous call left, and `out` is
  // unchanged.
  if (!fixture) return;
  list.clear();

  FxSourceFrame f{g, *fixture, s, input, list, 0.0, 0.0, 0.0, 0.0, 0.0, {}};
  // The lower bound keeps the divisions by c away from zero.
  const double c = std::max(g.cycle_seconds, 0.001);
  const std::optional<FxCellTiming>& timing = g.cell_timing[s];

  if (g.legacy) {
    // The legacy shapes take the source's own time window, or the frame's
    // phase as it came.
    double phase = input.phase;
    if (timing) {
      phase = timing->length != 1.0
                  ? fx_wrap((timing->start * c + timing->length * input.elapsed) / c)
                  : fx_wrap(timing->start + input.phase);
    }
    FxLegacyParams view(g, fixture->parameters, input.lower_base, list, s);
    fx_legacy::fx_legacy_evaluate_shape(g.legacy->profile, s,
                                        static_cast<std::uint32_t>(g.source_count()), phase,
                                        g.cycle_seconds, g.easing, g.curve_handles, view);
    fx_intents_finish(g.background_parameters, s, fixture->parameters, list, out);
    return;
  }

  double p0 = input.phase;
  double e = input.elapsed;
  if (g.has_cell_timings && timing) {
    // Length 1 shifts the frame's phase. Any other length ignores that phase and derives one from
    // elapsed time: start 0, length 2 and 0.2 s of a 1 s cycle give 0.4.
    if (timing->length == 1.0) {
      p0 = fx_wrap(input.phase + timing->start);
      e = input.elapsed + c * timing->start;
    } else {
      e = input.elapsed * timing->length + c * timing->start;
      p0 = fx_wrap(e / c);
    }
  }
  // A still gradient pins the base at 0, leaving the offsets to set the phase, while f.elapsed
  // keeps running.
  f.base = g.gradient && g.gradient->still ? 0.0 : p0;
  const double spatial = g.has_gradient_positions ? 0.0 : g.spatial_offset[s];
  f.chain = fx_wrap(f.base + g.phase_offset + g.random_phase[s] + spatial);
  // Direction 2 runs up and back within one cycle: 0.25 and 0.75 both give 0.5, and 0.5 gives 1.
  // Direction 1 runs backwards, with 0 staying 0 after the wrap.
  if (g.direction == 2)
    f.directed = f.chain < 0.5 ? 2.0 * f.chain : 2.0 * (1.0 - f.chain);
  else if (g.direction == 1)
    f.directed = fx_wrap(1.0 - f.chain);
  else
    f.directed = f.chain;
  const double o = g.mover_phases ? (*g.mover_phases)[s] : g.spread_offset[s];
  // The spread is added after the direction, so it is not mirrored. With spatial offsets it is
  // left out, and a folded peak of 1 is not wrapped to 0.
  f.phase = g.has_spatial_offsets ? f.directed : fx_wrap(o + f.directed);
  f.elapsed = e;
  f.leader_text = g.source_ids[static_cast<std::size_t>(g.cell_leader[s])];

  bool skip_crossfade = false;
  switch (g.family) {
    case FxGeneratorFamily::Strobe: fx_family_strobe(f); break;
    case FxGeneratorFamily::Fire: fx_family_fire(f); break;
    case FxGeneratorFamily::Pulse: fx_family_pulse(f); break;
    case FxGeneratorFamily::Copcar: fx_family_copcar(f); break;
    case FxGeneratorFamily::Sparkle: fx_family_sparkle(f); break;
    case FxGeneratorFamily::Storm: fx_family_storm(f); break;
    case FxGeneratorFamily::Random: fx_family_random(f); break;
    // The flag suppresses the colour source value below; layers are skipped for this family either
    // way.
    case FxGeneratorFamily::ColorCycle: skip_crossfade = fx_family_color_cycle(f); break;
    case FxGeneratorFamily::Chase: fx_family_chase(f); break;
    case FxGeneratorFamily::Mover: fx_family_mover(f); break;
    case FxGeneratorFamily::FaderWave: fx_family_fader_wave(f); break;
  }
  if (!skip_crossfade) {
    if (g.layers_enabled && g.family != FxGeneratorFamily::ColorCycle) fx_layers_apply(f);
    const std::uint32_t cs = g.standard_parameters[kFxStdColorSource];
    if (g.not_fader_wave && g.color_crossfade && fx_fixture_parameter(*fixture, cs) != nullptr) {
      const double n = fx_value_number_or(g, "colorCrossfade", 0.0);
      // Maps 0..1 onto 0..255, so 0.5 becomes 127.5.
      fx_intention_upsert(list, {cs, false, fx_clamp(n, 0.0, 1.0) * 255.0});
    }
  }
  fx_intents_finish(g.background_parameters, s, fixture->parameters, list, out);
}

}  // namespace vntcore::fx_generator
