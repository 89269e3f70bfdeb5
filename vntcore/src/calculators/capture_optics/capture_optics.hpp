// Cinema-optics calculators of the visualiser: the catalogue of cinema
// modifier presets and the matching of a fixture to the presets that fit it,
// the evaluation of a modifier, a framing-shutter gate and a softbox, and the
// beam optics of moving lights (prism facets, dichroic split, dual frost, dual
// gobo focus, virtual apex).
//
// Everything here is a pure function of its arguments and the constant preset
// table, in single-precision arithmetic. No input is an error: a number that
// is not finite takes its documented default and out-of-range numbers are
// clamped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ffi_guard/guard.hpp"
#include "vec3/vec3.hpp"

namespace vntcore::capture_optics {

// ------------------------------------------------------------ shared records

// A position in metres or a direction.
using vec3::CuVec3;

// A linear colour, 0 to 1 per channel.
struct CuRgb {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
};

// ------------------------------------------------------------ cinema presets

enum class CuCinemaModifierKind : std::uint32_t {
  Fresnel,
  Projection,
  ParallelBeam,
  HyperOptic,
  Intensifier,
  OpenFace,
  MaxReflector,
  Dome,
  Snapgrid,
};

// The accessory mount of the fixture maker.
enum class CuCinemaOpticalMount : std::uint32_t {
  NanluxNl,
  AputureMiniProLock,
  AputureProLockBowens,
  AputureAMount,
  ArriSkyPanelX,
  ArriSkyPanelS,
  ArriOrbiterQlm,
  ArriFresnelHmi,
  CreamsourceVortex,
  DedolightM,
  DedolightA,
  DedolightPb70,
};

// Shape and size of an emitting aperture, metres.
struct CuCinemaApertureShape {
  // No member initialisers: the variant needs both complete here, and it
  // value-initialises the first alternative to a diameter of 0.
  struct Round {
    float diameter_m;
  };
  struct Rectangular {
    float width_m;
    float height_m;
  };
  std::variant<Round, Rectangular> value;
};

// One row of the preset table; angles are full angles in degrees.
struct CuCinemaModifierPreset {
  std::string id;
  std::string manufacturer;
  std::string name;
  CuCinemaModifierKind kind = CuCinemaModifierKind::Fresnel;
  CuCinemaOpticalMount mount = CuCinemaOpticalMount::NanluxNl;
  float lens_diameter_m = 0.0f;
  CuCinemaApertureShape aperture_shape;
  float spot_beam_angle_deg = 0.0f;
  float flood_beam_angle_deg = 0.0f;
  float spot_field_angle_deg = 0.0f;
  float flood_field_angle_deg = 0.0f;
  float base_axial_candela_multiplier = 0.0f;
  float optical_transmission = 0.0f;
  float spill_factor = 0.0f;
  float chromatic_fringe = 0.0f;
  float barndoor_leaf_reach_m = 0.0f;
  bool supports_focus = false;
  bool supports_iris = false;
  bool supports_shutters = false;
  bool supports_gobo = false;
};

// The presets that fit a fixture named `fixture_name` by the maker `brand`
// (free texts, case and accents ignored), in the order of the matching rule.
std::vector<CuCinemaModifierPreset> cu_cinema_compatible_presets(std::string_view fixture_name,
                                                                 std::string_view brand);

// ------------------------------------------------------------ modifier evaluation

struct CuCinemaShutterBlade {
  float insertion = 0.0f;  // 0 blade out, 1 across the whole gate
  float angle_deg = 0.0f;  // tilt of the blade edge
};

struct CuCinemaShutterGate {
  CuCinemaShutterBlade top;
  CuCinemaShutterBlade bottom;
  CuCinemaShutterBlade left;
  CuCinemaShutterBlade right;
  float barrel_rotation_deg = 0.0f;
  float focus_softness = 0.0f;  // 0 sharp edges, 1 softest
};

struct CuCinemaModifierParams {
  float focus = 0.0f;  // 0 full spot, 1 full flood
  float iris = 1.0f;   // 1 open
  CuCinemaShutterGate shutter_gate;
  std::uint32_t gobo_slot = 0;
  float gobo_rotation_deg = 0.0f;
  bool barndoors_active = false;
};

struct CuEvaluatedCinemaModifier {
  std::string preset_id;
  CuCinemaModifierKind kind = CuCinemaModifierKind::Fresnel;
  CuCinemaOpticalMount mount = CuCinemaOpticalMount::NanluxNl;
  float beam_angle_deg = 0.0f;
  float field_angle_deg = 0.0f;
  float lens_diameter_m = 0.0f;
  float virtual_apex_offset_m = 0.0f;
  float axial_candela_multiplier = 0.0f;
  float optical_transmission = 0.0f;
  float iris_flux_factor = 0.0f;
  float iris_ratio = 0.0f;
  float spill_factor = 0.0f;
  float chromatic_fringe = 0.0f;
  CuCinemaApertureShape aperture_shape;
  CuCinemaShutterGate shutter_gate;
  float barndoor_leaf_reach_m = 0.0f;
  bool barndoors_active = false;
  std::uint32_t gobo_slot = 0;
  float gobo_rotation_deg = 0.0f;
};

// The beam of preset `preset_id` (exact identifier) with the user's settings;
// absent for an unknown identifier.
std::optional<CuEvaluatedCinemaModifier> cu_cinema_evaluate_modifier(
    std::string_view preset_id, const CuCinemaModifierParams& params);

// The gate after its values are made finite and brought into range.
CuCinemaShutterGate normalize_shutter_gate(const CuCinemaShutterGate& gate) noexcept;

// Light passed by the gate at the gate point (u, v), 0..1; the rim of the
// open aperture lies at distance 1 from the centre.
float cu_cinema_shutter_transmission(const CuCinemaShutterGate& gate, float u, float v) noexcept;

// ------------------------------------------------------------ softboxes

enum class CuSoftboxChimeraKind : std::uint32_t {
  Chimera,
  Softbox,
  Snapbag,
  Snapbox,
  LightDome,
  Octa,
  Strip,
  Pancake,
};

enum class CuSoftboxDiffusionCloth : std::uint32_t {
  Bare,
  QuarterGrid,
  HalfGrid,
  FullGrid,
  MagicCloth,
  UnbleachedMuslin,
};

struct CuSoftboxChimeraParams {
  CuSoftboxChimeraKind kind = CuSoftboxChimeraKind::Chimera;
  float width_m = 0.0f;
  float height_m = 0.0f;
  float nominal_beam_angle_deg = 0.0f;
  CuSoftboxDiffusionCloth front_cloth = CuSoftboxDiffusionCloth::Bare;
  bool inner_baffle_enabled = false;
  std::optional<float> eggcrate_angle_deg;
};

struct CuEvaluatedSoftboxChimera {
  CuSoftboxChimeraKind kind = CuSoftboxChimeraKind::Chimera;
  CuSoftboxDiffusionCloth front_cloth = CuSoftboxDiffusionCloth::HalfGrid;
  bool inner_baffle_enabled = false;
  std::optional<float> eggcrate_angle_deg;
  float total_transmission = 0.0f;
  float total_stop_loss = 0.0f;
  float effective_aperture_factor = 0.0f;
  float effective_width_m = 0.0f;
  float effective_height_m = 0.0f;
  CuCinemaApertureShape aperture_shape;
  float beam_angle_deg = 0.0f;
  float field_angle_deg = 0.0f;
  float edge_softness = 0.0f;
  float uniformity = 0.0f;
  float spill_factor = 0.0f;
  float cct_shift_k = 0.0f;
  float virtual_apex_offset_m = 0.0f;
  float axial_candela_multiplier = 0.0f;
};

CuEvaluatedSoftboxChimera cu_cinema_evaluate_softbox(const CuSoftboxChimeraParams& params);

// Whether the accessory with this display name takes softbox diffusion.
bool cu_cinema_supports_softbox_diffusion(std::string_view accessory_name);

// ------------------------------------------------------------ beam optics

enum class CuPrismTopology : std::uint32_t { None, Radial, Linear };

struct CuPrismSpec {
  CuPrismTopology topology = CuPrismTopology::None;
  std::uint32_t facets = 0;
  float deflection_rad = 0.0f;       // angle of a facet ray to the beam axis
  float rotation_rad = 0.0f;         // rotation of the prism about the axis
  float dispersion_strength = 0.0f;  // 0 none
};

struct CuPrismFacetRay {
  CuVec3 direction;           // unit direction, the beam axis being +z
  CuVec3 direction_red;       // red end of the spectrum
  CuVec3 direction_blue;      // blue end of the spectrum
  CuVec3 rgb_dispersion_rad;  // offset of red (x), green (y), blue (z) from the facet angle
  float energy_weight = 0.0f;
};

struct CuDichroicSplitResult {
  CuRgb sample_rgb;
  CuRgb integrated_rgb;
  float mix_weight_b = 0.0f;
  float seam_transmission = 0.0f;
};

struct CuDualFrostResult {
  float beam_half_angle_rad = 0.0f;
  float field_half_angle_rad = 0.0f;
  float edge_softness = 0.0f;
  float transmission = 0.0f;
  float peak_candela_scale = 0.0f;
};

struct CuDualGoboFocusInput {
  float focus_plane = 0.0f;     // 0 wheel 1 in focus, 1 wheel 2 in focus
  float global_defocus = 0.0f;  // 0..1
  float max_coc_uv = 0.0f;      // largest blur circle, gobo-plane units
  bool wheel1_active = false;
  bool wheel2_active = false;
};

struct CuDualGoboFocusState {
  float focus_plane = 0.0f;
  float blur_radius_wheel1_uv = 0.0f;
  float blur_radius_wheel2_uv = 0.0f;
  float sharpness_wheel1 = 0.0f;
  float sharpness_wheel2 = 0.0f;
  float combined_transmission = 0.0f;
};

struct CuVirtualApexGeometry {
  float exit_radius_m = 0.0f;
  float z_apex_m = 0.0f;  // distance of the apex behind the exit
  float tan_half_angle = 0.0f;
  float exit_area_m2 = 0.0f;
};

// The facet rays of a prism, 1 to 16.
std::vector<CuPrismFacetRay> cu_evaluate_prism_rays(const CuPrismSpec& spec);

// Colour A across the pupil, colour B beyond a straight seam; the colour at
// the pupil point (u, v), each -1..1, and of the whole beam.
CuDichroicSplitResult cu_evaluate_dichroic_split(const CuRgb& rgb_a, const CuRgb& rgb_b,
                                                 float split_fraction, float split_axis_rad,
                                                 float transition_softness, float pupil_u,
                                                 float pupil_v) noexcept;

// Light and heavy frost widening a beam of the given half angles (radians).
// Also used by the photometry of the visualiser.
CuDualFrostResult cu_evaluate_dual_frost(float base_beam_half_rad, float base_field_half_rad,
                                         float frost_light, float frost_heavy) noexcept;

CuDualGoboFocusState cu_evaluate_dual_gobo_focus(const CuDualGoboFocusInput& input) noexcept;

// The point behind an exit of the given diameter from which a beam of the
// given half angle seems to start.
CuVirtualApexGeometry cu_compute_virtual_apex(float lens_diameter_m, float half_angle_rad) noexcept;

}  // namespace vntcore::capture_optics

namespace vntcore::ffi_guard {

// After a stopped fault the softbox answer is a neutral record: a round
// aperture of diameter 0 and every number 0.
template <>
struct FaultAnswer<::vntcore::capture_optics::CuEvaluatedSoftboxChimera> {
  static ::vntcore::capture_optics::CuEvaluatedSoftboxChimera get() {
    ::vntcore::capture_optics::CuEvaluatedSoftboxChimera r;
    r.kind = ::vntcore::capture_optics::CuSoftboxChimeraKind::Chimera;
    r.front_cloth = ::vntcore::capture_optics::CuSoftboxDiffusionCloth::HalfGrid;
    r.aperture_shape.value = ::vntcore::capture_optics::CuCinemaApertureShape::Round{0.0f};
    return r;
  }
};

}  // namespace vntcore::ffi_guard
