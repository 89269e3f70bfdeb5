// The per-universe pass: rules, zeroed channels, the host's universe words
// (with the latched merge kind), level entries and fixed values.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "compo/compo_fixture.hpp"

namespace vntcore::compo {
namespace {

// Numeric parameters of a rule are held as eight raw bytes and decoded here each time the rule
// runs.
double f64_of(const std::array<std::uint8_t, 8>& b) { return frame_bytes::f64(b.data()); }

// The addresses a and b are 1-based. An a of zero or past the end drops the rule, while an
// unusable b only reduces it to 8 bits, with a full scale of 255 instead of 65535.
void apply_rule(const RigRule& rule, std::span<std::uint8_t> d) {
  const std::size_t n = d.size();
  if (rule.a == 0 || rule.a > n) return;
  const bool wide = rule.b != 0 && rule.b != kNone && rule.b <= n;
  const double full = wide ? 65535.0 : 255.0;
  const double v =
      wide ? static_cast<double>(static_cast<std::uint32_t>(d[rule.a - 1]) << 8 | d[rule.b - 1])
           : static_cast<double>(d[rule.a - 1]);
  const double va = f64_of(rule.value_a);
  std::uint32_t out = 0;
  // Kind 1 shifts in the reciprocal domain: the channel maps linearly onto lo..hi, va is added to
  // 1000000 / k, and the sum is turned back into a fraction of lo..hi. With lo 100, hi 200, a full
  // channel and va 3000: k is 200, m is 5000 + 3000 = 8000, k2 is 125 and u becomes 0.25.
  if (rule.kind == 1) {
    double u = v / full;
    const double lo = f64_of(rule.value_b);
    const double hi = f64_of(rule.value_c);
    if (std::isfinite(va) && 0.0 < lo && lo < hi) {
      const double k = std::min(u, 1.0) * (hi - lo) + lo;
      const double m = va + 1000000.0 / k;
      if (m > 0.0) {
        const double k2 = std::max(lo, 1000000.0 / m);
        u = (std::min(hi, k2) - lo) / (hi - lo);
      } else {
        // A negative va has used up the whole reciprocal, so the result sits at the top of the
        // range instead of dividing by zero or changing sign.
        u = 1.0;
      }
    } else {
      u = std::min(u, 1.0);
    }
    if (!std::isfinite(u)) u = 0.0;
    out = round_clamp(u * full, full);
    // Kind 1 never writes zero; the smallest result is 1, which in a wide pair lands in the fine
    // byte.
    if (out == 0) out = 1;
  } else {
    // Kind 0 multiplies by va; the remaining kinds add va as a fraction of full scale, so va 0.5
    // on an 8-bit 100 gives 227.5 before rounding. A result that is not finite writes 0.
    const double r = rule.kind == 0 ? v * va : va * full + v;
    out = std::isfinite(r) ? round_clamp(r, full) : 0;
  }
  if (wide) {
    d[rule.a - 1] = static_cast<std::uint8_t>(out >> 8);
    d[rule.b - 1] = static_cast<std::uint8_t>(out);
  } else {
    d[rule.a - 1] = static_cast<std::uint8_t>(out);
  }
}

// Holds a latch's lock; an internal fault thrown while it is held marks the
// latch poisoned.
class LatchHold {
 public:
  explicit LatchHold(UniverseSlot& s)
      : s_(s), hold_(s.lock), uncaught_(std::uncaught_exceptions()) {}
  // The body runs before hold_ is destroyed, so the flag is set with the lock still held.
  // Comparing with the count taken at construction means that an exception already unwinding by
  // then does not poison the latch.
  ~LatchHold() {
    if (std::uncaught_exceptions() > uncaught_) s_.poisoned = true;
  }
  LatchHold(const LatchHold&) = delete;
  LatchHold& operator=(const LatchHold&) = delete;

 private:
  UniverseSlot& s_;
  std::lock_guard<std::mutex> hold_;
  int uncaught_;
};

// The merge of one entry's words into one universe: the value tables of the
// three merge kinds and the fine addresses their 16-bit pairs took.
struct WordMerge {
  Words words;
  std::span<std::uint8_t> d;
  double a;  // the master, clamped
  // Indexed by 1-based address, hence 513 entries. -1 means no word of that kind named the
  // address, which must stay distinct from a real value of 0.
  std::array<std::int16_t, 513> last, latched, highest;
  // A mark tells the single-byte loop that the address was already written as the fine half of a
  // pair. Each kind has its own bit, so a pair of one kind does not hold back single bytes of
  // another.
  std::array<std::uint8_t, 513> fine_mark{};  // bit 0 highest, 1 latched, 2 last-takes pair

  WordMerge(Words w, double master, std::span<std::uint8_t> dest)
      : words(w), d(dest), a(clamp01(master)) {
    last.fill(-1);
    latched.fill(-1);
    highest.fill(-1);
  }
  // The word's address, or 0 when it names no channel of the universe.
  std::uint32_t address(UniverseWord w) const {
    const std::uint32_t x = w.address();
    return (x >= 1 && x <= 512 && x <= d.size()) ? x : 0;
  }
  // The fine partner of the word at address x, or 0 when it has none.
  std::uint32_t partner(UniverseWord w, std::uint32_t x) const {
    const std::uint32_t p = w.partner();
    // A word that names itself as partner is treated as having none, since one byte cannot hold
    // both halves.
    return (p >= 1 && p <= 512 && p != x && p <= d.size()) ? p : 0;
  }
  std::uint32_t scaled(UniverseWord w, std::uint32_t v, bool wide) const {
    if (w.unscaled()) return v;
    return round_clamp(v * a, wide ? 65535.0 : 255.0);
  }
  // The pair is scaled as one number, so the coarse half's remainder carries into the fine byte:
  // value 1 with fine 128 is 384, and a master of 0.5 gives 192, stored as 0 and 192. Callers
  // first check that the fine entry is not negative.
  std::uint32_t pair_value(UniverseWord w, std::int16_t fine) const {
    return scaled(w, w.value() << 8 | static_cast<std::uint32_t>(fine), true);
  }
  std::uint32_t cur16(std::uint32_t x, std::uint32_t p) const {
    return static_cast<std::uint32_t>(d[x - 1]) << 8 | d[p - 1];
  }
  void put16(std::uint32_t x, std::uint32_t p, std::uint32_t v) {
    d[x - 1] = static_cast<std::uint8_t>(v >> 8);
    d[p - 1] = static_cast<std::uint8_t>(v);
  }
};

// The value of each address per merge kind (a later word wins, the highest
// kind keeps the largest).
void merge_tables(WordMerge& m) {
  // The tables are filled completely before any merging, so a coarse word finds its fine value
  // even when that word comes later in the list.
  for (const std::uint32_t word : m.words) {
    const UniverseWord w{word};
    const std::uint32_t x = m.address(w);
    if (x == 0) continue;
    const auto v = static_cast<std::int16_t>(w.value());
    const std::uint32_t k = w.kind();
    if (k == UniverseWord::kLatched)
      m.latched[x] = v;
    else if (k == UniverseWord::kHighest)
      m.highest[x] = std::max(m.highest[x], v);
    else
      m.last[x] = v;
  }
}

// Highest takes precedence: 16-bit pairs, then single bytes.
void merge_highest(WordMerge& m) {
  for (const std::uint32_t word : m.words) {
    const UniverseWord w{word};
    const std::uint32_t x = m.address(w);
    if (x == 0 || w.kind() != UniverseWord::kHighest || w.fine_only()) continue;
    const std::uint32_t p = m.partner(w, x);
    if (p == 0 || m.highest[p] < 0) continue;
    const std::uint32_t e = m.pair_value(w, m.highest[p]);
    // Marked even if the current pair is already larger; otherwise the next loop would raise the
    // fine byte alone and alter the 16-bit value.
    m.fine_mark[p] |= 1;
    // Compared as whole numbers: a current 16, 255 against 17, 0 becomes 17, 0, where a maximum
    // per byte would give 17, 255.
    if (m.cur16(x, p) < e) m.put16(x, p, e);
  }
  for (const std::uint32_t word : m.words) {
    const UniverseWord w{word};
    const std::uint32_t x = m.address(w);
    if (x == 0 || w.kind() != UniverseWord::kHighest || w.fine_only() || (m.fine_mark[x] & 1))
      continue;
    const std::uint32_t p = m.partner(w, x);
    if (p != 0 && m.highest[p] >= 0) continue;
    m.d[x - 1] = std::max<std::uint8_t>(m.d[x - 1],
                                        static_cast<std::uint8_t>(m.scaled(w, w.value(), false)));
  }
}

// Latched, with the latch's 512 states (valid, active, universe byte, host
// byte): 16-bit pairs, then single bytes; the states of addresses no word
// touched are cleared.
void merge_latched(WordMerge& m, std::span<std::uint8_t> latch) {
  std::array<bool, 513> touched{};
  // Four bytes per address, so address 1 owns bytes 0 to 3 and address 512 owns 2044 to 2047; a
  // non-empty latch must hold 2048 bytes.
  auto st = [&](std::uint32_t x) { return latch.subspan(4 * (x - 1), 4); };
  for (const std::uint32_t word : m.words) {
    const UniverseWord w{word};
    const std::uint32_t x = m.address(w);
    if (x == 0 || w.kind() != UniverseWord::kLatched) continue;
    const std::uint32_t p = m.partner(w, x);
    if (p == 0 || m.latched[p] < 0) continue;
    touched[x] = touched[p] = true;
    m.fine_mark[p] |= 2;
    const std::uint32_t dv = m.pair_value(w, m.latched[p]);
    const std::uint32_t g = m.cur16(x, p);
    auto sa = st(x);
    auto sp = st(p);
    std::uint32_t result = 0;
    // With both halves valid, the side that changed since the last frame wins. If neither did, the
    // active flag keeps the previous winner; if both did, the host wins. From universe 20 and host
    // 100, a move to universe 30 alone outputs 30, and a later host 90 outputs 90.
    if (sa[0] && sp[0]) {
      const std::uint32_t prev_h = static_cast<std::uint32_t>(sa[3]) << 8 | sp[3];
      const std::uint32_t prev_u = static_cast<std::uint32_t>(sa[2]) << 8 | sp[2];
      if (dv == prev_h && g == prev_u) {
        result = sa[1] ? dv : g;
      } else if (dv == prev_h) {
        result = g;
        sa[1] = sp[1] = 0;
      } else {
        result = dv;
        sa[1] = sp[1] = 1;
      }
    } else {
      // There is no earlier frame to compare with, so a nonzero host value takes over and a zero
      // one leaves the universe's value showing.
      result = dv != 0 ? dv : g;
      sa[1] = sp[1] = dv != 0 ? 1 : 0;
    }
    sa[0] = sp[0] = 1;
    // The two inputs are remembered, not the result. Storing the output instead would make the
    // next frame see a universe change that never happened.
    sa[2] = static_cast<std::uint8_t>(g >> 8);
    sp[2] = static_cast<std::uint8_t>(g);
    sa[3] = static_cast<std::uint8_t>(dv >> 8);
    sp[3] = static_cast<std::uint8_t>(dv);
    m.put16(x, p, result);
  }
  for (const std::uint32_t word : m.words) {
    const UniverseWord w{word};
    const std::uint32_t x = m.address(w);
    if (x == 0 || w.kind() != UniverseWord::kLatched || (m.fine_mark[x] & 2)) continue;
    const std::uint32_t p = m.partner(w, x);
    if (p != 0 && m.latched[p] >= 0) continue;
    touched[x] = true;
    const auto c = static_cast<std::uint8_t>(m.scaled(w, w.value(), false));
    const std::uint8_t u = m.d[x - 1];
    auto s = st(x);
    std::uint8_t result = 0;
    if (s[0]) {
      // The old bytes are copied out first because s refers to the latch itself and is overwritten
      // on the next lines.
      const std::uint8_t old_u = s[2], old_h = s[3];
      s[2] = u;
      s[3] = c;
      if (c != old_h) {
        result = c;
        s[1] = 1;
      } else if (u == old_u) {
        result = s[1] ? c : u;
      } else {
        result = u;
        s[1] = 0;
      }
    } else {
      s[0] = 1;
      s[1] = c != 0 ? 1 : 0;
      s[2] = u;
      s[3] = c;
      result = c != 0 ? c : u;
    }
    m.d[x - 1] = result;
  }
  // An address that drops out for one frame loses its memory, so when it returns it is handled as
  // a first frame.
  for (std::uint32_t x = 1; x <= 512; ++x)
    if (!touched[x]) std::fill_n(latch.begin() + 4 * (x - 1), 4, std::uint8_t{0});
}

// Last takes precedence: 16-bit pairs written without comparison, then
// single bytes.
void merge_last(WordMerge& m) {
  for (const std::uint32_t word : m.words) {
    const UniverseWord w{word};
    const std::uint32_t x = m.address(w);
    if (x == 0 || !w.last_takes()) continue;
    const std::uint32_t p = m.partner(w, x);
    if (p == 0 || m.last[p] < 0) continue;
    m.fine_mark[p] |= 4;
    m.put16(x, p, m.pair_value(w, m.last[p]));
  }
  for (const std::uint32_t word : m.words) {
    const UniverseWord w{word};
    const std::uint32_t x = m.address(w);
    if (x == 0 || !w.last_takes() || (m.fine_mark[x] & 4)) continue;
    const std::uint32_t p = m.partner(w, x);
    if (p != 0 && m.last[p] >= 0) continue;
    m.d[x - 1] = static_cast<std::uint8_t>(m.scaled(w, w.value(), false));
  }
}

}  // namespace

// Each kind works on the bytes the previous one left, so last-takes words have the final say on a
// shared address. With an empty latch, latched words have no effect.
void universe_values_merge(Words words, double master, std::span<std::uint8_t> d,
                           std::span<std::uint8_t> latch) {
  WordMerge m(words, master, d);
  merge_tables(m);
  merge_highest(m);
  if (!latch.empty()) merge_latched(m, latch);
  merge_last(m);
}

namespace {

// Section 18: the host's universe words merged, with the row's latch when a
// word is latched; a latch no word uses any more is reset. An entry whose
// words do not all fit is ignored whole.
void universe_values_step(ComposeRig& rig, std::size_t row, std::span<std::uint8_t> d,
                          const ComposeColumns& cols, std::uint32_t at) {
  if (cols.direct() || at == kNoRecord) return;
  const WordRecord r = cols.words(kSecUniverseValues, at);
  if (!r.count_fits()) return;
  const std::uint32_t c = r.count();
  if (!r.words_fit(c)) return;
  const Words words = r.words(c);
  bool latched = false;
  for (std::uint32_t i = 0; i < c && !latched; ++i)
    latched = UniverseWord{r.word(i)}.kind() == UniverseWord::kLatched;
  UniverseSlot& slot = rig.universe_slots.at(row);
  if (latched) {
    // The lock covers the whole merge, because the states are read and rewritten throughout it.
    LatchHold hold(slot);
    if (!slot.poisoned) {
      if (slot.states.empty()) slot.states.assign(512 * 4, 0);
      slot.in_use = true;
      universe_values_merge(words, cols.master, d, slot.states);
      return;
    }
  } else if (slot.in_use) {
    // Clearing the states makes a later latched word start afresh instead of comparing with values
    // from before the gap.
    LatchHold hold(slot);
    if (!slot.poisoned) {
      std::fill(slot.states.begin(), slot.states.end(), std::uint8_t{0});
      slot.in_use = false;
    }
  }
  // Reached when no word is latched, and also when the latch is poisoned; in that case the other
  // two kinds still apply.
  universe_values_merge(words, cols.master, d, {});
}

// Section 19: single bytes at their positions.
void universe_bytes_step(std::span<std::uint8_t> d, const ComposeColumns& cols, std::uint32_t at) {
  if (at == kNoRecord) return;
  const std::size_t n = d.size();
  const WordRecord r = cols.words(kSecUniverseBytes, at);
  const std::uint32_t c = r.count();
  // The fit is tested word by word, so a record cut short still applies its leading items.
  // Positions here are 0-based.
  for (std::uint32_t i = 0; i < c && r.words_fit(i + 1); ++i) {
    const UniverseByteItem item{r.word(i)};
    if (item.position() < n) d[item.position()] = item.value();
  }
}

// Section 20: bytes written where their condition holds.
void universe_if_step(std::span<std::uint8_t> d, const ComposeColumns& cols, std::uint32_t at) {
  if (at == kNoRecord) return;
  const std::size_t n = d.size();
  const WordRecord r = cols.words(kSecUniverseIf, at);
  const std::uint32_t c = r.count();
  for (std::uint32_t g = 0; g + kUniverseIfWords <= c && r.words_fit(g + kUniverseIfWords);
       g += kUniverseIfWords) {
    const UniverseIfGroup item{r, g};
    const std::uint32_t cond = item.condition();
    // The condition reads the bytes as they stand now, so a group can react to what an earlier
    // group wrote.
    const bool holds = cond == kUnconditional || (cond < n && d[cond] == item.condition_value());
    if (holds && item.target() < n) d[item.target()] = item.value();
  }
}

// The universe's level entries (raise to at least the level), then its fixed values.
void levels_and_fixed_step(const OutputState& out, std::span<std::uint8_t> d) {
  const std::size_t n = d.size();
  for (const LevelEntry& l : out.levels) {
    if (l.coarse == 0 || l.coarse > n) continue;
    if (l.fine != kNone && l.fine >= 1 && l.fine <= n) {
      const std::uint32_t cur = static_cast<std::uint32_t>(d[l.coarse - 1]) << 8 | d[l.fine - 1];
      if (cur < l.level) {
        d[l.coarse - 1] = static_cast<std::uint8_t>(l.level >> 8);
        d[l.fine - 1] = static_cast<std::uint8_t>(l.level);
      }
    } else if (l.fine == kNone) {
      // Without a fine address only the level's high byte counts: level 33023 (128, 255) raises
      // the channel to at least 128. An entry whose fine address is set but outside the universe
      // changes nothing.
      const auto hi = static_cast<std::uint8_t>(l.level >> 8);
      if (d[l.coarse - 1] < hi) d[l.coarse - 1] = hi;
    }
  }
  for (const FixedValue& f : out.fixed_values)
    if (f.address >= 1 && f.address <= n) d[f.address - 1] = f.value;
}

}  // namespace

// The order decides who wins: rules work on the incoming bytes, zeroing follows, the host's three
// sections write over that, and levels and fixed values come last so the host cannot undo them.
void compose_universe_pass(ComposeRig& rig, std::size_t row, std::span<std::uint8_t> d,
                           const ComposeColumns& cols, ComposeScratch&) {
  const OutputState& out = rig.output_states.at(row);
  for (const RigRule& rule : out.rules) apply_rule(rule, d);
  // These are 0-based positions, unlike the 1-based addresses of rules, levels and fixed values.
  for (std::uint32_t p : out.zeroed_channels)
    if (p < d.size()) d[p] = 0;
  // The row's entries of sections 18, 19 and 20.
  auto entry = [&](std::size_t k) {
    // Each row owns three consecutive table cells, so row 2 reads cells 6, 7 and 8. Without a
    // table every section is skipped.
    return cols.universe_table.empty() ? kNoRecord : cols.universe_table[3 * row + k];
  };
  universe_values_step(rig, row, d, cols, entry(0));
  universe_bytes_step(d, cols, entry(1));
  universe_if_step(d, cols, entry(2));
  levels_and_fixed_step(out, d);
}

}  // namespace vntcore::compo
