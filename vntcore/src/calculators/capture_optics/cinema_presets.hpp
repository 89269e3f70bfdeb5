// The constant table of cinema modifier presets, its lookup, and the
// normalisation of the free fixture texts the matching works on.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "capture_optics/capture_optics.hpp"

namespace vntcore::capture_optics {

// One preset as stored: the aperture is round (diameter `aperture_w`) or
// rectangular (`aperture_w` by `aperture_h`).
struct CinemaPresetRow {
  std::string_view id;
  std::string_view manufacturer;
  std::string_view name;
  CuCinemaModifierKind kind;
  CuCinemaOpticalMount mount;
  bool rectangular;
  float aperture_w;
  float aperture_h;
  float lens_diameter_m;
  float spot_beam_angle_deg;
  float flood_beam_angle_deg;
  float spot_field_angle_deg;
  float flood_field_angle_deg;
  float base_axial_candela_multiplier;
  float optical_transmission;
  float spill_factor;
  float chromatic_fringe;
  float barndoor_leaf_reach_m;
  bool supports_focus;
  bool supports_iris;
  bool supports_shutters;
  bool supports_gobo;
};

// The whole table, in lookup order.
std::span<const CinemaPresetRow> cinema_preset_table() noexcept;

// The first row whose identifier equals `id` byte for byte, or null.
const CinemaPresetRow* cinema_preset_lookup(std::string_view id) noexcept;

CuCinemaApertureShape cinema_preset_aperture(const CinemaPresetRow& row);
CuCinemaModifierPreset cinema_preset_record(const CinemaPresetRow& row);

// `leading`, one space and `trailing`, rewritten as lower-case ASCII letters,
// digits and single spaces: the accented Latin letters of French and German
// fold to their base letter, every other character separates words, and no
// space leads or trails.
std::string normalize_fixture_text(std::string_view leading, std::string_view trailing);

}  // namespace vntcore::capture_optics
