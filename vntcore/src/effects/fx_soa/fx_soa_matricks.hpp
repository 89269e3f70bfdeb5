// Pixel-matrix mapping: turns an effect's mapping block and fixture range
// into per-fixture columns (member flag, phase offset, direction sign and
// normalised position) so that one effect becomes a chase, a wipe, a ripple
// or a sparkle field across the range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vntcore/fx_soa.h"

namespace vntcore::fx_soa {

// The fixture table of an engine, one entry per fixture in each column.
struct FxSoaFixtureColumns {
  std::vector<float> x, y, z;
  std::vector<std::uint32_t> cell;
  std::vector<std::uint16_t> pixel;
  std::vector<std::uint16_t> pixels;  // at least 1

  std::size_t size() const noexcept { return x.size(); }
};

// The mapping columns of one effect slot (N entries each) and the range the
// members lie in.
struct FxSoaSlotMapping {
  std::vector<float> offset;  // phase offset in turns
  std::vector<float> sign;    // direction sign, +1 or -1
  std::vector<float> nx, ny;  // normalised position in [0, 1]
  std::vector<std::uint8_t> member;
  std::size_t start = 0;  // members lie in [start, end)
  std::size_t end = 0;
};

// Resizes the columns to n, new entries at offset 0, sign 1, position 0 and
// not a member.
void fx_soa_slot_resize(FxSoaSlotMapping& slot, std::size_t n);

// Fills the columns for the range [first_fixture, end_fixture) (an end of 0
// or past the table means the table's end). `scratch` is reused work space.
void fx_soa_map_fixtures(FxSoaSlotMapping& slot, const FxSoaMapping& mapping,
                         const FxSoaFixtureColumns& fixtures, std::uint32_t first_fixture,
                         std::uint32_t end_fixture, std::vector<std::uint32_t>& scratch);

}  // namespace vntcore::fx_soa
