// The per-universe pass: rules, zeroed channels, the host's universe words
// (with the latched merge kind), level entries and fixed values.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "bytes/byte_cursor.hpp"
#include "compo/compose_fixture.hpp"

namespace vntcore::compo {
namespace {

double f64_of(const std::array<std::uint8_t, 8>& b) { return frame_bytes::f64(b.data()); }

// Scales or offsets one channel in place. Addresses a and b are 1-based, and an a of zero or past
// the end leaves d untouched. When b is a usable address the two bytes are handled as one 16-bit
// value, a high and b low; otherwise the rule still runs, on the single byte at a.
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
  // Kind 1 maps the channel onto lo..hi, adds va to the reciprocal of that and maps the sum back.
  // With lo 10, hi 50, va 20000 and an 8-bit value of 255, k is 50, m is 20000 + 20000 = 40000, k2
  // is 25 and u is 15 / 40 = 0.375, so about 96 is written.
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
        // A negative va can bring the sum to zero or below, where the reciprocal no longer gives a
        // usable k2, so the channel goes to full.
        u = 1.0;
      }
    } else {
      u = std::min(u, 1.0);
    }
    if (!std::isfinite(u)) u = 0.0;
    out = round_clamp(u * full, full);
    // Kind 1 never writes zero: an input of 0 still comes out as at least 1, which in the wide
    // case is the low bit of the b byte.
    if (out == 0) out = 1;
  } else {
    // Kind 0 multiplies by va. Kinds other than 0 and 1 add va as a fraction of full scale: va 0.2
    // on an 8-bit 100 gives 51 + 100 = 151. A result that is not finite becomes 0 and never
    // reaches the rounding.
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
  // The body runs before hold_ is destroyed, so poisoned is set while the lock is still held.
  ~LatchHold() {
    if (std::uncaught_exceptions() > uncaught_) s_.poisoned = true;
  }
  LatchHold(const LatchHold&) = delete;
  LatchHold& operator=(const LatchHold&) = delete;

 private:
  UniverseSlot& s_;
  std::lock_guard<std::mutex> hold_;
  // The count at construction is kept because a hold may be taken during an unwinding already in
  // progress; only a rise above it means that an exception is leaving this scope.
  int uncaught_;
};

// The little-endian u32 words of a section-18 entry, iterated in place.
struct Words {
  std::span<const std::uint8_t> b;
  struct It {
    const std::uint8_t* p;
    std::uint32_t operator*() const { return load_le32(p); }
    It& operator++() {
      p += 4;
      return *this;
    }
    bool operator!=(const It& o) const { return p != o.p; }
  };
  It begin() const { return {b.data()}; }
  // The end is rounded down to a whole word, since iteration stops on pointer equality and would
  // step over an uneven end. With 10 bytes it stops after 8.
  It end() const { return {b.data() + b.size() / 4 * 4}; }
};

}  // namespace

// Merges the host's words into d in three stages: highest, latched, last, so a later stage sees
// and can override an earlier one. In a word, bits 0-9 are the address, 10-17 the value, 18-19 the
// kind, 20 the master bypass, 21 an opt-out for kind 0 and 22-31 the partner address. Each stage
// writes 16-bit pairs before single bytes. A latch that is not empty must hold four bytes for each
// of 512 addresses; an empty one turns the kind 2 stage off.
void universe_values_merge(std::span<const std::uint8_t> word_bytes, double master,
                           std::span<std::uint8_t> d, std::span<std::uint8_t> latch) {
  const Words words{word_bytes};
  const std::size_t n = d.size();
  const double a = clamp01(master);
  // Addresses are 1-based and 0 means "skip this word", which is why the tables below have 513
  // entries and leave index 0 unused.
  auto addr_of = [&](std::uint32_t w) -> std::uint32_t {
    const std::uint32_t x = w & 0x3FF;
    return (x >= 1 && x <= 512 && x <= n) ? x : 0;
  };
  // Returns 0 when the word has no usable partner. A partner equal to the word's own address is
  // refused, because one byte cannot be both halves of a pair.
  auto partner_of = [&](std::uint32_t w, std::uint32_t x) -> std::uint32_t {
    const std::uint32_t p = w >> 22;
    return (p >= 1 && p <= 512 && p != x && p <= n) ? p : 0;
  };
  auto value_of = [](std::uint32_t w) { return w >> 10 & 0xFF; };
  auto kind_of = [](std::uint32_t w) { return w >> 18 & 3; };
  auto scaled = [&](std::uint32_t w, std::uint32_t v, bool wide) -> std::uint32_t {
    if (w >> 20 & 1) return v;
    return round_clamp(v * a, wide ? 65535.0 : 255.0);
  };
  // Signed 16-bit entries let -1 mean "no word of this kind" apart from a real value of 0. They
  // are filled before any output so that a pair is found whatever the order of its two words.
  // Duplicates keep the largest value in highest and the final one in latched and last.
  std::array<std::int16_t, 513> last, latched, highest;
  last.fill(-1);
  latched.fill(-1);
  highest.fill(-1);
  for (std::uint32_t w : words) {
    const std::uint32_t x = addr_of(w);
    if (x == 0) continue;
    const auto v = static_cast<std::int16_t>(value_of(w));
    const std::uint32_t k = kind_of(w);
    if (k == 2)
      latched[x] = v;
    else if (k == 0)
      highest[x] = std::max(highest[x], v);
    else
      last[x] = v;
  }
  // Marks addresses already written as the low half of a pair, so that their own word does not
  // overwrite them in the single-byte loop of the same stage.
  std::array<std::uint8_t, 513>
      fine_mark{};  // bit 0 highest pair, bit 1 latched pair, bit 2 last-takes pair
  auto cur16 = [&](std::uint32_t x, std::uint32_t p) {
    return static_cast<std::uint32_t>(d[x - 1]) << 8 | d[p - 1];
  };
  auto put16 = [&](std::uint32_t x, std::uint32_t p, std::uint32_t v) {
    d[x - 1] = static_cast<std::uint8_t>(v >> 8);
    d[p - 1] = static_cast<std::uint8_t>(v);
  };
  // Highest takes precedence.
  for (std::uint32_t w : words) {
    const std::uint32_t x = addr_of(w);
    // Bit 21 keeps a word from writing in this stage, but its value was still recorded in highest,
    // so it can supply the low byte of another word's pair.
    if (x == 0 || kind_of(w) != 0 || (w >> 21 & 1)) continue;
    const std::uint32_t p = partner_of(w, x);
    // The low byte comes from the partner's own word. A value of 0x12 at address 1 with partner 2,
    // whose word holds 0x34, forms 0x1234 before scaling.
    if (p == 0 || highest[p] < 0) continue;
    const std::uint32_t e =
        scaled(w, value_of(w) << 8 | static_cast<std::uint32_t>(highest[p]), true);
    // Marked before the comparison: even when the pair loses, the partner's word must not raise
    // the low byte by itself.
    fine_mark[p] |= 1;
    // Both bytes are compared and replaced together. Taking the larger of each byte separately
    // could mix two sources into a value that neither sent.
    if (cur16(x, p) < e) put16(x, p, e);
  }
  for (std::uint32_t w : words) {
    const std::uint32_t x = addr_of(w);
    if (x == 0 || kind_of(w) != 0 || (w >> 21 & 1) || (fine_mark[x] & 1)) continue;
    const std::uint32_t p = partner_of(w, x);
    // Such a word was handled as the high half of a pair above. If the partner has no word of this
    // kind, the word is treated as a plain 8-bit value instead.
    if (p != 0 && highest[p] >= 0) continue;
    d[x - 1] =
        std::max<std::uint8_t>(d[x - 1], static_cast<std::uint8_t>(scaled(w, value_of(w), false)));
  }
  // Latched.
  if (!latch.empty()) {
    std::array<bool, 513> touched{};
    auto st = [&](std::uint32_t x) {
      return latch.subspan(4 * (x - 1), 4);
    };  // valid, active, universe, host
    for (std::uint32_t w : words) {
      const std::uint32_t x = addr_of(w);
      if (x == 0 || kind_of(w) != 2) continue;
      const std::uint32_t p = partner_of(w, x);
      if (p == 0 || latched[p] < 0) continue;
      touched[x] = touched[p] = true;
      fine_mark[p] |= 2;
      const std::uint32_t dv =
          scaled(w, value_of(w) << 8 | static_cast<std::uint32_t>(latched[p]), true);
      const std::uint32_t g = cur16(x, p);
      auto sa = st(x);
      auto sp = st(p);
      std::uint32_t result = 0;
      // Whichever side moved since the last pass wins, and the host wins if both did. With the
      // host at 0 and the universe at 100 the result is 100; the host going to 50 gives 50; the
      // universe then going to 120 gives 120 and stays in charge until the host changes.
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
        // Without earlier state for both bytes there is nothing to compare, so a host value other
        // than zero takes over and zero leaves the universe's value standing.
        result = dv != 0 ? dv : g;
        sa[1] = sp[1] = dv != 0 ? 1 : 0;
      }
      sa[0] = sp[0] = 1;
      // The stored universe value is the one read before put16. Storing the result instead would
      // make the next pass see a change on the universe side that never happened.
      sa[2] = static_cast<std::uint8_t>(g >> 8);
      sp[2] = static_cast<std::uint8_t>(g);
      sa[3] = static_cast<std::uint8_t>(dv >> 8);
      sp[3] = static_cast<std::uint8_t>(dv);
      put16(x, p, result);
    }
    for (std::uint32_t w : words) {
      const std::uint32_t x = addr_of(w);
      if (x == 0 || kind_of(w) != 2 || (fine_mark[x] & 2)) continue;
      const std::uint32_t p = partner_of(w, x);
      if (p != 0 && latched[p] >= 0) continue;
      touched[x] = true;
      const auto c = static_cast<std::uint8_t>(scaled(w, value_of(w), false));
      const std::uint8_t u = d[x - 1];
      auto s = st(x);
      std::uint8_t result = 0;
      if (s[0]) {
        const std::uint8_t old_u = s[2], old_h = s[3];
        s[2] = u;
        s[3] = c;
        // The same precedence as for pairs: a host change is tested first, then a universe change,
        // and if neither moved the active flag keeps the current side.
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
      d[x - 1] = result;
    }
    // An address without a latched word in this pass loses its state, so when it returns it is
    // treated as new and not compared with stale values.
    for (std::uint32_t x = 1; x <= 512; ++x)
      if (!touched[x]) std::fill_n(latch.begin() + 4 * (x - 1), 4, std::uint8_t{0});
  }
  // Last takes precedence.
  for (std::uint32_t w : words) {
    const std::uint32_t x = addr_of(w);
    // Testing bit 18 alone accepts kinds 1 and 3, the same two that filled last.
    if (x == 0 || (w >> 18 & 1) == 0) continue;
    const std::uint32_t p = partner_of(w, x);
    if (p == 0 || last[p] < 0) continue;
    fine_mark[p] |= 4;
    put16(x, p, scaled(w, value_of(w) << 8 | static_cast<std::uint32_t>(last[p]), true));
  }
  for (std::uint32_t w : words) {
    const std::uint32_t x = addr_of(w);
    if (x == 0 || (w >> 18 & 1) == 0 || (fine_mark[x] & 4)) continue;
    const std::uint32_t p = partner_of(w, x);
    if (p != 0 && last[p] >= 0) continue;
    d[x - 1] = static_cast<std::uint8_t>(scaled(w, value_of(w), false));
  }
}

// Runs the steps on one universe's bytes in a fixed order, each able to override those before it.
// Changing the order changes which source wins. A row outside output_states or universe_slots
// throws from at().
void compose_universe_pass(ComposeRig& rig, std::size_t row, std::span<std::uint8_t> d,
                           const ComposeColumns& cols, ComposeScratch&) {
  const OutputState& out = rig.output_states.at(row);
  const std::size_t n = d.size();
  for (const RigRule& rule : out.rules) apply_rule(rule, d);
  // These positions are 0-based, unlike the 1-based addresses in the rules, levels and fixed
  // values.
  for (std::uint32_t p : out.zeroed_channels)
    if (p < n) d[p] = 0;

  auto entry = [&](std::size_t k) {
    return cols.universe_table.empty() ? kNoRecord : cols.universe_table[3 * row + k];
  };

  // Direct mode skips only the host's words; the byte and conditional entries below still apply.
  if (!cols.direct()) {
    const std::uint32_t at = entry(0);
    const WordRecord r = cols.words(kSecUniverseValues, at);
    if (at != kNoRecord && r.count_fits()) {
      const std::uint32_t c = r.count();
      // The list is merged only if all its words fit; a count that is too large drops the whole
      // list.
      if (r.words_fit(c)) {
        const auto words = r.word_bytes(c);  // read in place
        bool latched = false;
        // Looks for a latched word first, so that the slot is locked and its state allocated only
        // when one is present.
        for (std::uint32_t i = 0; i < c && !latched; ++i) latched = (r.word(i) >> 18 & 3) == 2;
        UniverseSlot& slot = rig.universe_slots.at(row);
        std::span<std::uint8_t> states;
        bool done = false;
        if (latched) {
          LatchHold hold(slot);
          // A poisoned slot leaves done false, so the merge further down runs with no state:
          // latched words are ignored and the other kinds still apply.
          if (!slot.poisoned) {
            if (slot.states.empty()) slot.states.assign(512 * 4, 0);
            slot.in_use = true;
            universe_values_merge(words, cols.master, d, slot.states);
            done = true;
          }
        } else if (slot.in_use) {
          LatchHold hold(slot);
          if (!slot.poisoned) {
            // The first pass without a latched word wipes the state, and clearing in_use keeps
            // later passes from repeating it.
            std::fill(slot.states.begin(), slot.states.end(), std::uint8_t{0});
            slot.in_use = false;
          }
        }
        if (!done) universe_values_merge(words, cols.master, d, states);
      }
    }
  }
  if (const std::uint32_t at = entry(1); at != kNoRecord) {
    const WordRecord r = cols.words(kSecUniverseBytes, at);
    const std::uint32_t c = r.count();
    // Each word is checked by itself, so a record cut short still applies the words that fit. The
    // upper 24 bits are a 0-based position and the low 8 the value: 0x00000580 writes 0x80 to
    // d[5].
    for (std::uint32_t i = 0; i < c && r.words_fit(i + 1); ++i) {
      const std::uint32_t w = r.word(i);
      const std::uint32_t pos = w >> 8;
      if (pos < n) d[pos] = static_cast<std::uint8_t>(w);
    }
  }
  if (const std::uint32_t at = entry(2); at != kNoRecord) {
    const WordRecord r = cols.words(kSecUniverseIf, at);
    const std::uint32_t c = r.count();
    // Groups are target, value, condition position and condition value; leftover words are
    // ignored. A condition position of all ones holds unconditionally. Conditions read d as it
    // stands, so one group's write can decide a later group.
    for (std::uint32_t g = 0; g + 4 <= c && r.words_fit(g + 4); g += 4) {
      const std::uint32_t target = r.word(g);
      const std::uint32_t value = r.word(g + 1);
      const std::uint32_t cond = r.word(g + 2);
      const std::uint32_t cond_value = r.word(g + 3);
      const bool holds = cond == 0xFFFFFFFFu || (cond < n && d[cond] == cond_value);
      if (holds && target < n) d[target] = static_cast<std::uint8_t>(value);
    }
  }
  for (const LevelEntry& l : out.levels) {
    if (l.coarse == 0 || l.coarse > n) continue;
    // Levels only raise a channel. With a fine address the comparison covers 16 bits; with kNone
    // just the high byte is used, so 0x1234 raises to 0x12. A fine address that is out of range
    // skips the entry.
    if (l.fine != kNone && l.fine >= 1 && l.fine <= n) {
      const std::uint32_t cur = static_cast<std::uint32_t>(d[l.coarse - 1]) << 8 | d[l.fine - 1];
      if (cur < l.level) {
        d[l.coarse - 1] = static_cast<std::uint8_t>(l.level >> 8);
        d[l.fine - 1] = static_cast<std::uint8_t>(l.level);
      }
    } else if (l.fine == kNone) {
      const auto hi = static_cast<std::uint8_t>(l.level >> 8);
      if (d[l.coarse - 1] < hi) d[l.coarse - 1] = hi;
    }
  }
  for (const FixedValue& f : out.fixed_values)
    if (f.address >= 1 && f.address <= n) d[f.address - 1] = f.value;
}

}  // namespace vntcore::compo
