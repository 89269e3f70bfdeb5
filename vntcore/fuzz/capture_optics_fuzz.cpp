// Arbitrary host bytes through the cinema-optics exports of the built library
// (the record readers refuse or read, never crash), and arbitrary numbers and
// texts through the calculators themselves: no result number is ever NaN,
// transmissions stay in 0..1, the matching answers with table rows only and
// the normalised fixture text holds only lower-case letters, digits and
// single inner spaces.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "capture_optics/capture_optics.hpp"
#include "capture_optics/cinema_presets.hpp"
#include "vntcore/bridge.h"
#include "fuzz_faults.hpp"
#include "vntcore/vntcore_interface.h"

namespace {

using namespace vntcore::capture_optics;

#define check(ok) VNT_FUZZ_CHECK(ok)

using Out = vnttest::ExportOut;

using vnttest::owned;

// Numbers taken from the input in turn; zeros once it runs out.
class Numbers {
 public:
  // Keeps only the pointer and length, so the input must outlive this reader.
  Numbers(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  float f32() {
    float v = 0.0f;
    // memcpy takes the bytes at any alignment and lets any bit pattern through, NaN and infinities
    // included. With 10 bytes, the reads at 0 and 4 succeed, while the one at 8 would need 12 and
    // gives zero; the last two bytes go unused.
    if (at_ + 4 <= n_) std::memcpy(&v, p_ + at_, 4);
    at_ += 4;
    return v;
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    if (at_ + 4 <= n_) std::memcpy(&v, p_ + at_, 4);
    at_ += 4;
    return v;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
};

// Only NaN fails here; an infinity passes.
void number(float v) { check(!std::isnan(v)); }

// NaN fails too, since both comparisons are false for it.
void unit(float v) { check(v >= 0.0f && v <= 1.0f); }

void shape(const CuCinemaApertureShape& s) {
  if (const auto* r = std::get_if<CuCinemaApertureShape::Round>(&s.value)) {
    number(r->diameter_m);
  } else {
    // std::get throws if the shape holds neither alternative, so a third kind would end the run
    // here.
    const auto& q = std::get<CuCinemaApertureShape::Rectangular>(s.value);
    number(q.width_m);
    number(q.height_m);
  }
}

CuCinemaShutterGate gate_from(Numbers& in) {
  CuCinemaShutterGate g;
  // A braced list is evaluated left to right, so the two numbers of a blade keep their input
  // order. The whole gate takes ten numbers, 40 bytes: eight for the blades, then rotation and
  // softness.
  for (CuCinemaShutterBlade* b : {&g.top, &g.bottom, &g.left, &g.right}) *b = {in.f32(), in.f32()};
  g.barrel_rotation_deg = in.f32();
  g.focus_softness = in.f32();
  return g;
}

void normalised_text(std::string_view brand, std::string_view name) {
  const std::string t = normalize_fixture_text(brand, name);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ');
    // The test of i comes first, so t[i - 1] is not read before the start. Looking back one place
    // is enough to find a double space: "a  b" fails at i = 2.
    if (c == ' ') check(i != 0 && i + 1 != t.size() && t[i - 1] != ' ');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Declared first, so it is destroyed last, after the Out objects of the cases below, and it also
  // covers the early return.
  const vnttest::NoNewFaults no_new_faults;
  // Two selector bytes are needed before any payload; inputs above 65,536 bytes are skipped to
  // keep single runs short.
  if (size < 2 || size > (1u << 16)) return 0;
  const std::uint8_t which = data[0];
  // A second selector, whose meaning depends on the case: a table row, a set of flag bits or an
  // enum value.
  const std::uint8_t pick = data[1];
  const std::uint8_t* rest = data + 2;
  const std::size_t n = size - 2;
  Numbers in(rest, n);
  const auto table = cinema_preset_table();

  switch (which % 7) {
    case 0: {
      // Fixture name, a zero byte, then the brand.
      const std::string_view all(reinterpret_cast<const char*>(rest), n);
      // Without a zero byte, cut is npos: the name is then the whole payload and the brand is
      // empty. "ab", zero, "cd" gives name "ab" and brand "cd".
      const std::size_t cut = all.find('\0');
      const std::string_view name = all.substr(0, cut);
      const std::string_view brand =
          cut == std::string_view::npos ? std::string_view{} : all.substr(cut + 1);
      normalised_text(brand, name);
      const auto presets = cu_cinema_compatible_presets(name, brand);
      check(presets.size() <= 7);
      // Each answer must be found again by its id, so the matching cannot return a preset the
      // lookup does not know.
      for (const auto& p : presets) check(cinema_preset_lookup(p.id) != nullptr);
      Out list;
      list.buf = bind_vntcore_fn_func_cu_cinema_compatible_presets(
          owned(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()),
          owned(reinterpret_cast<const std::uint8_t*>(brand.data()), brand.size()), &list.st);
      // Stricter than the record exports below, which may also refuse: any name and brand must be
      // answered with code 0, even when the bytes are not valid text.
      check(list.st.code == 0);
      Out diffusion;
      const std::int8_t supported =
          bind_vntcore_fn_func_cu_cinema_supports_softbox_diffusion(owned(rest, n), &diffusion.st);
      check(diffusion.st.code == 0 && (supported == 0 || supported == 1));
      // Both sides get the whole payload, zero byte included, so the export and the direct call
      // must agree on the same text.
      check((supported == 1) == cu_cinema_supports_softbox_diffusion(all));
      break;
    }
    case 1: {
      // A pick past the last row becomes an id that must not be in the table, which the has_value
      // check below relies on.
      const std::string_view id =
          pick < table.size() ? table[pick].id : std::string_view("unknown");
      Out modifier;
      modifier.buf = bind_vntcore_fn_func_cu_cinema_evaluate_modifier(
          owned(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()), owned(rest, n),
          &modifier.st);
      // The payload is read as an encoded record here, and most random bytes are not one, so a
      // refusal is as good as an answer.
      modifier.answered_or_refused();

      CuCinemaModifierParams p;
      p.focus = in.f32();
      p.iris = in.f32();
      p.shutter_gate = gate_from(in);
      p.gobo_slot = in.u32();
      p.gobo_rotation_deg = in.f32();
      p.barndoors_active = (pick & 0x80) != 0;
      const auto r = cu_cinema_evaluate_modifier(id, p);
      // Whether there is a result depends on the id alone; no parameter values, NaN included, may
      // turn a known preset into none.
      check(r.has_value() == (pick < table.size()));
      if (r) {
        for (float v : {r->beam_angle_deg, r->field_angle_deg, r->virtual_apex_offset_m,
                        r->axial_candela_multiplier, r->iris_flux_factor, r->iris_ratio,
                        r->chromatic_fringe, r->gobo_rotation_deg,
                        r->shutter_gate.barrel_rotation_deg, r->shutter_gate.focus_softness,
                        r->shutter_gate.top.insertion, r->shutter_gate.right.angle_deg}) {
          number(v);
        }
        // The first comparison also rejects a NaN beam angle, and the second keeps the field at
        // least as wide as the beam.
        check(r->beam_angle_deg >= 1.0f && r->field_angle_deg >= r->beam_angle_deg);
        // The slot passed in can be any 32-bit value, so this holds the calculator to bounding it.
        check(r->gobo_slot <= 255);
        unit(r->iris_ratio);
      }
      break;
    }
    case 2: {
      Out shutter;
      const float t = bind_vntcore_fn_func_cu_cinema_shutter_transmission(owned(rest, n), in.f32(),
                                                                          in.f32(), &shutter.st);
      shutter.answered_or_refused();
      if (shutter.st.code == 0) unit(t);
      // The export call has already advanced the first reader by two numbers, so a fresh one
      // starts again at the first byte: ten numbers for the gate, then two for the call.
      Numbers again(rest, n);
      const CuCinemaShutterGate g = gate_from(again);
      unit(cu_cinema_shutter_transmission(g, again.f32(), again.f32()));
      break;
    }
    case 3: {
      Out softbox;
      softbox.buf = bind_vntcore_fn_func_cu_cinema_evaluate_softbox(owned(rest, n), &softbox.st);
      softbox.answered_or_refused();

      CuSoftboxChimeraParams p;
      // One byte carries four choices: bits 0 to 2 the kind, the value above them modulo 6 the
      // cloth, bit 6 the eggcrate and bit 7 the baffle. For 0xD1 (209) that is kind 1, cloth 26 %
      // 6 = 2, with both eggcrate and baffle.
      p.kind = static_cast<CuSoftboxChimeraKind>(pick % 8);
      p.front_cloth = static_cast<CuSoftboxDiffusionCloth>((pick >> 3) % 6);
      p.inner_baffle_enabled = (pick & 0x80) != 0;
      p.width_m = in.f32();
      p.height_m = in.f32();
      p.nominal_beam_angle_deg = in.f32();
      const float egg = in.f32();
      if ((pick & 0x40) != 0) p.eggcrate_angle_deg = egg;
      const auto r = cu_cinema_evaluate_softbox(p);
      for (float v : {r.total_transmission, r.total_stop_loss, r.effective_aperture_factor,
                      r.effective_width_m, r.effective_height_m, r.beam_angle_deg,
                      r.field_angle_deg, r.edge_softness, r.uniformity, r.spill_factor,
                      r.virtual_apex_offset_m, r.axial_candela_multiplier}) {
        number(v);
      }
      shape(r.aperture_shape);
      // Even the densest setup must let at least 1% through, so the result cannot reach zero.
      check(r.total_transmission >= 0.01f && r.total_transmission <= 1.0f);
      if (r.eggcrate_angle_deg)
        check(*r.eggcrate_angle_deg >= 15.0f && *r.eggcrate_angle_deg <= 60.0f);
      break;
    }
    case 4: {
      Out prism;
      prism.buf = bind_vntcore_fn_func_cu_evaluate_prism_rays(owned(rest, n), &prism.st);
      prism.answered_or_refused();

      CuPrismSpec spec{static_cast<CuPrismTopology>(pick % 3), in.u32(), in.f32(), in.f32(),
                       in.f32()};
      const auto rays = cu_evaluate_prism_rays(spec);
      // Whatever count the input asks for, there must be between 1 and 16 rays.
      check(!rays.empty() && rays.size() <= 16);
      for (const auto& r : rays) {
        for (const CuVec3& d : {r.direction, r.direction_red, r.direction_blue}) {
          const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
          // The squared length is compared, which needs no root; within 1e-4 of 1 the length
          // itself is within about 0.00005. NaN fails as well.
          check(std::fabs(len2 - 1.0f) < 1e-4f);
        }
        number(r.rgb_dispersion_rad.x);
        number(r.rgb_dispersion_rad.z);
        check(r.energy_weight > 0.0f && r.energy_weight <= 1.0f);
      }
      break;
    }
    case 5: {
      // The export takes two records, so the payload is cut in half; an odd byte goes to the
      // second, 9 bytes giving 4 and 5.
      const std::size_t half = n / 2;
      Out split;
      split.buf = bind_vntcore_fn_func_cu_evaluate_dichroic_split(
          owned(rest, half), owned(rest + half, n - half), in.f32(), in.f32(), in.f32(), in.f32(),
          in.f32(), &split.st);
      split.answered_or_refused();

      // These reads go on after the five numbers given to the export, so the colours start at byte
      // 20.
      const CuRgb a{in.f32(), in.f32(), in.f32()};
      const CuRgb b{in.f32(), in.f32(), in.f32()};
      const auto r =
          cu_evaluate_dichroic_split(a, b, in.f32(), in.f32(), in.f32(), in.f32(), in.f32());
      for (float v : {r.sample_rgb.r, r.sample_rgb.g, r.sample_rgb.b, r.integrated_rgb.r,
                      r.integrated_rgb.g, r.integrated_rgb.b}) {
        check(v >= 0.0f);  // also false for NaN
      }
      unit(r.mix_weight_b);
      check(r.seam_transmission >= 0.94f && r.seam_transmission <= 1.0f);
      break;
    }
    default: {
      Out gobo;
      gobo.buf = bind_vntcore_fn_func_cu_evaluate_dual_gobo_focus(owned(rest, n), &gobo.st);
      gobo.answered_or_refused();

      const auto frost = cu_evaluate_dual_frost(in.f32(), in.f32(), in.f32(), in.f32());
      number(frost.beam_half_angle_rad);
      // Fails if either angle is NaN, so the field angle needs no check of its own.
      check(frost.field_half_angle_rad >= frost.beam_half_angle_rad);
      unit(frost.edge_softness);
      unit(frost.transmission);
      unit(frost.peak_candela_scale);
      const auto focus = cu_evaluate_dual_gobo_focus(
          {in.f32(), in.f32(), in.f32(), (pick & 1) != 0, (pick & 2) != 0});
      unit(focus.focus_plane);
      unit(focus.sharpness_wheel1);
      unit(focus.sharpness_wheel2);
      number(focus.blur_radius_wheel1_uv);
      number(focus.blur_radius_wheel2_uv);
      unit(focus.combined_transmission);
      const auto apex = cu_compute_virtual_apex(in.f32(), in.f32());
      for (float v : {apex.exit_radius_m, apex.z_apex_m, apex.tan_half_angle, apex.exit_area_m2})
        number(v);
      break;
    }
  }
  return 0;
}
