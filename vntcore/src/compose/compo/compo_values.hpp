// Channel value resolution: a fixture's layers of one frame folded into one
// FixtureValues record, the record operations it is built from, and the
// conversion of a unit value into the integer of a channel.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "compo/compo_columns.hpp"

namespace vntcore::compo {

// Codes of the modulation items: the slot an item reads and sets.
enum ModulationCode : std::uint32_t {
  M_LEVEL = 0,
  M_RED = 1,
  M_GREEN = 2,
  M_BLUE = 3,
  M_WHITE = 4,
  M_AMBER = 5,
  M_COLOR_TEMPERATURE = 6,
  M_TINT = 7,
  M_COLOR_CONTROL = 8,  // the colour-control slot, byte-quantised, and the colour amount
  M_CIRCULAR = 9,
  M_EXTRA_LEVEL = 10,
  M_STROBE = 11,
};
inline constexpr std::uint32_t kModulationCodes = 12;

// Default of a slot that a record lacks.
double slot_default(unsigned slot);

// A sparse value record (u32 mask, one f64 per set bit) at `at` of a section.
// Nothing when the record runs past the section.
std::optional<FixtureValues> read_sparse_record(std::span<const std::uint8_t> section,
                                                std::size_t at);
// The same into `out`, which holds no values yet (as FixtureValues{} does);
// false, with `out` untouched, when the record does not fit.
bool read_sparse_record_into(FixtureValues& out, std::span<const std::uint8_t> section,
                             std::size_t at);

// The values of the slots of `mask` (bits 30 and 31 dropped) from a sparse
// record whose values fit; `out` holds no values yet.
// Inline: it runs for every fixture of every frame.
inline void sparse_values_into(FixtureValues& out, const SparseRecord& r, std::uint32_t mask) {
  // Values follow in slot order; bits past the last slot keep their places.
  std::size_t k = 0;
  for (std::uint32_t m = mask; m != 0; m &= m - 1, ++k) {
    const auto bit = static_cast<unsigned>(std::countr_zero(m));
    if (bit >= kSlotCount) break;
    out.slots[bit] = r.value(k);
  }
  out.present = mask & 0x3FFFFFFFu;
}

// Overlays the selected slots of `source` on `base`; returns the source's presence.
std::uint32_t overlay_values(FixtureValues& result, const FixtureValues& source,
                             std::uint32_t selection, const FixtureValues& base);
// As overlay_values; a selection of 0 copies the source whole, bits 28 and 29
// also copy those slots.
std::uint32_t overlay_values_full(FixtureValues& result, const FixtureValues& source,
                                  std::uint32_t selection, const FixtureValues& base);
// Crossfade from p to q by b; with `colour_control` slot 18 is interpolated.
FixtureValues crossfade_values(const FixtureValues& p, const FixtureValues& q, double b,
                               bool colour_control);
// Sets the slot that a modulation code names.
void set_slot_by_code(std::uint32_t code, double value, FixtureValues& rec);
// The role-block bit a modulation code removes, or 0.
std::uint32_t code_block_bit(std::uint32_t code);

// Resolves the fixture's values from its layers in the frame.
void resolve_fixture_values(FixtureValues& result, std::uint32_t fixture,
                            std::uint32_t fixture_flags, std::uint8_t state,
                            const ComposeColumns& columns, const FixtureValues* leading);

// A unit value through a channel response: an 8-bit or a 16-bit integer.
// Inline: it runs for every channel of every fixture.
inline std::uint32_t channel_convert(const ChannelResponse& r, double x, bool wide, bool remap) {
  if (remap && r.has_range && r.range_low != r.range_high)
    x = (x - r.range_low) / (r.range_high - r.range_low);
  x = clamp01(x);
  if (r.quantise) {
    std::uint32_t n = r.steps < 3 ? 2 : std::min<std::uint32_t>(r.steps, 256);
    x = round_half_away(x * (n - 1)) / (n - 1);
  }
  if (r.invert) x = 1.0 - x;
  const double lo = clamp01(r.output_low);
  const double hi = clamp01(r.output_high);
  const double v = clamp01(lo + x * (hi - lo));
  return round_clamp(v * (wide ? 65535.0 : 255.0), wide ? 65535.0 : 255.0);
}

// Converts x (8-bit: first quantised to a byte) and writes the coarse byte,
// and the fine byte when `fine` is not kNone; positions at or past the
// destination, or raw-marked (`marks` non-empty and set), are not written.
void channel_pair_write(std::span<std::uint8_t> dest, std::uint64_t coarse, std::uint64_t fine,
                        const ChannelResponse& r, double x, std::span<const std::uint8_t> marks,
                        std::uint64_t mark_base);

}  // namespace vntcore::compo
