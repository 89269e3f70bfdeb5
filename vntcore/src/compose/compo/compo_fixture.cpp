/*
 * Composes the output bytes of one fixture for one frame. The fixture's slot values are resolved
 * first and rewritten by its colour model, then intensity, position, chromaticity and strobe are
 * derived from them into a shared frame state. From that state the base bytes are written, and
 * later steps change those bytes in place: the conditional plan, frame overrides, raw values,
 * chromaticity channels and channel pairs. The order matters because later steps read bytes, marks
 * and flags left by earlier ones. The public curve functions turn levels or colour temperatures
 * into the numbers those steps use.
 */
#include "compo/compo_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#include "color/color.hpp"
#include "compo/compo_plan.hpp"
#include "compo/compo_values.hpp"
#include "ffi_guard/fault.hpp"

namespace vntcore::compo {
namespace {

// The white that chromaticity_step mixes towards when the fixture has no colour temperature range
// or the conversion gives no point.
constexpr color::ColorXy kFallbackWhite{0.3127159072215825, 0.3290014805066623};

// Returns the stored value as it is, neither clamped nor checked for being finite; callers that
// need a bounded value do that themselves.
double slot_or(const FixtureValues& v, unsigned i, double dflt) {
  return v.has(i) ? v.slots[i] : dflt;
}
double clamped_slot(const FixtureValues& v, unsigned i) {
  return v.has(i) ? clamp01(v.slots[i]) : 0.0;
}

std::uint64_t kind_word(double kp) {
  // The negated comparison also sends NaN to 0. Values from 2^64 up saturate, because converting
  // them to a 64-bit integer would be undefined.
  if (!(kp > 0.0)) return 0;
  if (kp >= 18446744073709551616.0) return ~0ull;
  return static_cast<std::uint64_t>(kp);
}

// The fixture's kind parameter as its fields.
struct KindWord {
  // Layout of the packed number: bits 0-15 hold min_k, bits 16-31 max_k, bits 32-39 mode_byte and
  // bit 40 white. For example 425986700 is 6500 * 65536 + 2700, giving min_k 2700, max_k 6500,
  // mode_byte 0 and white false. These 41 bits fit a double exactly.
  double min_k, max_k;
  std::uint8_t mode_byte;
  bool white;
  explicit KindWord(double kp) {
    const std::uint64_t p = kind_word(kp);
    min_k = static_cast<double>(p & 0xFFFF);
    max_k = static_cast<double>(p >> 16 & 0xFFFF);
    mode_byte = static_cast<std::uint8_t>(p >> 32);
    white = (p >> 40 & 1u) != 0;
  }
};

// Duv of a tint slot: (tint - 0.5) x 0.04; -0.02 when not finite.
double duv_of(const FixtureValues& v, bool use) {
  // `use` lets the caller drop the tint: chromaticity_step counts it only with a coarse tint
  // channel, chromaticity_channels only without one. A non-finite tint gives the same result as
  // tint 0.
  if (!use || !v.has(R_TINT)) return 0.0;
  if (!std::isfinite(v.slots[R_TINT])) return -0.02;
  return (v.slots[R_TINT] - 0.5) * 0.04;
}

// Rewrites the colour slots in place, so every later step sees the mixed colour. The three
// channels are read before anything is set, which keeps the formulas below on the original values.
// Kinds 6 and 7 switch between a white mode and a colour mode; the lower kinds mix by the colour
// amount.
void colour_model(FixtureValues& v, const RigFixture& fx, const KindWord& p) {
  const double r = clamped_slot(v, R_RED), g = clamped_slot(v, R_GREEN),
               b = clamped_slot(v, R_BLUE);
  const unsigned kind = fx.composition_kind;
  const bool w_usable = v.has(R_COLOR_AMOUNT) && std::isfinite(v.slots[R_COLOR_AMOUNT]);
  if (kind == 6 || kind == 7) {
    const double s6 = v.has(R_COLOR_TEMPERATURE) ? clamp01(v.slots[R_COLOR_TEMPERATURE]) : 0.5;
    // Read before set6 can overwrite the temperature slot. With a range of 2700 to 6500 and a slot
    // of 0.25 this gives 3650; an empty or reversed range falls back to 5600.
    const double t = p.min_k < p.max_k ? p.min_k + (p.max_k - p.min_k) * s6 : 5600.0;
    const double mode = p.mode_byte / 255.0;
    // In colour mode the temperature slot carries the mode byte as a unit value. Kind 7 keeps its
    // tint here, so it still shapes the white used for mixing below.
    auto set6 = [&] {
      v.set(R_COLOR_TEMPERATURE, mode);
      if (kind == 6) v.set(R_TINT, 0.5);
    };
    auto dark = [&] {
      for (unsigned i : {R_RED, R_GREEN, R_BLUE, R_WHITE, R_AMBER}) v.set(i, 0.0);
    };
    const bool colour = r > 0.0 || g > 0.0 || b > 0.0;
    // Without a usable colour amount the RGB slots decide. Any colour selects colour mode, with
    // neutral tint for both kinds; no colour darkens kind 6 and leaves kind 7 as it is.
    if (!w_usable) {
      if (colour) {
        v.set(R_COLOR_TEMPERATURE, mode);
        v.set(R_TINT, 0.5);
      } else if (kind == 6) {
        dark();
      }
      return;
    }
    double w = std::max(v.slots[R_COLOR_AMOUNT], 0.0);
    if (kind == 6 && w > 1.0) w = 1.0;
    // Uses the same 0.0001 threshold as strobe_and_colour_step, so both agree on when the fixture
    // is in white mode. Kind 7 then opens its RGB fully and leaves the temperature slot alone, so
    // that the real temperature reaches its channel.
    if (w <= 0.0001) {
      if (kind == 6) {
        dark();
        return;
      }
      v.set(R_RED, 1.0);
      v.set(R_GREEN, 1.0);
      v.set(R_BLUE, 1.0);
      if (p.white) v.set(R_WHITE, 1.0);
      v.set(R_AMBER, 0.0);
      return;
    }
    set6();
    // At 1 or more the colour is pure and the slots stand. Below that RGB moves along the line
    // from the white to the colour, while white and amber fade out with w because RGB carries the
    // white part.
    if (w < 1.0) {
      const Rgb3 white = kelvin_to_rgb(t, v.has(R_TINT) ? clamp01(v.slots[R_TINT]) : 0.5);
      v.set(R_RED, (r - white.r) * w + white.r);
      v.set(R_GREEN, (g - white.g) * w + white.g);
      v.set(R_BLUE, (b - white.b) * w + white.b);
      v.set(R_WHITE, clamped_slot(v, R_WHITE) * w);
      v.set(R_AMBER, clamped_slot(v, R_AMBER) * w);
    }
    return;
  }
  // An amount of 1 or more means pure colour, so there is nothing to mix. The negated comparison
  // keeps the test on the same side as the usable check before it.
  if (kind < 1 || kind > 5 || !w_usable || !(v.slots[R_COLOR_AMOUNT] < 1.0)) return;
  const double e = std::max(v.slots[R_COLOR_AMOUNT], 0.0);
  if (kind == 1 || kind == 2) {
    // The RGB value at amount 0: full for an RGB white, or off when cool/warm white channels
    // supply it. With r 0.2 and e 0.25 the red slot becomes 0.8 for c = 1 and 0.05 for c = 0.
    const double c = (kind == 2 && fx.has_coarse_cool_warm_white) ? 0.0 : 1.0;
    v.set(R_RED, (r - c) * e + c);
    v.set(R_GREEN, (g - c) * e + c);
    v.set(R_BLUE, (b - c) * e + c);
    if (kind == 2) v.set(R_WHITE, (clamped_slot(v, R_WHITE) - 1.0) * e + 1.0);
    v.set(R_AMBER, clamped_slot(v, R_AMBER) * e);
  } else if (kind == 3) {
    for (unsigned i : {R_RED, R_GREEN, R_BLUE, R_WHITE, R_AMBER}) v.set(i, clamped_slot(v, i) * e);
  } else if (kind == 4) {
    // For kind 4 the kind parameter is not a packed word but the unit temperature that the slot
    // approaches as the amount falls.
    const double q = clamp01(fx.kind_parameter);
    v.set(R_COLOR_TEMPERATURE, (slot_or(v, R_COLOR_TEMPERATURE, 0.5) - q) * e + q);
    // Tint approaches the neutral 0.5 in the same way. A non-finite tint counts as 0, since e * (0
    // - 0.5) + 0.5 is 0.5 - 0.5 * e.
    if (!v.has(R_TINT))
      v.set(R_TINT, 0.5);
    else if (!std::isfinite(v.slots[R_TINT]))
      v.set(R_TINT, 0.5 - 0.5 * e);
    else
      v.set(R_TINT, e * (v.slots[R_TINT] - 0.5) + 0.5);
  }
}

struct XyPoint {
  double x, y;
};

// The chromaticity of channel values already clamped to [0, 1].
XyPoint srgb_chromaticity(double r, double g, double b) {
  const color::ColorXyz c = color::color_linear_to_xyz(
      {color::color_srgb_decode(r), color::color_srgb_decode(g), color::color_srgb_decode(b)});
  // Black sums to zero and would divide by zero, so it takes a fixed white point instead.
  const double s = c.X + c.Y + c.Z;
  if (!std::isfinite(s) || s <= 0.0000001) return {0.3127, 0.329};
  return {c.X / s, c.Y / s};
}

bool valid_xy(const FixtureValues& v) {
  if (!v.has(R_CHROMA_X) || !v.has(R_CHROMA_Y)) return false;
  const double x = v.slots[R_CHROMA_X], y = v.slots[R_CHROMA_Y];
  // x + y may not pass 1, because the third chromaticity coordinate, 1 - x - y, would be negative.
  return std::isfinite(x) && std::isfinite(y) && x > 0.0 && y > 0.0 && x + y <= 1.0;
}

// Everything the channel writers read of one fixture in one frame.
struct FixtureFrame {
  // Held by reference, so the rig, fixture and columns must outlive the frame.
  const ComposeRig& rig;
  const RigFixture& fx;
  const ComposeColumns& cols;
  FixtureValues v;
  // A placeholder: compose_fixture sets the real word before colour_model reads it.
  KindWord p{0.0};
  double intensity = 0.0;  // the curved intensity
  double factor = 0.0;     // intensity factor of the colour channels
  double strobe = 0.0;
  bool dimmer_fixture = false;
  bool shows_colour = false;
  bool pan_tilt_active = false;
  // Read by unit_value only while pan_tilt_active is set; otherwise the slots are used directly.
  double pan = 0.5, tilt = 0.5;
  bool xy_computed = false;
  XyPoint xy{0.3127, 0.329};

  FixtureFrame(const ComposeRig& r, const RigFixture& f, const ComposeColumns& c)
      : rig(r), fx(f), cols(c) {}

  // Scale of the cyan, magenta and yellow channels. The colour amount wins over the colour
  // control, and the control is first rounded to a whole byte step: 0.25 * 255 is 63.75, which
  // becomes 64 / 255.
  double colour_factor() const {
    if ((v.has(R_COLOR_CONTROL) || v.has(R_COLOR_AMOUNT)) &&
        (fx.fixture_flags & kFixtureColourControlScaling) && fx.has_cyan) {
      if (v.has(R_COLOR_AMOUNT)) return clamp01(v.slots[R_COLOR_AMOUNT]);
      if (v.has(R_COLOR_CONTROL))
        return clamp01(round_half_away(clamp01(v.slots[R_COLOR_CONTROL]) * 255.0) / 255.0);
    }
    return 1.0;
  }

  // The value of a role before the channel's response is applied. It relies on the earlier steps
  // having filled intensity, factor, pan, tilt and xy.
  double unit_value(LayoutRole role) const {
    // The clamped colour slots, worked out only by the roles that mix them.
    double R = 0.0, G = 0.0, B = 0.0, W = 0.0;
    auto rgbw = [&] {
      R = clamped_slot(v, R_RED);
      G = clamped_slot(v, R_GREEN);
      B = clamped_slot(v, R_BLUE);
      W = clamped_slot(v, R_WHITE);
    };
    switch (role) {
      case R_DIMMER: return intensity;
      case R_RED:
      case R_GREEN:
      case R_BLUE:
      case R_WHITE: return clamped_slot(v, role) * factor;
      case R_AMBER: return clamped_slot(v, R_AMBER) * factor;
      case R_DERIVED_A: {
        rgbw();
        // Has to return before the table lookup, as kK has entries for codes 0 to 2 only.
        if (fx.mode_code == 3) return W * factor;
        static constexpr double kK[3] = {0.35, 0.55, 0.2};
        // The white share, weighted by mode, plus the amount by which green and blue both exceed
        // red. With R 0.2, G 0.6, B 0.8, W 0 and mode 0 this is 0.2 * 0.35 + 0.4 = 0.47, then
        // scaled by factor.
        return (std::max(std::min({R, G, B}), W) * kK[fx.mode_code] +
                std::max(std::min(G, B) - R, 0.0)) *
               factor;
      }
      case R_DERIVED_B: {
        rgbw();
        const unsigned m = fx.mode_code;
        if (m == 3) return G * factor;
        // Splits the colour into a white part h, amber a that counts less as blue rises, the
        // yellow surplus y over blue, and the green surplus g over red and blue. The weights can
        // add up to more than 1, hence the clamp before scaling. R 1, G 0.5 with no blue, white or
        // amber gives y 0.5 and, in mode 0, 0.425.
        const double h = std::max(std::min({R, G, B}), W);
        const double a = (1.0 - B) * clamped_slot(v, R_AMBER);
        const double y = std::max(std::min(R, G) - B, 0.0);
        const double g = std::max(G - std::max(R, B), 0.0);
        double out = m == 1   ? 0.7 * h + 0.3 * a + 0.75 * y + 0.25 * g
                     : m == 2 ? 0.95 * h + 0.2 * a + y + 0.85 * g
                              : 0.75 * h + 0.25 * a + 0.85 * y + 0.45 * g;
        return clamp01(out) * factor;
      }
      case R_PAN: return pan_tilt_active ? pan : slot_or(v, R_PAN, 0.5);
      case R_TILT: return pan_tilt_active ? tilt : slot_or(v, R_TILT, 0.5);
      case R_CYAN:
      case R_MAGENTA:
      case R_YELLOW: {
        // These channels subtract light, so without a dimmer the intensity is folded in by pushing
        // them towards 1. With h 0.2 and intensity 0.5 the result is 0.6, and at intensity 0 it is
        // 1.
        const double h = clamped_slot(v, role) * colour_factor();
        return dimmer_fixture ? h : 1.0 - (1.0 - h) * intensity;
      }
      case R_PLAIN_A:
      case R_PLAIN_B: return slot_or(v, role, 0.0);
      case R_COOL_WHITE:
      case R_WARM_WHITE: {
        W = clamped_slot(v, R_WHITE);
        double f = 1.0;
        if (fx.has_coarse_cool_warm_white && v.has(R_COLOR_TEMPERATURE)) {
          // A crossfade in which both channels are full at the middle: 0 gives cool 1 and warm 0,
          // 0.5 gives both 1, and 0.75 gives cool 0.5 and warm 1.
          const double s6 = clamp01(v.slots[R_COLOR_TEMPERATURE]);
          f = role == R_COOL_WHITE ? std::min(2.0 * (1.0 - s6), 1.0) : std::min(2.0 * s6, 1.0);
        }
        return f * W * factor;
      }
      case R_CHROMA_X:
      case R_CHROMA_Y: {
        // The point worked out by chromaticity_step comes first, then a valid pair of slots, then
        // a fixed white.
        if (xy_computed) return role == R_CHROMA_X ? xy.x : xy.y;
        if (valid_xy(v)) return v.slots[role];
        return role == R_CHROMA_X ? 0.3127 : 0.329;
      }
      default: return 0.0;
    }
  }
};

// Maps a unit tint to a DMX value through a low section, a neutral band around 0.5 and a high
// section; the exact ends have values of their own. Tag 1 runs both sections backwards. With m[1]
// 10, m[2] 100 and u a fifth of the way to kLow, the result is 28, or 82 when reversed.
double tint_dmx(double u, const RangeMap& map) {
  const auto& m = map.values;  // m[1]..m[7] are read
  const bool rev = map.tag == 1;
  if (u == 0.0) return m[1];
  if (u == 1.0) return m[7];
  constexpr double kLow = 123.5 / 255.0;
  constexpr double kHigh = 132.5 / 255.0;
  if (u < kLow) {
    const double t = u / kLow;
    return rev ? m[2] + (m[1] - m[2]) * t : m[1] + (m[2] - m[1]) * t;
  }
  if (u > kHigh) {
    // 122.5 is 255 - 132.5, so t reaches 1 just as u does.
    const double t = (u - kHigh) / (122.5 / 255.0);
    return rev ? m[6] + (m[5] - m[6]) * t : m[5] + (m[6] - m[5]) * t;
  }
  return round_half_away((m[3] + m[4]) / 2.0);
}

std::uint8_t colour_control_byte(const FixtureFrame& f, bool wide, bool fine) {
  const FixtureValues& v = f.v;
  const bool has_control = v.has(R_COLOR_CONTROL);
  const std::uint32_t control_byte =
      has_control ? round_clamp(clamp01(v.slots[R_COLOR_CONTROL]) * 255.0, 255.0) : 0;
  if (!wide) return static_cast<std::uint8_t>(control_byte);
  // Multiplying by 257 repeats the byte in both halves, so 0x40 becomes 0x4040.
  std::uint32_t c16 = control_byte * 257;
  if (f.fx.composition_kind == 0 && v.has(R_COLOR_AMOUNT)) {
    const std::uint32_t c = round_clamp(clamp01(v.slots[R_COLOR_AMOUNT]) * 65535.0, 65535.0);
    // Signed, so that a control byte above the amount's high byte gives a small negative number
    // instead of wrapping.
    const std::int64_t diff =
        static_cast<std::int64_t>(c >> 8) - static_cast<std::int64_t>(control_byte);
    // The finer 16-bit amount is used only while it agrees with the control byte within one step.
    // A control of 0.25 gives 64; an amount of 0.25 gives 0x4000, whose high byte is 64, so it is
    // taken. An amount of 0.5 has high byte 128, so 0x4040 stays.
    if (!has_control || (diff >= -1 && diff <= 1)) c16 = c;
  }
  return static_cast<std::uint8_t>(fine ? c16 : c16 >> 8);
}

// Integer (8-bit, or 16-bit when `wide`) of one channel.
std::uint32_t channel_value(const FixtureFrame& f, const RigChannel& ch,
                            const ChannelResponse& resp, bool wide) {
  const FixtureValues& v = f.v;
  const LayoutRole role = ch.role;
  const double full = wide ? 65535.0 : 255.0;
  // With a raised low end the response would lift an idle channel above zero, so strobe and
  // circular channels return 0 directly in that case.
  const bool idle_low = !resp.invert && clamp01(resp.output_low) > 0.0;
  switch (role) {
    case R_UNUSED: return 0;
    case R_STROBE: {
      // strobe_curve_value reads the first range unconditionally, so an empty span takes the plain
      // conversion below. The sum is formed in 64 bits so that it cannot wrap past the check.
      if (ch.strobe_span.count != 0) {
        const auto& list = f.rig.strobe_ranges;
        if (static_cast<std::uint64_t>(ch.strobe_span.start) + ch.strobe_span.count > list.size())
          ::vntcore::fault("strobe span out of range");
        return strobe_curve_value(
            f.strobe, std::span(list).subspan(ch.strobe_span.start, ch.strobe_span.count), wide);
      }
      if (f.strobe == 0.0 && idle_low) return 0;
      return channel_convert(resp, f.strobe, wide, false);
    }
    case R_COLOR_TEMPERATURE: {
      const std::uint32_t r =
          channel_convert(resp, slot_or(v, R_COLOR_TEMPERATURE, 0.5), wide, false);
      // A composed temperature channel does not output 0; the smallest value is 1, which for a
      // 16-bit channel lands in the fine byte.
      return r == 0 ? 1 : r;
    }
    case R_TINT: {
      double u = slot_or(v, R_TINT, 0.5);
      // Tag 2 bypasses the range maps. The test is on map b for both widths, although 8-bit
      // channels then read their values from map a.
      if (f.fx.range_map_b.tag == 2) return channel_convert(resp, u, wide, false);
      if (!std::isfinite(u)) u = 0.5;
      u = std::min(u, 1.0);
      const double dmx = tint_dmx(u, wide ? f.fx.range_map_b : f.fx.range_map_a);
      // Works on a copy because the response belongs to the shared rig. Inversion is turned off so
      // that the mapped DMX value is not flipped.
      ChannelResponse plain = resp;
      plain.invert = false;
      return channel_convert(plain, dmx / full, wide, false);
    }
    case R_INDEXED_A:
    case R_INDEXED_B:
    case R_INDEXED_C: {
      double x = slot_or(v, role, 0.0);
      // On an 8-bit channel the index is rounded to a byte step before the response scales it.
      if (!wide) x = round_half_away(x * 255.0) / 255.0;
      return channel_convert(resp, x, wide, false);
    }
    case R_CIRCULAR:
      // Only the resting value is written here; a present slot reaches the output later through
      // write_pairs.
      if (!v.has(R_CIRCULAR) && idle_low) return 0;
      return channel_convert(resp, 0.0, wide, false);
    default: return channel_convert(resp, f.unit_value(role), wide, ch.chromaticity);
  }
}

// Writes the base byte of each channel, which the later steps then modify. It needs the frame
// state complete, and a channel beyond the end of dest is skipped while the rest go on.
void write_channels(const FixtureFrame& f, std::span<std::uint8_t> dest, std::size_t start) {
  const RigFixture& fx = f.fx;
  const ComposeRig& rig = f.rig;
  if (static_cast<std::uint64_t>(fx.channel_base) + fx.channel_count > rig.channels.size())
    ::vntcore::fault("fixture channels out of range");
  for (std::uint32_t i = 0; i < fx.channel_count; ++i) {
    const RigChannel& ch = rig.channels[fx.channel_base + i];
    if (ch.detached_fine) continue;
    const std::size_t pos = start + i;
    if (pos >= dest.size()) continue;
    if (ch.response_index >= rig.responses.size()) ::vntcore::fault("response out of range");
    const ChannelResponse& resp = rig.responses[ch.response_index];
    // Coarse and fine halves both compute the same 16-bit value, and each then keeps its own byte.
    const bool wide = ch.fine || ch.has_fine_partner;
    std::uint8_t byte = 0;
    if (ch.role == R_COLOR_CONTROL) {
      byte = colour_control_byte(f, wide, ch.fine);
      // Colour control bypasses the response conversion, so inversion has to be applied to the
      // byte here.
      if (resp.invert) byte = static_cast<std::uint8_t>(255 - byte);
    } else if (ch.role == R_COLOR_TEMPERATURE && f.shows_colour) {
      // In colour mode the mode byte goes out exactly as given, since a response conversion could
      // shift it to another value.
      byte = ch.fine ? 0 : f.p.mode_byte;
    } else {
      const std::uint32_t v = channel_value(f, ch, resp, wide);
      byte = static_cast<std::uint8_t>(!wide ? v : ch.fine ? v & 0xFF : v >> 8);
    }
    dest[pos] = byte;
  }
}

// The section of the layer that supplies slots 28 and 29 for the raw-mark rule.
bool pair_source_carries(const FixtureFrame& f, std::uint32_t index, const FixtureValues* leading) {
  // Tells whether the layer supplying these slots carries either of them. The sections are
  // searched in priority order and the first one with a record decides, even when it lacks both
  // slots. When the state byte can release the slots, the leading record decides alone.
  constexpr std::uint32_t kBits = slot_bit(R_CIRCULAR) | slot_bit(R_EXTRA_LEVEL);
  if (f.cols.releases_pair_slots()) return leading != nullptr && (leading->present & kBits) != 0;
  for (std::size_t j :
       {kSecFull, kSecReplace, kSecSelected, kSecLeadingLayer, kSecUpper, kSecLower}) {
    const std::uint32_t at = f.cols.record(j, index);
    if (at == kNoRecord) continue;
    const SparseRecord r = f.cols.sparse(j, at);
    return r.mask_fits() && (r.mask() & kBits) != 0;
  }
  return false;
}

// Writes the circular and extra-level slots onto their channel pairs. A non-empty `marks` is
// handed on with the fixture's start so that positions can be matched to marks.
void write_pairs(const FixtureFrame& f, std::span<std::uint8_t> dest, std::size_t start,
                 std::span<const std::uint8_t> marks) {
  const ComposeRig& rig = f.rig;
  const RigFixture& fx = f.fx;
  const FixtureValues& v = f.v;
  auto pairs = [&](Span s) {
    if (static_cast<std::uint64_t>(s.start) + s.count > rig.pairs.size())
      ::vntcore::fault("pairs out of range");
    return std::span(rig.pairs).subspan(s.start, s.count);
  };
  auto write = [&](const ChannelPair& p, double x) {
    // Checked before the coarse offset indexes the fixture's channels.
    if (p.coarse >= fx.channel_count) return;
    const ChannelResponse& resp =
        rig.responses.at(rig.channels[fx.channel_base + p.coarse].response_index);
    // kNone must be passed on unchanged; adding the start to it would turn "no fine channel" into
    // a position.
    const std::uint64_t fine = p.fine == kNone ? kNone : start + static_cast<std::uint64_t>(p.fine);
    channel_pair_write(dest, start + static_cast<std::uint64_t>(p.coarse), fine, resp, x, marks,
                       start);
  };
  if (v.has(R_CIRCULAR))
    for (const ChannelPair& p : pairs(fx.pairs_a)) write(p, v.slots[R_CIRCULAR]);
  if (v.has(R_EXTRA_LEVEL)) {
    double e = 1.0;
    // With circular pairs but no colour control channel, the extra level is scaled by the colour
    // amount, or by the colour control when there is no amount.
    if (fx.pairs_a.count != 0 && !fx.has_color_control)
      e = v.has(R_COLOR_AMOUNT)    ? v.slots[R_COLOR_AMOUNT]
          : v.has(R_COLOR_CONTROL) ? v.slots[R_COLOR_CONTROL]
                                   : 1.0;
    for (const ChannelPair& p : pairs(fx.pairs_b)) write(p, v.slots[R_EXTRA_LEVEL] * e);
  }
}

// Current value (unit) of an extra channel as composed so far.
double extra_current(const ExtraChannel& e, std::span<const std::uint8_t> dest, std::size_t start) {
  // Reads back the bytes composed so far: 0x80 and 0x40 give 32832 / 65535, about 0.501. A coarse
  // position outside dest counts as 0, and a missing fine byte as a low byte of 0.
  const std::size_t c = start + e.coarse;
  if (c >= dest.size()) return 0.0;
  if (e.fine == kNone) return dest[c] / 255.0;
  const std::size_t fpos = start + e.fine;
  const std::uint32_t lo = fpos < dest.size() ? dest[fpos] : 0;
  return (static_cast<std::uint32_t>(dest[c]) << 8 | lo) / 65535.0;
}

// Applies an override record over the composed bytes in two passes: the first gathers group
// maxima, the second converts and writes. The first must finish before any write, because it reads
// the same bytes that the second changes.
void channel_overrides(const FixtureFrame& f, std::span<std::uint8_t> dest, std::size_t start,
                       std::uint32_t at) {
  const ComposeRig& rig = f.rig;
  const RigFixture& fx = f.fx;
  const OverrideRecord r{f.cols.sections[kSecOverride], at};
  const std::uint32_t kind = r.kind();
  const std::uint32_t mode = r.mode();
  const double level = r.level();
  double c = r.fade();
  double k = r.scale();
  const std::uint32_t n = r.count();
  // A fade that is not finite or above 1 means full effect, while zero or less leaves the composed
  // bytes untouched.
  if (!std::isfinite(c) || c > 1.0) c = 1.0;
  if (c <= 0.0) return;
  k = (!std::isfinite(k) || k > 1.0) ? 1.0 : clamp01(k);
  const double m = clamp01(f.cols.master);
  if (static_cast<std::uint64_t>(fx.extra_channels.start) + fx.extra_channels.count >
      rig.extra_channels.size())
    ::vntcore::fault("extra channels out of range");
  const auto extras =
      std::span(rig.extra_channels).subspan(fx.extra_channels.start, fx.extra_channels.count);
  const bool flag1_only = fx.extra_flag_1 && !fx.extra_flag_0;
  // Gives a null channel for an index past the list or a non-finite value, and both passes skip
  // such items.
  auto item = [&](std::uint32_t i, const ExtraChannel*& e, double& value) {
    const std::uint32_t idx = r.item_index(i);
    value = r.item_value(i);
    e = idx < extras.size() && std::isfinite(value) ? &extras[idx] : nullptr;
  };
  // Largest current value of the flagged kind-2 channels, and the largest
  // dimmed product of the kind-2 channels of the extra-flag rule.
  double largest_current = 0.0;
  double z = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const ExtraChannel* e = nullptr;
    double value = 0.0;
    item(i, e, value);
    if (e == nullptr || e->kind != 2) continue;
    if (e->flag) largest_current = std::max(largest_current, extra_current(*e, dest, start));
    z = std::max(z, value * (mode == 2 ? level : 1.0) * m * k);
  }
  double g = 1.0;
  // The curve is applied to the largest product and shared as one ratio, which keeps the
  // proportions between channels. With curve 1 and products 0.5 and 0.25, g is 0.25 / 0.5 = 0.5,
  // giving 0.25 and 0.125. A largest product of 0 would divide by zero.
  if (kind == 0 && fx.dimmer_curve != 0)
    g = z == 0.0 ? 0.0 : dimmer_curve(fx.dimmer_curve, clamp01(z)) / z;
  for (std::uint32_t i = 0; i < n; ++i) {
    const ExtraChannel* e = nullptr;
    double value = 0.0;
    item(i, e, value);
    if (e == nullptr) continue;
    const std::size_t cpos = start + e->coarse;
    if (e->coarse >= dest.size() || cpos >= dest.size()) continue;
    double x = 0.0;
    if (e->kind == 1) {
      x = dimmer_curve(fx.dimmer_curve, clamp01(clamp01(mode == 1 ? level : value) * m * k));
    } else if ((kind == 1 || kind == 2) && e->kind == 2) {
      if (!e->flag) continue;
      // Kind 1 scales each channel's own composed value, kind 2 the group's largest. With composed
      // values 0.8 and 0.4, item values 0.5 and k 1, kind 1 gives 0.4 and 0.2, kind 2 gives 0.4
      // twice.
      x = value * (kind == 1 ? extra_current(*e, dest, start) : largest_current) * k;
    } else if (flag1_only && e->kind == 2) {
      x = value * (mode == 2 ? level : 1.0) * m * k * g;
    } else {
      // Remaining cases are absolute values that neither the master nor the scale dims.
      x = clamp01(value);
    }
    const bool wide = e->fine != kNone;
    const ChannelResponse& resp = rig.responses.at(e->response_index);
    std::uint32_t nv = channel_convert(resp, x, wide, false);
    // Like the temperature role in channel_value, this kind has a smallest output of 1. The fade
    // below may still bring it lower.
    if (e->kind == 3 && nv == 0) nv = 1;
    const std::size_t fpos = wide ? start + e->fine : 0;
    if (c < 1.0) {
      const std::uint32_t lo = wide && fpos < dest.size() ? dest[fpos] : 0;
      const double old =
          wide ? static_cast<double>(static_cast<std::uint32_t>(dest[cpos]) << 8 | lo) : dest[cpos];
      // A partial fade blends in output steps: from 200 towards 100 at 0.25 gives 175.
      nv = round_clamp(old + (static_cast<double>(nv) - old) * c, wide ? 65535.0 : 255.0);
    }
    if (wide) {
      dest[cpos] = static_cast<std::uint8_t>(nv >> 8);
      if (fpos < dest.size()) dest[fpos] = static_cast<std::uint8_t>(nv);
    } else {
      dest[cpos] = static_cast<std::uint8_t>(nv);
    }
  }
}

// Marks channels with the raw values of sections 11, 12 and 13 and writes them;
// returns whether any channel was marked.
bool raw_values(const FixtureFrame& f, std::uint32_t index, std::span<std::uint8_t> dest,
                std::size_t start, ComposeScratch& scratch) {
  // Relies on overrides_step having sized and cleared the marks and values for this fixture; they
  // are indexed here without a further size check.
  const RigFixture& fx = f.fx;
  const ComposeRig& rig = f.rig;
  auto& marks = scratch.raw_marks;
  auto& bytes = scratch.raw_values;
  bool any = false;
  // Later sections overwrite the value of an earlier one at the same offset. The second is left
  // out in direct values mode.
  for (std::size_t j : {kSecRawFirst, kSecRawSecond, kSecRawThird}) {
    if (j == kSecRawSecond && f.cols.direct()) continue;
    const std::uint32_t at = f.cols.record(j, index);
    if (at == kNoRecord) continue;
    const WordRecord w = f.cols.words(j, at);
    const std::uint32_t n = w.count();
    for (std::uint32_t i = 0; i < n; ++i) {
      const RawEntry e{w.word(i)};
      const bool unblockable = e.unblockable();
      // Unblockable entries are taken from the first and third sections but not from the second.
      if (j == kSecRawSecond && unblockable) continue;
      const std::uint32_t off = e.offset();
      if (off >= fx.channel_count) continue;
      if (plan_write_blocked(rig, index, off, unblockable, f.v.block, f.cols)) continue;
      marks[off] = 1;
      bytes[off] = e.value();
      any = true;
    }
  }
  if (!any) return false;
  const double m = clamp01(f.cols.master);
  // Raw values on intensity channels (the class flag without the kept bit,
  // as the plan inputs dim them) follow the frame master.
  auto map = [&](std::uint32_t ch, double u) {
    // Only the class flag without the kept flag dims: a raw value of 1.0 under a master of 0.5
    // becomes 0.5 there and stays 1.0 elsewhere.
    const std::size_t k = fx.channel_base + ch;
    return rig.class_flags[k] != 0 && rig.kept_flags[k] == 0 ? u * m : u;
  };
  for (std::uint32_t i = 0; i < fx.channel_count; ++i) {
    if (!marks[i]) continue;
    const RigChannel& ch = rig.channels[fx.channel_base + i];
    const ChannelResponse& resp = rig.responses.at(rig.own_responses[fx.response_base + i]);
    // A marked coarse channel with a marked fine channel of its role forms a 16-bit value.
    std::uint32_t partner = kNone;
    if (!ch.fine) {
      // The next channel is tried first, as the usual place of a fine byte, before the whole
      // fixture is searched for a marked fine channel of the same role.
      if (i + 1 < fx.channel_count && marks[i + 1] && rig.channels[fx.channel_base + i + 1].fine &&
          rig.channels[fx.channel_base + i + 1].role == ch.role) {
        partner = i + 1;
      } else if (ch.has_fine_partner) {
        for (std::uint32_t k = 0; k < fx.channel_count; ++k) {
          const RigChannel& o = rig.channels[fx.channel_base + k];
          if (k != i && marks[k] == 1 && o.fine && o.role == ch.role) {
            partner = k;
            break;
          }
        }
      }
    }
    if (partner != kNone) {
      // The two raw bytes are joined before dimming and conversion, so 0x12 and 0x34 are treated
      // as 0x1234 / 65535.
      const double u =
          map(i, (static_cast<std::uint32_t>(bytes[i]) << 8 | bytes[partner]) / 65535.0);
      const std::uint32_t v = channel_convert(resp, u, true, false);
      if (start + i < dest.size()) dest[start + i] = static_cast<std::uint8_t>(v >> 8);
      if (start + partner < dest.size()) dest[start + partner] = static_cast<std::uint8_t>(v);
      // Without this the loop would reach the fine channel later and overwrite its low byte with
      // an 8-bit conversion. A fine channel listed before its coarse one is first written alone
      // and then replaced by the pair.
      marks[partner] = 2;  // written with its coarse channel
      continue;
    }
    if (marks[i] == 2) continue;
    const std::uint32_t v = channel_convert(resp, map(i, bytes[i] / 255.0), false, false);
    if (start + i < dest.size()) dest[start + i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

void chromaticity_channels(const FixtureFrame& f, std::span<std::uint8_t> dest, std::size_t start) {
  const RigFixture& fx = f.fx;
  const FixtureValues& v = f.v;
  double lo = f.p.min_k, hi = f.p.max_k;
  // The packed range is used only for composition kind 0 with a non-zero, rising range; otherwise
  // 2000 to 10000 applies.
  if (fx.composition_kind != 0 || !(lo < hi) || lo == 0.0) {
    lo = 2000.0;
    hi = 10000.0;
  }
  const double s6 = v.has(R_COLOR_TEMPERATURE) ? clamp01(v.slots[R_COLOR_TEMPERATURE]) : 0.5;
  const auto xy = color::color_cct_to_xy(lo + (hi - lo) * s6, duv_of(v, !fx.has_coarse_tint));
  // When the conversion yields no point, the bytes composed earlier stay.
  if (!xy) return;
  const ComposeRig& rig = f.rig;
  if (static_cast<std::uint64_t>(fx.aux_pairs.start) + fx.aux_pairs.count > rig.aux_pairs.size())
    ::vntcore::fault("aux pairs out of range");
  for (std::uint32_t i = 0; i < fx.aux_pairs.count; ++i) {
    const AuxPair& a = rig.aux_pairs[fx.aux_pairs.start + i];
    const double c = a.flag ? xy->y : xy->x;
    // Places the coordinate between the pair's two end values. For ends 0.2 and 0.6 a coordinate
    // of 0.3 is a quarter of the way, which gives 16384; coordinates outside the ends clamp.
    const std::uint32_t v16 =
        round_clamp(clamp01((c - a.value_a) / (a.value_b - a.value_a)) * 65535.0, 65535.0);
    const std::size_t cp = start + a.coarse;
    if (cp < dest.size()) dest[cp] = static_cast<std::uint8_t>(v16 >> 8);
    if (a.fine != kNone && start + a.fine < dest.size())
      dest[start + a.fine] = static_cast<std::uint8_t>(v16);
  }
}

}  // namespace

// Approximates the colour of a white at the given temperature, applies the tint and scales the
// result so that its largest channel is 1.
Rgb3 kelvin_to_rgb(double kelvin, double tint) {
  const double t =
      (std::isfinite(kelvin) && kelvin > 0.0) ? std::clamp(kelvin, 1000.0, 40000.0) / 100.0 : 56.0;
  double r = t <= 66.0 ? 255.0 : 329.698727446 * std::pow(t - 60.0, -0.1332047592);
  double g = t <= 66.0 ? 99.4708025861 * std::log(t) - 161.1195681661
                       : 288.1221695283 * std::pow(t - 60.0, -0.0755148492);
  // Blue is off up to 1900 kelvin. That branch also keeps the logarithm away from t = 10, where
  // its argument would be 0.
  double b = t >= 66.0   ? 255.0
             : t <= 19.0 ? 0.0
                         : 138.5177312231 * std::log(t - 10.0) - 305.0447927307;
  r = clamp01(r / 255.0);
  g = clamp01(g / 255.0);
  b = clamp01(b / 255.0);
  // Tint 0.5 is neutral. Above it red and blue are cut, down to 0.7 at tint 1; below it green is
  // cut, down to 0.7 at tint 0.
  const double o = std::isfinite(tint) ? (clamp01(tint) - 0.5) * 0.6 : 0.0;
  r *= 1.0 - std::max(o, 0.0);
  b *= 1.0 - std::max(o, 0.0);
  g *= 1.0 + std::min(o, 0.0);
  const double mx = std::max({r, g, b});
  // Rejects NaN, infinity, zero and subnormal maxima, which could not be divided by usefully, and
  // returns plain white.
  if (!std::isnormal(mx) || mx <= 0.0) return {1.0, 1.0, 1.0};
  return {r / mx, g / mx, b / mx};
}

// Expects x in 0 to 1; callers clamp first. At 0.5, curve 1 gives 0.25, curve 2 gives 0.5 and
// curve 4 gives 0.525. Curve 4 jumps from 0 to just above 0.05, curve 5 is a switch at one half,
// and unknown numbers are linear.
double dimmer_curve(std::uint8_t curve, double x) {
  switch (curve) {
    case 1: return x * x;
    case 2: return (3.0 - 2.0 * x) * x * x;
    case 3: return x <= 0.0 ? 0.0 : x >= 1.0 ? 1.0 : std::pow(x, 2.2);
    case 4: return x <= 0.0 ? 0.0 : 0.05 + 0.95 * x;
    case 5: return x >= 0.5 ? 1.0 : 0.0;
    default: return x;
  }
}

// Turns a strobe level into a channel value through the fixture's strobe ranges. `ranges` must not
// be empty, because its first entry supplies the closed value.
std::uint32_t strobe_curve_value(double level, std::span<const StrobeRange> ranges, bool wide) {
  const double unit = wide ? 257.0 : 1.0;
  const double full = wide ? 65535.0 : 255.0;
  // The negated test also treats NaN as closed. In 16 bits the closed byte is put in the high half
  // with a low half of 0.
  if (!(level > 0.0009)) {
    const double closed = std::min<std::uint32_t>(ranges[0].dmx_value, 255);
    return static_cast<std::uint32_t>(closed * (wide ? 256.0 : 1.0));
  }
  double lo = ranges[0].value_a, hi = ranges[0].value_b;
  for (const StrobeRange& r : ranges) {
    lo = std::min(lo, r.value_a);
    hi = std::max(hi, r.value_b);
  }
  // Level 1/255 maps to 0 and level 1 to 1, so the smallest byte step already sits at the slow end
  // of the combined span.
  const double d = clamp01((std::min(level, 1.0) - 1.0 / 255.0) / (254.0 / 255.0));
  const double f = lo + (hi - lo) * d;
  const StrobeRange* pick = nullptr;
  for (const StrobeRange& r : ranges) {
    if (f >= r.value_a && f <= r.value_b) {
      pick = &r;
      break;
    }
  }
  // A rate that falls in a gap between ranges takes the range with the nearest edge; the first one
  // wins a tie.
  if (pick == nullptr) {
    double best = INFINITY;
    for (const StrobeRange& r : ranges) {
      const double dist = std::min(std::fabs(f - r.value_a), std::fabs(f - r.value_b));
      if (dist < best) {
        best = dist;
        pick = &r;
      }
    }
    // Reached when no distance compared as smaller, for example when the range values are NaN.
    if (pick == nullptr) pick = &ranges[0];
  }
  double value = 0.0;
  if (pick->has_dmx_range) {
    const double from = std::min<std::uint32_t>(pick->dmx_low, 255);
    const double to = std::min<std::uint32_t>(pick->dmx_high, 255);
    // The floor on the divisor keeps a range of zero width from dividing by zero.
    const double u =
        clamp01((f - pick->value_a) / std::max(pick->value_b - pick->value_a, 0.000001));
    // With value_a 1, value_b 11 and f 6, u is 0.5; DMX 10 to 250 then gives 130, or 130 * 257 =
    // 33410 in 16 bits. A dmx_high below dmx_low simply runs downwards.
    value = (to - from) * unit * u + from * unit;
  } else {
    // With a single DMX value the output keeps clear of it: a low value leaves the span from c + 1
    // up to full, a high value the span from 16 to c - 1. A value of 0 uses the level itself, with
    // 1/255 as its minimum.
    const double c = std::min<std::uint32_t>(pick->dmx_value, 255);
    const double x = std::min(level, 1.0);
    if (c == 0.0) {
      value = std::max(level, 1.0 / 255.0) * full;
    } else if (c < 128.0) {
      const double a = wide ? (c + 1.0) * 257.0 : c + 1.0;
      value = a + (full - a) * x;
    } else {
      const double a = wide ? 4112.0 : 16.0;
      const double b = wide ? c * 257.0 - 257.0 : c - 1.0;
      value = a + (b - a) * x;
    }
  }
  return round_clamp(value, full);
}

namespace {

// One fixture's pass over its channels: the frame state it reads, where it
// writes, and what the earlier steps found for the later ones.
// The frame state is held apart (f): the channel writers take its address,
// so the pass's own flags stay in registers.
struct FixturePass {
  FixtureFrame& f;
  std::uint32_t index;
  std::uint8_t state;
  std::span<std::uint8_t> dest;
  // Start addresses count from 1, so an address of 1 becomes position 0, and an address of 0 must
  // not reach this subtraction.
  std::size_t start;  // the fixture's first position in dest
  ComposeScratch& scratch;
  // Points into the LeadingStore of compose_fixture, which has to outlive the pass.
  const FixtureValues* leading = nullptr;  // the leading record, when the frame has one
  bool plan_effect = false;                // the fixture's plan took effect
  bool pairs_written = false;              // the role-28/29 pairs are written
  bool marked = false;                     // raw values marked channels

  FixturePass(FixtureFrame& frame, std::uint32_t i, std::uint8_t st, std::span<std::uint8_t> d,
              ComposeScratch& sc)
      : f(frame), index(i), state(st), dest(d), start(f.fx.start_address - 1), scratch(sc) {}
  bool direct() const { return f.cols.direct(); }
  bool no_raw() const { return (f.fx.fixture_flags & kFixtureNoRaw) != 0; }
  // Valid only when the fixture's plan_index is not kNone; plan_apply_step checks that before
  // plan_effect can become true.
  const ConditionalPlan& plan() const { return f.rig.plans.at(f.fx.plan_index); }
};

// Raw storage of the leading record: most frames carry direct values and
// never build it, so it is not cleared on every fixture.
struct LeadingStore {
  // Aligned so that a FixtureValues can be constructed in the bytes.
  alignas(FixtureValues) unsigned char bytes[sizeof(FixtureValues)];
};
// The object built in the store is not destroyed explicitly, which is fine only while its
// destructor does nothing.
static_assert(std::is_trivially_destructible_v<FixtureValues>);

// The fixture's values: as they stand in direct values mode, else
// resolved from its layers with the leading record.
void values_step(FixturePass& p, LeadingStore& store) {
  FixtureFrame& f = p.f;
  const ComposeColumns& cols = f.cols;
  // Direct values come from the base section alone. A fixture without a record keeps its initial
  // values, and `leading` stays null.
  if (p.direct()) {
    const std::uint32_t at = cols.record(kSecBase, p.index);
    if (at != kNoRecord) (void)read_sparse_record_into(f.v, cols.sections[kSecBase], at);
    return;
  }
  const std::uint32_t at = cols.record(kSecLeading, p.index);
  if (at != kNoRecord) {
    auto* rec = ::new (static_cast<void*>(store.bytes)) FixtureValues{};
    // `leading` is set only after a successful read, so later tests for null also cover an
    // unreadable record.
    if (read_sparse_record_into(*rec, cols.sections[kSecLeading], at)) p.leading = rec;
  }
  resolve_fixture_values(f.v, p.index, f.fx.fixture_flags, p.state, cols, p.leading);
}

// Intensity through the fixture's dimmer curve, and the colour factor.
void intensity_step(FixtureFrame& f) {
  const FixtureValues& v = f.v;
  const double level = v.has(R_DIMMER) ? clamp01(v.slots[R_DIMMER]) : 1.0;
  const double master = f.cols.master;
  // A master that is zero, negative or not finite leaves the intensity at its initial 0. The curve
  // is applied to the product: level 0.5, master 0.5 and curve 1 give 0.0625.
  if (std::isfinite(master) && master > 0.0)
    f.intensity = dimmer_curve(f.fx.dimmer_curve, clamp01(level * master));
  // With a dimmer channel the colours are only switched on or off, as scaling them too would dim
  // the light twice. Fixtures without one, or frames with the scale flag, put the full intensity
  // on the colours.
  f.factor = (f.dimmer_fixture && (f.cols.flags & kFrameScaleColour) == 0)
                 ? (f.intensity > 0.0 ? 1.0 : 0.0)
                 : f.intensity;
}

// Pan and tilt: swapped, inverted and limited.
void pan_tilt_step(FixtureFrame& f) {
  const RigFixture& fx = f.fx;
  const FixtureValues& v = f.v;
  // With no correction configured the step leaves the slots to pass through unit_value unclamped.
  f.pan_tilt_active = fx.pan_tilt_swap || fx.pan_invert || fx.tilt_invert ||
                      fx.pan_limit_min != 0.0 || fx.pan_limit_max != 1.0 ||
                      fx.tilt_limit_min != 0.0 || fx.tilt_limit_max != 1.0;
  if (!f.pan_tilt_active) return;
  double p = v.has(R_PAN) ? clamp01(v.slots[R_PAN]) : 0.5;
  double t = v.has(R_TILT) ? clamp01(v.slots[R_TILT]) : 0.5;
  // The swap comes first, so inversion and limits belong to the output axis. Pan 0.2 and tilt 0.9,
  // swapped with pan inverted, give pan 0.1 and tilt 0.2.
  if (fx.pan_tilt_swap) std::swap(p, t);
  if (fx.pan_invert) p = 1.0 - p;
  if (fx.tilt_invert) t = 1.0 - t;
  auto limit = [](double x, double a, double b) {
    a = clamp01(a);
    b = clamp01(b);
    // The limits are sorted first, because std::clamp requires its lower bound not to exceed the
    // upper one.
    return std::clamp(x, std::min(a, b), std::max(a, b));
  };
  f.pan = limit(p, fx.pan_limit_min, fx.pan_limit_max);
  f.tilt = limit(t, fx.tilt_limit_min, fx.tilt_limit_max);
}

// The chromaticity point, mixed towards the white by the colour amount.
void chromaticity_step(FixtureFrame& f) {
  const RigFixture& fx = f.fx;
  const FixtureValues& v = f.v;
  if ((fx.fixture_flags & kFixtureChromaticity) == 0) return;
  f.xy_computed = true;
  // Runs after colour_model, so the RGB fallback uses slots that may already be mixed with white.
  if (valid_xy(v))
    f.xy = {v.slots[R_CHROMA_X], v.slots[R_CHROMA_Y]};
  else
    f.xy = srgb_chromaticity(clamped_slot(v, R_RED), clamped_slot(v, R_GREEN),
                             clamped_slot(v, R_BLUE));
  if (!v.has(R_COLOR_AMOUNT) || (fx.fixture_flags & kFixtureChromaticityWhite) == 0) return;
  color::ColorXy white = kFallbackWhite;
  if (fx.has_cct_range) {
    const double s6 = v.has(R_COLOR_TEMPERATURE) ? clamp01(v.slots[R_COLOR_TEMPERATURE]) : 0.5;
    const auto w = color::color_cct_to_xy(fx.cct_low + (fx.cct_high - fx.cct_low) * s6,
                                          duv_of(v, fx.has_coarse_tint));
    if (w) white = *w;
  }
  const double w = clamp01(v.slots[R_COLOR_AMOUNT]);
  // Amount 1 keeps the colour point and amount 0 gives the white.
  f.xy = {w * (f.xy.x - white.x) + white.x, w * (f.xy.y - white.y) + white.y};
}

// The strobe level, and whether a white-mode fixture shows colour.
void strobe_and_colour_step(FixtureFrame& f) {
  const RigFixture& fx = f.fx;
  const FixtureValues& v = f.v;
  // The strobe stays at 0 when the master is down, unless the fixture has a dimmer channel to hold
  // it dark.
  if (v.has(R_STROBE) && std::isfinite(v.slots[R_STROBE]) &&
      (f.cols.master > 0.0 || f.dimmer_fixture))
    f.strobe = clamp01(v.slots[R_STROBE]);
  if (fx.composition_kind != 6 && fx.composition_kind != 7) return;
  // Decides whether write_channels sends the mode byte on the temperature channel. A usable amount
  // settles it alone; the RGB slots count only without one.
  if (v.has(R_COLOR_AMOUNT) && std::isfinite(v.slots[R_COLOR_AMOUNT]))
    f.shows_colour = clamp01(v.slots[R_COLOR_AMOUNT]) > 0.0001;
  else
    f.shows_colour = clamped_slot(v, R_RED) > 0.0 || clamped_slot(v, R_GREEN) > 0.0 ||
                     clamped_slot(v, R_BLUE) > 0.0;
}

// Slots 28/29 released by the state byte; the fixture's plan prepared
// from its inputs and applied to its window.
void plan_apply_step(FixturePass& p) {
  FixtureValues& v = p.f.v;
  // Comes before the early return, since the cleared slots also matter to write_pairs for fixtures
  // that have no plan.
  if (p.f.cols.releases_pair_slots()) {
    if (p.state & 0x08) v.clear(R_CIRCULAR);
    if (p.state & 0x10) v.clear(R_EXTRA_LEVEL);
  }
  if (p.no_raw() || p.f.fx.plan_index == kNone) return;
  const ComposeColumns& cols = p.f.cols;
  const ConditionalPlan& plan = p.plan();
  PlanScratch& s = p.scratch.plan;
  // The scratch is reused between fixtures, so it is reset to this plan's shape before driven
  // values and inputs are written into it.
  compo_plan_reset_scratch(s, plan);
  const bool direct = p.direct();
  if (!direct) plan_driven_values_write(p.f.fx.channel_count, p.index, 0, plan.footprint, cols, s);
  PlanInputs in;
  in.block = v.block;
  in.use_section_12 = !direct;
  // The same conditions under which overrides_step does its work: no leading record, state bit
  // 0x01 clear and no direct values.
  in.use_section_13 = p.leading == nullptr && (p.state & 0x01) == 0 && !direct;
  in.intensity = cols.master;
  plan_inputs_write(p.f.rig, plan, p.index, in, cols, s);
  // Works on the bytes from write_channels. The result decides whether raw_step captures marks for
  // the plan or writes raw values itself.
  p.plan_effect = compo_plan_apply(plan, p.dest, p.start, cols.master, s);
}

// Frame overrides (sections 17 and 14), for a fixture without a leading
// record whose state lets them through.
void overrides_step(FixturePass& p) {
  const ComposeColumns& cols = p.f.cols;
  // Done before the early return, because raw_values indexes both vectors by channel even when no
  // override applies.
  p.scratch.raw_marks.assign(p.f.fx.channel_count, 0);
  p.scratch.raw_values.assign(p.f.fx.channel_count, 0);
  if (p.leading != nullptr || (p.state & 0x01) != 0 || p.direct()) return;
  if (const std::uint32_t at = cols.record(kSecOverride, p.index); at != kNoRecord) {
    // The pairs go first so that the override lands on top of them; the flag stops the final step
    // from writing them again over the override.
    write_pairs(p.f, p.dest, p.start, {});
    p.pairs_written = true;
    channel_overrides(p.f, p.dest, p.start, at);
  }
  if (const std::uint32_t at = cols.record(kSecRawLast, p.index); at != kNoRecord) {
    if (!p.pairs_written) write_pairs(p.f, p.dest, p.start, {});
    p.pairs_written = true;
    const WordRecord w = cols.words(kSecRawLast, at);
    const std::uint32_t n = w.count();
    for (std::uint32_t i = 0; i < n; ++i) {
      const RawEntry e{w.word(i)};
      const std::uint64_t pos = p.start + static_cast<std::uint64_t>(e.offset());
      // These bytes are stored as given, without a response conversion or the master.
      if (pos < p.dest.size()) p.dest[pos] = e.value();
    }
  }
}

// The plan's marked positions captured, or else the raw channel values.
void raw_step(FixturePass& p) {
  // Exactly one path applies: a plan in effect takes over the marked positions, so writing the raw
  // values here as well would treat them twice.
  if (p.plan_effect)
    compo_plan_capture_marked(p.plan(), p.dest, p.start, p.scratch.plan);
  else if (!p.no_raw())
    p.marked = raw_values(p.f, p.index, p.dest, p.start, p.scratch);
}

// The chromaticity channels, when the state byte asks for them.
void chromaticity_channels_step(FixturePass& p) {
  // Both the state bit and the fixture's flag must be set.
  if ((p.state & 0x20) && (p.f.fx.fixture_flags & kFixtureChromaticityChannels))
    chromaticity_channels(p.f, p.dest, p.start);
}

// The role-28 and role-29 pairs, when the overrides did not write them;
// the plan's capture and its final write.
void pairs_and_plan_finish_step(FixturePass& p) {
  if (!p.pairs_written) {
    // Marked channels are held back from the pairs only when raw values were written and the layer
    // supplying the slots carries one of them.
    const bool skip_marked = p.marked && pair_source_carries(p.f, p.index, p.leading);
    write_pairs(p.f, p.dest, p.start,
                skip_marked ? std::span<const std::uint8_t>(p.scratch.raw_marks)
                            : std::span<const std::uint8_t>{});
  }
  if (!p.plan_effect) return;
  const ConditionalPlan& plan = p.plan();
  // Captures the pair bytes just written so that the plan's final write can take account of them.
  // Pairs written by the overrides are not captured here.
  if (!p.pairs_written) compo_plan_capture(plan, p.dest, p.start, p.scratch.plan);
  compo_plan_finish(plan, p.dest, p.start, p.f.cols.master, p.scratch.plan);
}

}  // namespace

// Runs the steps in their required order: values, derived state, base bytes, then the layers that
// change those bytes. `scratch` carries marks and plan state between steps, so concurrent calls
// must not share one.
void compose_fixture(const ComposeRig& rig, std::uint32_t index, std::uint8_t state,
                     std::span<std::uint8_t> dest, const ComposeColumns& cols,
                     ComposeScratch& scratch) {
  // A fixture index outside the rig throws here, before any byte is written.
  FixtureFrame f(rig, rig.fixtures.at(index), cols);
  FixturePass p(f, index, state, dest, scratch);
  f.p = KindWord(f.fx.kind_parameter);
  f.dimmer_fixture = f.fx.has_coarse_dimmer;
  // Declared in this scope because the pass keeps a pointer into it up to the last step.
  LeadingStore leading_store;

  values_step(p, leading_store);
  colour_model(f.v, f.fx, f.p);
  intensity_step(f);
  pan_tilt_step(f);
  chromaticity_step(f);
  strobe_and_colour_step(f);
  // From here on dest holds composed bytes that the remaining steps read back and modify.
  write_channels(f, p.dest, p.start);
  plan_apply_step(p);
  overrides_step(p);
  raw_step(p);
  chromaticity_channels_step(p);
  pairs_and_plan_finish_step(p);
}

}  // namespace vntcore::compo
