/*
 * Folds the layered records of a fixture into one set of slot values and writes unit values out as
 * channel bytes. resolve_fixture_values picks a starting layer, applies modulation, then a
 * replacing or selected layer, then level limits and forced states. Beside the values it keeps a
 * block mask with one bit per slot, which decides what a selected layer may not overwrite, so the
 * order of these steps matters. The overlay and crossfade helpers work on whole records and
 * respect slot presence: an absent slot differs from one holding zero.
 */
#include "compo/compo_values.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vntcore::compo {
namespace {

// The indexed slots, which the record operations copy unclamped.
bool indexed(unsigned i) { return i >= R_INDEXED_A && i <= R_INDEXED_C; }
// Slots the composer derives and never overlays from a record.
bool derived(unsigned i) {
  // Overlays skip these even when the selection names them, so they keep the base's values;
  // crossfades still blend them.
  return i == R_DERIVED_A || i == R_DERIVED_B || (i >= R_COOL_WHITE && i <= R_CHROMA_Y);
}

double clamped_or_default(const FixtureValues& r, unsigned i) {
  return r.has(i) ? clamp01(r.slots[i]) : slot_default(i);
}

// Gives nothing both when the fixture has no record and when the record runs past its section, so
// callers fall through to their next source in either case.
std::optional<FixtureValues> layer(const ComposeColumns& c, std::size_t j, std::uint32_t fixture) {
  const std::uint32_t at = c.record(j, fixture);
  if (at == kNoRecord) return std::nullopt;
  return read_sparse_record(c.sections[j], at);
}

// Snaps to the nearest of 256 byte levels while staying a unit value: 0.5 becomes 127.5, rounds to
// 128 and returns 128/255, about 0.502.
double quantise_byte(double v) { return round_half_away(clamp01(v) * 255.0) / 255.0; }

// Colour-control level of a record: its colour amount, else its colour-control
// slot, else `none`.
double colour_control_level(const FixtureValues& r, double none) {
  if (r.has(R_COLOR_AMOUNT)) return r.slots[R_COLOR_AMOUNT];
  if (r.has(R_COLOR_CONTROL)) return r.slots[R_COLOR_CONTROL];
  return none;
}

}  // namespace

// These values stand in for absent slots in overlays and fades, so a record without a dimmer
// counts as full level there, not as dark.
double slot_default(unsigned slot) {
  switch (slot) {
    case R_DIMMER: return 1.0;
    case R_COLOR_TEMPERATURE:
    case R_TINT:
    case R_PAN:
    case R_TILT: return 0.5;
    default: return 0.0;
  }
}

bool read_sparse_record_into(FixtureValues& v, std::span<const std::uint8_t> s, std::size_t at) {
  const SparseRecord r{s, at};
  // The mask must be known to fit before it is read, and the values it announces before they are
  // copied. Both checks come before the first write, which keeps v untouched on failure.
  if (!r.mask_fits()) return false;
  const std::uint32_t mask = r.mask();
  if (!r.values_fit(mask)) return false;
  sparse_values_into(v, r, mask);
  return true;
}

std::optional<FixtureValues> read_sparse_record(std::span<const std::uint8_t> s, std::size_t at) {
  FixtureValues v;
  if (!read_sparse_record_into(v, s, at)) return std::nullopt;
  return v;
}

std::uint32_t overlay_values(FixtureValues& result, const FixtureValues& source,
                             std::uint32_t selection, const FixtureValues& base) {
  // Built in a local and assigned last, so result may be the same object as base or source without
  // disturbing the values still to be read.
  FixtureValues out = base;
  auto copy = [&](unsigned i) {
    if (source.has(i))
      out.set(i, source.slots[i]);
    else
      out.clear(i);
  };
  for (unsigned i = 0; i <= R_CHROMA_Y; ++i) {
    if ((selection >> i & 1u) == 0) continue;
    if (derived(i)) continue;
    if (indexed(i)) {
      // Indexed slots copy absence too: if the source lacks the slot, the base's value is removed
      // instead of being replaced by a default.
      copy(i);
    } else if (i == R_COLOR_CONTROL) {
      // The control slot and its amount move as a pair. Taking just one would leave a level from
      // the source beside an amount from the base, and readers prefer the amount.
      copy(R_COLOR_CONTROL);
      copy(R_COLOR_AMOUNT);
    } else {
      // A selected slot that the source lacks becomes present with its default. Selecting the
      // dimmer over a base at 0.3 therefore yields 1.0 when the source has none.
      out.set(i, clamped_or_default(source, i));
    }
  }
  result = out;
  return source.present;
}

std::uint32_t overlay_values_full(FixtureValues& result, const FixtureValues& source,
                                  std::uint32_t selection, const FixtureValues& base) {
  // An empty selection means no restriction, so the source's absences and its derived slots come
  // along and nothing of base survives.
  if (selection == 0) {
    result = source;
    return source.present;
  }
  FixtureValues out;
  overlay_values(out, source, selection, base);
  for (unsigned i : {R_CIRCULAR, R_EXTRA_LEVEL}) {
    if ((selection >> i & 1u) == 0) continue;
    if (source.has(i))
      out.set(i, source.slots[i]);
    else
      out.clear(i);
  }
  result = out;
  return source.present;
}

FixtureValues crossfade_values(const FixtureValues& p, const FixtureValues& q, double b,
                               bool colour_control) {
  // Weights at either end return the whole record, including its absent slots, carried and block.
  // A weight that is not finite counts as no fade at all.
  if (!std::isfinite(b) || b <= 0.0005) return p;
  if (b >= 0.9995) return q;
  FixtureValues r;
  r.carried = p.carried;
  r.block = p.block;
  const bool late = b >= 0.5;
  for (unsigned i = 0; i <= R_CHROMA_Y; ++i) {
    if (!p.has(i) && !q.has(i)) continue;
    // Indexed slots have no meaningful midpoint and jump from p to q at b = 0.5. Colour control
    // does the same unless the caller asks for it to be blended; the colour amount is blended
    // below in both cases.
    const bool switching = indexed(i) || (i == R_COLOR_CONTROL && !colour_control);
    if (switching) {
      const FixtureValues& side = late ? q : p;
      if (side.has(i))
        r.set(i, side.slots[i]);
      else
        r.clear(i);
      continue;
    }
    // A slot held by one side fades against its default: with no dimmer in p, 0.4 in q and b =
    // 0.5, the result is 0.7.
    const double pv = clamped_or_default(p, i);
    const double qv = clamped_or_default(q, i);
    // Going between zero and a running strobe switches at the midpoint, since blending would pass
    // through rates neither side asked for. From 0 to 0.8 it is 0 at b = 0.4 and 0.8 from b = 0.5
    // on.
    if (i == R_STROBE && ((pv > 0.0) != (qv > 0.0))) {
      r.set(i, late ? (qv > 0.0 ? qv : 0.0) : (pv > 0.0 ? pv : 0.0));
      continue;
    }
    r.set(i, pv + (qv - pv) * b);
  }
  // These two have no default to fade against: with one side absent, the present value holds only
  // for that side's half of the fade.
  for (unsigned i : {R_COLOR_AMOUNT, R_EXTRA_LEVEL}) {
    if (p.has(i) && q.has(i))
      r.set(i, p.slots[i] + (q.slots[i] - p.slots[i]) * b);
    else if (q.has(i) && late)
      r.set(i, q.slots[i]);
    else if (p.has(i) && !late)
      r.set(i, p.slots[i]);
  }
  if (p.has(R_CIRCULAR) && q.has(R_CIRCULAR)) {
    // Takes the shorter way round the unit circle, with d brought into -0.5 up to but not
    // including 0.5. From 0.9 to 0.1 the difference -0.8 becomes 0.2, so b = 0.75 gives 1.05,
    // wrapped to 0.05. A plain blend would run backwards through 0.5.
    double d = std::fmod(q.slots[R_CIRCULAR] - p.slots[R_CIRCULAR], 1.0);
    d -= std::floor(d + 0.5);
    double v = std::fmod(p.slots[R_CIRCULAR] + b * d, 1.0);
    if (v < 0.0) v += 1.0;
    r.set(R_CIRCULAR, v);
  } else if (p.has(R_CIRCULAR) && !late) {
    r.set(R_CIRCULAR, p.slots[R_CIRCULAR]);
  } else if (q.has(R_CIRCULAR) && late) {
    r.set(R_CIRCULAR, q.slots[R_CIRCULAR]);
  }
  return r;
}

void set_slot_by_code(std::uint32_t code, double value, FixtureValues& rec) {
  // The slot of each code that stores its value clamped.
  static constexpr LayoutRole kSlotOf[kModulationCodes] = {
      R_DIMMER, R_RED,           R_GREEN,    R_BLUE,        R_WHITE, R_AMBER, R_COLOR_TEMPERATURE,
      R_TINT,   R_COLOR_CONTROL, R_CIRCULAR, R_EXTRA_LEVEL, R_STROBE};
  // The amount keeps the value unrounded and unclamped beside the byte-quantised slot. The two
  // codes after this one also store raw values, and codes at or above kModulationCodes change
  // nothing.
  if (code == M_COLOR_CONTROL) {
    rec.set(R_COLOR_CONTROL, quantise_byte(value));
    rec.set(R_COLOR_AMOUNT, value);
  } else if (code == M_CIRCULAR) {
    rec.set(R_CIRCULAR, value);
  } else if (code == M_EXTRA_LEVEL) {
    rec.set(R_EXTRA_LEVEL, value);
  } else if (code < kModulationCodes) {
    rec.set(kSlotOf[code], clamp01(value));
  }
}

// The two zero entries belong to M_CIRCULAR and M_EXTRA_LEVEL, so writing those slots by
// modulation leaves their block bits standing.
std::uint32_t code_block_bit(std::uint32_t code) {
  static constexpr std::uint32_t kBit[kModulationCodes] = {slot_bit(R_DIMMER),
                                                           slot_bit(R_RED),
                                                           slot_bit(R_GREEN),
                                                           slot_bit(R_BLUE),
                                                           slot_bit(R_WHITE),
                                                           slot_bit(R_AMBER),
                                                           slot_bit(R_COLOR_TEMPERATURE),
                                                           slot_bit(R_TINT),
                                                           slot_bit(R_COLOR_CONTROL),
                                                           0,
                                                           0,
                                                           slot_bit(R_STROBE)};
  return code < kModulationCodes ? kBit[code] : 0;
}

namespace {

// Current value a modulation code reads.
double code_current(std::uint32_t code, const FixtureValues& r) {
  switch (code) {
    case M_LEVEL: return r.has(R_DIMMER) ? r.slots[R_DIMMER] : 1.0;
    case M_RED: return r.has(R_RED) ? r.slots[R_RED] : 0.0;
    case M_GREEN: return r.has(R_GREEN) ? r.slots[R_GREEN] : 0.0;
    case M_BLUE: return r.has(R_BLUE) ? r.slots[R_BLUE] : 0.0;
    case M_WHITE: return r.has(R_WHITE) ? r.slots[R_WHITE] : 0.0;
    case M_AMBER: return r.has(R_AMBER) ? r.slots[R_AMBER] : 0.0;
    case M_STROBE: return r.has(R_STROBE) ? r.slots[R_STROBE] : 0.0;
    case M_COLOR_TEMPERATURE:
      return r.has(R_COLOR_TEMPERATURE) ? r.slots[R_COLOR_TEMPERATURE] : 0.5;
    case M_TINT: return r.has(R_TINT) ? r.slots[R_TINT] : 0.5;
    case M_COLOR_CONTROL: return colour_control_level(r, 0.0);
    case M_CIRCULAR: return r.has(R_CIRCULAR) ? r.slots[R_CIRCULAR] : 0.0;
    case M_EXTRA_LEVEL: return r.has(R_EXTRA_LEVEL) ? r.slots[R_EXTRA_LEVEL] : 0.0;
    default: return 0.0;
  }
}

// Intent list of the upper layer: its filter, weight and items (none
// without a record).
struct IntentList {
  std::uint32_t filter = 0;
  // Without a record these defaults let the upper layer through whole: no filter, full weight and
  // no items.
  double weight = 1.0;
  std::uint32_t items = 0;
  IntentRecord record{};
};

bool allows(std::uint32_t x, unsigned slot) { return x == 0 || (x >> slot & 1u) != 0; }

// Builds rec, the upper layer at full strength over lower, then fades from lower to rec by the
// list weight. Items afterwards redo single slots with weights of their own.
void upper_layer(FixtureValues& result, std::uint32_t& block, const FixtureValues& lower,
                 const FixtureValues& upper, std::uint32_t fixture, std::uint32_t fixture_flags,
                 std::uint8_t state, const ComposeColumns& c) {
  IntentList list;
  if (const std::uint32_t at = c.record(kSecIntents, fixture); at != kNoRecord) {
    list.record = {c.sections[kSecIntents], at};
    list.filter = list.record.filter();
    list.weight = list.record.weight();
    list.items = list.record.count();
  }
  const std::uint32_t x = list.filter;
  // The filter becomes the initial block mask: slots this layer names explicitly are the ones a
  // later selected layer may have to leave alone. An unfiltered layer blocks nothing.
  block = x;
  const bool cc = (fixture_flags & kFixtureColourControlFade) != 0;
  FixtureValues rec;
  if (state & 0x40) {
    rec = upper;
  } else {
    overlay_values_full(rec, upper, x, lower);
    if ((fixture_flags & kFixtureColourControlScaling) && (x & slot_bit(R_COLOR_CONTROL)) == 0) {
      bool subtractive = false;
      for (unsigned s : {R_CYAN, R_MAGENTA, R_YELLOW})
        if (allows(x, s) && upper.has(s) && upper.slots[s] > 0.0) subtractive = true;
      // Looks at the record that supplied rec's colour control: lower when a filter left that slot
      // out, upper when there was no filter. If cyan, magenta or yellow is in use below full
      // control, the control is raised to 1.0.
      const double level = colour_control_level(x != 0 ? lower : upper, 0.0);
      if (subtractive && level < 1.0) {
        rec.set(R_COLOR_CONTROL, 1.0);
        rec.set(R_COLOR_AMOUNT, 1.0);
      }
    }
  }
  result = crossfade_values(lower, rec, list.weight, cc);
  const std::size_t items = list.items;
  std::array<double, 32> weight{};
  std::array<bool, 32> weighted{};
  bool any_colour_control = false;
  for (std::size_t k = 0; k < items; ++k) {
    const std::uint32_t code = list.record.item_code(k);
    if (code == 0xFFFFFFFFu) continue;
    const double v = list.record.item_value(k);
    const unsigned slot = code & 31u;
    // Each item fades again from lower to rec, not from the current result, and replaces one slot.
    // With red 0.2 in lower and 1.0 in rec, list weight 0.5 gives 0.6, but an item of 0.25 sets
    // 0.4. For a repeated slot the last item wins.
    const FixtureValues t = crossfade_values(lower, rec, v, cc);
    FixtureValues next;
    overlay_values_full(next, t, 1u << slot, result);
    result = next;
    if (slot == R_CYAN || slot == R_MAGENTA || slot == R_YELLOW || slot == R_COLOR_CONTROL) {
      weight[slot] = v;
      weighted[slot] = true;
    }
    if (slot == R_COLOR_CONTROL) any_colour_control = true;
  }
  // With no item of its own, colour control follows the strongest allowed cyan, magenta or yellow
  // weight, falling back to the list weight for those without an item. List weight 0.2 and a cyan
  // item of 0.7 give 0.7 when the filter is empty. If the filter allows none of the three, w stays
  // 0 and lower's control returns.
  if (cc && items > 0 && !any_colour_control) {
    double w = 0.0;
    for (unsigned s : {R_CYAN, R_MAGENTA, R_YELLOW}) {
      if (!allows(x, s)) continue;
      double ws = weighted[s] ? weight[s] : list.weight;
      if (!std::isfinite(ws)) ws = 0.0;
      w = std::max(w, ws);
    }
    const FixtureValues t = crossfade_values(lower, rec, w, cc);
    FixtureValues next;
    overlay_values_full(next, t, slot_bit(R_COLOR_CONTROL), result);
    result = next;
  }
  // Must come after the fades: it rederives the slot from the final amount, so both describe the
  // same level.
  if ((items > 0 || list.weight < 1.0) && cc && result.has(R_COLOR_AMOUNT))
    result.set(R_COLOR_CONTROL, quantise_byte(result.slots[R_COLOR_AMOUNT]));
}

void modulate(FixtureValues& result, std::uint32_t& block, const ComposeColumns& c,
              std::uint32_t at) {
  const ModulationRecord r{c.sections[kSecModulation], at};
  const std::uint32_t a = r.count_a();
  const std::uint32_t b = r.count_b();
  // The sum is taken in 64 bits so that two large 32-bit counts cannot wrap and cut the loop
  // short.
  for (std::uint64_t k = 0; k < static_cast<std::uint64_t>(a) + b; ++k) {
    const std::uint32_t code = r.item_code(k);
    const std::uint8_t flags = r.item_flags(k);
    double v = r.item_value(k);
    // Flagged items among the first a can only raise a slot, measured against what earlier items
    // left. At 0.6 an item of 0.4 is skipped and its block bit stays; 0.8 is written and the bit
    // cleared. Other items overwrite unconditionally.
    if (k < a && (flags & 1)) {
      const double cur = clamp01(code_current(code, result));
      const double nv = std::max(cur, v);
      if (!(nv > cur)) continue;  // did not rise: slot and mask stay
      v = nv;
    }
    block &= ~code_block_bit(code);
    set_slot_by_code(code, v, result);
  }
}

// Keeps the carried (blocked) slots of `prev` over `cand`, re-quantised.
void carry_slots(FixtureValues& cand, const FixtureValues& prev, std::uint32_t block) {
  for (unsigned i = 0; i < kSlotCount; ++i) {
    if ((block >> i & 1u) == 0) continue;
    if (indexed(i)) {
      cand.set(i, prev.has(i) ? quantise_byte(prev.slots[i]) : 0.0);
    } else if (i == R_COLOR_CONTROL) {
      const double cc = colour_control_level(prev, 0.0);
      // A level that is not finite is carried as zero, which keeps it out of the quantised slot
      // and the amount.
      if (std::isfinite(cc)) {
        cand.set(R_COLOR_CONTROL, quantise_byte(cc));
        cand.set(R_COLOR_AMOUNT, clamp01(cc));
      } else {
        cand.set(R_COLOR_CONTROL, 0.0);
        cand.set(R_COLOR_AMOUNT, 0.0);
      }
    } else if (i == R_CIRCULAR || i == R_EXTRA_LEVEL) {
      cand.set(i, prev.has(i) ? prev.slots[i] : 0.0);
    } else if (derived(i) || i == R_COLOR_AMOUNT) {
      // The amount was already written with colour control, so its own bit has no effect here.
      continue;
    } else {
      cand.set(i, clamped_or_default(prev, i));
    }
  }
}

}  // namespace

void resolve_fixture_values(FixtureValues& result, std::uint32_t fixture,
                            std::uint32_t fixture_flags, std::uint8_t state,
                            const ComposeColumns& c, const FixtureValues* leading) {
  std::uint32_t block = 0;
  const FixtureValues base = layer(c, kSecBase, fixture).value_or(FixtureValues{});
  bool later_layers = true;
  // Sources are tried in strict precedence. The first three end the layering, while a
  // leading-layer record still receives modulation and the replace or selected layers.
  if (leading != nullptr) {
    result = *leading;
    later_layers = false;
  } else if (auto full = layer(c, kSecFull, fixture)) {
    result = *full;
    later_layers = false;
  } else if (state & 0x01) {
    result = base;
    later_layers = false;
  } else if (auto lead = layer(c, kSecLeadingLayer, fixture)) {
    result = *lead;
  } else {
    // The base stands in for a missing lower layer, and an empty record for a missing base, so
    // result is assigned on every path.
    const FixtureValues lower = layer(c, kSecLower, fixture).value_or(base);
    if (auto upper = layer(c, kSecUpper, fixture))
      upper_layer(result, block, lower, *upper, fixture, fixture_flags, state, c);
    else
      result = lower;
  }
  if (later_layers) {
    if (const std::uint32_t at = c.record(kSecModulation, fixture); at != kNoRecord)
      modulate(result, block, c, at);
    if (auto replace = layer(c, kSecReplace, fixture)) {
      result = *replace;
      // A replacing record discards everything below it, so blocks gathered from those layers no
      // longer apply.
      block = 0;
    } else if (auto sel = layer(c, kSecSelected, fixture)) {
      std::uint32_t selection = 0xFFFFFFFFu;
      std::uint32_t change = 0;
      if (const std::uint32_t at = c.record(kSecSelection, fixture); at != kNoRecord) {
        const SelectionRecord r{c.sections[kSecSelection], at};
        selection = r.selection();
        change = r.change();
      }
      FixtureValues cand = *sel;
      // An all-ones selection keeps the record as it is, absences and derived slots included.
      // Other selections overlay it on the current result, where selected ordinary slots are
      // filled with defaults.
      if (selection != 0xFFFFFFFFu) overlay_values(cand, *sel, selection, result);
      if ((state & 0x80) == 0) {
        result = cand;
        if (state < 64) block = 0;
      } else if (block != 0) {
        // Carried slots are read from the old result, so this has to run before cand replaces it.
        carry_slots(cand, result, block);
        result = cand;
      }
      block |= change;
    }
  }
  // Reads the modulation record again because level limits apply to every source, including those
  // that skipped the later layers.
  if (const std::uint32_t at = c.record(kSecModulation, fixture); at != kNoRecord) {
    const ModulationRecord r{c.sections[kSecModulation], at};
    const std::uint32_t mode = r.mode();
    if (mode & 3u) {
      const double l = result.has(R_DIMMER) ? clamp01(result.slots[R_DIMMER]) : 1.0;
      const double bound = r.bound();
      const double base_level = r.base_level();
      // The bound can only lower the level, and a NaN bound fails the comparison and is ignored.
      // With level 0.8, bound 0.5 and base level 0.5, mode 3 gives 0.25, while mode 2 alone gives
      // 0.4.
      const double lb = ((mode & 1u) && bound <= l) ? bound : l;
      double nl = (mode & 2u) ? base_level * lb : lb;
      if (!std::isfinite(nl)) nl = 0.0;
      result.set(R_DIMMER, nl);
      if (nl != l) block &= ~slot_bit(R_DIMMER);
    }
  }
  // Runs after the limits so that the forced full level is not reduced by them, and blocks both
  // slots.
  if (state & 0x02) {
    result.set(R_DIMMER, 1.0);
    result.set(R_STROBE, 0.0);
    block |= slot_bit(R_DIMMER) | slot_bit(R_STROBE);
  }
  result.block = block;
}

void channel_pair_write(std::span<std::uint8_t> dest, std::uint64_t coarse, std::uint64_t fine,
                        const ChannelResponse& r, double x, std::span<const std::uint8_t> marks,
                        std::uint64_t mark_base) {
  // Marks are indexed from mark_base; positions before it or past the end of the marks count as
  // unmarked.
  auto marked = [&](std::uint64_t pos) {
    if (marks.empty() || pos < mark_base) return false;
    const std::uint64_t i = pos - mark_base;
    return i < marks.size() && marks[i] != 0;
  };
  if (fine == kNone) {
    // Rounding to a byte before the response makes inversion act on whole steps: 0.5 becomes
    // 128/255, which inverts to exactly 127 over the full output range.
    const std::uint32_t v = channel_convert(r, round_half_away(x * 255.0) / 255.0, false, false);
    if (coarse < dest.size() && !marked(coarse)) dest[coarse] = static_cast<std::uint8_t>(v);
    return;
  }
  const std::uint32_t v = channel_convert(r, x, true, false);
  // The high byte goes to coarse and the low byte to fine. Each position is checked separately, so
  // a marked or out-of-range one does not stop the other from being written.
  if (coarse < dest.size() && !marked(coarse)) dest[coarse] = static_cast<std::uint8_t>(v >> 8);
  if (fine < dest.size() && !marked(fine)) dest[fine] = static_cast<std::uint8_t>(v);
}

}  // namespace vntcore::compo
