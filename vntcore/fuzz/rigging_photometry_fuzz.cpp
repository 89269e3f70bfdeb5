// Arbitrary host bytes through the photometry, three-phase power and truss
// exports of the built library (the argument readers refuse or read, never
// crash), and arbitrary numbers through the calculators themselves: one
// sample per sensor, one assignment per load, three phases, at most 16
// ascending reactions inside the truss, and states within their enumerations.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_faults.hpp"
#include "photometry/photometry.hpp"
#include "rigging_power/rigging_power.hpp"
#include "vntcore/bridge.h"
#include "vntcore/vntcore_interface.h"

namespace {

using namespace vntcore::photometry;
using namespace vntcore::rigging_power;

using Out = vnttest::ExportOut;

using vnttest::owned;

// The input cut into three parts at the two cut bytes.
struct Parts {
  // Views into the caller's input, not copies: the parts lie end to end and together cover all of
  // it, so they last only as long as that input.
  const std::uint8_t* p[3];
  std::size_t n[3];
  // The second cut is a length counted from the first, and both are clamped to the size. With size
  // 10, cut1 4 and cut2 200, a is 4 and b is 10, giving lengths 4, 6 and 0. Either of the first
  // two parts holds at most 255 bytes; the third takes the rest.
  Parts(const std::uint8_t* data, std::size_t size, std::uint8_t cut1, std::uint8_t cut2) {
    const std::size_t a = std::min<std::size_t>(cut1, size);
    const std::size_t b = std::min<std::size_t>(a + cut2, size);
    p[0] = data;
    n[0] = a;
    p[1] = data + a;
    n[1] = b - a;
    p[2] = data + b;
    n[2] = size - b;
  }
};

// Numbers taken from the input in turn; zeros once it runs out.
class Numbers {
 public:
  Numbers(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  // Any bit pattern may come out, NaN and infinities included. memcpy is used because the position
  // need not be aligned. A tail of one to three bytes reads as zero, yet the position still moves
  // on, so loops on more() end.
  float f32() {
    float v = 0.0f;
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
  // True even when a single byte is left, so the last record built in a loop may be partly or
  // wholly zeros.
  bool more() const { return at_ < n_; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
};

// Braces evaluate their items left to right, so the components take the input in a fixed order and
// a failing input replays the same way.
CuVec3 vec(Numbers& in) { return {in.f32(), in.f32(), in.f32()}; }

// fixtures_n is only an upper limit. A fixture uses 21 floats (84 bytes) and a sensor 6 (24
// bytes), so sensors get what the fixtures leave.
void lux_grid(Numbers& in, std::size_t fixtures_n) {
  std::vector<CuPhotometricFixture> fixtures;
  std::vector<CuLuxSensor> sensors;
  for (std::size_t i = 0; i < fixtures_n && in.more(); ++i) {
    CuPhotometricFixture f;
    f.position_m = vec(in);
    f.direction = vec(in);
    for (float* v :
         {&f.luminous_flux_lm, &f.dimmer, &f.beam_half_angle_rad, &f.field_half_angle_rad,
          &f.lens_diameter_m, &f.shutter_transmission, &f.gobo_transmission, &f.frost_light,
          &f.frost_heavy, &f.cct_kelvin, &f.cri, &f.tlci}) {
      *v = in.f32();
    }
    f.color_rgb = {in.f32(), in.f32(), in.f32()};
    fixtures.push_back(f);
  }
  while (in.more() && sensors.size() < 64) sensors.push_back({vec(in), vec(in)});
  const auto samples = cu_photometry_evaluate_lux_grid(fixtures, sensors);
  VNT_FUZZ_CHECK(samples.size() == sensors.size());
  for (const CuLuxProbeSample& s : samples) {
    // Written as a negation so that NaN passes; only a truly negative value fails.
    VNT_FUZZ_CHECK(!(s.lux < 0.0f));
    VNT_FUZZ_CHECK(s.contributing_fixtures <= fixtures.size());
    // Zero stands outside the range as its own answer; NaN fails both halves.
    VNT_FUZZ_CHECK(s.blended_cct_kelvin == 0.0f ||
                   (s.blended_cct_kelvin >= 1500.0f && s.blended_cct_kelvin <= 20000.0f));
    if (s.contributing_fixtures == 0) VNT_FUZZ_CHECK(s.lux == 0.0f && s.blended_cri == 0.0f);
  }
}

void false_colour(Numbers& in, std::uint8_t pick) {
  // The remainder keeps the cast to the values 0 and 1.
  const auto scale = static_cast<CuFalseColorScale>(pick % 2);
  std::vector<float> values;
  while (in.more() && values.size() < 256) values.push_back(in.f32());
  const auto packed = cu_photometry_false_color_batch_rgb8(values, scale);
  VNT_FUZZ_CHECK(packed.size() == 3 * values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The batch answer must match the single-value call for each input, with three bytes per value
    // in r, g, b order.
    const CuRgb8 c = cu_photometry_false_color_rgb8(values[i], scale);
    VNT_FUZZ_CHECK(c.r <= 255 && c.g <= 255 && c.b <= 255);
    VNT_FUZZ_CHECK(packed[3 * i] == c.r && packed[3 * i + 1] == c.g && packed[3 * i + 2] == c.b);
  }
}

void power(Numbers& in, std::uint8_t pick) {
  std::vector<CuElectricalLoad> loads;
  // Many small records reach the banded placement beyond 256 loads.
  while (in.more() && loads.size() < 600) {
    CuElectricalLoad l;
    l.id = in.u32();
    l.watts = in.f32();
    l.power_factor = (pick & 1) ? in.f32() : 1.0f;
    // Ids divisible by 4 stay unpinned, which also keeps the unsigned subtraction from wrapping.
    // Id 7 has remainder 3 and is pinned to phase value 2.
    if (l.id % 4 != 0) l.pinned_phase = static_cast<CuElectricalPhase>(l.id % 4 - 1);
    loads.push_back(l);
  }
  CuVoltageSystem supply{CuVoltageSystem::Europe230V{}};
  if (pick & 2) supply.value = CuVoltageSystem::Custom{in.f32()};
  // The last argument is zero unless the loop stopped at 600 loads with bytes to spare; the same
  // holds for the custom voltage, read before it.
  const auto r = cu_power_solve_three_phase_lpt(loads, supply, in.f32());
  VNT_FUZZ_CHECK(r.phases.size() == 3 && r.assignments.size() == loads.size());
  VNT_FUZZ_CHECK(r.phases[0].load_count + r.phases[1].load_count + r.phases[2].load_count ==
                 loads.size());
  for (std::size_t i = 0; i < loads.size(); ++i) {
    // Assignments keep the order of the loads, so they are compared by index, which also works
    // with duplicate ids.
    VNT_FUZZ_CHECK(r.assignments[i].id == loads[i].id);
    if (loads[i].pinned_phase) VNT_FUZZ_CHECK(r.assignments[i].phase == *loads[i].pinned_phase);
  }
  VNT_FUZZ_CHECK(r.voltage_ln >= 12.0f && r.voltage_ln <= 1000.0f);
  VNT_FUZZ_CHECK(r.overall_breaker_state <= CuBreakerSafetyState::Tripped);
  VNT_FUZZ_CHECK(!(r.neutral_amps < 0.0f) && !(r.imbalance_percent < 0.0f));
}

void truss(Numbers& in) {
  const CuTrussSpec spec{in.f32(), in.f32(), in.f32(), in.f32(), in.f32()};
  // Gives 0 to 19 picks, so the limit can be exceeded. The pick loop does not ask more(): once
  // input runs out, the remaining picks are all zeros and share one position.
  const std::size_t picks_n = in.u32() % 20;
  std::vector<CuHoistPick> picks;
  for (std::size_t i = 0; i < picks_n; ++i) picks.push_back({in.f32(), in.f32()});
  std::vector<CuTrussPointLoad> loads;
  while (in.more() && loads.size() < 64) loads.push_back({in.f32(), in.f32()});
  const auto r = cu_rigging_solve_truss(spec, loads, picks);
  VNT_FUZZ_CHECK(r.reactions.size() == std::min<std::size_t>(picks.size(), kMaxPicks));
  for (std::size_t i = 0; i < r.reactions.size(); ++i) {
    const CuHoistReaction& h = r.reactions[i];
    VNT_FUZZ_CHECK(h.position_m >= 0.0f && !(h.wll_kg < 0.0f));
    if (i > 0) VNT_FUZZ_CHECK(r.reactions[i - 1].position_m <= h.position_m);
    // The overall state ranks at least as high as that of every reaction.
    VNT_FUZZ_CHECK(h.state <= CuRiggingSafetyState::Uplift && h.state <= r.overall_state);
  }
  VNT_FUZZ_CHECK(r.udl_state <= CuRiggingSafetyState::Overload &&
                 r.cpl_state <= CuRiggingSafetyState::Overload);
  // Picks beyond the limit get no reaction, so the overall state has to show it.
  if (picks.size() > kMaxPicks) VNT_FUZZ_CHECK(r.overall_state >= CuRiggingSafetyState::Warning);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > (1u << 16)) return 0;
  const std::uint8_t which = data[0];
  const std::uint8_t pick = data[1];
  // The four leading bytes steer the run; the bytes after them serve twice, cut up for the exports
  // and read as numbers for the calculators.
  const Parts parts(data + 4, size - 4, data[2], data[3]);
  Numbers in(data + 4, size - 4);
  float breaker = 0.0f;
  // Reuses all four leading bytes, so this float varies together with the chosen case, the options
  // and the cuts.
  std::memcpy(&breaker, data, 4);

  switch (which % 4) {
    case 0: {
      Out grid;
      grid.buf = bind_vntcore_fn_func_cu_photometry_evaluate_lux_grid(
          owned(parts.p[0], parts.n[0]), owned(parts.p[1], parts.n[1]), &grid.st);
      grid.answered_or_refused();
      // Zero fixtures is possible here, leaving all numbers to the sensors.
      lux_grid(in, pick % 8);
      break;
    }
    case 1: {
      Out single, batch;
      single.buf = bind_vntcore_fn_func_cu_photometry_false_color_rgb8(
          breaker, owned(parts.p[0], parts.n[0]), &single.st);
      single.answered_or_refused();
      batch.buf = bind_vntcore_fn_func_cu_photometry_false_color_batch_rgb8(
          owned(parts.p[1], parts.n[1]), owned(parts.p[2], parts.n[2]), &batch.st);
      batch.answered_or_refused();
      false_colour(in, pick);
      break;
    }
    case 2: {
      Out report;
      report.buf = bind_vntcore_fn_func_cu_power_solve_three_phase_lpt(
          owned(parts.p[0], parts.n[0]), owned(parts.p[1], parts.n[1]), breaker, &report.st);
      report.answered_or_refused();
      power(in, pick);
      break;
    }
    default: {
      Out report;
      report.buf = bind_vntcore_fn_func_cu_rigging_solve_truss(
          owned(parts.p[0], parts.n[0]), owned(parts.p[1], parts.n[1]),
          owned(parts.p[2], parts.n[2]), &report.st);
      report.answered_or_refused();
      truss(in);
      break;
    }
  }
  return 0;
}
