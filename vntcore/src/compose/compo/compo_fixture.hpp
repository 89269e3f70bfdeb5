// Fixture composition: one fixture's values for the frame written into the
// bytes of its channels, and the per-universe pass that follows the fixtures.
#pragma once

#include <cstdint>
#include <span>

#include "compo/compo_columns.hpp"

namespace vntcore::compo {

struct Rgb3 {
  double r, g, b;
};

// Colour of a white at `kelvin`, tinted green (tint below 0.5) or magenta;
// the largest component is 1.
Rgb3 kelvin_to_rgb(double kelvin, double tint);

// Dimmer curve `curve` (0..5) at x in 0..1.
double dimmer_curve(std::uint8_t curve, double x);

// 16-bit (or with `wide` false 8-bit) value of a strobe level over the
// ranges of one strobe channel (not empty).
std::uint32_t strobe_curve_value(double level, std::span<const StrobeRange> ranges, bool wide);

// Writes the fixture's channels into `dest` at its start address - 1 plus
// each channel offset; positions at or past the destination are skipped.
void compose_fixture(const ComposeRig& rig, std::uint32_t index, std::uint8_t state,
                     std::span<std::uint8_t> dest, const ComposeColumns& columns,
                     ComposeScratch& scratch);

// Rules, zeroed channels, the host's universe words, level entries and fixed
// values of universe row `row` (row U = the extra buffer).
void compose_universe_pass(ComposeRig& rig, std::size_t row, std::span<std::uint8_t> dest,
                           const ComposeColumns& columns, ComposeScratch& scratch);

// Merges section-18 universe words into `dest`; `latch` holds 512 states of
// four bytes (valid, active, universe byte, host byte) or is empty.
void universe_values_merge(Words words, double master, std::span<std::uint8_t> dest,
                           std::span<std::uint8_t> latch);

}  // namespace vntcore::compo
