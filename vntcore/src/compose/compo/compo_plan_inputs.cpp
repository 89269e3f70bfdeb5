// The inputs of a conditional plan: the fixture's raw channel values
// (sections 11, 12, 13) and plan-driven values (section 16) written as
// attribute bytes of the plan window.
#include <algorithm>
#include <cmath>

#include "compo/compo_plan.hpp"
#include "ffi_guard/fault.hpp"

namespace vntcore::compo {
namespace {

// The raw entries of the word record of section j for the fixture; none when
// there is no record or it does not fit whole.
struct Entries {
  WordRecord r{};
  std::uint32_t count = 0;
  RawEntry operator[](std::uint32_t i) const { return {r.word(i)}; }
};
Entries record_entries(const ComposeColumns& cols, std::size_t j, std::uint32_t fixture) {
  const std::uint32_t at = cols.record(j, fixture);
  // An empty Entries has count 0, so the callers' loops simply do nothing.
  if (at == kNoRecord) return {};
  const WordRecord r = cols.words(j, at);
  if (!r.count_fits()) return {};
  const std::uint32_t n = r.count();
  if (!r.words_fit(n)) return {};
  return {r, n};
}

const RigFixture& fixture_of(const ComposeRig& rig, std::uint32_t fixture) {
  const RigFixture& fx = rig.fixtures.at(fixture);
  // Summed in 64 bits so that a large base cannot wrap past the checks. After this call an offset
  // below channel_count is a valid index into the tables tested here.
  const std::uint64_t end = std::uint64_t{fx.channel_base} + fx.channel_count;
  if (end > rig.channels.size() || end > rig.class_flags.size() || end > rig.kept_flags.size() ||
      end > rig.subtractive_flags.size() || end > rig.strobe_flags.size() ||
      std::uint64_t{fx.response_base} + fx.channel_count > rig.own_responses.size())
    ::vntcore::fault("fixture channels out of range");
  return fx;
}

// A raw byte through the channel's response, as the byte the plan sees.
std::uint8_t map_through(const ChannelResponse& r, std::uint8_t value) {
  double u = std::min(value / 255.0, 1.0);
  if (r.quantise) {
    // At least 2 steps keeps n - 1 above zero. With 2 steps, byte 100 is 0.39 and snaps to 0,
    // while byte 200 snaps to 1.
    const double n = std::min<double>(r.steps < 3 ? 2 : r.steps, 256);
    u = round_half_away(u * (n - 1.0)) / (n - 1.0);
  }
  const auto end = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
  const double lo = end(r.output_low), hi = end(r.output_high);
  // Inverting before the range is applied keeps the result between lo and hi: on 0.2..0.6, byte
  // 255 gives 153, or 51 when inverted.
  const double g = (r.invert ? 1.0 - u : u) * (hi - lo) + lo;
  if (!std::isfinite(g)) return 0;
  return static_cast<std::uint8_t>(round_clamp(clamp01(g) * 255.0, 255.0));
}

}  // namespace

bool plan_write_blocked(const ComposeRig& rig, std::uint32_t fixture, std::uint32_t offset,
                        bool unblockable, std::uint32_t block, const ComposeColumns& cols) {
  const RigFixture& fx = fixture_of(rig, fixture);
  if (unblockable || block == 0 || offset >= fx.channel_count) return false;
  const LayoutRole role = rig.channels[fx.channel_base + offset].role;
  // Masking with 31 keeps the shift inside the 32-bit block. The role is tested first; the section
  // 15 pairs can add a block but not lift one.
  if (role != R_UNUSED && (block >> (role & 31u) & 1u)) return true;
  const std::uint32_t at = cols.record(kSecBlocking, fixture);
  if (at == kNoRecord) return false;
  // Pairs of (channel offset, role mask), read while they fit.
  const WordRecord r = cols.words(kSecBlocking, at);
  if (!r.count_fits()) return false;
  const std::uint32_t words = r.count();
  // An odd last word has no partner and is ignored. The first pair for this offset decides, so a
  // later pair for it has no effect.
  for (std::uint64_t w = 0; w + 1 < words; w += 2) {
    if (!r.words_fit(w + 2)) break;
    if (r.word(w) == offset) return (r.word(w + 1) & block) != 0;
  }
  return false;
}

void plan_driven_values_write(std::uint32_t channel_count, std::uint32_t fixture,
                              std::uint64_t window_offset, std::uint64_t footprint,
                              const ComposeColumns& cols, PlanScratch& s) {
  const Entries w = record_entries(cols, kSecDriven, fixture);
  // Bounded by the scratch as well, so a window larger than the last reset cannot write past it.
  footprint = std::min<std::uint64_t>(footprint, s.attribute.size());
  for (std::uint32_t i = 0; i < w.count; ++i) {
    const RawEntry e = w[i];
    const std::uint32_t o = e.offset();
    if (o >= channel_count || window_offset + o >= footprint) continue;
    const auto p = static_cast<std::size_t>(window_offset + o);
    s.attr_present[p] = 1;
    s.attr_driven[p] = 1;
    s.restore[p] = 0;
    s.attribute[p] = e.value();
  }
}

void plan_inputs_write(const ComposeRig& rig, const ConditionalPlan& plan, std::uint32_t fixture,
                       const PlanInputs& in, const ComposeColumns& cols, PlanScratch& s) {
  const RigFixture& fx = fixture_of(rig, fixture);
  const std::uint32_t n = fx.channel_count;
  const std::uint64_t f = std::min<std::uint64_t>(plan.footprint, s.attribute.size());
  const std::uint64_t wo = in.window_offset;
  auto owned = [&](std::uint64_t w) {
    return wo + w < f && plan.owned_mask[static_cast<std::size_t>(wo + w)] != 0;
  };

  // 1. Input pairs and lock marks.
  s.pair_value.assign(n, 0);
  s.pair_kind.assign(n, 2);
  s.locked.assign(n, 0);

  // 2. Section-12 entries lock their channels.
  const Entries w12 = in.use_section_12 ? record_entries(cols, kSecRawSecond, fixture) : Entries{};
  for (std::uint32_t i = 0; i < w12.count; ++i) {
    const RawEntry e = w12[i];
    // Locks are collected before section 11 is read, because free_entries consults them. An entry
    // locks its channel even when the block later keeps its value out.
    if (!e.unblockable() && e.offset() < n) s.locked[e.offset()] = 1;
  }

  // 3. and 5. Sections 11 and 13; 4. section 12 in between.
  auto free_entries = [&](const Entries& w) {
    for (std::uint32_t i = 0; i < w.count; ++i) {
      const RawEntry e = w[i];
      const std::uint32_t o = e.offset();
      if (o >= n || plan_write_blocked(rig, fixture, o, e.unblockable(), in.block, cols)) continue;
      s.pair_value[o] = e.value();
      // Within a section and across sections the last accepted entry wins, so section 13 replaces
      // 12 and 12 replaces 11. On a locked channel the driven bit is ignored.
      s.pair_kind[o] = (e.driven() && !s.locked[o]) ? 1 : 0;
    }
  };
  free_entries(record_entries(cols, kSecRawFirst, fixture));
  for (std::uint32_t i = 0; i < w12.count; ++i) {
    const RawEntry e = w12[i];
    const std::uint32_t o = e.offset();
    if (e.unblockable() || o >= n || plan_write_blocked(rig, fixture, o, false, in.block, cols))
      continue;
    s.pair_value[o] = e.value();
    s.pair_kind[o] = 0;
  }
  if (in.use_section_13) free_entries(record_entries(cols, kSecRawThird, fixture));

  // 6. Raw dimming of the channels the plan does not own.
  if (!(in.intensity >= 1.0)) {
    const double level = (std::isfinite(in.intensity) && in.intensity > 0.0) ? in.intensity : 0.0;
    for (std::uint32_t w = 0; w < n;) {
      // The plan applies intensity itself to its covered master-scaled controls, so dimming owned
      // positions here would count it twice.
      if (s.pair_kind[w] == 2 || owned(w)) {
        ++w;
        continue;
      }
      const std::size_t ci = fx.channel_base + w;
      // A coarse channel pairs with the next only if both carry a value and neither is owned;
      // otherwise it is dimmed alone as 8 bits. The pair 0x80, 0x01 at 0.5 becomes 0x40, 0x01, as
      // 16384.5 rounds up.
      const bool wide =
          rig.channels[ci].next_is_fine && w + 1 < n && !owned(w + 1) && s.pair_kind[w + 1] != 2;
      const double full = wide ? 65535.0 : 255.0;
      double v =
          wide ? static_cast<double>(std::uint32_t{s.pair_value[w]} << 8 | s.pair_value[w + 1])
               : static_cast<double>(s.pair_value[w]);
      bool towards_full = false;
      if (!fx.has_coarse_dimmer) {
        if (rig.subtractive_flags[ci]) {
          // Intensity moves a subtractive channel towards full instead of zero: 200 at 0.5 is 255
          // - 55 * 0.5 = 227.5, stored as 228.
          v = full - (full - v) * level;
          towards_full = true;
        } else if (level == 0.0 && rig.strobe_flags[ci]) {
          v = 0.0;
        }
      }
      // towards_full bars a second scaling, which would pull the raised value down again.
      if (!towards_full && rig.class_flags[ci] && !rig.kept_flags[ci]) v *= level;
      const std::uint32_t r = round_clamp(v, full);
      if (wide) {
        s.pair_value[w] = static_cast<std::uint8_t>(r >> 8);
        s.pair_value[w + 1] = static_cast<std::uint8_t>(r);
        w += 2;
      } else {
        s.pair_value[w] = static_cast<std::uint8_t>(r);
        ++w;
      }
    }
  }

  // 7. Through each channel's response into the window.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (s.pair_kind[i] == 2 || wo + i >= f) continue;
    const ChannelResponse& r = rig.responses.at(rig.own_responses[fx.response_base + i]);
    const auto p = static_cast<std::size_t>(wo + i);
    const std::uint8_t kind = s.pair_kind[i];
    s.attr_present[p] = 1;
    s.attr_driven[p] = kind;
    // kind is 0 or 1 here, so exactly one of driven and restore is set.
    s.restore[p] = static_cast<std::uint8_t>(1 - kind);
    s.attribute[p] = map_through(r, s.pair_value[i]);
  }
}

}  // namespace vntcore::compo
