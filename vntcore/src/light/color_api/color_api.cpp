// Colour decomposition of video pixel records and gel equivalence per
// fixture.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "color/decompose.hpp"
#include "color/gel.hpp"
#include "color_api/color_api.hpp"

namespace vntcore::color_api {

namespace {

// Converts between the plain records of the interface and the types of the colour library, in both
// directions. Decomposition walks a byte buffer pixel by pixel, decoding four little-endian
// floats, decomposing them and storing the resulting slots. Gel matching turns NaN, the
// interface's mark for an absent value, into empty optionals before it asks the policy, and turns
// empty optionals back into NaN in the result. No state is kept between calls.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kDecomposeInRecord = 16;
// One float for each of the eight decomposition slots, 8 x 4 bytes. It has to grow with the slot
// list, since the inner loop of color_decompose_run writes every slot.
constexpr std::size_t kDecomposeOutRecord = 32;

// memcpy is used because a record in a borrowed byte buffer need not be aligned for a float.
float load_f32_le(const std::uint8_t* p) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, p, 4);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
  return std::bit_cast<float>(bits);
}

void store_f32_le(std::uint8_t* p, float v) noexcept {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
  std::memcpy(p, &bits, 4);
}

double or_nan(const std::optional<double>& v) { return v ? *v : kNaN; }

}  // namespace

// ---------------------------------------------------------------------------
// Decomposition

Result<ByteList> color_decompose_run(std::uint32_t roles, bool color_enabled,
                                     std::span<const std::uint8_t> input) {
  // A partial record is refused before anything is allocated. Empty input passes and gives an
  // empty output.
  if (input.size() % kDecomposeInRecord != 0) return VntCoreError::ColorInput;
  const std::size_t n = input.size() / kDecomposeInRecord;
  ByteList output(n * kDecomposeOutRecord);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* in = input.data() + i * kDecomposeInRecord;
    const color::DecomposedPixel d = color::VideoColorDecomposer::decompose(
        load_f32_le(in), load_f32_le(in + 4), load_f32_le(in + 8), load_f32_le(in + 12), roles,
        color_enabled);
    std::uint8_t* out = output.data() + i * kDecomposeOutRecord;
    // Slot k lands at byte 4k of its record: for the second pixel, white (slot 4) is at 32 + 16 =
    // byte 48 of the output.
    for (std::size_t k = 0; k < d.size(); ++k) store_f32_le(out + 4 * k, d[k]);
  }
  return output;
}

Result<ByteList> color_decompose(std::uint32_t roles, bool color_enabled,
                                 std::span<const std::uint8_t> input) {
  return color_decompose_run(roles, color_enabled, input);
}

// ---------------------------------------------------------------------------
// Gel equivalence

GelEquivalenceResult gel_equivalence_for_fixture(const GelLight& light,
                                                 const GelFixtureCaps& caps) {
  color::GelPolicyLight l{light.x, light.y, std::nullopt, light.estimated};
  if (!std::isnan(light.transmission)) l.transmission = light.transmission;

  color::GelPolicyCaps c;
  // One NaN bound drops the whole range. The order of the bounds is not checked, so an inverted
  // range reaches the policy as given.
  if (!std::isnan(caps.xy_min) && !std::isnan(caps.xy_max))
    c.xy_range = color::GelRange{caps.xy_min, caps.xy_max};
  if (!std::isnan(caps.kelvin_min) && !std::isnan(caps.kelvin_max)) {
    c.kelvin_range = color::GelRange{caps.kelvin_min, caps.kelvin_max};
  }
  c.has_green_magenta = caps.has_green_magenta;
  // Widens the codes from 32 to 64 bits. Repeated and unknown codes are passed on, and the mix
  // solver ignores them.
  c.emitters.assign(caps.emitters.begin(), caps.emitters.end());
  c.has_hsi = caps.has_hsi;
  c.has_cmy = caps.has_cmy;

  const color::GelDecision d = color::GelEquivalencePolicy{}.equivalence(l, c);

  GelEquivalenceResult r{};
  r.route = d.route;
  r.target_x = d.target.x;
  r.target_y = d.target.y;
  r.achieved_x = d.achieved.x;
  r.achieved_y = d.achieved.y;
  r.delta_uv = d.delta_uv;
  r.reasons = d.reasons;
  r.estimated = d.estimated;
  r.kelvin = or_nan(d.kelvin);
  r.duv = or_nan(d.duv);
  r.emitter_levels.assign(d.emitter_levels.begin(), d.emitter_levels.end());
  r.hue = or_nan(d.hue);
  r.saturation = or_nan(d.saturation);
  // Without this assignment cmy stays empty from the value initialisation, which is how callers
  // recognise that no filter values exist.
  if (d.cmy) r.cmy = {d.cmy->cyan, d.cmy->magenta, d.cmy->yellow};
  r.relative_output = or_nan(d.relative_output);
  r.transmission = or_nan(d.transmission);
  // 0xC0 is 64 | 128, the HSI and CMY reasons, which make a match approximate at any distance. The
  // other reasons do not suffice alone: a kelvin clamp (8) with a distance of 0.000016 is not
  // approximate. With no route the distance is infinite, so the flag is set.
  r.approximate = (d.reasons & 0xC0u) != 0 || d.delta_uv > 0.003;
  return r;
}

std::vector<GelEquivalenceResult> gel_equivalence(GelLight light,
                                                  std::vector<GelFixtureCaps> fixtures) {
  std::vector<GelEquivalenceResult> out;
  out.reserve(fixtures.size());
  for (const GelFixtureCaps& caps : fixtures)
    out.push_back(gel_equivalence_for_fixture(light, caps));
  return out;
}

}  // namespace vntcore::color_api
