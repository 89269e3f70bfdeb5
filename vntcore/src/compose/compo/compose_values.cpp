/*
 * Resolves one fixture's value record from layered sparse records and converts single values to
 * channel bytes. The resolver picks a starting record by priority, may blend an upper layer over a
 * lower one, then applies modulation, a replacing or selecting layer, level bounds and a state
 * override, in that order. A block mask travels beside the record and marks slots that a selecting
 * layer may have to leave as they are. Slots 18 and 27 hold a coarse and an exact form of the same
 * level, so the code that writes one usually has to keep the other in step.
 */
#include "compo/compose_values.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vntcore::compo {
namespace {

constexpr unsigned kSlots = 30;

// Fills an absent slot with its default but clamps a present one, so blending always has a number
// for both sides.
double clamped_or_default(const FixtureValues& r, unsigned i) {
  return r.has(i) ? clamp01(r.slots[i]) : slot_default(i);
}

// A record that is missing and one that is cut short both give nullopt, so callers fall through to
// the next layer in either case.
std::optional<FixtureValues> layer(const ComposeColumns& c, std::size_t j, std::uint32_t fixture) {
  const std::uint32_t at = c.record(j, fixture);
  if (at == kNoRecord) return std::nullopt;
  return read_sparse_record(c.sections[j], at);
}

// Snaps to the 255 steps of a byte: 0.5 becomes 128 / 255, about 0.502.
double quantise_byte(double v) { return std::round(clamp01(v) * 255.0) / 255.0; }

// Colour-control level of a record: slot 27, else slot 18, else `none`.
double colour_control_level(const FixtureValues& r, double none) {
  if (r.has(27)) return r.slots[27];
  if (r.has(18)) return r.slots[18];
  return none;
}

}  // namespace

double slot_default(unsigned slot) {
  switch (slot) {
    case 0: return 1.0;
    case 6: case 10: case 11: case 12: return 0.5;
    default: return 0.0;
  }
}

// A record is a 32-bit mask followed by one f64 for each set bit, in rising bit order. Mask 0x5
// takes 20 bytes, with slot 0 at offset 4 and slot 2 at offset 12. The full length is checked
// before any value is read.
std::optional<FixtureValues> read_sparse_record(std::span<const std::uint8_t> s, std::size_t at) {
  if (!fits(s, at, 4)) return std::nullopt;
  const std::uint32_t mask = rd32(s, at);
  if (!fits(s, at + 4, 8ull * static_cast<unsigned>(std::popcount(mask)))) return std::nullopt;
  FixtureValues v;
  std::size_t p = at + 4;
  for (unsigned bit = 0; bit < 32; ++bit) {
    if ((mask >> bit & 1u) == 0) continue;
    // Bits 30 and 31 have no slot, but their eight bytes are still stepped over and their bits are
    // dropped from present below.
    if (bit < kSlots) v.slots[bit] = rdf64(s, p);
    p += 8;
  }
  v.present = mask & 0x3FFFFFFFu;
  return v;
}

// Copies the selected slots of source over base. An absent source slot becomes its default, except
// 18 to 21, which are cleared. Bits 8, 9 and 22 and above have no effect here. The work is done in
// a local copy, so result may be the same object as base.
std::uint32_t overlay_values(FixtureValues& result, const FixtureValues& source, std::uint32_t selection,
                             const FixtureValues& base) {
  FixtureValues out = base;
  for (unsigned i = 0; i <= 26; ++i) {
    if ((selection >> i & 1u) == 0) continue;
    if (i == 8 || i == 9 || i >= 22) continue;
    if (i >= 19 && i <= 21) {
      if (source.has(i)) out.set(i, source.slots[i]); else out.clear(i);
    } else if (i == 18) {
      // Slot 27 goes along with 18 although it has no selection bit of its own, which keeps the
      // two forms of the level from different sources apart.
      if (source.has(18)) out.set(18, source.slots[18]); else out.clear(18);
      if (source.has(27)) out.set(27, source.slots[27]); else out.clear(27);
    } else {
      out.set(i, clamped_or_default(source, i));
    }
  }
  result = out;
  return source.present;
}

// Here a selection of 0 means the whole source, whereas overlay_values would return base
// unchanged. Slots 28 and 29 can also be selected, and are cleared if the source lacks them.
std::uint32_t overlay_values_full(FixtureValues& result, const FixtureValues& source, std::uint32_t selection,
                                  const FixtureValues& base) {
  if (selection == 0) {
    result = source;
    return source.present;
  }
  FixtureValues out;
  overlay_values(out, source, selection, base);
  for (unsigned i : {28u, 29u}) {
    if ((selection >> i & 1u) == 0) continue;
    if (source.has(i)) out.set(i, source.slots[i]); else out.clear(i);
  }
  result = out;
  return source.present;
}

FixtureValues crossfade_values(const FixtureValues& p, const FixtureValues& q, double b, bool colour_control) {
  // Blend factors close to either end return that side whole, including slots the blend would
  // skip. A factor that is not finite counts as 0.
  if (!std::isfinite(b) || b <= 0.0005) return p;
  if (b >= 0.9995) return q;
  FixtureValues r;
  r.carried = p.carried;
  r.block = p.block;
  const bool late = b >= 0.5;
  for (unsigned i = 0; i <= 26; ++i) {
    if (!p.has(i) && !q.has(i)) continue;
    // These slots jump at the midpoint instead of blending. Slot 18 does so only without colour
    // control.
    const bool switching = (i >= 19 && i <= 21) || (i == 18 && !colour_control);
    if (switching) {
      const FixtureValues& side = late ? q : p;
      if (side.has(i)) r.set(i, side.slots[i]); else r.clear(i);
      continue;
    }
    const double pv = clamped_or_default(p, i);
    const double qv = clamped_or_default(q, i);
    // When just one side of slot 5 is above zero, it switches at the midpoint. From 0 to 0.8 it
    // stays 0 at b 0.4 and is 0.8 at 0.6, never a value between.
    if (i == 5 && ((pv > 0.0) != (qv > 0.0))) {
      r.set(i, late ? (qv > 0.0 ? qv : 0.0) : (pv > 0.0 ? pv : 0.0));
      continue;
    }
    r.set(i, pv + (qv - pv) * b);
  }
  // These two have no default to blend from, so a slot present on one side only is kept for that
  // side's half of the fade and absent for the other.
  for (unsigned i : {27u, 29u}) {
    if (p.has(i) && q.has(i)) r.set(i, p.slots[i] + (q.slots[i] - p.slots[i]) * b);
    else if (q.has(i) && late) r.set(i, q.slots[i]);
    else if (p.has(i) && !late) r.set(i, p.slots[i]);
  }
  // Slot 28 is circular with period 1 and takes the shorter way round. From 0.9 to 0.1 the raw
  // difference of -0.8 becomes 0.2, so at b 0.25 the result is 0.95 and not 0.7.
  if (p.has(28) && q.has(28)) {
    double d = std::fmod(q.slots[28] - p.slots[28], 1.0);
    d -= std::floor(d + 0.5);
    double v = std::fmod(p.slots[28] + b * d, 1.0);
    if (v < 0.0) v += 1.0;
    r.set(28, v);
  } else if (p.has(28) && !late) {
    r.set(28, p.slots[28]);
  } else if (q.has(28) && late) {
    r.set(28, q.slots[28]);
  }
  return r;
}

void set_slot_by_code(std::uint32_t code, double value, FixtureValues& rec) {
  // The -1 entries belong to codes 8, 9 and 10, which are handled in the branches before the table
  // is read. Codes of 12 and above change nothing.
  static constexpr int kSlotOf[12] = {0, 1, 2, 3, 4, 7, 6, 10, -1, -1, -1, 5};
  if (code == 8) {
    // Slot 18 gets the value snapped to byte steps, while 27 keeps it exact and unclamped.
    rec.set(18, quantise_byte(value));
    rec.set(27, value);
  } else if (code == 9) {
    rec.set(28, value);
  } else if (code == 10) {
    rec.set(29, value);
  } else if (code < 12) {
    rec.set(static_cast<unsigned>(kSlotOf[code]), clamp01(value));
  }
}

// Codes 9 and 10 give no bit, so modulating slots 28 or 29 leaves their block bits as they were.
std::uint32_t code_block_bit(std::uint32_t code) {
  static constexpr std::uint32_t kBit[12] = {1u << 0, 1u << 1, 1u << 2, 1u << 3, 1u << 4, 1u << 7,
                                             1u << 6, 1u << 10, 1u << 18, 0, 0, 1u << 5};
  return code < 12 ? kBit[code] : 0;
}

namespace {

// Current value a modulation code reads.
double code_current(std::uint32_t code, const FixtureValues& r) {
  switch (code) {
    case 0: return r.has(0) ? r.slots[0] : 1.0;
    case 1: case 2: case 3: case 4: return r.has(code) ? r.slots[code] : 0.0;
    case 5: return r.has(7) ? r.slots[7] : 0.0;
    case 11: return r.has(5) ? r.slots[5] : 0.0;
    case 6: return r.has(6) ? r.slots[6] : 0.5;
    case 7: return r.has(10) ? r.slots[10] : 0.5;
    case 8: return colour_control_level(r, 0.0);
    case 9: return r.has(28) ? r.slots[28] : 0.0;
    case 10: return r.has(29) ? r.slots[29] : 0.0;
    default: return 0.0;
  }
}

// Intent list of the upper layer (section 9).
struct IntentList {
  // Without a section 9 record these defaults apply: no filter and full weight, which lets the
  // upper layer through completely.
  std::uint32_t filter = 0;
  double weight = 1.0;
  std::span<const std::uint8_t> items;  // 12 bytes each
};

bool allows(std::uint32_t x, unsigned slot) { return x == 0 || (x >> slot & 1u) != 0; }

// Forms rec, the upper layer at full strength after the filter, and fades from lower to rec by the
// list's weight. Each item then redoes one slot with its own weight. The filter mask is also
// handed back as the starting block mask.
void upper_layer(FixtureValues& result, std::uint32_t& block, const FixtureValues& lower, const FixtureValues& upper,
                 std::uint32_t fixture, std::uint32_t fixture_flags, std::uint8_t state, const ComposeColumns& c) {
  IntentList list;
  if (const std::uint32_t at = c.record(9, fixture); at != kNoRecord) {
    const auto s = c.sections[9];
    list.filter = rd32(s, at);
    list.weight = rdf64(s, at + 4);
    const std::uint32_t n = rd32(s, at + 12);
    list.items = s.subspan(at + 16, 12ull * n);
  }
  const std::uint32_t x = list.filter;
  block = x;
  const bool cc = (fixture_flags & 0x20) != 0;
  FixtureValues rec;
  if (state & 0x40) {
    rec = upper;
  } else {
    overlay_values_full(rec, upper, x, lower);
    // With flag 0x04, any permitted slot of 13 to 15 above zero forces 18 and 27 to full, unless
    // the filter itself selects 18. The level tested comes from lower when a filter is set,
    // because slot 18 was then not taken from upper.
    if ((fixture_flags & 0x04) && (x >> 18 & 1u) == 0) {
      bool subtractive = false;
      for (unsigned s : {13u, 14u, 15u})
        if (allows(x, s) && upper.has(s) && upper.slots[s] > 0.0) subtractive = true;
      const double level = colour_control_level(x != 0 ? lower : upper, 0.0);
      if (subtractive && level < 1.0) {
        rec.set(18, 1.0);
        rec.set(27, 1.0);
      }
    }
  }
  result = crossfade_values(lower, rec, list.weight, cc);
  const std::size_t items = list.items.size() / 12;
  std::array<double, 32> weight{};
  std::array<bool, 32> weighted{};
  bool any_18 = false;
  for (std::size_t k = 0; k < items; ++k) {
    const std::uint32_t code = rd32(list.items, 12 * k);
    // An all-ones code changes no slot, but the item still counts in items for the two tests after
    // the loop.
    if (code == 0xFFFFFFFFu) continue;
    const double v = rdf64(list.items, 12 * k + 4);
    const unsigned slot = code & 31u;
    // Each item fades from lower again, not from the running result, so items for different slots
    // do not compound. Only the item's own slot is then copied across.
    const FixtureValues t = crossfade_values(lower, rec, v, cc);
    FixtureValues next;
    overlay_values_full(next, t, 1u << slot, result);
    result = next;
    if (slot == 13 || slot == 14 || slot == 15 || slot == 18) {
      weight[slot] = v;
      weighted[slot] = true;
    }
    if (slot == 18) any_18 = true;
  }
  // If no item named slot 18, it follows the strongest weight among the permitted slots 13 to 15.
  // With a list weight of 0.2 and an item giving slot 14 a weight of 0.7, slot 18 is faded at 0.7.
  if (cc && items > 0 && !any_18) {
    double w = 0.0;
    for (unsigned s : {13u, 14u, 15u}) {
      if (!allows(x, s)) continue;
      double ws = weighted[s] ? weight[s] : list.weight;
      if (!std::isfinite(ws)) ws = 0.0;
      w = std::max(w, ws);
    }
    const FixtureValues t = crossfade_values(lower, rec, w, cc);
    FixtureValues next;
    overlay_values_full(next, t, 1u << 18, result);
    result = next;
  }
  // Derives 18 from the blended 27 again, so that the coarse form matches the exact one.
  if ((items > 0 || list.weight < 1.0) && cc && result.has(27))
    result.set(18, quantise_byte(result.slots[27]));
}

// Applies a + b entries of 12 bytes that follow a 28-byte header. Among the first a entries, flag
// bit 0 lets an entry only raise its slot; the rest overwrite. The remaining header fields are
// used for the level bounds in resolve_fixture_values.
void modulate(FixtureValues& result, std::uint32_t& block, const ComposeColumns& c, std::uint32_t at) {
  const auto s = c.sections[10];
  const std::uint32_t a = rd32(s, at);
  const std::uint32_t b = rd32(s, at + 4);
  std::size_t p = at + 28;
  // The sum is taken in 64 bits so that two large counts cannot wrap to a small one.
  for (std::uint64_t k = 0; k < static_cast<std::uint64_t>(a) + b; ++k, p += 12) {
    const std::uint32_t code = s[p];
    const std::uint8_t flags = s[p + 1];
    double v = rdf64(s, p + 4);
    if (k < a && (flags & 1)) {
      const double cur = clamp01(code_current(code, result));
      const double nv = std::max(cur, v);
      if (!(nv > cur)) continue;  // did not rise: slot and mask stay
      v = nv;
    }
    // A slot that modulation has written is no longer blocked, so a later selecting layer may
    // replace it.
    block &= ~code_block_bit(code);
    set_slot_by_code(code, v, result);
  }
}

// Keeps the carried (blocked) slots of `prev` over `cand`, re-quantised.
void carry_slots(FixtureValues& cand, const FixtureValues& prev, std::uint32_t block) {
  for (unsigned i = 0; i < 30; ++i) {
    if ((block >> i & 1u) == 0) continue;
    if (i >= 19 && i <= 21) {
      cand.set(i, prev.has(i) ? quantise_byte(prev.slots[i]) : 0.0);
    } else if (i == 18) {
      const double cc = colour_control_level(prev, 0.0);
      if (std::isfinite(cc)) {
        cand.set(18, quantise_byte(cc));
        cand.set(27, clamp01(cc));
      } else {
        cand.set(18, 0.0);
        cand.set(27, 0.0);
      }
    } else if (i == 28 || i == 29) {
      cand.set(i, prev.has(i) ? prev.slots[i] : 0.0);
    } else if (i == 8 || i == 9 || (i >= 22 && i <= 27)) {
      continue;
    } else {
      cand.set(i, clamped_or_default(prev, i));
    }
  }
}

}  // namespace

// The starting record is the first available of leading, layer 7, the base when state bit 0x01 is
// set, layer 4, and then layer 5 blended over layer 6, or layer 6 alone, with the base standing in
// for an absent 6.
void resolve_fixture_values(FixtureValues& result, std::uint32_t fixture, std::uint32_t fixture_flags,
                            std::uint8_t state, const ComposeColumns& c, const FixtureValues* leading) {
  std::uint32_t block = 0;
  const FixtureValues base = layer(c, 0, fixture).value_or(FixtureValues{});
  // The first three sources are final as far as modulation and layers 2 and 3 go, but the level
  // bounds and state bit 0x02 at the end still apply to them.
  bool later_layers = true;
  if (leading != nullptr) {
    result = *leading;
    later_layers = false;
  } else if (auto full = layer(c, 7, fixture)) {
    result = *full;
    later_layers = false;
  } else if (state & 0x01) {
    result = base;
    later_layers = false;
  } else if (auto lead = layer(c, 4, fixture)) {
    result = *lead;
  } else {
    const FixtureValues lower = layer(c, 6, fixture).value_or(base);
    if (auto upper = layer(c, 5, fixture))
      upper_layer(result, block, lower, *upper, fixture, fixture_flags, state, c);
    else
      result = lower;
  }
  if (later_layers) {
    if (const std::uint32_t at = c.record(10, fixture); at != kNoRecord) modulate(result, block, c, at);
    if (auto replace = layer(c, 2, fixture)) {
      result = *replace;
      block = 0;
    } else if (auto sel = layer(c, 3, fixture)) {
      // Without a section 8 record the whole of layer 3 is used; otherwise unselected slots keep
      // the result so far.
      std::uint32_t selection = 0xFFFFFFFFu;
      std::uint32_t change = 0;
      if (const std::uint32_t at = c.record(8, fixture); at != kNoRecord) {
        selection = rd32(c.sections[8], at);
        change = rd32(c.sections[8], at + 4);
      }
      FixtureValues cand = *sel;
      if (selection != 0xFFFFFFFFu) overlay_values(cand, *sel, selection, result);
      // Without state bit 0x80 the candidate replaces the result outright, and the mask is cleared
      // only if 0x40 is also unset. With 0x80 the candidate is used only when something is
      // blocked, and those slots are kept; an empty mask leaves layer 3 without effect.
      if ((state & 0x80) == 0) {
        result = cand;
        if (state < 64) block = 0;
      } else if (block != 0) {
        carry_slots(cand, result, block);
        result = cand;
      }
      block |= change;
    }
  }
  if (const std::uint32_t at = c.record(10, fixture); at != kNoRecord) {
    const auto s = c.sections[10];
    const std::uint32_t mode = rd32(s, at + 8);
    if (mode & 3u) {
      const double l = result.has(0) ? clamp01(result.slots[0]) : 1.0;
      const double bound = rdf64(s, at + 12);
      const double base_level = rdf64(s, at + 20);
      // Mode bit 0 caps the level at bound and bit 1 then multiplies by base_level. A level of 0.8
      // with bound 0.5, base_level 0.5 and both bits set gives 0.25.
      const double lb = ((mode & 1u) && bound <= l) ? bound : l;
      double nl = (mode & 2u) ? base_level * lb : lb;
      if (!std::isfinite(nl)) nl = 0.0;
      result.set(0, nl);
      if (nl != l) block &= ~1u;
    }
  }
  // Comes after the level bounds so that neither a cap nor a factor can lower the forced slot 0.
  if (state & 0x02) {
    result.set(0, 1.0);
    result.set(5, 0.0);
    block |= 1u | 1u << 5;
  }
  // Overwrites any block mask that was copied in with a layer record or a fade.
  result.block = block;
}

std::uint32_t channel_convert(const ChannelResponse& r, double x, bool wide, bool remap) {
  if (remap && r.has_range && r.range_low != r.range_high) x = (x - r.range_low) / (r.range_high - r.range_low);
  x = clamp01(x);
  if (r.quantise) {
    // Fewer than 3 steps act as 2, so n - 1 is never zero. With 5 steps, 0.6 becomes round(2.4) /
    // 4 = 0.5.
    std::uint32_t n = r.steps < 3 ? 2 : std::min<std::uint32_t>(r.steps, 256);
    x = std::round(x * (n - 1)) / (n - 1);
  }
  if (r.invert) x = 1.0 - x;
  const double lo = clamp01(r.output_low);
  const double hi = clamp01(r.output_high);
  const double v = clamp01(lo + x * (hi - lo));
  return round_clamp(v * (wide ? 65535.0 : 255.0), wide ? 65535.0 : 255.0);
}

// Writes one value to a byte or a coarse/fine pair at 0-based positions. Marked or out-of-range
// bytes are left alone, and each half is tested separately, so one may be written without the
// other.
void channel_pair_write(std::span<std::uint8_t> dest, std::uint64_t coarse, std::uint64_t fine,
                        const ChannelResponse& r, double x, std::span<const std::uint8_t> marks,
                        std::uint64_t mark_base) {
  auto marked = [&](std::uint64_t pos) {
    // A position below mark_base counts as unmarked; without this test the unsigned subtraction
    // would wrap.
    if (marks.empty() || pos < mark_base) return false;
    const std::uint64_t i = pos - mark_base;
    return i < marks.size() && marks[i] != 0;
  };
  if (fine == kNone) {
    // A channel without a fine byte has x snapped to byte steps before the response is applied,
    // not only after it.
    const std::uint32_t v = channel_convert(r, std::round(x * 255.0) / 255.0, false, false);
    if (coarse < dest.size() && !marked(coarse)) dest[coarse] = static_cast<std::uint8_t>(v);
    return;
  }
  const std::uint32_t v = channel_convert(r, x, true, false);
  if (coarse < dest.size() && !marked(coarse)) dest[coarse] = static_cast<std::uint8_t>(v >> 8);
  if (fine < dest.size() && !marked(fine)) dest[fine] = static_cast<std::uint8_t>(v);
}

}  // namespace vntcore::compo
